// Registers the button and panel animations and the script tween helpers (with the engine's tweens).
#pragma once

namespace ui {
void registerMotionTypes();
}
