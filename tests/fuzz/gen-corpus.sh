#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into corpus/<target>/. Objects
# come from the openssl command line; the first byte of each seed selects
# the target's variant (see the comment at the top of each *_fuzz.cc).
# The output is committed: run this again only to change the seeds.
#   tests/fuzz/gen-corpus.sh [TARGET...]   only the named targets' folders
#   (all that this script seeds when none is named) are written anew.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ossl() { openssl "$@" 2>/dev/null; }

targets=" $* "
# wanted TARGET: the target is written this run; its old folder is emptied first.
wanted() {
  [ "$targets" = "  " ] || [[ "$targets" == *" $1 "* ]] || return 1
  [ -e "$work/.fresh-$1" ] || { rm -rf "${out:?}/$1"; mkdir -p "$out/$1"; : >"$work/.fresh-$1"; }
}
# seed TARGET NAME SELECTOR-BYTE [FILE]: the byte, then FILE (or stdin).
seed() {
  if ! wanted "$1"; then cat "${4:--}" >/dev/null; return; fi
  { printf "\\x$3"; cat "${4:--}"; } >"$out/$1/$2"
}
# text TARGET NAME SELECTOR-BYTE TEXT (printf escapes allowed in TEXT).
text() { printf -- "$4" | seed "$1" "$2" "$3"; }

# --- keys, certificates, requests, CRLs, PKCS#7, PKCS#8, PKCS#12 ---------
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.pem
ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem
ossl genpkey -algorithm ED25519 -out ed.pem
ossl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsap.pem
ossl genpkey -paramfile dsap.pem -out dsa.pem

cat >ca.cnf <<'EOF'
[ca]
default_ca = ca_section
[ca_section]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
policy = any
[any]
commonName = supplied
[v3]
subjectAltName = DNS:host.example,IP:10.1.2.3,email:a@x.tw,URI:http://a/
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth,clientAuth
basicConstraints = critical,CA:TRUE,pathlen:0
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid,issuer
crlDistributionPoints = URI:http://crl.example/ca.crl
EOF
: >index.txt
echo 1F >serial
echo 01 >crlnumber
ossl req -new -x509 -key rsa.pem -days 3650 -config ca.cnf -extensions v3 -set_serial 0x1F \
  -subj "/C=TW/O=Kestrova Test/CN=Alice Smith/emailAddress=alice@x.tw" -out cert.pem
ossl x509 -in cert.pem -outform DER -out cert.der
ossl req -new -x509 -key ec.pem -days 30 -subj "/CN=ec leaf/OU=Unit" -out ec-cert.pem
ossl x509 -in ec-cert.pem -outform DER -out ec-cert.der
ossl req -new -key rsa.pem -subj "/C=TW/CN=Request/serialNumber=A123" -out req.pem
ossl req -in req.pem -outform DER -out req.der
ossl ca -config ca.cnf -batch -revoke ec-cert.pem -keyfile rsa.pem -cert cert.pem
ossl ca -config ca.cnf -batch -gencrl -keyfile rsa.pem -cert cert.pem -out crl.pem
ossl crl -in crl.pem -outform DER -out crl.der
ossl ca -config ca.cnf -batch -gencrl -keyfile ec.pem -cert ec-cert.pem -out crl-ec.pem
echo "signed text" >msg
ossl smime -sign -in msg -signer cert.pem -inkey rsa.pem -outform DER -nodetach -out p7.der
ossl pkcs7 -in p7.der -inform DER -out p7.pem
ossl crl2pkcs7 -certfile cert.pem -in crl.pem -outform DER -out p7-certs.der
# The SignerInfo: the only element of the last SET at depth 3.
line=$(openssl asn1parse -inform DER -in p7.der | grep -A1 'd=3 .*cons: SET' | tail -1)
off=$(echo "$line" | sed -E 's/^ *([0-9]+):.*/\1/')
hl=$(echo "$line" | sed -E 's/.*hl= *([0-9]+).*/\1/')
len=$(echo "$line" | sed -E 's/.* l= *([0-9]+).*/\1/')
dd if=p7.der of=si.der bs=1 skip="$off" count=$((hl + len)) status=none
ossl rsa -in rsa.pem -traditional -outform DER -out rsa1.der
ossl pkey -in rsa.pem -outform DER -out rsa8.der
ossl rsa -in rsa.pem -traditional -out rsa1.pem
ossl pkey -in ec.pem -outform DER -out ec8.der
ossl pkey -in ed.pem -outform DER -out ed8.der
ossl dsa -in dsa.pem -out dsa1.pem
ossl rsa -in rsa.pem -traditional -des3 -passout pass:pass -out rsa-enc.pem
ossl pkcs8 -topk8 -in rsa.pem -v2 aes-128-cbc -iter 1 -passout pass:pass -out p8-enc.pem
ossl pkcs8 -topk8 -in ec.pem -v2 aes-128-cbc -iter 1 -passout pass:pass -outform DER -out p8-enc.der
ossl pkcs8 -topk8 -in rsa.pem -v1 PBE-SHA1-3DES -iter 1 -passout pass:pass -outform DER \
  -out p8-v1.der
