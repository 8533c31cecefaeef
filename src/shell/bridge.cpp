/*
 * Carries calls from the page's script to the shell and checks them on the way. bridge_script
 * builds the injected script around a key from generate_invoke_key. decode_call checks each posted
 * message's key and origin with accept_call and decodes its body as JSON text or base64 bytes.
 * route_call then uses resolve_route to send the call to a plugin, after a permission check, or to
 * the command handler. The key given to bridge_script must be the same one given to decode_call,
 * or every call is dropped.
 */
#include "shell/bridge.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/fatal.hpp"
#include "shell/capability.hpp"

namespace zvn {

std::string generate_invoke_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may return fewer bytes than asked for, so the loop asks again for the rest until
    // all 16 are filled.
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      // An interrupted call is retried; any other failure ends the process through fatal, so no
      // key is ever made from partly filled bytes.
      if (errno == EINTR) continue;
      fatal("the system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string key;
  for (unsigned char b : bytes) {
    char hex[3];
    // Each byte becomes two lower-case hex digits, so 16 bytes give the 32-character key.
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
    // Every occurrence is replaced, and the search resumes after the inserted text, so a
    // replacement that itself contains the placeholder is not replaced again and the loop ends.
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
  // A length mismatch sets diff up front instead of returning early. The loop then runs over the
  // whole real key whatever the sent key holds, so the time taken does not show how many leading
  // characters matched. With key "ab" and sent key "a", diff starts at 1 and stays nonzero.
  unsigned char diff = sent_key.size() == key.size() ? 0 : 1;
  for (std::size_t i = 0; i < key.size(); ++i) {
    diff |= static_cast<unsigned char>(key[i] ^ (i < sent_key.size() ? sent_key[i] : 0));
  }
  if (diff != 0) return false;
  // A page with no known origin is never accepted, even with the right key; otherwise the origin
  // must equal one allowed entry exactly.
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
  // The split is at the first bar: "plugin:dialog|open" gives dialog and open, "plugin:a|b|c"
  // gives a and "b|c", and "plugin:|open" or "plugin:dialog|" give none.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

namespace {

// GLib's table: 0xff for characters outside the alphabet; '=' counts as a
// zero digit and marks the bytes it pads.
constexpr std::array<unsigned char, 256> BASE64_RANK = [] {
  // Every byte ranks 0xff and is skipped unless set below; letters, digits, '+' and '/' get their
  // base64 values 0 to 63.
  std::array<unsigned char, 256> rank{};
  rank.fill(0xff);
  for (int i = 0; i < 26; ++i) {
    rank['A' + i] = static_cast<unsigned char>(i);
    rank['a' + i] = static_cast<unsigned char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) rank['0' + i] = static_cast<unsigned char>(52 + i);
  rank['+'] = 62;
  rank['/'] = 63;
  rank['='] = 0;
  return rank;
}();

}  // namespace

std::string decode_base64(std::string text) {
  // Everything from the first NUL on is dropped before decoding.
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text.size() < 2) return {};
  std::size_t out = 0;
  std::uint32_t value = 0;
  int digits = 0;
  unsigned char last = 0;
  unsigned char before_last = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    auto c = static_cast<unsigned char>(text[in]);
    unsigned char rank = BASE64_RANK[c];
    // Characters outside the alphabet, such as line breaks, are skipped without counting as
    // digits.
    if (rank == 0xff) continue;
    before_last = last;
    last = c;
    value = (value << 6) | rank;
    // Four digits make 24 bits, and the two most recent digits decide how many bytes are kept.
    // Tracing "AAE=": the ranks 0, 0, 4 and 0 give the value 256, so bytes 0x00 and 0x01 are
    // written, and the third is left out because the last digit was '='.
    if (++digits == 4) {
      // Three digits in have made at most three bytes out: writing stays behind reading.
      text[out++] = static_cast<char>(value >> 16);
      if (before_last != '=') text[out++] = static_cast<char>(value >> 8);
      if (last != '=') text[out++] = static_cast<char>(value);
      digits = 0;
    }
  }
  // Digits left over that never made a group of four give no bytes.
  text.resize(out);
  return text;
}

CallDecoding decode_call(const PostedMessage& message, std::string_view key,
                         const std::optional<std::string>& page_origin, std::span<const std::string> allowed_origins) {
  auto name = message.text("cmd");
  auto sent_key = message.text("key");
  // A call without a name or key, or one that fails the checks, is dropped with no answer, so its
  // promise on the page stays pending.
  if (!name || !sent_key || !accept_call(*sent_key, key, page_origin, allowed_origins)) return DroppedCall{};
  if (message.has("bytes")) {
    // Typed arrays reach the backend as plain objects: the page sends base64.
    auto text = message.text("bytes");
    // Once the key and origin have passed, a bytes field that is not a string gets a rejection
    // rather than silence.
    if (!text) return RejectedCall{"the call's byte body is not a byte array"};
    std::size_t padding = 0;
    for (auto it = text->rbegin(); it != text->rend() && *it == '=' && padding < 2; ++it) ++padding;
    // The size is reckoned from the text's length, so an oversized body is refused without being
    // decoded: "AAE=" has length 4 and one pad, giving 3 - 1 = 2 bytes. The min stops the
    // subtraction from wrapping below zero, as in "==", which gives 0.
    std::size_t size = text->size() / 4 * 3 - std::min(padding, text->size() / 4 * 3);
    if (size > MAX_CALL_BODY) return RejectedCall{body_too_large(size)};
    return DecodedCall{std::move(*name), RawBytes{decode_base64(std::move(*text))}};
  }
  auto text = message.text("args");
  // A message with neither bytes nor args is dropped, like one with a wrong key.
  if (!text) return DroppedCall{};
  // The JSON text's length in bytes is held to the same limit that the page's script checks.
  if (text->size() > MAX_CALL_BODY) return RejectedCall{body_too_large(text->size())};
  auto parsed = parse_argument_body(*text);
  // The rejection names the command alongside the parser's error.
  if (!parsed) return RejectedCall{"invalid args for command `" + *name + "`: " + parsed.error()};
  return DecodedCall{std::move(*name), std::move(*parsed)};
}

CallRoute resolve_route(std::string_view name, const CallTargets& targets, std::string_view window_label) {
  // Names without the prefix skip the permission check here; whether such a command exists is left
  // to the command handler.
  if (!name.starts_with(PLUGIN_PREFIX)) return CommandRoute{};
  auto command = parse_plugin_command(name);
  Plugin* plugin = nullptr;
  if (command) {
    for (const auto& p : targets.plugins) {
      // The loop does not stop at a match, so if two plugins share one name the last one wins.
      if (p->name() == command->plugin) plugin = p.get();
    }
    for (const auto& m : targets.context->permission_manifests) {
      // A plugin name not registered itself is served by the core plugin when a permission
      // manifest keyed "core:..." names it.
      if (!plugin && m.key.starts_with("core:") && m.plugin == command->plugin) plugin = targets.core;
    }
  }
  // This also covers a malformed "plugin:" name, since no plugin is looked up when parsing fails.
  if (!plugin) return RejectedCall{command_not_found(name)};
  // Every accepted call comes from one of our own pages, so it is local.
  if (auto allowed = check_plugin_permission(*targets.context, window_label, true, name); !allowed) {
    return RejectedCall{allowed.error()};
  }
  return PluginRoute{plugin, std::move(*command)};
}

void route_call(DecodedCall call, const CallTargets& targets, ShellWindow& window, std::string_view window_label,
                AnswerHandle answer) {
  auto route = resolve_route(call.name, targets, window_label);
  if (auto* rejected = std::get_if<RejectedCall>(&route)) return answer.reject(std::move(rejected->error));
  if (std::holds_alternative<CommandRoute>(route)) {
    // targets.invoke returns false for a name it does not handle, and only then is the call
    // rejected here; otherwise it answers through the request.
    if (!targets.invoke(CommandRequest{call.name, std::move(call.body), answer, targets.app})) {
      answer.reject(command_not_found(call.name));
    }
    return;
  }
  auto& [plugin, command] = std::get<PluginRoute>(route);
  // Plugins take JSON only: a call whose body came as raw bytes reaches a plugin with an empty
  // object as its arguments.
  Json args = std::holds_alternative<Json>(call.body) ? std::get<Json>(std::move(call.body)) : Json::object();
  plugin->handle(PluginCall{std::move(command.plugin), std::move(command.operation), std::move(args), answer,
                            targets.app, *targets.context, window, *targets.resources});
}

}  // namespace zvn
