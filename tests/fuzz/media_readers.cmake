# The Y4M, raw BGRA and WAV readers on arbitrary bytes.
brisk_fuzzer(NAME brisk_media_readers_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_readers_fuzz.cpp
  LIBS brisk_media_io
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/media_readers)
