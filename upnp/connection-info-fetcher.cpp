#include "connection-info-fetcher.h"

#include <arpa/inet.h>
#include <upnp/upnp.h>

#include <algorithm>
#include <utility>

namespace {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;

// Once per process, before the first handle; the library never cleans up
// globally, since its host may use libcurl too.
bool initialise_curl() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

// The host's own loopback (or "this host"), in either family.
bool is_loopback(const char* address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address, &v4) == 1) {
    const uint32_t host_order = ntohl(v4.s_addr);
    return (host_order >> 24) == 127 || host_order == INADDR_ANY;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address, &v6) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127 || (v6.s6_addr32[3] == 0);
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6);
}

}  // namespace

struct ConnectionInfoFetcher::Transfer {
  FetchJob job;
  CurlEasy easy;
  std::string body;  // reserved whole up front: appending never allocates
  size_t max_body_bytes = 0;
  size_t header_bytes = 0;
  bool over_bound = false;
  std::string refused;

  // Once connected, before the request: a description never leads to the
  // host's own services, nor anywhere but the device that announced it.
  static int on_connected(void* self, char* peer, char*, int, int) noexcept {
    auto* transfer = static_cast<Transfer*>(self);
    const std::string& sender = transfer->job.sender;
    if (!is_loopback(peer) && (sender.empty() || sender == peer)) return CURL_PREREQFUNC_OK;
    transfer->refused = peer;
    return CURL_PREREQFUNC_ABORT;
  }

  static size_t on_body(char* data, size_t, size_t size, void* self) noexcept {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->body.size() + size > transfer->max_body_bytes) {
      transfer->over_bound = true;
      return 0;  // the transfer ends with a write error
    }
    transfer->body.append(data, size);
    return size;
  }

  static size_t on_header(char*, size_t, size_t size, void* self) noexcept {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->header_bytes += size;
    if (transfer->header_bytes > kMaxHeaderBytes) {
      transfer->over_bound = true;
      return 0;
    }
    return size;
  }

  // Every option or none: a transfer half set up is not started.
  bool configure() {
    CURL* e = easy.get();
    return curl_easy_setopt(e, CURLOPT_URL, job.url.c_str()) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
           // The backend is on the LAN, not behind the host's proxy.
           curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           // A name lookup that is given up is left to end on its own
           // thread instead of being waited for.
           curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&  // one document per server and device
           curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(kDeadlineMs)) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes)) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_connected) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_PREREQDATA, this) == CURLE_OK;
  }

  // The lookup of a name timed out when it never completed.
  bool name_unresolved(CURLcode result) const {
    if (result == CURLE_COULDNT_RESOLVE_HOST) return true;
    if (result != CURLE_OPERATION_TIMEDOUT || !job.named_host) return false;
    curl_off_t lookup_us = 0;
    return curl_easy_getinfo(easy.get(), CURLINFO_NAMELOOKUP_TIME_T, &lookup_us) == CURLE_OK && lookup_us == 0;
  }

  // The SDK's codes for what went wrong, as its own download reported them.
  int result_code(CURLcode result) const {
    if (over_bound || result == CURLE_FILESIZE_EXCEEDED) return UPNP_E_OUTOF_BOUNDS;
    switch (result) {
      case CURLE_OK: {
        long status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        return status == 200 ? UPNP_E_SUCCESS : UPNP_E_INVALID_URL;
      }
      case CURLE_OPERATION_TIMEDOUT:
        return UPNP_E_TIMEDOUT;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_CONNECT:
        return UPNP_E_SOCKET_CONNECT;
      case CURLE_OUT_OF_MEMORY:
        return UPNP_E_OUTOF_MEMORY;
      default:
        return UPNP_E_BAD_RESPONSE;
    }
  }
};

std::unique_ptr<ConnectionInfoFetcher> ConnectionInfoFetcher::start(size_t max_body_bytes, Wanted wanted,
                                                                    Done done) {
  if (!initialise_curl()) return nullptr;
  std::unique_ptr<ConnectionInfoFetcher> fetcher(
      new ConnectionInfoFetcher(max_body_bytes, std::move(wanted), std::move(done)));
  if (!fetcher->multi_) return nullptr;
  fetcher->thread_ = g_thread_try_new(
      "lumen-fetch",
      [](gpointer self) noexcept -> gpointer {
        static_cast<ConnectionInfoFetcher*>(self)->run();
        return nullptr;
      },
      fetcher.get(), nullptr);
  if (fetcher->thread_ == nullptr) return nullptr;
  return fetcher;
}

