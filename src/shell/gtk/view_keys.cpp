/*
 * Binds window-level shortcuts to static callbacks that act on one web view. The constructor
 * registers the callbacks on a single controller, and each gets the ViewKeys object back through
 * its user data pointer. Reloads leave through load_ or the notice's button, history moves are
 * announced through history_move_ before the engine starts them, and zoom is set directly on the
 * view. Every callback returns TRUE, so a bound key stops here even when there was nothing to do.
 */
#include "shell/gtk/view_keys.hpp"

#include <utility>

#include "shell/page_zoom.hpp"

namespace pemvira::shell::gtk {

ViewKeys::ViewKeys(GtkWindow* window, WebKitWebView* view, NoticeView& notices,
                   std::function<void(const std::string&)> load,
                   std::function<void(const std::string&)> history_move)
    : window_(window),
      view_(view),
      notices_(notices),
      load_(std::move(load)),
      history_move_(std::move(history_move)),
      controller_(gtk_shortcut_controller_new()) {
  // Before the web view sees the key, so that a page cannot keep the user from reloading.
  gtk_event_controller_set_propagation_phase(controller_, GTK_PHASE_CAPTURE);
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(controller_), GTK_SHORTCUT_SCOPE_LOCAL);
  add("<Control>r|F5", reload);
  add("<Alt>Left", back);
  add("<Alt>Right", forward);
  // A bar separates alternative triggers for one action; the keypad keys have key values of their
  // own and must be listed.
  add("<Control>plus|<Control>equal|<Control>KP_Add", zoom_in);
  add("<Control>minus|<Control>KP_Subtract", zoom_out);
  add("<Control>0|<Control>KP_0", zoom_reset);
  // The window takes over the controller's reference, so controller_ is only borrowed from here
  // on.
  gtk_widget_add_controller(GTK_WIDGET(window_), controller_);
}

ViewKeys::~ViewKeys() {
  // The shortcuts hold a bare `this`; left on the window, they would call into a destroyed object.
  gtk_widget_remove_controller(GTK_WIDGET(window_), controller_);
}

void ViewKeys::add(const char* triggers, GtkShortcutFunc action) {
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(controller_),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string(triggers),
                       gtk_callback_action_new(action, this, nullptr)));
}

gboolean ViewKeys::reload(GtkWidget*, GVariant*, gpointer self) {
  auto& keys = *static_cast<ViewKeys*>(self);
  // With a notice up, a reload is what its button does (retry now, or reload after a crash).
  if (keys.notices_.shown()) {
    keys.notices_.press();
    return TRUE;
  }
  // Null or empty before anything has loaded: the key then does nothing.
  const char* uri = webkit_web_view_get_uri(keys.view_);
  if (uri != nullptr && *uri != '\0') {
    keys.load_(uri);
  }
  return TRUE;
}

// Without an item or address, history_move_ still runs, with an empty string.
void ViewKeys::moving_to(WebKitBackForwardListItem* item) {
  const char* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  history_move_(uri != nullptr ? uri : "");
}

// History moves reach the navigation policy through the engine's policy decision, as any
// navigation does.
gboolean ViewKeys::back(GtkWidget*, GVariant*, gpointer self) {
  auto& keys = *static_cast<ViewKeys*>(self);
  // Checked first so that no move is announced that will not happen.
  if (webkit_web_view_can_go_back(keys.view_)) {
    keys.moving_to(
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(keys.view_)));
    webkit_web_view_go_back(keys.view_);
  }
  return TRUE;
}

gboolean ViewKeys::forward(GtkWidget*, GVariant*, gpointer self) {
  auto& keys = *static_cast<ViewKeys*>(self);
  if (webkit_web_view_can_go_forward(keys.view_)) {
    keys.moving_to(webkit_back_forward_list_get_forward_item(
        webkit_web_view_get_back_forward_list(keys.view_)));
    webkit_web_view_go_forward(keys.view_);
  }
  return TRUE;
}

gboolean ViewKeys::zoom_in(GtkWidget*, GVariant*, gpointer self) {
  auto& keys = *static_cast<ViewKeys*>(self);
  // Qualified, because inside the class plain zoom_in names this callback.
  webkit_web_view_set_zoom_level(keys.view_,
                                 shell::zoom_in(webkit_web_view_get_zoom_level(keys.view_)));
  return TRUE;
}

gboolean ViewKeys::zoom_out(GtkWidget*, GVariant*, gpointer self) {
  auto& keys = *static_cast<ViewKeys*>(self);
  webkit_web_view_set_zoom_level(keys.view_,
                                 shell::zoom_out(webkit_web_view_get_zoom_level(keys.view_)));
  return TRUE;
}

gboolean ViewKeys::zoom_reset(GtkWidget*, GVariant*, gpointer self) {
  webkit_web_view_set_zoom_level(static_cast<ViewKeys*>(self)->view_, DEFAULT_ZOOM);
  return TRUE;
}

}  // namespace pemvira::shell::gtk
