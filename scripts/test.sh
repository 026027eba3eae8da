#!/usr/bin/env bash
# Builds everything three times (optimised, with Debian's hardening flags; with AddressSanitizer and
# UndefinedBehaviorSanitizer; clang with libFuzzer) and runs every test of each through ctest,
# and the threaded tests once more with ThreadSanitizer;
# checks the Debian packages of the optimised build. Warnings are errors in
# every build (QUODLIFY_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
# The last commit's time for everything the builds stamp, so that the
# packages are the same bytes from build to build.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# ctest runs every label, "large" too: a pass over a sparse source of 4 GiB
# whose destination needs about 10 GiB of free disk (it skips itself without).
# Built with Debian's hardening flags, as the packages are.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUODLIFY_WERROR=ON -DQUODLIFY_DEB_BUILDFLAGS=ON
cmake --build build -j"$JOBS"
(cd build && ctest --output-on-failure -j"$JOBS")

# The two Debian packages of that build, checked, installed, tried and
# removed again, and built a second time for the same bytes.
bash scripts/check-package.sh build

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUODLIFY_SANITIZE=ON -DQUODLIFY_WERROR=ON
cmake --build build-asan -j"$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$JOBS")

# ThreadSanitizer on the unit tests of the binaries that run a second thread
# (the pass's writing thread, the writer's background mode): the build makes
# only those. clang: g++ 12 takes the instrumented standard library's copies
# for out-of-bounds accesses.
CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUODLIFY_TSAN=ON -DQUODLIFY_UI=OFF -DQUODLIFY_WERROR=ON
cmake --build build-tsan -j"$JOBS" --target quodlify_threads_tests
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -L unit --output-on-failure -j"$JOBS")

# Short bounded runs of the fuzz targets (libFuzzer, clang, both sanitizers).
CXX=clang++ cmake -S . -B build-fuzz -DQUODLIFY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUODLIFY_WERROR=ON
cmake --build build-fuzz -j"$JOBS"
(cd build-fuzz && ctest --output-on-failure -j"$JOBS")
