// When the window reloads its page after the web process ended, when it
// stops, and which page load an answer belongs to.
#include "shell/page_recovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zvn {
namespace {

using namespace std::chrono_literals;
using Action = PageEndAction;

TEST(PageRecovery, ReloadsUntilTheThirdEndWithinAMinute) {
  // A step is an end at `at` seconds after the start, or "Try Again" (at < 0).
  struct Step {
    int at;
    std::optional<Action> expected;
  };
  constexpr int TRY_AGAIN = -1;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The message shows once three ends fall within under 60 seconds. At 0, 30 and 60, the first end
  // is exactly 60 seconds old and no longer counts, so the page reloads. At 80, 120 and 130 the
  // span is 50 seconds, so the message shows. Try Again clears the history, and ends that come
  // while the message shows keep answering ShowMessage.
  const Case cases[] = {
      {"one end", {{0, Action::Reload}}},
      {"two quick ends", {{0, Action::Reload}, {1, Action::Reload}}},
      {"three quick ends", {{0, Action::Reload}, {1, Action::Reload}, {2, Action::ShowMessage}}},
      {"the third just inside the minute", {{0, Action::Reload}, {30, Action::Reload}, {59, Action::ShowMessage}}},
      {"the first has left the minute", {{0, Action::Reload}, {30, Action::Reload}, {60, Action::Reload}}},
      {"ends spread out", {{0, Action::Reload}, {40, Action::Reload}, {80, Action::Reload}, {120, Action::Reload},
                           {130, Action::ShowMessage}}},
      {"try again counts afresh",
       {{0, Action::Reload}, {1, Action::Reload}, {2, Action::ShowMessage}, {TRY_AGAIN, {}}, {3, Action::Reload},
        {4, Action::Reload}, {5, Action::ShowMessage}}},
      {"an end while the message shows",
       {{0, Action::Reload}, {1, Action::Reload}, {2, Action::ShowMessage}, {3, Action::ShowMessage},
        {TRY_AGAIN, {}}, {4, Action::Reload}}},
  };
  const auto start = PageRecovery::Clock::time_point{} + 1000s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageRecovery recovery;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      if (step.at == TRY_AGAIN) {
        recovery.try_again();
        // Try Again always hides the message, whatever state came before.
        EXPECT_FALSE(recovery.showing_message());
        continue;
      }
      Action action = recovery.page_ended(start + std::chrono::seconds(step.at));
      // Every step other than Try Again has an expected action, so dereferencing it is valid.
      EXPECT_EQ(action, *step.expected);
      EXPECT_EQ(recovery.showing_message(), action == Action::ShowMessage);
    }
  }
}

TEST(PageRecovery, EveryEndAndEveryTryAgainStartsANewGeneration) {
  PageRecovery recovery;
  const auto now = PageRecovery::Clock::now();
  std::uint64_t seen = recovery.generation();
  for (int i = 0; i < 4; ++i) {
    // The time stays the same on purpose: the generation must still rise on every end, not only
    // when time moves.
    recovery.page_ended(now);
    EXPECT_GT(recovery.generation(), seen);
    seen = recovery.generation();
  }
  recovery.try_again();
  // Try Again must also move the generation past every value seen before it.
  EXPECT_GT(recovery.generation(), seen);
}

TEST(PageRecovery, TheMessageNamesTheReason) {
  struct Case {
    PageEnd why;
    const char* text;
  };
  const Case cases[] = {
      {PageEnd::Crashed, "The page stopped working (the web process crashed)."},
      {PageEnd::ExceededMemoryLimit, "The page stopped working (the web process exceeded its memory limit)."},
      {PageEnd::Ended, "The page stopped working (the web process ended)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each reason maps to its own fixed sentence.
    EXPECT_EQ(page_stopped_text(c.why), c.text);
  }
}

}  // namespace
}  // namespace zvn
