#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in stages, each in a
# build directory of its own; fails when any stage finds something:
#   normal  the whole suite on the ordinary build (build/ or $BUILD_DIR)
#   asan    the whole suite, Python and isql tests included, on an
#           AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/),
#           but for the packaging tests and the fuzz corpora (the normal and
#           fuzz stages run those)
#   tsan    the threaded tests (ctest label "threads") on a ThreadSanitizer
#           build of just those tests and what they load (build-tsan/)
#   fuzz    the drivers' code compiled by clang, whose lock analysis must
#           be clean (-Wthread-safety as an error), then
#           every libFuzzer target (clang, build-fuzz/), starting from its seed
#           corpus and the inputs that once failed it, JOBS of them at once: FUZZ_BUDGET seconds of fuzzing in
#           all (default 180) shared out evenly, at least 15 s a target, or
#           FUZZ_SECONDS each when given
# STAGES="normal asan" picks stages; JOBS sets the parallel jobs; arguments go
# to the normal stage's ctest. The log gives each step's wall and CPU time
# (user + system of everything it ran), and a table of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
stages=${STAGES:-normal asan tsan fuzz}
fuzz_budget=${FUZZ_BUDGET:-180}
root=$(pwd)

# Sanitizer findings end the process with a failure; leaks count.
# Out-of-memory paths are tested: an allocation too large answers NULL.
# intercept_tls_get_addr=0: the runtime's guess at where a dlopen'ed
# library's thread-local block begins reads a made-up header whenever the
# block lands 16 bytes into a page, and the leak check at exit then crashes
# ("Tracer caught signal 11", "DTLS ... at 0x6cb-0x90000017cd"). Where the
# block lands depends on the heap's layout, so the same test failed in one
# checkout folder and passed in another. The drivers keep nothing on the heap
# reachable only from such a block past exit (their thread-locals are
# destroyed first), so no leak goes unseen.
# clear_shadow_mmap_threshold: the runtime clears the shadow of a large block
# by handing its pages back to the kernel (one madvise each) unless told to
# write zeroes; the LOB and cursor tests move blocks of megabytes, and the
# system calls and the page faults after them were a sixth of the stage's
# test time. The shadow is cleared either way: no check changes.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:allocator_may_return_null=1:intercept_tls_get_addr=0:clear_shadow_mmap_threshold=1073741824}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# Ninja, when installed, for a build directory configured here for the first
# time (a directory keeps its generator).
generator() {
  if [ ! -f "$1/CMakeCache.txt" ] && [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then
    echo "-GNinja"
  fi
}

stage() { echo; echo "==== $1 ($(date +%T))"; }

# Wall and CPU seconds of each step. The shell's own `times` gives the CPU of
# every process it has waited for, their children included; it must run in
# this shell, not in a subshell, so it writes to a file.
times_file=$(mktemp)
summary=()
cpu_seconds() {  # into $cpu
  times >"$times_file"
  cpu=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
}
minutes() { awk -v w="$2" -v c="$3" -v l="$1" 'BEGIN { printf "%-12s %6.1f min wall %6.1f CPU-min", l, w / 60, c / 60 }'; }
step_begin() { step_wall=$SECONDS; cpu_seconds; step_cpu=$cpu; }
step_end() {
  cpu_seconds
  local line
  line=$(minutes "$1" $((SECONDS - step_wall)) $((cpu - step_cpu)))
  summary+=("$line")
  echo "==== time: $line"
}
print_summary() {
  if [ ${#summary[@]} -gt 0 ]; then
    echo; echo "==== times (wall, and CPU: user + system)"
    printf '====   %s\n' "${summary[@]}"
    cpu_seconds
    echo "====   $(minutes total $SECONDS "$cpu")"
  fi
  rm -f "$times_file"
}
trap print_summary EXIT

# ctest in build directory $1 with $2 parallel jobs (further arguments to
# ctest). A test that fails is run once more, alone, with its output: one
# that then passes is named loudly as flaky (a fault to find, not to forget)
# and does not fail the stage; one that fails again does. A rare failure
# that never showed outside a whole-suite run under load still leaves its
# output here.
run_ctest() {
  local dir=$1 j=$2; shift 2
  (cd "$dir" && ctest -j "$j" --output-on-failure "$@") && return 0
  local failed
  failed=$(cat "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
  echo; echo "==== running the failed tests of $dir again, one at a time"
  (cd "$dir" && ctest --rerun-failed --output-on-failure "$@") || return 1
  echo "==== FLAKY: these tests failed once and passed when run again:"
  echo "$failed" | sed 's/^/====   /'
}

# Sanitizer builds: no benchmarks, and -O1 with line tables only, which
# halves their compile time on a small CI machine and still gives stack
# traces with file and line. Their asserts run (no NDEBUG), and they also
# read every cell a quick copier took again by GetColumn and stop at a
# difference (KVD_CHECK_ROADS).
san_opts=(-DKVD_BUILD_BENCHMARKS=OFF -DKVD_CHECK_ROADS=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")

# One fuzz target for $fuzz_seconds; its report goes to $work/report, and
# $work/failed marks a finding. Always succeeds: the caller reads the files.
fuzz_one() {
  local bin=$1 name=${1##*/fuzz_}
  local work=build-fuzz/run/$name
  rm -rf "$work"; mkdir -p "$work/corpus" "$work/artifacts"
  # The inputs that once failed are read first, under the sanitizers, as
  # part of the corpus.
  local crashes=
  [ ! -d "$root/fuzz/$name/crashes" ] || crashes="$root/fuzz/$name/crashes"
  # New inputs go to a scratch corpus; the tree's seeds are read only.
  if "$bin" -max_total_time="$fuzz_seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/artifacts/" "$work/corpus" "$root/fuzz/$name/corpus" $crashes \
       >"$work/log" 2>&1; then
    local execs
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    echo "fuzz_$name: ${execs:-?} executions, nothing found" >"$work/report"
  else
    { echo "fuzz_$name FOUND something (input kept in $work/artifacts; add it to fuzz/$name/crashes once fixed):"
      grep -E 'ERROR|SUMMARY|runtime error|#[0-9]+ ' "$work/log" | head -40; } >"$work/report"
    touch "$work/failed"
  fi
  return 0
}

for s in $stages; do
  case $s in
    normal)
      stage "normal suite"
      step_begin
      BUILD_DIR=${BUILD_DIR:-build} ./scripts/build.sh
      step_end "normal build"
      step_begin
      run_ctest "${BUILD_DIR:-build}" "$jobs" --timeout 300 "$@"
      step_end "normal tests"
      ;;
    asan)
      stage "AddressSanitizer + UndefinedBehaviorSanitizer: the suite"
      step_begin
      BUILD_DIR=build-asan BUILD_TYPE=RelWithDebInfo ./scripts/build.sh -DKVD_SANITIZE=address -DKVD_FUZZ_REPLAY=OFF "${san_opts[@]}"
      step_end "asan build"
      step_begin
      # Not the packaging tests: nothing of theirs is instrumented, and the
      # ordinary stage runs them. (Nor the fuzz corpora, not built here: the
      # fuzz stage reads them under the same sanitizers.)
      run_ctest build-asan "$jobs" --timeout 900 -LE '^packaging$'
      step_end "asan tests"
      ;;
    tsan)
      stage "ThreadSanitizer: threaded tests"
      step_begin
      cmake $(generator build-tsan) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVD_SANITIZE=thread "${san_opts[@]}" >/dev/null
      cmake --build build-tsan -j "$jobs" --target kvd_thread_tests
      step_end "tsan build"
      step_begin
      run_ctest build-tsan "$jobs" --timeout 900 -L threads
      step_end "tsan tests"
      ;;
    fuzz)
      stage "libFuzzer: every target"
      step_begin
      # Line tables only: a finding's stack still gives file and line. The
      # build type's own flags are emptied so that no NDEBUG comes with them:
      # an assert is one more way for the fuzzer to find a broken invariant.
      flags="-gline-tables-only -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
      CC=clang CXX=clang++ cmake $(generator build-fuzz) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVD_FUZZ=ON \
        -DKVD_BUILD_TESTS=OFF -DKVD_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO= -DCMAKE_CXX_FLAGS_RELWITHDEBINFO= \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
      # The drivers' code too (the two libraries they are linked from): a
      # clang build checks the lock annotations (-Wthread-safety as an
      # error), which GCC cannot.
      cmake --build build-fuzz -j "$jobs" --target kvd_fuzzers kvd_core kvd_agent
      step_end "fuzz build"
      step_begin
      bins=()
      for bin in build-fuzz/fuzz/*/fuzz_*; do
        [ -x "$bin" ] && bins+=("$bin")
      done
      [ ${#bins[@]} -gt 0 ] || { echo "no fuzz target was built"; exit 1; }
      fuzz_seconds=${FUZZ_SECONDS:-$((fuzz_budget / ${#bins[@]}))}
      [ -n "${FUZZ_SECONDS:-}" ] || [ "$fuzz_seconds" -ge 15 ] || fuzz_seconds=15
      echo "==== ${#bins[@]} fuzz targets for ${fuzz_seconds}s each, $jobs at once"
      # Each target is one process on one core: $jobs of them run at once.
      running=0
      for bin in "${bins[@]}"; do
        if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
        fuzz_one "$bin" &
        running=$((running + 1))
      done
      wait
      failed=()
      for bin in "${bins[@]}"; do
        name=${bin##*/fuzz_}
        cat "build-fuzz/run/$name/report"
        [ ! -e "build-fuzz/run/$name/failed" ] || failed+=("$name")
      done
      step_end "fuzz runs"
      [ ${#failed[@]} -eq 0 ] || { echo "fuzz targets with findings: ${failed[*]}"; exit 1; }
      ;;
    *) echo "unknown stage '$s' (normal asan tsan fuzz)"; exit 2 ;;
  esac
done
echo; echo "==== all stages passed ($(date +%T))"