ossl pkcs8 -topk8 -in ec.pem -nocrypt -outform DER -out p8.der
ossl pkcs8 -topk8 -in rsa.pem -nocrypt -out p8.pem
ossl pkey -in rsa.pem -pubout -outform DER -out rsa-pub.der
ossl pkey -in rsa.pem -pubout -out rsa-pub.pem
ossl pkey -in ec.pem -pubout -out ec-pub.pem
ossl pkey -in ed.pem -pubout -outform DER -out ed-pub.der
ossl pkey -in dsa.pem -pubout -outform DER -out dsa-pub.der
ossl pkcs12 -export -in cert.pem -inkey rsa.pem -passout pass:pass -iter 1 -out p12.der
ossl pkcs12 -export -legacy -in cert.pem -inkey rsa.pem -passout pass:pass -out p12-legacy.der
ossl pkcs12 -export -in ec-cert.pem -inkey ec.pem -passout pass: -iter 1 -out p12-empty.der
modulus=$(openssl rsa -in rsa.pem -noout -modulus | cut -d= -f2)

# --- decode: low nibble the kind, 0x10 text, bits 5-6 the password --------
seed decode cert-der 00 cert.der
seed decode cert-pem 10 cert.pem
seed decode cert-ec 00 ec-cert.der
sed 's/ CERTIFICATE-----/ X509 CERTIFICATE-----/' cert.pem | seed decode cert-x509-label 10
seed decode req-der 01 req.der
seed decode req-pem 11 req.pem
sed 's/ CERTIFICATE REQUEST-----/ NEW CERTIFICATE REQUEST-----/' req.pem | seed decode req-new 11
seed decode crl-der 02 crl.der
seed decode crl-pem 12 crl.pem
seed decode p7-der 03 p7.der
seed decode p7-pem 13 p7.pem
seed decode p7-certs 03 p7-certs.der
seed decode signer-info 04 si.der
seed decode rsa-pkcs1 05 rsa1.der
seed decode rsa-pkcs8 05 rsa8.der
seed decode rsa-pem 15 rsa1.pem
seed decode dsa-pem 15 dsa1.pem
seed decode ec-pkcs8 05 ec8.der
seed decode ed25519 05 ed8.der
seed decode rsa-enc-pass 55 rsa-enc.pem
seed decode rsa-enc-wrong 75 rsa-enc.pem
seed decode p8-enc-pass 55 p8-enc.pem
seed decode p8-plain-empty 35 p8.pem
seed decode pub-rsa-der 06 rsa-pub.der
seed decode pub-rsa-pem 16 rsa-pub.pem
seed decode pub-ec-pem 16 ec-pub.pem
sed 's/ PUBLIC KEY-----/ RSA PUBLIC KEY-----/' rsa-pub.pem | seed decode pub-rsa-label 16
seed decode pub-ed25519 06 ed-pub.der
seed decode pub-dsa 06 dsa-pub.der
seed decode p12 07 p12.der
seed decode p12-legacy 07 p12-legacy.der
seed decode p12-pass 47 p12.der
seed decode p12-legacy-pass 47 p12-legacy.der
seed decode p12-empty-none 07 p12-empty.der
seed decode p12-empty-empty 27 p12-empty.der
seed decode ep8-der 08 p8-enc.der
seed decode ep8-pem 18 p8-enc.pem
seed decode ep8-v1 08 p8-v1.der
seed decode p8-der 09 p8.der
seed decode p8-pem 19 p8.pem
{ printf '\x03\x01\x00\x01'; echo -n "$modulus" | xxd -r -p; } | seed decode rsa-components 0a

