#!/usr/bin/env bash
# Builds the benchmarks (Release, in their own folder) and runs them. Every
# comparison takes turns with its reference in short rounds of one run, in one
# process: the Java methods against OpenSSL called from C (a bench-only JNI
# library in the same JVM) and the JDK's Signature; native call frames; thread
# scaling; resident memory over many cycles (signing, PKCS#7 signing and
# verifying, PKCS#12 opening, token signing); token signing against direct C_Sign and against
# SunPKCS11 and Bouncy Castle on the same token key; CRL lookups against the
# JDK's X509CRL. Ends with one table: what, ours, reference, median ratio of
# the rounds, min-max.
# Not a test: it prints figures and never fails on them.
#   scripts/bench.sh [--quick]
# --quick: 5 rounds of 0.03 s and 20,000 memory cycles, for trying things out.
# Settings: KV_BENCH_ROUNDS, KV_BENCH_ROUND (seconds a side a round),
# KV_BENCH_CYCLES, KV_BENCH_FLAT_THREADS, KV_BENCH_VERIFY_THREADS (threads on one
# store in the verification benchmarks), KV_BENCH_ROAD_THREADS (thread counts
# of the road's scaling, 1,2,4,8,16), KV_BENCH_BUILD (build folder),
# KV_BENCH_ONLY (an extended regular expression: only the parts whose title it
# matches run, e.g. KV_BENCH_ONLY='memory|scaling'; the memory parts are
# 'memory over many cycles: KIND', KIND cert, pkcs7-sign, pkcs7-verify, pkcs12
# or token).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
if [ $quick -eq 1 ]; then
  rounds=5 round=0.03 cycles=20000
else
  rounds=20 round=0.1 cycles=1000000
