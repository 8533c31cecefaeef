#include "learning_engine.hpp"

namespace zvn {

// Not built yet.
CommandResult get_active_filters() { return fail("command get_active_filters is not available yet"); }
CommandResult get_pending_filters() { return fail("command get_pending_filters is not available yet"); }
CommandResult get_dismissed() { return fail("command get_dismissed is not available yet"); }
CommandResult all_patterns() { return fail("command all_patterns is not available yet"); }
CommandResult record_confirmed(const std::vector<std::string>&, bool) { return fail("command record_confirmed is not available yet"); }
CommandResult batch_scan(const std::vector<std::string>&, bool) { return fail("command batch_scan is not available yet"); }
CommandResult confirm_promotion(const std::string&) { return fail("command confirm_promotion is not available yet"); }
CommandResult reject_promotion(const std::string&) { return fail("command reject_promotion is not available yet"); }
CommandResult add_protected(const std::string&) { return fail("command add_protected is not available yet"); }
CommandResult remove_protected(const std::string&) { return fail("command remove_protected is not available yet"); }
CommandResult undismiss(const std::string&) { return fail("command undismiss is not available yet"); }
CommandResult add_manual(const std::string&) { return fail("command add_manual is not available yet"); }
CommandResult remove_filter(const std::string&) { return fail("command remove_filter is not available yet"); }
CommandResult toggle_active(const std::string&) { return fail("command toggle_active is not available yet"); }

}  // namespace zvn
