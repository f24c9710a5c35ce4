/*
 * Passes a window's focus gain on to on_focus(), ignores other window events, and answers a second
 * launch by raising the main window.
 */
#include "app/window_events.hpp"

#include "app/focus.hpp"

namespace ovix {

void handle_window_event(const AppHandle& app, const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::focused) return;
  on_focus(app);
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
  app.shell().bring_main_to_front();
}

}  // namespace ovix
