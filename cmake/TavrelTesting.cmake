# tavrel_module_search_path(<target> <folder>)
#
# The library search of the executable (a service loaded by its bare name) looks in folder
# first: its RUNPATH, which, unlike the old RPATH, a library search path of the environment
# may still come before.
function(tavrel_module_search_path target folder)
  set_target_properties(${target} PROPERTIES BUILD_RPATH ${folder})
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
endfunction()

# tavrel_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [QT] [SEARCH <folder>]
#                 [ENVIRONMENT <VAR=value...>])
#
# One GoogleTest executable, run by CTest as one test, with the options of TAVREL_GTEST_ARGS
# (a list; empty by default), e.g. -DTAVREL_GTEST_ARGS="--gtest_repeat=3;--gtest_shuffle" to
# run the whole suite repeated and in a random order. QT: the executable gets a main that
# makes the Qt application object and runs under offscreen Qt with a 1280x1024 screen.
# SEARCH: services loaded by their bare names are looked for in folder first (see
# tavrel_module_search_path).
function(tavrel_add_test name)
  cmake_parse_arguments(T "QT" "SEARCH" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gmock tavrel_warnings)
  # Shared test helpers: #include "support/..."
  target_include_directories(${name} PRIVATE ${TAVREL_SOURCE_DIR}/tests)
  if(T_QT)
    target_link_libraries(${name} PRIVATE tavrel_qt_test_main)
    list(APPEND T_ENVIRONMENT ${TAVREL_OFFSCREEN_ENV})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_SEARCH)
    tavrel_module_search_path(${name} ${T_SEARCH})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${TAVREL_GTEST_ARGS})
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
