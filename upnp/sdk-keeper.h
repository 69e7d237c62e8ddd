// Keeps the UPnP SDK on the LAN: a thread of the library's own follows the
// network, starts the SDK on the LAN's interface when there is one, starts
// it again elsewhere when that interface goes, is re-created or a better
// one appears, sends the host's searches, and finishes the SDK without
// making the host wait. Every SDK call but the client callback's happens
// on that thread.
#pragma once

#include <memory>

class DeviceTable;

class SdkKeeper {
 public:
  // Null when the thread cannot be started. The table is searched for and
  // reconciled after each change of interface.
  static std::unique_ptr<SdkKeeper> start(std::shared_ptr<DeviceTable> table);
  // Returns at once: the thread finishes the SDK on its own, and the next
  // keeper starts the SDK only once that is done.
  ~SdkKeeper();
  SdkKeeper(const SdkKeeper&) = delete;
  SdkKeeper& operator=(const SdkKeeper&) = delete;

  // The host's search: sent now when the SDK runs, otherwise when it
  // starts; it stays in force for every later start.
  void search();

  struct State;

 private:
  explicit SdkKeeper(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// True while the SDK of a discovery object that is gone is being finished:
// what it still reports is nobody's.
bool sdk_winding_down();
