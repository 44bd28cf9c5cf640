// Which of the main frame's load events the shell hears about, and whether the document that is
// shown may speak for itself through the command bridge. Pure bookkeeping over the engine's
// events, so that the rules can be tested without a web engine.
//
// An approval belongs to the one address the navigation policy approved. The engine says which
// document is about to arrive in the main frame at its response stage (the main frame's main
// resource); a load counts only when that document's address is the approved one. A redirect
// elsewhere, a failed load and WebKit's error page (loaded after load-failed for the same address,
// without any policy question) never count: the failure uses the approval up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemvira::shell::navigation {

class PageLoadTracker {
 public:
  // The policy let a main-frame navigation to `url` go ahead; its load starts later, if at all.
  void navigation_approved(std::string url);
  // The main frame's document is about to arrive from `url` (the engine's response stage): true
  // when that is the approved address. The approval is used up either way.
  bool response_arrived(std::string_view url);

  // STARTED: the approved address when a load starts with an approval waiting, for the report.
  std::optional<std::string> load_started();
  // COMMITTED, with the address the web view now shows. A document that came without a response
  // (restored from the back-forward cache) counts when its address is the approved one.
  void load_committed(std::string_view url);
  // load-failed for `url`: true when the failed load was the approved one (or had brought an
  // approved document), so that the engine's error page may stand in for it.
  bool load_failed(std::string_view url);
  // FINISHED: true when it is to be reported to the shell.
  bool load_finished();

  // Between STARTED and COMMITTED (or the failure) of any main-frame load.
  bool provisional() const { return provisional_; }
  // The committed top-level document came from an approved load (not the engine's error page)
  // and no other load is on its way in.
  bool document_trusted() const { return committed_approved_ && !provisional_; }

 private:
  std::optional<std::string> approved_;  // approved address not yet used
  bool current_approved_ = false;        // the load in flight brought the approved document
  bool current_responded_ = false;       // the load in flight passed the response stage
  bool provisional_ = false;
  bool committed_approved_ = false;  // the committed document came from an approved load
};

// Whether two addresses name the same document: equal but for the fragment.
bool same_document_address(std::string_view a, std::string_view b);

}  // namespace pemvira::shell::navigation
