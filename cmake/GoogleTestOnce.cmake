# googletest_once(TARGET LABELS ...): registers a GoogleTest program whose every
# start is dear (under Wine, about three seconds) so that it starts twice in all:
# once to list its cases when ctest starts, once to run them all. Each case is
# still a ctest test of its own, reading its result from the run's XML report,
# so a failure names its case as gtest_discover_tests would.
function(googletest_once target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "LABELS")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_once)
  set(include_file ${dir}/include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "
set(EXE [==[$<TARGET_FILE:${target}>]==])
set(EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(TARGET [==[${target}]==])
set(DIR [==[${dir}]==])
set(LABELS [==[${ARG_LABELS}]==])
set(TIMEOUT [==[${ARG_TIMEOUT}]==])
set(CMAKE_EXE [==[${CMAKE_COMMAND}]==])
set(HELPER [==[${PROJECT_SOURCE_DIR}/cmake/GoogleTestOnceRun.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GoogleTestOnceList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
