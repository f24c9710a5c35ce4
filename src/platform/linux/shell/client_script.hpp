#pragma once
// The shell client the main window's web view gets at document start in its top frame.
namespace ovix::platform::gtk {

// Defines window.__OVIX_SHELL__ (only on our own scheme). Each call carries an id; its answer comes
// back through __answer(id, envelopeJson) and events through __dispatch(name, payloadJson), both
// called by the shell with plain arguments. The message's own reply is never used for answers: the
// engine's reply path breaks its heap on large values (a list of thousands of announcements).
inline constexpr const char* kClientScript = R"JS((function () {
  "use strict";
  if (location.protocol !== "ovix:" || window.__OVIX_SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ovix;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();
  var pending = new Map();
  var nextCall = 1;
  var describe = function (e) { return String(e && e.message ? e.message : e); };

  function invoke(cmd, args) {
    var id = nextCall++;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      var fail = function (e) { if (pending.delete(id)) reject(describe(e)); };
      try {
        post({ cmd: String(cmd), args: args === undefined || args === null ? {} : args, id: id }).catch(fail);
      } catch (e) {
        fail(e);
      }
    });
  }

  function answer(id, text) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    var envelope;
    try { envelope = JSON.parse(text); } catch (e) { return call.reject("invalid reply from the shell"); }
    if (envelope && envelope.ok === true) return call.resolve(envelope.data === undefined ? null : envelope.data);
    var error = envelope ? envelope.error : undefined;
    call.reject(typeof error === "string" ? error : String(error));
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
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, __dispatch: dispatch, __answer: answer }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

// Hands a call its answer; `id` (a number) and `text` are passed as arguments, never spliced.
inline constexpr const char* kAnswerBody = "const s = window.__OVIX_SHELL__; if (s) s.__answer(id, text);";

// Calls the client's dispatcher; `name` and `payload` are passed as string arguments, never spliced.
inline constexpr const char* kDispatchBody =
    "const s = window.__OVIX_SHELL__; if (s) s.__dispatch(name, payload);";

}  // namespace ovix::platform::gtk
