#include "shell/gtk/private_folder.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemvira::shell::gtk {
namespace {

std::unexpected<std::string> failed(const std::string& what, const std::string& path, int error) {
  return std::unexpected(what + " " + path + ": " + std::generic_category().message(error));
}

// Only for the message: the open has already refused whatever is there.
std::unexpected<std::string> refused(int folder, const char* name, const std::string& path,
                                     int error, bool want_folder) {
  const std::string kind = want_folder ? "folder" : "regular file";
  struct stat seen {};
  if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(seen.st_mode)) {
      return std::unexpected(path + " is a symbolic link; it must be a " + kind +
                             " itself, a link is not followed there");
    }
    if (!(want_folder ? S_ISDIR(seen.st_mode) : S_ISREG(seen.st_mode))) {
      return std::unexpected(path + " is not a " + kind);
    }
  }
  return failed("could not open", path, error);
}

std::string without_trailing_slashes(std::string path) {
  // A trailing slash would make the open follow a symbolic link at the last component.
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// Parents are made by name: one of them may well be a symbolic link (~/.local/share often is), and
// those that are already there are taken as they are, root's /home among them.
std::expected<void, std::string> create_with_parents(const std::string& path) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') {
      continue;
    }
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return failed("could not create", part, errno);
    }
  }
  return {};
}

std::expected<void, std::string> check_writable(int folder, const std::string& path) {
  // There is no mkstemp relative to a descriptor: a name of this process, and the next one when an
  // earlier run with the same process id left it behind.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        ".write-check-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return failed("could not write in", path, errno);
    }
    const bool written = ::write(fd, "x", 1) == 1;
    const int write_error = errno;
    ::close(fd);
    ::unlinkat(folder, name.c_str(), 0);
    if (!written) {
      return failed("could not write in", path, write_error);
    }
    return {};
  }
  return failed("could not write in", path, EEXIST);
}

}  // namespace

PrivateFolder::~PrivateFolder() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    path_ = std::move(other.path_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

std::expected<PrivateFolder, std::string> prepare_private_folder(const std::string& given) {
  if (given.empty() || given.front() != '/') {
    return std::unexpected("not an absolute path: \"" + given + "\"");
  }
  const std::string path = without_trailing_slashes(given);
  if (auto created = create_with_parents(path); !created) {
    return std::unexpected(created.error());
  }
  // From here on nothing goes by name: the folder is the one this open found, and a symbolic link
  // in its place is refused rather than followed to a folder someone else chose.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return refused(AT_FDCWD, path.c_str(), path, error, true);
  }
  PrivateFolder folder(path, fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    return failed("could not read", path, errno);
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(path + " belongs to another user");
  }
  // Cookies and storage are the user's sign-in: nobody else may read them.
  if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    return failed("could not make private", path, errno);
  }
  if (auto writable = check_writable(fd, path); !writable) {
    return std::unexpected(writable.error());
  }
  return folder;
}

std::expected<void, std::string> prepare_private_file(const PrivateFolder& folder,
                                                      const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::unexpected("not a file name: \"" + name + "\"");
  }
  const std::string path = folder.path() + "/" + name;
  // O_NONBLOCK: a named pipe put there is opened and refused below, not waited on.
  const int fd = ::openat(folder.descriptor(), name.c_str(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    return refused(folder.descriptor(), name.c_str(), path, error, false);
  }
  struct stat status {};
  std::expected<void, std::string> result;
  if (::fstat(fd, &status) != 0) {
    result = failed("could not read", path, errno);
  } else if (!S_ISREG(status.st_mode)) {
    result = std::unexpected(path + " is not a regular file");
  } else if (status.st_uid != ::geteuid()) {
    result = std::unexpected(path + " belongs to another user");
  } else if ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    result = failed("could not make private", path, errno);
  }
  ::close(fd);
  return result;
}

}  // namespace pemvira::shell::gtk
