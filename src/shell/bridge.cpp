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

std::string bridge_script(std::string_view key) {
  // The handler and JSON helpers are captured before any page script runs, so
  // the page cannot swap them under the bridge.
  std::string script = R"JS((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const KEY = "@KEY@";
  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      let message;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const view = args instanceof ArrayBuffer ? new Uint8Array(args)
          : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = { cmd: String(cmd), key: KEY, bytes: Array.from(view) };
      } else {
        const text = stringify(args === undefined ? {} : args);
        message = { cmd: String(cmd), key: KEY, args: text === undefined ? "{}" : text };
      }
      // Answers are JSON texts; a call the shell dropped settles with nothing
      // and stays pending here.
      post(message).then(
        (answer) => { if (typeof answer === "string") resolve(parse(answer)); },
        (error) => reject(error instanceof Error ? error.message : error));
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
