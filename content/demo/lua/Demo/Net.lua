-- The server dialogue: two messages that travel as one batch (only the first one's function gets the
-- reply), one immediate message, the server clock the reply set, and statistics reports, after which
-- the statistics server is asked what it saw. `./run demo` starts a game-server and a statistics
-- stand-in on loopback (`luahost fixture`); without them every request fails and the scripts see
-- the error envelope {"err_code":"10001"}.
-- The first message carries a protobuf Profile (proto/net.proto) encoded with pb; the batch is text,
-- so it goes as hex, and the reply's copy is decoded again (the stand-in server echoes the batch).
local pb = require "pb"

local Net = {}

local function say(text)
  print("[demo] net: " .. text)
end

local function loadSchema()
  local ok, err = pb.loadfile(Util.DataPath .. "lua/proto/net.pb")
  if not ok then say("pb: no schema (" .. tostring(err) .. ")") end
  return ok
end

local function profileMessage()
  local bytes = pb.encode("demo.Profile", { name = "ilse", level = 18, items = { 3, 5 }, coins = "#9007199254740993" })
  return (pb.tohex(bytes):gsub(" ", ""))
end

-- The Profile in a reply, decoded; nil when the reply has none (an error envelope).
local function profileIn(reply)
  local hex = reply:match('"pb"%s*:%s*"(%x+)"')
  if not hex then return nil end
  pb.option "int64_as_string"
  local ok, profile = pcall(pb.decode, "demo.Profile", pb.fromhex(hex))
  pb.option "int64_as_number"
  return ok and profile or nil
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
  local hello = '{"cmd":"hello","n":1}'
  if loadSchema() then
    local hex = profileMessage()
    hello = '{"cmd":"hello","n":1,"pb":"' .. hex .. '"}'
    say("pb: Profile sent as " .. #hex / 2 .. " bytes")
  end
  net:sendMessageString(hello, function(reply)
    say("batched reply (to the first message's function): " .. reply)
    say("server time " .. net:getServerTime() .. ", clock offset " .. net.offTime .. " s")
    local profile = profileIn(reply)
    if profile then
      say("pb: the reply's Profile: " .. profile.name .. ", level " .. profile.level .. ", items " ..
          table.concat(profile.items, " ") .. ", coins " .. profile.coins)
    else
      say("pb: the reply has no Profile")
    end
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
