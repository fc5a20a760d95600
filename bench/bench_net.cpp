// The game-server batch: queueing 1 000, 10 000 and 100 000 messages, building the batch text and
// posting it through the request layer to a loopback server that keeps its connections, against the
// careful peer: one libcurl easy handle kept for every post (its connection reused), with the same
// headers, and the form body built once, the messages encoded straight into it. Before the
// benchmarks, a soak run prints what 10 000 messages do against a server that fails every fifth batch.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/http_server.h"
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

// A loopback server that answers 200 "ok" with an "X-Time" header (or 500 for every `failEvery`-th
// request) over connections it keeps; it keeps the "data" field when asked to.
class LoopbackServer {
 public:
  explicit LoopbackServer(int failEvery = 0, bool keepData = false)
      : failEvery_(failEvery), keepData_(keepData), server_([this](const bench_support::HttpRequestSeen& r) {
          return answer(r);
        }) {}
  std::string url() const { return server_.base() + "game"; }
  std::vector<std::string> data() {
    std::lock_guard lock(mutex_);
    return data_;
  }

 private:
  bench_support::HttpAnswer answer(const bench_support::HttpRequestSeen& r) {
    const bool fail = failEvery_ > 0 && (++count_ % static_cast<std::uint64_t>(failEvery_)) == 0;
    if (keepData_) {
      std::lock_guard lock(mutex_);
      data_.push_back((fail ? "F" : "S") + formValue(r.body, "data"));
    }
    bench_support::HttpAnswer a;
    if (fail) {
      a.status = 500;
      a.body = "fail";
    } else {
      a.headers = "X-Time: 1700000000\r\n";
      a.body = "ok";
    }
    return a;
  }

  int failEvery_;
  bool keepData_;
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;
  std::vector<std::string> data_;
  bench_support::HttpServer server_;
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
    // Frames until the reply; between frames the thread sleeps until the web worker hands something
    // back, as a loop with nothing else to do would (spinning would take the worker's core).
    while (!replied) {
      host.world->step();
      if (!replied) host.world->mainThread().waitForPost(std::chrono::milliseconds(1));
    }
    state.PauseTiming();
    host.nextWindow();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayerBatch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// The form encoding of each byte (itself for letters, digits and "-._~", else %XX), four bytes wide
// so that one copy without a branch writes any of them, and its length.
struct FormCodes {
  char code[256][4];
  unsigned char length[256];
  FormCodes() {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int c = 0; c < 256; ++c) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
      const char encoded[4] = {'%', kHex[c >> 4], kHex[c & 15], 0};
      const char plain[4] = {static_cast<char>(c), 0, 0, 0};
      std::memcpy(code[c], keep ? plain : encoded, 4);
      length[c] = keep ? 1 : 3;
    }
  }
};

// Writes `text` form-encoded at `out` (room for 3 bytes a byte and one more); returns the end.
char* encodeInto(char* out, const std::string& text) {
  static const FormCodes codes;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(out, codes.code[b], 4);
    out += codes.length[b];
  }
  return out;
}

void BM_CarefulCurlPost(benchmark::State& state) {
  LoopbackServer server;
  const auto texts = messages(static_cast<std::size_t>(state.range(0)));
  const std::string url = server.url();
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : net::HttpClient::batchHeaders("device", ""))
    headers = curl_slist_append(headers, (h.value.empty() ? h.name + ";" : h.name + ": " + h.value).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  std::size_t plain = 0;
  for (const std::string& t : texts) plain += t.size() + 1;
  // One buffer, sized once for the worst case and kept; each batch is encoded straight into it.
  const auto body = std::make_unique_for_overwrite<char[]>(3 * (plain + 2) + 16);
  for (auto _ : state) {
    char* p = body.get();
    std::memcpy(p, "data=%5B", 8);
    p += 8;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) {
        std::memcpy(p, "%2C", 3);
        p += 3;
      }
      p = encodeInto(p, texts[i]);
    }
    std::memcpy(p, "%5D", 3);
    p += 3;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p - body.get()));
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      state.SkipWithError("the post failed");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_CarefulCurlPost)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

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
  // The layer stays linear in the batch text: the same goal at every size.
  for (const char* n : {"1000", "10000", "100000"})
    bench::compare(std::string("net_batch_") + n + "_post", std::string("BM_LayerBatch/") + n,
                   std::string("BM_CarefulCurlPost/") + n, "<=", 1.3);
  const int rc = bench::runWithComparisons(argc, argv);
  curl_global_cleanup();
  return rc;
}
