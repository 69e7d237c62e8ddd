// The packets of runs encoded at once, put out in run order: the oldest
// run's as its worker makes them, a later run's once every run before it
// is out. Until then a later run's packets wait, charged to the budget, and
// its worker waits while another would pass it: memory stays bounded
// whatever the content, and the output does not depend on the number of
// workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "memory_budget.h"
#include "owned_packet.h"

namespace ralvex {

class OrderedDelivery {
 public:
  // put puts one packet into the output, in stream order. It and the
  // handlers given to finish run under the delivery's lock, on whichever
  // thread brings them about.
  OrderedDelivery(std::function<void(const PacketData&)> put, std::shared_ptr<MemoryBudget> budget);
  OrderedDelivery(const OrderedDelivery&) = delete;
  OrderedDelivery& operator=(const OrderedDelivery&) = delete;

  // From the worker of run number run (runs are numbered from 0): the
  // packet goes out at once or is copied to wait.
  void add(uint64_t run, const PacketData& packet);
  // The worker is done with the run: once every run before it is out,
  // when_out runs (it may end the program with the run's failure) and the
  // next run's packets go out.
  void finish(uint64_t run, std::function<void()> when_out);

  // Waits until the runs before number count are all out.
  void wait_until_out(uint64_t count);
  // Nothing more goes out: packets are dropped and nobody waits for room.
  void abandon();

 private:
  struct Waiting {
    std::vector<OwnedPacket> packets;
    size_t charged = 0;  // of their bytes, to the budget
    bool finished = false;
    std::function<void()> when_out;
  };
  // Puts out what the runs from the oldest on have ready; returns the bytes
  // to give back to the budget.
  size_t advance();

  const std::function<void(const PacketData&)> put_;
  const std::shared_ptr<MemoryBudget> budget_;
  std::mutex mutex_;  // guards what follows, and every call of put_
  std::condition_variable out_;
  std::map<uint64_t, Waiting> waiting_;
  // The oldest run not yet out; read without the lock by the budget.
  std::atomic<uint64_t> oldest_{0};
  std::atomic<bool> abandoned_{false};
};

}  // namespace ralvex
