#include "connection-info-fetcher.h"

#include <upnp/upnp.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;

// Once per process, before the first handle; the library never cleans up
// globally, since its host may use libcurl too.
void initialise_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct ConnectionInfoFetcher::Transfer {
  FetchJob job;
  CurlEasy easy;
  std::string body;
  size_t max_body_bytes = 0;
  size_t header_bytes = 0;
  bool over_bound = false;

  static size_t on_body(char* data, size_t, size_t size, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->body.size() + size > transfer->max_body_bytes) {
      transfer->over_bound = true;
      return 0;  // the transfer ends with a write error
    }
    transfer->body.append(data, size);
    return size;
  }

  static size_t on_header(char*, size_t, size_t size, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->header_bytes += size;
    if (transfer->header_bytes > kMaxHeaderBytes) {
      transfer->over_bound = true;
      return 0;
    }
    return size;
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

ConnectionInfoFetcher::ConnectionInfoFetcher(size_t max_body_bytes, Done done)
    : max_body_bytes_(max_body_bytes), done_(std::move(done)) {
  initialise_curl();
  multi_.reset(curl_multi_init());
  thread_ = std::thread([this] { run(); });
}

ConnectionInfoFetcher::~ConnectionInfoFetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  thread_.join();
}

bool ConnectionInfoFetcher::push(FetchJob job) {
  {
    std::lock_guard lock(mutex_);
    const auto of_host = std::count_if(waiting_.begin(), waiting_.end(),
                                       [&](const FetchJob& waiting) { return waiting.host == job.host; });
    if (stopping_ || waiting_.size() >= kMaxWaiting || static_cast<size_t>(of_host) >= kMaxWaitingPerHost)
      return false;
    waiting_.push_back(std::move(job));
  }
  curl_multi_wakeup(multi_.get());
  return true;
}

// The waiting jobs that may start now, oldest first: room for them, and
// their server not busy with another.
std::deque<FetchJob> ConnectionInfoFetcher::take_startable(size_t running) {
  std::deque<FetchJob> startable;
  std::lock_guard lock(mutex_);
  for (auto job = waiting_.begin(); job != waiting_.end() && running + startable.size() < kMaxTransfers;) {
    if (busy_hosts_.count(job->host) != 0) {
      ++job;
      continue;
    }
    busy_hosts_.insert(job->host);
    startable.push_back(std::move(*job));
    job = waiting_.erase(job);
  }
  return startable;
}

void ConnectionInfoFetcher::run() {
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    for (FetchJob& job : take_startable(running.size())) {
      auto transfer = std::make_unique<Transfer>();
      transfer->job = std::move(job);
      transfer->easy.reset(curl_easy_init());
      transfer->max_body_bytes = max_body_bytes_;
      CURL* easy = transfer->easy.get();
      curl_easy_setopt(easy, CURLOPT_URL, transfer->job.url.c_str());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
      curl_easy_setopt(easy, CURLOPT_PROXY, "");  // the backend is on the LAN, not behind the host's proxy
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);  // one document per server and device
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(kDeadlineMs));
      curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes_));
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
      curl_multi_add_handle(multi_.get(), easy);
      running.emplace(easy, std::move(transfer));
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
      busy_hosts_.erase(transfer->job.host);
      const int code = transfer->result_code(result);
      done_(transfer->job, FetchResult{code, code == UPNP_E_SUCCESS ? std::move(transfer->body) : std::string()});
    }
    // A finished transfer may let a job of its server start at once.
    if (!finished_any) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }
  for (auto& [easy, transfer] : running) curl_multi_remove_handle(multi_.get(), easy);
}
