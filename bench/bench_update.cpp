// The first-run extraction of 10 000 packaged files, paced at 60 frames per second, against `cp -r`
// of the same folder. And the start-up update of 20 signed packages of 1 MB each from a loopback server, against the careful
// peer: one process with one reused libcurl handle that fetches the signed configuration, the signed
// version list and each package with its signature record, checks the same Ed25519 records (SHA-512
// of every byte, hashed as the bytes arrive), and applies each package with libzip with the same
// durability as the host: a journal made durable before the files move, every file written under a
// temporary name and renamed into place, the versions made durable after. The host runs twice: frames
// stepped as fast as they go, and paced at 60 frames per second by the player's own frame loop.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/compare.h"
#include "bench/support/http_server.h"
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
#include "frame/event_manager.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"

namespace {

namespace fs = std::filesystem;
// The packages carry content versions 4 to 23 on top of a start at 3, so a complete update ends at
// 3 + 20 = 23, the number both the host and the peer are checked against.
constexpr int kPackages = 20;
constexpr std::size_t kPackageBytes = 1 << 20;

// Builds the archive in a temporary file and reads it back whole. The file name depends only on
// the process id, so calls must come one after another.
std::string makeZip(const std::string& name, const std::string& bytes) {
  const fs::path tmp = fs::temp_directory_path() / ("luahost-bench-" + std::to_string(::getpid()) + ".zip");
  int err = 0;
  zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
  // The source was made without copying or taking over the buffer. libzip reads it when the
  // archive is closed, so bytes has to stay alive and unchanged until zip_close.
  const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  // Stored without compression, so unpacking costs the copying of the full megabyte and no
  // inflating.
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  zip_close(z);
  std::ifstream in(tmp, std::ios::binary);
  std::string out(std::istreambuf_iterator<char>(in), {});
  fs::remove(tmp);
  return out;
}

// Everything the update benchmarks download, with the key pair that signs it. The server answers
// from the files map, so the map has to outlive the server.
struct Release {
  delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  std::map<std::string, std::string> files;
  std::unique_ptr<bench_support::HttpServer> server;
  fs::path root = fs::temp_directory_path() / ("luahost-bench-update-" + std::to_string(::getpid()));

  // The name is signed along with the bytes. verifyRecord compares it with the file asked for, so
  // a record made for 4.zip does not pass for 5.zip.
  std::string sign(const std::string& name, const std::string& bytes) const {
    return delivery::signContent(
        name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        keys.secretKey);
  }

