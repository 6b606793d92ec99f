# Compiles through ccache when it is installed (setup.sh installs it), unless the caller chose a
# launcher of its own, so that a build of unchanged sources in a fresh clone, in another folder,
# costs a cache look-up instead of a compilation: CI builds a clean clone of the commit the
# developer has just built, twice (release and sanitized).
#
# A compile line names the clone's folder three ways, each of which would make ccache's key
# differ from one clone to the next:
#  - the sources and include folders, absolute paths under the source tree: ccache's base folder
#    (the source tree) has it rewrite them relative to the build folder;
#  - the build folder itself, which ccache hashes when the object carries debug information:
#    not hashed (CCACHE_NOHASHDIR), since the prefix map below takes it out of the object;
#  - the debug information's and __FILE__'s folders: mapped to "." by -ffile-prefix-map, so
#    that a cached object names no clone's folder (a debugger run from the source tree finds its
#    sources). ccache keys on the map's new side only.
# The settings are the build's own, given to ccache on each call, not a user's environment. Both
# configurations of the tree, with a few versions of the files a session changes, take a little
# over 1 GB of cache: the limit leaves room for many more.
find_program(THELVANE_CCACHE ccache)
if(THELVANE_CCACHE)
  set(THELVANE_CCACHE_TAILLE "20G" CACHE STRING "ccache's size limit, enough for both builds")
  foreach(langage C CXX)
    if(NOT CMAKE_${langage}_COMPILER_LAUNCHER)
      set(CMAKE_${langage}_COMPILER_LAUNCHER
          ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
          CCACHE_MAXSIZE=${THELVANE_CCACHE_TAILLE} ${THELVANE_CCACHE})
    endif()
  endforeach()
endif()
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
