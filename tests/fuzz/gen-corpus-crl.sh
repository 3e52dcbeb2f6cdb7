#!/usr/bin/env bash
# Seeds of the extension-tree and CRL fuzz targets, made with openssl:
# certificates with every extension kind the trees convert (first byte 0),
# CRLs with extensions (first byte 1), and for crl_fuzz CRLs of `openssl ca`
# behind a serial to look up (a length byte, then the serial).
#   tests/fuzz/gen-corpus-crl.sh   (from the source tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
ext=$root/tests/fuzz/corpus/ext_tree crl=$root/tests/fuzz/corpus/crl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$ext" "$crl"
cd "$work"
q() { openssl "$@" 2>/dev/null; }

cat >ext.cnf <<'CNF'
[req]
distinguished_name=dn
prompt=no
[dn]
CN=Fuzz Seed
[all]
basicConstraints=critical,CA:TRUE,pathlen:3
keyUsage=digitalSignature,keyCertSign
extendedKeyUsage=serverAuth,codeSigning,msSGC
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always,issuer:always
subjectAltName=email:a@example.com,IP:10.0.0.1,IP:::1,DNS:a.example,URI:http://a/,dirName:dir,RID:1.2.3.4,otherName:1.2.3.4;UTF8:x
issuerAltName=DNS:issuer.example
crlDistributionPoints=dp,dp2
certificatePolicies=ia5org,@pol,1.2.3.5
authorityInfoAccess=OCSP;URI:http://ocsp/,caIssuers;URI:http://ca/
nsCertType=server,client,email
[dir]
C=TW
CN=Dir
[dp]
fullname=URI:http://crl/a.crl
reasons=keyCompromise
CRLissuer=dirName:dir
[dp2]
relativename=rdn
[rdn]
CN=Relative
[pol]
policyIdentifier=1.2.3.4.5
userNotice.1=@notice
CPS.1="http://cps/"
[notice]
explicitText="Text"
organization="Org"
noticeNumbers=1,2,3
[short]
subjectKeyIdentifier=0102
authorityKeyIdentifier=issuer:always
basicConstraints=CA:FALSE
CNF
q genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out k.pem
for s in all short; do
  q req -x509 -config ext.cnf -extensions "$s" -key k.pem -days 30 -outform DER -out "$s.der"
  { printf '\0'; cat "$s.der"; } >"$ext/cert-$s"
done

bash "$root/tests/data/chain/gen.sh" chain >/dev/null 2>&1
for c in inter inter-empty root; do
  q crl -in "chain/$c.crl" -outform DER -out "$c.der"
  { printf '\1'; cat "$c.der"; } >"$ext/crl-$c"
done
# Serials of inter.crl: 1001 is listed (keyCompromise), 0FFF is not.
{ printf '\2\020\001'; cat inter.der; } >"$crl/listed"
{ printf '\2\017\377'; cat inter.der; } >"$crl/unlisted"
{ printf '\0'; cat inter-empty.der; } >"$crl/empty"
{ printf '\1\0'; cat root.der; } >"$crl/zero"
