/*
 * Gives scripts and host code a fixed set of static accessors to the registered managers. Every
 * accessor passes its ManagerName constant and result type through lookup to the application
 * facade, so nothing is stored here and a replaced manager shows up on the next call. bind then
 * publishes the same accessors to scripts.
 */
#include "frame/lua_helper.h"

#include "frame/empty_managers.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/pending_managers.h"

namespace frame {

namespace {
// The single path to the facade for all accessors; T is the type the caller gets back. Callers
// must be ready for null when no manager is filed, as the lifecycle's dispatch is.
template <class T>
T* lookup(std::string_view name) {
  return AppFacade::Instance().GetManager<T>(name);
}
}  // namespace

EventManager* LuaHelper::GetEventManager() { return lookup<EventManager>(ManagerName::Event); }
DataManager* LuaHelper::GetDataManager() { return lookup<DataManager>(ManagerName::Data); }
// Accessors that return Manager ask for the base class, so host code gets only the base interface
// from them.
Manager* LuaHelper::GetPanelManager() { return lookup<Manager>(ManagerName::Panel); }
Manager* LuaHelper::GetCorvaneSDKInitManager() {
  return lookup<Manager>(ManagerName::CorvaneSdk);
}
// The accessor's name and the registry constant can differ, as with Res and Resource here or Net
// and Network below; the constant decides which manager is found.
Manager* LuaHelper::GetResManager() { return lookup<Manager>(ManagerName::Resource); }
Manager* LuaHelper::GetNetManager() { return lookup<Manager>(ManagerName::Network); }
Manager* LuaHelper::GetSoundManager() { return lookup<Manager>(ManagerName::Sound); }
Manager* LuaHelper::GetInputManager() { return lookup<Manager>(ManagerName::Input); }
LocalizationManager* LuaHelper::GetLocalizationManager() {
  return lookup<LocalizationManager>(ManagerName::Localization);
}
SecurityManager* LuaHelper::GetSecurityManager() { return lookup<SecurityManager>(ManagerName::Security); }
TeachManager* LuaHelper::GetTeachManager() { return lookup<TeachManager>(ManagerName::Teach); }
SocialManager* LuaHelper::GetSocialManager() { return lookup<SocialManager>(ManagerName::Social); }
AdManager* LuaHelper::GetAdManager() { return lookup<AdManager>(ManagerName::Ad); }
LuaManager* LuaHelper::GetLuaManager() { return lookup<LuaManager>(ManagerName::Lua); }
Manager* LuaHelper::GetPlotManager() { return lookup<Manager>(ManagerName::Plot); }
Manager* LuaHelper::GetFBManager() { return lookup<Manager>(ManagerName::FB); }
Manager* LuaHelper::GetDCRequest() { return lookup<Manager>(ManagerName::DCR); }

// The strings are the names scripts call, so changing one breaks the scripts that use it. An
// accessor added above stays invisible to scripts until it is listed here too.
void LuaHelper::bind(engine::TypeRegistry::Builder<LuaHelper>& c) {
  c.script();
  c.staticMethod("GetEventManager", &GetEventManager);
  c.staticMethod("GetDataManager", &GetDataManager);
  c.staticMethod("GetPanelManager", &GetPanelManager);
  c.staticMethod("GetCorvaneSDKInitManager", &GetCorvaneSDKInitManager);
  c.staticMethod("GetResManager", &GetResManager);
  c.staticMethod("GetNetManager", &GetNetManager);
  c.staticMethod("GetSoundManager", &GetSoundManager);
  c.staticMethod("GetInputManager", &GetInputManager);
  c.staticMethod("GetLocalizationManager", &GetLocalizationManager);
  c.staticMethod("GetSecurityManager", &GetSecurityManager);
  c.staticMethod("GetTeachManager", &GetTeachManager);
  c.staticMethod("GetSocialManager", &GetSocialManager);
  c.staticMethod("GetAdManager", &GetAdManager);
  c.staticMethod("GetLuaManager", &GetLuaManager);
  c.staticMethod("GetPlotManager", &GetPlotManager);
  c.staticMethod("GetFBManager", &GetFBManager);
  c.staticMethod("GetDCRequest", &GetDCRequest);
}

}  // namespace frame
