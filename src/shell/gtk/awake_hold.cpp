#include "shell/gtk/awake_hold.hpp"

namespace pemvira::shell::gtk {

void AwakeHold::hold(const std::string& reason) {
  if (cookie_ != 0) {
    return;
  }
  // The active window tells the session manager which window the hold is for.
  cookie_ = gtk_application_inhibit(app_, gtk_application_get_active_window(app_),
                                    GTK_APPLICATION_INHIBIT_SUSPEND, reason.c_str());
}

void AwakeHold::release() {
  if (cookie_ != 0) {
    gtk_application_uninhibit(app_, cookie_);
    cookie_ = 0;
  }
}

}  // namespace pemvira::shell::gtk
