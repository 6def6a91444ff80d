# Shared settings for every target of the project.

# Warnings for our own code.  Third-party headers come in as SYSTEM includes, so
# they do not count against the "no warnings" rule.
function(brisk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A static library that becomes part of libBriskWriter.so (and is linked
# directly by the tests, which need the hidden internals).
function(brisk_component target)
  add_library(${target} STATIC ${ARGN})
  brisk_warnings(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable registered with CTest.  Each suite gets its own
# folder under test-output/ whose path the tests read from
# BRISK_TEST_OUTPUT_DIR.  With PREFIX, every test name the suite registers
# starts with that text, so `ctest -R <prefix>` picks the suite out.
#   brisk_gtest(NAME name [PREFIX text] SOURCES ... LIBS ...)
function(brisk_gtest)
  cmake_parse_arguments(T "" "NAME;PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  brisk_warnings(${T_NAME})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(out ${BRISK_TEST_OUTPUT_DIR}/${T_NAME})
  file(MAKE_DIRECTORY ${out})
  target_compile_definitions(${T_NAME} PRIVATE
    BRISK_TEST_OUTPUT_DIR="${out}"
    BRISK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    BRISK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${out}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 900)
endfunction()

# Shared libraries must resolve every symbol when they are linked, except in
# the fuzz build: clang keeps the sanitizer runtime in the executable, so the
# libraries find it only when the fuzzer loads them.
if(BRISK_FUZZ)
  set(BRISK_LINK_NO_UNDEFINED "")
else()
  set(BRISK_LINK_NO_UNDEFINED -Wl,-z,defs)
endif()

# A libFuzzer target (BRISK_FUZZ builds only).  CORPUS names the folder of
# seed inputs that tests/fuzz/run.sh replays and then fuzzes from.
#   brisk_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir)
function(brisk_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  brisk_warnings(${F_NAME})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY BRISK_FUZZERS "${F_NAME}=${F_CORPUS}")
endfunction()
