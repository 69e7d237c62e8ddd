/*
 * Starts worker threads that take runs from a shared queue in hand-over order, encode each through
 * the given handler and pass every packet to the ordered delivery under the run's number. An
 * encoded run is then stopped, releasing its unencoded pictures, and its report goes to the
 * delivery to run in turn.
 */
#include "run_pool.h"

#include <sched.h>

#include <system_error>

namespace ralvex {

int cpus_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed affinity query counts as one CPU.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

RunPool::RunPool(int workers, OrderedDelivery& delivery, EncodeRun encode)
    : delivery_(delivery), encode_(std::move(encode)) {
  workers_.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back(&RunPool::work, this);
    } catch (const std::system_error&) {
      // Fewer workers only make the encoding slower; none make it impossible.
      if (workers_.empty()) throw;
      break;
    }
  }
}

RunPool::~RunPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  run_waiting_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void RunPool::hand_over(std::shared_ptr<Run> run) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(run));
  }
  run_waiting_.notify_one();
}

void RunPool::work() {
  for (;;) {
    std::shared_ptr<Run> run;
    {
      std::unique_lock lock(mutex_);
      run_waiting_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      // Stopping is checked first, so runs still queued are dropped.
      if (stopping_) return;
      run = std::move(waiting_.front());
      waiting_.pop_front();
    }
    const uint64_t number = run->number();
    RunReport report = encode_(*run, [&](const PacketData& packet) { delivery_.add(number, packet); });
    run->stop();
    delivery_.finish(number, [report = std::move(report)] {
      if (report) report();
    });
  }
}

}  // namespace ralvex