  Release() {
    // A fixed seed gives the same package contents in every run; only the signing keys differ.
    std::mt19937_64 rng(7);
    // Versions 1 to 3 are listed but have no package on the server. They are not newer than the
    // starting version 3, so the peer passes over these rows.
    std::string manifest = "versionNum|zipName|isMandatory|zipSize|gameVersion\n1|1|1|1|a\n2|2|1|1|a\n3|3|1|1|a\n";
    for (int v = 4; v < 4 + kPackages; ++v) {
      std::string bytes(kPackageBytes, '\0');
      // Filled eight bytes at a time. The package size is a multiple of 8, so no tail is left at
      // zero.
      for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t x = rng();
        std::memcpy(&bytes[i], &x, 8);
      }
      const std::string zip = makeZip("pkg/" + std::to_string(v) + ".bin", bytes);
      const std::string name = std::to_string(v) + ".zip";
      files["/" + name] = zip;
      files["/" + name + ".sig"] = sign(name, zip);
      // The size column is in KB, one above the whole number of KB. An archive slightly larger
      // than 1 MB, at 1,048,576 bytes plus its zip headers, gives 1024 + 1 = 1025.
      manifest += std::to_string(v) + "|" + std::to_string(v) + "|1|" + std::to_string(zip.size() / 1024 + 1) +
                  "|1.0.0." + std::to_string(v) + "\n";
    }
    files["/version.txt"] = manifest;
    files["/version.txt.sig"] = sign("version.txt", manifest);
    files["/probe"] = "ok";
    // The files are all in place before the server answers anything.
    server = std::make_unique<bench_support::HttpServer>([this](const bench_support::HttpRequestSeen& r) {
      // The answer points at the string inside the map instead of carrying a copy, so an entry
      // must not be changed or erased while a request for it can be running.
      bench_support::HttpAnswer a;
      const auto it = files.find(r.path);
      if (it == files.end()) a.status = 404;
      else a.shared = &it->second;
      return a;
    });
    // The configuration contains the server's address, which is known only once the server exists,
    // so it and its record are added last. Inserting into a std::map leaves pointers to the
    // earlier entries valid.
    const std::string entry = R"({"version": "v1.0.0.1", "update": false, "app_url": "", "cdn": [")" + server->base() + R"("]})";
    files["/config"] = R"({"game": "bench", "android": [)" + entry + R"(], "ios": [)" + entry + "]}";
    files["/config.sig"] = sign("config", files["/config"]);
    fs::create_directories(root);
  }
  ~Release() {
    // The server stops first, while the map its answers point into still exists and before the
    // folder is removed.
    server.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call and then shared, so host and peer download the same bytes. Callers fetch
// it before their timing loop, which keeps the making and signing of 20 packages out of the
// measurement.
Release& release() {
  static Release r;
  return r;
}

// Creates the missing folders and replaces an existing file. The stream is a temporary, so the
// file is closed by the time the function returns.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// One start-up of the host that applies all 20 packages. Paced, every frame goes through the
// player's frame loop (World::run), which sleeps to the 60 fps frame boundary.
void hostUpdate(benchmark::State& state, bool paced) {
  Release& r = release();
  delivery::registerDeliveryTypes();
  // Summed over all passes and turned into an average by the counter at the end.
  double frames = 0;
  for (auto _ : state) {
    // Only the stretch from StartUp to the end of initialization is timed. Clearing the last
    // pass's files, building the world and taking it down again happen with the timer stopped.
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
    std::unique_ptr<engine::Clock> clock;
    if (paced) clock = std::make_unique<engine::RealClock>();
    else clock = std::make_unique<engine::FixedClock>(1.0 / 60);
    auto world = std::make_unique<engine::World>(std::move(clock));
    world->platform().dataFolder = data.string();
    world->platform().contentFolder = (r.root / "content").string();
    world->platform().overrideReachability(engine::Reachability::ViaLocalAreaNetwork);
    engine::Settings s;
    // File names are appended to the base with no separator, so it has to end in a slash for
    // config to arrive at the server as /config.
    const std::string base = r.server->base();
    // The host gets the same configuration address three times, and the public half of the key
    // pair that signed the files, so its checks run against the same records as the peer's.
    s.overlayText(R"({"server_config_urls": [")" + base + "config\", \"" + base + "config\", \"" + base +
                      R"(config"], "probe_url": ")" + base + R"(probe", "web_url": ")" + base +
                      R"(", "content_public_key": ")" + delivery::encodeBase64(r.keys.publicKey) + "\"}",
                  "bench.json");
    // Declared after the settings it refers to, so at the end of a pass it is destroyed before
    // they are.
    engine::SettingsScope scope(s);
    // The facade, the constants and the initialize flag outlive a pass. They are put back here so
    // that each pass starts like a fresh process.
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    frame::AppConst::applySettings(s);
    if (std::getenv("LUAHOST_BENCH_LOG")) frame::AppConst::packageType = 1;
    // Still true from the pass before; if it stayed so, the waiting loop could end before the
    // update had run.
    frame::GameManager::initialize = false;
    engine::GameObject::create("GameManager");
    const std::int64_t firstFrame = world->time().frameCount;
    state.ResumeTiming();
    frame::AppFacade::Instance().StartUp();
    // The game manager asks for its own frame rate at start-up; the run is paced at 60.
    world->time().targetFrameRate = 60;
    while (!frame::GameManager::initialize) {
      if (paced) world->run(1);
      else world->step();
    }
    state.PauseTiming();
    frames += static_cast<double>(world->time().frameCount - firstFrame);
    // Read before the store is closed. A missing entry counts as 3, which fails the check below,
    // so an update that recorded nothing is not taken for a finished one.
    const int reached = frame::DataManager::store().GetInt("CurrVersion", 3);
    frame::AppFacade::Reset();
    frame::DataManager::closeStore();
    world.reset();
    // A run that stopped early would look fast, so anything but version 23 turns the result into
    // an error.
    if (reached != 3 + kPackages) {
      state.SkipWithError(("the update stopped at content version " + std::to_string(reached)).c_str());
      break;
    }
    // The next pass begins by pausing the timer, which must be running at that point.
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

void BM_HostUpdate(benchmark::State& state) { hostUpdate(state, false); }
void BM_HostUpdatePaced60(benchmark::State& state) { hostUpdate(state, true); }

// ---- the careful peer ----

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// A download in progress: into memory, or into a file while its SHA-512 is taken.
struct Sink {
  // Where the body goes: when set, bytes are appended here and the descriptor, hash and size are
  // left alone; when null, fd must be open and sha initialized before the transfer starts.
  std::string* memory = nullptr;
  int fd = -1;
  crypto_hash_sha512_state sha;
  std::uint64_t size = 0;
  bool failed = false;
};

// libcurl calls this once for each piece of the body. Returning a count other than the one it was
// given makes it abort the transfer, which is how a failed disk write stops the download.
std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const std::size_t bytes = size * n;
  if (s->memory) {
    s->memory->append(data, bytes);
    return bytes;
  }
  crypto_hash_sha512_update(&s->sha, reinterpret_cast<const unsigned char*>(data), bytes);
  // write may take fewer bytes than offered, so the rest is offered again: of 16,384 bytes with
  // 10,000 taken, the second round starts at 10,000 and asks for 6,384.
  for (std::size_t off = 0; off < bytes;) {
    const ssize_t w = ::write(s->fd, data + off, bytes - off);
    if (w <= 0) {
      s->failed = true;
      return 0;
    }
    off += static_cast<std::size_t>(w);
  }
  s->size += bytes;
  return bytes;
}

// Each pair of characters becomes one byte, so a0 gives 160. A text that is not exactly 2n long is
// refused before out is touched; after a later failure out may be partly filled.
bool unhex(std::string_view text, std::uint8_t* out, std::size_t n) {
  if (text.size() != 2 * n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    if (std::sscanf(std::string(text.substr(2 * i, 2)).c_str(), "%2x", &v) != 1) return false;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

// The record's checks: the name it was signed for, the size, the SHA-512 of every byte, the expiry
// and the Ed25519 signature over the record before its signature line.
bool verifyRecord(const std::string& record, const std::string& name, std::uint64_t size,
                  const std::uint8_t (&digest)[64], const std::vector<std::uint8_t>& publicKey) {
  // The newline in the search text makes the match start a line, so the same word inside a value
  // is not taken for the signature line.
  const auto sigAt = record.find("\ned25519 ");
  if (record.rfind("luahost-signature 2\n", 0) != 0 || sigAt == std::string::npos) return false;
  // The signed part includes the newline before the signature line. With that newline at offset
  // 200, the signed part is 201 bytes and the base64 text starts at 200 + 9 = 209.
  const std::string_view head(record.data(), sigAt + 1);
  std::map<std::string, std::string> fields;
  // Starts after the format line. The signed part ends in a newline, so each search for a line end
  // succeeds. A name that occurs twice keeps its last value.
  for (std::size_t at = head.find('\n') + 1; at < head.size();) {
    const std::size_t end = head.find('\n', at);
    const std::string_view line = head.substr(at, end - at);
    const std::size_t sp = line.find(' ');
    fields[std::string(line.substr(0, sp))] = std::string(line.substr(sp + 1));
    at = end + 1;
  }
  std::uint8_t want[64];
  // A field absent from the record reads as an empty string, which matches neither a size nor a
  // 128-character digest, so an incomplete record is refused.
  if (fields["file"] != name || fields["size"] != std::to_string(size) || !unhex(fields["sha512"], want, 64) ||
      std::memcmp(want, digest, 64) != 0)
    return false;
  // An absent expiry is not the same as never: the empty text fails to parse as a date and the
  // record is refused.
  if (fields["expires"] != "never") {
    std::tm t{};
    // The trailing Z means UTC, hence timegm and not mktime, which would apply the local time
    // zone. A record expiring in the current second still passes.
    if (!strptime(fields["expires"].c_str(), "%Y-%m-%dT%H:%M:%SZ", &t) || timegm(&t) < std::time(nullptr)) return false;
  }
  std::string b64 = record.substr(sigAt + 9);
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  std::uint8_t sig[crypto_sign_BYTES];
  std::size_t sigLen = 0;
  // With no end pointer given, libsodium fails unless the whole text decodes. A shorter text can
  // still decode, so the length is checked separately.
  if (sodium_base642bin(sig, sizeof sig, b64.data(), b64.size(), nullptr, &sigLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      sigLen != sizeof sig)
    return false;
  // The fields compared above count only if this holds. The signature covers the record alone; the
  // content is tied to it through the size and the SHA-512. The key must hold 32 bytes, as
  // libsodium reads that many.
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                                     publicKey.data()) == 0;
}

// One object performs one update: the configuration, then the version list, then fetchPackage and
// apply for each package in turn. Every request goes through one curl handle, which lets libcurl
// reuse its connection.
class CarefulUpdater {
 public:
  CarefulUpdater(std::vector<std::uint8_t> publicKey, fs::path data)
      : curl_(curl_easy_init()), key_(std::move(publicKey)), data_(std::move(data)) {
    // Options stay on the handle between transfers, so the callback is set once and perform sets
    // only the address and the sink.
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl_.get(), CURLOPT_NOSIGNAL, 1L);
  }

  // A document with its record (beside it, the same query), both into memory; false unless both
  // came and the record holds.
  bool fetchSigned(const std::string& url, const std::string& query, const std::string& name, std::string& text) {
    std::string record;
    if (!get(url + query, &text) || !get(url + ".sig" + query, &record)) return false;
    std::uint8_t digest[64];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return verifyRecord(record, name, text.size(), digest, key_);
  }

  // A package: its record, then its bytes into a file, hashed as they come; kept only when they match.
  bool fetchPackage(const std::string& url, const std::string& query, const std::string& name, const fs::path& file) {
    std::string record;
    if (!get(url + ".sig" + query, &record)) return false;
    const fs::path part = file.string() + ".download";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    Sink sink;
    // Must come before the transfer, because the callback adds to this state from the first piece
    // on.
    crypto_hash_sha512_init(&sink.sha);
    sink.fd = fd;
    const bool got = perform(url + query, sink);
    ::close(fd);
    std::uint8_t digest[64];
    crypto_hash_sha512_final(&sink.sha, digest);
    // The size compared is the number of bytes written to the file, not a length announced by the
    // server.
    if (!got || !verifyRecord(record, name, sink.size, digest, key_)) return false;
    return ::rename(part.c_str(), file.c_str()) == 0;
  }

  // Applies a package: a durable journal, every entry to a temporary file, the renames, the durable
  // version record, and the package and journal removed.
  bool apply(const fs::path& package, int version) {
    if (!writeDurable(data_ / "update.journal", package.string() + "|" + std::to_string(version))) return false;
    int err = 0;
    zip_t* z = zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) return false;
    // Pairs of temporary and final path, in archive order, for the renames after the archive is
    // closed.
    std::vector<std::pair<fs::path, fs::path>> staged;
    std::vector<char> buffer(256 * 1024);
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
      const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      // Entry names are joined to the data folder, so an absolute name or one with two dots
      // anywhere in it ends the whole application, even a harmless a..b.
      if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) ok = false;
      // A name ending in a slash is a folder entry with no content; folders are created from the
      // paths of the files in them.
      if (!ok || name.back() == '/') continue;
      const fs::path target = data_ / name;
      fs::create_directories(target.parent_path());
      const fs::path temp = target.string() + ".unzip-tmp";
      zip_file_t* in = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // Copies at most 256 KB at a time, so a 1 MB entry takes at least four rounds. Once a write
      // has failed, ok stays false and nothing more is written.
      for (zip_int64_t n; in && out >= 0 && (n = zip_fread(in, buffer.data(), buffer.size())) > 0;)
        ok = ok && ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
      ok = ok && in && out >= 0;
      if (in) zip_fclose(in);
      if (out >= 0) ::close(out);
      staged.emplace_back(temp, target);
    }
    zip_discard(z);
    // Stops at the first rename that fails; files moved before it keep their new content.
    for (const auto& [temp, target] : staged) ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) return false;
    // Written only after every rename succeeded, so the recorded version does not run ahead of the
    // files in place.
    if (!writeDurable(data_ / "content_version.txt", std::to_string(version) + "\n")) return false;
    fs::remove(package);
    fs::remove(data_ / "update.journal");
    return true;
  }

 private:
  // The sink lives in the caller and the transfer finishes before this returns. The handle keeps
  // the old pointer afterwards, so both options are set again for every transfer.
  bool perform(const std::string& url, Sink& sink) {
    curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, &sink);
    long status = 0;
    // curl reports success for any completed exchange, a 404 included, so the status is checked as
    // well.
    const bool ok = curl_easy_perform(curl_.get()) == CURLE_OK &&
                    curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    return ok && !sink.failed;
  }
  bool get(const std::string& url, std::string* into) {
    Sink sink;
    sink.memory = into;
    // The callback appends, so text from an earlier download has to go first.
    into->clear();
    return perform(url, sink);
  }
  // Written under a temporary name, flushed to the disk, and renamed into place.
  static bool writeDurable(const fs::path& target, const std::string& text) {
    const fs::path temp = target.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure. The data is flushed before the rename, so the final name
    // is not given to text still waiting to reach the disk.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temp.c_str(), target.c_str()) == 0;
  }

  std::unique_ptr<CURL, CurlFree> curl_;
  std::vector<std::uint8_t> key_;
  fs::path data_;
};

