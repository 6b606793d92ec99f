# thelvane_unit_tests(<name> SOURCES <files...> LIBS <libs...> [LABEL unit|e2e] [RESOURCE_LOCK <lock>])
# One GoogleTest executable carrying the label. Its cases run many to a process: CTest runs the
# program as a few shards (GoogleTest's own sharding), so the sanitizers' start-up is paid once
# per shard rather than once per case. A program whose cost is known (cmake/TestsCouts.cmake)
# gets one shard per THELVANE_TESTS_SECONDES_PAR_PROCESSUS seconds of it; any other one shard per
# about THELVANE_TESTS_PAR_PROCESSUS cases, counted from the sources. Its long cases
# (cmake/TestsCouts.cmake too) run as CTest tests of their own, so that no shard waits on two of
# them, and every test carries its cost so that CTest starts the longest first. The cases that
# need a process of their own (process-wide state a case leaves behind or must find fresh) are
# listed in cmake/TestsIsoles.cmake: each of those stays a CTest test of its own, named
# "<Suite>.<case>", and the shards leave them out.
include(GoogleTest)

# In the sanitized build, which only the tests run, programs are linked at a fixed address: a
# position-independent program has the loader patch every pointer of its data at each start
# (650,000 relocations for the largest test program, 415,000 for the application), half of the
# processor time of starting it under the sanitizers, and the suite starts test programs, the
# application and the tools several hundred times. Their code is the same; the frameworks stay
# position-independent, and the other builds keep position-independent programs.
if(THELVANE_SANITIZE AND NOT APPLE)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/TestsIsoles.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestsCouts.cmake)

set(THELVANE_TESTS_PAR_PROCESSUS 60 CACHE STRING
    "About how many test cases one CTest shard of a unit test program runs")
# End-to-end and window cases start the application or a display and take seconds each: fewer
# to a shard, so that they spread over the cores.
set(THELVANE_TESTS_PAR_PROCESSUS_LENTS 5 CACHE STRING
    "About how many test cases one CTest shard of an e2e or gui test program runs")
# The work one shard of a program whose cost is known is given, in the seconds of
# cmake/TestsCouts.cmake: small enough that the shards spread over eight cores, large enough
# that start-up stays a small part of each.
set(THELVANE_TESTS_SECONDES_PAR_PROCESSUS 3 CACHE STRING
    "About how many seconds of cases one CTest shard of a unit test program runs")
# A shard or a case still running after this many seconds is stopped and fails: a hung case
# costs the run this much, never the whole time CI allows.
set(THELVANE_TESTS_DELAI_MAX 600 CACHE STRING "Seconds after which a CTest test is stopped")

# AddressSanitizer's run-time settings for the sanitized test runs, given to every test and to
# the programs it starts. The default quarantine holds 256 MB of freed blocks per process before
# any is reused, so that nearly every allocation of a test takes fresh pages: page faults (most
# of the suite's system time), a process image that fork() copies, and memory that eight
# processes side by side compete for. A quarantine of 16 MB still holds many thousand freed blocks
# of a test's sizes and catches a use after free a test makes soon after the release, which is
# where the tests look; every check and the leak check at exit stay on. Options given in
# ASAN_OPTIONS by the caller come after these and win.
set(THELVANE_TESTS_ASAN_OPTIONS "quarantine_size_mb=16" CACHE STRING
    "AddressSanitizer options given to every test of the sanitized build (ASAN_OPTIONS syntax)")

