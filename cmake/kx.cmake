# kx_add_test(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...])
# One GoogleTest executable; every TEST in it becomes a CTest test carrying
# the labels. Label "threaded" runs under ThreadSanitizer, "gl" needs an X
# display (the test script provides one through Xvfb).
function(kx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KX_STAGE_DIR="${KX_STAGE_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# kx_add_bench(<name> SOURCES <src>... [LIBS <lib>...])
function(kx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KX_STAGE_DIR="${KX_STAGE_DIR}")
endfunction()

# kx_add_fuzzer(<name> SOURCES <src>... [LIBS <lib>...])
# Executables are named fuzz_<name>; scripts/test.sh runs every one of them
# for a bounded time with the corpus in fuzz/corpus/<name> when present.
function(kx_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
endfunction()

# Each subsystem directory under tests/, bench/, fuzz/ and tools/ has its own
# CMakeLists.txt, added when present.
macro(kx_add_subsystem_dirs)
  foreach(sub IN LISTS KX_SUBSYSTEMS)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endmacro()
