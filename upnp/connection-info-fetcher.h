// Fetches connection-information documents off the SDK's threads: one
// thread of the library's own drives every transfer at once, each bounded
// in time and size, a few per server at a time, from a bounded queue that
// keeps the order in which devices asked.
#pragma once

#include <curl/curl.h>
#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "holders.h"

struct FetchJob {
  std::string device_id;
  std::string location;  // of the description, as the device gave it
  std::string url;
  std::string server;  // "host:port": transfers are counted per server
  bool named_host;     // a name, resolved on the fetch thread within the deadline
  std::string sender;  // the address that announced the device; empty when unknown
};

struct FetchResult {
  int code;                // an SDK result code
  std::string body;        // the document, when code is UPNP_E_SUCCESS
  bool unresolved = false; // the host name did not resolve in time
  std::string refused;     // the address not fetched from, being the host's own loopback or not the sender
  bool refused_loopback = false;
};

class ConnectionInfoFetcher {
 public:
  // Asked on the fetch thread, with the queue locked, before a job starts
  // and after a recheck: false drops it unstarted.
  using Wanted = std::function<bool(const FetchJob&)>;
  // Runs on the fetch thread for each job that ends; never for jobs given
  // up at destruction or dropped unstarted.
  using Done = std::function<void(const FetchJob&, FetchResult&&)>;

  static constexpr int kDeadlineMs = 5000;  // name lookup, connect, headers and body
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxTransfers = 32;
  static constexpr size_t kMaxTransfersPerServer = 4;
  static constexpr size_t kMaxWaiting = 1024;
  static constexpr size_t kMaxWaitingPerServer = 256;

  // Null when libcurl or the thread cannot be started.
  static std::unique_ptr<ConnectionInfoFetcher> start(size_t max_body_bytes, Wanted wanted, Done done);
  // Gives up every queued and running transfer, name lookups included, and
  // returns once the fetch thread has ended; it does not wait for any peer.
  ~ConnectionInfoFetcher();
  ConnectionInfoFetcher(const ConnectionInfoFetcher&) = delete;
  ConnectionInfoFetcher& operator=(const ConnectionInfoFetcher&) = delete;

  // False when the queue (or the server's share of it) is full.
  bool push(FetchJob job);
  // Some queued job may no longer be wanted: look at all of them now.
  void recheck();

 private:
  struct Transfer;
  ConnectionInfoFetcher(size_t max_body_bytes, Wanted wanted, Done done);
  void run();
  void wake();
  std::deque<FetchJob> take_startable(size_t running);
  std::unique_ptr<Transfer> begin_transfer(FetchJob&& job);
  void end_transfer(Transfer& transfer, CURLcode result);

  const size_t max_body_bytes_;
  const Wanted wanted_;
  const Done done_;
  Owned<CURLM, curl_multi_cleanup> multi_;
  std::mutex mutex_;  // guards waiting_, stopping_ and recheck_
  std::deque<FetchJob> waiting_;
  bool stopping_ = false;
  bool recheck_ = false;  // otherwise only the jobs about to start are asked
  std::unordered_map<std::string, size_t> busy_servers_;  // transfers per server, fetch thread only
  GThread* thread_ = nullptr;
};
