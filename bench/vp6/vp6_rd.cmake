# The body of brisk-vp6-rd (encode loop, FLV output) and the program itself,
# shared by the bench and its tests: the tests run the body in-process and
# the program as a child, in every build tree (also where benches are off).
# Included once from whichever tree comes first.
if(NOT TARGET brisk_vp6_rd)
  add_library(brisk_vp6_rd STATIC ${CMAKE_CURRENT_LIST_DIR}/vp6_rd.cpp ${CMAKE_CURRENT_LIST_DIR}/vp6_rd_options.cpp
              ${CMAKE_CURRENT_LIST_DIR}/vp6_rd_report.cpp)
  brisk_warnings(brisk_vp6_rd)
  target_include_directories(brisk_vp6_rd PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(brisk_vp6_rd PUBLIC brisk_media_io brisk_flvcore brisk_vp6_encoder brisk_platform)

  add_executable(brisk-vp6-rd ${CMAKE_CURRENT_LIST_DIR}/vp6_rd_main.cpp)
  brisk_warnings(brisk-vp6-rd)
  target_link_libraries(brisk-vp6-rd PRIVATE brisk_vp6_rd)
  # Where the bench scripts look for it, whichever tree defined it.
  set_target_properties(brisk-vp6-rd PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench/vp6)
endif()
