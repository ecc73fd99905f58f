# Writes a C++ source that holds the bytes of one file, run at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DFUNCTION=<name> -DKIND=bytes|text
#         [-DEXPECTED_SIZE=<bytes>] -P embed_file.cmake
# KIND bytes declares `std::span<const std::uint8_t> <name>()`, KIND text
# `std::string_view <name>()`; both live in namespace kilnbox.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(DEFINED EXPECTED_SIZE AND NOT size EQUAL EXPECTED_SIZE)
  message(FATAL_ERROR "${INPUT} holds ${size} bytes instead of ${EXPECTED_SIZE}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Twenty bytes a line keeps the generated file readable in a debugger.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n  " bytes "${bytes}")
if(KIND STREQUAL "text")
  set(includes "#include <string_view>")
  set(element "char")
  set(result "std::string_view")
else()
  set(includes "#include <cstdint>\n#include <span>")
  set(element "std::uint8_t")
  set(result "std::span<const std::uint8_t>")
endif()
if(size EQUAL 0)
  set(bytes "0x00,")
endif()
set(content "// Generated from ${INPUT}; do not edit.\n${includes}\n\nnamespace kilnbox {\nnamespace {\nconstexpr unsigned char kRaw[] = {\n  ${bytes}\n};\n}  // namespace\n\n${result} ${FUNCTION}() {\n  return {reinterpret_cast<const ${element}*>(kRaw), ${size}};\n}\n\n}  // namespace kilnbox\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
