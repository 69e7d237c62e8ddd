// Worker threads that encode runs, one per CPU the process may run on.
// Each run's packets go to the ordered delivery as they are made, so that
// they come out in the order the runs were handed over, whatever order the
// workers finish them in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ordered_delivery.h"
#include "theora_run.h"

namespace ralvex {

// The CPUs this process may run on (its affinity mask), at least one.
int cpus_available();

class RunPool {
 public:
  // when_out(run) runs, under the delivery's lock, once a run and every run
  // before it are out. Throws std::system_error when not even one thread
  // can be started.
  RunPool(int workers, RunSettings settings, OrderedDelivery& delivery,
          std::function<void(const TheoraRun&)> when_out);
  // Runs not yet started are dropped; those being encoded are finished.
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  void hand_over(std::shared_ptr<TheoraRun> run);

 private:
  void work();

  const RunSettings settings_;
  OrderedDelivery& delivery_;
  const std::function<void(const TheoraRun&)> when_out_;
  std::mutex mutex_;
  std::condition_variable run_waiting_;
  std::deque<std::shared_ptr<TheoraRun>> waiting_;  // not yet started
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ralvex
