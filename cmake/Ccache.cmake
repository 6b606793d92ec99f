# Compiles through ccache when it is installed (setup.sh installs it), unless the caller chose a
# launcher of its own: a rebuild of unchanged sources, in a fresh clone or another build folder,
# then costs a cache look-up instead of a compilation.
find_program(THELVANE_CCACHE ccache)
if(THELVANE_CCACHE)
  foreach(langage C CXX)
    if(NOT CMAKE_${langage}_COMPILER_LAUNCHER)
      set(CMAKE_${langage}_COMPILER_LAUNCHER ${THELVANE_CCACHE})
    endif()
  endforeach()
endif()
