#pragma once
// The strip at the foot of a site window that says what it saves: a row a file, with the file's
// name and how far it has come, and once the file is whole, that it is saved, with a button that
// shows it in the file manager and one that closes the row. Plain labels and buttons, so that a
// screen reader reads the same as the eye.
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>

#include "platform/shell.hpp"

namespace ovix::platform::gtk {

// The empty strip, to be packed below a site window's view.
GtkWidget* save_strip_new();

// A row in the strip for `file`, arriving; the row goes with the strip's window.
GtkWidget* save_row_add(GtkWidget* strip, const SaveTexts& texts, const std::filesystem::path& file);
// `received` of `total` bytes (0: a length nobody told).
void save_row_progress(GtkWidget* row, std::uint64_t received, std::uint64_t total);
// The file is whole where its row says.
void save_row_saved(GtkWidget* row);

}  // namespace ovix::platform::gtk
