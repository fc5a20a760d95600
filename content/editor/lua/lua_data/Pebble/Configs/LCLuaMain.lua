LCLuaMain = {}

LCLuaMain.level = {}
LCLuaMain.BrickConfig =require("lua_data/Pebble/Configs/BrickConfig") 
function LCLuaMain.GetLevel(lv)
	return require("lua_data.Pebble.Configs.level_"..lv)
end

function LCLuaMain.Levels()
	return LCLuaMain.level, LCLuaMain.GetLevel, LCLuaMain.BrickConfig
end

function main() 
	return LCLuaMain
end 
return LCLuaMain.level