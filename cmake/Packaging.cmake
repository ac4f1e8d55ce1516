# Packages: a .deb on Linux (cpack -G DEB), a portable ZIP on Windows (cpack -G ZIP).
set(CPACK_PACKAGE_NAME asm2rom)
set(CPACK_PACKAGE_VENDOR "the asm2rom authors")
set(CPACK_PACKAGE_CONTACT "the asm2rom authors <${ASM2ROM_BUG_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  # Linked without symbols already (the toolchain file): shipped exactly as built.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_PACKAGE_FILE_NAME "asm2rom-${PROJECT_VERSION}-win64")
  # Unpacked, the ZIP is one folder named after the program and its version,
  # not its files strewn over the folder it is unpacked into.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/asm2rom-${PROJECT_VERSION}")
else()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The command line needs nothing but the C library, and is what build
  # machines and containers install: the program's own libraries are the
  # package's dependencies. Its desktop part, which it carries as bytes that
  # dpkg-shlibdeps cannot see and loads only for the chooser or a box, brings
  # Qt: its libraries are recommended (installed by default, left out with
  # --no-install-recommends), beside Wayland and Qt's own texts (the chooser's
  # labels and buttons) in the user's language. Both are found when the
  # package is made.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackDepends.cmake)
  file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(Work \"${PROJECT_BINARY_DIR}/CPackDepends\")
  file(MAKE_DIRECTORY \"\${Work}/debian\")
  file(TOUCH \"\${Work}/debian/control\")
  foreach(Part program module)
    if(Part STREQUAL program)
      set(Binary $<TARGET_FILE:asm2rom>)
    else()
      set(Binary $<TARGET_FILE:asm2rom_gui>)
    endif()
    execute_process(COMMAND dpkg-shlibdeps -O \${Binary}
      WORKING_DIRECTORY \"\${Work}\" OUTPUT_VARIABLE Found ERROR_VARIABLE Why RESULT_VARIABLE Status
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT Status EQUAL 0 OR NOT Found MATCHES \"^shlibs:Depends=\")
      message(FATAL_ERROR \"dpkg-shlibdeps could not find the package's dependencies: \${Why}\")
    endif()
    string(REGEX REPLACE \"^shlibs:Depends=\" \"\" \${Part} \"\${Found}\")
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${program}\")
  # What the program depends on already is not recommended again.
  string(REPLACE \", \" \";\" Needed \"\${program}\")
  set(Packages \"\")
  foreach(Entry IN LISTS Needed)
    string(REGEX MATCH \"^[^ ]+\" Package \"\${Entry}\")
    list(APPEND Packages \"\${Package}\")
  endforeach()
  string(REPLACE \", \" \";\" Entries \"\${module}\")
  set(Recommended \"\")
  foreach(Entry IN LISTS Entries)
    string(REGEX MATCH \"^[^ ]+\" Package \"\${Entry}\")
    list(FIND Packages \"\${Package}\" Index)
    if(Index EQUAL -1)
      list(APPEND Recommended \"\${Entry}\")
    endif()
  endforeach()
  list(APPEND Recommended qt6-wayland qt6-translations-l10n shared-mime-info)
  list(JOIN Recommended \", \" CPACK_DEBIAN_PACKAGE_RECOMMENDS)
endif()
")
  # The summary is the synopsis line; this is the long description under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "asm2rom converts an assembler source file that holds a byte table (a
first line and eight db rows, or every row with --all) into a C fragment
that declares the table as the constant array IMAGE in program memory,
with the rom qualifier of a microcontroller C dialect. Each row is read as
the gpasm assembler reads it and written as C that gives its bytes under
16-bit and 32-bit compilers alike; what cannot be is refused.
.
Files are picked in its file chooser or given on its command line (a
terminal, a script, a file manager's Open With). The file is rewritten
in place without ever being lost or half-written.
.
In a build, the fragment goes to another file or to standard output
instead, with the array's name and the qualifier of the user's compiler
(none for gcc, __code for sdcc, __flash for avr-gcc). A CMake package
(find_package(asm2rom)) gives the function asm2rom_add_table, which makes
a header of a table whenever it changes.")
endif()
include(CPack)
