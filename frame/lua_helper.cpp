#include "frame/lua_helper.h"

#include "frame/empty_managers.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/pending_managers.h"

namespace frame {

namespace {
template <class T>
T* lookup(std::string_view name) {
  return AppFacade::Instance().GetManager<T>(name);
}
}  // namespace

EventManager* LuaHelper::GetEventManager() { return lookup<EventManager>(ManagerName::Event); }
DataManager* LuaHelper::GetDataManager() { return lookup<DataManager>(ManagerName::Data); }
PanelManager* LuaHelper::GetPanelManager() { return lookup<PanelManager>(ManagerName::Panel); }
CorvaneSDKInitManager* LuaHelper::GetCorvaneSDKInitManager() {
  return lookup<CorvaneSDKInitManager>(ManagerName::CorvaneSdk);
}
ResourceManager* LuaHelper::GetResManager() { return lookup<ResourceManager>(ManagerName::Resource); }
NetworkManager* LuaHelper::GetNetManager() { return lookup<NetworkManager>(ManagerName::Network); }
SoundManager* LuaHelper::GetSoundManager() { return lookup<SoundManager>(ManagerName::Sound); }
InputManager* LuaHelper::GetInputManager() { return lookup<InputManager>(ManagerName::Input); }
LocalizationManager* LuaHelper::GetLocalizationManager() {
  return lookup<LocalizationManager>(ManagerName::Localization);
}
SecurityManager* LuaHelper::GetSecurityManager() { return lookup<SecurityManager>(ManagerName::Security); }
TeachManager* LuaHelper::GetTeachManager() { return lookup<TeachManager>(ManagerName::Teach); }
SocialManager* LuaHelper::GetSocialManager() { return lookup<SocialManager>(ManagerName::Social); }
AdManager* LuaHelper::GetAdManager() { return lookup<AdManager>(ManagerName::Ad); }
LuaManager* LuaHelper::GetLuaManager() { return lookup<LuaManager>(ManagerName::Lua); }
PlotManager* LuaHelper::GetPlotManager() { return lookup<PlotManager>(ManagerName::Plot); }
FacebookManager2* LuaHelper::GetFBManager() { return lookup<FacebookManager2>(ManagerName::FB); }
DataCountRequest* LuaHelper::GetDCRequest() { return lookup<DataCountRequest>(ManagerName::DCR); }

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
