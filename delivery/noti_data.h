// A notice from the content downloads (the update worker, the download client) to the code that
// waits for them: a name and one value, typically a local file path.
#pragma once

#include <string>
#include <utility>

#include "engine/core/value.h"

namespace delivery {

struct NotiData {
  NotiData() = default;
  NotiData(std::string name, engine::Value param) : evName(std::move(name)), evParam(std::move(param)) {}

  std::string evName;
  engine::Value evParam;
};

}  // namespace delivery
