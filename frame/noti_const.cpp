/*
 * Publishes the NotiConst names to scripts as static properties, so that scripts and host code use
 * the same message texts. Each table row pairs a property name with its constant, and the final
 * loop registers one getter per row.
 */
#include "frame/noti_const.h"

namespace frame {

void NotiConst::bind(engine::TypeRegistry::Builder<NotiConst>& c) {
  c.script();
  // The table is written by hand: a constant added to the header stays invisible to scripts until
  // it gets a row here.
  const std::pair<const char*, std::string_view> names[] = {
      {"START_UP", START_UP},
      {"DISPATCH_MESSAGE", DISPATCH_MESSAGE},
      {"NET_MESSAGE_EVENT", NET_MESSAGE_EVENT},
      {"UPDATE_MESSAGE", UPDATE_MESSAGE},
      {"UPDATE_EXTRACT", UPDATE_EXTRACT},
      {"UPDATE_DOWNLOAD", UPDATE_DOWNLOAD},
      {"UPDATE_PROGRESS", UPDATE_PROGRESS},
      {"LOCAlIZATION_CHANGE", LOCAlIZATION_CHANGE},
      {"TOUCH_START", TOUCH_START},
      {"TOUCH_UP", TOUCH_UP},
      {"TOUCH_SWIPE", TOUCH_SWIPE},
      {"TOUCH_CLICK", TOUCH_CLICK},
      {"TOUCH_DOUBLE_CLICK", TOUCH_DOUBLE_CLICK},
      {"TOUCH_LONG_TAP_START", TOUCH_LONG_TAP_START},
      {"TOUCH_LONG_TAP", TOUCH_LONG_TAP},
      {"TOUCH_LONG_TAP_END", TOUCH_LONG_TAP_END},
      {"TOUCH_DRAG_START", TOUCH_DRAG_START},
      {"TOUCH_DRAG", TOUCH_DRAG},
      {"TOUCH_DRAG_END", TOUCH_DRAG_END},
      {"TOUCH_START_2_FINGERS", TOUCH_START_2_FINGERS},
      {"TOUCH_PINCH_IN", TOUCH_PINCH_IN},
      {"TOUCH_PINCH_OUT", TOUCH_PINCH_OUT},
      {"TOUCH_PINCH_END", TOUCH_PINCH_END},
      {"TOUCH_TWIST", TOUCH_TWIST},
      {"TOUCH_TWIST_END", TOUCH_TWIST_END},
      {"TOUCH_CANCEL_2_FINGERS", TOUCH_CANCEL_2_FINGERS},
  };
  // Each getter keeps its own copy of the view, because the table ends with this call while the
  // literals behind the views last for the whole program.
  for (const auto& [name, value] : names) c.staticProperty(name, [v = value] { return v; });
}

}  // namespace frame
