// The standard menu bar of a Mac application, which an application without a nib has to build
// itself. Without its Edit menu the web view gets no Command-C, -V, -X, -A or -Z: those key
// equivalents travel through the menu items, whose actions go down the responder chain to the
// focused web view.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <AppKit/AppKit.h>

namespace pemvira::shell::cocoa {

// The application menu (About, Services, Hide, Hide Others, Show All, Quit), Edit (Undo, Redo,
// Cut, Copy, Paste, Select All) and Window (Minimize, Zoom, Close, Bring All to Front). Also makes
// the Services and Window menus `application`'s own, so that AppKit fills them in.
NSMenu* make_application_menu(NSApplication* application);

}  // namespace pemvira::shell::cocoa
