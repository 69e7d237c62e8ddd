// Worker threads that encode runs, one per CPU the process may run on. The
// runs come back in the order they were handed over, whatever order they
// finish in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "theora_run.h"

namespace ralvex {

// The CPUs this process may run on (its affinity mask), at least one.
int cpus_available();

class RunPool {
 public:
  // Throws std::system_error when not even one thread can be started.
  RunPool(int workers, RunSettings settings);
  // Runs not yet started are dropped; those being encoded are finished.
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  void hand_over(std::shared_ptr<TheoraRun> run);
  // Handed over and not yet taken back.
  size_t runs_held() const;
  // The oldest run not yet taken back, once it is encoded; null when there
  // is none.
  std::shared_ptr<TheoraRun> take_oldest_when_encoded();
  // The same without waiting: null too while it is being encoded.
  std::shared_ptr<TheoraRun> take_oldest_if_encoded();

 private:
  struct Job {
    std::shared_ptr<TheoraRun> run;
    bool done = false;
  };
  std::shared_ptr<TheoraRun> take_oldest(bool wait);
  void work();

  const RunSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable job_waiting_;
  std::condition_variable job_done_;
  std::deque<std::shared_ptr<Job>> waiting_;  // not yet started
  std::deque<std::shared_ptr<Job>> held_;     // every job not yet taken back, in order
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ralvex
