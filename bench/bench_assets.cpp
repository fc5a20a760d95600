// Asset packages: opening a 50 MB package with its index against mapping the file and reading its
// index (the floor), and a repeated package request against a plain hash-map find.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "assets/assets_types.h"
#include "assets/resource_manager.h"
#include "bench/support/compare.h"
#include "engine/content/asset_package.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/facade.h"
#include "frame/manager_name.h"

namespace fs = std::filesystem;

namespace {

// Builds everything the benchmarks share: the 50 MB package on disk, a world whose data folder is
// the temporary root, and the manager under test. The process id in the root's name keeps two runs
// at the same time from writing into each other's files. The manager pointer is borrowed, not
// owned.
struct Fixture {
  fs::path root = fs::temp_directory_path() / ("luahost-bench-assets-" + std::to_string(::getpid()));
  fs::path big;
  std::unique_ptr<engine::World> world;
  assets::ResourceManager* rm = nullptr;

  Fixture() {
    fs::create_directories(root / "brightvale");
    // 50 assets of 1 MB, stored as they are (audio is not compressed again), plus 200 small texts.
    std::mt19937_64 rng(7);
    // The fixed seed gives the same package bytes on every run. Each clip is 1 << 20 bytes, filled
    // by 131072 random words of 8 bytes.
    std::vector<engine::AssetInput> inputs;
    for (int i = 0; i < 50; ++i) {
      std::string bytes(1 << 20, '\0');
      for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
        const std::uint64_t v = rng();
        std::memcpy(bytes.data() + j, &v, 8);
      }
      inputs.push_back({"clip" + std::to_string(i), engine::AssetKind::AudioClip, "audio/clip" + std::to_string(i) + ".ogg", std::move(bytes)});
    }
    for (int i = 0; i < 200; ++i)
      inputs.push_back({"text" + std::to_string(i), engine::AssetKind::Text, "text/t" + std::to_string(i) + ".txt", "line\n"});
    // The name ends in "panel", which is what lets a repeated request take the manager's inline
    // table lookup.
    big = root / "brightvale" / "shoppanel";
    engine::writeAssetPackage(big, "shoppanel", inputs);

    assets::registerAssetsTypes();
    world = std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
    // Set before the manager is added, because the manager looks for its files below this folder.
    world->platform().dataFolder = root.string();
    engine::GameObject::create("GameManager");
    frame::AppFacade::Instance().AddManager<assets::ResourceManager>(frame::ManagerName::Resource);
    rm = frame::AppFacade::Instance().GetManager<assets::ResourceManager>(frame::ManagerName::Resource);
  }
  // Packages are unloaded first, while the world still exists and before their files are deleted.
  // The error code overload keeps a failed removal from throwing out of the destructor.
  ~Fixture() {
    engine::AssetPackage::UnloadAllAssetBundles(true);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call and kept until the program exits.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The floor: the file mapped, not read, and its index read from the zip's central directory and
// parsed; the assets' bytes stay on disk until something asks for them.
void BM_MapAndReadIndex(benchmark::State& state) {
  const fs::path& p = fixture().big;
  for (auto _ : state) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      state.SkipWithError("cannot open the package");
      break;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // A mapping stays valid after its descriptor is closed, so the descriptor is not needed past
    // this line.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads straight from the mapping, so the
    // archive must be closed before the unmapping.
    zip_source_t* src = zip_source_buffer_create(map, size, 0, &error);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    std::size_t assets = 0;
    if (z) {
      // A missing name gives a negative index, so the sign is tested before the cast to unsigned.
      const zip_int64_t at = zip_name_locate(z, "index.json", 0);
      zip_stat_t zs;
      zip_file_t* f = at >= 0 && zip_stat_index(z, static_cast<zip_uint64_t>(at), 0, &zs) == 0
                          ? zip_fopen_index(z, static_cast<zip_uint64_t>(at), 0)
                          : nullptr;
      if (f) {
        std::string index(static_cast<std::size_t>(zs.size), '\0');
        zip_fread(f, index.data(), zs.size);
        zip_fclose(f);
        assets = nlohmann::json::parse(index)["assets"].size();
      }
      zip_close(z);
    } else if (src) {
      // A successful open hands the source over to the archive, and closing that releases it.
      // After a failed open it still belongs to the caller.
      zip_source_free(src);
    }
    zip_error_fini(&error);
    ::munmap(map, size);
    // 50 clips plus 200 texts make 250. The count stays 0 when the archive or its index cannot be
    // opened, so those failures end here too.
    if (assets != 250) {
      state.SkipWithError("the index was not read");
      break;
    }
    benchmark::DoNotOptimize(assets);
  }
}
BENCHMARK(BM_MapAndReadIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPackage(benchmark::State& state) {
  const fs::path& p = fixture().big;
  for (auto _ : state) {
    engine::AssetPackage* pkg = engine::AssetPackage::LoadFromFile(p);
    benchmark::DoNotOptimize(pkg->entries().size());
    // Unloading inside the loop makes each pass open the package anew, and its cost is timed just
    // as the floor's unmapping is.
    pkg->Unload(true);
  }
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondRequest(benchmark::State& state) {
  Fixture& f = fixture();
  // This first request does the loading outside the timed loop. The 15 empty entries only fill the
  // table and are never requested.
  f.rm->LoadAssetBundle("shoppanel");
  for (int i = 0; i < 15; ++i) f.rm->bundles["other" + std::to_string(i) + "panel"] = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(f.rm->LoadAssetBundle("shoppanel"));
}
BENCHMARK(BM_SecondRequest);

void BM_MapFind(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
  // The stored address is just a non-null value and is never followed. With the 15 others the map
  // holds 16 entries.
  map["shoppanel"] = &map;
  for (int i = 0; i < 15; ++i) map["other" + std::to_string(i) + "panel"] = nullptr;
  const std::string key = "shoppanel";
  for (auto _ : state) {
    auto it = map.find(key);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
  }
}
BENCHMARK(BM_MapFind);

}  // namespace

int main(int argc, char** argv) {
  engine::log::setEnabled(false);
  // Writes the package before any benchmark starts, so that no timing includes it.
  fixture();
  bench::compare("asset_package_open_50MB_vs_map_and_index", "BM_LoadPackage", "BM_MapAndReadIndex", "<=", 2.0);
  bench::compare("asset_package_second_request_vs_map_find", "BM_SecondRequest", "BM_MapFind", "<=", 2.0);
  return bench::runWithComparisons(argc, argv);
}
