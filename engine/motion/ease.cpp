#include "engine/motion/ease.h"

#include <tweeny/easing.h>

namespace engine {

namespace {
template <class Curve>
float run(float t) {
  return Curve::run(t, 0.0f, 1.0f);
}
}  // namespace

float evaluateEase(Ease ease, float t) {
  // The ends are exact, so a finished tween sits on its end value whatever the curve's rounding.
  if (!(t > 0.0f)) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  using E = tweeny::easing;
  switch (ease) {
    case Ease::Unset:
    case Ease::Linear: return t;
    case Ease::InSine: return run<E::sinusoidalInEasing>(t);
    case Ease::OutSine: return run<E::sinusoidalOutEasing>(t);
    case Ease::InOutSine: return run<E::sinusoidalInOutEasing>(t);
    case Ease::InQuad: return run<E::quadraticInEasing>(t);
    case Ease::OutQuad: return run<E::quadraticOutEasing>(t);
    case Ease::InOutQuad: return run<E::quadraticInOutEasing>(t);
    case Ease::InCubic: return run<E::cubicInEasing>(t);
    case Ease::OutCubic: return run<E::cubicOutEasing>(t);
    case Ease::InOutCubic: return run<E::cubicInOutEasing>(t);
    case Ease::InQuart: return run<E::quarticInEasing>(t);
    case Ease::OutQuart: return run<E::quarticOutEasing>(t);
    case Ease::InOutQuart: return run<E::quarticInOutEasing>(t);
    case Ease::InQuint: return run<E::quinticInEasing>(t);
    case Ease::OutQuint: return run<E::quinticOutEasing>(t);
    case Ease::InOutQuint: return run<E::quinticInOutEasing>(t);
    case Ease::InExpo: return run<E::exponentialInEasing>(t);
    case Ease::OutExpo: return run<E::exponentialOutEasing>(t);
    case Ease::InOutExpo: return run<E::exponentialInOutEasing>(t);
    case Ease::InCirc: return run<E::circularInEasing>(t);
    case Ease::OutCirc: return run<E::circularOutEasing>(t);
    case Ease::InOutCirc: return run<E::circularInOutEasing>(t);
    case Ease::InElastic: return run<E::elasticInEasing>(t);
    case Ease::OutElastic: return run<E::elasticOutEasing>(t);
    case Ease::InOutElastic: return run<E::elasticInOutEasing>(t);
    case Ease::InBack: return run<E::backInEasing>(t);
    case Ease::OutBack: return run<E::backOutEasing>(t);
    case Ease::InOutBack: return run<E::backInOutEasing>(t);
    case Ease::InBounce: return run<E::bounceInEasing>(t);
    case Ease::OutBounce: return run<E::bounceOutEasing>(t);
    case Ease::InOutBounce: return run<E::bounceInOutEasing>(t);
  }
  return t;
}

std::string_view easeName(Ease ease) {
  static constexpr std::string_view names[kEaseCount] = {
      "Unset",     "Linear",     "InSine",       "OutSine",   "InOutSine", "InQuad",     "OutQuad",
      "InOutQuad", "InCubic",    "OutCubic",     "InOutCubic", "InQuart",  "OutQuart",   "InOutQuart",
      "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",    "OutExpo",   "InOutExpo",  "InCirc",
      "OutCirc",   "InOutCirc",  "InElastic",    "OutElastic", "InOutElastic", "InBack", "OutBack",
      "InOutBack", "InBounce",   "OutBounce",    "InOutBounce"};
  const int i = static_cast<int>(ease);
  return i >= 0 && i < kEaseCount ? names[i] : "Unset";
}

}  // namespace engine
