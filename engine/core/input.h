// Keyboard-style key state per frame. The back key arrives as the Escape key.
#pragma once

#include <set>

namespace engine {

enum class KeyCode { Escape = 27 };

class Input {
 public:
  static bool GetKeyDown(KeyCode k) { return down_.count(k) > 0; }
  static bool GetKeyUp(KeyCode k) { return up_.count(k) > 0; }
  // A press and release within one frame (how the back key is delivered).
  static void tap(KeyCode k) { down_.insert(k); up_.insert(k); }
  static void press(KeyCode k) { down_.insert(k); }
  static void release(KeyCode k) { up_.insert(k); }
  // Start of each frame's input phase.
  static void beginFrame() { down_.clear(); up_.clear(); }

 private:
  static inline std::set<KeyCode> down_;
  static inline std::set<KeyCode> up_;
};

}  // namespace engine
