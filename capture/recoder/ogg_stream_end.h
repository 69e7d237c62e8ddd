// Mending an Ogg file whose last write failed, so that players and
// validators take it for a whole stream that ends where the file does.
#pragma once

#include <ogg/ogg.h>
#include <sys/types.h>

namespace ralvex {

// Whether a packet ends on the page: the pages a file may end on.
bool ends_a_packet(const ogg_page& page);

// page is a copy of the last page on which a packet ends, written at
// page_start in the regular file fd. It becomes the stream's last page: a
// packet that it begins but does not end is dropped from it, its
// end-of-stream flag is set and its checksum made again, and the file is
// cut back to end with it. The file never grows, and errno is kept. False
// when the file cannot be written in place (it appends) or the write fails.
bool end_stream_at_page(int fd, off_t page_start, const ogg_page& page);

}  // namespace ralvex
