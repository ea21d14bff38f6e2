# Install rules shared by the directories: compressed documents and the
# manual pages.

# Installs SOURCE as SOURCE's name plus .gz in DESTINATION. gzip -9n keeps
# no file name or time stamp, so every build makes the same bytes.
function(oru_install_gzipped source destination)
  get_filename_component(source ${source} ABSOLUTE)
  get_filename_component(name ${source} NAME)
  set(dir ${CMAKE_BINARY_DIR}/gzipped/${destination})
  add_custom_command(OUTPUT ${dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${source} ${dir}/${name}.gz
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${destination}_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${dir}/${name}.gz)
  install(FILES ${dir}/${name}.gz DESTINATION ${destination})
endfunction()

# Every manual page is installed through here: compressed, in the section
# its name ends with, and listed in the global property ORU_MAN_PAGES for
# the test that renders each page.
function(oru_install_man_pages)
  foreach(page ${ARGN})
    get_filename_component(page ${page} ABSOLUTE)
    string(REGEX MATCH "[1-9]$" section ${page})
    if(NOT section)
      message(FATAL_ERROR "${page}: a manual page's name ends with its section")
    endif()
    oru_install_gzipped(${page} share/man/man${section})
    set_property(GLOBAL APPEND PROPERTY ORU_MAN_PAGES ${page})
  endforeach()
endfunction()
