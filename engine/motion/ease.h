// Easing curves: how a tween's progress (0 at its start, 1 at its end) maps to the share of the change
// applied. The curves are the usual in/out/in-out families; tweeny evaluates them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

enum class Ease : std::uint8_t {
  Unset = 0,  // the default: Linear
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InElastic, OutElastic, InOutElastic,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
};
inline constexpr int kEaseCount = static_cast<int>(Ease::InOutBounce) + 1;

// The eased share at progress `t`: exactly 0 at t <= 0 and 1 at t >= 1 for every curve (back and
// elastic curves leave 0..1 in between).
float evaluateEase(Ease ease, float t);

// "OutQuad" and the other enumerator names, for docs and messages.
std::string_view easeName(Ease ease);

}  // namespace engine
