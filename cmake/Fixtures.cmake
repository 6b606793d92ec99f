# Generated test data: fixture files built at build time from the readable sources under
# fixtures/ by the builders of tools/, into ${CMAKE_BINARY_DIR}/fixtures (the tree that
# thelvane::test::dossier_fixtures() returns). Nothing generated is committed. Every call adds
# its output to the target thelvane_fixtures.
set(THELVANE_FIXTURES_OUT ${CMAKE_BINARY_DIR}/fixtures)

# thelvane_fixture_cles(<name> <folder>)
#   An RSA-1024 key pair <folder>/<name>.cle (private-key file, 0600) and <name>.pub
#   (ClePubliqueRSA record), <folder> relative to the fixture tree.
function(thelvane_fixture_cles nom dossier)
  set(sortie ${THELVANE_FIXTURES_OUT}/${dossier})
  add_custom_command(
    OUTPUT ${sortie}/${nom}.cle ${sortie}/${nom}.pub
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sortie}
    COMMAND $<TARGET_FILE:cles> ${sortie} ${nom}
    DEPENDS cles
    COMMENT "Key pair ${dossier}/${nom}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${dossier}/${nom}" id)
  add_custom_target(fixture_cles_${id} DEPENDS ${sortie}/${nom}.cle ${sortie}/${nom}.pub)
  add_dependencies(thelvane_fixtures fixture_cles_${id})
  set_property(GLOBAL PROPERTY thelvane_fixture_cible_${id} fixture_cles_${id})
endfunction()

# thelvane_fixture_table(<source> <output> [CLE <folder>/<name>])
#   Builds fixtures/<source> with tools/tablebin into <output> (relative to the fixture tree).
#   CLE names a key pair made by thelvane_fixture_cles; its private half signs a kind-2 file.
function(thelvane_fixture_table source sortie)
  cmake_parse_arguments(F "" "CLE" "" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fixtures/${source})
  set(out ${THELVANE_FIXTURES_OUT}/${sortie})
  get_filename_component(dir ${out} DIRECTORY)
  set(options)
  set(deps tablebin ${src})
  if(F_CLE)
    list(APPEND options --cle ${THELVANE_FIXTURES_OUT}/${F_CLE}.cle)
    list(APPEND deps ${THELVANE_FIXTURES_OUT}/${F_CLE}.cle)
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:tablebin> ${src} ${out} ${options}
    DEPENDS ${deps}
    COMMENT "Table file ${sortie}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${sortie}" id)
  add_custom_target(fixture_${id} DEPENDS ${out})
  if(F_CLE)
    string(MAKE_C_IDENTIFIER "${F_CLE}" id_cle)
    get_property(cible_cle GLOBAL PROPERTY thelvane_fixture_cible_${id_cle})
    if(cible_cle)
      add_dependencies(fixture_${id} ${cible_cle})
    endif()
  endif()
  add_dependencies(thelvane_fixtures fixture_${id})
endfunction()
