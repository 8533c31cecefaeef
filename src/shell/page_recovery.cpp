/*
 * Decides how a window recovers from web-process ends. page_ended records each end in a sliding
 * one-minute window and switches to the message on the third end. try_again forgets past ends.
 * Both bump the generation, so replies meant for an older load get dropped.
 */
#include "shell/page_recovery.hpp"

namespace zvn {

PageEndAction PageRecovery::page_ended(Clock::time_point now) {
  ++generation_;
  // An end while the message shows (no page was loaded) changes nothing.
  if (showing_message_) return PageEndAction::ShowMessage;
  while (!ends_.empty() && now - ends_.front() >= END_WINDOW) ends_.pop_front();
  // With ends at 0 s, 20 s and 50 s, the third one shows the message. With ends at 0 s, 20 s and
  // 70 s, the 0 s end has aged out, two remain and the page reloads.
  ends_.push_back(now);
  if (ends_.size() < ENDS_BEFORE_MESSAGE) return PageEndAction::Reload;
  showing_message_ = true;
  return PageEndAction::ShowMessage;
}

void PageRecovery::try_again() {
  ++generation_;
  ends_.clear();
  showing_message_ = false;
}

std::string_view page_end_words(PageEnd why) {
  switch (why) {
    case PageEnd::Crashed:
      return "crashed";
    case PageEnd::ExceededMemoryLimit:
      return "exceeded its memory limit";
    case PageEnd::Ended:
      return "ended";
  }
  // A value outside the enum falls back to "ended".
  return "ended";
}

std::string page_stopped_text(PageEnd why) {
  return "The page stopped working (the web process " + std::string(page_end_words(why)) + ").";
}

}  // namespace zvn
