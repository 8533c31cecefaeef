/*
 * Keeps the learned filter words in one JSON file: candidate words with counts, plus active,
 * protected, pending and dismissed lists. Every command loads the whole file first, and a missing,
 * unreadable or malformed file loads as empty data. Changing commands then edit the record and
 * save it; most do this through change_and_save. A save serialises first, resolves links to the
 * real file, leaves non-regular files alone, sets an unreadable file aside as a backup, and then
 * writes atomically. Words are compared by their to_lower form, but each is stored in the spelling
 * it first arrived with.
 */
#include "learning_engine.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_set>

#include "platform/file_io.hpp"
#include "platform/json_read.hpp"
#include "platform/paths.hpp"
#include "platform/regex.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

// A file name with one of these quality markers is a release name, whose
// "-Group" suffix is a filter candidate.
constexpr std::string_view QUALITY_MARKER_PATTERN =
    R"((?i)\b(1080p|720p|480p|2160p|4k|uhd|ultraHD|bluray|blu-ray|bdrip|webrip|hdtv|dvdrip|h\.?264|x\.?264|hevc|)"
    R"(h\.?265|x\.?265|aac|ac3|dts|amd64|x86_64|10bit|avc|vc1|mpeg2|aiff|flac|opus|vorbis|mp3|eac3|truehd|dts-hd|)"
    R"(atmos|imax|remastered|extended|directors?cut|uncut|proper|rerip|remux|pdtv|dsr|ts|tc|r5|dvdscr|brrip|xvid|)"
    R"(divx|h264|x264|web|web-dl|web-rip)\b)";
constexpr std::string_view GROUP_SUFFIX_PATTERN = "-([A-Za-z][A-Za-z0-9]*)$";
// Pins the pattern texts' lengths, so any edit to either pattern stops the build until this check
// is updated too.
static_assert(QUALITY_MARKER_PATTERN.size() == 353 && GROUP_SUFFIX_PATTERN.size() == 24);

// Candidate counts saturate at this value.
constexpr std::uint32_t MAX_COUNT = std::numeric_limits<std::uint32_t>::max();

// ---- Reading ----

enum class FileState { missing, unreadable, read };

// `text` is filled only when `state` is read; the state separates an absent file from one that
// exists but fails to read.
struct FileRead {
  FileState state = FileState::missing;
  std::string text;
};

// Only a regular file is read, bounded, through a non-blocking open.
FileRead read_whole_file(const std::string& path) {
  auto text = read_regular_file(path);
  if (text) return FileRead{FileState::read, std::move(*text)};
  // Only the missing kind counts as absent; every other read failure makes the file unreadable.
  if (text.error().kind == ReadFailure::missing) return {};
  return FileRead{FileState::unreadable, {}};
}

// Needs a JSON object whose values each read as a 32-bit unsigned count, e.g. {"GRP": 3} gives
// out["GRP"] = 3; the first bad count fails the whole file.
Status read_candidates(const Json& value, std::map<std::string, std::uint32_t>& out) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  for (const auto& [word, count] : value.items()) {
    auto n = read_u32(count);
    if (!n) return fail(std::move(n.error()));
    out[word] = *n;  // of repeated words the later count wins
  }
  return {};
}

// Reads the file at `path`; nullopt when it exists but does not read.
std::optional<LearnedData> read_learned_file(const std::string& path) {
  FileRead file = read_whole_file(path);
  // An absent file is simply no data yet, while an unreadable or unparsable one gives nullopt.
  if (file.state == FileState::missing) return LearnedData{};
  if (file.state == FileState::unreadable) return std::nullopt;
  auto data = parse_learned_data(file.text);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// ---- Writing ----

// Writes to the real file behind a symbolic link, so the link stays; a link
// to a file not there yet creates it, when its folder exists.
std::string write_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  // Follows at most 40 links; a relative link target is resolved against the folder of the link
  // itself, e.g. a/f.json -> ../b/f.json becomes a/../b/f.json.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) return path;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  // A path that is no link also ends here with target equal to path, and it is returned unchanged.
  if (target == fs::path(path) || fs::is_symlink(fs::symlink_status(target, ec))) return path;  // a loop
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // A link into a missing folder is written as the path itself, which replaces the link.
  if (!fs::is_directory(folder, ec)) return path;
  return target.string();
}

