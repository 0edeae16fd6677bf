# Writes INPUT's text into OUTPUT as a C++ raw string constant SYMBOL, so that the program
# carries its stored form without a file beside it.
file(READ "${INPUT}" text)
if(text MATCHES "\\)stored\"")
  message(FATAL_ERROR "${INPUT} holds the raw string's closing delimiter")
endif()
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${source} by EmbedText.cmake.\n#pragma once\n\nnamespace tester {\n\n"
  "inline constexpr char ${SYMBOL}[] = R\"stored(${text})stored\";\n\n}  // namespace tester\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
