// Registration of the start-up update: the download worker's class and the game manager's service
// entries for configuration, extraction and update.
#include "delivery/content_update.h"
#include "delivery/thread_manager.h"
#include "engine/core/type_registry.h"
#include "frame/base.h"

namespace delivery {

void registerUpdateTypes() {
  engine::TypeRegistry& r = engine::registry();
  engine::TypeInfo& worker = r.add<ThreadManager>("ThreadManager");
  worker.base = r.find<frame::Manager>();
  // Scripts may hold the worker (it is one of the classes they see); it offers them no members.
  worker.scriptVisible = true;
  ContentUpdate::installServices();
}

}  // namespace delivery
