#include "shell/gtk/close_consent.hpp"

namespace pemvira::shell::gtk {
namespace {

gboolean destroy_window(gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

}  // namespace

CloseConsent::CloseConsent(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
  g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_page_closed), this);
}

CloseConsent::~CloseConsent() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean CloseConsent::on_close_request(GtkWindow*, gpointer self) {
  auto& consent = *static_cast<CloseConsent*>(self);
  // A page that no longer answers cannot be asked; the window must still close.
  if (!webkit_web_view_get_is_web_process_responsive(consent.view_)) {
    return FALSE;  // GTK's default: the window is destroyed
  }
  consent.asked_ = true;
  // Emits "close" once the page has agreed: at once without a beforeunload handler, after the
  // engine's confirmation otherwise; nothing when the user chooses to stay.
  webkit_web_view_try_close(consent.view_);
  return TRUE;
}

void CloseConsent::on_page_closed(WebKitWebView*, gpointer self) {
  auto& consent = *static_cast<CloseConsent*>(self);
  if (!consent.asked_) {
    return;
  }
  // Not from inside the engine's signal: destroying the window releases the web view.
  g_idle_add_full(G_PRIORITY_DEFAULT, destroy_window, g_object_ref(consent.window_),
                  g_object_unref);
}

}  // namespace pemvira::shell::gtk
