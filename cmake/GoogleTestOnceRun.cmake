# With EXE: runs the whole program once, writing REPORT; it fails only when no
# report was written (the program did not run to its end), since each case's
# own test reports that case. With CASE: that case's result from REPORT.
if(DEFINED EXE)
  file(REMOVE ${REPORT})
  # A name relative to the working folder: under Wine the program reads a Unix
  # path as one on its current drive.
  get_filename_component(folder ${REPORT} DIRECTORY)
  get_filename_component(name ${REPORT} NAME)
  execute_process(COMMAND ${EMULATOR} ${EXE} --gtest_output=xml:${name} WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE status)
  if(NOT EXISTS ${REPORT})
    message(FATAL_ERROR "${EXE} ended (${status}) without writing its report")
  endif()
  return()
endif()

if(NOT EXISTS ${REPORT})
  message(FATAL_ERROR "no report: the run of the whole program failed")
endif()
file(READ ${REPORT} xml)
string(REGEX MATCH "^([^.]+)\\.(.+)$" _ "${CASE}")
set(suite "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
# GoogleTest writes each case as <testcase name="..." ... classname="Suite" ...>
# with <failure> or <skipped> children, or as an empty element when it passed.
string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" name_re "${name}")
string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" suite_re "${suite}")
string(REGEX MATCH "<testcase name=\"${name_re}\"[^>]* classname=\"${suite_re}\"" head "${xml}")
if(head STREQUAL "")
  message(FATAL_ERROR "${CASE} is not in the report: it did not run")
endif()
# This case's element runs up to the next case's or its suite's end.
string(FIND "${xml}" "${head}" at)
string(LENGTH "${head}" length)
math(EXPR at "${at} + ${length}")
string(SUBSTRING "${xml}" ${at} -1 element)
string(FIND "${element}" "<testcase " next)
if(next GREATER -1)
  string(SUBSTRING "${element}" 0 ${next} element)
endif()
if(element MATCHES "<failure")
  string(REGEX MATCHALL "<failure message=\"[^\"]*\"" failures "${element}")
  string(REPLACE "&#x0A;" "\n" failures "${failures}")
  string(REPLACE "&quot;" "\"" failures "${failures}")
  string(REPLACE "&lt;" "<" failures "${failures}")
  string(REPLACE "&gt;" ">" failures "${failures}")
  string(REPLACE "&amp;" "&" failures "${failures}")
  message(FATAL_ERROR "${CASE} failed:\n${failures}")
elseif(element MATCHES "<skipped" OR head MATCHES "result=\"skipped\"")
  message("${CASE} was skipped")
  return()
endif()
message("${CASE} passed")
