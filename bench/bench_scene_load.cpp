// Loading a large scene: the loader must grow linearly with the object count (twice the objects, at
// most 2.2 times the time), and stay close to hand-written code that builds the same objects from the
// same JSON. Each iteration loads the scene and then unloads it, as the next scene change does, so
// the unload is part of the cost.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/compare.h"
#include "engine/audio/audio.h"
#include "engine/content/scene_loader.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/media_types.h"

namespace {

// `count` root objects, each with a position, a scale and a sound source with two saved fields.
std::string sceneText(int count) {
  std::string text = R"({"name": "big", "objects": [)";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += R"({"name": "o)" + std::to_string(i) + R"(", "transform": {"localPosition": [)" + std::to_string(i % 97) +
            R"(, 1.5, -2], "localScale": [1, 1, 1]}, "components": [{"type": "AudioSource", "fields": {"volume": 0.5, "loop": true}}]})";
  }
  return text + "]}";
}

std::unique_ptr<engine::World> makeWorld() {
  engine::registerMediaTypes();
  return std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
}

void BM_SceneLoad(benchmark::State& state) {
  const std::string text = sceneText(static_cast<int>(state.range(0)));
  auto world = makeWorld();
  engine::SceneLoader loader{std::filesystem::path()};
  auto loadAndUnload = [&] {
    loader.loadSceneFromText("big", text, "big.json");
    world->resetActiveScene("next");
  };
  // Once untimed, so every repetition measures memory the process already has.
  loadAndUnload();
  for (auto _ : state) loadAndUnload();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The peer: the same JSON parsed by nlohmann and the same objects made through the engine's typed
// calls, with no registry, no field lookup by name and no checks beyond the kinds it reads.
void BM_DirectSceneBuild(benchmark::State& state) {
  const std::string text = sceneText(static_cast<int>(state.range(0)));
  auto world = makeWorld();
  auto vec3 = [](const nlohmann::json& a) { return glm::vec3(a[0].get<float>(), a[1].get<float>(), a[2].get<float>()); };
  auto buildAndUnload = [&] {
    const nlohmann::json doc = nlohmann::json::parse(text);
    std::vector<std::unique_ptr<engine::GameObject>> built;
    built.reserve(doc["objects"].size());
    for (const nlohmann::json& o : doc["objects"]) {
      auto go = engine::GameObject::createDetached(o["name"].get<std::string>());
      const nlohmann::json& t = o["transform"];
      go->transform()->setLocalPosition(vec3(t["localPosition"]));
      go->transform()->setLocalScale(vec3(t["localScale"]));
      const nlohmann::json& fields = o["components"][0]["fields"];
      auto* source = go->AddComponent<engine::AudioSource>();
      source->volume = fields["volume"].get<float>();
      source->loop = fields["loop"].get<bool>();
      built.push_back(std::move(go));
    }
    world->resetActiveScene("big");
    for (auto& go : built) engine::GameObject::place(std::move(go));
    world->resetActiveScene("next");
  };
  buildAndUnload();
  for (auto _ : state) buildAndUnload();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SceneLoad)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSceneBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("scene_load_200k_vs_100k", "BM_SceneLoad/200000", "BM_SceneLoad/100000", "<=", 2.2);
  bench::compare("scene_load_100k_vs_direct_build", "BM_SceneLoad/100000", "BM_DirectSceneBuild/100000", "<=", 1.5);
  return bench::runWithComparisons(argc, argv);
}
