// Static manager accessors for scripts. Nothing is cached: each call asks the registry, so a script
// always sees the manager filed now (or nothing).
#pragma once

#include "engine/type_registry.h"

namespace frame {

class EventManager;
class DataManager;
class PanelManager;
class CorvaneSDKInitManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class InputManager;
class LocalizationManager;
class SecurityManager;
class TeachManager;
class SocialManager;
class AdManager;
class LuaManager;
class PlotManager;
class FacebookManager2;
class DataCountRequest;

struct LuaHelper {
  static EventManager* GetEventManager();
  static DataManager* GetDataManager();
  static PanelManager* GetPanelManager();
  static CorvaneSDKInitManager* GetCorvaneSDKInitManager();
  static ResourceManager* GetResManager();
  static NetworkManager* GetNetManager();
  static SoundManager* GetSoundManager();
  static InputManager* GetInputManager();
  static LocalizationManager* GetLocalizationManager();
  static SecurityManager* GetSecurityManager();
  static TeachManager* GetTeachManager();
  static SocialManager* GetSocialManager();
  static AdManager* GetAdManager();
  static LuaManager* GetLuaManager();
  static PlotManager* GetPlotManager();
  static FacebookManager2* GetFBManager();      // "FacebookManager2"
  static DataCountRequest* GetDCRequest();      // "DaataCountRequest"

  static void bind(engine::TypeRegistry::Builder<LuaHelper>& c);
};

}  // namespace frame
