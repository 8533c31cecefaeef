// The page's side of the invoke bridge and the checks every call passes
// before it reaches a plugin or the command handler. No GTK here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zvn {

// Name of the script message handler the injected script posts to.
inline constexpr std::string_view INVOKE_HANDLER_NAME = "zvnInvoke";
// The page's entry point: window.__ZVN_INTERNALS__.invoke(name, args).
inline constexpr std::string_view INVOKE_GLOBAL_NAME = "__ZVN_INTERNALS__";

// The largest body a call may carry (its JSON text or its bytes).
inline constexpr std::size_t MAX_CALL_BODY = 32 * 1024 * 1024;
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

}  // namespace zvn
