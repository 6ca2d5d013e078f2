/*
 * Builds the script that gives the page its link to the shell, window.__TAVRIN_IPC__. A call to
 * invoke draws a random ticket, files its promise's callbacks under it, and posts the command with
 * the key, the page's origin, the headers and either JSON arguments or base64 bytes. The answer,
 * immediate or late, goes through the same reply function, which removes the ticket before
 * settling the promise. Events take a separate path: emit parses the text once and hands the
 * result to each registered sink, and a sink that throws does not stop the others. Clicks on
 * outside links become ordinary invoke calls too.
 */
#include "shell/bridge_script.h"

namespace tavrin {

namespace {

// %KEY% is replaced once; the key lives only inside this closure. A call's answer comes back
// as the message's reply when the shell has it at once, else later through reply(), as events
// come through emit(): no script value is held by the shell while a call waits.
constexpr char kScript[] = R"JS((function () {
  "use strict";
  var key = "%KEY%";
  var handler = window.webkit.messageHandlers.tavrin;
  var sinks = [];
  var random = window.crypto.getRandomValues.bind(window.crypto);
  // Calls waiting for their answer, by ticket. A ticket is drawn here and known only to this
  // closure and the shell, so page content can neither answer a call nor take its answer.
  var waiting = Object.create(null);
  function newTicket() {
    var words = random(new Uint32Array(4)), t = "";
    for (var i = 0; i < 4; i++) t += ("0000000" + words[i].toString(16)).slice(-8);
    return t;
  }
  // Settles the call holding `ticket` with the shell's envelope text, once; an unknown
  // ticket (an answer meant for an earlier page, or a guess) is ignored.
  function reply(ticket, text) {
    var call = waiting[ticket];
    if (!call) return;
    delete waiting[ticket];
    var answer;
    try { answer = JSON.parse(text); } catch (e) { return call.reject(String(e)); }
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  }
  function invoke(cmd, payload, headers) {
    var ticket = newTicket();
    var msg = { cmd: String(cmd), key: key, origin: window.location.origin, ticket: ticket, headers: {} };
    if (headers) {
      Object.keys(headers).forEach(function (k) { msg.headers[String(k).toLowerCase()] = String(headers[k]); });
    }
    if (payload instanceof ArrayBuffer) payload = new Uint8Array(payload);
    if (ArrayBuffer.isView(payload)) {
      var bytes = new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      var text = "";
      for (var i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      msg.body64 = btoa(text);
    } else {
      msg.args = JSON.stringify(payload === undefined || payload === null ? {} : payload);
    }
    return new Promise(function (resolve, reject) {
      waiting[ticket] = { resolve: resolve, reject: reject };
      // The shell answers at once: with the answer, or saying that it comes later by reply().
      handler.postMessage(msg).then(function (text) {
        if (text !== "later") reply(ticket, text);
      }, function (e) {
        delete waiting[ticket];
        reject(String(e));
      });
    });
  }
  function emit(name, text) {
    var payload = JSON.parse(text);
    sinks.slice().forEach(function (sink) {
      try { sink(name, payload); } catch (e) { console.error(e); }
    });
  }
  function onEvent(sink) { sinks.push(sink); }
  Object.defineProperty(window, "__TAVRIN_IPC__", {
    value: Object.freeze({ os: "linux", invoke: invoke, onEvent: onEvent, emit: emit, reply: reply }),
    writable: false, configurable: false, enumerable: false
  });
  // Outside links (target _blank, or Ctrl/Shift held) go to the desktop's default handler.
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest("a") : null;
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: a.href }).catch(function (err) { console.error(err); });
  });
})();)JS";

}  // namespace

// Works on a fresh copy of the template, so each call starts from an unfilled placeholder and may
// use a different key. The key is inserted as it stands into a double-quoted JavaScript string,
// with no escaping, hence the limit on its characters: a quote would end the literal and break the
// whole script.
std::string bridge_init_script(const std::string& invoke_key) {
  std::string s = kScript;
  // Finds the first occurrence only, so the template must not mention the placeholder ahead of the
  // `key` variable. Were it absent, find would give npos and replace would throw
  // std::out_of_range.
  auto at = s.find("%KEY%");
  // 5 is the length of "%KEY%" and must change with it; the key itself may have another length,
  // the text after it simply moves.
  s.replace(at, 5, invoke_key);
  return s;
}

}  // namespace tavrin
