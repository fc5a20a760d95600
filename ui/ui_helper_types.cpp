/*
 * Enters the UI's event, listener, list-view and helper classes into the engine's type registry,
 * each under a string name. A single function does it, from top to bottom without branches, so the
 * order of its calls is the order of registration: the frame types, then one enum, then the
 * classes.
 */
#include "ui/ui_helper_types.h"

#include "engine/core/type_registry.h"
#include "frame/frame_types.h"
#include "ui/auto_refresh_view.h"
#include "ui/auto_set_orthographic_size.h"
#include "ui/event_system.h"
#include "ui/event_trigger_listener.h"
#include "ui/fixed_rotation.h"
#include "ui/init_list_view.h"
#include "ui/input_field.h"
#include "ui/input_filed_controller.h"
#include "ui/loop_list_view.h"
#include "ui/ui_bases.h"
#include "ui/ui_collections.h"
#include "ui/ustring.h"

namespace ui {

void registerUiHelperTypes() {
  frame::registerFrameTypes();
  engine::TypeRegistry& r = engine::registry();
  // The numbers are spelled out, so moving a name within this list leaves its value unchanged.
  r.addEnum("EventTriggerType", {{"PointerEnter", 0}, {"PointerExit", 1}, {"PointerDown", 2}, {"PointerUp", 3},
                                 {"PointerClick", 4}, {"Select", 5}, {"UpdateSelected", 6}});
  // Bases before the classes that derive from them.
  r.add<BaseEventData>("BaseEventData");
  r.add<PointerEventData>("PointerEventData");
  r.add<EventSystem>("EventSystem");
  EventSystem::watchSelectables();
  r.add<EventTrigger>("EventTrigger");
  r.add<EventTriggerListener>("EventTriggerListener");
  r.add<ClickListener>("ClickListener");
  r.add<DownListener>("DownListener");
  r.add<EnterListener>("EnterListener");
  r.add<ExitListener>("ExitListener");
  r.add<UpListener>("UpListener");
  r.add<SelectListener>("SelectListener");
  r.add<UpdateSelectListener>("UpdateSelectListener");

  r.add<UString>("UString");
  r.add<ExtensionMethod>("ExtensionMethod");
  r.add<InputField>("InputField");
  r.add<InputFiledController>("InputFiledController");
  r.add<LoopListViewItem>("LoopListViewItem");
  r.add<LoopListView>("LoopListView");
  r.add<InitListView>("InitListView");
  r.add<AutoSetOrthographicSize>("AutoSetOrthographicSize");
  r.add<AutoRefreshView>("AutoRefreshView");
  r.add<FixedRotation>("FixedRotation");
  // SpriteCollection and UIComponentCollection derive straight from engine::Component, so their
  // place among the ui classes here is free, unlike that of the listeners above.
  r.add<SpriteCollection>("SpriteCollection");
  r.add<UIComponentCollection>("UIComponentCollection");
  r.add<UICompatibility>("UICompatibility");
  r.add<MyUI>("MyUI");
  r.add<UIManager>("UIManager");
  r.add<UIViewRoot>("UIViewRoot");
}

}  // namespace ui
