// The learned filter words: the learned-data file and the learning commands.
// Each command reads the file at the path it is given, and the changing ones
// write it back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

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

// The all_patterns answer: each word once, in the order first met.
struct AllPatterns {
  std::vector<std::pair<std::string, PatternEntry>> words;
};

// <home>/.zorvane_learned.json, or ./.zorvane_learned.json without a home.
std::string learned_data_path(const std::optional<std::string>& home);

// The file's record; the empty record when it is missing or does not read.
LearnedData load_learned_data(const std::string& file);

// Replaces the file atomically; errors are ignored. An existing file that
// does not read is first kept aside as <file>.bak (or .bak.1, .bak.2, ...).
void save_learned_data(const std::string& file, const LearnedData& data);

// The file's exact text for a record: two-space indent, no final line feed.
std::string learned_data_text(const LearnedData& data);
// Reads the file's text by the reading rules.
Result<LearnedData> parse_learned_data(std::string_view text);

// Active words that are not protected.
std::vector<std::string> get_active_filters(const std::string& file);
std::vector<std::string> get_pending_filters(const std::string& file);
std::vector<std::string> get_dismissed(const std::string& file);
AllPatterns all_patterns(const std::string& file);

// The changing commands always write the file, changed or not.
void record_confirmed(const std::string& file, const std::vector<std::string>& tokens, bool auto_promote);
// The group names newly filed, in byte order.
std::vector<std::string> batch_scan(const std::string& file, const std::vector<std::string>& filename_stems,
                                    bool auto_promote);
void confirm_promotion(const std::string& file, const std::string& word);
void reject_promotion(const std::string& file, const std::string& word);
void remove_protected(const std::string& file, const std::string& word);
void undismiss(const std::string& file, const std::string& word);
void remove_filter(const std::string& file, const std::string& word);
void toggle_active(const std::string& file, const std::string& word);
// False, and nothing written, for a word that is empty once trimmed or that
// is already in the list.
bool add_protected(const std::string& file, const std::string& word);
bool add_manual(const std::string& file, const std::string& word);

}  // namespace zvn
