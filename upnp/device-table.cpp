#include "device-table.h"

#include <utility>
#include <vector>

#include "thread-annotations.h"

namespace {

void free_notice(gpointer notice) noexcept {
  UPNP_TSAN_ACQUIRE(notice);
  delete static_cast<DeviceNotice*>(notice);
}

}  // namespace

std::shared_ptr<DeviceTable> DeviceTable::create(LumenUPnP* owner, GSourceFunc emit_found, GSourceFunc emit_lost) {
  return std::shared_ptr<DeviceTable>(new DeviceTable(owner, emit_found, emit_lost));
}

DeviceTable::DeviceTable(LumenUPnP* owner, GSourceFunc emit_found, GSourceFunc emit_lost)
    : owner_(owner),
      emit_found_(emit_found),
      emit_lost_(emit_lost),
      // The table owns each key copy and one reference to each value.
      devices_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref)) {
  g_mutex_init(&mutex_);
}

DeviceTable::~DeviceTable() {
  g_mutex_clear(&mutex_);
}

// Called with the mutex held, which the callback takes before anything
// else, so the source id is in place by then.
void DeviceTable::queue_notice(LumenBackendInfo* info, GSourceFunc emit) {
  if (closed_) return;
  auto* notice = new DeviceNotice{shared_from_this(), owner_, take_new_reference(info)};
  UPNP_TSAN_RELEASE(notice);  // handed over through the main context
  pending_.emplace(notice, g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, emit, notice, free_notice));
}

bool DeviceTable::is_stale(const std::string& device_id, gint64 now) const {
  const auto byebye = withdrawals_.find(device_id);
  return byebye != withdrawals_.end() && byebye->second > search_started_ &&
         now <= search_started_ + kSearchAnswerWindowUs;
}

void DeviceTable::remember_withdrawal(const char* device_id, gint64 now) {
  // Outside a search's window no answer can be stale.
  if (now > search_started_ + kSearchAnswerWindowUs) return;
  if (withdrawals_.size() >= kMaxWithdrawals && withdrawals_.count(device_id) == 0) return;
  withdrawals_[device_id] = now;
}

FetchClaim DeviceTable::claim(const char* device_id, const char* location, Announcement announcement, gint64 now) {
  MutexLock lock(&mutex_);
  const std::string id(device_id);
  if (announcement == Announcement::search_answer && is_stale(id, now)) return FetchClaim::stale;
  withdrawals_.erase(id);  // believed: the device is there
  const auto known = whereabouts_.find(id);
  if (known != whereabouts_.end()) {
    known->second.unconfirmed = false;
    if (known->second.location == location) return FetchClaim::known;
    // It has moved: fetched again, and kept as it was meanwhile.
  } else if (full() && claims_.count(id) == 0) {
    if (!std::exchange(full_warned_, true))
      g_warning("%zu backends are recorded or being fetched, as many as the table holds: new ones are ignored "
                "until some leave", kMaxDevices);
    return FetchClaim::full;
  }
  auto [entry, inserted] = claims_.try_emplace(id);
  if (inserted) return FetchClaim::claimed;
  // Its last word is this one: the fetch on its way records it after all.
  entry->second.withdrawn = false;
  return FetchClaim::underway;
}

void DeviceTable::unclaim(const char* device_id) {
  MutexLock lock(&mutex_);
  claims_.erase(device_id);
  if (!full()) full_warned_ = false;
}

bool DeviceTable::still_wanted(const char* device_id) {
  MutexLock lock(&mutex_);
  const auto entry = claims_.find(device_id);
  if (entry == claims_.end()) return false;
  if (!entry->second.withdrawn) return true;
  claims_.erase(entry);
  return false;
}

namespace {

bool same_connection(LumenBackendInfo* a, LumenBackendInfo* b) {
  return g_strcmp0(lumen_backend_info_get_host(a), lumen_backend_info_get_host(b)) == 0 &&
         g_strcmp0(lumen_backend_info_get_username(a), lumen_backend_info_get_username(b)) == 0 &&
         g_strcmp0(lumen_backend_info_get_password(a), lumen_backend_info_get_password(b)) == 0 &&
         g_strcmp0(lumen_backend_info_get_name(a), lumen_backend_info_get_name(b)) == 0 &&
         lumen_backend_info_get_port(a) == lumen_backend_info_get_port(b);
}

}  // namespace

