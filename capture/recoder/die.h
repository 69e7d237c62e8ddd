// The program's fatal reports: each ends the status line first, so that the
// message starts on a line of its own.
#pragma once

namespace ralvex {

// All end a failed run with status 1 at once. Nothing is torn down: the
// run state stays as it was, and the output keeps what was written.

// "ERROR: ", the message, "\nI die...\n" on standard error.
[[noreturn]] void die(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "theora error(CALL): RESULT" on standard error for a failing libtheora
// call, then the explanation on a line of its own when there is one.
[[noreturn]] void die_theora(const char* call, int result, const char* explanation = nullptr);

// "vpx error(CALL): TEXT" in the same way, for a failing libvpx call.
[[noreturn]] void die_vpx(const char* call, const char* text, const char* explanation = nullptr);

}  // namespace ralvex
