// The invoke bridge without GTK: the page's script, the decoding of a posted
// call, the checks it passes, and its routing to a plugin or the command
// handler. The GTK backend only reads the message and delivers the reply.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands.hpp"
#include "config/context.hpp"
#include "shell/plugin.hpp"

namespace zvn {

// Name of the script message handler the injected script posts to.
inline constexpr std::string_view INVOKE_HANDLER_NAME = "zvnInvoke";
// The page's entry point: window.__ZVN_INTERNALS__.invoke(name, args).
inline constexpr std::string_view INVOKE_GLOBAL_NAME = "__ZVN_INTERNALS__";

// The largest body a call may carry (its JSON text or its bytes), 1 GiB.
// The page's largest call is the rename of a whole folder in one batch: a
// job is its path (at most the system's 4,095 bytes), the new name and the
// film's metadata texts, under 10 KiB even with the longest paths, so
// 100,000 jobs stay below this. A larger body is refused by the page's
// script before it is posted, and here again.
inline constexpr std::size_t MAX_CALL_BODY = std::size_t{1} << 30;
// The rejection of a call whose body is larger.
std::string body_too_large(std::size_t size);

// 32 hex digits from the system's random source, new at each start.
std::string generate_invoke_key();

// The script injected at document start that defines the page's invoke
// function; it carries `key`. Answers come back as [true, json text] or
// [false, error text], which it turns into the call's value or rejection.
std::string bridge_script(std::string_view key);

// A call is taken only when it carries this start's key and the page that
// sent it is one of ours. Keys are compared in constant time.
bool accept_call(std::string_view sent_key, std::string_view key, const std::optional<std::string>& page_origin,
                 std::span<const std::string> allowed_origins);

struct PluginCommand {
  std::string plugin;
  std::string operation;
};

// "plugin:{plugin}|{operation}"; none for any other name (also for a
// "plugin:" name without both parts).
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// The fields of a posted message, as the backend reads them.
class PostedMessage {
 public:
  virtual ~PostedMessage() = default;
  virtual bool has(const char* field) const = 0;
  // A string field whole (NULs kept, lone surrogates as U+FFFD); none when
  // it is missing or not a string.
  virtual std::optional<std::string> text(const char* field) const = 0;
};

// The bytes of base64 text as GLib's decoder reads it: the text ends at its
// first NUL, characters outside the alphabet are skipped, a text of fewer
// than two characters is empty.
std::string decode_base64(std::string text);

struct DecodedCall {
  std::string name;
  ArgBody body;
};
// Dropped calls get no answer; rejected ones get the error text.
struct DroppedCall {};
struct RejectedCall {
  std::string error;
};
using CallDecoding = std::variant<DroppedCall, RejectedCall, DecodedCall>;

// A posted call {cmd, key, args: json text} or {cmd, key, bytes: base64}
// taken apart and checked with accept_call.
CallDecoding decode_call(const PostedMessage& message, std::string_view key,
                         const std::optional<std::string>& page_origin, std::span<const std::string> allowed_origins);

using InvokeHandler = bool (*)(CommandRequest);

// Where accepted calls go.
struct CallTargets {
  InvokeHandler invoke = nullptr;
  std::shared_ptr<const AppHandle> app;
  std::span<const std::unique_ptr<Plugin>> plugins;
  Plugin* core = nullptr;  // the core plugin, for the "core:" permissions' plugins
  const AppContext* context = nullptr;
  ResourceTable* resources = nullptr;
};

struct CommandRoute {};
struct PluginRoute {
  Plugin* plugin;
  PluginCommand command;
};
using CallRoute = std::variant<CommandRoute, PluginRoute, RejectedCall>;

// A plugin name goes to its plugin once the window's capabilities grant it;
// any other name to the command handler. Unknown plugins and refused calls
// are rejected.
CallRoute resolve_route(std::string_view name, const CallTargets& targets, std::string_view window_label);

// Sends the call where resolve_route says; a name the command handler does
// not know is rejected. `answer` gets the outcome.
void route_call(DecodedCall call, const CallTargets& targets, ShellWindow& window, std::string_view window_label,
                AnswerHandle answer);

}  // namespace zvn
