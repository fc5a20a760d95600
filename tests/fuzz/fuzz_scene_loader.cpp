// Feeds arbitrary bytes to the scene and template loader: it must refuse them with a ContentError or
// load them, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/content/scene_loader.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (engine::registerEngineTypes(), true);
  (void)registered;
  engine::World world(std::make_unique<engine::FixedClock>(0.1));
  engine::SceneLoader loader(".");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    loader.loadSceneFromText("fuzz", text, "fuzz.json");
    world.step();
  } catch (const engine::ContentError&) {
  }
  try {
    loader.instantiateFromText(text, "fuzz.json");
  } catch (const engine::ContentError&) {
  }
  return 0;
}
