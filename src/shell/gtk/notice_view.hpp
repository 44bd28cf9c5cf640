// What a window shows instead of its page when the page is gone (a crash loop, a server that
// cannot be reached): a native notice with one button. Native, so that no page script can show,
// hide or press it.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace pemvira::shell::gtk {

class NoticeView {
 public:
  // `web_view` becomes the first page of a stack; widget() is what the window shows.
  explicit NoticeView(GtkWidget* web_view);
  ~NoticeView();
  NoticeView(const NoticeView&) = delete;
  NoticeView& operator=(const NoticeView&) = delete;

  GtkWidget* widget() const { return stack_; }
  // Replaces the page by the notice; `pressed` runs when the user presses its button.
  void show(const std::string& title, const std::string& text, const std::string& button,
            std::function<void()> pressed);
  // The page again.
  void hide();
  bool shown() const { return shown_; }
  // What pressing the button does.
  void press();

 private:
  static void on_clicked(GtkButton*, gpointer self) { static_cast<NoticeView*>(self)->press(); }

  GtkWidget* stack_;  // owned by the window it is put in
  GtkWidget* web_view_;
  GtkWidget* notice_;
  GtkWidget* title_;
  GtkWidget* text_;
  GtkWidget* button_;
  std::function<void()> pressed_;
  bool shown_ = false;
};

}  // namespace pemvira::shell::gtk
