// A small HTTP/1.1 server on 127.0.0.1 for the benchmarks: persistent connections (a client that
// reuses its connection is not made to reconnect), one thread per connection, bodies by
// Content-Length, "Expect: 100-continue" answered; connections close when the server goes. What it
// answers comes from a handler, which may run on several connection threads at once.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/loopback.h"

namespace bench_support {

struct HttpRequestSeen {
  std::string method;
  std::string path;  // without the query
  std::string head;  // the request line and the headers, as sent
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  // Extra header lines, each ending in "\r\n".
  std::string headers;
  // The body; a pointer to a body that outlives the server avoids a copy per request.
  const std::string* shared = nullptr;
  std::string body;
  const std::string& bytes() const { return shared ? *shared : body; }
};

class HttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequestSeen&)>;

  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
    accepter_ = std::thread([this] {
      listener_.acceptEach(stop_, [this](int c) {
        std::lock_guard lock(mutex_);
        fds_.push_back(c);
        connections_.emplace_back([this, c] { serve(c); });
      });
    });
  }
  ~HttpServer() {
    stop_ = true;
    accepter_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : connections_) t.join();
    for (int fd : fds_) ::close(fd);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/"; }
  // Connections accepted so far.
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return fds_.size();
  }

 private:
  static bool sendAll(int fd, const char* p, std::size_t n, int more = 0) {
    while (n > 0) {
      const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL | more);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  static bool hasHeader(std::string_view head, std::string_view line) {
    // Header names compare without case; the values these servers look for are fixed.
    for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string_view::npos;) {
      at += 2;
      if (head.size() - at < line.size()) return false;
      bool same = true;
      for (std::size_t i = 0; i < line.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(head[at + i])) == std::tolower(static_cast<unsigned char>(line[i]));
      if (same) return true;
    }
    return false;
  }

  static std::size_t contentLength(std::string_view head) {
    for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string_view::npos;) {
      at += 2;
      constexpr std::string_view kName = "content-length:";
      if (head.size() - at < kName.size()) break;
      bool same = true;
      for (std::size_t i = 0; i < kName.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(head[at + i])) == kName[i];
      if (same) return std::stoul(std::string(head.substr(at + kName.size(), 24)));
    }
    return 0;
  }

  void serve(int c) {
    // Replies leave at once: a reply's last bytes never wait for the client's delayed ACK.
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string in;
    std::vector<char> buf(1 << 16);
    for (;;) {
      std::size_t headEnd;
      while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        in.append(buf.data(), static_cast<std::size_t>(n));
      }
      HttpRequestSeen request;
      request.head = in.substr(0, headEnd + 2);
      const std::size_t length = contentLength(request.head);
      if (length > 0 && hasHeader(request.head, "expect: 100-continue")) {
        constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll(c, kContinue.data(), kContinue.size());
      }
      const std::size_t need = headEnd + 4 + length;
      if (in.capacity() < need) in.reserve(need);
      while (in.size() < need) {
        const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        in.append(buf.data(), static_cast<std::size_t>(n));
      }
      request.body = in.substr(headEnd + 4, length);
      in.erase(0, need);
      const std::size_t sp1 = request.head.find(' ');
      const std::size_t sp2 = request.head.find(' ', sp1 + 1);
      request.method = request.head.substr(0, sp1);
      request.path = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
      request.path = request.path.substr(0, request.path.find('?'));
      const bool close = hasHeader(request.head, "connection: close");
      const HttpAnswer answer = handler_(request);
      const std::string& body = answer.bytes();
      const std::string head = "HTTP/1.1 " + std::to_string(answer.status) + (answer.status == 200 ? " OK" : " Fail") +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + answer.headers +
                               (close ? "Connection: close\r\n\r\n" : "\r\n");
      if (!sendAll(c, head.data(), head.size(), body.empty() ? 0 : MSG_MORE) || !sendAll(c, body.data(), body.size()) || close)
        return;
    }
  }

  Handler handler_;
  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> connections_;
};

}  // namespace bench_support
