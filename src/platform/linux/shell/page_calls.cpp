// Page calls and events: the shell client posts each call as a script message; answers and events
// go back as calls into the page with plain arguments. What a call means is the bridge's business.
#include "platform/linux/shell/client_script.hpp"
#include "platform/linux/shell/gtk_shell.hpp"

namespace ovix::platform::gtk {

namespace {

// Runs `body` in the page with two named arguments; nothing comes back.
void call_in_page(WebKitWebView* view, const char* body, const char* k1, GVariant* v1, const char* k2,
                  GVariant* v2) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", k1, v1);
  g_variant_builder_add(&b, "{sv}", k2, v2);
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&b), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace

void GtkShell::attach_page_calls(WindowEntry& e) {
  WebKitUserScript* script =
      webkit_user_script_new(kClientScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(e.content, script);
  webkit_user_script_unref(script);
  g_signal_connect(e.content, "script-message-with-reply-received::ovix",
                   G_CALLBACK(&GtkShell::on_script_message), &e);
  webkit_user_content_manager_register_script_message_handler_with_reply(e.content, "ovix", nullptr);
}

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                                     gpointer data) {
  auto* e = static_cast<WindowEntry*>(data);
  e->shell->receive_call(*e, value);
  return TRUE;
}

void GtkShell::receive_call(WindowEntry& e, JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  std::string message = text ? text : "";
  g_free(text);

  // Answers go back as a call into the page, as events do, and never through the message's own
  // reply (left to the engine's automatic one): the engine's reply path breaks its heap on large
  // values, and the JavaScript context behind the message is retired while the page is quiet.
  bridge_.receive(
      message, Caller{e.label, is_own_page(e)}, [this, label = e.label](double id, std::string envelope) {
        run_on_main([this, label, id, envelope = std::move(envelope)] { answer_call(label, id, envelope); });
      });
}

void GtkShell::answer_call(const std::string& label, double id, const std::string& envelope) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !is_own_page(*it->second)) return;
  call_in_page(it->second->view, kAnswerBody, "id", g_variant_new_double(id), "text",
               g_variant_new_string(envelope.c_str()));
}

void GtkShell::deliver(const std::string& name, const std::string& payload) {
  for (auto& [label, e] : windows_) {
    if (!is_own_page(*e)) continue;  // remote pages never see our events
    call_in_page(e->view, kDispatchBody, "name", g_variant_new_string(name.c_str()), "payload",
                 g_variant_new_string(payload.c_str()));
  }
}

}  // namespace ovix::platform::gtk
