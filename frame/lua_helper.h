// Static manager accessors for scripts. Nothing is cached: each call asks the registry, so a script
// always sees the manager filed now (or nothing).
#pragma once

#include "engine/core/type_registry.h"

namespace frame {

class Manager;
class EventManager;
class DataManager;
class LocalizationManager;
class SecurityManager;
class TeachManager;
class SocialManager;
class AdManager;
class LuaManager;

struct LuaHelper {
  static EventManager* GetEventManager();
  static DataManager* GetDataManager();
  static Manager* GetPanelManager();
  static Manager* GetCorvaneSDKInitManager();
  static Manager* GetResManager();
  static Manager* GetNetManager();
  static Manager* GetSoundManager();
  static Manager* GetInputManager();
  static LocalizationManager* GetLocalizationManager();
  static SecurityManager* GetSecurityManager();
  static TeachManager* GetTeachManager();
  static SocialManager* GetSocialManager();
  static AdManager* GetAdManager();
  static LuaManager* GetLuaManager();
  static Manager* GetPlotManager();   // the story's PlotManager
  static Manager* GetFBManager();      // "FacebookManager2"
  static Manager* GetDCRequest();      // "DaataCountRequest"

  static void bind(engine::TypeRegistry::Builder<LuaHelper>& c);
};

}  // namespace frame
