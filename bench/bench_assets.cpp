// Asset packages: loading a 50 MB package with its index against reading the file into memory (the
// floor), and a repeated package request against a plain hash-map find.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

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

struct Fixture {
  fs::path root = fs::temp_directory_path() / ("luahost-bench-assets-" + std::to_string(::getpid()));
  fs::path big;
  std::unique_ptr<engine::World> world;
  assets::ResourceManager* rm = nullptr;

  Fixture() {
    fs::create_directories(root / "brightvale");
    // 50 assets of 1 MB, stored as they are (audio is not compressed again), plus 200 small texts.
    std::mt19937_64 rng(7);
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
    big = root / "brightvale" / "shoppanel";
    engine::writeAssetPackage(big, "shoppanel", inputs);

    assets::registerAssetsTypes();
    world = std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
    world->platform().dataFolder = root.string();
    engine::GameObject::create("GameManager");
    frame::AppFacade::Instance().AddManager<assets::ResourceManager>(frame::ManagerName::Resource);
    rm = frame::AppFacade::Instance().GetManager<assets::ResourceManager>(frame::ManagerName::Resource);
  }
  ~Fixture() {
    engine::AssetPackage::UnloadAllAssetBundles(true);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The floor: the whole file into memory, as the package loader reads it.
void BM_ReadFile(benchmark::State& state) {
  const fs::path& p = fixture().big;
  for (auto _ : state) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPackage(benchmark::State& state) {
  const fs::path& p = fixture().big;
  for (auto _ : state) {
    engine::AssetPackage* pkg = engine::AssetPackage::LoadFromFile(p);
    benchmark::DoNotOptimize(pkg->entries().size());
    pkg->Unload(true);
  }
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondRequest(benchmark::State& state) {
  Fixture& f = fixture();
  f.rm->LoadAssetBundle("shoppanel");
  for (int i = 0; i < 15; ++i) f.rm->bundles["other" + std::to_string(i) + "panel"] = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(f.rm->LoadAssetBundle("shoppanel"));
}
BENCHMARK(BM_SecondRequest);

void BM_MapFind(benchmark::State& state) {
  std::unordered_map<std::string, void*> map;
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
  fixture();
  bench::compare("asset_package_load_vs_read", "BM_LoadPackage", "BM_ReadFile", "<=", 1.3);
  bench::compare("asset_package_second_request_vs_map_find", "BM_SecondRequest", "BM_MapFind", "<=", 2.0);
  return bench::runWithComparisons(argc, argv);
}
