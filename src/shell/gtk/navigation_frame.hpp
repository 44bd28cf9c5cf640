// Which frame a navigation the engine asks about is for. WebKitGTK 2.50 puts the navigations of
// embedded frames to the same policy question as those of the page itself and does not say which
// is which, so the answer is pieced together from what the backend knows.
#pragma once

namespace pemvira::shell::gtk {

enum class NavigationFrame {
  main,       // the page itself: the shell's navigation policy decides
  sub_frame,  // an embedded frame: not the policy's to decide; it goes ahead
  ask_page,   // ask the top document whether one of its frame elements is loading the address
};

// requested_by_shell: the address is the one the shell asked the web view to load.
// main_frame_provisional: a main-frame load is between its start and its commit.
constexpr NavigationFrame classify_navigation(bool requested_by_shell, bool is_redirect,
                                              bool main_frame_provisional) {
  if (requested_by_shell) {
    return NavigationFrame::main;
  }
  if (is_redirect) {
    // A server redirect belongs to a load that has started; the main frame's own load is the one
    // between start and commit.
    return main_frame_provisional ? NavigationFrame::main : NavigationFrame::sub_frame;
  }
  return NavigationFrame::ask_page;
}

}  // namespace pemvira::shell::gtk
