/*
 * Serves HTTP/1.1 by hand over loopback sockets: one thread accepts connections, and each
 * connection gets a worker that reads a single request, records it, asks a responder for the reply
 * and closes. The records, the responder, the open descriptors and the stop flag are shared under
 * one mutex, with a condition variable that wakes waiters when a request is recorded or answered
 * and when the server stops. The game server on top is such a responder: a planned reply goes
 * first, then the rule, then the echo. Responders run without either mutex held.
 */
#include "tests/support/game_server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace testing_support {

namespace {

// Compares byte by byte. The casts to unsigned char are needed because std::tolower is undefined
// for negative char values.
bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Returns 0 to 15, or -1 for a character that is not a hex digit, which percentDecode uses to
// recognise a broken escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one name or value: "a%20b+c" becomes "a b c". A broken or cut-off escape is kept as it
// stands, so "%4" and "%zz" come out unchanged.
std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 &&
               hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      // Skips the two digits just used; the loop's own increment then passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One send may take only part of the data, so it loops over the rest. MSG_NOSIGNAL turns a client
// that has gone away into a false result instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A status without an entry still gets a well-formed status line, such as "HTTP/1.1 418 Status".
std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

// Splits at '&' and then at the first '=' before decoding, so an encoded "%26" or "%3D" stays
// inside its value. "a=1&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y). A trailing '&' adds no
// field, while "a&&b" yields an empty one in the middle.
std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view part = body.substr(0, amp);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(percentDecode(part), std::string());
    else
      out.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameNoCase(k, name)) return v;
  return std::nullopt;
}

// Unlike header names, field names are matched with their case.
std::optional<std::string> RecordedRequest::field(std::string_view name) const {
  for (const auto& [k, v] : form)
    if (k == name) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  return out;
}

// ---- RecordingServer ----

RecordingServer::RecordingServer(Responder responder) : responder_(std::move(responder)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("RecordingServer: socket failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so servers in parallel tests do not collide;
  // getsockname below reads back the choice.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0) {
    ::close(listenFd_);
    // The destructor does not run when a constructor throws, so the socket is closed by hand
    // before this and the next throw.
    throw std::runtime_error("RecordingServer: cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The pipe exists to wake the acceptor, which otherwise sleeps in poll with no timeout.
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("RecordingServer: pipe failed");
  }
  // Started last, because the loop uses the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: set the flag and shut the connections down, wake delayed replies, stop the
// acceptor, then join the workers. The descriptors are closed when no thread can use them any
// more.
RecordingServer::~RecordingServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unblocks workers waiting for bytes.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = ::write(wakePipe_[1], &byte, 1);
  // The acceptor is the only thread that adds workers, so after this join the list can no longer
  // grow.
  acceptor_.join();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it, since a worker needs the mutex to finish.
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::string RecordingServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

void RecordingServer::setResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

// Returns a copy, so the caller can inspect it while workers go on recording.
std::vector<RecordedRequest> RecordingServer::requests() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::size_t RecordingServer::count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::size_t RecordingServer::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

// Counts recorded requests, not answered ones: it can return while the reply is still being made
// or delayed.
bool RecordingServer::waitFor(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

// True when the whole delay passed, false when the server began to stop during it.
bool RecordingServer::sleepUnlessStopping(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

void RecordingServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake pipe is checked before the listener, so a stop wins over a connection that is
    // waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::vector<Worker> finished;
    {
      std::lock_guard lock(mutex_);
      // A connection may be accepted just as the destructor sets the flag. It is closed here
      // because the destructor has already gone through openFds_ and would not shut it down.
      if (stopping_) {
        ::close(fd);
        return;
      }
      // Workers that are done are joined here, so a long run does not pile up threads.
      auto split = std::partition(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.done->load(); });
      std::move(split, workers_.end(), std::back_inserter(finished));
      workers_.erase(split, workers_.end());
      // Registered before the worker starts, and under the same lock as the stop check, so the
      // destructor finds each descriptor that has a worker.
      openFds_.push_back(fd);
      auto done = std::make_shared<std::atomic<bool>>(false);
      workers_.push_back({std::thread([this, fd, done] {
                            serve(fd);
                            // Set after serve has returned, so joining a worker marked done takes
                            // hardly any time.
                            done->store(true);
                          }),
                          done});
    }
    for (Worker& w : finished) w.thread.join();
  }
}

void RecordingServer::serve(int fd) {
  // Removing and closing happen under one lock. Otherwise the destructor could shut down a
  // descriptor number that was already closed and reused.
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    std::erase(openFds_, fd);
    ::close(fd);
  };
  std::string buffer;
  char chunk[16384];
  auto readMore = [&]() -> bool {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t headEnd;
  // Reads until the blank line that ends the headers. A client that closes earlier leaves no
  // record and no answered count.
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!readMore()) return finish();
  RecordedRequest request;
  const std::string head = buffer.substr(0, headEnd);
  // What remains in the buffer is the start of the body, which often arrives in the same read.
  buffer.erase(0, headEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const std::size_t sp1 = requestLine.find(' ');
  const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
  request.method = requestLine.substr(0, sp1);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // position 4.
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      const std::size_t first = value.find_first_not_of(" \t");
      // Strips the blanks after the colon only; the rest of the value is kept as sent.
      value = first == std::string::npos ? std::string() : value.substr(first);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  // Without a Content-Length the body counts as empty.
  std::size_t length = 0;
  if (auto cl = request.header("Content-Length")) length = std::stoul(*cl);
  // A client that sent this header may hold its body back until the interim reply arrives, so it
  // has to go out before the body is read.
  if (auto expect = request.header("Expect"); expect && sameNoCase(*expect, "100-continue"))
    sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  while (buffer.size() < length)
    if (!readMore()) return finish();
  request.body = buffer.substr(0, length);
  if (auto type = request.header("Content-Type"); type && type->find("x-www-form-urlencoded") != std::string::npos)
    request.form = decodeForm(request.body);

  std::size_t index;
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    // The number is taken under the same lock as the append, so it equals the request's position
    // in requests(). The responder is copied so that it can run unlocked and may itself call
    // setResponder or requests().
    index = records_.size();
    records_.push_back(request);
    responder = responder_;
  }
  changed_.notify_all();
  FixtureReply reply = responder ? responder(request, index) : FixtureReply{404, {}, "no responder"};
  // A stop during the delay means no reply is sent, as with a drop.
  const bool keepGoing = reply.delay.count() == 0 || sleepUnlessStopping(reply.delay);
  if (keepGoing && !reply.drop) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason(reply.status)) + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    sendAll(fd, out);
  }
  {
    std::lock_guard lock(mutex_);
    // Also counts dropped and cut-short replies. It comes after the send, so a client may hold its
    // reply a moment before the count rises.
    ++answered_;
  }
  changed_.notify_all();
  ::shutdown(fd, SHUT_RDWR);
  finish();
}

