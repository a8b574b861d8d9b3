# Writes OUT, a C++ source holding the Lua prelude chunks named in CHUNKS
# (paths relative to SOURCE_DIR, separated by commas) as byte arrays, in the
# order given, each with its chunk name "tolua embedded: " + path and CR LF
# line ends.
string(REPLACE "," ";" chunk_list "${CHUNKS}")
set(arrays "")
set(entries "")
set(count 0)
foreach(chunk ${chunk_list})
  file(READ "${SOURCE_DIR}/${chunk}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # The program carries the text with CR LF line ends, whatever the checkout
  # has. Every byte is one "0xHH," token, so the replacements cannot match
  # across a token boundary.
  string(REPLACE "0x0d,0x0a," "0x0a," bytes "${bytes}")
  string(REPLACE "0x0a," "0x0d,0x0a," bytes "${bytes}")
  string(LENGTH "${bytes}" bytes_length)
  math(EXPR size "${bytes_length} / 5")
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
