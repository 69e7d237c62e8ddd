#include "run_pool.h"

#include <sched.h>

#include <system_error>

namespace ralvex {

int cpus_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

RunPool::RunPool(int workers, RunSettings settings) : settings_(std::move(settings)) {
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
  job_waiting_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void RunPool::hand_over(std::shared_ptr<TheoraRun> run) {
  auto job = std::make_shared<Job>();
  job->run = std::move(run);
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(job);
    held_.push_back(std::move(job));
  }
  job_waiting_.notify_one();
}

size_t RunPool::runs_held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::shared_ptr<TheoraRun> RunPool::take_oldest_when_encoded() { return take_oldest(true); }

std::shared_ptr<TheoraRun> RunPool::take_oldest_if_encoded() { return take_oldest(false); }

std::shared_ptr<TheoraRun> RunPool::take_oldest(bool wait) {
  std::unique_lock lock(mutex_);
  if (held_.empty()) return nullptr;
  if (wait) job_done_.wait(lock, [this] { return held_.front()->done; });
  if (!held_.front()->done) return nullptr;
  auto run = std::move(held_.front()->run);
  held_.pop_front();
  return run;
}

void RunPool::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      job_waiting_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The run is this worker's alone until it is marked done.
    job->run->encode(settings_);
    {
      std::lock_guard lock(mutex_);
      job->done = true;
    }
    job_done_.notify_all();
  }
}

}  // namespace ralvex
