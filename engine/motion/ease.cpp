/*
 * Turns an easing curve's number into its enumerator name by table lookup.
 */
#include "engine/motion/ease.h"

namespace engine {

std::string_view easeName(Ease ease) {
  // The enum value is the index, so the names must keep the order of Ease.
  static constexpr std::string_view names[kEaseCount] = {
      "Unset",     "Linear",     "InSine",       "OutSine",   "InOutSine", "InQuad",     "OutQuad",
      "InOutQuad", "InCubic",    "OutCubic",     "InOutCubic", "InQuart",  "OutQuart",   "InOutQuart",
      "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",    "OutExpo",   "InOutExpo",  "InCirc",
      "OutCirc",   "InOutCirc",  "InElastic",    "OutElastic", "InOutElastic", "InBack", "OutBack",
      "InOutBack", "InBounce",   "OutBounce",    "InOutBounce"};
  // A number outside the enum reads as "Unset".
  const int i = static_cast<int>(ease);
  return i >= 0 && i < kEaseCount ? names[i] : "Unset";
}

}  // namespace engine
