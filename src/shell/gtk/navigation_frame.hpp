// Which frame a navigation the engine asks about is for. WebKitGTK 2.50 puts the navigations of
// embedded frames to the same policy question as those of the page itself and does not say which
// is which, and its Navigation API (which would let the top frame's script world see the page's
// own navigations) is off: feature "NavigationAPI", status testable, in 2.50. When a release names
// the target frame of a navigation action or turns that API on, the guesswork below can go. Until
// then the question is answered from what the backend knows, and a wrong answer must be harmless:
//  - "main" for a frame's navigation asks the policy about it (the answer is the policy's to give);
//  - "sub_frame" for the page's own navigation lets its request go; the engine then says at the
//    response stage that the document is the main frame's, and one the policy never approved is
//    decided there before it is shown.
// So "main" is answered only when no frame can be navigating.
#pragma once

namespace pemvira::shell::gtk {

enum class NavigationFrame {
  main,       // the page itself: the shell's navigation policy decides
  sub_frame,  // an embedded frame, or not known: the engine goes ahead
  ask_page,   // ask the top document (see FrameProbeAnswer)
};

// requested_by_shell: the address is the one the shell asked the web view to load.
// main_frame_provisional: a main-frame load is between its start and its commit.
// frames_present: the shown document holds (or held) embedded frames, as far as the backend knows.
constexpr NavigationFrame classify_navigation(bool requested_by_shell, bool is_redirect,
                                              bool main_frame_provisional, bool frames_present) {
  if (requested_by_shell) {
    return NavigationFrame::main;
  }
  if (is_redirect) {
    // A server redirect belongs to a load that has started: the main frame's own, while that is
    // between start and commit and no frame could be redirected instead.
    return main_frame_provisional && !frames_present ? NavigationFrame::main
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
