# kx_add_test(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...])
# One GoogleTest executable; every TEST in it becomes a CTest test carrying
# the labels and the environment it depends on. Label "threaded" runs under
# ThreadSanitizer, "gl" needs an X display (the test script provides one
# through Xvfb; `xvfb-run -a ctest` does too).
function(kx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KX_STAGE_DIR="${KX_STAGE_DIR}")
  if("gl" IN_LIST T_LABELS)
    kx_pin_gl_driver(${name})
  endif()
  # Labels and environment are set by a script of our own that runs after
  # the discovered tests are added: gtest_discover_tests' PROPERTIES splits a
  # list value, so every label or variable after the first would be lost
  # there. See cmake/kx_test_env.cmake for the environment.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TEST_LIST ${name}_TESTS
    DISCOVERY_TIMEOUT 60)
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "set(kx_tests \"\${${name}_TESTS}\")\n"
    "set(kx_labels \"${T_LABELS}\")\n"
    "set(kx_sanitize \"${KX_SANITIZE}\")\n"
    "set(kx_root \"${CMAKE_SOURCE_DIR}\")\n"
    "include(\"${CMAKE_SOURCE_DIR}/cmake/kx_test_env.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# kx_pin_gl_driver(<target>)
# The executable keeps the GL driver loaded until it ends, so that the leak
# checker of the sanitizer build can still name the driver's own allocations
# (and tests/lsan.supp suppress them). kx_add_test does this for label "gl";
# call it for programs that GL tests start.
function(kx_pin_gl_driver target)
  if(NOT TARGET kx_gl_driver_pin)
    add_library(kx_gl_driver_pin OBJECT ${CMAKE_SOURCE_DIR}/tests/support/gl_driver_pin.cpp)
  endif()
  find_package(GLUT REQUIRED)
  target_link_libraries(${target} PRIVATE kx_gl_driver_pin GLUT::GLUT)
  target_link_options(${target} PRIVATE -Wl,--wrap=glutCreateWindow)
endfunction()

# kx_add_bench(<name> SOURCES <src>... [LIBS <lib>...])
function(kx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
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

# kx_subsystem_library(<sub> [DEPS <target>...])
# Library kx_<sub> from every .cpp in the directory (header-only until the
# first one exists). Headers are included as "<sub>/<file>.h".
function(kx_subsystem_library sub)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(kx_${sub} STATIC ${srcs})
    target_include_directories(kx_${sub} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(kx_${sub} PUBLIC ${L_DEPS})
  else()
    add_library(kx_${sub} INTERFACE)
    target_include_directories(kx_${sub} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(kx_${sub} INTERFACE ${L_DEPS})
  endif()
endfunction()

# kx_glob_tests(<sub> [LIBS <lib>...])
# Every <stem>_test.cpp in the directory becomes test executable
# <sub>_<stem>. Stems ending in _threaded get label "threaded", stems ending
# in _gl get label "gl"; every test gets label <sub>.
function(kx_glob_tests sub)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    set(labels ${sub})
    if(stem MATCHES "_threaded$")
      list(APPEND labels threaded)
    endif()
    if(stem MATCHES "_gl$")
      list(APPEND labels gl)
    endif()
    kx_add_test(${sub}_${stem} SOURCES ${f} ${support} LIBS kx_${sub} ${G_LIBS} LABELS ${labels})
  endforeach()
endfunction()

# kx_glob_benches(<sub> [LIBS ...]) and kx_glob_fuzzers(<sub> [LIBS ...]):
# one executable per .cpp in the directory.
function(kx_glob_benches sub)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    kx_add_bench(bench_${sub}_${stem} SOURCES ${f} LIBS kx_${sub} ${G_LIBS})
  endforeach()
endfunction()

function(kx_glob_fuzzers sub)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    kx_add_fuzzer(${stem} SOURCES ${f} LIBS kx_${sub} ${G_LIBS})
  endforeach()
endfunction()
