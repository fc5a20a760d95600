// Managers whose behaviour belongs to later work. Each is registered under its fixed name so that the
// start-up order, the accessors and the scripts' handles are real now; its own library replaces it.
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

// The older plot player. Its own issue fills it.
class PlotManager : public Manager {};

}  // namespace frame
