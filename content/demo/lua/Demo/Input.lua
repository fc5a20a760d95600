-- Gestures and sound: background music, a bell that rings when tapped, and screen-wide gesture
-- handlers. Run the demo with content/demo/input.jsonl as its inject file to tap the bell, swipe and
-- pinch; `./run demo` writes what played to a WAV file.
local function say(text)
  print("[demo] input/sound: " .. text)
end

DemoInput = DemoInput or {}

function DemoInput.Start()
  local input = LuaHelper.GetInputManager()
  local sound = LuaHelper.GetSoundManager()
  if not input or not sound then
    say("no input or sound manager is registered")
    return
  end

  -- The scene's camera object gets its camera, 16 units high (the board fits below the bell); the
  -- music moves onto it.
  local camObject = GameObject.Find("Main Camera")
  if camObject and not camObject:GetComponent("Camera") then
    local camera = camObject:AddComponent("Camera")
    camera.orthographicSize = 8
    camera.backgroundColor = Color(0.1, 0.12, 0.22, 1)
  end
  sound:SetAudio()
  sound:PlayBacksound("Sound/demo_theme", true)
  say("music " .. (sound.audio and sound.audio.isPlaying and "playing" or "missing") ..
      ", music switch " .. tostring(sound:CanPlayBackSound()) .. ", effects switch " .. tostring(sound:CanPlaySoundEffect()))

  -- A bell in the middle of the screen: a 2 x 2 collider the recognizer picks.
  local bell = GameObject.New("Bell")
  local box = bell:AddComponent("BoxCollider2D")
  box.size = Vector2.New(2, 2)
  local bellSprite = bell:AddComponent("SpriteRenderer")
  bellSprite.sprite = "Board/bell"
  bellSprite.sortingOrder = 5
  local ding = sound:LoadAudioClip("Sound/demo_tap")

  input:AddEvent("TouchSimpleTap", bell, function(gesture)
    say("the bell was tapped at (" .. math.floor(gesture.position.x) .. ", " .. math.floor(gesture.position.y) .. ")")
    sound:Play(ding, bell.transform.position, 1.0)
  end)
  input:AddEvent("TouchSimpleTap", nil, function(gesture)
    local over = gesture.pickedObject and gesture.pickedObject.name or "nothing"
    say("a tap over " .. over)
  end)
  input:AddEvent("TouchSwipe", nil, function(gesture)
    say("a swipe of " .. math.floor(gesture.swipeLength) .. " px, direction " .. gesture.swipe)
  end)
  input:AddEvent("TouchPinchOut", nil, function(gesture)
    say("pinch out by " .. math.floor(gesture.deltaPinch) .. " px, fingers " .. math.floor(gesture.twoFingerDistance) .. " px apart")
  end)
  input:AddEvent("TouchPinchEnd", nil, function()
    say("pinch ended")
  end)
end

return DemoInput