void BM_CarefulPeer(benchmark::State& state) {
  Release& r = release();
  const fs::path data = r.root / "peer";
  const std::string base = r.server->base();
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::create_directories(data);
    state.ResumeTiming();
    // Made inside the timed part, so every pass pays for a new handle and a new connection.
    CarefulUpdater peer(r.keys.publicKey, data);
    std::string config, list;
    if (!peer.fetchSigned(base + "config", "", "config", config)) {
      state.SkipWithError("the configuration was refused");
      break;
    }
    const std::string cdn = nlohmann::json::parse(config)["android"][0]["cdn"][0].get<std::string>();
    // One stamp for the whole pass, shared by the version list and all packages.
    const std::string cache = "?v=" + std::to_string(std::time(nullptr));
    if (!peer.fetchSigned(cdn + "version.txt", cache, "version.txt", list)) {
      state.SkipWithError("the version list was refused");
      break;
    }
    int current = 3;
    std::istringstream lines(list);
    std::string line;
    // Skips the row of column names.
    std::getline(lines, line);
    bool ok = true;
    while (ok && std::getline(lines, line)) {
      int versionNum = 0, zipName = 0;
      // Only the first two columns are read. With current at 3, the rows 1 to 3 are skipped and 4
      // is the first to be applied.
      if (std::sscanf(line.c_str(), "%d|%d|", &versionNum, &zipName) != 2 || versionNum <= current) continue;
      const std::string name = std::to_string(zipName) + ".zip";
      const fs::path file = data / name;
      // The package is applied only if it was fetched and verified, and the first failure ends the
      // loop, so later versions never go on top of a missing one.
      ok = peer.fetchPackage(cdn + name, cache, name, file) && peer.apply(file, zipName);
      current = zipName;
    }
    // current moves on even when the package failed, so ok has to be checked along with it.
    if (!ok || current != 3 + kPackages) {
      state.SkipWithError("the peer's update failed");
      break;
    }
  }
}

