// A folder of the application that only the user can enter: where the web view keeps the user's
// sign-in, storage and cache between runs.
#pragma once

#include <expected>
#include <string>

namespace pemvira::shell::gtk {

// Makes `path` (absolute) a folder of this user with mode 0700, creating it and any missing parent
// with that mode, tightening the mode of an existing one, and checks that a file can be written in
// it (the check's file is removed again). The error says, in English, which folder and why not.
std::expected<void, std::string> prepare_private_folder(const std::string& path);

}  // namespace pemvira::shell::gtk
