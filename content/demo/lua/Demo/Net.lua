-- The server dialogue: two messages that travel as one batch (only the first one's function gets the
-- reply), one immediate message, the server clock the reply set, and statistics reports, after which
-- the statistics server is asked what it saw. `./run demo` starts a game-server and a statistics
-- stand-in on loopback (`luahost fixture`); without them every request fails and the scripts see
-- the error envelope {"err_code":"10001"}.
local Net = {}

local function say(text)
  print("[demo] net: " .. text)
end

local function tour()
  local net = LuaHelper.GetNetManager()
  local dcr = LuaHelper.GetDCRequest()
  if not net or not net.sendMessageString or not dcr or not dcr.Post1 then
    say("no NetworkManager or DataCountRequest in this build")
    return
  end
  say("game server " .. AppConst.WebServerUrl .. ", statistics server " .. AppConst.DataCountUrl)

  -- Batched: both leave together in the next frame's batch.
  net:sendMessageString('{"cmd":"hello","n":1}', function(reply)
    say("batched reply (to the first message's function): " .. reply)
    say("server time " .. net:getServerTime() .. ", clock offset " .. net.offTime .. " s")
  end, 0)
  net:sendMessageString('{"cmd":"score","n":2}', function(reply)
    say("the second message's function was called: " .. reply)
  end, 0)

  -- Immediate: sent at once; its reply (or the envelope of a failed batch) goes to the latest function.
  net:sendMessageString('{"cmd":"ping"}', function(reply)
    say("immediate reply: " .. reply .. " (command order now " .. net.CommandOrder .. ")")
  end, 1)

  -- Statistics: a guide report, a script error report, then what the statistics server saw.
  dcr:Post3("1001")
  net:sendLuaException("demo: a reported script error")
  Scheduler.Timeout(function()
    dcr:Post1(AppConst.DataCountUrl .. "?r=fixture/seen", nil, function(text)
      if text then
        say("the statistics server saw: " .. text)
      else
        say("the statistics server did not answer")
      end
    end, {"data", ""})
  end, 1)
end

function Net.Install()
  Network = Network or {}
  -- The host calls Network.Start once the game-server manager is up, and Network.Unload at the end.
  Network.Start = function()
    tour()
  end
  Network.Unload = function()
    say("Network.Unload")
  end
end

return Net
