// The command table, the dispatcher and the argument readers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app.hpp"
#include "platform/json_read.hpp"

namespace zvn {

struct RawBytes {
  std::string bytes;
};

// A call's argument body: a JSON value (the page always sends an object) or
// raw bytes.
using ArgBody = std::variant<Json, RawBytes>;

// Resolves or rejects one call, exactly once. Copies share one state; when
// the last copy goes without an answer, the optional `dropped` callback runs.
class AnswerHandle {
 public:
  using Resolve = std::function<void(std::string json)>;
  using Reject = std::function<void(std::string error)>;
  using Dropped = std::function<void()>;

  AnswerHandle(Resolve resolve, Reject reject, Dropped dropped = {});

  void resolve(std::string json) const;
  void reject(std::string error) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string name;
  ArgBody body;
  AnswerHandle answer;
  std::shared_ptr<const AppHandle> app;
};

enum class CommandKind { sync, async };

// A body's outcome: the answer value, or the text the call is rejected with.
using CommandResult = Result<Json>;

struct CommandArgs {
  std::string_view command;
  const ArgBody& body;
};

// A runner's outcome: the answer as compact JSON text, or the rejection text.
using AnswerText = Result<std::string>;
using CommandRunner = AnswerText (*)(const CommandArgs& args, const AppHandle& app);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandRunner run;
};

extern const std::array<CommandEntry, 30> COMMAND_TABLE;

// True when the name is in the table (the call is or will be answered);
// false when it is not (released unanswered; the shell rejects it).
bool dispatch_command(CommandRequest request);

// The shell's text for a name that is not handled.
std::string command_not_found(std::string_view name);

// Writes the value once as compact JSON and resolves, or rejects with the
// error text (or with the JSON writer's message).
void settle_answer(const AnswerHandle& answer, const CommandResult& result);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// Looks the key up and reads it with `read`; absent keys, raw bodies and
// reader failures become the dispatcher's rejection text.
template <class T, class Reader>
Result<T> read_arg(const CommandArgs& args, std::string_view key, Reader&& read);

Result<std::string> read_text_arg(const CommandArgs& args, std::string_view key);
Result<std::vector<std::string>> read_text_list_arg(const CommandArgs& args, std::string_view key);
// Views into the call's body, which outlives the runner.
Result<std::vector<std::string_view>> read_text_view_list_arg(const CommandArgs& args, std::string_view key);
Result<bool> read_bool_arg(const CommandArgs& args, std::string_view key);
Result<std::uint64_t> read_u64_arg(const CommandArgs& args, std::string_view key);
Result<std::optional<std::string>> read_optional_text_arg(const CommandArgs& args, std::string_view key);

// Implementation detail of read_arg: the key's value, or the rejection text.
// A null pointer with no error means the key is absent.
Result<const Json*> find_arg(const CommandArgs& args, std::string_view key);

template <class T, class Reader>
Result<T> read_arg(const CommandArgs& args, std::string_view key, Reader&& read) {
  auto found = find_arg(args, key);
  if (!found) return fail(std::move(found.error()));
  if (*found == nullptr) {
    return fail(invalid_args(key, args.command,
                             "command " + std::string(args.command) + " missing required key " + std::string(key)));
  }
  Result<T> value = read(**found);
  if (!value) return fail(invalid_args(key, args.command, value.error()));
  return value;
}

}  // namespace zvn
