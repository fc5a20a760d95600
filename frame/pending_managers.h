// The frame's managers in one include, for the code that reaches every one of them (start-up, the
// accessors, the registrations). Managers of other libraries are filed by class name and reached as
// `Manager`.
#pragma once

#include <string>

#include "frame/base.h"
#include "frame/data_manager.h"
#include "frame/game_manager.h"
#include "frame/localization_manager.h"
#include "frame/lua_manager.h"