// ---- GameServerFixture ----

GameServerFixture::GameServerFixture()
    : server_([this](const RecordedRequest& request, std::size_t index) {
        // Runs on the worker threads. server_ is declared last in the class, so the members used
        // here exist before the first request and outlive the workers.
        std::function<std::optional<FixtureReply>(const RecordedRequest&, std::size_t)> rule;
        {
          std::lock_guard lock(mutex_);
          // A planned reply stays in the map and takes precedence over the rule.
          if (auto it = plan_.find(index); it != plan_.end()) return it->second;
          // Copied and called without the lock, because a rule may call echo or setLag, which lock
          // the same mutex.
          rule = rule_;
        }
        if (rule)
          if (std::optional<FixtureReply> r = rule(request, index)) return *r;
        return echo(request, index);
      }) {}

// A negative value puts the server clock ahead.
void GameServerFixture::setLag(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  lag_ = seconds;
}

void GameServerFixture::plan(std::size_t index, FixtureReply reply) {
  std::lock_guard lock(mutex_);
  plan_[index] = std::move(reply);
}

void GameServerFixture::setRule(std::function<std::optional<FixtureReply>(const RecordedRequest&, std::size_t)> rule) {
  std::lock_guard lock(mutex_);
  rule_ = std::move(rule);
}

FixtureReply GameServerFixture::echo(const RecordedRequest& request, std::size_t index) const {
  std::int64_t lag;
  {
    std::lock_guard lock(mutex_);
    lag = lag_;
  }
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::json reply;
  reply["batch"] = index;
  const std::string data = request.field("data").value_or("");
  // Parses without exceptions. Data "[1,2]" is echoed as the array [1,2]; text that is not JSON,
  // or a missing field, is echoed as a string.
  nlohmann::json messages = nlohmann::json::parse(data, nullptr, false);
  reply["messages"] = messages.is_discarded() ? nlohmann::json(data) : messages;
  FixtureReply out;
  // With a lag of 30, a system time of 1000 is reported as "970".
  out.headers = {{"Content-Type", "application/json"}, {"X-Time", std::to_string(now - lag)}};
  out.body = reply.dump();
  return out;
}

}  // namespace testing_support
