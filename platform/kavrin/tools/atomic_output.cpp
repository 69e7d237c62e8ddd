#include "atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kavrinpack {

namespace {

std::runtime_error file_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The file a path names once every symbolic link is followed.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) throw file_error("cannot resolve", path);
  return real.get();
}

}  // namespace

AtomicOutput::AtomicOutput(const std::string& path) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    if (S_ISREG(target.st_mode)) {
      create_beside(resolved(path));
    } else {
      path_ = path;
      open_in_place(O_WRONLY);
    }
    return;
  }
  if (errno != ENOENT) throw file_error("cannot create", path);
  struct stat link {};
  path_ = path;
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A link to a file that does not exist yet: created through the link.
    open_in_place(O_WRONLY | O_CREAT | O_TRUNC);
    return;
  }
  create_beside(path);
}

AtomicOutput::~AtomicOutput() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicOutput::open_in_place(int flags) {
  fd_ = ::open(path_.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) throw file_error("cannot open", path_);
  owns_fd_ = true;
}

void AtomicOutput::create_beside(const std::string& final_path) {
  path_ = final_path;
  std::string pattern = final_path + ".partial-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) throw file_error("cannot create", pattern);
  owns_fd_ = true;
  temporary_ = pattern;
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

void AtomicOutput::commit() {
  if (!owns_fd_) return;
  const std::string& written = temporary_.empty() ? path_ : temporary_;
  // Devices and FIFOs cannot be synced; a file about to be renamed must be.
  if (!temporary_.empty() && ::fsync(fd_) != 0) throw file_error("cannot write", written);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) throw file_error("cannot write", written);
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw file_error("cannot create", path_);
  temporary_.clear();
}

}  // namespace kavrinpack
