#!/usr/bin/env bash
# PKCS#7 benchmark: detached signing of 1 KiB through PKCS7SignX and
# XPKCS7SignX, enveloping and opening 64 KiB, against OpenSSL's PKCS#7
# routines from C (in the same JVM) and Bouncy Castle's CMS generators; the
# sides take turns in short rounds of one run. Prints ROW lines: what, ours,
# reference, median ratio (ours / reference, per second), min-max of the
# rounds. Not a test: it never fails on the figures.
#   scripts/bench-pkcs7.sh [--quick]
# Settings: KV_BENCH_ROUNDS, KV_BENCH_ROUND (seconds a side a round),
# KV_BENCH_BUILD (build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=20 round=0.1
[ "${1:-}" = "--quick" ] && rounds=5 round=0.03
rounds=${KV_BENCH_ROUNDS:-$rounds}
round=${KV_BENCH_ROUND:-$round}
build=${KV_BENCH_BUILD:-build-bench}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target KVTokvaultJNI kvtokvault kvpkcs7bench KVBenchPkcs7Ref >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/k.pem" 2>/dev/null
openssl rsa -in "$work/k.pem" -traditional -out "$work/key.pem" 2>/dev/null
openssl req -x509 -new -key "$work/key.pem" -days 365 -out "$work/cert.pem" \
  -subj "/C=DE/O=Kestrova Bench/CN=pkcs7.bench.example" \
  -addext "keyUsage=digitalSignature,keyEncipherment" 2>/dev/null
bc=/usr/share/java
echo "$rounds rounds of $round s a side"
java -Xms256m -Xmx256m -Dkv.rounds="$rounds" -Dkv.round="$round" \
  -Djava.library.path="$build:$build/bench/pkcs7" \
  -cp "$build/kvtokvault.jar:$build/bench/pkcs7/kvpkcs7bench.jar:$bc/bcprov.jar:$bc/bcutil.jar:$bc/bcpkix.jar" \
  kvpkcs7bench.Pkcs7Bench "$work"
