#!/usr/bin/env bash
# A three-level chain made with `openssl ca`: root -> intermediate -> leaves.
# Leaves revoked by the intermediate's CRL: keycomp (keyCompromise), cacomp
# (CACompromise), removed (removeFromCRL), plain (no reason); inter-empty.crl
# is the intermediate's earlier CRL listing none. good is not revoked; other
# is issued by a second intermediate that has no CRL.
#   gen.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
q() { openssl "$@" 2>/dev/null; }

ca_conf() {  # name
  mkdir -p "$1.db"
  : >"$1.db/index.txt"
  echo 1000 >"$1.db/serial"
  echo 1000 >"$1.db/crlnumber"
  cat >"$1.cnf" <<CNF
[ca]
default_ca = ca
[ca]
dir = $1.db
database = \$dir/index.txt
new_certs_dir = \$dir
serial = \$dir/serial
crlnumber = \$dir/crlnumber
certificate = $1.pem
private_key = $1.key
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
default_crl_days = 3650
crl_extensions = crl_ext
[any]
commonName = supplied
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_ext]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[crl_ext]
authorityKeyIdentifier = keyid
CNF
}

ca_conf root
q req -new -newkey rsa:2048 -nodes -keyout root.key -out root.csr -subj "/CN=Chain Root"
q ca -batch -config root.cnf -selfsign -keyfile root.key -extensions ca_ext \
  -startdate 20240101000000Z -enddate 20370101000000Z -in root.csr -out root.pem -notext

issue() {  # ca name cn ext [enddate]
  q req -new -newkey rsa:2048 -nodes -keyout "$2.key" -out "$2.csr" -subj "/CN=$3"
  q ca -batch -config "$1.cnf" -extensions "$4" -startdate 20240101000000Z \
    -enddate "${5:-20370101000000Z}" -in "$2.csr" -out "$2.pem" -notext
}

issue root inter "Chain Intermediate" ca_ext
issue root inter2 "Chain Intermediate Two" ca_ext
ca_conf inter
for leaf in good keycomp cacomp removed plain; do
  issue inter "$leaf" "Leaf $leaf" leaf_ext 20300101000000Z
done
ca_conf inter2
issue inter2 other "Leaf other" leaf_ext 20300101000000Z

q ca -config inter.cnf -gencrl -out inter-empty.crl
q ca -config inter.cnf -revoke keycomp.pem -crl_reason keyCompromise
q ca -config inter.cnf -revoke cacomp.pem -crl_reason CACompromise
q ca -config inter.cnf -revoke removed.pem -crl_reason removeFromCRL
q ca -config inter.cnf -revoke plain.pem
q ca -config inter.cnf -gencrl -out inter.crl
q ca -config root.cnf -gencrl -out root.crl
cat root.pem inter.pem inter2.pem >cas.pem
cat root.crl inter.crl >crls.pem
