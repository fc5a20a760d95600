// Registers the animation classes (clips, the clip animation component, the state-machine animator,
// the skeletal animation) and the decoder of animation assets, once.
#pragma once

namespace engine {

void registerAnimationTypes();

}  // namespace engine