# --- pem: the label list (selector modulo 6), then the text ---------------
seed pem cert-pem 02 cert.pem
seed pem crl-pem 03 crl.pem
seed pem rsa-pem 04 rsa1.pem
seed pem rsa-enc-headers 04 rsa-enc.pem
seed pem bare-lines 00 <(openssl base64 -in cert.der)
text pem bare 00 'QUJD\r\nRA=='
text pem padrun 02 'QQ======'
text pem pads-split 00 'QQ=\n='
text pem empty-armour 05 '\n\n-----BEGIN A----------END A-----'
text pem armour 02 '-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n'
text pem hex 00 '0a1B2c3D4e5F'
text pem hex-odd 21 'abc'

# --- name: 0x01 DER to render; else text, 0x02 certificate, 0x04 request -
text name subject 06 'C=TW\nO=Kestrova Test\nCN=Alice Smith\nE=alice@x.tw'
text name spaces 02 'CN = Bob \r\nOU=Unit\n2.5.4.10=Org\nemailAddress=b@x'
text name utf8 04 'CN=J\xc3\xbc\xe4\xb8\xad\nserialNumber=A123\nL=Taipei'
text name registered 00 '2.16.886.1.100.2.51=gov\nST=Taiwan\ntitle=Dr'
gen_name() { openssl asn1parse -genconf "$2" -noout -out "$1.der" >/dev/null; seed name "$1" 01 "$1.der"; }
cat >n1.cnf <<'EOF'
asn1=SEQUENCE:name
[name]
c=SET:c
cn=SET:cn
odd=SET:odd
[c]
v=SEQUENCE:cv
[cv]
o=OID:countryName
s=PRINTABLESTRING:TW
[cn]
v=SEQUENCE:cnv
w=SEQUENCE:ouv
[cnv]
o=OID:commonName
s=BMPSTRING:Alice
[ouv]
o=OID:organizationalUnitName
s=UTF8String:Unit
[odd]
v=SEQUENCE:oddv
[oddv]
o=OID:1.2.3.4
s=IA5STRING:odd one
EOF
gen_name name-der n1.cnf
cat >n2.cnf <<'EOF'
asn1=SEQUENCE:name
[name]
cn=SET:cn
[cn]
v=SEQUENCE:cnv
[cnv]
o=OID:emailAddress
s=IMPLICIT:12U,FORMAT:HEX,OCTETSTRING:610062
EOF
gen_name name-nul n2.cnf

# --- time: 0 validity setter, 1 UTCTime setter, 2/3 render UTC / General --
text time gen-offset 00 '20491231235959+0800'
text time utc-zero 00 '091231120000+0000'
text time utc-minus 01 '091231230000-0130'
text time render-utc 02 '091231120000Z'
text time render-utc-short 02 '0912311200Z'
text time render-utc-zone 02 '091231120000+0830'
text time render-gen 03 '20501231235959Z'
text time render-gen-zone 03 '19991231120000-0100'

