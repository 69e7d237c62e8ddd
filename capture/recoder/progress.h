// The status line of a recode on a terminal: frames written, capture time
// covered, speed, bytes written and, for a regular input file, the share of
// it read. Drawn on standard error only when that is a terminal.
#pragma once

#include <cstdint>

namespace ralvex {

// Starts the status line if standard error is a terminal.
void progress_start(uint32_t tick_step_us);

// One frame has been written for one tick; redraws at most four times a
// second.
void progress_frame_written();

// Draws the final state and ends the line.
void progress_finish();

// Ends the line so that an error message starts on a line of its own.
void progress_interrupt();

}  // namespace ralvex
