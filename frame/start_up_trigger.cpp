/*
 * Forwards the component's Start to the application facade and registers its Behaviour base.
 */
#include "frame/start_up_trigger.h"

#include "frame/facade.h"

namespace frame {

void StartUpTrigger::Start() { AppFacade::Instance().StartUp(); }

void StartUpTrigger::bind(engine::TypeRegistry::Builder<StartUpTrigger>& c) { c.base<engine::Behaviour>(); }

}  // namespace frame