# --- general_name: 0x01 subjectAltName, 0x02 distribution point, 0x04 AKI -
text general_name all-kinds 07 'DNS=host1\tE=b@x\tIP Address=10.1.2.3\tIP Address=::1\tRegistered ID=1.2.3.4\tDirName=CN=x\nO=y\tmsUPN=J\xc3\xbc@x\tURI=http://a/'
text general_name uri 02 'URI=http://crl.example/ca.crl'
text general_name dirname 04 'DirName=C=TW\nCN=Issuing CA'
text general_name ip6 01 'IP Address=2001:db8::1\tEmail=a@x.tw'

# --- criteria: 0x01 serial list; subject 0x01 serial 0x01 text ------------
text criteria subject 00 'C=TW\nO=Kestrova\nCN=Alice Smith\x011F\x01C=TW\nO=Kestrova\nSN=0A;1F\n'
text criteria not-serial 00 'CN=Alice Smith\nE=alice@x.tw\x010A\x01SN!=0A;1F\nE=alice@x.tw'
text criteria oid 00 'CN=Bob\x01ABCDEF\x01commonName = Bob \r\n2.5.4.3=Bob'
text criteria serial-list 01 '\x011234\x01 0A ; 1234 ;x'

# --- extension: low bits the setter, 0x80 critical, 0x01 between fields ---
text extension san 00 '\x00DNS=a.example\tIP Address=1.2.3.4'
text extension basic 80 '\x02CA:TRUE,pathlen:3'
text extension crldp 00 '\x03URI=http://crl.example/ca.crl\tDirName=CN=CA'
text extension key-usage 81 '\x01\x86\x00'
text extension eku 01 '\x04\xff\x00'
text extension ski 01 '\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14'
text extension crl-number 01 '\x03\x01\x00'
text extension aki 02 '\x07\x04abcdDirName=CN=Issuing CA\x0101F2'
text extension by-oid 83 '1.2.3.4.5\x010C03414243'
text extension serial 04 '00ab12'
text extension any-name 05 'subjectAltName\x01DNS=x'
text extension bad-name 05 'authorityKeyIdentifier\x01DNS=x'
# --- store: 0x01 certificates, 0x02 CRLs, 0x04 CRL checks; 0x01 between ----
{ cat cert.pem ec-cert.pem; printf '\x01'; cat crl.pem; } | seed store certs-crl 07
{ cat cert.pem; printf '\x01'; cat crl-ec.pem; } | seed store crl-no-issuer 03
{ cat ec-cert.pem cert.pem; printf '\x01'; } | seed store certs-only 01
# --- ext_tree: even first byte a certificate, odd a CRL; then the DER -----
cat >ext.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Every Extension
[all]
basicConstraints = critical,CA:TRUE,pathlen:3
keyUsage = digitalSignature,keyCertSign
extendedKeyUsage = serverAuth,codeSigning,msSGC
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always,issuer:always
subjectAltName = email:a@x.tw,IP:10.0.0.1,IP:::1,DNS:a.example,URI:http://a/,dirName:dir,RID:1.2.3.4,otherName:1.2.3.4;UTF8:x
issuerAltName = DNS:issuer.example
crlDistributionPoints = dp,dp2
certificatePolicies = ia5org,@pol,1.2.3.5
authorityInfoAccess = OCSP;URI:http://ocsp/,caIssuers;URI:http://ca/
nsCertType = server,client,email
[dir]
C = TW
CN = Dir
[dp]
fullname = URI:http://crl/a.crl
reasons = keyCompromise
CRLissuer = dirName:dir
[dp2]
relativename = rdn
[rdn]
CN = Relative
[pol]
policyIdentifier = 1.2.3.4.5
userNotice.1 = @notice
CPS.1 = "http://cps/"
[notice]
explicitText = "Text"
organization = "Org"
noticeNumbers = 1,2,3
[short]
subjectKeyIdentifier = 0102
authorityKeyIdentifier = issuer:always
basicConstraints = CA:FALSE
EOF
for s in all short; do
  ossl req -x509 -config ext.cnf -extensions "$s" -key rsa.pem -days 30 -outform DER -out "ext-$s.der"
  seed ext_tree "cert-$s" 00 "ext-$s.der"
