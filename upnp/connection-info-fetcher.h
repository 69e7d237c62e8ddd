// Fetches connection-information documents off the SDK's threads: one
// thread of the library's own drives every transfer at once, each bounded
// in time and size, at most one per server at a time, from a bounded queue.
#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "holders.h"

struct FetchJob {
  std::string device_id;
  std::string url;
  std::string host;  // "host:port": one transfer at a time per server
};

struct FetchResult {
  int code;          // an SDK result code
  std::string body;  // the document, when code is UPNP_E_SUCCESS
};

class ConnectionInfoFetcher {
 public:
  // Runs on the fetch thread for each job that ends; never for jobs given
  // up at destruction.
  using Done = std::function<void(const FetchJob&, FetchResult&&)>;

  static constexpr int kDeadlineMs = 5000;  // connect, headers and body
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxTransfers = 32;
  static constexpr size_t kMaxWaiting = 256;
  static constexpr size_t kMaxWaitingPerHost = 64;

  ConnectionInfoFetcher(size_t max_body_bytes, Done done);
  // Gives up every queued and running transfer and returns once the fetch
  // thread has ended; it does not wait for any peer.
  ~ConnectionInfoFetcher();
  ConnectionInfoFetcher(const ConnectionInfoFetcher&) = delete;
  ConnectionInfoFetcher& operator=(const ConnectionInfoFetcher&) = delete;

  // False when the queue (or the server's share of it) is full.
  bool push(FetchJob job);

 private:
  struct Transfer;
  void run();
  std::deque<FetchJob> take_startable(size_t running);

  const size_t max_body_bytes_;
  const Done done_;
  Owned<CURLM, curl_multi_cleanup> multi_;
  std::mutex mutex_;  // guards what follows up to the thread
  std::deque<FetchJob> waiting_;
  bool stopping_ = false;
  std::set<std::string> busy_hosts_;  // fetch thread only
  std::thread thread_;
};
