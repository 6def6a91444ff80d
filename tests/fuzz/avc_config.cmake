# The AVC parameter-set parser and the Annex B splitter on arbitrary bytes.
brisk_fuzzer(NAME avc_config_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/avc_config_fuzzer.cpp
  LIBS brisk_f4v
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/avc_config)
