// Easing curves: how a tween's progress (0 at its start, 1 at its end) maps to the share of the change
// applied. The curves are the usual in/out/in-out families; tweeny evaluates them.
#pragma once

#include <cstdint>
#include <string_view>

#include <tweeny/easing.h>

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

namespace detail {
template <class Curve>
inline float runEase(float t) {
  return Curve::run(t, 0.0f, 1.0f);
}
}  // namespace detail

// The eased share at progress `t`: exactly 0 at t <= 0 and 1 at t >= 1 for every curve (back and
// elastic curves leave 0..1 in between). Inline: tweens evaluate it once a frame each.
[[gnu::always_inline]] inline float evaluateEase(Ease ease, float t) {
  // The ends are exact, so a finished tween sits on its end value whatever the curve's rounding.
  if (!(t > 0.0f)) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  using E = tweeny::easing;
  using detail::runEase;
  switch (ease) {
    case Ease::Unset:
    case Ease::Linear: return t;
    case Ease::InSine: return runEase<E::sinusoidalInEasing>(t);
    case Ease::OutSine: return runEase<E::sinusoidalOutEasing>(t);
    case Ease::InOutSine: return runEase<E::sinusoidalInOutEasing>(t);
    case Ease::InQuad: return runEase<E::quadraticInEasing>(t);
    case Ease::OutQuad: return runEase<E::quadraticOutEasing>(t);
    case Ease::InOutQuad: return runEase<E::quadraticInOutEasing>(t);
    case Ease::InCubic: return runEase<E::cubicInEasing>(t);
    case Ease::OutCubic: return runEase<E::cubicOutEasing>(t);
    case Ease::InOutCubic: return runEase<E::cubicInOutEasing>(t);
    case Ease::InQuart: return runEase<E::quarticInEasing>(t);
    case Ease::OutQuart: return runEase<E::quarticOutEasing>(t);
    case Ease::InOutQuart: return runEase<E::quarticInOutEasing>(t);
    case Ease::InQuint: return runEase<E::quinticInEasing>(t);
    case Ease::OutQuint: return runEase<E::quinticOutEasing>(t);
    case Ease::InOutQuint: return runEase<E::quinticInOutEasing>(t);
    case Ease::InExpo: return runEase<E::exponentialInEasing>(t);
    case Ease::OutExpo: return runEase<E::exponentialOutEasing>(t);
    case Ease::InOutExpo: return runEase<E::exponentialInOutEasing>(t);
    case Ease::InCirc: return runEase<E::circularInEasing>(t);
    case Ease::OutCirc: return runEase<E::circularOutEasing>(t);
    case Ease::InOutCirc: return runEase<E::circularInOutEasing>(t);
    case Ease::InElastic: return runEase<E::elasticInEasing>(t);
    case Ease::OutElastic: return runEase<E::elasticOutEasing>(t);
    case Ease::InOutElastic: return runEase<E::elasticInOutEasing>(t);
    case Ease::InBack: return runEase<E::backInEasing>(t);
    case Ease::OutBack: return runEase<E::backOutEasing>(t);
    case Ease::InOutBack: return runEase<E::backInOutEasing>(t);
    case Ease::InBounce: return runEase<E::bounceInEasing>(t);
    case Ease::OutBounce: return runEase<E::bounceOutEasing>(t);
    case Ease::InOutBounce: return runEase<E::bounceInOutEasing>(t);
  }
  return t;
}

// "OutQuad" and the other enumerator names, for docs and messages.
std::string_view easeName(Ease ease);

}  // namespace engine
