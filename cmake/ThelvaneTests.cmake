# thelvane_unit_tests(<name> SOURCES <files...> LIBS <libs...> [LABEL unit|e2e] [RESOURCE_LOCK <lock>])
# One GoogleTest executable carrying the label. Its cases run many to a process: CTest runs the
# program as a few shards (GoogleTest's own sharding, about THELVANE_TESTS_PAR_PROCESSUS cases
# each, counted from the sources), so the sanitizers' start-up is paid once per shard rather than
# once per case. The cases that need a process of their own (process-wide state a case leaves
# behind or must find fresh) are listed in cmake/TestsIsoles.cmake: each of those stays a CTest
# test of its own, named "<Suite>.<case>", and the shards leave them out.
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/TestsIsoles.cmake)

set(THELVANE_TESTS_PAR_PROCESSUS 60 CACHE STRING
    "About how many test cases one CTest shard of a unit test program runs")
# End-to-end and window cases start the application or a display and take seconds each: fewer
# to a shard, so that they spread over the cores.
set(THELVANE_TESTS_PAR_PROCESSUS_LENTS 5 CACHE STRING
    "About how many test cases one CTest shard of an e2e or gui test program runs")
# A shard or a case still running after this many seconds is stopped and fails: a hung case
# costs the run this much, never the whole time CI allows.
set(THELVANE_TESTS_DELAI_MAX 600 CACHE STRING "Seconds after which a CTest test is stopped")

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

function(thelvane_unit_tests name)
  cmake_parse_arguments(T "" "LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props LABELS ${T_LABEL} TIMEOUT ${THELVANE_TESTS_DELAI_MAX})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()

  # Cases needing a process of their own: one CTest test each, found when the program is built.
  set(isoles "${THELVANE_TESTS_ISOLES_${name}}")
  set(exclus "")
  if(isoles)
    list(JOIN isoles ":" filtre)
    gtest_discover_tests(${name} TEST_FILTER "${filtre}" PROPERTIES ${props}
                         DISCOVERY_TIMEOUT 60)
    if(filtre STREQUAL "*")
      return()  # every case has its own process: no shard left
    endif()
    set(exclus "-${filtre}")
  endif()

  _thelvane_compter_cas(cas ${T_SOURCES})
  set(taille ${THELVANE_TESTS_PAR_PROCESSUS})
  if(T_LABEL STREQUAL "e2e" OR T_LABEL STREQUAL "gui")
    set(taille ${THELVANE_TESTS_PAR_PROCESSUS_LENTS})
  endif()
  math(EXPR parts "(${cas} + ${taille} - 1) / ${taille}")
  if(parts LESS 1)
    set(parts 1)
  endif()
  math(EXPR derniere "${parts} - 1")
  foreach(i RANGE ${derniere})
    if(parts EQUAL 1)
      set(test ${name})
    else()
      math(EXPR numero "${i} + 1")
      set(test ${name}/${numero}-${parts})
    endif()
    set(arguments --gtest_brief=1)
    if(exclus)
      list(APPEND arguments "--gtest_filter=${exclus}")
    endif()
    add_test(NAME ${test} COMMAND ${name} ${arguments})
    set_tests_properties(${test} PROPERTIES ${props}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${parts};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
