#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every
# test three times: in the normal build (GCC), in the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer) and in a Clang release
# build, what a packager makes; then replays and runs the fuzz targets for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

# Every source file as .clang-format has it: a file that is not fails the
# run before anything is built.
unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "Not formatted (run: clang-format -i FILE):" >&2
  echo "$unformatted" >&2
  exit 1
fi

jobs=$(nproc)
count_tests() { ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'; }

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON -DVT_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DVT_WERROR=ON -DVT_BENCH=OFF
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j "$jobs"

# Fuzzing the scanner, resolution and the title cleaners: the seed corpus is
# replayed, then each target runs for a bounded time.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVT_FUZZ=ON -DVT_WERROR=ON
cmake --build build-fuzz -j "$jobs"
fuzzed=0
for target in scan_page resolve strip_tags; do
  seeds=tests/html/fuzz/corpus/$target
  work=build-fuzz/corpus/$target
  rm -rf "$work" && mkdir -p "$work"
  "build-fuzz/tests/html/fuzz/fuzz_$target" -runs=0 "$seeds"
  "build-fuzz/tests/html/fuzz/fuzz_$target" -max_total_time="${VT_FUZZ_SECONDS:-30}" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix=build-fuzz/ -print_final_stats=1 "$work" "$seeds" 2>&1 | tail -n 12
  echo "fuzz_$target: no crash, leak or hang"
  fuzzed=$((fuzzed + 1))
done

# Every step above stops the script on a failure: reaching here, all passed.
total=$(( $(count_tests build) + $(count_tests build-asan) + $(count_tests build-clang) + fuzzed ))
echo "tests: $total passed, 0 failed"
