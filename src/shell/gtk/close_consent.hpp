// Closing a window asks its page first, as a browser does: the window's close button runs the
// page's beforeunload (the engine shows its own confirmation when the page asks for one), and the
// window goes only once the engine reports that the page agreed. A page without such a handler
// closes at once.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace pemvira::shell::gtk {

class CloseConsent {
 public:
  // Both must outlive this object (the web window owns all three).
  CloseConsent(GtkWindow* window, WebKitWebView* view);
  ~CloseConsent();
  CloseConsent(const CloseConsent&) = delete;
  CloseConsent& operator=(const CloseConsent&) = delete;

 private:
  static gboolean on_close_request(GtkWindow*, gpointer self);
  static void on_page_closed(WebKitWebView*, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;
  // The user asked to close the window. The page's own window.close() closes nothing, as before.
  bool asked_ = false;
};

}  // namespace pemvira::shell::gtk
