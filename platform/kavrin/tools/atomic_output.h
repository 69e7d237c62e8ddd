// An output file that is complete or absent: written beside its final name
// and renamed into place by commit().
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
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace kavrinpack
