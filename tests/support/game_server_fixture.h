// Stand-ins for the game server on loopback, for the tests of the server communication: a small
// HTTP/1.1 server that records every request exactly as sent (method, path and query, headers in the
// order sent, body, form fields) and answers from a function with a status, headers, a body, a delay
// or a dropped connection; and, on top of it, a game server that echoes each batch with a JSON reply
// and an "X-Time" header unless told otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  std::vector<std::pair<std::string, std::string>> form;  // URL-decoded, in the order sent

  // The first header of this name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // The first form field of this name, or nothing.
  std::optional<std::string> field(std::string_view name) const;
  // The header names in the order sent.
  std::vector<std::string> headerNames() const;
};

struct FixtureReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before answering (or dropping); cut short when the server stops.
  std::chrono::milliseconds delay{0};
  // Close the connection without any reply.
  bool drop = false;
};

class RecordingServer {
 public:
  // Called on a server thread for each request, with its number (0 for the first).
  using Responder = std::function<FixtureReply(const RecordedRequest&, std::size_t index)>;

  explicit RecordingServer(Responder responder);
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + pathAndQuery.
  std::string url(std::string_view pathAndQuery = "/") const;
  void setResponder(Responder responder);

  std::vector<RecordedRequest> requests() const;
  std::size_t count() const;
  // Waits (real time) until `n` requests have been recorded; false when `timeout` passes first.
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Requests answered (or dropped) so far.
  std::size_t answered() const;

 private:
  void acceptLoop();
  void serve(int fd);
  bool sleepUnlessStopping(std::chrono::milliseconds d);

  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  Responder responder_;
  std::vector<RecordedRequest> records_;
  std::size_t answered_ = 0;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  std::vector<int> openFds_;
  std::thread acceptor_;
};

// The game server: every request is a batch. By default it answers 200 with
// {"batch":N,"messages":<the data field>} and "X-Time" = its clock (the system clock minus `lag`
// seconds); `plan` replaces the answer of chosen batches.
class GameServerFixture {
 public:
  GameServerFixture();

  // The game-server address the host is given.
  std::string url() const { return server_.url("/game"); }
  RecordingServer& server() { return server_; }
  std::vector<RecordedRequest> batches() const { return server_.requests(); }
  bool waitForBatches(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return server_.waitFor(n, timeout);
  }

  // The server clock runs `seconds` behind the system clock.
  void setLag(std::int64_t seconds);
  // Batch number `index` (0 first) gets `reply` instead of the echo.
  void plan(std::size_t index, FixtureReply reply);
  // Every batch from now on gets the answer of `rule` (nothing: the echo).
  void setRule(std::function<std::optional<FixtureReply>(const RecordedRequest&, std::size_t)> rule);

  // The echo answer to `request` as batch `index`.
  FixtureReply echo(const RecordedRequest& request, std::size_t index) const;

 private:
  mutable std::mutex mutex_;
  std::int64_t lag_ = 0;
  std::map<std::size_t, FixtureReply> plan_;
  std::function<std::optional<FixtureReply>(const RecordedRequest&, std::size_t)> rule_;
  RecordingServer server_;
};

// Decodes an application/x-www-form-urlencoded body.
std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view body);

}  // namespace testing_support
