#include "shell/gtk/close_consent.hpp"

namespace pemvira::shell::gtk {
namespace {

gboolean destroy_window(gpointer window) {
  gtk_window_destroy(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

// A world of the window's own: the page cannot see or change what runs there.
constexpr char kSettleWorld[] = "pemvira-close";

}  // namespace

CloseConsent::CloseConsent(GtkWindow* window, WebKitWebView* view, GtkWidget* content)
    : window_(window), view_(view), question_(content) {
  g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_page_closed), this);
}

CloseConsent::~CloseConsent() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  stop_settling();
  if (dialog_ != nullptr) {
    webkit_script_dialog_close(dialog_);  // the page is told that it stays
    webkit_script_dialog_unref(dialog_);
  }
}

gboolean CloseConsent::on_close_request(GtkWindow*, gpointer self) {
  auto& consent = *static_cast<CloseConsent*>(self);
  // A page that no longer answers cannot be asked; the window must still close.
  if (!webkit_web_view_get_is_web_process_responsive(consent.view_)) {
    return FALSE;  // GTK's default: the window is destroyed
  }
  if (consent.closing_ != Closing::kNo) {
    return TRUE;  // the page or the user is being asked already
  }
  consent.closing_ = Closing::kWaiting;
  consent.engine_closed_ = false;
  consent.stop_settling();  // a check left from a close the user stayed on
  // Emits "close" at once for a page without beforeunload or unload handlers, otherwise when the
  // page agreed or did not reply in time; shows a dialog when the page asks to stay.
  webkit_web_view_try_close(consent.view_);
  return TRUE;
}

gboolean CloseConsent::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto& consent = *static_cast<CloseConsent*>(self);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      consent.closing_ != Closing::kWaiting) {
    return FALSE;  // the engine's own dialog (a page leaving by a link asks there)
  }
  consent.closing_ = Closing::kAsking;
  consent.dialog_ = webkit_script_dialog_ref(dialog);
  consent.question_.ask([&consent](bool leave) { consent.answered(leave); });
  return TRUE;
}

void CloseConsent::answered(bool leave) {
  webkit_script_dialog_confirm_set_confirmed(dialog_, leave);
  webkit_script_dialog_close(dialog_);
  webkit_script_dialog_unref(dialog_);
  dialog_ = nullptr;
  if (leave) {
    close_window();
    return;
  }
  // Whatever the engine reports after this, the page stays.
  closing_ = Closing::kNo;
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void CloseConsent::on_page_closed(WebKitWebView*, gpointer self) {
  auto& consent = *static_cast<CloseConsent*>(self);
  if (consent.closing_ == Closing::kNo || consent.engine_closed_) {
    return;  // the page's own window.close(), or the engine out of time after a stay
  }
  consent.engine_closed_ = true;
  if (consent.closing_ != Closing::kWaiting) {
    return;  // the user's answer decides
  }
  // Either the page agreed, or the engine ran out of time while the page was still in
  // beforeunload. A script in the page runs only once beforeunload is over, and by then a page
  // that asks to stay has shown its request.
  consent.settling_ = g_cancellable_new();
  webkit_web_view_evaluate_javascript(consent.view_, "0", -1, kSettleWorld, nullptr,
                                      consent.settling_, on_page_settled, self);
}

void CloseConsent::on_page_settled(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);  // a page that is gone cannot object either
  if (value != nullptr) {
    g_object_unref(value);
  }
  if (cancelled) {
    return;  // the window went, or the user closed it again, meanwhile
  }
  auto& consent = *static_cast<CloseConsent*>(self);
  g_clear_object(&consent.settling_);
  if (consent.closing_ == Closing::kWaiting) {
    consent.close_window();
  }
}

void CloseConsent::stop_settling() {
  if (settling_ != nullptr) {
    g_cancellable_cancel(settling_);  // its callback, whenever it comes, then does nothing
    g_clear_object(&settling_);
  }
}

void CloseConsent::close_window() {
  // Not from inside the engine's signal: destroying the window releases the web view.
  g_idle_add_full(G_PRIORITY_DEFAULT, destroy_window, g_object_ref(window_), g_object_unref);
}

}  // namespace pemvira::shell::gtk
