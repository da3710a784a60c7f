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
# An app test executable: a QApplication main, offscreen unless the test sets a display.
function(quorvel_qt_test name)
  cmake_parse_arguments(T "" "" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_qt_test_main GTest::gmock GTest::gtest)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
