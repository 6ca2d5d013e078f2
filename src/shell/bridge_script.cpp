#include "shell/bridge_script.h"

namespace tavrin {

namespace {

// %KEY% is replaced once; the key lives only inside this closure.
constexpr char kScript[] = R"JS((function () {
  "use strict";
  var key = "%KEY%";
  var handler = window.webkit.messageHandlers.tavrin;
  var sinks = [];
  function invoke(cmd, payload, headers) {
    var msg = { cmd: String(cmd), key: key, origin: window.location.origin, headers: {} };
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
    return handler.postMessage(msg).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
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
    value: Object.freeze({ os: "linux", invoke: invoke, onEvent: onEvent, emit: emit }),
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

std::string bridge_init_script(const std::string& invoke_key) {
  std::string s = kScript;
  auto at = s.find("%KEY%");
  s.replace(at, 5, invoke_key);
  return s;
}

}  // namespace tavrin
