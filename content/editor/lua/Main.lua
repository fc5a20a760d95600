-- The level editor's scripts: the level list (lua_data/Pebble/Configs/LCLuaMain.lua, rewritten by the
-- editor when it saves), the brick configuration the palettes are built from, and the board's test
-- start (lua_data/Pebble/LuaMain.lua).
function Main()
  print("level editor scripts ready")
end

-- The editor talks to no game server; the network manager still calls these.
Network = {}
function Network.Start() end
function Network.Unload() end
function Network.OnSocket(key, buffer) end