done
seed ext_tree cert-ca 00 cert.der
seed ext_tree crl-ca 01 crl.der
ossl crl -in crl-ec.pem -outform DER -out crl-ec.der
seed ext_tree crl-ec 01 crl-ec.der

# --- crl: a length byte, that many bytes of a serial, then the CRL's DER --
# crl.der lists the EC certificate's serial; 0FFF is not listed.
serial=$(openssl x509 -in ec-cert.pem -noout -serial | cut -d= -f2)
printf "$(echo "$serial" | sed 's/../\\x&/g')" >serial.bin
{ cat serial.bin; cat crl.der; } | seed crl listed "$(printf '%02x' $((${#serial} / 2)))"
{ printf '\x0f\xff'; cat crl.der; } | seed crl unlisted 02
seed crl no-serial 00 crl-ec.der
# DER pieces for the seeds below: der.py SUB ARGS (see its functions).
cat >der.py <<'EOF'
import sys

def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        k = (n.bit_length() + 7) // 8
        head = bytes([0x80 | k]) + n.to_bytes(k, 'big')
    return bytes([tag]) + head + body

def items(der):
    """(tag, contents) of each element of der, in order."""
    out, i = [], 0
    while i < len(der):
        tag, n = der[i], der[i + 1]
        i += 2
        if n & 0x80:
            k = n & 0x7f
            n = int.from_bytes(der[i:i + k], 'big')
            i += k
        out.append((tag, der[i:i + n]))
        i += n
    return out

def authsafe(pfx):
    # PFX: version, ContentInfo data [0] OCTET STRING -> the AuthenticatedSafe.
    info = items(items(pfx)[0][1])[1][1]
    return items(items(info)[1][1])[0][1]

def data_safes(pfx):
    # The contents of each data ContentInfo of the AuthenticatedSafe.
    out = []
    for _, info in items(items(authsafe(pfx))[0][1]):
        oid, body = items(info)
        if oid[1] == bytes.fromhex('2a864886f70d010701'):
            out.append(items(body[1])[0][1])
    return out

def name_fields(cert):
    # Issuer, serial and subject of a certificate, as DER.
    tbs = items(items(items(cert)[0][1])[0][1])
    fields = [tlv(t, b) for t, b in tbs]
    if tbs[0][0] == 0xa0:
        fields = fields[1:]
    return fields[2], fields[0], fields[4]

def put(path, data):
    open(path, 'wb').write(data)

def read(path):
    return open(path, 'rb').read()

cmd = sys.argv[1]
if cmd == 'authsafe':
    put(sys.argv[3], authsafe(read(sys.argv[2])))
elif cmd == 'safes':
    for k, safe in enumerate(data_safes(read(sys.argv[2]))):
        put('%s-%d.der' % (sys.argv[3], k), safe)
elif cmd == 'nested':
    # A SafeContents whose one bag is a safeContentsBag holding the others.
    bags = read(sys.argv[2])
    oid = tlv(0x06, bytes.fromhex('2a864886f70d010c0a0106'))
    put(sys.argv[3], tlv(0x30, tlv(0x30, oid + tlv(0xa0, bags))))
elif cmd == 'shrouded':
    # A shrouded key bag of an EncryptedPrivateKeyInfo before the bags of a
    # SafeContents: shrouded EPKI SAFECONTENTS OUT.
    oid = tlv(0x06, bytes.fromhex('2a864886f70d010c0a0102'))
    bag = tlv(0x30, oid + tlv(0xa0, read(sys.argv[2])))
    put(sys.argv[4], tlv(0x30, bag + items(read(sys.argv[3]))[0][1]))
elif cmd == 'header':
    # C arrays of the fixture files: header NAME=FILE...
    out = ['// The chain and key of the pkcs7 seeds: made by gen-corpus.sh, do not edit.',
           '#pragma once', '#include <cstdint>', '']
    for arg in sys.argv[3:]:
        name, path = arg.split('=')
        data = read(path)
        out.append('const uint8_t %s[] = {' % name)
        for i in range(0, len(data), 16):
            out.append('    ' + ', '.join('0x%02x' % b for b in data[i:i + 16]) + ',')
        out.append('};')
    put(sys.argv[2], ('\n'.join(out) + '\n').encode())
