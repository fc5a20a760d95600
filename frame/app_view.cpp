#include "frame/app_view.h"

#include "engine/core/log.h"
#include "frame/noti_const.h"

namespace frame {

namespace {
std::vector<std::string> updateNames() {
  return {std::string(NotiConst::UPDATE_MESSAGE), std::string(NotiConst::UPDATE_EXTRACT),
          std::string(NotiConst::UPDATE_DOWNLOAD), std::string(NotiConst::UPDATE_PROGRESS)};
}
}  // namespace

void AppView::Awake() { RegisterMessage(this, updateNames()); }

void AppView::OnDestroy() { RemoveMessage(this, updateNames()); }

void AppView::OnMessage(const Message& message) {
  text_ = message.Body.kind() == engine::ValueKind::String ? message.Body.asString() : message.Body.describe();
  // With no screen of its own, the view paints into the log.
  engine::log::info("{}: {}", message.Name, text_);
}

}  // namespace frame
