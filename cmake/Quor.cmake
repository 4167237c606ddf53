# Shared build rules of the project's packages.

set(QUOR_WARNINGS -Wall -Wextra -Wformat=2)
# GCC 12 reports impossible overlaps inside std::string::assign when it is
# inlined at -O2 (GCC bug 105651); the reports are false and drown real ones.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUOR_WARNINGS -Wno-restrict)
endif()

# quor_add_library(<name> <sources...> [DEPS <targets...>])
# A static library with the package's include/ folder as its public include root.
function(quor_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${QUOR_WARNINGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# quor_add_executable(<name> SOURCES <sources...> [DEPS <targets...>])
function(quor_add_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QUOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# quor_add_test(<name> SOURCES <sources...> [DEPS <targets...>] [OWN_MAIN] [LABELS <labels...>])
# One GoogleTest executable; cases are discovered when ctest runs, so the
# build does not execute every test binary. OWN_MAIN is for binaries that
# have a helper mode for cross-process tests and so bring their own main().
function(quor_add_test name)
  if(NOT QUOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "OWN_MAIN" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QUOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# quor_add_benchmark(<name> SOURCES <sources...> [DEPS <targets...>])
function(quor_add_benchmark name)
  if(NOT QUOR_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QUOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/include)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# quor_add_fuzzer(<name> SOURCES <sources...> [DEPS <targets...>])
# A libFuzzer target, built only with QUOR_BUILD_FUZZERS (clang) as part of
# the quor_fuzzers target. Run it by hand: build-fuzz/<dir>/<name> -max_total_time=60
function(quor_add_fuzzer name)
  if(NOT QUOR_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QUOR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(quor_fuzzers ${name})
endfunction()
