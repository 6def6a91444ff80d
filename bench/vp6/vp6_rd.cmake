# The body of brisk-vp6-rd (Y4M reader, encode loop, FLV output), shared by
# the bench program and its smoke tests.  Included once from whichever tree
# comes first.
if(NOT TARGET brisk_vp6_rd)
  add_library(brisk_vp6_rd STATIC
    ${CMAKE_CURRENT_LIST_DIR}/y4m.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vp6_rd.cpp)
  brisk_warnings(brisk_vp6_rd)
  target_include_directories(brisk_vp6_rd PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(brisk_vp6_rd PUBLIC brisk_flvcore brisk_vp6_encoder brisk_platform)
endif()
