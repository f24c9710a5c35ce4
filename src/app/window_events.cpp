#include "app/window_events.hpp"

namespace ovix {

void handle_window_event(const AppHandle& app, const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::focused) return;
  (void)app;  // TODO(focus refresh): on_focus(app) once the focus refresh lands; until then nothing runs.
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
  app.shell().bring_main_to_front();
}

}  // namespace ovix
