# The VP6 decoder-side readers and the post-processor on hostile frames.
brisk_fuzzer(NAME vp6_readers_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vp6_readers_fuzzer.cpp
  LIBS brisk_vp6_decoder
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/vp6_readers)