// Keeps an existing file that does not read under a free backup name, once:
// a save that could not replace it finds it already kept the next time.
// False when it could not be kept (the save must not replace it then).
bool keep_unreadable_aside(const std::string& path) {
  FileRead file = read_whole_file(path);
  // Nothing needs keeping when the file is absent or still parses.
  if (file.state == FileState::missing) return true;
  if (file.state == FileState::read && parse_learned_data(file.text)) return true;
  // Any other file is renamed aside with the backup suffix; the result reports whether that
  // worked.
  return keep_aside(path, LEARNED_DATA_BACKUP_SUFFIX).has_value();
}

// ---- Word lists ----

using LowerSet = std::unordered_set<std::string>;

void add_lowered(LowerSet& set, const std::vector<std::string>& list) {
  // The set holds lowered forms only, so "GRP" and "grp" are one entry.
  for (const auto& entry : list) set.insert(to_lower(entry));
}

LowerSet known_words(const LearnedData& d) {
  LowerSet known;
  for (const auto* list : {&d.active, &d.protected_words, &d.pending, &d.dismissed}) add_lowered(known, *list);
  return known;
}

bool contains(const std::vector<std::string>& list, const std::string& lowered) {
  for (const auto& entry : list) {
    if (to_lower(entry) == lowered) return true;
  }
  return false;
}

// Removes every case variant, not only the first match.
void drop(std::vector<std::string>& list, const std::string& lowered) {
  std::erase_if(list, [&](const std::string& entry) { return to_lower(entry) == lowered; });
}

// Removes every candidate key whose lowered form matches, so "GRP" and "grp" both go.
void forget(std::map<std::string, std::uint32_t>& candidates, const std::string& lowered) {
  std::erase_if(candidates, [&](const auto& entry) { return to_lower(entry.first) == lowered; });
}

// Counts stop at the largest unsigned 32-bit value instead of wrapping.
void add_count(std::map<std::string, std::uint32_t>& candidates, const std::string& word, std::uint32_t n) {
  // A new word starts at 0. Example: count MAX_COUNT - 1 plus n = 5 exceeds the room left, so the
  // result is MAX_COUNT.
  auto& count = candidates[word];
  count = n > MAX_COUNT - count ? MAX_COUNT : count + n;
}

Json string_array(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const auto& entry : list) out.push_back(entry);
  return out;
}

// The frame of the commands that always write: load, change, save.
template <class Change>
void change_and_save(const std::string& file, Change&& change) {
  // Loading never fails, so the change applies even to a file that would not read; the save sets
  // that file aside before replacing it.
  LearnedData data = load_learned_data(file);
  change(data);
  save_learned_data(file, data);
}

}  // namespace

std::string learned_data_path(const std::optional<std::string>& home) {
  // Without a home folder, the file sits in the current folder.
  return join_path(home.value_or("."), LEARNED_DATA_FILE_NAME);
}

Result<LearnedData> parse_learned_data(std::string_view text) {
  // The UTF-8 check comes before parsing, so bad bytes give this one message.
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  auto value = parse_body(text);
  if (!value) return fail(std::move(value.error()));
  static constexpr std::array<FieldSpec, 5> FIELDS = {
      FieldSpec{"candidates"}, FieldSpec{"active"}, FieldSpec{"protected"}, FieldSpec{"pending"},
      FieldSpec{"dismissed"}};
  LearnedData data;
  auto status = read_record(
      *value, "LearnedData", FIELDS,
      [&](std::size_t index, const Json& field) -> Status {
        // The index follows the order of FIELDS: 0 is candidates, and dismissed falls to default
        // as index 4.
        switch (index) {
          case 0: return read_candidates(field, data.candidates);
          case 1: return assign(data.active, read_string_list(field));
          case 2: return assign(data.protected_words, read_string_list(field));
          case 3: return assign(data.pending, read_string_list(field));
          default: return assign(data.dismissed, read_string_list(field));
        }
      },
      RecordOptions{.all_default = true});
  if (!status) return fail(std::move(status.error()));
  return data;
}

// Unreadable and malformed files both fall back to empty data here.
LearnedData load_learned_data(const std::string& file) { return read_learned_file(file).value_or(LearnedData{}); }