elif cmd == 'token':
    exec(read(sys.argv[2]))
EOF
der() { python3 der.py "$@"; }

# --- pfx: bit 0 the target's own MAC over the rest (see pfx_fuzz.cc) -------
ossl pkcs12 -export -in cert.pem -inkey rsa.pem -certfile ec-cert.pem -name alice \
  -passout pass:pass -iter 1 -out p12-two.der
ossl pkcs12 -export -in cert.pem -inkey rsa.pem -keypbe NONE -certpbe NONE -passout pass:pass \
  -iter 1 -out p12-plain.der
ossl pkcs12 -export -in ec-cert.pem -inkey ec.pem -keypbe AES-128-CBC -certpbe AES-256-CBC \
  -passout pass:pass -iter 1 -out p12-ec.der
ossl pkcs12 -export -in cert.pem -inkey rsa.pem -passout pass:pass -iter 1 -nomac -out p12-nomac.der
ossl pkcs12 -export -legacy -in cert.pem -inkey rsa.pem -passout pass:pass -iter 1 \
  -out p12-legacy1.der
seed pfx file 00 p12.der
seed pfx two-certs 00 p12-two.der
seed pfx plain-bags 00 p12-plain.der
seed pfx ec-aes 00 p12-ec.der
seed pfx no-mac 00 p12-nomac.der
seed pfx legacy 00 p12-legacy1.der
seed pfx empty-password 20 p12-empty.der
der authsafe p12.der as.der
der authsafe p12-legacy1.der as-legacy.der
der safes p12.der shrouded       # shrouded-0.der: the key safe (the certificates are encrypted)
der safes p12-plain.der plain    # plain-0.der certificates, plain-1.der the key bag
der nested plain-0.der nested.der
seed pfx authsafe 01 as.der
seed pfx authsafe-legacy-sha1 09 as-legacy.der
seed pfx shrouded-key 03 shrouded-0.der
seed pfx cert-bags 03 plain-0.der
seed pfx key-bag 03 plain-1.der
seed pfx nested-bags 03 nested.der
seed pfx cert-bags-pbes2 05 plain-0.der
seed pfx key-bag-3des 07 plain-1.der
seed pfx shrouded-key-pbes2-nopass 25 shrouded-0.der
ossl pkcs8 -topk8 -in rsa.pem -scrypt -scrypt_N 1024 -scrypt_r 1 -scrypt_p 1 -passout pass:pass \
  -outform DER -out p8-scrypt.der
der shrouded p8-scrypt.der plain-0.der scrypt-bags.der
seed pfx shrouded-key-scrypt 03 scrypt-bags.der

# --- pkcs7: a root and a leaf the target embeds, signatures and envelopes -
if wanted pkcs7; then
  cat >p7.cnf <<'EOF'
