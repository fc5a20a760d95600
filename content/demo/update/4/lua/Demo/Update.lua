-- The demo's hot-update witness, as update package 4 brings it.
local Update = {}

function Update.Start()
  print("[demo] update: running the scripts of update package 4 (content version " ..
        LuaHelper.GetDataManager():GetInt("CurrVersion", 3) .. ")")
end

return Update
