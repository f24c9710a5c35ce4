#pragma once
// The shell client the main window's web view gets at document start in its top frame.
namespace ovix::platform {

// Defines window.__OVIX_SHELL__ (only on our own scheme). At start it opens the shell's stream
// (platform/page_delivery.hpp) and waits for its handshake; each call then posts
// {cmd, id, tok, args: JSON text} to the "ovix" handler. The reply is the answer's envelope, or
// "~" when the answer follows on the stream as "a<id> <envelope>"; events arrive there as
// "e<name> <payload>". Arguments the page cannot write as JSON (a cyclic object) are reported as
// {unwritable: {key, reason}}, so that the shell answers them with its argument error.
inline constexpr const char* kClientScript = R"JS((function () {
  "use strict";
  if (location.protocol !== "ovix:" || window.__OVIX_SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.ovix;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var request = window.fetch.bind(window);
  var listeners = new Map();
  var pending = new Map();
  var nextCall = 1;
  var stream = null;  // the current stream: a promise of its token
  var token = null;   // its token, once its handshake came
  var describe = function (e) { return String(e && e.message ? e.message : e); };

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

  function frame(line) {
    var space = line.indexOf(" ");
    var kind = line.charAt(0);
    if (kind === "a") answer(Number(line.slice(1, space)), line.slice(space + 1));
    else if (kind === "e") dispatch(line.slice(1, space), line.slice(space + 1));
  }

  // Opens the stream of this page load, unless one is open or opening.
  function connect() {
    if (stream) return stream;
    var current = stream = new Promise(function (ready, refused) {
      var own = null;
      request("/__bridge/stream", { cache: "no-store" }).then(function (response) {
        if (!response.ok || !response.body) throw new Error("the shell's stream answered " + response.status);
        var reader = response.body.getReader();
        var decoder = new TextDecoder();
        var parts = [];
        function read() {
          return reader.read().then(function (chunk) {
            if (chunk.done) throw new Error("the shell's stream ended");
            var text = decoder.decode(chunk.value, { stream: true });
            var at = 0, end;
            while ((end = text.indexOf("\n", at)) >= 0) {
              var line = text.slice(at, end);
              at = end + 1;
              if (parts.length) { parts.push(line); line = parts.join(""); parts = []; }
              if (own !== null) { frame(line); continue; }
              if (line.charAt(0) !== "h") throw new Error("no handshake from the shell");
              own = token = line.slice(1);
              ready(own);
            }
            if (at < text.length) parts.push(text.slice(at));
            return read();
          });
        }
        return read();
      }).catch(function (e) {
        if (stream === current) stream = null;
        if (token === own) token = null;
        if (own === null) return refused(e);
        // The answers this stream still owed never come; a new stream takes the events.
        pending.forEach(function (call, id) {
          if (call.token !== own) return;
          pending.delete(id);
          call.reject(describe(e));
        });
        setTimeout(connect, 1000);
      });
    });
    return current;
  }

  // The member that cannot be written, and why.
  function unwritable(args, error) {
    var keys = [];
    try { keys = Object.keys(args); } catch (e) { /* none to name */ }
    for (var i = 0; i < keys.length; i++) {
      try { JSON.stringify(args[keys[i]]); } catch (e) { return { key: keys[i], reason: describe(e) }; }
    }
    return { key: "args", reason: describe(error) };
  }

  function send(id, message) {
    message.tok = token;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject, token: token });
      var fail = function (e) { if (pending.delete(id)) reject(describe(e)); };
      try {
        post(message).then(function (reply) {
          if (typeof reply === "string" && reply !== "~") answer(id, reply);
        }, fail);
      } catch (e) {
        fail(e);
      }
    });
  }

  function invoke(cmd, args) {
    var id = nextCall++;
    var message = { cmd: String(cmd), id: id, tok: "", args: "{}" };
    try {
      message.args = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      delete message.args;
      message.unwritable = unwritable(args, e);
    }
    if (token !== null) return send(id, message);
    return connect().then(function () { return send(id, message); }, function (e) { throw describe(e); });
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

  Object.defineProperty(window, "__OVIX_SHELL__", {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten }),
    writable: false, enumerable: false, configurable: false
  });
  connect().catch(function () { /* the first call tries again */ });
})();
)JS";

}  // namespace ovix::platform
