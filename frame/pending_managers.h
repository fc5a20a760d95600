// Managers whose behaviour belongs to later work. Each is registered under its fixed name so that the
// start-up order, the accessors and the scripts' handles are real now; each class's own issue fills it
// in and moves it to its subsystem's folder.
#pragma once

#include <string>

#include "frame/base.h"
// The data and localization managers have their own headers; included here for the code that
// reaches every manager through this one.
#include "frame/data_manager.h"
#include "frame/localization_manager.h"
// So do the script host and the game manager.
#include "frame/game_manager.h"
#include "frame/lua_manager.h"

namespace frame {

// UI panels. Its own issue fills it.
class PanelManager : public Manager {};
// Music and sound effects. Its own issue fills it.
class SoundManager : public Manager {};
// The game-server message protocol. Its own issue fills it.
class NetworkManager : public Manager {};
// Asset packages. Its own issue fills it.
class ResourceManager : public Manager {};
// The background download worker. Its own issue fills it.
class ThreadManager : public Manager {};
// The download client. Its own issue fills it.
class WebClientManager : public Manager {};
// Gesture input. Its own issue fills it.
class InputManager : public Manager {};
// The older plot player. Its own issue fills it.
class PlotManager : public Manager {};
// The publisher SDK's social side. Its own issue fills it.
class FacebookManager2 : public Manager {};
// The statistics reporter (filed as "DaataCountRequest"). Its own issue fills it.
class DataCountRequest : public Manager {};
// The publisher SDK session. Its own issue fills it.
class CorvaneSDKInitManager : public Manager {};

}  // namespace frame
