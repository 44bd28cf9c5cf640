// Which of the main frame's load events the shell hears about, and whether the document that is
// shown may speak for itself through the command bridge. Pure bookkeeping over the engine's
// events, so that the rules can be tested without a web engine.
//
// WebKitGTK reports a failed load as load-failed followed by FINISHED, and then loads its own
// error page for the same address (STARTED, COMMITTED, FINISHED) without asking the navigation
// policy. The rule here: a load counts only when its STARTED follows a navigation that the policy
// approved and that no other load has taken yet; a failure ends it without a "finished".
#pragma once

namespace pemvira::shell::gtk {

class PageLoadTracker {
 public:
  // The policy let a main-frame navigation go ahead (its load starts later, if at all).
  void navigation_approved() { approved_ = true; }

  // Each returns true when the event is to be reported to the shell.
  bool load_started();
  void load_committed();
  void load_failed();
  bool load_finished();

  // Between STARTED and COMMITTED (or the failure) of any main-frame load.
  bool provisional() const { return provisional_; }
  // The committed top-level document came from an approved load (not the engine's error page)
  // and no other load is on its way in.
  bool document_trusted() const { return committed_approved_ && !provisional_; }

 private:
  bool approved_ = false;          // an approval not yet taken by a load
  bool current_approved_ = false;  // the load in flight came from an approval
  bool provisional_ = false;
  bool committed_approved_ = false;  // the committed document came from an approved load
};

}  // namespace pemvira::shell::gtk
