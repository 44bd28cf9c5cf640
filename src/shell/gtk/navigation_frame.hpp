// Which frame a navigation the engine asks about is for. WebKitGTK 2.50 puts the navigations of
// embedded frames to the same policy question as those of the page itself and does not say which
// is which, and its Navigation API (which would let the top frame's script world see the page's
// own navigations) is off: feature "NavigationAPI", status testable, in 2.50. When a release names
// the target frame of a navigation action or turns that API on, the guesswork below can go. Until
// then the question is answered from what the backend knows, and a wrong answer must be harmless:
//  - "main" for a frame's navigation asks the policy about it (the answer is the policy's to give);
//  - "sub_frame" for the page's own navigation lets the engine go ahead, but the request does not
//    leave: the web process's navigation gate (navigation_gate.hpp) cancels every main-frame
//    document request the policy has not approved and hands it back to the policy. What the gate
//    cannot see (documents without fetch metadata) the engine's response stage still decides.
// A right "main" keeps the navigation as the page made it (a form's body, a replaced history
// entry); a navigation the gate hands back is loaded again as a plain one. So "main" is answered
// whenever no frame can be navigating.
#pragma once

namespace pemvira::shell::gtk {

enum class NavigationFrame {
  main,       // the page itself: the shell's navigation policy decides
  sub_frame,  // an embedded frame, or not known: the engine goes ahead
  ask_page,   // ask the top document (see FrameProbeAnswer)
};

// What the backend knows of one navigation when the engine asks about it.
struct NavigationFacts {
  // The address is the one the shell asked the web view to load.
  bool requested_by_shell = false;
  // A reload of the address the web view shows, or a move to an entry of the main frame's
  // back-forward list (the list holds the page's own addresses only).
  bool main_frame_history = false;
  bool is_redirect = false;
  // A main-frame load is between its start and its commit.
  bool main_frame_provisional = false;
  // The shown document holds (or held) embedded frames, as far as the backend knows.
  bool frames_present = false;
};

constexpr NavigationFrame classify_navigation(const NavigationFacts& facts) {
  if (facts.requested_by_shell || facts.main_frame_history) {
    return NavigationFrame::main;
  }
  if (facts.is_redirect) {
    // A server redirect belongs to a load that has started: the main frame's own, while that is
    // between start and commit and no frame could be redirected instead.
    return facts.main_frame_provisional && !facts.frames_present ? NavigationFrame::main
                                                                 : NavigationFrame::sub_frame;
  }
  return NavigationFrame::ask_page;
}

// What the top document says about a navigation to an address (js/gtk_subframe_probe.js).
enum class FrameProbeAnswer {
  top_action,  // a link activation or form submission of the top document itself goes there
  no_frames,   // the top document holds no frame element
  frames,      // it holds frames, one of which may be navigating; or the page could not tell
};

constexpr NavigationFrame classify_probed(FrameProbeAnswer answer, bool frames_present) {
  switch (answer) {
    case FrameProbeAnswer::top_action:
      return NavigationFrame::main;
    case FrameProbeAnswer::no_frames:
      // The engine may know of frames the document does not show (in a closed shadow tree).
      return frames_present ? NavigationFrame::sub_frame : NavigationFrame::main;
    case FrameProbeAnswer::frames:
      break;
  }
  return NavigationFrame::sub_frame;
}

}  // namespace pemvira::shell::gtk
