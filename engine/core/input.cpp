/*
 * Turns reported key and text events into the keyboard state of one frame, and converts between
 * key codes and names. Reports wait in queue_ and pendingText_ until beginFrame replays them in
 * order into the held, down and up sets; later ones wait for the next call. A tap writes straight
 * into the down and up sets, so it must come after beginFrame, which clears both.
 */
#include "engine/core/input.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <utility>

namespace engine {

namespace {

struct Named {
  std::string_view name;
  KeyCode key;
};

// The keys without a character of their own, and the other names a person types for them.
constexpr Named kNamed[] = {
    {"Backspace", KeyCode::Backspace}, {"Tab", KeyCode::Tab},           {"Return", KeyCode::Return},
    {"Escape", KeyCode::Escape},       {"Space", KeyCode::Space},       {"Delete", KeyCode::Delete},
    {"UpArrow", KeyCode::UpArrow},     {"DownArrow", KeyCode::DownArrow}, {"RightArrow", KeyCode::RightArrow},
    {"LeftArrow", KeyCode::LeftArrow},
};
// Kept apart from kNamed because keys() lists that table whole: an alias there would list its key
// twice.
constexpr Named kAliases[] = {
    {"Enter", KeyCode::Return}, {"Up", KeyCode::UpArrow},       {"Down", KeyCode::DownArrow},
    {"Left", KeyCode::LeftArrow}, {"Right", KeyCode::RightArrow},
};

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool isLetter(int c) { return c >= 'a' && c <= 'z'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) more = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) more = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) more = 3, cp = c & 0x07;
    else return false;
    // The lead byte needs `more` bytes after it: E2 82 at the end of the text leaves 2 bytes of 3,
    // so it fails before p[2] is read.
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Smallest code point that needs each length, indexed by continuation bytes: C0 80 decodes to
    // 0, below 0x80, and is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

bool Input::textTyped(std::string_view utf8) {
  if (!isValidUtf8(utf8)) return false;
  pendingText_.append(utf8);
  return true;
}

void Input::beginFrame() {
  down_.reset();
  up_.reset();
  text_.swap(pendingText_);
  pendingText_.clear();
  for (const Report& r : queue_) {
    if (r.kind == Report::Down) {
      // A repeat while held must not count as a new press. Down then up in one queue leaves the
      // key in both down_ and up_ but no longer held.
      if (has(held_, r.key)) continue;
      set(held_, r.key);
      set(down_, r.key);
    } else {
      set(held_, r.key, false);
      set(up_, r.key);
    }
  }
  queue_.clear();
}

void Input::reset() {
  held_.reset();
  down_.reset();
  up_.reset();
  text_.clear();
  pendingText_.clear();
  queue_.clear();
}

std::optional<KeyCode> Input::keyFromName(std::string_view name) {
  if (name.size() == 1) {
    const int c = std::tolower(static_cast<unsigned char>(name[0]));
    if (isLetter(c) || isDigit(c)) return static_cast<KeyCode>(c);
  }
  // The digit's character is its key code, so Alpha7 gives '7', the same key as plain 7.
  if (name.size() == 6 && sameName(name.substr(0, 5), "Alpha") && isDigit(name[5])) return static_cast<KeyCode>(name[5]);
  for (const auto& table : {std::span<const Named>(kNamed), std::span<const Named>(kAliases)})
    for (const Named& n : table)
      if (sameName(n.name, name)) return n.key;
  return std::nullopt;
}

std::string Input::keyName(KeyCode k) {
  const int c = static_cast<int>(k);
  if (isLetter(c)) return std::string(1, static_cast<char>(c - 'a' + 'A'));
  if (isDigit(c)) return "Alpha" + std::string(1, static_cast<char>(c));
  for (const Named& n : kNamed)
    if (n.key == k) return std::string(n.name);
  return {};
}

const std::vector<KeyCode>& Input::keys() {
  static const std::vector<KeyCode> all = [] {
    std::vector<KeyCode> out;
    for (const Named& n : kNamed) out.push_back(n.key);
    for (int c = '0'; c <= '9'; ++c) out.push_back(static_cast<KeyCode>(c));
    for (int c = 'a'; c <= 'z'; ++c) out.push_back(static_cast<KeyCode>(c));
    // kNamed puts Delete (127) and the arrows (273 to 276) ahead of the digits, so the joined list
    // is not yet in code order.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return all;
}

}  // namespace engine
