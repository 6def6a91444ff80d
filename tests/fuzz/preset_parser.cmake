# The preset and cue-point reader over the XML parser, with every document
# it accepts written back and read again.
brisk_fuzzer(NAME preset_parser_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preset_parser_fuzz.cpp
  LIBS brisk_settings brisk_platform
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/preset_parser)