# python3 as the tests' PATH names it, reached without what stands in front of it: a Python
# version manager's shim is a shell script that runs some two hundred programs before it starts
# the interpreter (0.6 s a start on an idle machine, tens of seconds on a loaded one), and the
# tests start python3 hundreds of times for their models and readers. The interpreter the shim
# chooses is asked once here and linked in a folder of the build put first in the tests' PATH:
# the tests get the same interpreter and modules; a change of the chosen version takes effect at
# the next configuration.
set(THELVANE_TESTS_OUTILS "")
execute_process(COMMAND python3 -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE _thelvane_python3 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _thelvane_python3_statut ERROR_QUIET)
if(_thelvane_python3_statut EQUAL 0 AND IS_ABSOLUTE "${_thelvane_python3}"
   AND EXISTS "${_thelvane_python3}")
  set(THELVANE_TESTS_OUTILS "${CMAKE_BINARY_DIR}/outils_tests")
  file(MAKE_DIRECTORY "${THELVANE_TESTS_OUTILS}")
  file(CREATE_LINK "${_thelvane_python3}" "${THELVANE_TESTS_OUTILS}/python3" SYMBOLIC)
endif()

# Number of TEST/TEST_F/TEST_P/TYPED_TEST cases written in `sources` (relative paths are taken
# from the calling folder).
function(_thelvane_compter_cas out)
  set(total 0)
  foreach(src IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
    if(EXISTS "${src}")
      file(STRINGS "${src}" cas REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      list(LENGTH cas n)
      math(EXPR total "${total} + ${n}")
    endif()
  endforeach()
  set(${out} ${total} PARENT_SCOPE)
endfunction()

# The test programs belong to `all` unless THELVANE_TESTS_DANS_ALL is off. CI's release build,
# made to catch a deliverable, a tool or a bench that an optimised build breaks, turns it off: the
# sanitized build compiles and links the same test sources, and nothing in them depends on the
# optimisation level, so compiling them twice only doubles the longest links of the tree. A
# program left out is still built when a target that needs it is asked for.
option(THELVANE_TESTS_DANS_ALL "Build the test programs as part of all" ON)

function(thelvane_unit_tests name)
  cmake_parse_arguments(T "" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(NOT THELVANE_TESTS_DANS_ALL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # g++ 12's optimiser reports overlapping copies inside libstdc++'s own `"text" + std::string`
  # (a known false report of that release); the tests build their fixtures that way everywhere.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-restrict)
  endif()
  set(props LABELS ${T_LABEL} TIMEOUT ${THELVANE_TESTS_DELAI_MAX})
  set(modifications "")
  if(THELVANE_SANITIZE AND THELVANE_TESTS_ASAN_OPTIONS)
    list(APPEND modifications "ASAN_OPTIONS=string_prepend:${THELVANE_TESTS_ASAN_OPTIONS}:")
  endif()
  # The cases found when the program is built get their properties through a command line that
  # cannot keep a value holding several changes: they get the sanitizer's options only.
  set(props_decouverts ${props})
  if(modifications)
    list(APPEND props_decouverts ENVIRONMENT_MODIFICATION "${modifications}")
  endif()
  if(THELVANE_TESTS_OUTILS)
    list(APPEND modifications "PATH=path_list_prepend:${THELVANE_TESTS_OUTILS}")
  endif()
  if(modifications)
    # One property value holding several changes: its separators escaped, so that it stays one
    # value when the property list is passed on.
    list(JOIN modifications "\\;" modifications)
    list(APPEND props ENVIRONMENT_MODIFICATION "${modifications}")
  endif()
  # The tests holding a lock run one after another: each of them costs, for the order in which
  # CTest starts them, what the whole chain of that lock still has to run (cmake/TestsCouts.cmake),
  # so that the chain starts among the first tests instead of being left for last.
  set(chaine 0)
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
    if(DEFINED THELVANE_TESTS_COUT_VERROU_${T_RESOURCE_LOCK})
      set(chaine ${THELVANE_TESTS_COUT_VERROU_${T_RESOURCE_LOCK}})
    endif()
  endif()

  # Cases needing a process of their own: one CTest test each, found when the program is built.
  set(isoles "${THELVANE_TESTS_ISOLES_${name}}")
  set(exclus "")
  if(isoles)
    list(JOIN isoles ":" filtre)
    set(props_isoles ${props_decouverts})
    # A case that holds several of CTest's job slots (cmake/TestsCouts.cmake) keeps the other
    # jobs off the cores its helpers need; it costs its seconds once per slot it holds, which
    # also starts it before the single-slot tests.
    set(processeurs 1)
    if(DEFINED THELVANE_TESTS_PROCESSEURS_ISOLE_${name})
      set(processeurs ${THELVANE_TESTS_PROCESSEURS_ISOLE_${name}})
      list(APPEND props_isoles PROCESSORS ${processeurs})
    endif()
    if(DEFINED THELVANE_TESTS_COUT_ISOLE_${name})
      math(EXPR cout_isole "${THELVANE_TESTS_COUT_ISOLE_${name}} * ${processeurs} + ${chaine}")
      list(APPEND props_isoles COST ${cout_isole})
    endif()
    gtest_discover_tests(${name} TEST_FILTER "${filtre}" PROPERTIES ${props_isoles}
                         DISCOVERY_TIMEOUT 60)
    if(filtre STREQUAL "*")
      return()  # every case has its own process: no shard left
    endif()
    set(exclus "${filtre}")
  endif()

  # Long cases: one CTest test each, in a process of its own, named "<program>/<Suite>.<case>" so
  # that selecting a program by name still selects them.
  foreach(long IN LISTS THELVANE_TESTS_LONGS_${name})
    string(REGEX MATCH "^([^=]+)=(.+)$" ok "${long}")
    if(NOT ok)
      message(FATAL_ERROR "${name}: long case \"${long}\" is not written <Suite>.<case>=<seconds>")
    endif()
    set(cas_long ${CMAKE_MATCH_1})
    set(cout_long ${CMAKE_MATCH_2})
    add_test(NAME ${name}/${cas_long} COMMAND ${name} --gtest_brief=1 "--gtest_filter=${cas_long}")
    math(EXPR cout_long "${cout_long} + ${chaine}")
    set_tests_properties(${name}/${cas_long} PROPERTIES ${props} COST ${cout_long})
    if(exclus)
      string(APPEND exclus ":${cas_long}")
    else()
      set(exclus "${cas_long}")
    endif()
  endforeach()

  _thelvane_compter_cas(cas ${T_SOURCES})
  if(DEFINED THELVANE_TESTS_COUT_${name})
    # Shards from the measured cost of the cases they share.
    set(cout ${THELVANE_TESTS_COUT_${name}})
    math(EXPR parts "(${cout} + ${THELVANE_TESTS_SECONDES_PAR_PROCESSUS} - 1) / ${THELVANE_TESTS_SECONDES_PAR_PROCESSUS}")
    if(parts GREATER cas)
      set(parts ${cas})
    endif()
  else()
    set(taille ${THELVANE_TESTS_PAR_PROCESSUS})
    if(T_LABEL STREQUAL "e2e" OR T_LABEL STREQUAL "gui")
      set(taille ${THELVANE_TESTS_PAR_PROCESSUS_LENTS})
    endif()
    math(EXPR parts "(${cas} + ${taille} - 1) / ${taille}")
    set(cout 0)
  endif()
  if(parts LESS 1)
    set(parts 1)
  endif()
  math(EXPR cout_part "(${cout} + ${parts} - 1) / ${parts} + ${chaine}")
  math(EXPR derniere "${parts} - 1")
  foreach(i RANGE ${derniere})
    if(parts EQUAL 1)
      set(test ${name})
    else()
      math(EXPR numero "${i} + 1")
      set(test ${name}/${numero}-${parts})
    endif()
    # Not brief: a shard stopped at its time-out then names, by its last "[ RUN ]" line, the case
    # that hung.
    set(arguments)
    if(exclus)
      list(APPEND arguments "--gtest_filter=-${exclus}")
    endif()
    add_test(NAME ${test} COMMAND ${name} ${arguments})
    set_tests_properties(${test} PROPERTIES ${props} COST ${cout_part}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${parts};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
