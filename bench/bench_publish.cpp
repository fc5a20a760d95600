// `luahost publish` of a release that changes 1 000 files (100 MB) in a 10 000-file tree, against
// the floor of the same job done with the standard tools: `zip -r` of just the changed files plus
// `sha256sum` of both trees. Warm page cache; each side starts from an empty CDN folder. Ours also
// signs the package and the list, which the floor does not.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/compare.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
constexpr int kChanged = 1000;
constexpr std::size_t kChangedSize = 100 * 1000;  // 1 000 of them: 100 MB
constexpr std::size_t kOtherSize = 4000;

struct Trees {
  fs::path root, oldTree, newTree, key, changedList;
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Content as a game ships it: half text-like (compresses), half noise (does not).
std::string content(std::mt19937_64& rng, std::size_t n) {
  static const char* words[] = {"local ", "function ", "end\n", "return ", "self.", "if ", "then ", "sprite", "_id = ",
                                "{x = 1, y = 2}", "-- note\n", "panel"};
  std::string s;
  s.reserve(n);
  while (s.size() < n / 2) s += words[rng() % 12];
  while (s.size() < n) s.push_back(static_cast<char>(rng()));
  s.resize(n);
  return s;
}

Trees makeTrees() {
  Trees t;
  t.root = fs::temp_directory_path() / ("luahost-bench-publish-" + std::to_string(::getpid()));
  t.oldTree = t.root / "old";
  t.newTree = t.root / "new";
  t.changedList = t.root / "changed.txt";
  std::mt19937_64 rng(11);
  fs::create_directories(t.root);
  std::ofstream list(t.changedList);
  for (int i = 0; i < kFiles; ++i) {
    const bool changed = i % (kFiles / kChanged) == 0;
    const std::string rel = "res" + std::to_string(i / 100) + "/f" + std::to_string(i) + (i % 5 ? ".bin" : ".lua");
    fs::create_directories((t.oldTree / rel).parent_path());
    fs::create_directories((t.newTree / rel).parent_path());
    const std::size_t size = changed ? kChangedSize : kOtherSize;
    std::ofstream(t.oldTree / rel, std::ios::binary) << content(rng, size);
    if (changed) {
      // Same size: only the content tells, so both sides hash it.
      std::ofstream(t.newTree / rel, std::ios::binary) << content(rng, size);
      list << rel << "\n";
    } else {
      fs::create_hard_link(t.oldTree / rel, t.newTree / rel);
    }
  }
  list.close();
  t.key = t.root / "signing.key";
  run(std::string("'") + LUAHOST_EXE + "' keygen --secret '" + t.key.string() + "' >/dev/null 2>&1");
  return t;
}

Trees& trees() {
  static Trees t = makeTrees();
  return t;
}

void freshCdn(benchmark::State& state, const fs::path& cdn) {
  state.PauseTiming();
  fs::remove_all(cdn);
  state.ResumeTiming();
}

void BM_LuahostPublish(benchmark::State& state) {
  Trees& t = trees();
  const fs::path cdn = t.root / "cdn";
  const std::string cmd = std::string("'") + LUAHOST_EXE + "' publish --from '" + t.oldTree.string() + "' --to '" +
                          t.newTree.string() + "' --cdn '" + cdn.string() + "' --key '" + t.key.string() +
                          "' --game-version 1.0.0.2 --quiet >/dev/null";
  for (auto _ : state) {
    freshCdn(state, cdn);
    run(cmd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChanged * kChangedSize));
}

void BM_ZipAndSha256sum(benchmark::State& state) {
  Trees& t = trees();
  const fs::path cdn = t.root / "cdn-floor";
  const std::string cmd = "mkdir -p '" + cdn.string() + "' && cd '" + t.newTree.string() + "' && zip -q -r '" +
                          (cdn / "4.zip").string() + "' -@ <'" + t.changedList.string() + "' && find '" +
                          t.oldTree.string() + "' '" + t.newTree.string() +
                          "' -type f -print0 | xargs -0 sha256sum >/dev/null";
  for (auto _ : state) {
    freshCdn(state, cdn);
    run(cmd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kChanged * kChangedSize));
}

BENCHMARK(BM_LuahostPublish)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipAndSha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v zip >/dev/null && command -v sha256sum >/dev/null") != 0) {
    std::fprintf(stderr, "bench_publish: zip and sha256sum are needed for the floor\n");
    return 1;
  }
  bench::compare("publish_vs_zip_sha256sum", "BM_LuahostPublish", "BM_ZipAndSha256sum", "<=", 1.5);
  const int rc = bench::runWithComparisons(argc, argv);
  fs::remove_all(trees().root);
  return rc;
}
