# Test and fuzz helpers shared by the subsystem folders.
if(QLN_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The interpreter of the tests' checking scripts: the first python3 on PATH
  # that imports the modules the tests compare against (scripts/setup
  # installs them as the system's packages); without one, the first python3,
  # and the tests that need a module say which is missing.
  function(qln_python_has_test_modules result candidate)
    execute_process(COMMAND ${candidate} -c "import crccheck, libdiscid" RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(${result} FALSE PARENT_SCOPE)
    endif()
  endfunction()
  find_program(QLN_PYTHON NAMES python3 VALIDATOR qln_python_has_test_modules)
  if(QLN_PYTHON AND NOT Python3_EXECUTABLE)
    set(Python3_EXECUTABLE ${QLN_PYTHON})
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

add_custom_target(concurrency_tests)
add_custom_target(fuzzers)

set(QLN_TEST_CODE_FLAGS "" CACHE STRING "Compile flags of the test programs' own code")

# qln_test_code(<target>): the compile flags and definitions of the test
# programs' own code, given alike to each test program and to the donor of
# their shared precompiled header.
function(qln_test_code target)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${target} PRIVATE QLN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               QLN_PYTHON="${Python3_EXECUTABLE}")
  # The undefined-behaviour checks are for the library; in test code they
  # only double the compile time of every assertion.
  if(QLN_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  # Coverage feedback is for the fuzzers, from the libraries they call; the
  # tests' own code is never fuzzed.
  if(QLN_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # QLN_TEST_CODE_FLAGS: compile flags of the test programs' own code only
  # (scripts/build asan keeps it at -O0 where the library is optimised:
  # optimising the assertions costs more time than it saves).
  if(QLN_TEST_CODE_FLAGS)
    target_compile_options(${target} PRIVATE ${QLN_TEST_CODE_FLAGS})
  endif()
endfunction()

# GoogleTest's headers dominate the compile time of small test files: one
# precompiled header of them serves every test program.
if(QLN_TESTS)
  qln_precompiled_header_donor(qln_test_pch HEADERS <gtest/gtest.h> <gmock/gmock.h> PIE)
  qln_test_code(qln_test_pch)
endif()

# qln_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest executable; every test case becomes a CTest test.
# The label "concurrency" also puts the executable into the ThreadSanitizer run
# and gives each of its tests a deadline (testing/support/TestDeadline.cpp).
function(qln_add_test name)
  if(NOT QLN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if("concurrency" IN_LIST T_LABELS)
    list(APPEND T_SOURCES ${PROJECT_SOURCE_DIR}/testing/support/TestDeadline.cpp)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  qln_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM qln_test_pch)
  # Every test case runs in a process of its own: a program at a fixed
  # address starts without relocating its own data first (ThreadSanitizer
  # maps only position-independent programs).
  if(NOT QLN_SANITIZE MATCHES "thread")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  # A skipped test (an outside tool missing outside CI) shows as skipped, not passed.
  set(props TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(concurrency_tests ${name})
  endif()
endfunction()

# qln_add_fuzzer(<name> SOURCES <files...> LIBS <libs...>)
function(qln_add_fuzzer name)
  if(NOT QLN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzzers ${name})
endfunction()

find_package(Threads REQUIRED)

# qln_add_subsystem(<lib> DEPS <libs...> [TEST_LIBS <libs...>] [SEPARATE <folders...>])
# One static library from every .cpp below the calling folder except tests/,
# fuzz/ and bench/; tests/*_test.cpp form <folder>_tests, tests/*_concurrency.cpp
# form <folder>_concurrency_tests (also run under ThreadSanitizer), and each
# fuzz/fuzz_*.cpp is one libFuzzer harness. SEPARATE names sub-folders that
# build targets of their own (their CMakeLists.txt is added); their sources
# stay out of the library.
function(qln_add_subsystem lib)
  cmake_parse_arguments(S "" "" "DEPS;TEST_LIBS;SEPARATE" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # testing/support/ sources go into the test executables that use them.
  list(FILTER sources EXCLUDE REGEX "/(tests|fuzz|bench)/|/testing/support/")
  foreach(separate ${S_SEPARATE})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${separate}/")
    add_subdirectory(${separate})
  endforeach()
  if(sources)
    add_library(${lib} STATIC ${sources})
    qln_precompile_library(${lib})
  else()
    add_library(${lib} INTERFACE)
  endif()
  get_target_property(kind ${lib} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} INTERFACE ${S_DEPS} Threads::Threads)
  else()
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} PUBLIC ${S_DEPS} Threads::Threads)
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(tests)
    qln_add_test(${folder}_tests SOURCES ${tests} LIBS ${lib} ${S_TEST_LIBS})
  endif()
  file(GLOB_RECURSE ctests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_concurrency.cpp)
  if(ctests)
    qln_add_test(${folder}_concurrency_tests SOURCES ${ctests} LIBS ${lib} ${S_TEST_LIBS}
                 LABELS concurrency)
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src ${fuzzers})
    get_filename_component(fname ${src} NAME_WE)
    qln_add_fuzzer(${fname} SOURCES ${src} LIBS ${lib})
  endforeach()
endfunction()
