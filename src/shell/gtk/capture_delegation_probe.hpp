// Asks the top document, from the relay's script world, which of its frames could hold a document
// of another origin that the page delegated the microphone or the camera to
// (js/gtk_capture_delegation.js): WebKitGTK's permission request does not say which frame asks.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <webkit/webkit.h>

namespace pemvira::shell::gtk {

struct CaptureDelegation {
  std::string document;  // the address of the top document that answered
  std::string allow;     // the `allow` values of frames it cannot reach, joined by ";"
};

// `done` runs later on the main thread with the answer; nothing when the page gave none.
void probe_capture_delegation(WebKitWebView* view,
                              std::function<void(std::optional<CaptureDelegation>)> done);

}  // namespace pemvira::shell::gtk
