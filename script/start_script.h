// The binding layer's built-in start script (script/start.lua, embedded at build time).
#pragma once

#include <string_view>

namespace script {

extern const std::string_view kStartScript;

}  // namespace script
