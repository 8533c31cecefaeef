#include "shell/bridge.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/fatal.hpp"

namespace zvn {

std::string generate_invoke_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("the system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string key;
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

std::string body_too_large(std::size_t size) {
  return "the call's body of " + std::to_string(size) + " bytes is larger than the limit of " +
         std::to_string(MAX_CALL_BODY) + " bytes";
}

std::string bridge_script(std::string_view key) {
  // Every built-in the bridge uses is taken here, before any page script
  // runs, so a page that replaces or breaks them later cannot stop, redirect
  // or hang its calls. No iteration protocol, no species, no prototype getters
  // at call time.
  std::string script = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const then = Promise.prototype.then;
  const toText = String;
  const isArray = Array.isArray;
  const U8 = Uint8Array;
  const toBase64 = U8.prototype.toBase64;
  const fromCharCode = String.fromCharCode;
  const btoa = window.btoa;
  const min = Math.min;
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const typedProto = Object.getPrototypeOf(U8.prototype);
  const VIEWS = [
    [getter(typedProto, "buffer"), getter(typedProto, "byteOffset"), getter(typedProto, "byteLength")],
    [getter(DataView.prototype, "buffer"), getter(DataView.prototype, "byteOffset"),
     getter(DataView.prototype, "byteLength")],
  ];
  const bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  const encoder = new TextEncoder();
  const encode = TextEncoder.prototype.encode;
  const LIMIT = @LIMIT@;
  const KEY = "@KEY@";
  const tooLarge = (n) => "the call's body of " + n + " bytes is larger than the limit of " + LIMIT + " bytes";

  // [buffer, offset, length] of a typed array, DataView or ArrayBuffer; none
  // for anything else.
  function byteRange(body) {
    if (body === null || typeof body !== "object") return null;
    for (let i = 0; i < VIEWS.length; i++) {
      try {
        const v = VIEWS[i];
        return [apply(v[0], body, []), apply(v[1], body, []), apply(v[2], body, [])];
      } catch (_) {}
    }
    try { return [body, 0, apply(bufferLength, body, [])]; } catch (_) { return null; }
  }

  // Typed arrays reach the shell as plain objects, one property a byte; the
  // bytes go as base64 text instead, which it decodes in one pass.
  function base64(buffer, offset, length) {
    if (typeof toBase64 === "function") return apply(toBase64, new U8(buffer, offset, length), []);
    let binary = "";
    for (let i = 0; i < length; i += 0x8000) {
      binary += apply(fromCharCode, null, new U8(buffer, offset + i, min(0x8000, length - i)));
    }
    return apply(btoa, window, [binary]);
  }

  function invoke(cmd, args = {}) {
    return new PromiseCtor((resolve, reject) => {
      let message;
      const range = byteRange(args);
      if (range !== null) {
        if (range[2] > LIMIT) { reject(tooLarge(range[2])); return; }
        message = { cmd: toText(cmd), key: KEY, bytes: base64(range[0], range[1], range[2]) };
      } else {
        let text = stringify(args === undefined ? {} : args);
        if (text === undefined) text = "{}";
        if (text.length > LIMIT / 3) {
          const size = apply(VIEWS[0][2], apply(encode, encoder, [text]), []);
          if (size > LIMIT) { reject(tooLarge(size)); return; }
        }
        message = { cmd: toText(cmd), key: KEY, args: text };
      }
      // A call the shell dropped settles with nothing and stays pending here.
      apply(then, post(message), [
        (answer) => {
          if (!isArray(answer) || answer.length !== 2) return;
          if (answer[0] !== true) { reject(toText(answer[1])); return; }
          let value;
          try { value = parse(answer[1]); } catch (e) { reject(toText(e)); return; }
          resolve(value);
        },
        (error) => reject(error !== null && typeof error === "object" ? toText(error.message) : toText(error)),
      ]);
    });
  }
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
  auto replace = [&](std::string_view from, std::string_view to) {
    for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size())) {
      script.replace(at, from.size(), to);
    }
  };
  replace("@HANDLER@", INVOKE_HANDLER_NAME);
  replace("@GLOBAL@", INVOKE_GLOBAL_NAME);
  replace("@LIMIT@", std::to_string(MAX_CALL_BODY));
  replace("@KEY@", key);
  return script;
}

bool accept_call(std::string_view sent_key, std::string_view key, const std::optional<std::string>& page_origin,
                 std::span<const std::string> allowed_origins) {
  if (key.empty()) return false;
  unsigned char diff = sent_key.size() == key.size() ? 0 : 1;
  for (std::size_t i = 0; i < key.size(); ++i) {
    diff |= static_cast<unsigned char>(key[i] ^ (i < sent_key.size() ? sent_key[i] : 0));
  }
  if (diff != 0) return false;
  if (!page_origin) return false;
  for (const auto& origin : allowed_origins) {
    if (*page_origin == origin) return true;
  }
  return false;
}

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  if (!name.starts_with(PLUGIN_PREFIX)) return std::nullopt;
  std::string_view rest = name.substr(PLUGIN_PREFIX.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

}  // namespace zvn
