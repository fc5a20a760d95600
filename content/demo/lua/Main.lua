-- The demo game's start-up script. The host runs this file and then calls Main(); "Logic/Game" and
-- "Logic/Network" run right after. Everything the demo does is printed with a "[demo]" prefix.

local function say(text)
  print("[demo] " .. text)
end

-- The main bus: a script listener, a host listener that answers, and an event the host raises.
local function busTour(bus)
  bus:addListener("DemoGreeting", function(from, count)
    say("bus: DemoGreeting from " .. from .. " with " .. count)
  end)
  bus:Dispatch("DemoGreeting", {"Main", 3})

  -- The game manager listens to "GetServerConfig" and calls the function back once the server
  -- configuration is known (offline: at once).
  bus:Dispatch("GetServerConfig", {function()
    say("bus: the host answered GetServerConfig")
  end})

  -- A script error report goes out as "lua_exception_event" with four values.
  bus:addListener("lua_exception_event", function(text, serverTime, version, platform)
    say("bus: lua_exception_event, version " .. version .. ", platform " .. platform ..
        ", server time " .. (serverTime > 0 and "set" or "missing") .. ", text " .. #text .. " bytes")
  end)
  xpcall(function() error("a deliberate demo error") end, function(err)
    Util.catchLuaException(tostring(err), debug.traceback())
  end)
end

-- The scheduler: an interval that stops itself after three runs, and a timeout that ends the demo
-- (once the town's walkers have arrived).
local function schedulerTour()
  local ticks, id = 0, nil
  id = Scheduler.Interval(function()
    ticks = ticks + 1
    say("scheduler: interval tick " .. ticks .. " at " .. string.format("%.1f", Time.time) .. " s")
    if ticks == 3 then
      Scheduler.Remove(id)
      say("scheduler: interval removed")
    end
  end, 0.5)
  -- Without a window the demo ends by itself once the town's walkers end their walks; in a window it
  -- plays until the window is closed.
  local function quit()
    if not Application.isBatchMode then
      say("scheduler: 3 seconds passed; close the window to quit")
      return
    end
    if DemoTown and DemoTown.Busy() then
      Scheduler.Timeout(quit, 0.1)
      return
    end
    say("scheduler: 3 seconds passed, quitting")
    Application.Quit()
  end
  Scheduler.Timeout(quit, 3)
end

-- The data store: counts the runs of the demo in this data folder.
local function storeTour()
  local data = LuaHelper.GetDataManager()
  if not data then
    say("store: no data manager is registered")
    return
  end
  local runs = data:GetInt("demo_runs", 0) + 1
  data:SetInt("demo_runs", runs)
  data:SaveBoolean("demo_seen", true)
  say("store: run number " .. runs .. ", demo_seen = " .. tostring(data:LoadBoolean("demo_seen")))
end

function Main()
  say("Main: the script host is up, scripts from " .. Util.DataPath .. "lua")
  busTour(LuaHelper.GetEventManager())
  schedulerTour()
  storeTour()
end
