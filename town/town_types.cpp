#include "town/town_types.h"

#include "engine/animation/animation_types.h"
#include "engine/core/type_registry.h"
#include "engine/media_types.h"
#include "engine/ui/video.h"
#include "frame/frame_types.h"
#include "input_sound/input_sound_types.h"
#include "input_sound/sound_manager.h"
#include "platform/platform_types.h"
#include "ui/ui_types.h"
#include "town/anim_event_relays.h"
#include "town/clip_behaviour.h"
#include "town/equipment_time_line.h"
#include "town/grid_scans.h"
#include "town/interactive_objects.h"
#include "town/material_reset.h"
#include "town/path_mover.h"
#include "town/play_animation_list.h"
#include "town/player.h"
#include "town/random_loop_play.h"
#include "town/role.h"
#include "town/scene_effects.h"
#include "town/scene_records.h"
#include "town/vedio_camera.h"

namespace town {

void registerTownTypes() {
  frame::registerFrameTypes();
  // The engine layers the town stands on: clips and their players, the video stand-in.
  engine::registerAnimationTypes();
  engine::registerVideoTypes();
  // Colliders, cameras, renderers and their materials, and the path finder's components, which the
  // walkers and MaterialReset stand on.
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
  r.add<PathMover>("PathMover");
  r.add<Player>("Player");
  r.add<PlayerDialogPos>("PlayerDialogPos");
  r.add<InteractiveData>("InteractiveData");
  r.add<RoleInteractiveData>("RoleInteractiveData");
  r.add<TouchInteraction>("TouchInteraction");
  r.add<MapWayPoint>("MapWayPoint");
  r.add<OneRoadblock>("OneRoadblock");
  r.add<Roadblock>("Roadblock");
  r.add<UpdateScan>("UpdateScan");
  // Lazily made views and the platform bridge, which scene helpers stand on.
  ui::registerUiTypes();
  platform::registerPlatformTypes();
  r.add<VGroup>("VGroup");
  r.add<VBlock>("VBlock");
  r.add<VCell>("VCell");
  r.add<Element>("Element");
  r.add<GroupView>("GroupView");
  r.add<ARViewList>("ARViewList");
  r.add<CameraShakeEffect>("CameraShakeEffect");
  r.add<CameraShake>("CameraShake");
  r.add<ADButton>("ADButton");
  r.add<ClickGame>("ClickGame");
  r.add<River>("River");
  r.add<EffectUtil>("EffectUtil");
  r.add<EffectPlayEnd>("EffectPlayEnd");
  // Sound effects of the story tie to the town's interactive objects.
  input_sound::registerInputSoundTypes();
  input_sound::soundeff::setObjectFinder(&RoleInteractiveData::findByName);
}

}  // namespace town
