# Run by ctest when it starts (see GoogleTestOnce.cmake): lists the program's
# cases, once per build of it, and declares the run and one test per case.
set(list_file ${DIR}/cases.txt)
if(NOT EXISTS ${list_file} OR ${EXE} IS_NEWER_THAN ${list_file})
  file(MAKE_DIRECTORY ${DIR})
  execute_process(COMMAND ${EMULATOR} ${EXE} --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
  if(NOT status EQUAL 0)
    message(WARNING "${TARGET} --gtest_list_tests failed (${status}):\n${listing}")
    set(listing "")
  endif()
  # "Suite.\n  Case\n" lines; parameterised names carry "  # GetParam() = ..." after them.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(cases "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    string(STRIP "${line}" name)
    if(name STREQUAL "")
      continue()
    elseif(line MATCHES "^[^ ]")
      set(suite "${name}")
    else()
      list(APPEND cases "${suite}${name}")
    endif()
  endforeach()
  file(WRITE ${list_file} "${cases}")
endif()
file(READ ${list_file} cases)

set(report ${DIR}/report.xml)
add_test(${TARGET}.run ${CMAKE_EXE} -D EMULATOR=${EMULATOR} -D EXE=${EXE} -D REPORT=${report}
         -P ${HELPER})
set_tests_properties(${TARGET}.run PROPERTIES FIXTURES_SETUP ${TARGET}_once LABELS "${LABELS}"
                     TIMEOUT ${TIMEOUT})
foreach(case IN LISTS cases)
  add_test(${case} ${CMAKE_EXE} -D REPORT=${report} -D CASE=${case} -P ${HELPER})
  set_tests_properties(${case} PROPERTIES FIXTURES_REQUIRED ${TARGET}_once LABELS "${LABELS}"
                       SKIP_REGULAR_EXPRESSION "was skipped")
endforeach()
if(cases STREQUAL "")
  add_test(${TARGET}.cases_listed ${CMAKE_EXE} -E false)
  set_tests_properties(${TARGET}.cases_listed PROPERTIES LABELS "${LABELS}")
endif()
