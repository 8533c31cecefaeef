/*
 * Routes page calls to command bodies. dispatch_command finds the name in COMMAND_TABLE, and that
 * entry's runner reads the arguments from the call body and runs the body. The runner returns
 * compact JSON text or a rejection text, which settle_text hands to the call's AnswerHandle. Sync
 * entries run on the calling thread; async ones run in a spawned task that owns the request.
 * AnswerHandle copies share one State that enforces a single answer and reports a call dropped
 * without one.
 */
#include "commands.hpp"

#include <atomic>
#include <type_traits>

#include "answers.hpp"
#include "corrections.hpp"
#include "diagnostics.hpp"
#include "file_scan.hpp"
#include "health.hpp"
#include "learning_engine.hpp"
#include "platform/fatal.hpp"
#include "platform/runtime.hpp"
#include "records.hpp"
#include "renamer.hpp"
#include "settings.hpp"
#include "smart_match.hpp"
#include "tmdb.hpp"
#include "tmdb_lookup.hpp"

namespace zvn {

// Shared by all copies of one AnswerHandle; it lives until the last copy is gone.
struct AnswerHandle::State {
  Resolve resolve;
  Reject reject;
  Dropped dropped;
  std::atomic<bool> used{false};

  ~State() {
    // A call that was never answered reports itself through dropped, if one was given.
    if (!used && dropped) dropped();
  }
  void take() {
    // exchange reads and sets the flag in one atomic step, so of two racing answers exactly one
    // passes and the other stops the program.
    if (used.exchange(true)) fatal("a command call was answered twice");
  }
};

AnswerHandle::AnswerHandle(Resolve resolve, Reject reject, Dropped dropped)
    : state_(std::make_shared<State>()) {
  state_->resolve = std::move(resolve);
  state_->reject = std::move(reject);
  state_->dropped = std::move(dropped);
}

void AnswerHandle::resolve(std::string json) const {
  // The flag is set before the callback runs, so a callback that throws still counts as the
  // answer.
  state_->take();
  state_->resolve(std::move(json));
}

void AnswerHandle::reject(std::string error) const {
  state_->take();
  state_->reject(std::move(error));
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

namespace {

// The value written once as compact JSON, or the writer's message.
AnswerText written(const CommandResult& result) {
  // A body's error text passes through unchanged; only a writer exception is turned into a
  // rejection here.
  if (!result) return fail(result.error());
  try {
    return write_compact(*result);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Resolves with the text, or rejects with the error.
void settle_text(const AnswerHandle& answer, AnswerText text) {
  if (text) {
    answer.resolve(std::move(*text));
  } else {
    answer.reject(std::move(text.error()));
  }
}

}  // namespace

void settle_answer(const AnswerHandle& answer, const CommandResult& result) { settle_text(answer, written(result)); }

Result<const Json*> find_arg(const CommandArgs& args, std::string_view key) {
  // A bytes payload has no keys, so every key read from it is rejected.
  if (std::holds_alternative<RawBytes>(args.body)) {
    return fail(invalid_args(key, args.command,
                             "command " + std::string(args.command) + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  }
  const Json& body = std::get<Json>(args.body);
  // A body that is not an object is treated like one without the key: a null pointer and no error,
  // so read_arg reports the key as missing.
  if (!body.is_object()) return static_cast<const Json*>(nullptr);
  auto it = body.find(std::string(key));
  if (it == body.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<std::string> read_text_arg(const CommandArgs& args, std::string_view key) {
  return read_arg<std::string>(args, key, read_string);
}

Result<std::vector<std::string>> read_text_list_arg(const CommandArgs& args, std::string_view key) {
  return read_arg<std::vector<std::string>>(args, key, read_string_list);
}

Result<std::vector<std::string_view>> read_text_view_list_arg(const CommandArgs& args, std::string_view key) {
  return read_arg<std::vector<std::string_view>>(args, key, read_string_view_list);
}

Result<bool> read_bool_arg(const CommandArgs& args, std::string_view key) {
  return read_arg<bool>(args, key, read_bool);
}

Result<std::uint64_t> read_u64_arg(const CommandArgs& args, std::string_view key) {
  return read_arg<std::uint64_t>(args, key, read_u64);
}

Result<std::optional<std::string>> read_optional_text_arg(const CommandArgs& args, std::string_view key) {
  auto found = find_arg(args, key);
  if (!found) return fail(std::move(found.error()));
  // Unlike read_arg, an absent key here gives an empty value rather than a rejection.
  if (*found == nullptr) return std::optional<std::string>{};
  // A present key goes to read_optional with read_string; a failure is wrapped in the invalid-args
  // text.
  auto value = read_optional(**found, read_string);
  if (!value) return fail(invalid_args(key, args.command, value.error()));
  return value;
}

namespace {

// The `settings` argument of a command.
Result<AppSettings> decode_settings_arg(const CommandArgs& args) {
  return read_arg<AppSettings>(args, "settings", read_app_settings);
}

// Turns a Status into the JSON null answer, or passes its error through as the rejection.
CommandResult null_answer(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

// Each runner reads its arguments in table order and runs the body; the first
// argument that fails is the call's rejection.
#define ZVN_ARG(var, expr)                            \
  auto var = (expr);                                  \
  if (!var) return fail(std::move(var.error()))

AnswerText run_rename_files(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(jobs, (read_arg<std::vector<RenameJob>>(a, "jobs", read_rename_jobs)));
  // Settings are read on every call, so a changed NFO setting applies to the next rename.
  return answer_text(rename_files(*jobs, get_settings(app).generate_nfo));
}

AnswerText run_tmdb_search(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(query, read_text_arg(a, "query"));
  ZVN_ARG(year, read_optional_text_arg(a, "year"));
  return answer_text(tmdb_search(app, *query, *year));
}

AnswerText run_tmdb_images(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(movie_id, read_u64_arg(a, "movieId"));
  return answer_text(tmdb_images(app, *movie_id));
}

AnswerText run_scan_folder(const CommandArgs& a, const AppHandle&) {
  ZVN_ARG(path, read_text_arg(a, "path"));
  // A listing failure is rejected the same way as a bad argument.
  ZVN_ARG(files, list_video_files(*path));
  return answer_text(*files);
}

AnswerText run_preview_renames(const CommandArgs& a, const AppHandle&) {
  ZVN_ARG(paths, read_text_view_list_arg(a, "paths"));
  ZVN_ARG(learned, read_text_list_arg(a, "learnedFilters"));
  ZVN_ARG(pattern, read_text_arg(a, "pattern"));
  // Each preview is written as it is made.
  return written_text(paths->size(), [&](JsonWriter& out) {
    out.begin_array();
    preview_renames(*paths, *learned, *pattern, [&](const RenamePreview& p) { write_json(out, p); });
    out.end_array();
  });
}

AnswerText run_preview_renames_tmdb(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(paths, read_text_view_list_arg(a, "paths"));
  ZVN_ARG(learned, read_text_list_arg(a, "learnedFilters"));
  ZVN_ARG(pattern, read_text_arg(a, "pattern"));
  ZVN_ARG(key, read_text_arg(a, "tmdbApiKey"));
  return answer_text(preview_renames_tmdb(app, *paths, *learned, *pattern, *key));
}

AnswerText run_get_settings(const CommandArgs&, const AppHandle& app) { return written(to_json(get_settings(app))); }

AnswerText run_save_settings(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(settings, decode_settings_arg(a));
  // The new values are in force even when the write fails.
  protect_saved_settings(*settings);
  return written(null_answer(save_settings(app, *settings)));
}

// Answers null without contacting any server.
AnswerText run_refresh_media_server(const CommandArgs&, const AppHandle&) { return written(Json(nullptr)); }

AnswerText run_test_media_server(const CommandArgs& a, const AppHandle&) {
  // The config is still read, so a malformed one is rejected with the invalid-args text; a valid
  // one always gets the disabled message.
  ZVN_ARG(config, (read_arg<MediaServerConfig>(a, "config", read_media_server_config)));
  return fail(std::string(MEDIA_SERVER_DISABLED));
}

// Fixed answers written directly, without a JsonWriter.
AnswerText null_text() { return std::string("null"); }
AnswerText flag_text(bool flag) { return std::string(flag ? "true" : "false"); }

AnswerText run_get_active_filters(const CommandArgs&, const AppHandle& app) {
  return answer_text(get_active_filters(app.learned_data_file));
}
AnswerText run_get_pending_filters(const CommandArgs&, const AppHandle& app) {
  return answer_text(get_pending_filters(app.learned_data_file));
}
AnswerText run_all_patterns(const CommandArgs&, const AppHandle& app) {
  return answer_text(all_patterns(app.learned_data_file));
}
AnswerText run_get_dismissed(const CommandArgs&, const AppHandle& app) {
  return answer_text(get_dismissed(app.learned_data_file));
}

AnswerText run_record_confirmed(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(tokens, read_text_list_arg(a, "tokens"));
  ZVN_ARG(auto_promote, read_bool_arg(a, "autoPromote"));
  record_confirmed(app.learned_data_file, *tokens, *auto_promote);
  return null_text();
}

AnswerText run_batch_scan(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(stems, read_text_list_arg(a, "filenameStems"));
  ZVN_ARG(auto_promote, read_bool_arg(a, "autoPromote"));
  return answer_text(batch_scan(app.learned_data_file, *stems, *auto_promote));
}

// A change answers null, an addition whether it added the word.
template <auto Body>
AnswerText run_word_command(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(word, read_text_arg(a, "word"));
  // Picks the answer at compile time from Body's return type; the call inside decltype is never
  // run. A void body answers "null", and a bool one answers "true" or "false".
  if constexpr (std::is_void_v<decltype(Body(app.learned_data_file, *word))>) {
    Body(app.learned_data_file, *word);
    return null_text();
  } else {
    return flag_text(Body(app.learned_data_file, *word));
  }
}

AnswerText run_smart_match_filename(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(stem, read_text_arg(a, "stem"));
  return answer_text(smart_match_filename(app, *stem));
}

AnswerText run_save_correction(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(raw_stem, read_text_arg(a, "rawStem"));
  ZVN_ARG(tmdb_id, read_u64_arg(a, "tmdbId"));
  // Each save opens the corrections file anew; a failure to open or write becomes the rejection.
  return written(null_answer(save_correction(app.corrections_file, *raw_stem, *tmdb_id)));
}

AnswerText run_scan_health(const CommandArgs& a, const AppHandle&) {
  ZVN_ARG(path, read_text_arg(a, "path"));
  // A scan failure is the rejection; otherwise the report is written as one object.
  ZVN_ARG(health, scan_health(*path));
  return answer_text(*health);
}

AnswerText run_update_crash_diagnostics(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(settings, decode_settings_arg(a));
  update_crash_diagnostics(app, *settings);
  return null_text();
}

AnswerText run_capture_error(const CommandArgs& a, const AppHandle&) {
  ZVN_ARG(message, read_text_arg(a, "message"));
  capture_error(*message);
  return null_text();
}

AnswerText run_capture_exception(const CommandArgs& a, const AppHandle& app) {
  ZVN_ARG(message, read_text_arg(a, "message"));
  ZVN_ARG(context, read_optional_text_arg(a, "context"));
  capture_exception(app, *message, *context);
  return null_text();
}

#undef ZVN_ARG

using K = CommandKind;

}  // namespace

// Dispatch searches in order and takes the first match, so each name must appear once. The kind
// chooses between running on the caller's thread and running in a spawned task. The word commands
// share one template, instantiated once per body.
const std::array<CommandEntry, 30> COMMAND_TABLE = {{
    {"rename_files", K::async, run_rename_files},
    {"tmdb_search", K::async, run_tmdb_search},
    {"tmdb_images", K::async, run_tmdb_images},
    {"scan_folder", K::sync, run_scan_folder},
    {"preview_renames", K::sync, run_preview_renames},
    {"preview_renames_tmdb", K::async, run_preview_renames_tmdb},
    {"get_settings", K::sync, run_get_settings},
    {"save_settings", K::sync, run_save_settings},
    {"refresh_media_server", K::async, run_refresh_media_server},
    {"test_media_server", K::async, run_test_media_server},
    {"get_active_filters", K::sync, run_get_active_filters},
    {"get_pending_filters", K::sync, run_get_pending_filters},
    {"all_patterns", K::sync, run_all_patterns},
    {"record_confirmed", K::sync, run_record_confirmed},
    {"batch_scan", K::sync, run_batch_scan},
    {"confirm_promotion", K::sync, run_word_command<confirm_promotion>},
    {"reject_promotion", K::sync, run_word_command<reject_promotion>},
    {"add_protected", K::sync, run_word_command<add_protected>},
    {"remove_protected", K::sync, run_word_command<remove_protected>},
    {"get_dismissed", K::sync, run_get_dismissed},
    {"undismiss", K::sync, run_word_command<undismiss>},
    {"add_manual", K::sync, run_word_command<add_manual>},
    {"remove_filter", K::sync, run_word_command<remove_filter>},
    {"toggle_active", K::sync, run_word_command<toggle_active>},
    {"smart_match_filename", K::sync, run_smart_match_filename},
    {"save_correction", K::sync, run_save_correction},
    {"scan_health", K::sync, run_scan_health},
    {"update_crash_diagnostics", K::sync, run_update_crash_diagnostics},
    {"capture_error", K::sync, run_capture_error},
    {"capture_exception", K::sync, run_capture_exception},
}};

bool dispatch_command(CommandRequest request) {
  const CommandEntry* entry = nullptr;
  for (const auto& e : COMMAND_TABLE) {
    if (e.name == request.name) {
      entry = &e;
      break;
    }
  }
  // An unknown name returns before the handle is checked. The request, and with it its
  // AnswerHandle copy, is then destroyed unanswered, which runs dropped if no other copy exists.
  if (!entry) return false;
  // Every known command needs the application handle; a missing one stops the program rather than
  // being rejected.
  if (!request.app) fatal("command request without an application handle");
  if (entry->kind == CommandKind::sync) {
    // The answer is settled before returning true, so a sync call is always answered by the time
    // dispatch_command returns.
    settle_text(request.answer, entry->run(CommandArgs{request.name, request.body}, *request.app));
    return true;
  }
  // The task owns the whole request; the arguments are read on the worker.
  auto owned = std::make_shared<CommandRequest>(std::move(request));
  spawn_task([owned, run = entry->run] {
    // Runs on the worker, so argument errors are rejected from there too.
    settle_text(owned->answer, run(CommandArgs{owned->name, owned->body}, *owned->app));
  });
  return true;
}

}  // namespace zvn
