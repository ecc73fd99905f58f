#pragma once
// The process's one pool of worker threads, shared by the command tasks and the shell's own
// page functions: one worker per logical processor (at least one), created on first use and
// never shut down. A task holds its worker until it returns.

#include <functional>

namespace kilnbox {

// Hands `task` to the pool and returns at once; nobody waits for it or learns how it ended.
void spawn_task(std::function<void()> task);

// Fixes the number of workers before the pool is first used (tests run with one worker).
// Has no effect once the pool exists.
void set_worker_count(unsigned count);

}  // namespace kilnbox
