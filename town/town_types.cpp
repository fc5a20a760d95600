#include "town/town_types.h"

#include "engine/animation/animation_types.h"
#include "engine/core/type_registry.h"
#include "engine/media_types.h"
#include "engine/ui/video.h"
#include "frame/frame_types.h"
#include "town/anim_event_relays.h"
#include "town/clip_behaviour.h"
#include "town/equipment_time_line.h"
#include "town/material_reset.h"
#include "town/play_animation_list.h"
#include "town/random_loop_play.h"
#include "town/role.h"
#include "town/vedio_camera.h"

namespace town {

void registerTownTypes() {
  frame::registerFrameTypes();
  // The engine layers the town stands on: clips and their players, the video stand-in.
  engine::registerAnimationTypes();
  engine::registerVideoTypes();
  // Renderers and their materials, which MaterialReset restores.
  engine::registerMediaTypes();
  engine::TypeRegistry& r = engine::registry();
  r.addEnum("PlayAnimationListType", {{"Once", 0}, {"Loop", 1}, {"Random", 2}});
  r.add<Role>("Role");
  r.add<PlayerRole>("PlayerRole");
  r.add<EquipmentTimeLine>("EquipmentTimeLine");
  r.add<RandomLoopPlay>("RandomLoopPlay");
  r.add<AnimEvent>("AnimEvent");
  r.add<PlayAnimationList>("PlayAnimationList");
  r.add<ClipBehaviour>("ClipBehaviour");
  r.add<ClipList>("ClipList");
  r.add<BuildingsAnimEventListener>("BuildingsAnimEventListener");
  r.add<BuildingsAnimEventListener::AnimEvent>("BuildingsAnimEventListener.AnimEvent");
  r.add<spineAnim>("spineAnim");
  r.add<longAnimation>("longAnimation");
  r.add<playanimend>("playanimend");
  r.add<VedioCamera>("VedioCamera");
  r.add<MaterialReset>("MaterialReset");
}

}  // namespace town
