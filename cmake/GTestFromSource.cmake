# GoogleTest and GoogleMock compiled from the sources of Debian's googletest package, so the native
# and the mingw builds use the same framework.
set(ZV_GTEST_ROOT /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${ZV_GTEST_ROOT}/googletest/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${ZV_GTEST_ROOT}: run scripts/setup.sh")
endif()
add_library(zv_gtest_main STATIC
  ${ZV_GTEST_ROOT}/googletest/src/gtest-all.cc
  ${ZV_GTEST_ROOT}/googlemock/src/gmock-all.cc
  ${ZV_GTEST_ROOT}/googlemock/src/gmock_main.cc)
target_include_directories(zv_gtest_main SYSTEM PUBLIC
  ${ZV_GTEST_ROOT}/googletest/include ${ZV_GTEST_ROOT}/googlemock/include)
target_include_directories(zv_gtest_main PRIVATE
  ${ZV_GTEST_ROOT}/googletest ${ZV_GTEST_ROOT}/googlemock)
target_compile_options(zv_gtest_main PRIVATE -w ${ZV_TEST_CODE_OPTIONS})
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(zv_gtest_main PUBLIC Threads::Threads)
endif()
