# The program's icon, made from its one SVG source: PNGs of any size, and the
# Windows icon file with 16 to 256 pixels (the largest stored as PNG).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(ASM2ROM_ICON_SVG ${PROJECT_SOURCE_DIR}/data/asm2rom.svg)

# Renders the SVG at Size by Size pixels into Output.
function(asm2rom_render_png Size Output)
  get_filename_component(Folder ${Output} DIRECTORY)
  add_custom_command(OUTPUT ${Output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Folder}
    COMMAND ${RSVG_CONVERT} -w ${Size} -h ${Size} -o ${Output} ${ASM2ROM_ICON_SVG}
    DEPENDS ${ASM2ROM_ICON_SVG} VERBATIM)
endfunction()

# Makes the .ico file Output.
function(asm2rom_make_ico Output)
  find_program(ICOTOOL icotool REQUIRED)
  set(Pngs "")
  foreach(Size 16 24 32 48 64 256)
    asm2rom_render_png(${Size} ${CMAKE_CURRENT_BINARY_DIR}/ico/${Size}.png)
    list(APPEND Pngs ${CMAKE_CURRENT_BINARY_DIR}/ico/${Size}.png)
  endforeach()
  list(POP_BACK Pngs Largest)
  add_custom_command(OUTPUT ${Output}
    COMMAND ${ICOTOOL} -c -o ${Output} ${Pngs} -r ${Largest}
    DEPENDS ${Pngs} ${Largest} VERBATIM)
endfunction()
