// Keeps the system from suspending while a meeting is recorded, through the desktop's inhibit
// interface as GTK reaches it. GTK 4.8 asks the session manager on the session bus
// (org.gnome.SessionManager: Inhibit with the application's ID, the window, the reason and flag 4
// "suspend", answered with a cookie; Uninhibit with the cookie); the library also knows Xfce's
// session manager and the desktop portal's org.freedesktop.portal.Inhibit. A desktop with none
// of them gives no hold (cookie 0). The session manager drops a hold whose holder leaves the bus,
// so a program that dies takes its hold along. The screen may still lock: only suspending is
// inhibited.
#pragma once

#include <string>

#include <gtk/gtk.h>

namespace pemvira::shell::gtk {

class AwakeHold {
 public:
  explicit AwakeHold(GtkApplication* app) : app_(app) {}
  ~AwakeHold() { release(); }
  AwakeHold(const AwakeHold&) = delete;
  AwakeHold& operator=(const AwakeHold&) = delete;

  // Takes the hold with `reason`, unless one is held. A desktop without an inhibit service
  // refuses it quietly; a later call tries again.
  void hold(const std::string& reason);
  void release();

 private:
  GtkApplication* app_;
  guint cookie_ = 0;  // 0: no hold
};

}  // namespace pemvira::shell::gtk
