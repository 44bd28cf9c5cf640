// The window's side of the navigation gate (web_extension/navigation_gate_extension.cpp): the web
// process holds back every main-frame document request that is not the window's own (started by
// the window or the page's own documents) with an approval of the navigation policy, before it
// leaves, and the engine reports that load as failed with an address that names the original and
// the facts the web process knew of it (gate_protocol.hpp). Without the extension the window
// could only decide a page's own script navigations at the response stage, after the request had
// left, so the application does not start without it.
#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <webkit/webkit.h>

#include "shell/gtk/web_extension/gate_protocol.hpp"

namespace pemvira::shell::gtk {

// The folder holding the extension module: next to the installed program's libraries
// (<prefix>/<libdir>/pemvira-desktop/web-process-extensions, <prefix> being the folder above the
// program's own), or, for a program run from its build folder, the "web-process-extensions"
// folder beside it. An error names the places looked at.
std::expected<std::string, std::string> find_web_process_extensions();

// Points the default web context at the extension folder. Before the first web view: the web
// process's sandbox is set up with the folder when the process starts.
void install_navigation_gate(const std::string& folder);

// The main-frame request that the gate held back, when `failing_uri` (of a load that failed) is
// one of the gate's refused addresses of this run.
std::optional<gate::Held> held_by_gate(std::string_view failing_uri);

class NavigationGate {
 public:
  explicit NavigationGate(WebKitWebView* view) : view_(view) {}

  // The policy lets a navigation to `url` proceed should it be the window's own: its first
  // request may leave. Called before the engine is told to go ahead, so that the approval reaches
  // the web process first.
  void approve(const std::string& url);
  // Whether a main-frame document from `url` arrives on an approval in flight; uses it up.
  bool take(std::string_view url);
  // The main frame committed or failed a load: the approvals in flight are void.
  void forget();
  // The main frame committed a document of `origin` (serialised).
  void committed(const std::string& origin);

 private:
  WebKitWebView* view_;
};

}  // namespace pemvira::shell::gtk
