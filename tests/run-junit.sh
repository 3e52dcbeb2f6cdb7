#!/usr/bin/env bash
# Runs one JUnit 5 test class under -Xcheck:jni with its own SoftHSM2 token
# directory; any JNI check warning fails the run. With KV_JAVA_PRELOAD set (the
# sanitizer build), the virtual machine runs with those runtimes preloaded and
# any sanitizer report fails the run. KV_JAVA_OPTS adds options of the
# virtual machine (split on spaces).
set -uo pipefail
build=$1 cls=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kvjunit.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" >"$work/softhsm2.conf"
export SOFTHSM2_CONF="$work/softhsm2.conf"
export KV_TEST_WORK="$work"
export KV_BUILD_DIR="$build"
export KV_SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)"
out="$work/out.txt"
preload=()
[ -n "${KV_JAVA_PRELOAD:-}" ] && preload=(env "LD_PRELOAD=$KV_JAVA_PRELOAD")
# shellcheck disable=SC2086
"${preload[@]}" java -Xcheck:jni ${KV_JAVA_OPTS:-} -Djava.library.path="$build" \
  -cp "$build/kvtokvault.jar:$build/kvtokvault_tests.jar:/usr/share/java/junit-platform-console-standalone.jar" \
  org.junit.platform.console.ConsoleLauncher --disable-banner --details=tree \
  --fail-if-no-tests --select-class "$cls" >"$out" 2>&1
rc=$?
cat "$out"
if grep -qE 'WARNING in native method|FATAL ERROR in native method' "$out"; then
  echo "JNI check warnings found" >&2
  exit 1
fi
if grep -qE 'ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' "$out"; then
  echo "sanitizer report found" >&2
  exit 1
fi
exit $rc
