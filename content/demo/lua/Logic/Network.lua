-- The network module: the host hands socket messages to Network.OnSocket(key, buffer).
Network = Network or {}

function Network.OnSocket(key, buffer)
  print("[demo] Network.OnSocket: key " .. tostring(key) .. ", " .. #buffer .. " bytes")
end
