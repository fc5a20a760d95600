# Writes INPUT (a Lua file) into OUTPUT as the C++ string constant declared in script/start_script.h.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from script/start.lua; do not edit.\n#include \"script/start_script.h\"\n\nnamespace script {\n"
  "namespace {\nconst unsigned char kBytes[] = {${bytes} 0};\n}\n"
  "const std::string_view kStartScript(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);\n}\n")
