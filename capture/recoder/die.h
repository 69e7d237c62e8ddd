#pragma once

namespace ralvex {

// "ERROR: ", the message, "\nI die...\n" on standard error; exit status 1.
[[noreturn]] void die(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends a failed run with status 1 at once. Nothing is torn down: the run
// state stays as it was, and the output keeps what was written.
[[noreturn]] void exit_failure();

}  // namespace ralvex
