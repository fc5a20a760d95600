/*
 * Turns queued finger events into a list of touches that stays the same for a whole frame. Events
 * wait in pending_ until the first touches() call of a new frame runs advance(), which applies at
 * most one per finger to current_; later calls in that frame return the same list. Inject lines
 * enter through the same queue.
 */
#include "engine/input/touch_input.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/input/inject.h"

#include "engine/core/world.h"

namespace engine {

void TouchInput::queue(int finger, TouchPhase phase, glm::vec2 position) {
  pending_.push_back({finger, phase, position});
}

// The span looks into current_, so it holds only until the next advance or reset.
std::span<const Touch> TouchInput::touches(const World& world) {
  const std::int64_t frame = world.time().frameCount;
  if (&world != world_ || frame != frame_) {
    // Fingers of another world do not carry over, but queued events stay and go to the world that
    // asks next.
    if (&world != world_) current_.clear();
    world_ = &world;
    frame_ = frame;
    advance();
  }
  return current_;
}

void TouchInput::advance() {
  // Lifted fingers were reported last frame; the rest stand still unless an event moves them.
  std::erase_if(current_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (Touch& t : current_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = glm::vec2(0);
  }
  // One event per finger per frame, the earliest first; the rest wait in order.
  static std::vector<int> handled;  // reused: a quiet frame allocates nothing
  handled.clear();
  // Compacts the waiting events in place; kept never passes i, so no unread event is overwritten.
  // Down, move and up of one finger queued together are reported over three frames as Began, Moved
  // and Ended.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending p = pending_[i];
    if (std::find(handled.begin(), handled.end(), p.finger) != handled.end()) {
      pending_[kept++] = p;
      continue;
    }
    auto it = std::find_if(current_.begin(), current_.end(), [&](const Touch& t) { return t.fingerId == p.finger; });
    // A move or lift for a finger that is not down is dropped without using the finger's frame.
    if (p.phase != TouchPhase::Began && it == current_.end()) continue;
    // Marked only after the drop above, so a stray move followed by a down still lets the down
    // through in this frame.
    handled.push_back(p.finger);
    if (p.phase == TouchPhase::Began) {
      // A second down for a finger already down counts as a move there.
      if (it == current_.end()) current_.push_back({p.finger, TouchPhase::Began, p.position, glm::vec2(0)});
      else *it = {p.finger, TouchPhase::Moved, p.position, p.position - it->position};
    } else {
      // A cancel stays at the finger's last position with no delta, since an injected cancel
      // carries (0, 0) and would otherwise look like a jump.
      const glm::vec2 at = p.phase == TouchPhase::Canceled ? it->position : p.position;
      *it = {p.finger, p.phase, at, at - it->position};
    }
  }
  pending_.resize(kept);
}

// Clearing the world and frame makes the next touches() call advance again, even within the same
// frame.
void TouchInput::reset() {
  pending_.clear();
  current_.clear();
  world_ = nullptr;
  frame_ = -1;
}

std::function<void(World&)> touchInjection(const nlohmann::json& line) {
  const nlohmann::json& touch = line.at("touch");
  if (!touch.is_object()) throw InjectError("\"touch\" must be an object with \"finger\", \"phase\", \"x\" and \"y\"");
  const auto finger = touch.find("finger");
  // The tests run left to right, so the value is read only once it is known to exist and be an
  // integer.
  if (finger == touch.end() || !finger->is_number_integer() || finger->get<int>() < 0 || finger->get<int>() > 9)
    throw InjectError("\"touch\": \"finger\" must be a whole number from 0 to 9");
  const auto phaseIt = touch.find("phase");
  // A missing or non-string phase becomes an empty name, which matches no branch and ends in the
  // error below.
  const std::string phaseName = phaseIt != touch.end() && phaseIt->is_string() ? phaseIt->get<std::string>() : "";
  TouchPhase phase;
  if (phaseName == "down") phase = TouchPhase::Began;
  else if (phaseName == "move") phase = TouchPhase::Moved;
  else if (phaseName == "up") phase = TouchPhase::Ended;
  else if (phaseName == "cancel") phase = TouchPhase::Canceled;
  else throw InjectError("\"touch\": \"phase\" must be \"down\", \"move\", \"up\" or \"cancel\"");
  glm::vec2 at(0);
  // A cancel needs no coordinates, and any on the line are ignored.
  if (phase != TouchPhase::Canceled) {
    const auto x = touch.find("x"), y = touch.find("y");
    if (x == touch.end() || y == touch.end() || !x->is_number() || !y->is_number() ||
        !std::isfinite(x->get<double>()) || !std::isfinite(y->get<double>()))
      throw InjectError("\"touch\": \"x\" and \"y\" must be numbers (screen pixels from the bottom left)");
    at = {x->get<float>(), y->get<float>()};
  }
  const int id = finger->get<int>();
  // Only queues the event; if earlier events of this finger are still waiting, it shows up in a
  // later frame.
  return [id, phase, at, phaseName](World& world) {
    log::debug("frame {}: injected touch {} of finger {} at ({}, {})", world.time().frameCount, phaseName, id, at.x, at.y);
    TouchInput::queue(id, phase, at);
  };
}

}  // namespace engine
