// The engine's navigation signals of one window turned into facts for its navigation router
// (shell/navigation/navigation_router.hpp): decide-policy (navigation actions, new-window actions,
// responses), load-changed and load-failed, and the gate's held-back requests. What is decided is
// the router's and the rule's; this file only reads what WebKitGTK reports and carries out the
// answer (use, ignore, download, load again).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include <webkit/webkit.h>

#include "shell/backend.hpp"
#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/navigation_gate.hpp"
#include "shell/gtk/page_frames.hpp"
#include "shell/gtk/unreachable_retry.hpp"
#include "shell/gtk/user_activation.hpp"
#include "shell/navigation/navigation_facts.hpp"
#include "shell/navigation/navigation_router.hpp"
#include "shell/navigation/page_load_tracker.hpp"

namespace pemvira::shell::gtk {

class NavigationSignals {
 public:
  struct Parts {
    WindowId id = 0;
    BackendEvents* events = nullptr;
    WebKitWebView* view = nullptr;
    GateHub* gates = nullptr;
    Downloads* downloads = nullptr;
    UnreachableRetry* retries = nullptr;
    CrashRecovery* crashes = nullptr;
    const PageFrames* frames = nullptr;
    const UserActivation* activation = nullptr;
    std::function<void(const std::string&)> load;  // the window's own load of an address
    std::string first_url;                         // the window's first address
  };
  explicit NavigationSignals(Parts parts);
  ~NavigationSignals();
  NavigationSignals(const NavigationSignals&) = delete;
  NavigationSignals& operator=(const NavigationSignals&) = delete;

  // The window is about to load `url` itself.
  void loading(const std::string& url) { requested_url_ = url; }
  // The window itself is about to move back or forward (its keys), to the item at `target`.
  void moving_in_history(std::string target) { window_history_ = std::move(target); }
  // The web process reported the page's frames anew.
  void frames_changed();

  const navigation::PageLoadTracker& loads() const { return loads_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);

  void navigation_action(WebKitNavigationPolicyDecision* navigation);
  // A navigation known to be the window's own, or judged from its facts: the router decides it
  // (and acts on a refusal).
  void decide_for_page(WebKitPolicyDecision* decision, const navigation::NavigationFacts& facts);
  // A navigation of the web that may be the window's own or an embedded frame's: the engine goes
  // ahead, with an approval for the gate should it be the window's and the policy let it in.
  void decide_for_any_frame(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                            const std::string& url);
  // A blob: or data: address: a download, never a page.
  void decide_download(WebKitPolicyDecision* decision, navigation::NavigationFacts facts);
  // The gate held back a main-frame request.
  void held(const gate::Held& held);
  // The backstop for documents the gate does not see: returns TRUE when it decided.
  gboolean response(WebKitResponsePolicyDecision* response);
  void committed(const std::string& url);

  // The facts every navigation has: the address, its user activation, the page's frames.
  navigation::NavigationFacts facts(std::string url, navigation::Starter starter,
                                    bool user_activation) const;
  // Whether the user's click started the latest navigation to `url` the engine asked about.
  bool take_user_gesture(const std::string& url);
  void say(const std::string& line) const;

  WindowId id_;
  BackendEvents& events_;
  WebKitWebView* view_;
  Downloads& downloads_;
  UnreachableRetry& retries_;
  CrashRecovery& crashes_;
  const PageFrames& frames_;
  const UserActivation& activation_;
  std::function<void(const std::string&)> load_;
  NavigationGate gate_;
  navigation::NavigationRouter router_;
  navigation::PageLoadTracker loads_;
  std::string top_origin_;  // of the committed main-frame document, serialised
  // The address the window last asked the web view to load, until the engine asks about it.
  std::string requested_url_;
  // The address the window's keys moved back or forward to, until the engine asks about a move
  // or a document commits.
  std::string window_history_;
  // The navigations of the web the engine asked about lately, and whether a user's click started
  // each (the engine puts no such fact on the request the gate sees).
  std::deque<std::pair<std::string, bool>> gestures_;
};

}  // namespace pemvira::shell::gtk
