# One CTest test for each group of up to GROUP GoogleTest suites, named "<Suite>.*" or
# "<Suite>.*:<Suite>.*:..." (its filter; ctest -R 'Suite\.' still finds it), in place
# of gtest_discover_tests' one test per case: for programs whose start and end cost more than their
# cases, as the sanitized unit tests do (some 0.6 s of processor time a start). After each link the
# program lists its cases; the list becomes the CTest file that the build folder includes, and
# <target>_suites.txt, one "<suite> <number of cases> <CTest test>" line per suite, which
# scripts/test-all.sh counts the cases by.
#
#   zv_gtest_suites(<target> TIMEOUT <seconds> [GROUP <suites per test>] [ARGS <argument>...])
#
# ARGS are passed to the program by every test after its filter.
#
# Run as a script (cmake -P) it does the listing: -D EXE=... -D CTEST_FILE=... -D COUNT_FILE=...
# -D TIMEOUT=... -D WORKING_DIR=... [-D GROUP=...] [-D ARGS=<arguments separated by spaces>]

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${WORKING_DIR}" TIMEOUT 120
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite/0.  # TypeParam = int" opens a suite; "  Case  # GetParam() = ..."
    # is one of its cases. Disabled suites and cases do not run, so they are not counted.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^(.*/)?DISABLED_")
        set(suite)
      else()
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
      endif()
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( |$)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endforeach()
  if(NOT suites)
    message(FATAL_ERROR "${EXE} listed no test suites")
  endif()
  if(NOT GROUP GREATER 0)
    set(GROUP 1)
  endif()
  # The suites with cases, dealt round the groups (suite i to group i mod groups): the costly suites
  # of one file, listed side by side, go to different groups.
  set(dealt)
  foreach(suite IN LISTS suites)
    if(NOT count_${suite} EQUAL 0)
      list(APPEND dealt "${suite}")
    endif()
  endforeach()
  list(LENGTH dealt n)
  if(n EQUAL 0)
    message(FATAL_ERROR "${EXE} listed no test cases")
  endif()
  math(EXPR groups "(${n} + ${GROUP} - 1) / ${GROUP}")
  set(ctest "")
  set(counts "")
  separate_arguments(args UNIX_COMMAND "${ARGS}")
  set(extra "")
  foreach(arg IN LISTS args)
    string(APPEND extra " [=[${arg}]=]")
  endforeach()
  foreach(g RANGE 1 ${groups})
    set(group)
    math(EXPR i "${g} - 1")
    while(i LESS n)
      list(GET dealt ${i} suite)
      list(APPEND group "${suite}")
      math(EXPR i "${i} + ${groups}")
    endwhile()
    list(JOIN group ".*:" name)
    set(name "${name}.*")
    string(APPEND ctest "add_test([=[${name}]=] [==[${EXE}]==] [=[--gtest_filter=${name}]=]${extra})\n"
                        "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
                        " TIMEOUT ${TIMEOUT})\n")
    foreach(member IN LISTS group)
      string(APPEND counts "${member} ${count_${member}} ${name}\n")
    endforeach()
  endforeach()
  file(WRITE "${CTEST_FILE}" "${ctest}")
  file(WRITE "${COUNT_FILE}" "${counts}")
  return()
endif()

function(zv_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;GROUP" "ARGS")
  list(JOIN arg_ARGS " " args)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D CTEST_FILE=${ctest_file}
            -D COUNT_FILE=${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt -D TIMEOUT=${arg_TIMEOUT}
            -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D GROUP=${arg_GROUP} "-DARGS=${args}" -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    BYPRODUCTS ${ctest_file} VERBATIM)
  # Before the first build there is no list: CTest then has one test that fails, naming the program.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\n"
       "else()\n  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
