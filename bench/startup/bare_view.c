/*
 * Opens one 1100 by 720 GTK window filled by a single WebKit view, loads the address from the
 * first argument or about:blank, and runs until the window is destroyed.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1100, 720);
  GtkWidget* view = webkit_web_view_new();
  GdkRGBA white = {1, 1, 1, 1};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &white);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
