# Generated test data: fixture files built at build time from the readable sources under
# fixtures/ by the builders of tools/, into ${CMAKE_BINARY_DIR}/fixtures (the tree that
# thelvane::test::dossier_fixtures() returns). Nothing generated is committed. Every call adds
# its output to the target thelvane_fixtures.

# One reference table file (.tab) from its readable source, as the application reads it: the
# source is UTF-8 with LF line ends and may hold comment lines "# ..."; the table is the same
# text without the comments, its Latin-1 letters as single Windows-1252 bytes ("é" 0xE9), every
# line ended by CR LF. Run at build time as `cmake -DTAB_SOURCE=... -DTAB_SORTIE=... -P` this
# file (thelvane_fixture_tab).
function(_thelvane_ecrire_tab source sortie)
  file(READ ${source} texte)
  string(REPLACE "\r\n" "\n" texte "${texte}")
  string(PREPEND texte "\n")
  string(REGEX REPLACE "\n# [^\n]*" "" texte "${texte}")
  string(SUBSTRING "${texte}" 1 -1 texte)
  # U+00A0 to U+00BF are C2 A0..BF in UTF-8, U+00C0 to U+00FF are C3 80..BF; Windows-1252 holds
  # them as the one byte of their code.
  foreach(code RANGE 160 255)
    if(code LESS 192)
      set(tete 194)
      set(suite ${code})
    else()
      set(tete 195)
      math(EXPR suite "${code} - 64")
    endif()
    string(ASCII ${tete} ${suite} utf8)
    string(ASCII ${code} octet)
    string(REPLACE "${utf8}" "${octet}" texte "${texte}")
  endforeach()
  string(REPLACE "\n" "\r\n" texte "${texte}")
  file(WRITE ${sortie} "${texte}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  _thelvane_ecrire_tab(${TAB_SOURCE} ${TAB_SORTIE})
  return()
endif()

set(THELVANE_FIXTURES_OUT ${CMAKE_BINARY_DIR}/fixtures)

# The signing options and dependencies of a fixture signed with key pair <cle> ("" for none).
function(_thelvane_fixture_cle cle var_options var_deps)
  if(cle)
    set(${var_options} --cle ${THELVANE_FIXTURES_OUT}/${cle}.cle PARENT_SCOPE)
    set(${var_deps} ${${var_deps}} ${THELVANE_FIXTURES_OUT}/${cle}.cle PARENT_SCOPE)
  else()
    set(${var_options} "" PARENT_SCOPE)
  endif()
endfunction()

# The target of a fixture file <out>, waiting for the key pair <cle> that signs it, and its place
# under thelvane_fixtures.
function(_thelvane_fixture_cible sortie out cle)
  string(MAKE_C_IDENTIFIER "${sortie}" id)
  add_custom_target(fixture_${id} DEPENDS ${out})
  if(cle)
    string(MAKE_C_IDENTIFIER "${cle}" id_cle)
    get_property(cible_cle GLOBAL PROPERTY thelvane_fixture_cible_${id_cle})
    if(cible_cle)
      add_dependencies(fixture_${id} ${cible_cle})
    endif()
  endif()
  add_dependencies(thelvane_fixtures fixture_${id})
endfunction()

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
  set(deps tablebin ${src})
  _thelvane_fixture_cle("${F_CLE}" options deps)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:tablebin> ${src} ${out} ${options}
    DEPENDS ${deps}
    COMMENT "Table file ${sortie}"
    VERBATIM)
  _thelvane_fixture_cible("${sortie}" ${out} "${F_CLE}")
endfunction()

