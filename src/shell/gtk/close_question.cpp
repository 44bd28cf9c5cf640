/*
 * Wraps the window's content in an overlay and lays a hidden backdrop with a two-button card over
 * it. ask() stores the callback, disables the content and shows the backdrop; both buttons and
 * Escape then lead to answer(), which undoes this and passes the choice on. A stored callback is
 * the mark that a question is open.
 */
#include "shell/gtk/close_question.hpp"

#include <utility>

namespace pemvira::shell::gtk {
namespace {

constexpr char kStyle[] =
    ".close-question-backdrop { background-color: rgba(0, 0, 0, 0.45); }"
    ".close-question { border-radius: 12px; padding: 24px; }";

// Once per display: every window's question uses the same look.
void add_style() {
  static bool added = false;
  GdkDisplay* display = gdk_display_get_default();
  if (added || display == nullptr) {
    // Without a display the flag stays false, so a later question tries again.
    return;
  }
  added = true;
  GtkCssProvider* provider = gtk_css_provider_new();
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_css_provider_load_from_string(provider, kStyle);
#else
  gtk_css_provider_load_from_data(provider, kStyle, -1);
#endif
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display holds its own reference to the provider, so the style outlives this one.
  g_object_unref(provider);
}

GtkWidget* label(const char* text, const char* css_class) {
  GtkWidget* widget = gtk_label_new(text);
  gtk_label_set_wrap(GTK_LABEL(widget), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(widget), 40);
  gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_CENTER);
  if (css_class != nullptr) {
    gtk_widget_add_css_class(widget, css_class);
  }
  return widget;
}

}  // namespace

CloseQuestion::CloseQuestion(GtkWidget* content)
    : overlay_(gtk_overlay_new()),
      content_(content),
      backdrop_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
      stay_(gtk_button_new_with_label("閉じない")),
      leave_(gtk_button_new_with_label("閉じる")) {
  add_style();
  GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_add_css_class(card, "background");
  gtk_widget_add_css_class(card, "close-question");
  gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(card), label("ウィンドウを閉じますか？", "title-2"));
  gtk_box_append(GTK_BOX(card),
                 label("このページは、閉じる前に確かめるよう求めています。閉じると、保存されて"
                       "いない内容は失われます。",
                       nullptr));
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(stay_, "suggested-action");
  gtk_widget_add_css_class(leave_, "destructive-action");
  gtk_box_append(GTK_BOX(buttons), stay_);
  gtk_box_append(GTK_BOX(buttons), leave_);
  gtk_box_append(GTK_BOX(card), buttons);
  g_signal_connect(stay_, "clicked", G_CALLBACK(on_stay), this);
  g_signal_connect(leave_, "clicked", G_CALLBACK(on_leave), this);

  // The backdrop covers the whole page, so that no click reaches it while the question is up.
  gtk_widget_add_css_class(backdrop_, "close-question-backdrop");
  gtk_widget_set_hexpand(backdrop_, TRUE);
  gtk_widget_set_vexpand(backdrop_, TRUE);
  gtk_box_append(GTK_BOX(backdrop_), card);
  // Gives the card the full height of the backdrop to be centred in; without it the box would
  // leave the card at the top.
  gtk_widget_set_vexpand(card, TRUE);
  gtk_widget_set_visible(backdrop_, FALSE);

  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"),
                       gtk_callback_action_new(on_escape, this, nullptr)));
  // The shortcut sits on the backdrop, so it sees Escape while the focus is on one of the buttons
  // inside, where ask() puts it.
  gtk_widget_add_controller(backdrop_, keys);

  // Held: the window takes its widgets apart before its owner lets this object go.
  g_object_ref_sink(backdrop_);
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), content_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), backdrop_);
}

CloseQuestion::~CloseQuestion() {
  // The buttons live inside the backdrop, so the reference to it is dropped only after their
  // handlers are gone.
  g_signal_handlers_disconnect_by_data(stay_, this);
  g_signal_handlers_disconnect_by_data(leave_, this);
  g_object_unref(backdrop_);
}

// Expects no question to be open: a new callback replaces one that was not answered yet.
void CloseQuestion::ask(std::function<void(bool leave)> answered) {
  answered_ = std::move(answered);
  // The backdrop stops clicks, but keyboard input would still reach the content if it stayed
  // sensitive.
  gtk_widget_set_sensitive(content_, FALSE);
  gtk_widget_set_visible(backdrop_, TRUE);
  gtk_widget_grab_focus(stay_);
}

// Does nothing when no question is open, so a second click or a repeated Escape cannot answer
// twice.
void CloseQuestion::answer(bool leave) {
  if (!answered_) {
    return;
  }
  // The callback is taken out before it runs, so it may call ask() again without its new callback
  // being cleared. The explicit reset is needed because a moved-from std::function has an
  // unspecified value.
  auto answered = std::move(answered_);
  answered_ = nullptr;
  gtk_widget_set_visible(backdrop_, FALSE);
  gtk_widget_set_sensitive(content_, TRUE);
  // Runs last, when the content is sensitive again, so that the callback can move the focus back
  // into it.
  answered(leave);
}

gboolean CloseQuestion::on_escape(GtkWidget*, GVariant*, gpointer self) {
  static_cast<CloseQuestion*>(self)->answer(false);
  return TRUE;
}

}  // namespace pemvira::shell::gtk
