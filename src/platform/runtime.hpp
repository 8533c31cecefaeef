// The process-wide pool that runs asynchronous commands.
#pragma once

#include <functional>

namespace zvn {

// Runs `task` on a worker of the pool, created on first use. A network
// request blocks the worker it runs on, so a task never waits behind busy
// ones: one worker per processor stays, and when none is free another is
// started, which ends again after a while without work. Nothing waits for
// the task; it cannot be cancelled.
void spawn_task(std::function<void()> task);

}  // namespace zvn
