// Feeds arbitrary bytes to the timeline reader: it must refuse them with a ContentError or read an
// asset that plays to its end, never crash. One clip class is registered so that settings are read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/animation/timeline.h"
#include "engine/content/content_error.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"

namespace {

class FuzzClip : public engine::TimelineClipBehaviour {
 public:
  std::string label;
  double amount = 0;
  bool flag = false;
  // A clip may jump or pause its player from a notification; both paths get exercised.
  void OnClipStart(const Context& c) override {
    if (flag) c.player.setTime(amount);
  }
  void OnClipPause(const Context& c) override {
    if (amount < 0.5) c.player.Pause();
  }
  static void bind(engine::TypeRegistry::Builder<FuzzClip>& c) {
    c.base<engine::TimelineClipBehaviour>();
    c.field("label", &FuzzClip::label);
    c.field("amount", &FuzzClip::amount);
    c.field("flag", &FuzzClip::flag);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (engine::registerEngineTypes(), engine::registry().add<FuzzClip>("FuzzClip"), true);
  (void)registered;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<engine::TimelineAsset> asset;
  try {
    asset = engine::TimelineAsset::fromJson(text, "fuzz.timeline");
  } catch (const engine::ContentError&) {
    return 0;
  }
  engine::World world(std::make_unique<engine::FixedClock>(0.25));
  auto* player = engine::GameObject::create("p")->AddComponent<engine::TimelinePlayer>();
  player->wrapMode = engine::TimelinePlayer::WrapMode::Loop;
  player->setAsset(asset);
  for (int round = 0; round < 3; ++round) {
    player->Play();
    for (int i = 0; i < 8; ++i) world.step();
  }
  player->Stop();
  return 0;
}
