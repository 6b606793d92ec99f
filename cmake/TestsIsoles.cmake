# Test cases that run in a process of their own, by test program: GoogleTest filter patterns
# ("Suite.case", "Suite.*"). Every other case of a program shares its process with the others
# of its shard (cmake/ThelvaneTests.cmake). A case belongs here when it needs state no earlier
# case of the process may have touched, or leaves state behind that later cases must not see,
# and that state is process-wide: the process's own identity, signal dispositions, frameworks
# loaded with their process-wide state...
#   set(THELVANE_TESTS_ISOLES_<program> "<Suite>.<case>" "<Suite>.*" ...)

# The seeds of every file reader's fuzz harness: each harness checks that the process's private
# folder holds nothing but what it wrote itself.
set(THELVANE_TESTS_ISOLES_runtime_tests "GrainesFuzz.*")
# The provident module's two fuzz harnesses start the module over the test package once per
# process and keep it started: a case after them finds the module already started, and whichever
# of them releases it leaves the other none.
set(THELVANE_TESTS_ISOLES_tarif8_tests "TarificationPrevoyanceFuzz.*" "ZccPrevoyanceFuzz.*")
# The tooltip shown over a zone is process-wide state of the window's zones, which no test can
# reset: each case starts with no tooltip shown.
set(THELVANE_TESTS_ISOLES_fenetre_tests "Gadgets.*")
# The card layer keeps its readers' state process-wide (counters, per-reader tables, the PC/SC
# framework bound): a case that finds what an earlier one left fails or reads a table no longer
# there.
set(THELVANE_TESTS_ISOLES_carte_tests "*")
# Each window case starts a private display and the application on it and takes tens of seconds:
# one process each lets them run side by side.
set(THELVANE_TESTS_ISOLES_gui_tests "*")
set(THELVANE_TESTS_ISOLES_dialogue_web_gui_tests "*")
set(THELVANE_TESTS_ISOLES_table_native_gui_tests "*")
set(THELVANE_TESTS_ISOLES_historique_natif_gui_tests "*")
