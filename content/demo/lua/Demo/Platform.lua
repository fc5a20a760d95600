-- The platform services: the device identifier, the publisher SDK's guest login and a platform
-- message. ./run demo joins content/demo/platform.jsonl to its inject file: network at frame 100 for
-- a run started without it, and a country list from the "native side" (sent every 100 frames, since
-- the scripts start after a start-up whose length in frames varies; the first one is shown). The
-- demo's settings make the simulated SDK answer 45 frames late, so the login lands after the scripts
-- listen for it.
local function say(text)
  print("[demo] platform: " .. text)
end

DemoPlatform = DemoPlatform or {}

function DemoPlatform.Start()
  local bus = LuaHelper.GetEventManager()
  local bridge = Lua2CSCallPlatform.GetInstance()
  local id = bridge:GetDeviceSingleID()
  say("device id " .. (#id > 0 and "known" or "missing") .. ", age gate passed " .. tostring(bridge:isPassAgeGatye()) ..
      ", SDK init state " .. bridge:GetK9SDKInitState())

  bus:addListener("CorvaneSDK_Login_Success", function(what)
    say("CorvaneSDK_Login_Success " .. what)
  end)
  local countrySeen = false
  bus:addListener("country_codde_info_event", function(info)
    if not countrySeen then
      countrySeen = true
      say("country_codde_info_event " .. info)
    end
  end)

  -- The SDK installs on its first frame and logs in as a guest when there is network; without it,
  -- nobody is logged in until a later check finds network.
  local sdk = LuaHelper.GetCorvaneSDKInitManager()
  local timer
  timer = Scheduler.Interval(function()
    if sdk.isLogined then
      Scheduler.Remove(timer)
      return
    end
    sdk:checkSdkInit()
  end, 0.5)
end
return DemoPlatform
