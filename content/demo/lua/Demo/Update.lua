-- The demo's hot-update witness. The packaged copy of this file says so; the demo's update packages
-- (content/demo/update/, published signed by ./run demo) replace it, so the text shows which content
-- the scripts run on.
local Update = {}

function Update.Start()
  print("[demo] update: running the packaged scripts (content version " ..
        LuaHelper.GetDataManager():GetInt("CurrVersion", 3) .. ")")
end

return Update
