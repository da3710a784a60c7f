include(GoogleTest)

# quorvel_test(<name> LABELS <labels...> SOURCES <files...> LIBS <targets...>)
# One executable per test folder keeps the number of links small on a 2-core machine.
function(quorvel_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# quorvel_qt_test(<name> LABELS <labels...> SOURCES <files...> LIBS <targets...>)
# An app test executable: a QApplication main, offscreen unless the test sets a display. Qt's
# xcb platform may leave libdbus's buffer behind, which LeakSanitizer is told is not ours.
function(quorvel_qt_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_qt_test_main GTest::gmock GTest::gtest)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}"
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan_suppressions.txt"
    DISCOVERY_TIMEOUT 60)
endfunction()

# quorvel_fuzzer(<name> SOURCES <files...> LIBS <targets...> [SEEDS <folder>] [MAX_LEN <bytes>]
#                [RUNS <executions>])
# A libFuzzer target (fuzz preset only), built as fuzzers/<name> in the build tree and part of
# quorvel_fuzzers, with a short run of RUNS executions (20000 unless given; a few seconds in CI)
# as the test <name without "er">. SEEDS is only read: new inputs go to fuzz-corpus/<name>.
# fuzzers/<name>.args holds the arguments of every run, so tools/fuzz.sh runs a target longer
# by hand the same way.
function(quorvel_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;MAX_LEN;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 8192)
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(NOT TARGET quorvel_fuzzers)
    add_custom_target(quorvel_fuzzers)
  endif()
  add_dependencies(quorvel_fuzzers ${name})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(args -max_len=${F_MAX_LEN} -rss_limit_mb=2048 -create_missing_dirs=1 ${corpus} ${F_SEEDS})
  string(REPLACE ";" "\n" lines "${args}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers/${name}.args "${lines}\n")
  string(REGEX REPLACE "er$" "" test ${name})
  add_test(NAME ${test} COMMAND ${name} -runs=${F_RUNS} ${args})
  set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
