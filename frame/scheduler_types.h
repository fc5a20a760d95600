// Registers the scheduler's classes with the type registry (idempotent).
#pragma once

namespace frame {

void registerSchedulerTypes();

}  // namespace frame
