// What the web process tells the window about the page's frames, from the engine's own frame
// objects (every frame, wherever its element is: light DOM, open or closed shadow tree, nested,
// added late), read in a script world of the extension's own, which the page cannot reach:
//  - the main frame's document origin, and whether the page holds a document of another origin,
//    for the navigation gate;
//  - each other frame's document origin, and whether the engine's Permissions Policy lets that
//    document ask for the microphone or the camera (decided when the document was created from
//    its element's `allow`; a later change of the attribute does not change it), so that the
//    window can tell whose media-capture request it is asked about (gate_protocol.hpp).
// Every report names this web process by a token drawn when it starts.
#pragma once

#include <optional>
#include <string>

#include <webkit/webkit-web-process-extension.h>

namespace pemvira::shell::gtk::gate {

// Connects the reports for every page of the web process; once, at initialisation.
void watch_frames(WebKitWebProcessExtension* extension);

// The serialised origin of the page's main-frame document ("null" for an opaque one); empty before
// the page has one.
std::string main_document_origin(WebKitWebPage* page);

// Whether the page holds a frame whose document is of another origin than its main frame's
// document; nothing when this web process holds no document of the page (one started for a
// navigation to another site).
std::optional<bool> holds_foreign_document(WebKitWebPage* page);

}  // namespace pemvira::shell::gtk::gate
