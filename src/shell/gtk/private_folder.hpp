// A folder of the application that only the user can enter: where the web view keeps the user's
// sign-in, storage and cache between runs.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace pemvira::shell::gtk {

// A folder checked by prepare_private_folder, held open: what is made in it afterwards is made in
// the folder that was checked, whatever its name has come to point at since.
class PrivateFolder {
 public:
  PrivateFolder(std::string path, int descriptor)
      : path_(std::move(path)), descriptor_(descriptor) {}
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }
  int descriptor() const { return descriptor_; }

 private:
  std::string path_;
  int descriptor_ = -1;
};

// Makes `path` (absolute) a folder of this user with mode 0700, creating it and any missing parent
// with that mode, tightening the mode of an existing one, and checks that a file can be written in
// it (the check's file is removed again). The folder itself must not be a symbolic link; its
// parents may be, as ~/.local/share often is. The error says, in English, which folder and why not.
std::expected<PrivateFolder, std::string> prepare_private_folder(const std::string& path);

// Makes `name` in `folder` a regular file of this user with mode 0600: created empty when missing,
// its mode set when it is another. A symbolic link there is refused. Meant for a database the
// engine opens by name later: SQLite keeps the mode of a file that is already there.
std::expected<void, std::string> prepare_private_file(const PrivateFolder& folder,
                                                      const std::string& name);

}  // namespace pemvira::shell::gtk
