// UPK pack and unpack against GNU tar (`tar -cf` / `tar -xf`, run as a subprocess) on the same tree,
// warm page cache, with and without a progress callback; and the peak memory of each direction,
// measured in a child process of its own. The default tree is 2 000 files / 200 MB;
// LUAHOST_UPK_BENCH_FULL=1 uses 10 000 files / 1 GB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/compare.h"
#include "delivery/upk_folder_change.h"
#include "engine/core/log.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path root;  // holds src/, the archives and the output folders
  fs::path src;
  std::int64_t bytes = 0;
  int files = 0;
};

bool fullSize() {
  const char* v = std::getenv("LUAHOST_UPK_BENCH_FULL");
  return v && std::string(v) == "1";
}

// Files in folders of 50, scripts three levels deep as content trees have them, sizes spread evenly
// around the mean so that small and large files both count.
Tree makeTree() {
  Tree t;
  const int files = fullSize() ? 10000 : 2000;
  const std::int64_t total = fullSize() ? 1000LL * 1000 * 1000 : 200LL * 1000 * 1000;
  t.root = fs::temp_directory_path() / ("luahost-bench-upk-" + std::to_string(::getpid()));
  t.src = t.root / "src";
  fs::create_directories(t.src);
  std::mt19937_64 rng(7);
  const std::int64_t mean = total / files;
  std::uniform_int_distribution<std::int64_t> size(0, 2 * mean);
  std::vector<char> block(static_cast<std::size_t>(2 * mean + 1));
  for (auto& c : block) c = static_cast<char>(rng());
  for (int i = 0; i < files; ++i) {
    const int folder = i / 50;
    const bool lua = i % 5 == 0;
    const fs::path dir = lua ? t.src / "Logic" / ("m" + std::to_string(folder)) / "sub" : t.src / ("res" + std::to_string(folder));
    fs::create_directories(dir);
    const std::int64_t n = size(rng);
    std::ofstream(dir / ("f" + std::to_string(i) + (lua ? ".lua" : ".bin")), std::ios::binary)
        .write(block.data(), static_cast<std::streamsize>(n));
    t.bytes += n;
    ++t.files;
  }
  return t;
}

Tree& tree() {
  static Tree t = makeTree();
  return t;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void BM_UpkPack(benchmark::State& state) {
  Tree& t = tree();
  const bool progress = state.range(0) != 0;
  std::int64_t last = 0;
  delivery::CustomerProgressDelegate report;
  if (progress) report = [&last](std::int64_t, std::int64_t done) { last = done; };
  const std::string out = (t.root / "bench.upk").string();
  for (auto _ : state) delivery::UPKFolderChange::PackFolder(t.src.string(), out, report);
  benchmark::DoNotOptimize(last);
  state.SetBytesProcessed(state.iterations() * t.bytes);
}

void BM_TarPack(benchmark::State& state) {
  Tree& t = tree();
  const std::string cmd = "tar -cf '" + (t.root / "bench.tar").string() + "' -C '" + t.root.string() + "' src";
  for (auto _ : state) run(cmd);
  state.SetBytesProcessed(state.iterations() * t.bytes);
}

// Each unpack goes into a fresh folder; removing the previous one is not timed.
void freshFolder(benchmark::State& state, const fs::path& folder) {
  state.PauseTiming();
  fs::remove_all(folder);
  fs::create_directories(folder);
  state.ResumeTiming();
}

void BM_UpkUnpack(benchmark::State& state) {
  Tree& t = tree();
  const std::string archive = (t.root / "unpack.upk").string();
  if (!fs::exists(archive)) delivery::UPKFolderChange::PackFolder(t.src.string(), archive);
  const bool progress = state.range(0) != 0;
  std::int64_t last = 0;
  delivery::CustomerProgressDelegate report;
  if (progress) report = [&last](std::int64_t, std::int64_t done) { last = done; };
  const fs::path out = t.root / "upk-out";
  for (auto _ : state) {
    freshFolder(state, out);
    delivery::UPKFolderChange::Unpack(archive, out.string() + "/", report, false);
  }
  benchmark::DoNotOptimize(last);
  state.SetBytesProcessed(state.iterations() * t.bytes);
}

void BM_TarUnpack(benchmark::State& state) {
  Tree& t = tree();
  const fs::path archive = t.root / "unpack.tar";
  if (!fs::exists(archive)) run("tar -cf '" + archive.string() + "' -C '" + t.root.string() + "' src");
  const fs::path out = t.root / "tar-out";
  for (auto _ : state) {
    freshFolder(state, out);
    run("tar -xf '" + archive.string() + "' -C '" + out.string() + "'");
  }
  state.SetBytesProcessed(state.iterations() * t.bytes);
}

BENCHMARK(BM_UpkPack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TarPack)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UpkUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TarUnpack)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The child side of the memory measurement: one pack or unpack, then its own high-water mark.
int peakChild(const std::string& what, const std::string& a, const std::string& b) {
  engine::log::setEnabled(false);
  if (what == "pack") delivery::UPKFolderChange::PackFolder(a, b, [](std::int64_t, std::int64_t) {});
  else delivery::UPKFolderChange::Unpack(a, b, [](std::int64_t, std::int64_t) {}, false);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) std::printf("%lld\n", std::atoll(line.c_str() + 6));
  return 0;
}

// Runs this program again as a child for one direction and returns its peak resident set in kB.
long long peakKb(const std::string& what, const std::string& a, const std::string& b) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  const std::string cmd = std::string("'") + self + "' --upk-peak " + what + " '" + a + "' '" + b + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  long long kb = -1;
  if (std::fscanf(p, "%lld", &kb) != 1) kb = -1;
  ::pclose(p);
  return kb;
}

void reportPeakMemory() {
  Tree& t = tree();
  const std::string archive = (t.root / "peak.upk").string();
  const fs::path out = t.root / "peak-out";
  fs::create_directories(out);
  const long long packKb = peakKb("pack", t.src.string(), archive);
  const long long unpackKb = peakKb("unpack", archive, out.string() + "/");
  const double treeMb = static_cast<double>(t.bytes) / 1e6;
  std::printf("upk_pack_peak_memory (%d files, %.0f MB): %.1f MB (goal < 64 MB)%s\n", t.files, treeMb,
              static_cast<double>(packKb) / 1024, packKb >= 0 && packKb < 64 * 1024 ? "" : "  MISSED");
  std::printf("upk_unpack_peak_memory (%d files, %.0f MB): %.1f MB (goal < 64 MB)%s\n", t.files, treeMb,
              static_cast<double>(unpackKb) / 1024, unpackKb >= 0 && unpackKb < 64 * 1024 ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--upk-peak") == 0) return peakChild(argv[2], argv[3], argv[4]);
  engine::log::setEnabled(false);
  // Throughput at least 0.8x tar's: our time at most 1.25x tar's.
  bench::compare("upk_pack_vs_tar", "BM_UpkPack/0", "BM_TarPack", "<=", 1.25);
  bench::compare("upk_pack_progress_vs_tar", "BM_UpkPack/1", "BM_TarPack", "<=", 1.25);
  bench::compare("upk_unpack_vs_tar", "BM_UpkUnpack/0", "BM_TarUnpack", "<=", 1.25);
  bench::compare("upk_unpack_progress_vs_tar", "BM_UpkUnpack/1", "BM_TarUnpack", "<=", 1.25);
  const int rc = bench::runWithComparisons(argc, argv);
  reportPeakMemory();
  fs::remove_all(tree().root);
  return rc;
}