void DeviceTable::record(const char* device_id, const char* location, LumenBackendInfo* info) {
  MutexLock lock(&mutex_);
  const auto entry = claims_.find(device_id);
  if (entry == claims_.end()) return;
  const bool withdrawn = entry->second.withdrawn;
  claims_.erase(entry);
  if (withdrawn) return;
  auto* recorded = static_cast<LumenBackendInfo*>(g_hash_table_lookup(devices_.get(), device_id));
  if (recorded != nullptr && same_connection(recorded, info)) {
    whereabouts_[device_id].location = location;
    return;
  }
  if (recorded != nullptr) lose(device_id);
  g_hash_table_insert(devices_.get(), g_strdup(device_id), g_object_ref(info));
  whereabouts_[device_id] = Whereabouts{location, false};
  queue_notice(info, emit_found_);
}

void DeviceTable::lose(const std::string& device_id) {
  auto* info = static_cast<LumenBackendInfo*>(g_hash_table_lookup(devices_.get(), device_id.c_str()));
  // The notice's reference keeps the object alive once the table's goes.
  queue_notice(info, emit_lost_);
  g_hash_table_remove(devices_.get(), device_id.c_str());
  whereabouts_.erase(device_id);
  if (!full()) full_warned_ = false;
}

Removal DeviceTable::remove(const char* device_id, gint64 now) {
  MutexLock lock(&mutex_);
  remember_withdrawal(device_id, now);
  const auto entry = claims_.find(device_id);
  // A fetch of its new location does not bring it back either.
  if (entry != claims_.end()) entry->second.withdrawn = true;
  if (whereabouts_.count(device_id) != 0) {
    lose(device_id);
    return Removal::removed;
  }
  return entry == claims_.end() ? Removal::unknown : Removal::withdrawn;
}

void DeviceTable::search_started(gint64 now) {
  MutexLock lock(&mutex_);
  search_started_ = now;
  withdrawals_.clear();  // byebyes before this search make none of its answers stale
}

GList* DeviceTable::list() {
  GList* devices = nullptr;
  MutexLock lock(&mutex_);
  g_hash_table_foreach(
      devices_.get(),
      [](gpointer, gpointer value, gpointer list) noexcept {
        *static_cast<GList**>(list) = g_list_append(*static_cast<GList**>(list), g_object_ref(value));
      },
      &devices);
  return devices;
}

void DeviceTable::mark_all_unconfirmed() {
  MutexLock lock(&mutex_);
  for (auto& [id, where] : whereabouts_) where.unconfirmed = true;
}

bool DeviceTable::has_unconfirmed() {
  MutexLock lock(&mutex_);
  for (const auto& [id, where] : whereabouts_) {
    if (where.unconfirmed) return true;
  }
  return false;
}

void DeviceTable::lose_unconfirmed() {
  MutexLock lock(&mutex_);
  std::vector<std::string> silent;
  for (const auto& [id, where] : whereabouts_) {
    if (where.unconfirmed) silent.push_back(id);
  }
  for (const std::string& id : silent) lose(id);
}

GRef<LumenUPnP> DeviceTable::begin_emission(DeviceNotice* notice) {
  MutexLock lock(&mutex_);
  if (pending_.erase(notice) == 0) return nullptr;
  // A handler may drop the host's last reference during the emission.
  return take_new_reference(notice->upnp);
}

void DeviceTable::drop_pending() {
  // Freeing a notice drops its share of the table: keep this one alive
  // until the lock is released.
  const std::shared_ptr<DeviceTable> self = shared_from_this();
  MutexLock lock(&mutex_);
  closed_ = true;
  // Each source is still there: its callback has not taken the mutex yet.
  // One that is running frees its notice once it returns.
  for (const auto& [notice, source_id] : pending_) g_source_remove(source_id);
  pending_.clear();
}
