#pragma once
// The shell client the main window's web view gets at document start in its top frame.
namespace ovix::platform::gtk {

// Defines window.__OVIX_SHELL__ (only on our own scheme). Replies come back as envelope JSON text;
// events arrive through __dispatch(name, payloadJson), both arguments strings.
inline constexpr const char* kClientScript = R"JS((function () {
  "use strict";
  if (location.protocol !== "ovix:" || window.__OVIX_SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ovix;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  function invoke(cmd, args) {
    var message;
    try {
      message = { cmd: String(cmd), args: args === undefined || args === null ? {} : args };
      return post(message).then(function (text) {
        var envelope;
        try { envelope = JSON.parse(text); } catch (e) { throw "invalid reply from the shell"; }
        if (envelope && envelope.ok === true) return envelope.data === undefined ? null : envelope.data;
        var error = envelope ? envelope.error : undefined;
        throw typeof error === "string" ? error : String(error);
      });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    return invoke("plugin:event|listen", { event: String(event) }).then(function (id) {
      listeners.set(id, { event: String(event), handler: handler });
      return id;
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke("plugin:event|unlisten", { event: String(event), id: id });
  }

  function dispatch(event, payloadText) {
    var payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    Array.from(listeners.entries()).forEach(function (entry) {
      var id = entry[0], l = entry[1];
      if (l.event !== event) return;
      try { l.handler({ event: event, id: id, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  Object.defineProperty(window, "__OVIX_SHELL__", {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, __dispatch: dispatch }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

// Calls the client's dispatcher; `name` and `payload` are passed as string arguments, never spliced.
inline constexpr const char* kDispatchBody =
    "const s = window.__OVIX_SHELL__; if (s) s.__dispatch(name, payload);";

}  // namespace ovix::platform::gtk
