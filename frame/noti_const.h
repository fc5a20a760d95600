// Message and event names of the application frame, shared by host code and scripts.
#pragma once

#include <string_view>

#include "engine/core/type_registry.h"

namespace frame {

// Holds the texts that identify messages and gestures, as compile-time views of string literals
// that need no set-up or release. The member name is what code writes and the text is what
// travels, and the two may differ, so compare with the constant and not with a retyped name.
struct NotiConst {
  // Controller messages.
  static constexpr std::string_view START_UP = "StartUp";
  static constexpr std::string_view DISPATCH_MESSAGE = "DispatchMessage";
  // The game-server manager's private bus.
  static constexpr std::string_view NET_MESSAGE_EVENT = "NET_MESSAGE";
  // Update progress, shown by the diagnostic view.
  static constexpr std::string_view UPDATE_MESSAGE = "UpdateMessage";
  static constexpr std::string_view UPDATE_EXTRACT = "UpdateExtract";
  static constexpr std::string_view UPDATE_DOWNLOAD = "UpdateDownload";
  static constexpr std::string_view UPDATE_PROGRESS = "UpdateProgress";
  // The fourth letter from the start of the second syllable pair is kept exactly as declared,
  // since bind publishes this same mixed-case spelling to scripts; the text itself is spelled
  // regularly.
  static constexpr std::string_view LOCAlIZATION_CHANGE = "LocalizationChange";
  // Gestures.
  static constexpr std::string_view TOUCH_START = "TouchStart";
  static constexpr std::string_view TOUCH_UP = "TouchUp";
  static constexpr std::string_view TOUCH_SWIPE = "TouchSwipe";
  // The click constants carry tap texts: TOUCH_CLICK is "TouchSimpleTap" and TOUCH_DOUBLE_CLICK is
  // "TouchDoubleTap".
  static constexpr std::string_view TOUCH_CLICK = "TouchSimpleTap";
  static constexpr std::string_view TOUCH_DOUBLE_CLICK = "TouchDoubleTap";
  static constexpr std::string_view TOUCH_LONG_TAP_START = "TouchLongTapStart";
  static constexpr std::string_view TOUCH_LONG_TAP = "TouchLongTap";
  static constexpr std::string_view TOUCH_LONG_TAP_END = "TouchLongTapEnd";
  static constexpr std::string_view TOUCH_DRAG_START = "TouchDragStart";
  static constexpr std::string_view TOUCH_DRAG = "TouchDrag";
  static constexpr std::string_view TOUCH_DRAG_END = "TouchDragEnd";
  static constexpr std::string_view TOUCH_START_2_FINGERS = "TouchStart2Fingers";
  static constexpr std::string_view TOUCH_PINCH_IN = "TouchPinchIn";
  static constexpr std::string_view TOUCH_PINCH_OUT = "TouchPinchOut";
  static constexpr std::string_view TOUCH_PINCH_END = "TouchPinchEnd";
  static constexpr std::string_view TOUCH_TWIST = "TouchTwist";
  static constexpr std::string_view TOUCH_TWIST_END = "TouchTwistEnd";
  static constexpr std::string_view TOUCH_CANCEL_2_FINGERS = "TouchCancel2Fingers";

  // Exposes the constants under their member names; renaming one there breaks scripts that read
  // it.
  static void bind(engine::TypeRegistry::Builder<NotiConst>& c);
};

}  // namespace frame