[req]
distinguished_name = dn
[dn]
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out p7root.key
  ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out p7leaf.key
  ossl req -new -x509 -config p7.cnf -extensions root -key p7root.key -subj "/CN=Fuzz Root" \
    -days 36500 -set_serial 1 -out p7root.pem
  ossl req -new -config p7.cnf -key p7leaf.key -subj "/CN=Fuzz Leaf/emailAddress=leaf@x.tw" |
    ossl x509 -req -CA p7root.pem -CAkey p7root.key -set_serial 2 -days 36500 -extfile p7.cnf \
      -extensions leaf -out p7leaf.pem
  # The root's CRL (listing serial 7, not the leaf) for the chain check with CRLs.
  mkdir p7ca && echo 01 >p7ca/crlnumber
  printf '[ca]\ndefault_ca=c\n[c]\ndatabase=p7ca/index.txt\ncrlnumber=p7ca/crlnumber\ndefault_md=sha256\n' >p7ca.cnf
  printf 'R\t491231235959Z\t250101000000Z\t07\tunknown\t/CN=Gone\n' >p7ca/index.txt
  ossl ca -config p7ca.cnf -gencrl -keyfile p7root.key -cert p7root.pem -crldays 36500 -out p7.crl
  ossl crl -in p7.crl -outform DER -out p7crl.der
  ossl x509 -in p7root.pem -outform DER -out p7root.der
  ossl x509 -in p7leaf.pem -outform DER -out p7leaf.der
  ossl pkey -in p7leaf.key -outform DER -out p7leaf8.der
  der header "$here/pkcs7_fixture.h" kFixtureRoot=p7root.der kFixtureLeaf=p7leaf.der \
    kFixtureLeafKey=p7leaf8.der kFixtureCrl=p7crl.der
  printf 'signed text\n' >p7msg
  # p7seed NAME SELECTOR FILE: the byte, the content's length and bytes, the DER.
  p7seed() { { printf '\x0c'; cat p7msg "$3"; } | seed pkcs7 "$1" "$2"; }
  sign() { ossl smime -sign -binary -in p7msg -signer p7leaf.pem -inkey p7leaf.key -outform DER "$@"; }
  sign -nodetach -out s-attached.der
  sign -out s-detached.der
  sign -nodetach -noattr -out s-noattr.der
  sign -nodetach -nocerts -out s-nocerts.der
  sign -nodetach -md sha512 -certfile p7root.pem -out s-sha512.der
  sign -nodetach -md sha1 -signer p7root.pem -inkey p7root.key -out s-two.der
  ossl cms -sign -binary -in p7msg -signer p7leaf.pem -inkey p7leaf.key -nodetach -outform DER \
    -out s-cms.der
  # The selector byte of each seed follows the one of the content-less form.
  p7seed attached 00 s-attached.der
  p7seed attached-chain 04 s-attached.der
  p7seed attached-content-chain 0c s-attached.der
  p7seed attached-text 1c s-attached.der
  p7seed detached 02 s-detached.der
  p7seed detached-chain 06 s-detached.der
  p7seed detached-text-crl 96 s-detached.der
  p7seed noattr-chain 04 s-noattr.der
  p7seed nocerts 04 s-nocerts.der
  p7seed sha512-chain 0c s-sha512.der
  p7seed second-signer 24 s-two.der
  p7seed cms-chain 04 s-cms.der
  crypt() { ossl smime -encrypt -binary -in p7msg -outform DER "$@" p7leaf.pem; }
  crypt -des3 -out e-des3.der
  crypt -aes128 -out e-aes128.der
  crypt -aes256 -out e-aes256.der
  crypt -provider legacy -provider default -des -out e-des.der
  crypt -provider legacy -provider default -rc2-40 -out e-rc2.der
  ossl smime -encrypt -binary -in p7msg -outform DER -aes192 -out e-two.der p7root.pem p7leaf.pem
  ossl cms -encrypt -binary -in p7msg -outform DER -aes-128-cbc -out e-cms.der p7leaf.pem
  seed pkcs7 env-des3 01 e-des3.der
  seed pkcs7 env-aes128-buffers 03 e-aes128.der
  seed pkcs7 env-aes256-text 05 e-aes256.der
  seed pkcs7 env-des 07 e-des.der
  seed pkcs7 env-rc2 01 e-rc2.der
  seed pkcs7 env-two-recipients 03 e-two.der
  seed pkcs7 env-cms 05 e-cms.der
fi

# --- token: scripts of the scripted module (see p11_script.h) -------------
if wanted token; then
  printf '%s' "$modulus" | xxd -r -p >modulus.bin
  cat >token.py <<'EOF'
