// The question put to the user when they close a window whose page asked to stay: drawn by the
// window over the dimmed page, native, so that no page script can see, answer or hide it. Staying
// is the default: an accidental Return or Escape keeps the page; leaving takes the other button.
#pragma once

#include <functional>

#include <gtk/gtk.h>

namespace pemvira::shell::gtk {

class CloseQuestion {
 public:
  // `content` is what the window shows below the question; widget() is what the window holds.
  explicit CloseQuestion(GtkWidget* content);
  ~CloseQuestion();
  CloseQuestion(const CloseQuestion&) = delete;
  CloseQuestion& operator=(const CloseQuestion&) = delete;

  GtkWidget* widget() const { return overlay_; }
  // Shows the question; `answered(leave)` runs once, when the user answers.
  void ask(std::function<void(bool leave)> answered);

 private:
  void answer(bool leave);
  static void on_stay(GtkButton*, gpointer self) {
    static_cast<CloseQuestion*>(self)->answer(false);
  }
  static void on_leave(GtkButton*, gpointer self) {
    static_cast<CloseQuestion*>(self)->answer(true);
  }
  static gboolean on_escape(GtkWidget*, GVariant*, gpointer self);

  GtkWidget* overlay_;  // owned by the window it is put in
  GtkWidget* content_;
  GtkWidget* backdrop_;
  GtkWidget* stay_;
  GtkWidget* leave_;
  std::function<void(bool leave)> answered_;
};

}  // namespace pemvira::shell::gtk
