// `luahost serve` as a developer's stand-in for the CDN: what it serves and refuses, that a large file
// goes out without being held in memory, and that idle connections neither pile up nor stall it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// `luahost serve FOLDER --port 0 ...`, with the port it printed.
struct Serve {
  std::unique_ptr<e2e::Process> process;
  int port = 0;
  explicit Serve(const TempDir& folder, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"serve", folder.str(), "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<e2e::Process>(args);
    static const std::regex line(R"(at http://127\.0\.0\.1:(\d+)/)");
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::smatch m;
      const std::string out = process->outSoFar();
      if (std::regex_search(out, m, line)) port = std::stoi(m[1]);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  httplib::Client client(int seconds = 10) const {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(seconds, 0);
    c.set_read_timeout(seconds, 0);
    return c;
  }
};

// A connected socket that never sends anything; closed when it goes.
class IdleConnection {
 public:
  explicit IdleConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~IdleConnection() { ::close(fd_); }
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;
  bool connected() const { return connected_; }
  // True once the server has closed it, waiting at most `seconds`.
  bool closedByServerWithin(int seconds) const {
    timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The most resident memory the process has had, in bytes (0 when unknown).
std::size_t peakResident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

TEST(ServeCommand, ServesFilesAndRefusesDotFilesAsTheNginxBlockDoes) {
  TempDir cdn;
  cdn.write("version.txt", "header\n");
  cdn.write("sub/4.zip", "PK-bytes");
  cdn.write(".env", "SECRET=1");
  cdn.write("sub/.git/config", "[core]");
  cdn.write("sub/.4.zip.swp", "editor");
  fs::create_symlink(cdn.path() / ".env", cdn.path() / "innocent.txt");
  TempDir outside;
  outside.write("x.txt", "outside");
  fs::create_symlink(outside.path() / "x.txt", cdn.path() / "away.txt");
  Serve server(cdn);
  ASSERT_NE(server.port, 0) << server.process->errSoFar();
  auto client = server.client();

  const struct {
    const char* path;
    int status;
    const char* body;  // for 200
  } cases[] = {
      {"/version.txt?v=1700000000", 200, "header\n"},
      {"/sub/4.zip", 200, "PK-bytes"},
      {"/.env", 403, nullptr},
      {"/sub/.git/config", 403, nullptr},
      {"/sub/.4.zip.swp", 403, nullptr},
      {"/innocent.txt", 403, nullptr},
      {"/away.txt", 404, nullptr},
      {"/sub/%2E%2E/%2E%2E/etc/passwd", 404, nullptr},
      {"/missing.zip", 404, nullptr},
      {"/sub", 404, nullptr},
  };
  for (const auto& c : cases) {
    const auto r = client.Get(c.path);
    ASSERT_TRUE(r) << c.path << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.status) << c.path;
    if (c.body) EXPECT_EQ(r->body, c.body) << c.path;
    else EXPECT_EQ(r->body.find("SECRET"), std::string::npos) << c.path;
  }
  const auto head = client.Head("/sub/4.zip");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "8");
  EXPECT_TRUE(head->body.empty());
}

TEST(ServeCommand, ALargeFileIsStreamedNotHeldInMemory) {
  TempDir cdn;
  constexpr std::size_t kSize = std::size_t{768} << 20;
  // Sparse: the test makes no 768 MB of disk writes.
  { std::ofstream(cdn.path() / "big.zip"); }
  fs::resize_file(cdn.path() / "big.zip", kSize);
  Serve server(cdn);
  ASSERT_NE(server.port, 0) << server.process->errSoFar();
  // Measured from the idle server's own peak: a sanitizer build starts far larger than a plain one.
  const std::size_t idle = peakResident(server.process->pid());
  ASSERT_GT(idle, 0u) << "no VmHWM for the server";
  auto client = server.client(60);
  std::size_t received = 0;
  const auto r = client.Get("/big.zip", [&](const char*, std::size_t n) {
    received += n;
    return true;
  });
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(received, kSize);
  const std::size_t peak = peakResident(server.process->pid());
  EXPECT_LT(peak - idle, kSize / 3) << "the server grew by " << peak - idle << " bytes at its peak";
}

TEST(ServeCommand, FiveHundredIdleConnectionsDoNotStallItAndAreClosed) {
  TempDir cdn;
  cdn.write("version.txt", "header\n");
  Serve server(cdn, {"--idle-timeout", "2"});
  ASSERT_NE(server.port, 0) << server.process->errSoFar();
  std::vector<std::unique_ptr<IdleConnection>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<IdleConnection>(server.port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // A player asking now is answered at once, not after the idle ones have timed out in turn.
  auto client = server.client(5);
  const auto r = client.Get("/version.txt");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "header\n");
  // And the idle ones do not stay: each is closed after the idle timeout.
  EXPECT_TRUE(idle.front()->closedByServerWithin(20));
  EXPECT_TRUE(idle.back()->closedByServerWithin(20));
}

}  // namespace