import random
cert = read('cert.der')
issuer, serial, subject = name_fields(cert)
modulus = read('modulus.bin')
LABEL, ID, VALUE, SUBJECT, ISSUER, SERIAL, MODULUS, EXPONENT, VALUE_LEN = range(9)
PRIVATE, SENSITIVE = 11, 13
DATA, CERT, PUB, PRIV, SECRET, VENDOR = range(6)
RSA, DES3, AES, RC4 = 0x00, 0x30, 0x40, 0x50
ulong = lambda v: v.to_bytes(8, 'little')

def obj(cls, flags, *attrs):
    out = bytes([cls, flags, len(attrs)])
    for t, v in attrs:
        out += bytes([t, len(v) >> 8, len(v) & 255]) + v
    return out

def token(slots, state, objs, faults=b''):
    return bytes([slots, state, len(objs)]) + b''.join(objs) + faults

def seed(name, sel, script):
    put(name, bytes([sel]) + script)

# state 3: a user session (CKS_RW_USER_FUNCTIONS); id 02 names the pair.
base = [
    obj(CERT, 0, (LABEL, b'cert'), (ID, b'\x02'), (VALUE, cert), (SUBJECT, subject),
        (ISSUER, issuer), (SERIAL, serial)),
    obj(PUB, RSA, (LABEL, b'pub'), (ID, b'\x02'), (MODULUS, modulus), (EXPONENT, b'\x01\x00\x01')),
    obj(PRIV, RSA | 1, (LABEL, b'priv'), (ID, b'\x02'), (MODULUS, modulus),
        (EXPONENT, b'\x01\x00\x01')),
    obj(DATA, 0, (LABEL, b'data'), (VALUE, b'data object value')),
    obj(SECRET, AES, (LABEL, b'key'), (ID, b'key'), (VALUE, bytes(range(16)))),
    obj(SECRET, RC4, (LABEL, b'rc4'), (ID, b'rc4'), (VALUE, bytes(range(5))), (VALUE_LEN, ulong(5))),
    obj(VENDOR, 0, (LABEL, b'vendor'), (VALUE, b'\x00\x01vendor\xff')),
    obj(SECRET, DES3 | 1, (LABEL, b'key'), (ID, b'des'), (VALUE, bytes(24)), (SENSITIVE, b'\x01')),
]
seed('tok-all', 0x06, token(1, 3, base))
seed('tok-mt-cert-list', 0x21, token(2, 3, base))
seed('tok-public-session', 0x08, token(3, 2, base))
odd = [
    obj(CERT, 0, (LABEL, b'cert1'), (ID, b'\x02'), (VALUE, cert)),
    obj(DATA, 0, (LABEL, b'x' * 300), (VALUE, b'')),
    obj(DATA, 2, (LABEL, b'\xff\xfe\x00data\xc3'), (VALUE, b'v')),
    obj(PRIV, RSA | 1, (LABEL, b'zero'), (ID, b'\x02'), (MODULUS, bytes(len(modulus))),
        (EXPONENT, b'\x03')),
    obj(PUB, 0x60, (LABEL, b'pub'), (MODULUS, modulus)),
    obj(6, 0, (LABEL, b'other')),
    obj(SECRET, AES, (LABEL, b'key'), (VALUE, b'')),
]
seed('tok-odd-objects', 0x06, token(1, 3, odd))
# Faults: the slot list's count changing between its passes, then lengths
# and counts bent at random over the whole run.
seed('tok-slots-change', 0x00, token(2, 3, base, bytes([0, 0, 3, 4, 3, 1])))
seed('tok-slots-short', 0x00, token(3, 3, base, bytes([0, 0, 0, 0, 3, 1])))
rng = random.Random(7)
for k in range(4):
    faults = bytearray()
    for _ in range(160):
        op = rng.choice([0, 0, 0, 0, 1, 2, 3, 3, 4]) | (rng.randrange(8) << 3)
        faults += bytes([op, rng.randrange(256)])
    seed('tok-faults-%d' % k, [0x06, 0x27, 0x41, 0xe6][k], token(1, 3, base, bytes(faults)))
EOF
  der token token.py
  for f in tok-*; do cp "$f" "$out/token/${f#tok-}"; done
fi
echo "corpus written to $out"