fi
rounds=${KV_BENCH_ROUNDS:-$rounds}
round=${KV_BENCH_ROUND:-$round}
cycles=${KV_BENCH_CYCLES:-$cycles}
flat_threads=${KV_BENCH_FLAT_THREADS:-8}
verify_threads=${KV_BENCH_VERIFY_THREADS:-8}
build=${KV_BENCH_BUILD:-build-bench}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target KVTokvaultJNI kvtokvault kvbench KVBenchRef \
  token_sign_bench kvpkcs7bench KVBenchPkcs7Ref kvcipherbench KVCipherBenchRef \
  kvtokenbench KVBenchTokenRef kvverifybench KVBenchVerifyRef >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs: an RSA-2048 key (PKCS#1 and PKCS#8 DER), its public key and a
# self-signed certificate.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
openssl rsa -in "$work/key.pem" -traditional -outform DER -out "$work/rsa.der" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -outform DER -out "$work/key.p8.der"
openssl rsa -in "$work/key.pem" -pubout -outform DER -out "$work/pub.der" 2>/dev/null
openssl req -x509 -new -key "$work/key.pem" -days 365 -outform DER -out "$work/cert.der" \
  -subj "/C=DE/ST=Hessen/L=Frankfurt/O=Kestrova Bench/OU=Benchmarks/CN=bench.example" 2>/dev/null
# The same key and certificate in a PKCS#12 file with one PBKDF2 and one MAC
# iteration, so that opening it a million times measures the path.
openssl x509 -inform DER -in "$work/cert.der" -out "$work/cert.pem"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:bench -iter 1 \
  -out "$work/flat.p12"

# A SoftHSM2 token of its own with the bench key, its public half and its
# certificate under one label, for the token memory cycles and token signing
# against SunPKCS11. A module initialises once per process, so each side of
# ours that loads it in that comparison and the C side get a copy of the
# library; SunPKCS11 loads the installed one.
tok="$work/token"
mkdir -p "$tok/db"
printf 'directories.tokendir = %s/db\nobjectstore.backend = file\nlog.level = ERROR\n' "$tok" >"$tok/softhsm2.conf"
export SOFTHSM2_CONF="$tok/softhsm2.conf"
module=/usr/lib/softhsm/libsofthsm2.so
[ -f "$module" ] || module=/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so
softhsm2-util --init-token --free --label bench --so-pin 12345678 --pin 123456 >/dev/null
read -r slot serial < <(softhsm2-util --show-slots |
  awk '/^Slot / {slot = $2} /Serial number:/ {sn = $3} /Label: *bench *$/ {print slot, sn; exit}')
for obj in privkey:rsa.der pubkey:pub.der cert:cert.der; do
  pkcs11-tool --module "$module" --token-label bench --login --pin 123456 --write-object "$work/${obj#*:}" \
    --type "${obj%%:*}" --label bench --id 01 >/dev/null 2>&1
done
for copy in ours-mt ours-ex ref; do cp -L "$module" "$tok/$copy.so"; done
printf 'name = SoftHSM2\nlibrary = %s\nslot = %s\n' "$module" "$slot" >"$tok/sunpkcs11.cfg"

rows="$work/rows"
: >"$rows"
# Shows a benchmark's own report and keeps its ROW lines for the table.
run() {
  if [ -n "${KV_BENCH_ONLY:-}" ] && ! grep -qE -- "$KV_BENCH_ONLY" <<<"$1"; then return 0; fi
  echo
  echo "== $1"
  shift
  "$@" | awk -F'\t' -v rows="$rows" '
    /^ROW\t/ { print >> rows; fflush(rows)
               printf "%s: %s against %s, ratio %s (%s)\n", $2, $3, $4, $5, $6; fflush(); next }
    { print; fflush() }'
}
# A fixed, pre-touched heap, so that resident growth is the native side's.
java_run() {
  java -Xms256m -Xmx256m -XX:+AlwaysPreTouch -Dkv.rounds="$rounds" -Dkv.round="$round" \
    -Djava.library.path="$build:$build/bench" -cp "$build/kvtokvault.jar:$build/bench/kvbench.jar" \
    "$@"
}

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "$rounds rounds of $round s a side; $cycles memory cycles on $flat_threads threads"
echo "$(nproc) cores, load average at the start: $(load)"
run "RSA-2048 SHA-256, one thread" java_run kvbench.RsaBench "$work"
run "native call frames" java_run kvbench.FrameBench "$work"
run "thread scaling" java_run kvbench.ScaleBench "$work"
# Resident memory over many cycles, one JVM a kind of cycle (see FlatBench).
for kind in cert pkcs7-sign pkcs7-verify pkcs12 token; do
  run "memory over many cycles: $kind" java_run kvbench.FlatBench "$work" "$cycles" "$flat_threads" "$kind" \
    "$module" "$serial" 123456 bench
done
run "token signing" "$build/bench/token_sign_bench" "$rounds" "$round"
# PKCS#7 signing and envelopes (against OpenSSL from C and Bouncy Castle) and
# AES-256-CBC (against OpenSSL from C and the JDK), each in its own JVM.
openssl rsa -in "$work/key.pem" -traditional -out "$work/p7key.pem" 2>/dev/null
openssl req -x509 -new -key "$work/p7key.pem" -days 365 -out "$work/p7cert.pem" \
  -subj "/C=DE/O=Kestrova Bench/CN=pkcs7.bench.example" \
  -addext "keyUsage=digitalSignature,keyEncipherment" 2>/dev/null
mkdir -p "$work/p7" && cp "$work/p7key.pem" "$work/p7/key.pem" && cp "$work/p7cert.pem" "$work/p7/cert.pem"
bc=/usr/share/java
run "PKCS#7 signing and envelopes" java -Xms256m -Xmx256m -Dkv.rounds="$rounds" -Dkv.round="$round" \
  -Djava.library.path="$build:$build/bench/pkcs7" \
  -cp "$build/kvtokvault.jar:$build/bench/pkcs7/kvpkcs7bench.jar:$bc/bcprov.jar:$bc/bcutil.jar:$bc/bcpkix.jar" \
  kvpkcs7bench.Pkcs7Bench "$work/p7"
run "AES-256-CBC" java -Dkv.rounds="$rounds" -Dkv.round="$round" -Djava.library.path="$build:$build/bench/cipher" \
  -cp "$build/kvtokvault.jar:$build/bench/cipher/kvcipherbench.jar" kvbench.cipher.CipherBench
# CRLs of 1,000 to 100,000 entries: decode, sort and lookups against the
# JDK's X509CRL (a heap of its own: the JDK side holds the parsed lists).
run "CRL decode, sort and lookups" java -Xms1g -Xmx1g -Dkv.rounds="$rounds" -Dkv.round="$round" \
  -Djava.library.path="$build" -cp "$build/kvtokvault.jar:$build/bench/kvbench.jar" \
  kvbench.CrlBench "$work"

# Token signing against SunPKCS11 (token set up above).
run "token signing against SunPKCS11" java -Xms256m -Xmx256m -Dkv.rounds="$rounds" -Dkv.round="$round" \
  -Djava.library.path="$build:$build/bench/token" \
  -cp "$build/kvtokvault.jar:$build/bench/kvbench.jar:$build/bench/token/kvtokenbench.jar:$bc/bcprov.jar:$bc/bcutil.jar:$bc/bcpkix.jar" \
  kvbench.TokenBench "$tok" "$serial" 123456 bench
unset SOFTHSM2_CONF

# Chain checks with CRLs (against OpenSSL from C and the JDK's PKIX) and
# detached PKCS#7 verification with the chain (against OpenSSL from C and
# Bouncy Castle), over a three-level chain made with openssl ca.
bash tests/data/chain/gen.sh "$work/chain"
head -c 1024 /dev/urandom >"$work/chain/data.bin"
openssl smime -sign -binary -md sha256 -in "$work/chain/data.bin" -signer "$work/chain/good.pem" \
  -inkey "$work/chain/good.key" -certfile "$work/chain/inter.pem" -outform DER -out "$work/chain/detached.p7s"
verify_run() {
  java -Dkv.rounds="$rounds" -Dkv.round="$round" -Dkv.threads="$verify_threads" \
    -Djava.library.path="$build:$build/bench/verify" \
    -cp "$build/kvtokvault.jar:$build/bench/kvbench.jar:$build/bench/verify/kvverifybench.jar:$bc/bcprov.jar:$bc/bcutil.jar:$bc/bcpkix.jar" \
    "$@" "$work/chain"
}
run "chain checks with CRLs" verify_run kvbench.ChainBench
run "PKCS#7 verification" verify_run kvbench.Pkcs7VerifyBench
# Thread scaling of whole calls (PKCS#7 verification, chain checks, PKCS#12
# opening with OpenSSL 3.0's export defaults, envelopes) against OpenSSL from
# C on its default context, on KV_BENCH_ROAD_THREADS (1,2,4,8,16) threads.
echo road-bench >"$work/chain/p12.pass"
openssl pkcs12 -export -in "$work/chain/good.pem" -inkey "$work/chain/good.key" \
  -certfile "$work/chain/inter.pem" -passout file:"$work/chain/p12.pass" -out "$work/chain/good.p12"
openssl rsa -in "$work/chain/good.key" -traditional -out "$work/chain/good.rsa.pem" 2>/dev/null
run "scaling-road: PKCS#7, chains, PKCS#12, envelopes on threads" \
  verify_run -Dkv.threads="${KV_BENCH_ROAD_THREADS:-1,2,4,8,16}" kvbench.RoadBench

echo
echo "$(nproc) cores, load average at the end: $(load) (a busy machine widens the spread)"
echo "ratio: ours / reference of the figure shown (for /s higher is better for ours, for ns and"
echo "MiB lower is); median of the rounds' ratios, and the lowest and highest round."
awk -F'\t' '
  { what[NR] = $2; ours[NR] = $3; ref[NR] = $4; ratio[NR] = $5; mm[NR] = $6
    if (length($2) > w) w = length($2) }
  END {
    printf "%-*s  %18s  %18s  %7s  %s\n", w, "what", "ours", "reference", "ratio", "min-max"
    for (i = 1; i <= NR; i++)
      printf "%-*s  %18s  %18s  %7s  %s\n", w, what[i], ours[i], ref[i], ratio[i], mm[i]
  }' "$rows"
