#pragma once

namespace ralvex {

// "ERROR: ", the message, "\nI die...\n" on standard error; exit status 1.
[[noreturn]] void die(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ralvex
