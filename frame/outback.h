// Remembers when the player left and came back (minutes since local midnight) and tells the scripts
// when the application pauses, resumes or quits. Scripts set the callbacks.
#pragma once

#include <cstdint>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace frame {

class Outback : public engine::Behaviour {
 public:
  Outback() : Behaviour(NoFrameHooks) {}

  // The last focus state.
  bool isleave = true;
  // Local time of day, hour * 60 + minute, when focus was last lost / gained.
  std::int32_t leavetime = 0;
  std::int32_t backtime = 0;
  // Kept for the scripts; focus changes only update the fields above.
  engine::CallablePtr onApplicationFocus;
  // Called with no values on every pause, resume and quit.
  engine::CallablePtr onApplicationQuit;

  void OnApplicationFocus(bool focused) override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

  // Minutes since local midnight of the device's local clock (EventManager::localTime).
  static std::int32_t localMinuteOfDay();

  static void bind(engine::TypeRegistry::Builder<Outback>& c);

 private:
  void notifyQuit() const;
};

}  // namespace frame
