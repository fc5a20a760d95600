#include "ui/motion/motion_types.h"

#include "engine/animation/animation_types.h"
#include "engine/motion/tweens.h"
#include "frame/frame_types.h"
#include "ui/motion/button_anim.h"
#include "ui/motion/motion_util.h"
#include "ui/motion/ui_animation_manage.h"
#include "ui/ui_helper_types.h"

namespace ui {

void registerMotionTypes() {
  frame::registerFrameTypes();
  // The tweens, the animation relays and the pointer events the animations stand on.
  engine::registerMotionTypes();
  engine::registerAnimationTypes();
  registerUiHelperTypes();
  engine::TypeRegistry& r = engine::registry();
  r.add<MotionUtil>("MotionUtil");
  r.add<buttonAnim>("buttonAnim");
  r.add<UIAnimationManage>("UIAnimationManage");
}

}  // namespace ui
