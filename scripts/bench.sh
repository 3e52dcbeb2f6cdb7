#!/usr/bin/env bash
# Builds and runs the benchmarks: RSA through the Java methods against OpenSSL
# called directly from C and against the JDK's Signature, and token signing
# through the token RSA method against C_Sign called directly. Not a test:
# it prints ratios and never fails on them.
#   scripts/bench.sh [seconds per measurement]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-2}
build=${KV_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target rsa_bench token_sign_bench KVTokvaultJNI kvtokvault >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -outform DER -out "$work/key.p8.der"
native=$("$build/bench/rsa_bench" "$work/key.pem" "$secs")
javac -d "$work/classes" -cp "$build/kvtokvault.jar" bench/RsaBench.java
# shellcheck disable=SC2086
java -Djava.library.path="$build" -cp "$build/kvtokvault.jar:$work/classes" RsaBench \
  "$work/key.p8.der" "$secs" $native
"$build/bench/token_sign_bench" "$secs"
# CRL decode, sort and lookups through the Java methods against the JDK's
# X509CRL, on CRLs of 1,000 to 100,000 entries made by the library.
javac -d "$work/crl" -cp "$build/kvtokvault.jar" bench/CrlBench.java
java -Djava.library.path="$build" -cp "$build/kvtokvault.jar:$work/crl" CrlBench "$work/key.p8.der"
