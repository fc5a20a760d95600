// `luahost serve DIR [--port P] [--idle-timeout S]`: a development content server on the loopback
// interface. It serves the files of a folder the way the nginx block of the deploy guide does (GET and
// HEAD of static files; the query, such as the "?v=" cache value, is ignored; dot files refused), so
// a game team can try an update before publishing it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "app/commands.h"

namespace {

namespace fs = std::filesystem;

// Connections served at once; more wait to be accepted.
constexpr std::size_t kMaxConnections = 1024;

std::string contentType(const fs::path& p) {
  const std::string ext = p.extension().string();
  if (ext == ".txt" || ext == ".sig" || ext == ".lua") return "text/plain; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

// A dot file or folder (".git", ".env", an editor's ".swp"): never served, as the nginx block denies
// them too.
bool hidden(const fs::path& rel) {
  for (const fs::path& part : rel)
    if (const std::string name = part.string(); !name.empty() && name.front() == '.') return true;
  return false;
}

struct Resolved {
  int status = 404;
  fs::path file;
};

// The file under `root` that `target` names: 404 for a path that is missing, not a regular file, or
// (through "..", an encoded slash or a symbolic link) outside the root; 403 for a dot file, by name
// or at the end of a link.
Resolved resolve(const fs::path& root, const std::string& target) {
  if (target.empty() || target.front() != '/') return {};
  const fs::path rel = fs::path(target.substr(1)).lexically_normal();
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return {};
  if (hidden(rel)) return {403, {}};
  std::error_code ec;
  const fs::path real = fs::canonical(root / rel, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  const auto [r, q] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r != root.end()) return {};
  if (hidden(real.lexically_relative(root))) return {403, {}};
  return {200, real};
}

// One thread per connection, up to a cap, instead of a small pool: an idle or slow connection then
// holds only its own thread until its timeout, never a turn that every other player waits for. At
// the cap the accept loop waits for a connection to end.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t cap) : cap_(cap) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ < cap_; });
    joinFinished(lock);
    ++running_;
    auto it = threads_.emplace(threads_.end());
    *it = std::thread([this, it, fn = std::move(fn)] {
      fn();
      std::lock_guard done(mutex_);
      --running_;
      finished_.push_back(it);
      changed_.notify_all();
    });
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0; });
    joinFinished(lock);
  }

 private:
  void joinFinished(std::unique_lock<std::mutex>&) {
    for (auto it : finished_) {
      it->join();
      threads_.erase(it);
    }
    finished_.clear();
  }

  const std::size_t cap_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  std::list<std::thread> threads_;
  std::vector<std::list<std::thread>::iterator> finished_;
};

// cpp-httplib listens with a backlog of 5, so a burst of connections waits for SYN retries of a
// second each; Linux takes another listen() on the listening socket as its new backlog.
void widenBacklog(int port) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    int accepting = 0;
    socklen_t size = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) continue;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port)
      ::listen(fd, SOMAXCONN);
  }
}

// An open file, closed when the last response part that reads it is done.
using SharedFd = std::shared_ptr<const int>;
SharedFd openFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return SharedFd(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
}

void serve(const std::string& dir, int port, int idleSeconds) {
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(root)) {
    std::cerr << "luahost: " << dir << " is not a folder\n";
    throw CLI::RuntimeError(2);
  }
  // Signals are taken by a waiting thread, not by a handler, so the server stops cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  httplib::Server server;
  server.new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
  // A connection that sends no request for this long is closed; a request or a reply that stalls as
  // long is dropped.
  server.set_keep_alive_timeout(idleSeconds);
  server.set_read_timeout(idleSeconds, 0);
  server.set_write_timeout(idleSeconds, 0);
  auto handler = [root](const httplib::Request& req, httplib::Response& res) {
    const Resolved found = resolve(root, req.path);
    SharedFd fd = found.status == 200 ? openFile(found.file) : nullptr;
    struct stat st {};
    if (!fd || ::fstat(*fd, &st) != 0) {
      res.status = found.status == 403 ? 403 : 404;
      res.set_content(res.status == 403 ? "forbidden\n" : "not found\n", "text/plain");
      return;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    // Streamed in 64 KB blocks from the open file, as a CDN would: a large package never sits whole in
    // memory, and the first bytes leave at once.
    res.set_content_provider(static_cast<std::size_t>(st.st_size), contentType(found.file),
                             [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               char block[64 * 1024];
                               const ssize_t n = ::pread(*fd, block, std::min(length, sizeof block), static_cast<off_t>(offset));
                               return n > 0 && sink.write(block, static_cast<std::size_t>(n));
                             });
  };
  server.Get(".*", handler);
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::cerr << req.method << " " << req.target << " " << res.status << "\n";
  });
  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0) {
    std::cerr << "luahost: cannot listen on 127.0.0.1:" << port << "\n";
    throw CLI::RuntimeError(1);
  }
  widenBacklog(bound);
  std::cout << "serving " << root.string() << " at http://127.0.0.1:" << bound << "/" << std::endl;
  std::thread listener([&server] { server.listen_after_bind(); });
  int sig = 0;
  sigwait(&signals, &sig);
  server.stop();
  listener.join();
}

}  // namespace

void addServeCommand(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  auto port = std::make_shared<int>(8000);
  auto idle = std::make_shared<int>(5);
  CLI::App* cmd = app.add_subcommand("serve", "Serve a content folder on 127.0.0.1 the way a CDN would (static files; "
                                              "the query is ignored; dot files refused), for trying updates locally. Stops on Ctrl-C.");
  cmd->add_option("DIR", *dir, "the folder to serve")->required();
  cmd->add_option("--port", *port, "the port; 0 picks a free one (printed on standard output)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--idle-timeout", *idle, "seconds a connection may stay silent (no request, or a stalled request or reply) before it is closed")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  cmd->callback([dir, port, idle] { serve(*dir, *port, *idle); });
}
