// Named points where the crash tests kill the host: when the environment variable
// LUAHOST_TEST_CRASH_AT names the point, the process is killed there (SIGKILL, as a power cut or the
// operating system would end it). Without the variable nothing happens.
#pragma once

#include <string_view>

namespace delivery {

void crashPoint(std::string_view name);

}  // namespace delivery
