// The game-server batch: queueing 1 000 messages, building the batch text and posting it through the
// request layer to a loopback server, against concatenating the same texts and posting that body once
// with curl's easy interface (the floor). Before the benchmarks, a soak run prints what 10 000
// messages do against a server that fails every fifth batch.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/loopback.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "net/http_client.h"
#include "net/net_types.h"
#include "net/network_manager.h"

namespace {

int hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string formValue(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  const std::size_t at = body.find(key);
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + key.size(); i < body.size() && body[i] != '&'; ++i) {
    if (body[i] == '+') out += ' ';
    else if (body[i] == '%' && i + 2 < body.size()) {
      out += static_cast<char>(hex(body[i + 1]) * 16 + hex(body[i + 2]));
      i += 2;
    } else out += body[i];
  }
  return out;
}

// A loopback server that reads each request whole and answers 200 "ok" (or 500 for every
// `failEvery`-th request), one connection at a time; it keeps the "data" field when asked to.
class LoopbackServer {
 public:
  explicit LoopbackServer(int failEvery = 0, bool keepData = false) : failEvery_(failEvery), keepData_(keepData) {
    thread_ = std::thread([this] { loop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/game"; }
  std::vector<std::string> data() {
    std::lock_guard lock(mutex_);
    return data_;
  }

 private:
  void loop() {
    char buf[65536];
    listener_.acceptEach(stop_, [&](int c) {
      std::string in;
      std::size_t need = std::string::npos;
      for (;;) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        const std::size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos && need == std::string::npos) {
          std::size_t length = 0;
          const std::size_t cl = in.find("Content-Length: ");
          if (cl != std::string::npos && cl < head) length = std::stoul(in.substr(cl + 16));
          need = head + 4 + length;
          if (in.find("Expect: 100-continue") < head) {
            const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            ::send(c, cont, sizeof cont - 1, MSG_NOSIGNAL);
          }
        }
        if (need != std::string::npos && in.size() >= need) break;
      }
      const bool fail = failEvery_ > 0 && (++count_ % failEvery_) == 0;
      if (keepData_) {
        std::lock_guard lock(mutex_);
        data_.push_back((fail ? "F" : "S") + formValue(in.substr(in.find("\r\n\r\n") + 4), "data"));
      }
      const std::string reply = fail ? "HTTP/1.1 500 Fail\r\nContent-Length: 4\r\nConnection: close\r\n\r\nfail"
                                     : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Time: 1700000000\r\n"
                                       "Connection: close\r\n\r\nok";
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
    });
  }

  bench_support::LoopbackListener listener_;
  int failEvery_;
  bool keepData_;
  std::uint64_t count_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> data_;
};

class Callback final : public engine::Callable {
 public:
  explicit Callback(std::function<void(const std::string&)> f) : f_(std::move(f)) {}
  std::vector<engine::Value> call(std::span<const engine::Value> args) const override {
    f_(args.empty() ? std::string() : args[0].asString());
    return {};
  }
  bool equals(const engine::Callable& o) const override { return this == &o; }
  bool alive() const override { return true; }

