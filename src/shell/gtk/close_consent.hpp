// Closing a window asks its page first, as a browser does: the window's close button runs the
// page's beforeunload, and a page that asks to stay has the user asked by the window's own
// question. The window goes when the page agreed or the user chose to leave, and only then.
//
// The engine's answer alone cannot be trusted for that: it closes the page anyway when the web
// process has not replied within 50 ms of being asked, or of the user's answer, which a busy
// machine often exceeds. So the window keeps the user's answer itself, and an engine close that
// came before the page could ask is checked against the page before the window goes.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/gtk/close_question.hpp"

namespace pemvira::shell::gtk {

class CloseConsent {
 public:
  // `window` and `view` must outlive this object (the web window owns all three); `content` is
  // what the window shows, and widget() what the window must hold instead.
  CloseConsent(GtkWindow* window, WebKitWebView* view, GtkWidget* content);
  ~CloseConsent();
  CloseConsent(const CloseConsent&) = delete;
  CloseConsent& operator=(const CloseConsent&) = delete;

  GtkWidget* widget() const { return question_.widget(); }

 private:
  // What the user's close is waiting for.
  enum class Closing {
    kNo,       // no close asked by the user: a close from the page itself closes nothing
    kWaiting,  // the page is running beforeunload
    kAsking,   // the page asked to stay; the question is up
  };

  static gboolean on_close_request(GtkWindow*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_page_closed(WebKitWebView*, gpointer self);
  static void on_page_settled(GObject* view, GAsyncResult* result, gpointer self);
  void answered(bool leave);
  void stop_settling();
  void close_window();

  GtkWindow* window_;
  WebKitWebView* view_;
  CloseQuestion question_;
  Closing closing_ = Closing::kNo;
  // A close of the page was reported during this close already: one check of the page is enough.
  bool engine_closed_ = false;
  WebKitScriptDialog* dialog_ = nullptr;  // the page's request to stay, while the user decides
  GCancellable* settling_ = nullptr;      // the check that the page has finished beforeunload
};

}  // namespace pemvira::shell::gtk
