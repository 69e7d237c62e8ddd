// The output of kavrinpack. A regular file (or a name that does not exist
// yet) is complete or absent: it is written beside its final name and
// renamed into place by commit(). A symbolic link is followed, so the file
// it names is the one replaced. Anything else (a device, a FIFO, a
// terminal) is opened and written in place: replacing it by a file would
// destroy it.
#pragma once

#include <string>

namespace kavrinpack {

class AtomicOutput {
 public:
  // "-" means standard output, which is written directly.
  explicit AtomicOutput(const std::string& path);
  ~AtomicOutput();  // removes the temporary file unless committed
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  int fd() const { return fd_; }
  void commit();

 private:
  void open_in_place(int flags);
  void create_beside(const std::string& final_path);

  std::string path_;       // the file replaced at commit, when renaming
  std::string temporary_;  // empty when written in place
  bool owns_fd_ = false;
  int fd_ = -1;
};

}  // namespace kavrinpack
