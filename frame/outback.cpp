/*
 * Turns the application's focus, pause and quit events into state the scripts can read and a
 * callback they can set. Focus changes record the local minute of the day; pause, resume and quit
 * all end in the same notification.
 */
#include "frame/outback.h"

#include "frame/event_manager.h"

namespace frame {

std::int32_t Outback::localMinuteOfDay() {
  constexpr std::int64_t day = 24 * 60 * 60;
  std::int64_t seconds = EventManager::localTime() % day;
  // Before 1970 the remainder is negative; the time of day is not.
  if (seconds < 0) seconds += day;
  // Whole minutes, 0 to 1439, seconds dropped: 45296 gives 754 (12:34), and -60 wraps above to
  // 86340, then gives 1439.
  return static_cast<std::int32_t>(seconds / 60);
}

void Outback::OnApplicationFocus(bool focused) {
  isleave = focused;
  if (focused)
    backtime = localMinuteOfDay();
  else
    leavetime = localMinuteOfDay();
}

void Outback::OnApplicationPause(bool) { notifyQuit(); }

void Outback::OnApplicationQuit() { notifyQuit(); }

void Outback::notifyQuit() const {
  // A copy: the callback may replace itself.
  const engine::CallablePtr f = onApplicationQuit;
  if (f && f->alive()) f->call({});
}

void Outback::bind(engine::TypeRegistry::Builder<Outback>& c) {
  c.base<engine::Behaviour>().script();
  c.field("isleave", &Outback::isleave);
  c.field("leavetime", &Outback::leavetime);
  c.field("backtime", &Outback::backtime);
  c.field("onApplicationFocus", &Outback::onApplicationFocus, engine::Script);
  c.field("onApplicationQuit", &Outback::onApplicationQuit, engine::Script);
}

}  // namespace frame
