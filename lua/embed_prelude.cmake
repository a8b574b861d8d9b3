# Writes OUT, a C++ source holding the Lua prelude chunks named in CHUNKS
# (paths relative to SOURCE_DIR, separated by commas) as byte arrays, in the
# order given, each with its chunk name "tolua embedded: " + path.
string(REPLACE "," ";" chunk_list "${CHUNKS}")
set(arrays "")
set(entries "")
set(count 0)
foreach(chunk ${chunk_list})
  file(READ "${SOURCE_DIR}/${chunk}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes to a line.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n\t" bytes "${bytes}")
  string(APPEND arrays "const unsigned char chunk_${count}[] = {\n\t${bytes}0\n};\n\n")
  string(APPEND entries "\t{ \"tolua embedded: ${chunk}\", reinterpret_cast<const char *>(chunk_${count}), ${size} },\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  set(entries "\t{ nullptr, nullptr, 0 },\n")
endif()
file(WRITE "${OUT}"
"// Generated from the Lua prelude sources; do not edit.
#include \"lua/bindings/corvane.h\"

namespace {

${arrays}const PreludeChunk embedded[] = {
${entries}};

} // namespace

const PreludeChunk *const corvane_embedded_prelude = embedded;
const int corvane_embedded_prelude_count = ${count};
")
