// What a window does when its page's web process ends, without GTK: it loads
// the page again, and once the page has ended too often in a short time it
// shows a message instead. Every page load is a generation of its own, so an
// answer to a call of an ended page is known and dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace zvn {

enum class PageEnd { Crashed, ExceededMemoryLimit, Ended };
enum class PageEndAction { Reload, ShowMessage };

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // The third end within a minute stops the reloading.
  static constexpr std::size_t ENDS_BEFORE_MESSAGE = 3;
  static constexpr Clock::duration END_WINDOW = std::chrono::minutes(1);

  // The page's process has ended at `now`: calls in flight belong to the
  // ended page from here on.
  PageEndAction page_ended(Clock::time_point now);
  // The user asked for the page again: the ends so far no longer count.
  void try_again();

  std::uint64_t generation() const { return generation_; }
  bool showing_message() const { return showing_message_; }

 private:
  std::deque<Clock::time_point> ends_;
  std::uint64_t generation_ = 0;
  bool showing_message_ = false;
};

// "crashed", "exceeded its memory limit", "ended".
std::string_view page_end_words(PageEnd why);
// The window's text once it stopped reloading.
std::string page_stopped_text(PageEnd why);

}  // namespace zvn
