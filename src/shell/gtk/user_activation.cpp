#include "shell/gtk/user_activation.hpp"

namespace pemvira::shell::gtk {
namespace {

// A click's handler acts at once, or after a short wait of its own (an await); a longer span
// would let a frame of another origin ride on a click the user gave the page for something else.
constexpr gint64 kActivationUs = 2 * G_USEC_PER_SEC;

}  // namespace

UserActivation::UserActivation(GtkWidget* view)
    : view_(view), controller_(gtk_event_controller_legacy_new()) {
  // Before the page sees the event; the event goes on to it unchanged.
  gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
  g_signal_connect(controller_, "event", G_CALLBACK(on_event), this);
  gtk_widget_add_controller(view_, controller_);
}

UserActivation::~UserActivation() {
  g_signal_handlers_disconnect_by_data(controller_, this);
  gtk_widget_remove_controller(view_, controller_);
}

bool UserActivation::active() const {
  return last_press_us_ != 0 && g_get_monotonic_time() - last_press_us_ <= kActivationUs;
}

gboolean UserActivation::on_event(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      static_cast<UserActivation*>(self)->last_press_us_ = g_get_monotonic_time();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace pemvira::shell::gtk
