#!/bin/bash
# The complementary insurers' test signing chain, made with the OpenSSL command line:
#   RootAMC.key / RootAMC.cer (DER)        the insurers' root
#   ACAMC.key / ACAMC.cer (DER)            the intermediate authority that signs the insurers
#   AMCchain.pem                           ACAMC then RootAMC, PEM
#   signataire_amc.key / .pem / .der       an insurer's answer signer, CN "Assureur AMC de
#                                          test-<AMC number>", keyUsage digitalSignature
#   autre_amc.key / .pem                   a signer of the same authority for another AMC number
#   sans_signature.key / .pem              a signer whose keyUsage is keyEncipherment only
#   etranger.key / .pem                    a signer of an authority nobody trusts
#   servercrl.crl                          DER, the intermediate's list, nothing revoked
#   servercrl_revoque.crl                  DER, the same list revoking signataire_amc
#
#     autorite_amc.sh --dossier <folder> [--amc <AMC number>]
set -euo pipefail

dossier=""
amc="12345678"
while [ $# -gt 0 ]; do
  case "$1" in
    --dossier) dossier="$2"; shift 2 ;;
    --amc) amc="$2"; shift 2 ;;
    *) echo "usage: $0 --dossier <folder> [--amc <number>]" >&2; exit 2 ;;
  esac
done
[ -n "$dossier" ] || { echo "usage: $0 --dossier <folder> [--amc <number>]" >&2; exit 2; }
mkdir -p "$dossier"
cd "$dossier"

cle() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

# One authority's `openssl ca` set-up in folder $1 with certificate $2 and key $3.
configurer() {
  local d="$1"
  mkdir -p "$d"
  : > "$d/index.txt"
  echo 2000 > "$d/serial"
  echo 2000 > "$d/crlnumber"
  cat > "$d/ca.cnf" <<CONF
[ ca ]
default_ca = ac
[ ac ]
dir = $d
database = $d/index.txt
serial = $d/serial
crlnumber = $d/crlnumber
new_certs_dir = $d
certificate = $2
private_key = $3
default_md = sha256
default_days = 3650
default_crl_days = 3650
policy = souple
unique_subject = no
[ souple ]
commonName = supplied
organizationName = optional
[ intermediaire ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[ signature ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
crlDistributionPoints = URI:http://crl.amc.exemple/ACAMC%20test?certificateRevocationList
[ chiffrement ]
basicConstraints = CA:FALSE
keyUsage = critical,keyEncipherment
CONF
}

# Certificate $1 with subject $2 signed by authority folder $3 with extensions $4.
emettre() {
  cle "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl ca -batch -config "$3/ca.cnf" -extensions "$4" -notext -in "$1.csr" -out "$1.pem" \
    2>/dev/null
  rm -f "$1.csr"
}

cle RootAMC.key
openssl req -x509 -new -key RootAMC.key -subj "/O=AMC essais/CN=Racine AMC de test" -days 3650 \
  -sha256 -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out RootAMC.pem
configurer "$PWD/ca_racine" "$PWD/RootAMC.pem" "$PWD/RootAMC.key"
emettre ACAMC "/O=AMC essais/CN=ACAMC de test" ca_racine intermediaire
configurer "$PWD/ca_amc" "$PWD/ACAMC.pem" "$PWD/ACAMC.key"

emettre signataire_amc "/O=Assureur de test/CN=Assureur AMC de test-$amc" ca_amc signature
openssl x509 -in signataire_amc.pem -outform DER -out signataire_amc.der
emettre autre_amc "/O=Assureur de test/CN=Assureur AMC de test-87654321" ca_amc signature
emettre sans_signature "/O=Assureur de test/CN=Assureur AMC de test-$amc" ca_amc chiffrement

cle etrangere.key
openssl req -x509 -new -key etrangere.key -subj "/O=Ailleurs/CN=Autorite inconnue" -days 3650 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out etrangere.pem
configurer "$PWD/ca_etrangere" "$PWD/etrangere.pem" "$PWD/etrangere.key"
emettre etranger "/O=Ailleurs/CN=Assureur AMC de test-$amc" ca_etrangere signature

openssl x509 -in RootAMC.pem -outform DER -out RootAMC.cer
openssl x509 -in ACAMC.pem -outform DER -out ACAMC.cer
cat ACAMC.pem RootAMC.pem > AMCchain.pem

openssl ca -config ca_amc/ca.cnf -gencrl -out servercrl.pem 2>/dev/null
openssl crl -in servercrl.pem -outform DER -out servercrl.crl
openssl ca -config ca_amc/ca.cnf -revoke signataire_amc.pem 2>/dev/null
openssl ca -config ca_amc/ca.cnf -gencrl -out servercrl_revoque.pem 2>/dev/null
openssl crl -in servercrl_revoque.pem -outform DER -out servercrl_revoque.crl
rm -f servercrl.pem servercrl_revoque.pem
