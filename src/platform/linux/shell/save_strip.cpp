/*
 * Builds the rows out of GTK widgets and keeps what a later update needs in a Row attached to the
 * row widget, so a caller holds nothing but the widget pointer. save_row_add makes both and starts
 * on the progress side; save_row_progress and save_row_saved find the Row again through the
 * widget, and the latter turns the stack to the buttons. Like other GTK code, it belongs on the
 * main loop's thread.
 */
#include "platform/linux/shell/save_strip.hpp"

#include <initializer_list>
#include <string>

#include "platform/opener.hpp"
#include "platform/text.hpp"

namespace ovix::platform::gtk {

namespace {

constexpr const char* kRowKey = "ovix-save-row";

// What a row holds beside its widgets; it goes with the row.
struct Row {
  SaveTexts texts;
  std::filesystem::path file;
  GtkWidget* label = nullptr;
  GtkWidget* progress = nullptr;
  GtkWidget* percent_label = nullptr;
  GtkWidget* ends = nullptr;  // the progress, or the buttons
  // -1 equals no percentage, so the first known one is drawn even when it is 0.
  int percent = -1;           // what the bar shows now
};

// The widget must be one that save_row_add returned: the updates below use the result as it comes,
// and another widget has nothing under this key.
Row* row_of(GtkWidget* row) {
  return static_cast<Row*>(g_object_get_data(G_OBJECT(row), kRowKey));
}

// Only the last part of the path goes into the text: /tmp/a/ticket.pdf is named as ticket.pdf.
std::string said(std::string_view text, const std::filesystem::path& file) {
  return text::fill(text, {file.filename().string()});
}

GtkWidget* button(const std::string& label, GCallback clicked, gpointer data) {
  GtkWidget* b = gtk_button_new_with_label(label.c_str());
  gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
  g_signal_connect(b, "clicked", clicked, data);
  return b;
}

GtkWidget* side_by_side(std::initializer_list<GtkWidget*> widgets) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_END);
  for (GtkWidget* w : widgets) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  return box;
}

}  // namespace

GtkWidget* save_strip_new() {
  return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
}

GtkWidget* save_row_add(GtkWidget* strip, const SaveTexts& texts, const std::filesystem::path& file) {
  auto* r = new Row{.texts = texts, .file = file};
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // From here the row owns its Row: GObject runs the deleter when the row goes, so the raw pointer
  // handed to the button below needs no owner of its own.
  g_object_set_data_full(G_OBJECT(row), kRowKey, r, [](gpointer data) { delete static_cast<Row*>(data); });
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  g_object_set(line, "margin-start", 12, "margin-end", 12, "margin-top", 6, "margin-bottom", 6, nullptr);

  r->label = gtk_label_new(said(texts.saving, file).c_str());
  gtk_label_set_ellipsize(GTK_LABEL(r->label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(r->label), 0);
  gtk_widget_set_hexpand(r->label, TRUE);
  r->progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(r->progress, 160, -1);
  gtk_widget_set_valign(r->progress, GTK_ALIGN_CENTER);
  // In the text's own colour: the bar's text is drawn faint.
  r->percent_label = gtk_label_new(nullptr);
  // Room for "100%", the longest text, so the bar beside it keeps its place as the digits grow.
  gtk_label_set_width_chars(GTK_LABEL(r->percent_label), 4);
  gtk_label_set_xalign(GTK_LABEL(r->percent_label), 1);
  GtkWidget* show = button(
      texts.show_file,
      G_CALLBACK(+[](GtkButton*, gpointer data) { opener::reveal(static_cast<Row*>(data)->file); }), r);
  // Destroying the row takes its Row along, so after this click the pointer that save_row_add
  // returned is no longer to be used.
  GtkWidget* close = button(
      texts.close_label,
      G_CALLBACK(+[](GtkButton*, gpointer data) { gtk_widget_destroy(static_cast<GtkWidget*>(data)); }), row);

  // The progress and, once the file is whole, the buttons in its place: the row is as tall either
  // way, so the page above does not move.
  r->ends = gtk_stack_new();
  // A stack shows its first child until told otherwise, so a new row starts with the progress.
  gtk_stack_add_named(GTK_STACK(r->ends), side_by_side({r->percent_label, r->progress}), "arriving");
  gtk_stack_add_named(GTK_STACK(r->ends), side_by_side({show, close}), "saved");
  gtk_box_pack_start(GTK_BOX(line), r->label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(line), r->ends, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), line, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(strip), row, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  return row;
}

void save_row_progress(GtkWidget* row, std::uint64_t received, std::uint64_t total) {
  Row* r = row_of(row);
  // Without a total there is no share to work out: the bar just moves to and fro, and the
  // percentage text stays as it was.
  if (total == 0) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(r->progress));
    return;
  }
  // Rounded down, so 100 means that all bytes are in: 1500 of 4000 gives 37, 3999 of 4000 gives
  // 99. More bytes than announced stay at 100, within the bar's range.
  const int percent = static_cast<int>(received >= total ? 100 : received * 100 / total);
  if (percent == r->percent) return;  // a redraw a percent, not one a piece
  r->percent = percent;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(r->progress), percent / 100.0);
  gtk_label_set_text(GTK_LABEL(r->percent_label), (std::to_string(percent) + "%").c_str());
}

void save_row_saved(GtkWidget* row) {
  Row* r = row_of(row);
  gtk_label_set_text(GTK_LABEL(r->label), said(r->texts.saved, r->file).c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(r->ends), "saved");
}

}  // namespace ovix::platform::gtk
