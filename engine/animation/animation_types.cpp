#include "engine/animation/animation_types.h"

#include <cmath>

#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/animation/animation_event.h"
#include "engine/animation/animation_skeleton.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/animation/timeline.h"
#include "engine/content/asset_package.h"
#include "engine/core/core_types.h"
#include "engine/core/world.h"

namespace engine {

void registerAnimationTypes() {
  static bool done = false;
  registerCoreTypes();
  if (done) return;
  done = true;
  TypeRegistry& r = registry();
  r.addEnum("WrapMode", {{"Default", 0}, {"Once", 1}, {"Loop", 2}, {"PingPong", 4}, {"ClampForever", 8}});
  r.add<AnimationClip>("AnimationClip");
  r.add<AnimationState>("AnimationState");
  r.add<Animation>("Animation");
  r.add<AnimatorController>("AnimatorController");
  r.add<Animator>("Animator");
  r.add<SkeletonAnimation>("SkeletonAnimation");
  r.add<AnimationEvent>("AnimationEvent");
  // Clip files (".anim" in built-in resources and packages) are clip JSON.
  AssetDecoders::set(AssetKind::AnimationClip, [](const AssetSource& source) {
    std::shared_ptr<AnimationClip> clip = AnimationClip::parse(source.bytes, source.origin, source.name);
    DecodedAsset decoded;
    decoded.object = clip.get();
    decoded.owner = std::move(clip);
    return decoded;
  });
  // Animation tracks of timelines play their clips on the bound object's clip animation component
  // (or enter the state of that name on its animator). The clip then runs on its own clock, in step with
  // the timeline's; a jump of the timeline moves it along.
  TimelinePlayer::setAnimationDriver([](Object* bound, const std::string& name, double localTime, bool entered) {
    GameObject* go = dynamic_cast<GameObject*>(bound);
    if (auto* c = dynamic_cast<Component*>(bound)) go = c->gameObject();
    if (!go) return;
    if (auto* a = go->GetComponent<Animation>()) {
      AnimationState* s = a->GetState(name);
      if (!s) return;
      if (entered || !s->enabled()) {
        a->Play(name);
        s->holdAt(static_cast<float>(localTime), true);
      } else if (const double next = s->time() + (s->holding() ? 0.0 : World::current().time().deltaTime * s->speed);
                 std::abs(next - localTime) > 0.1) {
        // The timeline jumped: follow it without firing what lies between.
        s->holdAt(static_cast<float>(localTime), false);
      }
    } else if (auto* m = go->GetComponent<Animator>(); m && entered) {
      m->Play(name);
    }
  });
}

}  // namespace engine
