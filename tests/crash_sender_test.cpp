#include "platform/crash_sender.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zvn {
namespace {

using namespace std::chrono_literals;
using crash::Clock;
using Action = crash::SenderStep::Action;

// The client's state without its thread: the test takes the sender's part
// at every point where close lets go of the lock, so the order of the two is
// the same on every run.
TEST(CrashSender, NothingStartsOnceCloseHasGivenUpOnTheQueue) {
  struct Case {
    std::string name;
    bool one_in_flight;  // the sender took up the first event before close
  };
  const Case cases[] = {{"all queued", false}, {"the first being sent", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    crash::ClientState state;
    ASSERT_NE(crash::enqueue(state, "{\"n\":1}", "/reports/crash-1-1.report"), 0u);
    ASSERT_NE(crash::enqueue(state, "{\"n\":2}"), 0u);
    ASSERT_NE(crash::enqueue(state, "{\"n\":3}", "/reports/crash-3-3.report"), 0u);
    std::vector<std::string> expected_unsent = {"/reports/crash-1-1.report", "/reports/crash-3-3.report"};
    if (c.one_in_flight) {
      std::lock_guard lock(state.mutex);
      ASSERT_EQ(crash::next_step(state, Clock::now()).action, Action::send);
      expected_unsent.erase(expected_unsent.begin());
    }

    std::vector<Action> looks;
    auto look = [&] {
      std::lock_guard lock(state.mutex);
      looks.push_back(crash::next_step(state, Clock::now()).action);
    };
    state.waiter_unlocked = look;
    // The bound has passed when close's wait begins.
    auto outcome = crash::flush_and_stop(state, Clock::now() - 1ms);
    look();

    ASSERT_FALSE(looks.empty());
    for (std::size_t i = 0; i < looks.size(); ++i) {
      EXPECT_TRUE(looks[i] != Action::send) << "look " << i << " of the sender started a send";
    }
    EXPECT_EQ(looks.back(), Action::stop);
    EXPECT_EQ(outcome.busy, c.one_in_flight);
    EXPECT_EQ(outcome.unsent_reports, expected_unsent) << "the dropped reports are handed back";
    {
      std::lock_guard lock(state.mutex);
      EXPECT_TRUE(state.queue.empty());
    }
    EXPECT_EQ(crash::enqueue(state, "{}"), 0u) << "a stopped state takes nothing";
  }
}

}  // namespace
}  // namespace zvn
