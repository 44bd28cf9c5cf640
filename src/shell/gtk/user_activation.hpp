// The user's own clicks in a web view, as GTK delivers them (a page cannot make these): a mouse
// button or a touch pressed. WebKitGTK puts no user gesture on a back or forward navigation, not
// even on one a click started (measured with 2.50.6: history.back() in a click handler arrives
// with is_user_gesture 0), so the window keeps the fact itself, for a short while after the
// press. Keys do not count: a user typing into the page would otherwise let any frame go back.
#pragma once

#include <gtk/gtk.h>

namespace pemvira::shell::gtk {

class UserActivation {
 public:
  explicit UserActivation(GtkWidget* view);
  ~UserActivation();
  UserActivation(const UserActivation&) = delete;
  UserActivation& operator=(const UserActivation&) = delete;

  // The user clicked in the view a moment ago.
  bool active() const;

 private:
  static gboolean on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self);

  GtkWidget* view_;
  GtkEventController* controller_;  // owned by the view
  gint64 last_press_us_ = 0;        // g_get_monotonic_time(); 0: never
};

}  // namespace pemvira::shell::gtk
