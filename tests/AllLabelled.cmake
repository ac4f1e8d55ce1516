# Fails, naming them, when tests carry none of the labels the test suite knows.
set(KNOWN "^(unit|x11|wayland|root|tools|wine|package)$")
execute_process(COMMAND ${CTEST} -N -LE "${KNOWN}" WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status}):\n${listing}")
endif()
if(NOT listing MATCHES "Total Tests: 0")
  message(FATAL_ERROR "Tests without one of the labels unit, x11, wayland, root, tools, wine, package:\n${listing}")
endif()
