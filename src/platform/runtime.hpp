// The process-wide pool that runs asynchronous commands.
#pragma once

#include <functional>

namespace zvn {

// Runs `task` on a worker of the pool (one worker per processor, created on
// first use). Nothing waits for the task; it cannot be cancelled.
void spawn_task(std::function<void()> task);

}  // namespace zvn
