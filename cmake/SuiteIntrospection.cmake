# GObject introspection data for our GObject libraries: a .gir scanned from
# the public header and the sources, compiled into a .typelib, both installed
# where the introspection loader and binding generators look.
find_program(G_IR_SCANNER g-ir-scanner REQUIRED)
find_program(G_IR_COMPILER g-ir-compiler REQUIRED)

# suite_add_gir(TARGET NAMESPACE VERSION
#               PKG pkg-config-name HEADER header
#               SOURCES file... INCLUDE_DIRS dir... [GIR_INCLUDES target...])
# GIR_INCLUDES names targets of earlier suite_add_gir calls whose
# namespaces this one uses.
function(suite_add_gir target namespace version)
  cmake_parse_arguments(PARSE_ARGV 3 GIR "" "PKG;HEADER" "SOURCES;INCLUDE_DIRS;GIR_INCLUDES")
  set(gir ${CMAKE_CURRENT_BINARY_DIR}/${namespace}-${version}.gir)
  set(typelib ${CMAKE_CURRENT_BINARY_DIR}/${namespace}-${version}.typelib)

  set(include_args "")
  set(include_dirs "")
  set(include_files "")
  foreach(dir IN LISTS GIR_INCLUDE_DIRS)
    list(APPEND include_args -I${dir})
  endforeach()
  foreach(dep IN LISTS GIR_GIR_INCLUDES)
    get_target_property(dep_gir ${dep} SUITE_GIR_FILE)
    list(APPEND include_args --include-uninstalled=${dep_gir})
    get_filename_component(dep_dir ${dep_gir} DIRECTORY)
    list(APPEND include_dirs --includedir=${dep_dir})
    list(APPEND include_files ${dep_gir})
  endforeach()

  # The scanner builds and runs a small program against the library to read
  # its types and signals; that program must find the library in the tree.
  add_custom_command(OUTPUT ${gir}
    COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER}
      ${G_IR_SCANNER} --quiet --warn-all --warn-error
        --namespace=${namespace} --nsversion=${version}
        --identifier-prefix=Lumen --symbol-prefix=lumen
        --include=GObject-2.0 --pkg=gobject-2.0 --pkg-export=${GIR_PKG}
        --c-include=${GIR_HEADER}
        --library=$<TARGET_FILE_BASE_NAME:${target}>
        --library-path=$<TARGET_FILE_DIR:${target}>
        ${include_args}
        --output=${gir}
        ${GIR_SOURCES}
    DEPENDS ${target} ${GIR_SOURCES} ${include_files}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_command(OUTPUT ${typelib}
    COMMAND ${G_IR_COMPILER} ${include_dirs} --output=${typelib} ${gir}
    DEPENDS ${gir} ${include_files}
    VERBATIM)
  add_custom_target(${target}_gir ALL DEPENDS ${gir} ${typelib})
  foreach(dep IN LISTS GIR_GIR_INCLUDES)
    add_dependencies(${target}_gir ${dep}_gir)
  endforeach()
  set_target_properties(${target} PROPERTIES SUITE_GIR_FILE ${gir})

  install(FILES ${gir} DESTINATION ${CMAKE_INSTALL_DATADIR}/gir-1.0 COMPONENT dev)
  install(FILES ${typelib} DESTINATION ${CMAKE_INSTALL_LIBDIR}/girepository-1.0 COMPONENT ${target}_runtime)
endfunction()
