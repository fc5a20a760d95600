-- The demo's side of the loading screen: the scripts report their own loading stages (3, 4, then 5,
-- the last), and the screen fills its bar, ends, and asks for the first story scene.
local Loading = {}

local function say(text)
  print("[demo] loading: " .. text)
end

-- The host hands the scripts' stages (stage + 100) to this function for their own statistics.
DataCount = DataCount or {}
function DataCount.SendFinishGuide(guide)
  say("stage " .. (guide - 100) .. " reached (guide " .. guide .. ")")
end

function Loading.Start()
  local bus = LuaHelper.GetEventManager()
  if not bus then return end
  bus:addListener("go_to_play_first_plot", function()
    say("the loading screen is done; the first story scene would start now")
  end)
  bus:addListener("ShowAgeGate", function()
    say("the loading screen is done; the age gate would show now")
  end)
  for i, stage in ipairs({3, 4, 5}) do
    Scheduler.Timeout(function() bus:Dispatch("Loading", {stage}) end, 0.4 * i)
  end
end

return Loading
