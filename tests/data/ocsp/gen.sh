#!/usr/bin/env bash
# OCSP fixtures over a fresh chain of ../chain/gen.sh: responder certificates
# issued by the intermediate (ocsp: OCSP signing; ocsp-alias: the same key
# under another name; ocsp-expired; ocsp-ec: an EC key), a forged delegate
# (ocsp-forged: names the intermediate but is signed by another key), stray
# (issued by the intermediate, unknown to its index), canned answers
# (trylater.der, status4.der, nononce.der: good but without the nonce), and
# keycomp's key in the traditional RSA form, plain (keycomp-rsa.key) and
# encrypted with the password "secret" (keycomp-enc.key), and TLS server
# certificates for 127.0.0.1 and localhost: tls-host (under
# tls-root), tls-wrong (a wrong name, under tls-root), tls-self (self-signed).
#   gen.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
"$here/../chain/gen.sh" "$out"
cd "$out"
q() { openssl "$@" 2>/dev/null; }

cat >>inter.cnf <<'CNF'
[ocsp_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
sign_ocsp() {  # csr out [enddate]
  q ca -batch -config inter.cnf -extensions ocsp_ext -startdate 20240101000000Z \
    -enddate "${3:-20370101000000Z}" -in "$1" -out "$2" -notext
}
q req -new -newkey rsa:2048 -nodes -keyout ocsp.key -out ocsp.csr -subj "/CN=Chain OCSP"
sign_ocsp ocsp.csr ocsp.pem
q req -new -key ocsp.key -out ocsp-alias.csr -subj "/CN=Chain OCSP Alias"
sign_ocsp ocsp-alias.csr ocsp-alias.pem
q req -new -newkey rsa:2048 -nodes -keyout ocsp-expired.key -out ocsp-expired.csr \
  -subj "/CN=Chain OCSP Expired"
sign_ocsp ocsp-expired.csr ocsp-expired.pem 20240601000000Z
q req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ocsp-ec.key \
  -out ocsp-ec.csr -subj "/CN=Chain OCSP EC"
sign_ocsp ocsp-ec.csr ocsp-ec.pem

# The forger's own "Chain Intermediate" signs a delegate without an
# authority key identifier, so that only the signature tells them apart.
q req -x509 -new -newkey rsa:2048 -nodes -keyout fake.key -out fake.pem \
  -subj "/CN=Chain Intermediate" -days 3650 -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=OCSPSigning\nauthorityKeyIdentifier=none\nsubjectKeyIdentifier=none\n' >forged.ext
q req -new -newkey rsa:2048 -nodes -keyout ocsp-forged.key -out ocsp-forged.csr \
  -subj "/CN=Chain OCSP Forged"
q x509 -req -in ocsp-forged.csr -CA fake.pem -CAkey fake.key -set_serial 0x5000 -days 3650 \
  -extfile forged.ext -out ocsp-forged.pem

printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\n' >stray.ext
q req -new -newkey rsa:2048 -nodes -keyout stray.key -out stray.csr -subj "/CN=Leaf stray"
q x509 -req -in stray.csr -CA inter.pem -CAkey inter.key -set_serial 0x7777 -days 3650 \
  -extfile stray.ext -out stray.pem

q rsa -in keycomp.key -traditional -out keycomp-rsa.key
q rsa -in keycomp.key -traditional -aes128 -passout pass:secret -out keycomp-enc.key

printf '\x30\x03\x0a\x01\x03' >trylater.der
printf '\x30\x03\x0a\x01\x04' >status4.der
q ocsp -issuer inter.pem -cert good.pem -no_nonce -reqout nononce.req
q ocsp -index inter.db/index.txt -CA inter.pem -rsigner ocsp.pem -rkey ocsp.key \
  -reqin nononce.req -respout nononce.der

q req -x509 -new -newkey rsa:2048 -nodes -keyout tls-root.key -out tls-root.pem \
  -subj "/CN=OCSP TLS Root" -days 3650 -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign"
tls_leaf() {  # name san
  printf 'basicConstraints=CA:false\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" >"$1.ext"
  q req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  q x509 -req -in "$1.csr" -CA tls-root.pem -CAkey tls-root.key -set_serial "0x$RANDOM" \
    -days 3650 -extfile "$1.ext" -out "$1.pem"
}
tls_leaf tls-host "DNS:localhost,IP:127.0.0.1"
tls_leaf tls-wrong "DNS:wrong.example"
q req -x509 -new -newkey rsa:2048 -nodes -keyout tls-self.key -out tls-self.pem \
  -subj "/CN=localhost" -days 3650 -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
