// What the window (UI process) and its web process extension say to each other about top-level
// navigations. Shared by both sides so that the two cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemvira::shell::gtk::gate {

// Window -> every web process: the navigation policy approved a main-frame navigation to `url`.
// Parameters "(s)". Not tied to one page: a navigation to another site continues in another web
// process, whose page has another ID, and the policy's answer depends on the address alone.
inline constexpr const char* kApprove = "pemvira.navigation.approve";
// The extension's initialisation data, "(sas)": the secret of this run (below) and the
// approvals sent so far, so that a web process started later knows them too.
inline constexpr const char* kInitialisationType = "(sas)";

// The file name of the extension module, installed in the application's extension folder.
inline constexpr const char* kModuleName = "libpemvira-navigation-gate.so";

// A main-frame request that no approval covers leaves the web process with its address replaced
// by one of a scheme nothing serves, so that the engine fails the load at once, before anything
// is sent, and reports the failure to the window with that address. (Cancelling the request
// instead makes WebKitGTK 2.50 load an empty document over the page.) The secret, drawn by the
// window for each run, tells the gate's own addresses from any a page could write.
inline constexpr std::string_view kRefusedScheme = "pemvira-gate";

inline std::string refused_address(std::string_view secret, std::string_view url) {
  std::string address(kRefusedScheme);
  address.append(":").append(secret).append(":").append(url);
  return address;
}

// The original address when `failing` is a refused address of this run's gate.
inline std::optional<std::string> refused_original(std::string_view secret,
                                                   std::string_view failing) {
  const std::string prefix = refused_address(secret, "");
  if (secret.empty() || !failing.starts_with(prefix) || failing.size() == prefix.size()) {
    return std::nullopt;
  }
  return std::string(failing.substr(prefix.size()));
}

}  // namespace pemvira::shell::gtk::gate
