/*
 * Fills the type registry with the frame's classes, in an order where a base is entered before the
 * classes that name it. Plain classes go through the local add template, which looks up the base
 * and sets script visibility here; the others are passed to the registry directly, and
 * GameManager, for one, states its base and visibility in its own bind. Helper::sparkObject runs
 * this registration before it makes the module object.
 */
#include "frame/frame_types.h"

#include "engine/core/type_registry.h"
#include "engine/media_types.h"
#include "frame/android_quit.h"
#include "frame/app_const.h"
#include "frame/app_view.h"
#include "frame/base.h"
#include "frame/ctype_factory.h"
#include "frame/data_manager.h"
#include "frame/destroy_object_clear_memory.h"
#include "frame/empty_managers.h"
#include "frame/event_manager.h"
#include "frame/game_manager.h"
#include "frame/helper.h"
#include "frame/localization_manager.h"
#include "frame/lua_behaviour.h"
#include "frame/lua_helper.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "frame/noti_const.h"
#include "frame/object_collection.h"
#include "frame/object_pool_manager.h"
#include "frame/outback.h"
#include "frame/pending_managers.h"
#include "frame/scheduler_types.h"
#include "frame/start_up_trigger.h"
#include "frame/timer_manager.h"
#include "frame/util.h"

namespace frame {

namespace {
// Unscoped and based on bool, so a value converts straight into the scriptVisible flag while the
// calls below stay readable.
enum Visibility : bool { Hidden = false, Script = true };

// A class whose registration is its name, its base and whether scripts see it.
template <class T, class B>
void add(const char* name, Visibility visibility) {
  engine::TypeInfo& info = engine::registry().add<T>(name);
  // The base is looked up at this moment, not later by name, so B has to be registered before T.
  info.base = engine::registry().find<B>();
  info.scriptVisible = visibility;
}
}  // namespace

void registerFrameTypes() {
  // With the cameras: Util.GetCameraRect takes one.
  engine::registerMediaTypes();
  engine::TypeRegistry& r = engine::registry();
  // Bases before the classes that derive from them.
  r.add<Base>("Base");
  // Manager and View are the bases for the add calls further down; moving them below those calls
  // would make the lookup run too early.
  add<Manager, Base>("Manager", Script);
  add<View, Base>("View", Script);

  r.add<AppConst>("AppConst");
  r.add<NotiConst>("NotiConst");
  r.add<LuaHelper>("LuaHelper");
  r.add<ManagerName>("ManagerName");
  r.add<EventManager>("EventManager");
  r.add<TimerInfo>("TimerInfo");
  r.add<TimerManager>("TimerManager");
  // Visibility is set per class and is not taken from the base: this one and AppView are hidden
  // although Manager and View are visible to scripts.
  add<ObjectPoolManager, Manager>("ObjectPoolManager", Hidden);
  add<AppView, View>("AppView", Hidden);
  add<SecurityManager, Manager>("SecurityManager", Script);
  add<SocialManager, Manager>("SocialManager", Script);
  add<TeachManager, Manager>("TeachManager", Script);
  add<AdManager, Manager>("AdManager", Script);
  r.add<DataManager>("DataManager");
  r.add<LocalizationManager>("LocalizationManager");
  r.add<ObjectCollection>("ObjectCollection");
  r.add<Helper>("Helper");
  // The nested class is registered under a dotted name, not the C++ spelling with colons.
  r.add<Helper::Behaviour>("Helper.Behaviour");
  r.add<Outback>("Outback");
  r.add<androidQuit>("androidQuit");
  r.add<DestroyObjectClearMemory>("DestroyObjectClearMemory");

  // The script host and the start-up.
  r.add<Util>("Util");
  r.add<CTypeFactory>("CTypeFactory");
  r.add<LuaManager>("LuaManager");
  // GameManager::bind names Manager as its base, so this line too depends on Manager being
  // registered above.
  r.add<GameManager>("GameManager");
  r.add<LuaBehaviour>("LuaBehaviour");
  r.add<ClickActions>("ClickActions");
  r.add<StartUpTrigger>("StartUpTrigger");
  registerSchedulerTypes();
}

}  // namespace frame
