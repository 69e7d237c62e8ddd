/*
 * A worker's add either puts its packet out at once, under the lock, or charges the budget and
 * stores a copy in its run's Waiting entry; finish marks the run done, and advance walks oldest_
 * forward, running each finished run's when_out and flushing the next run's stored packets.
 */
#include "ordered_delivery.h"

namespace ralvex {

OrderedDelivery::OrderedDelivery(std::function<void(const PacketData&)> put, std::shared_ptr<MemoryBudget> budget)
    : put_(std::move(put)), budget_(std::move(budget)) {}

void OrderedDelivery::add(uint64_t run, const PacketData& packet) {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    if (run == oldest_) {
      put_(packet);
      return;
    }
  }
  // Waits without the lock, so that the runs before can go out meanwhile.
  const size_t bytes = packet.bytes.size();
  // The budget evaluates this under its own lock and wakes when finish or abandon moves oldest_ or
  // sets abandoned_.
  const bool charged = budget_->take_packet(bytes, [&] { return abandoned_ || oldest_ == run; });
  std::unique_lock lock(mutex_);
  // The run may have become the oldest while this add waited; advance has already put out its
  // stored packets, so this one follows them in order.
  if (abandoned_ || run == oldest_) {
    // The run's waiting packets went out as it became the oldest.
    if (!abandoned_) put_(packet);
    lock.unlock();
    if (charged) budget_->give_back_packets(bytes);
    return;
  }
  Waiting& waiting = waiting_[run];
  waiting.packets.push_back(OwnedPacket::copy_of(packet));
  if (charged) waiting.charged += bytes;
}

void OrderedDelivery::finish(uint64_t run, std::function<void()> when_out) {
  size_t released;
  {
    std::lock_guard lock(mutex_);
    Waiting& waiting = waiting_[run];
    waiting.finished = true;
    waiting.when_out = std::move(when_out);
    released = advance();
  }
  out_.notify_all();
  budget_->give_back_packets(released);
  budget_->exemptions_changed();
}

size_t OrderedDelivery::advance() {
  size_t released = 0;
  for (;;) {
    auto oldest = waiting_.find(oldest_);
    if (oldest == waiting_.end() || !oldest->second.finished) return released;
    if (!abandoned_) oldest->second.when_out();
    waiting_.erase(oldest);
    // The next run's entry stays, emptied, even when it is unfinished, so its later adds see run
    // == oldest_ and go out directly.
    oldest_ = oldest_ + 1;
    auto next = waiting_.find(oldest_);
    if (next == waiting_.end()) continue;
    if (!abandoned_) {
      for (const OwnedPacket& packet : next->second.packets) put_(packet.data());
    }
    next->second.packets.clear();
    released += next->second.charged;
    next->second.charged = 0;
  }
}

void OrderedDelivery::wait_until_out(uint64_t count) {
  std::unique_lock lock(mutex_);
  out_.wait(lock, [&] { return oldest_ >= count; });
}

void OrderedDelivery::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  budget_->exemptions_changed();
}

}  // namespace ralvex
