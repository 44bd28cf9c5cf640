/*
 * Swaps a window's web view for a notice with one button and back, by switching the visible child
 * of one GTK stack that holds both. show() stores the callback and fills in the texts; a click
 * goes through on_clicked to press(), which runs the callback, and hide() drops it. Pressing
 * leaves the notice up unless the callback itself calls hide().
 */
#include "shell/gtk/notice_view.hpp"

#include <utility>

namespace pemvira::shell::gtk {

NoticeView::NoticeView(GtkWidget* web_view)
    : stack_(gtk_stack_new()),
      web_view_(web_view),
      notice_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 12)),
      title_(gtk_label_new(nullptr)),
      text_(gtk_label_new(nullptr)),
      button_(gtk_button_new()) {
  gtk_widget_add_css_class(title_, "title-2");
  gtk_label_set_wrap(GTK_LABEL(text_), TRUE);
  gtk_label_set_justify(GTK_LABEL(text_), GTK_JUSTIFY_CENTER);
  gtk_widget_set_halign(button_, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(button_, "suggested-action");
  gtk_widget_set_valign(notice_, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(notice_), title_);
  gtk_box_append(GTK_BOX(notice_), text_);
  gtk_box_append(GTK_BOX(notice_), button_);
  g_signal_connect(button_, "clicked", G_CALLBACK(on_clicked), this);

  gtk_stack_add_child(GTK_STACK(stack_), web_view_);
  gtk_stack_add_child(GTK_STACK(stack_), notice_);
  gtk_stack_set_visible_child(GTK_STACK(stack_), web_view_);
}

NoticeView::~NoticeView() {
  // The widgets can outlive this object, and a later click would then reach a dead pointer. The
  // button must still exist at this point.
  g_signal_handlers_disconnect_by_data(button_, this);
}

void NoticeView::show(const std::string& title, const std::string& text, const std::string& button,
                      std::function<void()> pressed) {
  pressed_ = std::move(pressed);
  gtk_label_set_text(GTK_LABEL(title_), title.c_str());
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
  gtk_button_set_label(GTK_BUTTON(button_), button.c_str());
  gtk_stack_set_visible_child(GTK_STACK(stack_), notice_);
  gtk_widget_grab_focus(button_);
  shown_ = true;
}

void NoticeView::hide() {
  // With no notice up, returning early leaves the keyboard focus where it is.
  if (!shown_) {
    return;
  }
  shown_ = false;
  pressed_ = nullptr;
  gtk_stack_set_visible_child(GTK_STACK(stack_), web_view_);
  gtk_widget_grab_focus(web_view_);
}

void NoticeView::press() {
  if (shown_ && pressed_) {
    // A copy: the action may show another notice, which replaces the callback.
    auto pressed = pressed_;
    pressed();
  }
}

}  // namespace pemvira::shell::gtk
