# Writes INPUT (a Lua file) into OUTPUT as a C++ string constant: NAME (default kStartScript) in
# namespace NAMESPACE (default script), declared in HEADER (default script/start_script.h).
if(NOT NAME)
  set(NAME kStartScript)
endif()
if(NOT NAMESPACE)
  set(NAMESPACE script)
endif()
if(NOT HEADER)
  set(HEADER script/start_script.h)
endif()
get_filename_component(source ${INPUT} NAME)
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from ${source}; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n"
  "namespace {\nconst unsigned char kBytes[] = {${bytes} 0};\n}\n"
  "const std::string_view ${NAME}(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);\n}\n")
