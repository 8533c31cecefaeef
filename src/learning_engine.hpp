// The learned filter words: the learned-data file and the learning commands.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands.hpp"

namespace zvn {

inline constexpr std::string_view LEARNED_DATA_FILE_NAME = ".zorvane_learned.json";
// Where an existing file that does not read is kept before it is replaced.
inline constexpr std::string_view LEARNED_DATA_BACKUP_SUFFIX = ".bak";

// The learned-data file's content. Words are kept exactly as given.
struct LearnedData {
  std::map<std::string, std::uint32_t> candidates;  // word -> times seen
  std::vector<std::string> active;                   // the learned filters
  std::vector<std::string> protected_words;          // "protected" in the file
  std::vector<std::string> pending;
  std::vector<std::string> dismissed;

  bool operator==(const LearnedData&) const = default;
};

// One word's state in the all_patterns answer.
struct PatternEntry {
  std::uint32_t count = 0;
  bool active = false;
  bool is_protected = false;  // "protected"
  bool pending = false;
};
Json to_json(const PatternEntry& entry);

// <home>/.zorvane_learned.json, or ./.zorvane_learned.json without a home.
std::string learned_data_path();

// The file's record; the empty record when it is missing or does not read.
LearnedData load_learned_data();

// Replaces the file atomically; errors are ignored. An existing file that
// does not read is first kept aside as <file>.bak (or .bak.1, .bak.2, ...).
void save_learned_data(const LearnedData& data);

// The file's exact text for a record: two-space indent, no final line feed.
std::string learned_data_text(const LearnedData& data);
// Reads the file's text by the reading rules.
Result<LearnedData> parse_learned_data(std::string_view text);

CommandResult get_active_filters();
CommandResult get_pending_filters();
CommandResult get_dismissed();
CommandResult all_patterns();
CommandResult record_confirmed(const std::vector<std::string>& tokens, bool auto_promote);
CommandResult batch_scan(const std::vector<std::string>& filename_stems, bool auto_promote);
CommandResult confirm_promotion(const std::string& word);
CommandResult reject_promotion(const std::string& word);
CommandResult add_protected(const std::string& word);
CommandResult remove_protected(const std::string& word);
CommandResult undismiss(const std::string& word);
CommandResult add_manual(const std::string& word);
CommandResult remove_filter(const std::string& word);
CommandResult toggle_active(const std::string& word);

}  // namespace zvn