 private:
  std::function<void(const std::string&)> f_;
};

// A world with the protocol manager, pointed at `url`; frames take no game time unless stepped on.
struct Host {
  engine::FixedClock* clock;
  std::unique_ptr<engine::World> world;
  net::NetworkManager* network = nullptr;
  explicit Host(const std::string& url) {
    auto c = std::make_unique<engine::FixedClock>(0.0);
    clock = c.get();
    world = std::make_unique<engine::World>(std::move(c));
    world->time().maximumDeltaTime = 100;
    frame::AppFacade::Reset();
    net::registerNetTypes();
    frame::AppConst::webServer = url;
    engine::GameObject::create("GameManager");
    frame::AppFacade::Instance().AddManager(frame::ManagerName::Network, "NetworkManager");
    network = frame::AppFacade::Instance().GetManager<net::NetworkManager>(frame::ManagerName::Network);
    world->step();
  }
  ~Host() {
    world.reset();
    frame::AppFacade::Reset();
  }
  // Moves game time past the batch spacing.
  void nextWindow() {
    clock->advance(5.01);
    world->step();
  }
};

std::vector<std::string> messages(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(R"({"cmd":"move","seq":)" + std::to_string(i) + R"(,"x":12.5,"y":-3.25,"note":"abcdefghij"})");
  return out;
}

void BM_LayerBatch(benchmark::State& state) {
  LoopbackServer server;
  Host host(server.url());
  const auto texts = messages(static_cast<std::size_t>(state.range(0)));
  bool replied = false;
  auto fn = std::make_shared<Callback>([&](const std::string&) { replied = true; });
  for (auto _ : state) {
    replied = false;
    for (const std::string& m : texts) host.network->sendMessageString(m, fn, 0);
    // Frames until the reply; between frames the thread gives way, as a paced game loop would.
    while (!replied) {
      host.world->step();
      std::this_thread::yield();
    }
    state.PauseTiming();
    host.nextWindow();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayerBatch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

void BM_ConcatAndCurlPost(benchmark::State& state) {
  LoopbackServer server;
  const auto texts = messages(static_cast<std::size_t>(state.range(0)));
  const std::string url = server.url();
  for (auto _ : state) {
    std::string batch = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) batch += ',';
      batch += texts[i];
    }
    batch += ']';
    CURL* curl = curl_easy_init();
    char* escaped = curl_easy_escape(curl, batch.data(), static_cast<int>(batch.size()));
    const std::string body = std::string("data=") + escaped;
    curl_free(escaped);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  }
}
BENCHMARK(BM_ConcatAndCurlPost)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// 10 000 messages, a few per frame over game time, against a server that fails every fifth batch.
void soak() {
  LoopbackServer server(5, true);
  Host host(server.url());
  std::size_t replies = 0, envelopes = 0;
  auto fn = std::make_shared<Callback>([&](const std::string& t) {
    if (t == net::kErrorEnvelope) ++envelopes;
    else ++replies;
  });
  constexpr int kMessages = 10000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kMessages; ++i) {
    host.network->sendMessageString("m" + std::to_string(i), fn, 0);
    if (i % 25 == 24) {
      host.clock->advance(0.5);
      host.world->step();
      // One batch at a time, so batches reach the server in the order they leave.
      while (net::HttpClient::Instance()->web().pending() > 0) host.world->step();
    }
  }
  for (int i = 0; i < 4; ++i) {
    host.nextWindow();
    while (net::HttpClient::Instance()->web().pending() > 0) host.world->step();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string, int> seen;
  std::size_t failedBatches = 0, lost = 0, delivered = 0;
  for (const std::string& d : server.data()) {
    const bool failed = d[0] == 'F';
    failedBatches += failed;
    const std::string inner = d.substr(2, d.size() - 3);
    std::size_t s = 0;
    for (;;) {
      const std::size_t comma = inner.find(',', s);
      ++seen[inner.substr(s, comma - s)];
      (failed ? lost : delivered) += 1;
      if (comma == std::string::npos) break;
      s = comma + 1;
    }
  }
  std::size_t duplicated = 0;
  for (const auto& [m, n] : seen) duplicated += n > 1;
  std::printf("soak: %d messages sent, %zu batches (%zu failed), %zu replies, %zu envelopes, %zu messages delivered, "
              "%zu dropped with failed batches, %zu never sent, %zu duplicated, %.1f s\n",
              kMessages, server.data().size(), failedBatches, replies, envelopes, delivered, lost,
              static_cast<std::size_t>(kMessages) - seen.size(), duplicated, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  engine::log::setEnabled(false);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  soak();
  bench::compare("net_batch_1000_post", "BM_LayerBatch/1000", "BM_ConcatAndCurlPost/1000", "<=", 1.5);
  // The same at ten times the size: the layer stays linear in the batch text.
  bench::compare("net_batch_10000_post", "BM_LayerBatch/10000", "BM_ConcatAndCurlPost/10000", "<=", 1.5);
  const int rc = bench::runWithComparisons(argc, argv);
  curl_global_cleanup();
  return rc;
}
