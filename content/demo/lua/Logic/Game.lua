-- The game module the host calls at the end of the start-up.
Game = Game or {}
require("Demo/Platform").Start()
require("Demo/Loading").Start()
require("Demo/Board").Start()
require("Demo/Assets").Start()
require("Demo/Net").Install()
require("Demo/Input").Start()
require("Demo/Town").Start()
require("Demo/Story").Start()
require("Demo/Hotfix").Start()
require("Demo/Update").Start()

-- With the current version entry's update flag and store URL, or with nothing when no version entry
-- is known (an offline start).
function Game.LogTest(update, appUrl)
  if update == nil then
    print("[demo] Game.LogTest: no version entry is known, starting on the content present")
  else
    print("[demo] Game.LogTest: update " .. tostring(update) .. ", application URL " .. tostring(appUrl))
  end
end