std::string learned_data_text(const LearnedData& data) {
  Json candidates = Json::object();
  // Candidates come out in the map's byte order of keys.
  for (const auto& [word, count] : data.candidates) append_member(candidates, word, count);
  Json j = Json::object();
  j["candidates"] = std::move(candidates);
  j["active"] = string_array(data.active);
  j["protected"] = string_array(data.protected_words);
  j["pending"] = string_array(data.pending);
  j["dismissed"] = string_array(data.dismissed);
  // Indent of two spaces, non-ASCII kept as is; the strict handler throws on invalid UTF-8, and
  // save_learned_data catches that throw.
  return j.dump(2, ' ', false, Json::error_handler_t::strict);
}

void save_learned_data(const std::string& file, const LearnedData& data) {
  try {
    // The text is built before the target is touched, so a serialisation failure leaves the file
    // as it was.
    std::string text = learned_data_text(data);
    std::string target = write_target(file);
    // A folder, FIFO or device at the path (a link to /dev/null, say) is
    // never replaced.
    struct stat st {};
    // A stat that fails means no file yet, which goes on to be created.
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    // The old contents must be kept first, or the save gives up rather than lose them.
    if (!keep_unreadable_aside(target)) return;
    // Keeps the file's permissions, but the program must be able to read and
    // write its own file again.
    (void)write_atomically(target, text, WriteOptions{.mode = FileMode::keep_owner_rw, .sync_folder = true});
  } catch (const std::exception&) {
    // A save that fails goes unnoticed by the command.
  }
}

// ---- Reading commands ----

std::vector<std::string> get_active_filters(const std::string& file) {
  LearnedData data = load_learned_data(file);
  LowerSet protected_lower;
  add_lowered(protected_lower, data.protected_words);
  std::vector<std::string> out;
  // Keeps the active order and spelling, leaving out any word protected under any case.
  for (auto& word : data.active) {
    if (!protected_lower.contains(to_lower(word))) out.push_back(std::move(word));
  }
  return out;
}

std::vector<std::string> get_pending_filters(const std::string& file) { return load_learned_data(file).pending; }

std::vector<std::string> get_dismissed(const std::string& file) { return load_learned_data(file).dismissed; }

// Each exact spelling appears once, because `keys` is case-sensitive. Candidates come first in map
// order, with flags looked up by lowered form. Then come active words not yet listed with count 0,
// protected ones with 0, and pending ones with 1. So candidate "GRP" and active "grp" give two
// entries.
AllPatterns all_patterns(const std::string& file) {
  LearnedData data = load_learned_data(file);
  LowerSet active, protected_lower, pending;
  add_lowered(active, data.active);
  add_lowered(protected_lower, data.protected_words);
  add_lowered(pending, data.pending);

  AllPatterns out;
  std::unordered_set<std::string> keys;
  auto put = [&](const std::string& word, const PatternEntry& entry) {
    if (!keys.insert(word).second) return;
    out.words.emplace_back(word, entry);
  };
  for (const auto& [word, count] : data.candidates) {
    std::string w = to_lower(word);
    put(word, PatternEntry{count, active.contains(w), protected_lower.contains(w), pending.contains(w)});
  }
  for (const auto& word : data.active) put(word, PatternEntry{0, true, false, false});
  for (const auto& word : data.protected_words) put(word, PatternEntry{0, false, true, false});
  for (const auto& word : data.pending) put(word, PatternEntry{1, false, false, true});
  return out;
}

// ---- Changing commands ----

void record_confirmed(const std::string& file, const std::vector<std::string>& tokens, bool auto_promote) {
  change_and_save(file, [&](LearnedData& d) {
    LowerSet known = known_words(d);
    // Every token is counted, but only a token unknown in every list (in any case) is filed.
    // Inserting into `known` keeps a repeated token from being filed twice in one call.
    for (const auto& token : tokens) {
      add_count(d.candidates, token, 1);
      if (known.insert(to_lower(token)).second) (auto_promote ? d.active : d.pending).push_back(token);
    }
  });
}

void confirm_promotion(const std::string& file, const std::string& word) {
  change_and_save(file, [&](LearnedData& d) {
    const std::string w = to_lower(word);
    // All case variants leave pending, and the given spelling joins active unless some variant is
    // already there.
    drop(d.pending, w);
    if (!contains(d.active, w)) d.active.push_back(word);
  });
}

