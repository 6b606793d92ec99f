# thelvane_framework(<name> OBJECTS <object libs...> EXPORTS <files...> [LIBS <libs...>])
#
# Builds a card-system framework the way the system expects to find it:
#   <out>/lib/<name>.framework/Versions/A/<name>     (the ELF shared object)
#   <out>/lib/<name>.framework/Versions/Current -> A
#   <out>/lib/<name>.framework/<name> -> Versions/Current/<name>
# Symbols are hidden except the entry points listed in the EXPORTS files (one name a line,
# '#' starts a comment), which become the version script. Calls inside the framework bind
# to its own definitions (-Bsymbolic-functions) and every symbol must resolve (--no-undefined,
# THELVANE_LIEN_COMPLET: not in the fuzz build, whose sanitizer runtimes are the program's),
# so that two deliverables built from the same sources never share globals.
function(thelvane_framework name)
  cmake_parse_arguments(F "" "" "OBJECTS;EXPORTS;LIBS" ${ARGN})
  set(bundle ${THELVANE_LIB_DIR}/${name}.framework)
  set(vscript ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(exports_list ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)

  string(REPLACE ";" "," inputs "${F_EXPORTS}")
  add_custom_command(
    OUTPUT ${vscript} ${exports_list}
    COMMAND ${CMAKE_COMMAND} -DOUT=${vscript} -DLIST=${exports_list} "-DINPUTS=${inputs}"
            -P ${CMAKE_SOURCE_DIR}/cmake/version_script.cmake
    DEPENDS ${F_EXPORTS} ${CMAKE_SOURCE_DIR}/cmake/version_script.cmake
    COMMENT "Version script of ${name}" VERBATIM)
  add_custom_target(${name}_map DEPENDS ${vscript})

  set(objs)
  foreach(o IN LISTS F_OBJECTS)
    list(APPEND objs $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${name} SHARED ${objs})
  add_dependencies(${name} ${name}_map)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${vscript} -Wl,-Bsymbolic-functions ${THELVANE_LIEN_COMPLET})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Versions/A
    LINK_DEPENDS ${vscript})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink A ${bundle}/Versions/Current
    COMMAND ${CMAKE_COMMAND} -E create_symlink Versions/Current/${name} ${bundle}/${name})
  set_property(TARGET ${name} PROPERTY THELVANE_EXPORTS_LIST ${exports_list})

  if(THELVANE_TESTS)
    add_test(NAME ${name}.exports_exactly_its_entry_points
             COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_exports.sh ${bundle}/${name} ${exports_list})
    set_tests_properties(${name}.exports_exactly_its_entry_points PROPERTIES LABELS unit)
  endif()
endfunction()
