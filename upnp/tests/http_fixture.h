// A small HTTP server on the test network's host address (the library
// never fetches from loopback): fixed responses by path, with a count of
// requests per path, and answers held until the test releases them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace upnp_test {

// The host's address on the bridge that netns-run.sh makes.
constexpr const char* kHostAddress = "192.0.2.1";

// Builds a complete response that closes the connection. With with_length false, Content-Length is
// left out, so the client can find the end of the body only when the connection closes.
inline std::string http_ok(const std::string& body, bool with_length = true) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
  if (with_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

inline std::string http_not_found() {
  return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Each accepted connection gets its own worker thread. The worker reads one request, counts it and
// answers from the route table. A worker on a held route blocks on released_cv_ until release() is
// called.
class HttpServer {
 public:
  // sin_port is zero-initialised, so bind takes a free port chosen by the kernel, and getsockname
  // reads it back into port_ for base(). The acceptor thread starts last, after listener_ and
  // port_ are set.
  explicit HttpServer(const char* host = kHostAddress) : address_(host) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 64);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // release() comes first so that held workers wake and finish. stopping_ is set before the
  // shutdown, so the accept4 that then fails makes accept_loop return, and both joins can
  // complete.
  ~HttpServer() {
    release();
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (auto& t : workers_) t.join();
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::string base() const { return "http://" + address_ + ":" + std::to_string(port_); }

  // A held route answers only once release() is called.
  void serve(const std::string& path, const std::string& response, bool held = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Serving a path again replaces its route. Workers copy the route under the mutex, so the
    // change reaches only requests counted afterwards.
    routes_[path] = {response, held};
  }
  // released_ is never reset. After one release, every held route answers at once, including
  // routes served later.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  // operator[] inserts a zero count, so a path that was never requested reports 0.
  int hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_[path];
  }

 private:
  struct Route {
    std::string response;
    bool held;
  };

  void accept_loop() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      // workers_ is changed only under mutex_ here. The destructor iterates it only after the
      // acceptor has been joined, so no thread is added during that loop.
      std::lock_guard<std::mutex> lock(mutex_);
      workers_.emplace_back([this, client] { answer(client); });
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[4096];
    // Reading stops at the end of the headers, and any request body is left unread. A failed read
    // or a closed connection ends the loop with whatever has arrived.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // The path is the second space-separated token of the request line: "GET /a/desc.xml HTTP/1.1"
    // gives "/a/desc.xml".
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    Route route{http_not_found(), false};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++hits_[path];
      if (routes_.count(path)) route = routes_[path];
      // The wait releases mutex_, so other workers and hits() keep running while this worker is
      // held.
      if (route.held) released_cv_.wait(lock, [this] { return released_; });
    }
    size_t done = 0;
    // send may write only part of the response, so the loop continues from done. MSG_NOSIGNAL
    // makes a closed peer an error return rather than SIGPIPE.
    while (done < route.response.size()) {
      const ssize_t n = send(client, route.response.data() + done, route.response.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(client);
  }

  const std::string address_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

}  // namespace upnp_test
