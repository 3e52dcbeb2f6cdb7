#!/usr/bin/env bash
# Installs what is missing, builds, and runs the example program: a key pair
# generated on a SoftHSM2 token signs a file; openssl checks the signature.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target KVTokvaultJNI kvtokvault >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A token of its own for the example.
mkdir "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\n' "$work" >"$work/softhsm2.conf"
export SOFTHSM2_CONF="$work/softhsm2.conf"
softhsm2-util --init-token --free --label example --so-pin 12345678 --pin 123456 >/dev/null
serial=$(softhsm2-util --show-slots | awk '/Serial number:/ {sn=$3} /Label: *example/ {print sn; exit}')
module=/usr/lib/softhsm/libsofthsm2.so
[ -f "$module" ] || module=/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so
echo "A document signed on the token." >"$work/document.txt"
javac -d "$work/classes" -cp build/kvtokvault.jar examples/TokenSign.java
java -Djava.library.path=build -cp "build/kvtokvault.jar:$work/classes" TokenSign \
  "$module" "$serial" 123456 "$work/document.txt" "$work/document.p7" "$work/signer.pem"
openssl cms -verify -binary -inform PEM -in <(sed '1i -----BEGIN PKCS7-----' "$work/document.p7"; echo '-----END PKCS7-----') \
  -content "$work/document.txt" -CAfile "$work/signer.pem" -out /dev/null
echo "openssl cms -verify accepted the token's signature"
