#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target KVTokvaultJNI kvtokvault >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A certificate made by openssl for the example to read.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/C=TW/O=Example/CN=example.test" -days 30 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$work/key.pem" -outform DER -out "$work/key.der"
javac -d "$work/classes" -cp build/kvtokvault.jar examples/DecodeCertificate.java
java -Djava.library.path=build -cp "build/kvtokvault.jar:$work/classes" DecodeCertificate "$work/cert.pem" "$work/key.der"
