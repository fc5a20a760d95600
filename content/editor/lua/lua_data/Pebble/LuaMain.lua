-- The board's start for the editor's test play: loads the level the editor saved and shows its size.
TQLuaMain = {}

function TQLuaMain.Init(level, flag)
  package.loaded["lua_data.Pebble.Configs.level_" .. level] = nil
  local ok, t = pcall(require, "lua_data.Pebble.Configs.level_" .. level)
  if not ok then
    print("test play: level " .. level .. " does not load: " .. tostring(t))
    return
  end
  GameValue.initLevelData(t)
  local pos = t.posData[1]
  GameValue.GAME_SIZE = {pos[1], pos[2], pos[3], pos[4]}
  local line = "test play: level " .. level .. " (" .. t.width .. " x " .. t.height .. ", first piece row "
  local row = {}
  for x = 0, t.width - 1 do row[#row + 1] = GameValue.GetGlobalData(2, 0, x) end
  print(line .. table.concat(row, ",") .. ")")
end

function TQLuaMain.OnDestroy() end
