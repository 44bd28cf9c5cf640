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
#include <vector>

#include <webkit/webkit.h>

#include "shell/gtk/web_extension/gate_protocol.hpp"

namespace pemvira::shell::gtk {

// The folder holding the extension module: next to the installed program's libraries
// (<prefix>/<libdir>/pemvira-desktop/web-process-extensions, <prefix> being the folder above the
// program's own), or, for a program run from its build folder, the "web-process-extensions"
// folder beside it. An error names the places looked at.
std::expected<std::string, std::string> find_web_process_extensions();

class NavigationGate;

// What every web process of the default web context starts with: the extension folder, this
// run's secret, and each window's gate as it stands (a web process started for a navigation
// takes it over from the current one). One per run, made before the first web view (the first
// web process's sandbox is prepared with the folder) and owned by the backend.
class GateHub {
 public:
  explicit GateHub(const std::string& extension_folder);
  ~GateHub();
  GateHub(const GateHub&) = delete;
  GateHub& operator=(const GateHub&) = delete;

  // The main-frame request that the gate held back, when `failing_uri` (of a load that failed)
  // is one of the gate's refused addresses of this run.
  std::optional<gate::Held> held(std::string_view failing_uri) const;

 private:
  friend class NavigationGate;
  static void on_initialize(WebKitWebContext* context, gpointer self);
  GVariant* initialisation_data() const;

  WebKitWebContext* context_;
  std::string secret_;
  std::vector<const NavigationGate*> gates_;  // of the open windows, newest last
};

// One window's gate: the approvals in flight and where the window's page is.
class NavigationGate {
 public:
  NavigationGate(WebKitWebView* view, GateHub& hub);
  ~NavigationGate();
  NavigationGate(const NavigationGate&) = delete;
  NavigationGate& operator=(const NavigationGate&) = delete;

  // The policy lets a navigation to `url` proceed should it be the window's own: its first
  // request may leave. Called before the engine is told to go ahead, so that the approval reaches
  // the web process first.
  void approve(const std::string& url);
  // Whether a main-frame document from `url` arrives on an approval in flight; uses it up.
  bool take(std::string_view url);
  // The main frame committed or failed a load: the approvals in flight are void.
  void forget();
  // The main frame's document is of `origin` (serialised), and the page holds a frame of another
  // origin or not: told to every web process when it changes.
  void page_is(const std::string& origin, bool foreign_frames);

  std::optional<gate::Held> held(std::string_view failing_uri) const {
    return hub_.held(failing_uri);
  }

 private:
  friend class GateHub;
  void send_to_all(WebKitUserMessage* message);

  WebKitWebView* view_;
  GateHub& hub_;
  // Bounded: the window cannot tell which of them an embedded frame's navigation used up in the
  // web process.
  std::deque<std::string> in_flight_;
  std::string top_origin_;
  bool foreign_frames_ = false;
};

}  // namespace pemvira::shell::gtk
