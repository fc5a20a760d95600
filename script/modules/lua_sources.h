// The Lua-written modules built into the host (generated from script/modules/*.lua).
#pragma once

#include <string_view>

namespace script::modules {

extern const std::string_view k_protobuf;
extern const std::string_view k_sprotoparser;

}  // namespace script::modules
