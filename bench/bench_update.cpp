// The start-up update of 20 packages of 1 MB each from a loopback server, frames uncapped, against
// `curl` fetching the same files one after another plus `unzip -o` applying them.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "bench/support/compare.h"
#include "bench/support/loopback.h"
#include "delivery/content_signature.h"
#include "delivery/delivery_types.h"
#include "engine/content/settings.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"
#include "frame/app_const.h"
#include "frame/data_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"

namespace {

namespace fs = std::filesystem;
constexpr int kPackages = 20;
constexpr std::size_t kPackageBytes = 1 << 20;

// Serves files from memory, one connection at a time (the clients fetch one after another).
class FileServer {
 public:
  // `files` may gain entries until the first request arrives.
  explicit FileServer(const std::map<std::string, std::string>* files) : files_(files) {
    thread_ = std::thread([this] { loop(); });
  }
  ~FileServer() {
    stop_ = true;
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/"; }

 private:
  void loop() {
    char buf[8192];
    listener_.acceptEach(stop_, [&](int c) {
      std::string in;
      while (in.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      const auto sp1 = in.find(' ');
      const auto sp2 = in.find(' ', sp1 + 1);
      std::string path = sp1 == std::string::npos ? "" : in.substr(sp1 + 1, sp2 - sp1 - 1);
      path = path.substr(0, path.find('?'));
      const auto it = files_->find(path);
      const std::string& body = it == files_->end() ? empty_ : it->second;
      const std::string head = std::string(it == files_->end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
      for (std::size_t off = 0; off < body.size();) {
        const ssize_t n = ::send(c, body.data() + off, body.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      while (::recv(c, buf, sizeof buf, 0) > 0) {
      }
      ::close(c);
    });
  }
  const std::map<std::string, std::string>* files_;
  const std::string empty_;
  bench_support::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string makeZip(const std::string& name, const std::string& bytes) {
  const fs::path tmp = fs::temp_directory_path() / ("luahost-bench-" + std::to_string(::getpid()) + ".zip");
  int err = 0;
  zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
  const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  zip_close(z);
  std::ifstream in(tmp, std::ios::binary);
  std::string out(std::istreambuf_iterator<char>(in), {});
  fs::remove(tmp);
  return out;
}

struct Release {
  delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  std::map<std::string, std::string> files;
  std::unique_ptr<FileServer> server;
  fs::path root = fs::temp_directory_path() / ("luahost-bench-update-" + std::to_string(::getpid()));

  Release() {
    std::mt19937_64 rng(7);
    std::string manifest = "versionNum|zipName|isMandatory|zipSize|gameVersion\n1|1|1|1|a\n2|2|1|1|a\n3|3|1|1|a\n";
    auto sign = [this](const std::string& name, const std::string& bytes) {
      return delivery::signContent(
          name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
          keys.secretKey);
    };
    for (int v = 4; v < 4 + kPackages; ++v) {
      std::string bytes(kPackageBytes, '\0');
      for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t x = rng();
        std::memcpy(&bytes[i], &x, 8);
      }
      const std::string zip = makeZip("pkg/" + std::to_string(v) + ".bin", bytes);
      const std::string name = std::to_string(v) + ".zip";
      files["/" + name] = zip;
      files["/" + name + ".sig"] = sign(name, zip);
      manifest += std::to_string(v) + "|" + std::to_string(v) + "|1|" + std::to_string(zip.size() / 1024 + 1) +
                  "|1.0.0." + std::to_string(v) + "\n";
    }
    files["/version.txt"] = manifest;
    files["/version.txt.sig"] = sign("version.txt", manifest);
    files["/probe"] = "ok";
    server = std::make_unique<FileServer>(&files);
    const std::string base = server->base();
    const std::string entry = R"({"version": "v1.0.0.1", "update": false, "app_url": "", "cdn": [")" + base + R"("]})";
    files["/config"] = R"({"game": "bench", "android": [)" + entry + R"(], "ios": [)" + entry + "]}";
    fs::create_directories(root);
  }
  ~Release() {
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Release& release() {
  static Release r;
  return r;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// One start-up of the host that applies all 20 packages, frames stepped without pacing.
void BM_HostUpdate(benchmark::State& state) {
  Release& r = release();
  delivery::registerDeliveryTypes();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = r.root / "host";
    std::error_code ec;
    fs::remove_all(data, ec);
    // Already extracted: the update alone is measured.
    const fs::path app = data / "brightvale";
    write(app / "lua/Main.lua", "function Main() end\n");
    write(app / "lua/Logic/Game.lua", "Game = {}\nfunction Game.LogTest() end\n");
    write(app / "lua/Logic/Network.lua", "Network = {}\n");
    write(app / "version.txt", "header\n");
    write(app / "commonprefabs/x.txt", "x");
    auto world = std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
    world->platform().dataFolder = data.string();
    world->platform().contentFolder = (r.root / "content").string();
    world->platform().overrideReachability(engine::Reachability::ViaLocalAreaNetwork);
    engine::Settings s;
    const std::string base = r.server->base();
    s.overlayText(R"({"server_config_urls": [")" + base + "config\", \"" + base + "config\", \"" + base +
                      R"(config"], "probe_url": ")" + base + R"(probe", "web_url": ")" + base +
                      R"(", "content_public_key": ")" + delivery::encodeBase64(r.keys.publicKey) + "\"}",
                  "bench.json");
    engine::SettingsScope scope(s);
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    frame::AppConst::applySettings(s);
    if (std::getenv("LUAHOST_BENCH_LOG")) frame::AppConst::packageType = 1;
    frame::GameManager::initialize = false;
    engine::GameObject::create("GameManager");
    state.ResumeTiming();
    frame::AppFacade::Instance().StartUp();
    while (!frame::GameManager::initialize) world->step();
    state.PauseTiming();
    const int reached = frame::DataManager::store().GetInt("CurrVersion", 3);
    frame::AppFacade::Reset();
    frame::DataManager::closeStore();
    world.reset();
    if (reached != 3 + kPackages) {
      state.SkipWithError(("the update stopped at content version " + std::to_string(reached)).c_str());
      break;
    }
    state.ResumeTiming();
  }
}

// curl fetching the same 20 files one after another, each applied with unzip -o.
void BM_CurlUnzip(benchmark::State& state) {
  Release& r = release();
  if (std::system("command -v curl >/dev/null && command -v unzip >/dev/null") != 0) {
    state.SkipWithError("curl or unzip is not installed");
    return;
  }
  const fs::path dir = r.root / "peer";
  std::string script = "set -e; d='" + dir.string() + "'; mkdir -p \"$d/out\"; for v in $(seq 4 " +
                       std::to_string(3 + kPackages) + "); do curl -sf -o \"$d/$v.zip\" '" + r.server->base() +
                       "'$v.zip; unzip -o -q \"$d/$v.zip\" -d \"$d/out\"; done";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(dir, ec);
    state.ResumeTiming();
    if (std::system(script.c_str()) != 0)
      state.SkipWithError("curl + unzip failed");
  }
}

BENCHMARK(BM_HostUpdate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlUnzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("LUAHOST_BENCH_LOG")) engine::log::setEnabled(false);
  engine::registerEngineTypes();
  bench::compare("update_20x1MB_vs_curl_unzip", "BM_HostUpdate", "BM_CurlUnzip", "<=", 1.5);
  return bench::runWithComparisons(argc, argv);
}
