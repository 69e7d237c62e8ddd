// The device table of one discovery object: the recorded backends, the
// fetches on their way (claims), the byebyes that make a late search answer
// stale, and the notices queued for the main loop, all under one mutex.
// It knows nothing of the SDK, so it can be tried without a network.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "holders.h"
#include "lumen-upnp.h"

// How a device made itself known: search answers may be late ones, to an
// earlier search.
enum class Announcement { alive, search_answer };

class DeviceTable;

// One notification on its way from another thread to the main loop. The
// destroy notify of its idle source frees it, never anyone else, so it
// stays valid for as long as its callback may run.
struct DeviceNotice {
  std::shared_ptr<DeviceTable> table;  // outlives the discovery object if need be
  LumenUPnP* upnp;                     // touched only while the notice is pending
  GRef<LumenBackendInfo> info;
};

enum class FetchClaim {
  known,     // recorded at that location: nothing to do
  underway,  // its fetch is already on its way (and now believed again)
  stale,     // a search answer sent before the device's byebye
  full,      // a new device, and the table holds all it may
  claimed,   // the caller fetches it and reports with record or unclaim
};

enum class Removal {
  removed,    // "device-lost" queued
  withdrawn,  // being fetched: that fetch will not record it
  unknown,
};

class DeviceTable : public std::enable_shared_from_this<DeviceTable> {
 public:
  // Answers to a search come within its answer delay (5 s); the margin
  // covers the SDK's repeated sends and the network.
  static constexpr gint64 kSearchAnswerWindowUs = 7 * G_USEC_PER_SEC;
  // Byebyes remembered at once, and backends recorded or being fetched, so
  // that invented identifiers cannot grow the table without bound.
  static constexpr size_t kMaxWithdrawals = 1024;
  static constexpr size_t kMaxDevices = 1024;

  // owner is passed to the callbacks through the notices, never touched.
  static std::shared_ptr<DeviceTable> create(LumenUPnP* owner, GSourceFunc emit_found, GSourceFunc emit_lost);
  ~DeviceTable();
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  // One locked lookup for an alive or a search answer received at now
  // (monotonic microseconds), naming the device's description at location.
  // A recorded device is confirmed, and fetched again when its location has
  // changed.
  FetchClaim claim(const char* device_id, const char* location, Announcement announcement, gint64 now);
  // The claimed fetch failed or was refused: a later event tries again.
  void unclaim(const char* device_id);
  // Asked before a queued fetch starts: false drops a fetch whose device
  // has said byebye since, and its claim with it.
  bool still_wanted(const char* device_id);
  // Records the claimed backend fetched from location and queues
  // "device-found", unless the device's last word is a byebye. A recorded
  // device whose connection information has changed is lost and found
  // again; one whose information is the same only moves.
  void record(const char* device_id, const char* location, LumenBackendInfo* info);
  // A byebye received at now.
  Removal remove(const char* device_id, gint64 now);
  // A search was sent at now: only byebyes after it can make answers stale.
  void search_started(gint64 now);

  // Returns: (transfer full): a reference to each recorded backend.
  GList* list();

  // After a change of network: every recorded backend must say again that
  // it is there (an alive or a search answer) before lose_unconfirmed.
  void mark_all_unconfirmed();
  bool has_unconfirmed();
  // Queues "device-lost" for each backend that has not.
  void lose_unconfirmed();

  // The callback of a notice asks this first: a new reference to the
  // owner when the notice is still due, null when it was dropped. Taken
  // under the mutex, so that an owner being disposed is either kept alive
  // for the emission or never touched.
  GRef<LumenUPnP> begin_emission(DeviceNotice* notice);
  // Drops the notices that have not started and queues no more, so that
  // none reaches an owner being finalised.
  void drop_pending();

 private:
  DeviceTable(LumenUPnP* owner, GSourceFunc emit_found, GSourceFunc emit_lost);
  void queue_notice(LumenBackendInfo* info, GSourceFunc emit);
  void lose(const std::string& device_id);
  // Recorded and being fetched together: new devices wait for room.
  bool full() const { return whereabouts_.size() + claims_.size() >= kMaxDevices; }
  bool is_stale(const std::string& device_id, gint64 now) const;
  void remember_withdrawal(const char* device_id, gint64 now);

  struct Claim {
    bool withdrawn = false;  // a byebye came after the fetch started
  };
  struct Whereabouts {
    std::string location;  // of the description its information was fetched beside
    bool unconfirmed = false;
  };

  LumenUPnP* const owner_;
  const GSourceFunc emit_found_;
  const GSourceFunc emit_lost_;
  GMutex mutex_;
  HashTable devices_;  // DeviceId copy -> one LumenBackendInfo reference
  std::unordered_map<std::string, Whereabouts> whereabouts_;  // one for each entry of devices_
  bool full_warned_ = false;
  bool closed_ = false;  // the owner is being disposed
  std::unordered_map<std::string, Claim> claims_;
  std::unordered_map<std::string, gint64> withdrawals_;  // since the latest search
  gint64 search_started_ = G_MININT64 / 2;
  std::unordered_map<DeviceNotice*, guint> pending_;  // notice -> its idle source
};
