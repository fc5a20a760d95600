// The registration names of the managers: the keys of the facade's registry, the names scripts pass
// and the names the accessors ask for. "TimeManager" and "DaataCountRequest" are spelled this way on
// purpose: scripts depend on these exact strings.
#pragma once

#include <string_view>

namespace frame {

struct ManagerName {
  static constexpr std::string_view Lua = "LuaManager";
  static constexpr std::string_view Game = "GameManager";
  static constexpr std::string_view Timer = "TimeManager";
  static constexpr std::string_view Sound = "SoundManager";
  static constexpr std::string_view Panel = "PanelManager";
  static constexpr std::string_view Network = "NetworkManager";
  static constexpr std::string_view Resource = "ResourceManager";
  static constexpr std::string_view Thread = "ThreadManager";
  static constexpr std::string_view webclient = "WebClientManager";
  static constexpr std::string_view ObjectPool = "ObjectPoolManager";
  static constexpr std::string_view Event = "EventManager";
  static constexpr std::string_view Data = "DataManager";
  static constexpr std::string_view Input = "InputManager";
  static constexpr std::string_view Localization = "LocalizationManager";
  static constexpr std::string_view Security = "SecurityManager";
  static constexpr std::string_view Teach = "TeachManager";
  static constexpr std::string_view Social = "SocialManager";
  static constexpr std::string_view Ad = "AdManager";
  static constexpr std::string_view Plot = "PlotManager";
  static constexpr std::string_view FB = "FacebookManager2";
  static constexpr std::string_view DCR = "DaataCountRequest";
  static constexpr std::string_view CorvaneSdk = "CorvaneSDKInitManager";
};

}  // namespace frame
