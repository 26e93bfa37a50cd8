# Run by CTest (not by the configure step) when it reads the tests of one
# executable, so that each test carries the labels and the environment it
# depends on and a plain `ctest` in any build tree runs it as the test
# command does. kx_add_test writes the include file that sets:
#   kx_tests     the test names gtest_discover_tests found
#   kx_labels    their labels
#   kx_sanitize  the tree's KX_SANITIZE
#   kx_root      the source directory (suppression files)
# Reading the environment here, at test time, lets an outer setting through
# where the tests allow one.

# CTest reads its files under the oldest policies (no IN_LIST, quoted
# arguments taken for variable names): this file sets its own.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# Mesa's software renderer: the drawing tests read back what it draws. Set
# for every test, since a test that starts the client as a process is no
# different from one that opens a window itself.
set(kx_env "LIBGL_ALWAYS_SOFTWARE=1")

# OpenAL Soft's null output unless the caller names another one: without a
# sound device its default backends print to standard error, which the
# process tests expect to stay empty.
if("$ENV{ALSOFT_DRIVERS}" STREQUAL "")
  list(APPEND kx_env "ALSOFT_DRIVERS=null")
else()
  list(APPEND kx_env "ALSOFT_DRIVERS=$ENV{ALSOFT_DRIVERS}")
endif()

# kx_sanitizer_options(<variable> <options>): the caller's options first and
# the tests' own after them, since the sanitizers take the last value given
# for an option: what the tests depend on cannot be switched off from outside.
macro(kx_sanitizer_options var options)
  if("$ENV{${var}}" STREQUAL "")
    list(APPEND kx_env "${var}=${options}")
  else()
    list(APPEND kx_env "${var}=$ENV{${var}}:${options}")
  endif()
endmacro()

if(kx_sanitize MATCHES "address")
  # The leak checker stops every thread of a process at its exit; in a
  # process that holds the software GL driver's and the sound library's
  # threads it crashes doing so ("Tracer caught signal 11") after the test
  # itself passed. So the tests that open a window run with the address and
  # undefined-behaviour checks but without the leak check; every other test
  # keeps it.
  if("gl" IN_LIST kx_labels)
    kx_sanitizer_options(ASAN_OPTIONS "abort_on_error=0:detect_leaks=0")
  else()
    kx_sanitizer_options(ASAN_OPTIONS "abort_on_error=0:detect_leaks=1")
  endif()
  kx_sanitizer_options(LSAN_OPTIONS "suppressions=${kx_root}/tests/lsan.supp:print_suppressions=0")
endif()
if(kx_sanitize MATCHES "undefined")
  kx_sanitizer_options(UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")
endif()
if(kx_sanitize MATCHES "thread")
  kx_sanitizer_options(TSAN_OPTIONS
    "halt_on_error=1:second_deadlock_stack=1:suppressions=${kx_root}/tests/tsan.supp")
endif()

if(kx_tests)
  set_tests_properties(${kx_tests} PROPERTIES LABELS "${kx_labels}" ENVIRONMENT "${kx_env}")
endif()

cmake_policy(POP)
