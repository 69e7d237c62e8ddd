// How freed memory is kept, chosen by each codec for what its encoders
// allocate. Set once, before the workers start.
#pragma once

namespace ralvex {

// Blocks of a megabyte or more (pictures, packets, the encoders' frames)
// go back to the kernel as they are freed: memory that the budget has let
// go is not kept resident for blocks of other sizes. Faulting such a block
// in again costs far less than encoding what it holds.
void return_large_blocks_when_freed();

// Freed blocks stay with the process, in one heap for every thread, for the
// next encoder to take: an encoder that takes fresh pages from the kernel
// spends longer faulting and clearing them than coding many frames.
void keep_freed_blocks();

}  // namespace ralvex
