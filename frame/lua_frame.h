// The frame's script functions that the type registry cannot express (they work on Lua values
// directly). The script host installs them into every VM it makes.
#pragma once

namespace script {
class Vm;
}

namespace frame {

// Adds to the bound class tables: Util.md5file (its error message reaches scripts unchanged),
// LuaHelper.GetType (the class table of a host class), LuaHelper.OnCallLuaFunc and
// LuaHelper.OnJsonCallFunc (byte buffers as Lua strings).
void installFrameBindings(script::Vm& vm);

}  // namespace frame