ConnectionInfoFetcher::ConnectionInfoFetcher(size_t max_body_bytes, Wanted wanted, Done done)
    : max_body_bytes_(max_body_bytes),
      wanted_(std::move(wanted)),
      done_(std::move(done)),
      multi_(curl_multi_init()) {}

ConnectionInfoFetcher::~ConnectionInfoFetcher() {
  if (thread_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  g_thread_join(thread_);
}

bool ConnectionInfoFetcher::push(FetchJob job) {
  {
    std::lock_guard lock(mutex_);
    const auto of_server = std::count_if(waiting_.begin(), waiting_.end(),
                                         [&](const FetchJob& waiting) { return waiting.server == job.server; });
    if (stopping_ || waiting_.size() >= kMaxWaiting || static_cast<size_t>(of_server) >= kMaxWaitingPerServer)
      return false;
    waiting_.push_back(std::move(job));
  }
  wake();
  return true;
}

void ConnectionInfoFetcher::recheck() {
  {
    std::lock_guard lock(mutex_);
    recheck_ = true;
  }
  wake();
}

void ConnectionInfoFetcher::wake() {
  curl_multi_wakeup(multi_.get());
}

// The waiting jobs that may start now, oldest first: room for them, and
// their server not at its share. Jobs no longer wanted are dropped.
std::deque<FetchJob> ConnectionInfoFetcher::take_startable(size_t running) {
  std::deque<FetchJob> startable;
  std::lock_guard lock(mutex_);
  const bool recheck = std::exchange(recheck_, false);
  for (auto job = waiting_.begin(); job != waiting_.end();) {
    const auto busy = busy_servers_.find(job->server);
    const bool may_start = running + startable.size() < kMaxTransfers &&
                           (busy == busy_servers_.end() || busy->second < kMaxTransfersPerServer);
    if ((may_start || recheck) && !wanted_(*job)) {
      job = waiting_.erase(job);
    } else if (may_start) {
      ++busy_servers_[job->server];
      startable.push_back(std::move(*job));
      job = waiting_.erase(job);
    } else {
      ++job;
    }
  }
  return startable;
}

std::unique_ptr<ConnectionInfoFetcher::Transfer> ConnectionInfoFetcher::begin_transfer(FetchJob&& job) {
  auto transfer = std::make_unique<Transfer>();
  transfer->job = std::move(job);
  transfer->max_body_bytes = max_body_bytes_;
  transfer->body.reserve(max_body_bytes_);
  transfer->easy.reset(curl_easy_init());
  if (transfer->easy && transfer->configure() && curl_multi_add_handle(multi_.get(), transfer->easy.get()) == CURLM_OK)
    return transfer;
  // Reported as its own download would have reported it, and the server's
  // share given back, so that a later event tries again.
  end_transfer(*transfer, CURLE_OUT_OF_MEMORY);
  return nullptr;
}

void ConnectionInfoFetcher::end_transfer(Transfer& transfer, CURLcode result) {
  auto busy = busy_servers_.find(transfer.job.server);
  if (busy != busy_servers_.end() && --busy->second == 0) busy_servers_.erase(busy);
  FetchResult outcome{transfer.result_code(result), {}, transfer.name_unresolved(result), transfer.refused,
                      !transfer.refused.empty() && is_loopback(transfer.refused.c_str())};
  if (outcome.code == UPNP_E_SUCCESS) outcome.body = std::move(transfer.body);
  done_(transfer.job, std::move(outcome));
}

void ConnectionInfoFetcher::run() {
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    for (FetchJob& job : take_startable(running.size())) {
      if (auto transfer = begin_transfer(std::move(job))) {
        CURL* easy = transfer->easy.get();
        running.emplace(easy, std::move(transfer));
      }
    }
    int still_running = 0;
    curl_multi_perform(multi_.get(), &still_running);
    int left = 0;
    bool finished_any = false;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      finished_any = true;
      const CURLcode result = message->data.result;  // gone once the handle is removed
      auto entry = running.find(message->easy_handle);
      std::unique_ptr<Transfer> transfer = std::move(entry->second);
      running.erase(entry);
      curl_multi_remove_handle(multi_.get(), transfer->easy.get());
      end_transfer(*transfer, result);
    }
    // A finished transfer may let a job of its server start at once.
    if (!finished_any) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }
  for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi_.get(), easy);
}
