# Tests run the x86_64 build under wine64 (tools/wine/test-run as CTest's emulator).
option(ZARN_TESTS "Build the tests" ON)
if(ZARN_TESTS)
  enable_testing()
  include(GoogleTest)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine/test-run)
  endif()
endif()

# Every Windows process of a test runs with this ANSI code page
# (tools/wine/wine-run), whatever the machine's locale.
set(ZARN_TEST_ANSI_CODE_PAGE 1252)

# zarn_add_gtest(<name> SOURCES ... LIBS ... [TIMEOUT s] [RESOURCE_LOCK name]
#                [ANSI_CODE_PAGE cp] [EXCLUDE patterns...])
# A GoogleTest program whose cases CTest discovers by running it under wine.
# RESOURCE_LOCK: named objects shared by every process (events, mutexes) that
# the program's cases must not use at the same time as other programs' cases.
# One name only: discovered cases would keep just the first of a list.
# ANSI_CODE_PAGE: the code page its cases run with (default 1252).
# EXCLUDE: gtest filter patterns of cases CTest does not run on their own
# (cases another test runs with the server they need).
function(zarn_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT;ANSI_CODE_PAGE" "SOURCES;LIBS;RESOURCE_LOCK;EXCLUDE" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 60)
  endif()
  if(NOT A_ANSI_CODE_PAGE)
    set(A_ANSI_CODE_PAGE ${ZARN_TEST_ANSI_CODE_PAGE})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} zarn::gmock zarn::gtest_main)
  target_compile_definitions(${name} PRIVATE ZARN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(props TIMEOUT ${A_TIMEOUT} ENVIRONMENT ZARN_ANSI_CODE_PAGE=${A_ANSI_CODE_PAGE})
  list(LENGTH A_RESOURCE_LOCK lock_count)
  if(lock_count GREATER 1)
    message(FATAL_ERROR "${name}: one RESOURCE_LOCK name, not ${A_RESOURCE_LOCK}")
  elseif(lock_count EQUAL 1)
    list(APPEND props RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  set(filter)
  if(A_EXCLUDE)
    list(JOIN A_EXCLUDE ":" excluded)
    set(filter TEST_FILTER "-${excluded}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${props})
endfunction()

# zarn_add_host_test(<name> COMMAND <script> [args...] [TIMEOUT s] [SHIPPED])
# A test that runs on the Linux side, for checks with Linux tools (ffprobe, sox,
# sqlite3) on what the Windows programs wrote. A Windows process cannot wait for
# a Linux program under Wine, so the script runs the Windows program itself
# through $ZARN_WINE_RUN and then checks its output. Environment: ZARN_BIN (the
# built programs), ZARN_WINE_RUN, ZARN_SOURCE, ZARN_ANSI_CODE_PAGE.
# SHIPPED: the check reads the shipped i686 tree beside this one (ZARN_SHIPPED_BIN),
# which builds beside the tests: labelled "shipped", it runs once that tree is
# whole, and fails when it is not.
function(zarn_add_host_test name)
  cmake_parse_arguments(A "SHIPPED" "TIMEOUT" "COMMAND" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  set(env "ZARN_BIN=${CMAKE_BINARY_DIR}/bin;ZARN_WINE_RUN=${CMAKE_SOURCE_DIR}/tools/wine/wine-run;ZARN_SOURCE=${CMAKE_SOURCE_DIR};ZARN_ANSI_CODE_PAGE=${ZARN_TEST_ANSI_CODE_PAGE}")
  if(A_SHIPPED)
    get_filename_component(shipped ${CMAKE_BINARY_DIR}/../i686 ABSOLUTE)
    string(APPEND env ";ZARN_SHIPPED_BIN=${shipped}/bin")
    set_tests_properties(${name} PROPERTIES LABELS shipped)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# zarn_add_tree_check(<name> COMMAND ... [TIMEOUT s]): the same host check of
# this tree (<name>) and of the shipped i686 tree (<name>_shipped, SHIPPED above).
function(zarn_add_tree_check name)
  zarn_add_host_test(${name} ${ARGN})
  zarn_add_host_test(${name}_shipped ${ARGN} SHIPPED)
endfunction()
