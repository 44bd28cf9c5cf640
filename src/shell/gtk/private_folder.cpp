#include "shell/gtk/private_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pemvira::shell::gtk {
namespace {

std::unexpected<std::string> failed(const std::string& what, const std::string& path, int error) {
  return std::unexpected(what + " " + path + ": " + std::generic_category().message(error));
}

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

std::expected<void, std::string> check_writable(const std::string& path) {
  std::string name = path + "/.write-check-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    return failed("could not write in", path, errno);
  }
  const bool written = ::write(fd, "x", 1) == 1;
  const int write_error = errno;
  ::close(fd);
  ::unlink(buffer.data());
  if (!written) {
    return failed("could not write in", path, write_error);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> prepare_private_folder(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    return std::unexpected("not an absolute path: \"" + path + "\"");
  }
  if (auto created = create_with_parents(path); !created) {
    return created;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return failed("could not read", path, errno);
  }
  if (!S_ISDIR(status.st_mode)) {
    return std::unexpected(path + " is not a folder");
  }
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(path + " belongs to another user");
  }
  // Cookies and storage are the user's sign-in: nobody else may read them.
  if ((status.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return failed("could not make private", path, errno);
  }
  return check_writable(path);
}

}  // namespace pemvira::shell::gtk
