/*
 * Puts the story's component classes into the engine's type registry, each under a text name. One
 * function does it all: it first has the frame, town and input-sound modules register their
 * classes, then adds its own in groups, from the plot objects to the timeline clips, the role
 * clips and the event-driven plots. The town step also matters to TownWalkers, which finds
 * "Player" and "VBlock" by name in this same registry and comes back empty-handed when they are
 * not there.
 */
#include "story/story_types.h"

#include "engine/core/type_registry.h"
#include "frame/frame_types.h"
#include "story/clips/anim_clips.h"
#include "story/clips/effect_clips.h"
#include "story/clips/flow_clips.h"
#include "story/clips/plot_clip.h"
#include "story/clips/role_clips.h"
#include "story/clips/state_clips.h"
#include "story/clips/walker_clips.h"
#include "story/config/plot_config.h"
#include "story/config/plot_manager.h"
#include "story/config/plot_play.h"
#include "story/eff_time_line_manager.h"
#include "story/plot_hang_point.h"
#include "story/plot_object.h"
#include "story/plot_timeline.h"
#include "story/save_role_pos.h"
#include "input_sound/input_sound_types.h"
#include "town/town_types.h"

namespace story {

void registerStoryTypes() {
  frame::registerFrameTypes();
  // Plots bind the town's roles, walkers and equipment.
  town::registerTownTypes();
  // Their sounds tie to the sound manager's effects.
  input_sound::registerInputSoundTypes();
  // The reference is to the shared registry behind engine::registry(), so what is added here
  // outlives this call and is visible to lookups by name elsewhere.
  engine::TypeRegistry& r = engine::registry();
  // The class and its name are given separately: renaming the C++ class leaves the text as it was,
  // and changing the text breaks whoever looks the class up by it.
  r.add<SaveRolePos>("SaveRolePos");
  r.add<PlotObject>("PlotObject");
  r.add<PlotHangPoint>("PlotHangPoint");
  r.add<PlotTimeline>("PlotTimeline");
  r.add<EffTimeLineManager>("EffTimeLineManager");
  // The clips of plot timelines.
  r.add<PTLBehaviourBase>("PTLBehaviourBase");
  r.add<DialoguePoint>("DialoguePoint");
  r.add<RecordPoint>("RecordPoint");
  r.add<BubblePoint>("BubblePoint");
  r.add<BuildingFinishPoint>("BuildingFinishPoint");
  r.add<TemporaryShowPoint>("TemporaryShowPoint");
  r.add<HideSkip>("HideSkip");
  r.add<PlayNextPoint>("PlayNextPoint");
  r.add<EndPoint>("EndPoint");
  r.add<TimelineEndCallFun>("TimelineEndCallFun");
  r.add<GotoTime>("GotoTime");
  r.add<SkipToEnd>("SkipToEnd");
  r.add<LoopPoint>("LoopPoint");
  r.add<GuideDataCount>("GuideDataCount");
  r.add<SoundPoint>("SoundPoint");
  r.add<PushEffect>("PushEffect");
  r.add<DestroyPlayEnd>("DestroyPlayEnd");
  r.add<ClearGenericBinding>("ClearGenericBinding");
  r.add<EndResetState>("EndResetState");
  r.add<ResetState>("ResetState");
  r.add<SelfResetState>("SelfResetState");
  r.add<ResetEquipState>("ResetEquipState");
  // The clips of roles.
  r.add<ParentPoint>("ParentPoint");
  r.add<ParentPoint2>("ParentPoint2");
  r.add<ParentPointExtra>("ParentPointExtra");
  r.add<MultipleSelection>("MultipleSelection");
  r.add<PathMultipleSelection>("PathMultipleSelection");
  r.add<PlayAnimList>("PlayAnimList");
  r.add<MultiRolePlayAniList>("MultiRolePlayAniList");
  r.add<PlayAnimLoop>("PlayAnimLoop");
  r.add<PlayAnimation>("PlayAnimation");
  r.add<LoopAnimation>("LoopAnimation");
  r.add<RoleRotation>("RoleRotation");
  r.add<TimeLineEvent>("TimeLineEvent");
  r.add<PlayRoleAnim>("PlayRoleAnim");
  r.add<PlayEquipmentTL>("PlayEquipmentTL");
  r.add<PlayEquipmentTL2>("PlayEquipmentTL2");
  r.add<RoleSetMonitorOrder>("RoleSetMonitorOrder");
  // The older, event-driven plots and the manager kept for their scripts.
  r.add<PlotEvent>("PlotEvent");
  r.add<PlotAnimation>("PlotAnimation");
  r.add<PlotAnimator>("PlotAnimator");
  r.add<PlotConfig>("PlotConfig");
  // Not the same class as PlotHangPoint above; the two similar names need an entry each and must
  // not be merged.
  r.add<PlotHangingPoint>("PlotHangingPoint");
  r.add<PlotEffect>("PlotEffect");
  r.add<PlotPlay>("PlotPlay");
  r.add<PlotController>("PlotController");
  r.add<PlotManager>("PlotManager");
}

}  // namespace story
