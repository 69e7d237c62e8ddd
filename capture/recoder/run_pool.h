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
#include "run.h"

namespace ralvex {

// The CPUs this process may run on (its affinity mask), at least one.
int cpus_available();

// What a run's encoding leaves to do once the run and every run before it
// are out, under the delivery's lock: nothing, or report its failure and
// end the program.
using RunReport = std::function<void()>;
// Encodes a run with an encoder of its own, on a worker; delivers every
// packet and returns, whatever fails.
using EncodeRun = std::function<RunReport(Run&, const Deliver&)>;

class RunPool {
 public:
  // Throws std::system_error when not even one thread can be started.
  RunPool(int workers, OrderedDelivery& delivery, EncodeRun encode);
  // Runs not yet started are dropped; those being encoded are finished.
  ~RunPool();
  RunPool(const RunPool&) = delete;
  RunPool& operator=(const RunPool&) = delete;

  void hand_over(std::shared_ptr<Run> run);

 private:
  void work();

  OrderedDelivery& delivery_;
  const EncodeRun encode_;
  std::mutex mutex_;
  std::condition_variable run_waiting_;
  std::deque<std::shared_ptr<Run>> waiting_;  // not yet started
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ralvex
