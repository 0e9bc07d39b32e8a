// Threads as the process may have them: under a limit on threads or on
// memory a thread may not start, and the work then goes to fewer threads,
// or to the calling one alone, rather than end the program.
#pragma once

namespace zoetra::view {

// How many of `wanted` threads can be running at once beside the calling
// one, found by starting them (each waits until the count is done): from 0
// to `wanted`.
int startable_threads(int wanted);

// The processors this process may use; at least 1.
int processors();

}  // namespace zoetra::view
