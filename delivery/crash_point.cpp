/*
 * Ends the process at a chosen named point; the environment is read only on the first call, so
 * later changes are ignored.
 */
#include "delivery/crash_point.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace delivery {

void crashPoint(std::string_view name) {
  static const std::string wanted = [] {
    const char* v = std::getenv("LUAHOST_TEST_CRASH_AT");
    return std::string(v ? v : "");
  }();
  if (!wanted.empty() && wanted == name) ::kill(::getpid(), SIGKILL);
}

}  // namespace delivery
