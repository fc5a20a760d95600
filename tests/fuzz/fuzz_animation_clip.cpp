// Feeds arbitrary bytes to the animation clip reader: it must refuse them with a ContentError or read
// a clip that plays, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/animation/animation_types.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (engine::registerAnimationTypes(), true);
  (void)registered;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<engine::AnimationClip> clip;
  try {
    clip = engine::AnimationClip::parse(text, "fuzz.anim");
  } catch (const engine::ContentError&) {
    return 0;
  }
  engine::World world(std::make_unique<engine::FixedClock>(0.5));
  auto* a = engine::GameObject::create("o")->AddComponent<engine::Animation>();
  a->AddClip(clip);
  a->Play(clip->name);
  for (int i = 0; i < 4; ++i) world.step();
  return 0;
}
