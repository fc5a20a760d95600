// Feeds arbitrary bytes to pb.decode as messages of every kind of field (under the options that
// change what decoding builds) and to pb.load as a schema: they must decode, or raise, never crash
// or allocate without bound.
#include "tests/fuzz/script_fuzz.h"

const char* const fuzzing::kSetup = R"lua(
    local pb = require "pb"
    local f = assert(io.open(SETS .. "kinds.pb", "rb"))
    assert(pb.load(f:read("*a")))
    f:close()
    local types = { "kinds.Bag", "kinds.Scalars", "kinds.Node", "kinds.Item" }
    local options = { "int64_as_string", "use_default_values", "use_default_metatable", "decode_default_message",
                      "enum_as_value", "decode_default_array", "enable_hooks" }
    pb.hook("kinds.Item", function(t) return t end)
    function fuzz(bytes)
      if #bytes == 0 then return end
      local selector = bytes:byte(1)
      local body = bytes:sub(2)
      if selector == 255 then
        -- A schema from outside, in a state of its own.
        local old = pb.state(nil)
        pcall(pb.load, body)
        pb.state(old)
        return
      end
      local option = options[selector % 8]
      if option then pb.option(option) end
      local ok, t = pcall(pb.decode, types[selector % #types + 1], body)
      if ok then pcall(pb.encode, types[selector % #types + 1], t) end
      pb.option "int64_as_number"
      pb.option "auto_default_values"
      pb.option "no_decode_default_message"
      pb.option "enum_as_name"
      pb.option "no_decode_default_array"
      pb.option "disable_hooks"
    end
  )lua";