# thelvane_fixture_scripts(<source folder> <output> [CLE <folder>/<name>] [DEPUIS <folder>])
#   A script table file from fixtures/<source folder>: its "entete.txt" (tablebin header
#   statements: FICHIER, CONTROLE, VERSION, TAILLERUNTIME ...) and every *.js in it, one table
#   each, named after the file. With DEPUIS, a variant: the scripts of fixtures/<folder> that
#   the source folder does not hold itself come from there, so a variant keeps only what it
#   changes. tools/jsc writes the tablebin source; tablebin builds and signs it.
function(thelvane_fixture_scripts dossier sortie)
  cmake_parse_arguments(F "" "CLE;DEPUIS" "" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fixtures/${dossier})
  file(GLOB propres CONFIGURE_DEPENDS ${src}/*.js)
  set(scripts ${propres})
  if(F_DEPUIS)
    file(GLOB herites CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fixtures/${F_DEPUIS}/*.js)
    foreach(h ${herites})
      get_filename_component(nom ${h} NAME)
      if(NOT EXISTS ${src}/${nom})
        list(APPEND scripts ${h})
      endif()
    endforeach()
  endif()
  # One table per script, in the order of their names whatever their folder.
  set(cles)
  foreach(js ${scripts})
    get_filename_component(nom ${js} NAME)
    list(APPEND cles "${nom}|${js}")
  endforeach()
  list(SORT cles)
  list(TRANSFORM cles REPLACE "^[^|]*\\|" "" OUTPUT_VARIABLE scripts)
  set(out ${THELVANE_FIXTURES_OUT}/${sortie})
  get_filename_component(dir ${out} DIRECTORY)
  set(texte ${CMAKE_BINARY_DIR}/scripts/${sortie}.txt)
  get_filename_component(dir_texte ${texte} DIRECTORY)
  set(deps tablebin jsc ${src}/entete.txt ${scripts})
  _thelvane_fixture_cle("${F_CLE}" options deps)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir} ${dir_texte}
    COMMAND $<TARGET_FILE:jsc> ${src}/entete.txt ${texte} ${scripts}
    COMMAND $<TARGET_FILE:tablebin> ${texte} ${out} ${options}
    DEPENDS ${deps}
    COMMENT "Script table file ${sortie}"
    VERBATIM)
  _thelvane_fixture_cible("${sortie}" ${out} "${F_CLE}")
endfunction()

# thelvane_fixture_norme(<builder> <folder> SORTIES <files...> [OPTIONS <builder options...>])
#   Runs tools/tablekob or tools/tablessp on the test norm (fixtures/norme) into <folder> of the
#   fixture tree; SORTIES lists the files it writes there.
function(thelvane_fixture_norme outil dossier)
  cmake_parse_arguments(F "" "" "SORTIES;OPTIONS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fixtures/norme/*.txt)
  set(out ${THELVANE_FIXTURES_OUT}/${dossier})
  list(TRANSFORM F_SORTIES PREPEND ${out}/ OUTPUT_VARIABLE sorties)
  add_custom_command(
    OUTPUT ${sorties}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND $<TARGET_FILE:${outil}> ${CMAKE_SOURCE_DIR}/fixtures/norme ${out} ${F_OPTIONS}
    DEPENDS ${outil} ${sources}
    COMMENT "Test norm: ${dossier} (${outil} ${F_OPTIONS})"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${outil}/${dossier}" id)
  add_custom_target(fixture_norme_${id} DEPENDS ${sorties})
  add_dependencies(thelvane_fixtures fixture_norme_${id})
endfunction()

# thelvane_fixture_vod(<source> <output> [OPTIONS <builder switches...>])
#   Builds fixtures/<source> with tools/vod into <output> (an act-coding reference file);
#   OPTIONS are the builder's fault switches (--entete F=v, --vider id, --sans id, ...; tools/vod).
#   The other sources of its folder (INCLURE) are dependencies too.
function(thelvane_fixture_vod source sortie)
  cmake_parse_arguments(F "" "" "OPTIONS" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fixtures/${source})
  get_filename_component(src_dir ${src} DIRECTORY)
  file(GLOB src_voisins CONFIGURE_DEPENDS ${src_dir}/*.txt)
  set(out ${THELVANE_FIXTURES_OUT}/${sortie})
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:vod> ${src} ${out} ${F_OPTIONS}
    DEPENDS vod ${src} ${src_voisins}
    COMMENT "Act-coding reference file ${sortie}"
    VERBATIM)
  _thelvane_fixture_cible("${sortie}" ${out} "")
endfunction()

# thelvane_fixture_zuv(<source> <output> [OPTIONS <builder switches...>])
#   Builds fixtures/<source> with tools/zuv into <output> (a table package) and its field-by-field
#   description <output>.decrit; OPTIONS are the builder's fault switches (--crc, --entete, ...).
function(thelvane_fixture_zuv source sortie)
  cmake_parse_arguments(F "" "" "OPTIONS" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fixtures/${source})
  set(out ${THELVANE_FIXTURES_OUT}/${sortie})
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out} ${out}.decrit
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:zuv> ${src} ${out} --decrire ${out}.decrit ${F_OPTIONS}
    DEPENDS zuv ${src}
    COMMENT "Table package ${sortie}"
    VERBATIM)
  _thelvane_fixture_cible("${sortie}" ${out} "")
endfunction()

# thelvane_fixture_tab(<source folder> <output folder>)
#   Reference tables (.tab) of the application from fixtures/<source folder>: each <name>.txt
#   gives <output folder>/<name>.tab (see _thelvane_ecrire_tab above). Tests copy them into
#   their own tables directory.
function(thelvane_fixture_tab dossier sortie)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fixtures/${dossier}/*.txt)
  set(out ${THELVANE_FIXTURES_OUT}/${sortie})
  set(tables)
  foreach(src ${sources})
    get_filename_component(nom ${src} NAME_WE)
    add_custom_command(
      OUTPUT ${out}/${nom}.tab
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${CMAKE_COMMAND} -DTAB_SOURCE=${src} -DTAB_SORTIE=${out}/${nom}.tab
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${src} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Reference table ${sortie}/${nom}.tab"
      VERBATIM)
    list(APPEND tables ${out}/${nom}.tab)
  endforeach()
  string(MAKE_C_IDENTIFIER "${sortie}" id)
  add_custom_target(fixture_tab_${id} DEPENDS ${tables})
  add_dependencies(thelvane_fixtures fixture_tab_${id})
endfunction()

# The application's test norm of reference tables (specialities, act-code classes, qualités).
thelvane_fixture_tab(norme_tab norme_tab)

# thelvane_fixture_dossiers(<name>)
#   The invoice, lot and B2 folders described by fixtures/dossiers_factures/<name>.txt, written by
#   tools/dossiers_factures into dossiers_factures/<name>/ of the fixture tree (the folder is
#   emptied first, so that a file the source no longer names does not stay behind).
function(thelvane_fixture_dossiers nom)
  set(src ${CMAKE_SOURCE_DIR}/fixtures/dossiers_factures/${nom}.txt)
  set(out ${THELVANE_FIXTURES_OUT}/dossiers_factures/${nom})
  add_custom_command(
    OUTPUT ${out}.fait
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND $<TARGET_FILE:dossiers_factures> ${src} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}.fait
    DEPENDS dossiers_factures ${src}
    COMMENT "Invoice, lot and B2 folders dossiers_factures/${nom}"
    VERBATIM)
  add_custom_target(fixture_dossiers_${nom} DEPENDS ${out}.fait)
  add_dependencies(thelvane_fixtures fixture_dossiers_${nom})
endfunction()
