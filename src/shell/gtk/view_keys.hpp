// The keys a desktop user expects of a window that shows web pages: Ctrl+R and F5 reload,
// Alt+Left and Alt+Right go back and forward, Ctrl with plus, minus and 0 zoom in, out and back to
// 100 %. The window takes them before the page does. Reloads and history moves are navigations
// like any other and go through the navigation policy; the zoom level lasts as long as the view.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/gtk/notice_view.hpp"

namespace pemvira::shell::gtk {

class ViewKeys {
 public:
  // `load` loads an address in the web view through the navigation policy; `history_move` is told
  // the address of the item the window itself is about to move back or forward to, so that the
  // move counts as the window's own.
  ViewKeys(GtkWindow* window, WebKitWebView* view, NoticeView& notices,
           std::function<void(const std::string&)> load,
           std::function<void(const std::string&)> history_move);
  ~ViewKeys();
  ViewKeys(const ViewKeys&) = delete;
  ViewKeys& operator=(const ViewKeys&) = delete;

 private:
  void add(const char* triggers, GtkShortcutFunc action);
  static gboolean reload(GtkWidget*, GVariant*, gpointer self);
  static gboolean back(GtkWidget*, GVariant*, gpointer self);
  static gboolean forward(GtkWidget*, GVariant*, gpointer self);
  static gboolean zoom_in(GtkWidget*, GVariant*, gpointer self);
  static gboolean zoom_out(GtkWidget*, GVariant*, gpointer self);
  static gboolean zoom_reset(GtkWidget*, GVariant*, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;
  NoticeView& notices_;
  std::function<void(const std::string&)> load_;
  std::function<void(const std::string&)> history_move_;
  // Tells history_move_ where the item goes.
  void moving_to(WebKitBackForwardListItem* item);
  GtkEventController* controller_;  // owned by the window
};

}  // namespace pemvira::shell::gtk
