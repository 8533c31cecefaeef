// The learned filter words: the learned-data file and the learning commands.
#pragma once

#include <string>
#include <vector>

#include "commands.hpp"

namespace zvn {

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