// ---- first-run extraction ----

constexpr int kPackagedFiles = 10000;

// A packaged content folder of 10 000 files in folders of 100 (scripts, asset packages), 1 to 16 KB,
// listed in "files.txt".
struct Packaged {
  fs::path root = fs::temp_directory_path() / ("luahost-bench-extract-" + std::to_string(::getpid()));
  fs::path content = root / "content";
  Packaged() {
    std::mt19937_64 rng(11);
    // One random block serves all the generated files: each is a prefix of it, cut to its own
    // length.
    std::string block(16 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(rng());
    std::string list = "version.txt\nlua/Main.lua\nlua/Logic/Game.lua\nlua/Logic/Network.lua\ncommonprefabs/x.txt\n";
    write(content / "version.txt", "header\n");
    write(content / "lua/Main.lua", "function Main() end\n");
    write(content / "lua/Logic/Game.lua", "Game = {}\nfunction Game.LogTest() end\n");
    write(content / "lua/Logic/Network.lua", "Network = {}\n");
    write(content / "commonprefabs/x.txt", "x");
    // Five files are already written and listed above, so 9,995 more make 10,000. The list itself
    // is not counted and not listed.
    for (int i = 0; i < kPackagedFiles - 5; ++i) {
      // Odd numbers become scripts and even ones asset packages: 4999 gives lua/m49/f4999.lua and
      // 5000 gives commonprefabs/p50/f5000panel.
      const std::string rel = (i % 2 ? "lua/m" : "commonprefabs/p") + std::to_string(i / 100) + "/f" + std::to_string(i) +
                              (i % 2 ? ".lua" : "panel");
      fs::create_directories((content / rel).parent_path());
      // The length is 1,024 plus 0 to 15,359, at most 16,383 bytes, so it never reads past the
      // 16,384-byte block.
      std::ofstream(content / rel, std::ios::binary).write(block.data(), static_cast<std::streamsize>(1024 + rng() % (15 * 1024)));
      list += rel + "|" + std::to_string(i) + "\n";
    }
    write(content / "files.txt", list);
  }
  ~Packaged() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Packaged& packaged() {
  static Packaged p;
  return p;
}

// A first start on a fresh installation, offline, paced at 60 fps by the player's frame loop, until
// the extraction announces its end ("Loading" 1).
void BM_HostFirstRunExtractionPaced60(benchmark::State& state) {
  Packaged& p = packaged();
  delivery::registerDeliveryTypes();
  double frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = p.root / "host";
    std::error_code ec;
    // With no data folder left from the pass before, the host finds nothing extracted and has to
    // do the first-run work again.
    fs::remove_all(data, ec);
    auto world = std::make_unique<engine::World>(std::make_unique<engine::RealClock>());
    world->platform().dataFolder = data.string();
    world->platform().contentFolder = p.content.string();
    world->platform().overrideReachability(engine::Reachability::NotReachable);
    engine::Settings s;
    engine::SettingsScope scope(s);
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    frame::AppConst::applySettings(s);
    frame::GameManager::initialize = false;
    engine::GameObject::create("GameManager");
    // The listener below holds a reference to this local, so no event may reach it after the pass
    // ends.
    bool extracted = false;
    state.ResumeTiming();
    frame::AppFacade::Instance().StartUp();
    world->time().targetFrameRate = 60;
    // Added after StartUp but before the first frame is run, so an announcement made during any of
    // the frames is heard.
    frame::LuaHelper::GetEventManager()->addListener(
        "Loading", frame::ManyParamsAction(&extracted, 1, [&extracted](const engine::ValueList& v) {
          // Once set it stays set: later Loading events with other values do not clear it, and an
          // event without values is ignored.
          extracted = extracted || (!v.empty() && v[0].asInt() == 1);
        }));
    const std::int64_t firstFrame = world->time().frameCount;
    while (!extracted) world->run(1);
    state.PauseTiming();
    frames += static_cast<double>(world->time().frameCount - firstFrame);
    // Looks for one file from the middle of the list, before the world is taken down.
    const bool complete = fs::exists(data / "brightvale/lua/m49/f4999.lua");
    frame::AppFacade::Reset();
    frame::DataManager::closeStore();
    world.reset();
    if (!complete) {
      state.SkipWithError("the extraction left files out");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

// `cp -r` of the same folder into a fresh one.
void BM_CpR(benchmark::State& state) {
  Packaged& p = packaged();
  const fs::path out = p.root / "cp";
  // The target must not exist when cp starts: into an existing folder, cp -r would place the copy
  // one level deeper. That is why every pass removes it first.
  const std::string command = "cp -r '" + p.content.string() + "' '" + out.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(out, ec);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp -r failed");
      break;
    }
  }
}

// Real time is what counts here: frame sleeps, disk waits and the separate cp process hardly show
// in this process's CPU time. The iteration count is fixed because each pass is long.
BENCHMARK(BM_HostFirstRunExtractionPaced60)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK(BM_HostUpdate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HostUpdatePaced60)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CarefulPeer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("LUAHOST_BENCH_LOG")) engine::log::setEnabled(false);
  engine::registerEngineTypes();
  // Both libraries are set up before any benchmark runs, since the first use of the shared release
  // already generates keys, signs files and starts the server.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (sodium_init() < 0) return 1;
  bench::compare("update_20x1MB_vs_careful_peer", "BM_HostUpdate", "BM_CarefulPeer", "<=", 1.2);
  bench::compare("update_20x1MB_paced_60fps_vs_careful_peer", "BM_HostUpdatePaced60", "BM_CarefulPeer", "<=", 2.0);
  bench::compare("first_run_extraction_10000_files_paced_60fps_vs_cp_r", "BM_HostFirstRunExtractionPaced60", "BM_CpR",
                 "<=", 2.0);
  const int rc = bench::runWithComparisons(argc, argv);
  curl_global_cleanup();
  return rc;
}
