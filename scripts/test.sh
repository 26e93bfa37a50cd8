#!/bin/bash
# The whole suite: a normal build with every test, an AddressSanitizer +
# UndefinedBehaviorSanitizer build with every test, a ThreadSanitizer build
# running the threaded tests, and each fuzz harness for a bounded time.
# Exits non-zero on any failure; the last line is the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
results=()
failed=0

step() {  # step <name> <command...>
  local name=$1; shift
  echo "=== $name"
  local t0=$SECONDS
  if "$@"; then
    results+=("ok    $name ($((SECONDS - t0)) s)")
  else
    results+=("FAIL  $name ($((SECONDS - t0)) s)")
    failed=1
  fi
}

scripts/deps.sh || { echo "SUMMARY: FAILED (could not install dependencies)"; exit 1; }

# One virtual display for every test that opens a window.
start_display() {
  for n in $(seq 90 130); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    if kill -0 $XVFB_PID 2>/dev/null; then export DISPLAY=:$n; return 0; fi
  done
  echo "could not start Xvfb" >&2; return 1
}
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null' EXIT
start_display || { echo "SUMMARY: FAILED (no display)"; exit 1; }
# Every test carries the rest of the environment it depends on (the GL
# renderer, the sound output, the sanitizers' options: cmake/kx_test_env.cmake),
# so a plain ctest in any build tree runs as this command does.

configure_build() {  # configure_build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$JOBS"
}

run_ctest() {  # run_ctest <dir> <ctest args...>
  local dir=$1; shift
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 300 "$@"
}


step "format"                scripts/format.sh --check
step "build (normal)"        configure_build build
step "tests (normal)"        run_ctest build

step "build (asan+ubsan)"    configure_build build-asan -DKX_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DKX_BENCH=OFF
# The tests that open a window run without the leak check, every other test
# with it: their CTest environment says so.
step "tests (asan+ubsan)"    run_ctest build-asan

# Only the threaded tests run under ThreadSanitizer, so only their
# executables (and what they link) are built; the normal build names them.
threaded_targets() {
  ctest --test-dir build --show-only=json-v1 -L threaded 2>/dev/null \
    | grep -A2 '"command"' | grep -o '"/[^"]*"' | tr -d '"' | xargs -r -n1 basename | sort -u
}
build_tsan() {
  local targets
  targets=$(threaded_targets)
  [ -n "$targets" ] || { echo "no threaded tests"; return 0; }
  cmake -S . -B build-tsan -G Ninja -DKX_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BENCH=OFF \
    >build-tsan.configure.log 2>&1 || { cat build-tsan.configure.log; return 1; }
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$JOBS" --target $targets
}
step "build (tsan)"          build_tsan
step "tests (tsan, threaded)" run_ctest build-tsan -L threaded

run_fuzzers() {
  # Absolute paths: a harness may change its working directory.
  local dir=$ROOT/build-fuzz fuzzers pids=() f rc=0
  local -x ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
  local -x LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0
  local -x UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  fuzzers=$(find "$dir" -maxdepth 6 -type f -name 'fuzz_*' -perm -u+x | sort)
  [ -n "$fuzzers" ] || { echo "no fuzz harnesses"; return 0; }
  for f in $fuzzers; do
    local name=${f##*/fuzz_}
    local corpus=$dir/corpus/$name
    mkdir -p "$corpus"
    local seeds=()
    [ -d "$ROOT/fuzz/corpus/$name" ] && seeds=("$ROOT/fuzz/corpus/$name")
    ( "$f" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$dir/crash-$name-" "$corpus" "${seeds[@]}" \
        >"$dir/$name.log" 2>&1 \
      && echo "fuzz $name: ok ($(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$dir/$name.log" | head -1))" ) &
    pids+=("$!:$name")
  done
  for p in "${pids[@]}"; do
    if ! wait "${p%%:*}"; then
      echo "fuzz ${p#*:}: FAILED"; tail -40 "$dir/${p#*:}.log"; rc=1
    fi
  done
  return $rc
}
# Only the harnesses (and what they link) are built for fuzzing.
build_fuzz() {
  local targets
  cmake -S . -B build-fuzz -G Ninja -DKX_FUZZ=ON -DKX_SANITIZE=address,undefined \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >build-fuzz.configure.log 2>&1 || { cat build-fuzz.configure.log; return 1; }
  targets=$(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
  [ -n "$targets" ] || { echo "no fuzz harnesses"; return 0; }
  # shellcheck disable=SC2086
  cmake --build build-fuzz -j "$JOBS" --target $targets
}
step "build (fuzz)"          build_fuzz
step "fuzz (${FUZZ_SECONDS} s each)" run_fuzzers

echo
echo "=== results"
printf '%s\n' "${results[@]}"
if [ $failed -eq 0 ]; then
  echo "SUMMARY: PASSED (${#results[@]} steps, $SECONDS s)"
else
  echo "SUMMARY: FAILED ($(printf '%s\n' "${results[@]}" | grep -c '^FAIL') of ${#results[@]} steps failed, $SECONDS s)"
fi
exit $failed