void reject_promotion(const std::string& file, const std::string& word) {
  change_and_save(file, [&](LearnedData& d) {
    const std::string w = to_lower(word);
    drop(d.pending, w);
    if (!contains(d.dismissed, w)) d.dismissed.push_back(word);
    // A rejected word also loses its counts, but it stays dismissed.
    forget(d.candidates, w);
  });
}

void remove_protected(const std::string& file, const std::string& word) {
  change_and_save(file, [&](LearnedData& d) { drop(d.protected_words, to_lower(word)); });
}

void undismiss(const std::string& file, const std::string& word) {
  change_and_save(file, [&](LearnedData& d) {
    const std::string w = to_lower(word);
    drop(d.dismissed, w);
    if (!contains(d.pending, w)) d.pending.push_back(word);
  });
}

// Protected and dismissed lists are left untouched.
void remove_filter(const std::string& file, const std::string& word) {
  change_and_save(file, [&](LearnedData& d) {
    const std::string w = to_lower(word);
    forget(d.candidates, w);
    drop(d.active, w);
    drop(d.pending, w);
  });
}

void toggle_active(const std::string& file, const std::string& word) {
  change_and_save(file, [&](LearnedData& d) {
    const std::string w = to_lower(word);
    // Removes every case variant when any one is active; otherwise adds the given spelling.
    if (contains(d.active, w)) {
      drop(d.active, w);
    } else {
      d.active.push_back(word);
    }
  });
}

bool add_protected(const std::string& file, const std::string& word) {
  // Works outside change_and_save so it can report a refusal and skip saving: blank words and
  // words already protected (in any case) change nothing.
  const std::string t(trim_white_space(word));
  if (t.empty()) return false;
  const std::string v = to_lower(t);
  LearnedData d = load_learned_data(file);
  if (contains(d.protected_words, v)) return false;
  // Protection removes the word from active, pending and candidates, all case variants.
  d.protected_words.push_back(t);
  drop(d.active, v);
  drop(d.pending, v);
  forget(d.candidates, v);
  save_learned_data(file, d);
  return true;
}

bool add_manual(const std::string& file, const std::string& word) {
  const std::string t(trim_white_space(word));
  if (t.empty()) return false;
  const std::string v = to_lower(t);
  LearnedData d = load_learned_data(file);
  // A word already active in any case is refused without a save.
  if (contains(d.active, v)) return false;
  d.active.push_back(t);
  drop(d.protected_words, v);
  drop(d.pending, v);
  // Adds a count of 1 only when this exact spelling has none; an existing count stays.
  d.candidates.try_emplace(t, 1);
  save_learned_data(file, d);
  return true;
}

// ---- Quality-marker scan ----

std::vector<std::string> batch_scan(const std::string& file, const std::vector<std::string>& filename_stems,
                                    bool auto_promote) {
  // Compiled once and shared by every call.
  static const LazyRegex markers{QUALITY_MARKER_PATTERN};
  static const LazyRegex group_suffix{GROUP_SUFFIX_PATTERN};

  std::map<std::string, std::uint32_t> seen;
  for (const auto& stem : filename_stems) {
    if (!markers->is_match(stem)) continue;
    auto m = group_suffix->find(stem);
    // Only stems that hold a quality marker and end in "-Name" count. For example,
    // "Film.2010.1080p.BluRay-GRP" counts "GRP", while "Film-GRP" has no marker and is skipped.
    if (!m || !m->groups[0]) continue;
    add_count(seen, stem.substr(m->groups[0]->start, m->groups[0]->end - m->groups[0]->start), 1);
  }

  LearnedData d = load_learned_data(file);
  LowerSet known = known_words(d);
  std::vector<std::string> filed;
  for (const auto& [name, n] : seen) {
    // Names already known in any list or case are skipped entirely, and their counts are not
    // added.
    if (!known.insert(to_lower(name)).second) continue;
    add_count(d.candidates, name, n);
    (auto_promote ? d.active : d.pending).push_back(name);
    filed.push_back(name);
  }
  // Saves even when nothing new was filed; the returned names are in the map's byte order.
  save_learned_data(file, d);
  return filed;
}

}  // namespace zvn
