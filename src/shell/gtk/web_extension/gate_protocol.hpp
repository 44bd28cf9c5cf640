// What the window (UI process) and its web process extension say to each other about the page's
// navigations and frames. Shared by both sides so that the two cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/navigation/navigation_facts.hpp"

namespace pemvira::shell::gtk::gate {

// Window -> every web process: the navigation policy lets a navigation to `url` proceed, should
// it be the window's own. Parameters "(s)". One approval per navigation the engine asked about:
// the navigation's first request uses it up (whichever frame it is for), a redirect hop gets one
// of its own. Sent to every web process: a navigation to another site continues in another one.
inline constexpr const char* kApprove = "pemvira.navigation.approve";
// Window -> every web process: the approvals in flight are void (the main frame committed or
// failed a load). No parameters.
inline constexpr const char* kForget = "pemvira.navigation.forget";
// Window -> every web process: the origin of the window's committed main-frame document, and
// whether the page holds a frame of another origin, as the window knows the page's frames,
// parameters "(sb)". A navigation to another site continues in a web process of its own (WebKit
// swaps processes), which has not seen the document that started it nor its frames.
inline constexpr const char* kTopOrigin = "pemvira.navigation.top";
// The extension's initialisation data, "(ssbas)": the secret of this run (below), the origin of
// the window's main-frame document and whether it holds a frame of another origin, and the
// approvals in flight, so that a web process started for a navigation knows its approval and
// where the window is.
inline constexpr const char* kInitialisationType = "(ssbas)";

// Web process -> window, per page. Each report begins with the token that names the web process
// that sent it (drawn when the process starts): frame identifiers are unique within one web
// process only, and the window takes reports only from the process that holds the page's main
// document.
// A frame other than the main frame has a new document. Parameters "(ttss)": the token, the
// frame's identifier, its document's origin (serialised, "null" for an opaque one) and what the
// document may do with microphone and camera, as the engine's Permissions Policy decided when
// the document was created (kCapture* below).
inline constexpr const char* kFrameDocument = "pemvira.frame.document";
// A frame reported before is gone. Parameters "(tt)": the token and the frame's identifier.
inline constexpr const char* kFrameGone = "pemvira.frame.gone";
// The main frame has a new document; the frames of the previous one are gone. Parameters "(t)":
// the token of the process that now holds the page.
inline constexpr const char* kMainDocument = "pemvira.frame.main";

inline constexpr std::string_view kCapturePending = "pending";  // the engine has yet to answer
inline constexpr std::string_view kCaptureDenied = "denied";    // neither may be used
inline constexpr std::string_view kCaptureAllowed = "allowed";  // one of them may be asked for

// Approvals name a document's address: the fragment plays no part.
inline std::string without_fragment(std::string_view url) {
  return std::string(url.substr(0, url.find('#')));
}

// The file name of the extension module, installed in the application's extension folder.
inline constexpr const char* kModuleName = "libpemvira-navigation-gate.so";

// A main-frame request that the gate holds back leaves the web process with its address replaced
// by one of a scheme nothing serves, so that the engine fails the load at once, before anything
// is sent, and reports the failure to the window with that address. (Cancelling the request
// instead makes WebKitGTK 2.50 load an empty document over the page.) The secret, drawn by the
// window for each run, tells the gate's own addresses from any a page could write; the facts
// between it and the original address are what the window decides the request by.
inline constexpr std::string_view kRefusedScheme = "pemvira-gate";

// What the web process knew of a request it held back.
struct HeldFacts {
  // Who started it (request_origin.hpp).
  navigation::Starter starter = navigation::Starter::unknown;
  // The starter's site against the address's.
  navigation::StarterSite site = navigation::StarterSite::unknown;
  // It carries a body (a form's POST, or a 307/308 that sends one again).
  bool body = false;
  friend bool operator==(const HeldFacts&, const HeldFacts&) = default;
};

struct Held {
  HeldFacts facts;
  std::string url;
};

// The facts as three letters between the secret and the address.
inline constexpr std::string_view kStarterLetters = "wpafu";  // in the order of Starter
inline constexpr std::string_view kSiteLetters = "osxu";      // in the order of StarterSite

inline std::string refused_address(std::string_view secret, const HeldFacts& facts,
                                   std::string_view url) {
  std::string address(kRefusedScheme);
  address.append(":").append(secret).append(":");
  address.push_back(kStarterLetters[static_cast<std::size_t>(facts.starter)]);
  address.push_back(kSiteLetters[static_cast<std::size_t>(facts.site)]);
  address.push_back(facts.body ? 'b' : 'n');
  address.append(":").append(url);
  return address;
}

// The request the gate held back, when `failing` is a refused address of this run's gate.
inline std::optional<Held> refused_original(std::string_view secret, std::string_view failing) {
  std::string prefix(kRefusedScheme);
  prefix.append(":").append(secret).append(":");
  // The facts: three letters and a colon.
  if (secret.empty() || !failing.starts_with(prefix) || failing.size() <= prefix.size() + 4) {
    return std::nullopt;
  }
  const std::string_view letters = failing.substr(prefix.size(), 4);
  const std::size_t starter = kStarterLetters.find(letters[0]);
  const std::size_t site = kSiteLetters.find(letters[1]);
  if (starter == std::string_view::npos || site == std::string_view::npos ||
      (letters[2] != 'b' && letters[2] != 'n') || letters[3] != ':') {
    return std::nullopt;
  }
  return Held{HeldFacts{static_cast<navigation::Starter>(starter),
                        static_cast<navigation::StarterSite>(site), letters[2] == 'b'},
              std::string(failing.substr(prefix.size() + 4))};
}

}  // namespace pemvira::shell::gtk::gate
