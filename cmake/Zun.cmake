# Helpers every module uses to declare its tests, fuzz targets and benchmarks.

set(ZUN_TESTDATA_DIR ${PROJECT_SOURCE_DIR}/testdata)

# zun_add_test(<name> LABEL <subsystem> SOURCES ... [LIBS ...] [TIMEOUT s] [THREADED] [SERIAL])
# One GoogleTest executable; every test case becomes a CTest test of its own, run in
# its own process with its own Windows directory, drives, registry and runtime folder.
# THREADED marks tests of code that runs on several threads: the ThreadSanitizer build
# (ZUN_TSAN) builds and runs only those. `zun_tests` builds every registered test program
# and what its tests start (their add_dependencies), and nothing else. SERIAL runs each case alone, for programs that
# find each other across processes.
function(zun_add_test name)
  cmake_parse_arguments(ARG "THREADED;SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "zun_add_test(${name}) needs a LABEL")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A test this build does not run stays a target (its module may add to it) but is
  # neither built by default nor registered.
  if(NOT ZUN_TESTS OR (ZUN_TSAN AND NOT ARG_THREADED))
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zun_test_main GTest::gtest GTest::gmock)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zun_test_main GTest::gtest GTest::gmock)
  set_property(GLOBAL APPEND PROPERTY ZUN_TEST_TARGETS ${name})
  # No tree paths are compiled into a test's own objects (zun/testing/test_paths.h gives
  # them at run time), so the compiler cache shares them across checkouts.
  # Parameterised cases are named by their index: a parameter's printed value may hold
  # memory bytes that change with every build.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${ARG_SERIAL})
endfunction()

# zun_add_test_program(<name> [MODULE | PLUGIN | SHARED] SOURCES ... [LIBS ...] [BESIDE_PROGRAMS])
# A program (or, with MODULE, a loadable module; with PLUGIN, a plug-in module <name>.ax as
# zun_add_plugin builds it; with SHARED, a shared library) that only tests, test helpers and
# benchmarks start or load. It lives apart from the suite's programs,
# in test-programs/, where zun::testing::ProgramPath finds it; BESIDE_PROGRAMS keeps it in
# bin/ for a helper that loads the board libraries, which find their back ends beside the
# running program. LIBS are linked privately. Built by default only in a build whose tests
# it may serve; a test that starts it depends on it (add_dependencies), which builds it.
function(zun_add_test_program name)
  cmake_parse_arguments(ARG "MODULE;PLUGIN;SHARED;BESIDE_PROGRAMS" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_MODULE)
    add_library(${name} MODULE ${ARG_SOURCES})
  elseif(ARG_PLUGIN)
    add_library(${name} MODULE ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".ax")
  elseif(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  if(NOT ARG_BESIDE_PROGRAMS)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZUN_TEST_PROGRAM_DIR}
                                             LIBRARY_OUTPUT_DIRECTORY ${ZUN_TEST_PROGRAM_DIR})
  endif()
  if(NOT ZUN_TESTS OR ZUN_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# zun_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir ...] [SEEDS program [arg ...]] [DICT file]
#                [ROUNDS n])
# The sources define LLVMFuzzerTestOneInput. With ZUN_FUZZ (clang) the target is a
# libFuzzer binary; otherwise it is linked to a replay driver that runs the corpus and
# a deterministic batch of random and mutated inputs (2000, or ROUNDS for a target whose
# every input starts a whole device or a connection to a server), registered as a CTest test.
# SEEDS names a test program (zun_add_test_program) that writes the target's seeds into the
# folder it is given (`program SEED_FOLDER STREAMS_FOLDER arg...`), cut from the captures in
# testdata/streams at build time so that the repository keeps no copies of them; that
# folder joins the corpus. DICT is a libFuzzer
# dictionary of the input format's keywords, handed to the fuzzer as -dict.
function(zun_add_fuzzer name)
  cmake_parse_arguments(ARG "" "ROUNDS;DICT" "SOURCES;LIBS;CORPUS;SEEDS" ${ARGN})
  if(ZUN_TSAN OR NOT ZUN_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zun_fuzz_replay)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # The test helpers a target without a test main may use (zun/testing/scratch_folder.h).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/include)
  if(ARG_SEEDS)
    set(seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
    file(GLOB captures ${ZUN_TESTDATA_DIR}/streams/*.ts)
    list(POP_FRONT ARG_SEEDS seed_program)
    add_custom_command(OUTPUT ${seeds}.made
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${seeds}
      COMMAND ${seed_program} ${seeds} ${ZUN_TESTDATA_DIR}/streams ${ARG_SEEDS}
      COMMAND ${CMAKE_COMMAND} -E touch ${seeds}.made
      DEPENDS ${seed_program} ${captures}
      COMMENT "Cutting the seeds of ${name}")
    add_custom_target(${name}_seeds DEPENDS ${seeds}.made)
    add_dependencies(${name} ${name}_seeds)
    list(APPEND ARG_CORPUS ${seeds})
  endif()
  if(ZUN_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    list(JOIN ARG_CORPUS " " corpus)
    set_property(GLOBAL APPEND PROPERTY ZUN_FUZZERS "${name}|${corpus}|${ARG_DICT}")
  else()
    target_link_libraries(${name} PRIVATE zun_fuzz_replay)
    add_test(NAME fuzz.${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
    if(ARG_ROUNDS)
      set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT ZUN_FUZZ_ROUNDS=${ARG_ROUNDS})
    endif()
  endif()
endfunction()

# zun_add_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable, never a test.
function(zun_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  # The sanitizer builds run no benchmarks: they build them only when asked by name.
  if(ZUN_SANITIZE OR ZUN_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_compile_definitions(${name} PRIVATE ZUN_TESTDATA_DIR="${ZUN_TESTDATA_DIR}")
endfunction()

# zun_add_plugin(<name> SOURCES ... [LIBS ...]): a plug-in module (an in-process COM server
# such as a filter), built as bin/<name>.ax. Its static ClassRegistration objects make its
# classes available when it is loaded; zun::com::RegisterServer writes them to the registry
# so CoCreateInstance loads the module by class id.
function(zun_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".ax")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
