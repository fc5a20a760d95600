-- The demo's hot-update witness, as update package 5 brings it: the signed update reached the scripts.
local Update = {}

function Update.Start()
  print("[demo] update: running the scripts of update package 5 (content version " ..
        LuaHelper.GetDataManager():GetInt("CurrVersion", 3) .. "), delivered as a signed hot update")
end

return Update
