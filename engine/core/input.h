// The frame's keyboard: which keys are held, went down or came up this frame, and the text typed in
// it. A window or the inject reader reports keys and text with keyDown / keyUp / textTyped; what they
// report before a frame's input phase is that frame's state. The back key arrives as the Escape key.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Keys with a character have its ASCII code (letters lower case), so a window's key symbols map to
// them directly; the arrows sit above 255.
enum class KeyCode : int {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Return = 13,
  Escape = 27,
  Space = 32,
  Alpha0 = '0', Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  A = 'a', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Delete = 127,
  UpArrow = 273,
  DownArrow = 274,
  RightArrow = 275,
  LeftArrow = 276,
};

class Input {
 public:
  // ---- the frame's state ----
  static bool GetKey(KeyCode k) { return has(held_, k); }
  static bool GetKeyDown(KeyCode k) { return has(down_, k); }
  static bool GetKeyUp(KeyCode k) { return has(up_, k); }
  // Text typed this frame, UTF-8.
  static const std::string& inputString() { return text_; }

  // ---- reports (main thread) ----
  // A key went down or came up. A down for a key already held changes nothing (key repeat); a down
  // and an up reported for one frame make that frame see both (as the back key is delivered).
  static void keyDown(KeyCode k) { queue_.push_back({Report::Down, k}); }
  static void keyUp(KeyCode k) { queue_.push_back({Report::Up, k}); }
  // Text typed, UTF-8; false (nothing kept) when it is not well-formed UTF-8.
  static bool textTyped(std::string_view utf8);

  // A press and release within this frame, seen at once (the platform's back key).
  static void tap(KeyCode k) {
    set(down_, k);
    set(up_, k);
  }

  // Start of each frame's input phase: the last frame's downs, ups and text go, the reports since
  // take effect in the order they came.
  static void beginFrame();
  // Forgets every key, report and text (tests, a new world).
  static void reset();

  // "Return", "Escape", "UpArrow", "A", "7", ... (letters and names in any case; "Enter", "Up",
  // "Alpha7" and the like too); nothing for a name that is no key.
  static std::optional<KeyCode> keyFromName(std::string_view name);
  // The key's name as scripts see it in KeyCode ("Return", "A", "Alpha7"); empty for no key.
  static std::string keyName(KeyCode k);
  // Every key with a name, in code order.
  static const std::vector<KeyCode>& keys();

 private:
  static constexpr std::size_t kKeys = 512;
  using Keys = std::bitset<kKeys>;
  struct Report {
    enum Kind { Down, Up } kind;
    KeyCode key = KeyCode::None;
  };
  static bool has(const Keys& keys, KeyCode k) {
    const auto i = static_cast<std::size_t>(k);
    return i < kKeys && keys.test(i);
  }
  static void set(Keys& keys, KeyCode k, bool on = true) {
    const auto i = static_cast<std::size_t>(k);
    if (i < kKeys) keys.set(i, on);
  }

  static inline Keys held_, down_, up_;
  static inline std::string text_, pendingText_;
  static inline std::vector<Report> queue_;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

}  // namespace engine
