# Install helpers shared by the components.

# The settings every shared library of ours has: soname version 0, the
# project's version on the file, only what MAP (a linker version script)
# exports, no undefined symbols; installed in the library directory.
function(suite_shared_library target map)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${map})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION 0
    LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
  # The run-time library in a package of its own, its development link
  # with the headers.
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT ${target}_runtime NAMELINK_COMPONENT dev)
endfunction()

# Installs a pkg-config file configured from TEMPLATE. Its prefix is found
# from the file's own place, so the file is right wherever the installed
# tree ends up (a DESTDIR, the Debian package, a moved copy).
function(suite_install_pkgconfig template)
  get_filename_component(name ${template} NAME_WE)
  file(RELATIVE_PATH PKGCONFIG_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" PKGCONFIG_TO_PREFIX "${PKGCONFIG_TO_PREFIX}")
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endfunction()

# Installs FILE (relative to the current source directory, or absolute)
# compressed with gzip into DESTINATION, as manual readers and Debian's
# documentation layout expect; into the install component given after
# DESTINATION, or the default one.
function(suite_install_compressed file destination)
  set(component ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
  if(ARGC GREATER 2)
    set(component ${ARGV2})
  endif()
  get_filename_component(source ${file} ABSOLUTE)
  get_filename_component(name ${file} NAME)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz)
  # -n: no name or time stamp inside, so the output depends on the text alone.
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(compressed_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# Installs a manual page, name.N, into section N; the library pages of
# section 3 go with the development files.
function(suite_install_manual page)
  string(REGEX MATCH "[0-9]$" section ${page})
  if(section STREQUAL "3")
    suite_install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man${section} dev)
  else()
    suite_install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endfunction()
