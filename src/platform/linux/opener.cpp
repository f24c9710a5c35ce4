// The desktop's default handlers through GIO, and the file manager's ShowItems over D-Bus.
#include "platform/opener.hpp"

#include <gio/gio.h>

#include "platform/log.hpp"
#include "platform/navigation.hpp"
#include "platform/runtime.hpp"

namespace ovix::opener {
namespace {

constexpr const char* kTarget = "ovix::opener";

// Consumes the error: its text is copied before the GError is freed, so the caller must not use
// the pointer again.
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

Result<std::string> to_uri(const std::string& target) {
  if (target.empty() || target.front() != '/') return target;
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, &error);
  if (!uri) return fail(take_message(error));
  std::string out = uri;
  g_free(uri);
  return out;
}

// org.freedesktop.FileManager1.ShowItems: the file manager opens the folder with the file selected.
Result<void> show_items(const std::filesystem::path& file) {
  auto uri = to_uri(file.string());
  if (!uri) return std::move(uri).take_error();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return fail(take_message(error));
  // The closing null is required: ^as in the format below reads the array up to it.
  const gchar* uris[] = {uri->c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Our reference is dropped before the reply is checked, so success and failure both release it.
  g_object_unref(bus);
  if (!reply) return fail(take_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace

Result<void> open(const std::string& target) {
  auto uri = to_uri(platform::desktop_link(target));
  if (!uri) return std::move(uri).take_error();
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &error)) return fail(take_message(error));
  return {};
}

// The caller learns nothing of the outcome: when ShowItems fails, the parent folder is opened
// without a selection, and a failure there is only logged. The path is captured by value because
// the task may still run after this call returns.
void reveal(const std::filesystem::path& file) {
  // A file manager started by the call may take seconds to answer: never on the caller's thread.
  runtime::post_blocking([file] {
    auto shown = show_items(file);
    if (shown) return;
    OVIX_LOG(info, kTarget,
             "[OVIX] no file manager showed the file (" + shown.error() + "); opening its folder");
    auto opened = open(file.parent_path().string());
    if (!opened)
      OVIX_LOG(warn, kTarget, "[OVIX] cannot open " + file.parent_path().string() + ": " + opened.error());
  });
}

}  // namespace ovix::opener
