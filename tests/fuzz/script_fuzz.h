// The shared part of the protocol modules' fuzz targets (include it in the target's one file and
// define fuzzing::kSetup): a script VM as the host makes it (in LLVMFuzzerInitialize), the setup
// chunk that defines a global `fuzz(bytes)`, and a protected call of it per input. A Lua error is a refusal and fine; anything the sanitizers see is not.
//
// LeakSanitizer cannot look into LuaJIT's own heap, so all host memory that Lua objects hold looks
// unowned to it: leaks are not checked here (the script suites check them under AddressSanitizer,
// where every VM is closed). Each input ends with a full collection, so memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include <lua.hpp>

#include "engine/core/log.h"
#include "script/vm.h"

namespace fuzzing {

class ScriptFuzz {
 public:
  // `setup` runs once; SETS is the folder of the descriptor sets built for the fuzz targets.
  explicit ScriptFuzz(const std::string& setup) {
    engine::log::setEnabled(false);
    script::Vm::Options options;
    options.onError = [](const std::string& e) {
      std::fprintf(stderr, "fuzz setup failed: %s\n", e.c_str());
      std::abort();
    };
    vm_ = std::make_unique<script::Vm>(std::move(options));
    if (!vm_->doString(std::string("SETS = '") + FUZZ_PROTO_DIR + "/'\n" + setup, "fuzz setup")) std::abort();
  }

  void feed(const std::uint8_t* data, std::size_t size) {
    lua_State* L = vm_->state();
    const int top = lua_gettop(L);
    lua_getglobal(L, "fuzz");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pcall(L, 1, 0, 0);
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }

 private:
  std::unique_ptr<script::Vm> vm_;
};

// Each target defines its setup chunk.
extern const char* const kSetup;

}  // namespace fuzzing

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {
fuzzing::ScriptFuzz* fuzzer = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzer = new fuzzing::ScriptFuzz(fuzzing::kSetup);
  // Closed before the process ends, so what the VM holds is freed.
  std::atexit([] { delete fuzzer; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzer->feed(data, size);
  return 0;
}
