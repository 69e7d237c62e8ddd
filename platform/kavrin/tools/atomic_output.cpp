#include "atomic_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kavrinpack {

namespace {

std::runtime_error file_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path) : path_(path) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  std::string pattern = path + ".partial-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) throw file_error("cannot create", pattern);
  temporary_ = pattern;
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

AtomicOutput::~AtomicOutput() {
  if (temporary_.empty()) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

void AtomicOutput::commit() {
  if (temporary_.empty()) return;
  if (::fsync(fd_) != 0) throw file_error("cannot write", temporary_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    throw file_error("cannot write", temporary_);
  }
  fd_ = -1;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw file_error("cannot create", path_);
  temporary_.clear();
}

}  // namespace kavrinpack
