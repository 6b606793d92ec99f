#!/bin/bash
# The test authority of the invoice cipher, made with OpenSSL. The folder given becomes a tables
# directory's certificate set ("normal" set at its top, the debug set in certificats-debug/):
#
#   racine_chiffrement.pem       the root that the library trusts (its anchor setting)
#   emetteur_crl.pem             the revocation list's issuer anchor: the intermediate, then the root
#   acint.pem                    the intermediate authority (C=FR, O=Norme Thelvane, OU=Chiffrement
#                                FSE), signed SHA-1 with RSA by the root
#   crl.pem                      the intermediate's current revocation list (SHA-1 with RSA),
#                                revoking revoque.pem
#   amo-essai.pem / .key         recipients of key 1 and 2 of the test norm's tables (table 610,
#   amc-essai.pem / .key         environment 'T'), key usage critical with key encipherment
#   AMO / AMC                    the same certificates under the names of environment 'R'
#   sans_chiffrement.pem         key usage critical, digital signature only
#   usage_non_critique.pem       key encipherment, but the extension not critical
#   sans_usage.pem               no key-usage extension
#   revoque.pem                  revoked by crl.pem, within its dates
#   expire.pem / expire2.pem     validity ended in 2021
#   sha256.pem                   signed SHA-256 with RSA by the intermediate
#   etranger.pem                 signed by another authority of the same name
#   pas_encore_valide.pem        key encipherment, validity beginning in 2090
# and, each in its own folder beside the set (a whole set with one piece changed):
#   variantes/racine_expiree/        the root's validity ended (root re-made, same key)
#   variantes/intermediaire_expire/  the intermediate's validity ended
#   variantes/organisation_prefixe/  intermediate organisation "Norme Thelvane bis" (prefix only)
#   variantes/sans_pays/             intermediate without a country attribute
#   variantes/crl_expiree/           a list whose next update passed
#   variantes/crl_etrangere/         a list signed by another key under the intermediate's name
#   variantes/crl_sha256/            a list signed SHA-256
# The debug set (certificats-debug/): root, acintd.pem (organisation "Norme Thelvane essai"),
# crld.pem and the same recipients; under certificats-debug/debug/, whole debug sets with one
# piece changed: organisation_normale/ (an acintd.pem whose organisation lacks the test suffix),
# racine_expiree/, intermediaire_expire/, and expire/ (root, intermediate and recipients all
# expired).
#
#     autorite_chiffrement.sh --dossier <folder>
set -euo pipefail

dossier=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dossier) dossier="$2"; shift 2 ;;
    *) echo "usage: $0 --dossier <folder>" >&2; exit 2 ;;
  esac
done
[ -n "$dossier" ] || { echo "usage: $0 --dossier <folder>" >&2; exit 2; }
mkdir -p "$dossier"
cd "$dossier"
travail="$PWD/.travail"
mkdir -p "$travail"

cle() { [ -f "$1" ] || openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

# An `openssl ca` set-up in folder $1 for the authority certificate $2 and key $3.
configurer() {
  local d="$1"
  mkdir -p "$d"
  : > "$d/index.txt"
  echo 1000 > "$d/serial"
  echo 1000 > "$d/crlnumber"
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
default_md = sha1
default_days = 3650
default_crl_days = 30
policy = souple
unique_subject = no
[ souple ]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[ intermediaire ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[ chiffrement ]
basicConstraints = CA:FALSE
keyUsage = critical,keyEncipherment
[ signature_seule ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[ non_critique ]
basicConstraints = CA:FALSE
keyUsage = keyEncipherment
[ sans_usage ]
basicConstraints = CA:FALSE
CONF
}

# Certificate $1 (file) for key $2, subject $3, by authority folder $4 with extension section $5,
# further `openssl ca` options after.
emettre() {
  local sortie="$1" cle_f="$2" sujet="$3" ac="$4" ext="$5"
  shift 5
  openssl req -new -key "$cle_f" -subj "$sujet" -out "$travail/demande.csr"
  openssl ca -batch -config "$ac/ca.cnf" -extensions "$ext" -notext -in "$travail/demande.csr" \
    -out "$sortie" "$@" 2>/dev/null
}

racine_auto() {  # file, key, subject, further req options
  local f="$1" k="$2" s="$3"
  shift 3
  openssl req -x509 -new -key "$k" -subj "$s" -sha1 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    "$@" -out "$f"
}

# A self-signed root whose validity ended in 2021: file, key, subject.
racine_datee() {
  local f="$1" k="$2" s="$3" d="$travail/ca_datee"
  rm -rf "$d"
  configurer "$d" /dev/null "$k"
  openssl req -new -key "$k" -subj "$s" -out "$travail/racine.csr"
  openssl ca -batch -selfsign -config "$d/ca.cnf" -keyfile "$k" -extensions intermediaire -notext \
    -startdate 20190101000000Z -enddate 20210101000000Z -in "$travail/racine.csr" -out "$f" 2>/dev/null
}

# One whole set in folder $1: root name $2, intermediate file $3, list file $4, organisation $5.
jeu() {
  local d="$1" int="$3" crl="$4" org="$5"
  mkdir -p "$d"
  local k="$travail/$2"
  cle "$k.racine.key"; cle "$k.int.key"; cle "$travail/destinataire.key"
  racine_auto "$d/racine_chiffrement.pem" "$k.racine.key" "/C=FR/O=$org/CN=Racine chiffrement" -days 7300
  configurer "$travail/$2.ca_racine" "$d/racine_chiffrement.pem" "$k.racine.key"
  emettre "$d/$int" "$k.int.key" "/C=FR/O=$org/OU=Chiffrement FSE/CN=AC intermediaire" \
    "$travail/$2.ca_racine" intermediaire
  configurer "$travail/$2.ca_int" "$d/$int" "$k.int.key"
  cat "$d/$int" "$d/racine_chiffrement.pem" > "$d/emetteur_crl.pem"
  local ac="$travail/$2.ca_int"
  for nom in amo-essai amc-essai; do
    cle "$travail/$nom.key"
    emettre "$d/$nom.pem" "$travail/$nom.key" "/C=FR/O=$org/CN=${nom^^}" "$ac" chiffrement
    cp "$travail/$nom.key" "$d/$nom.key"
  done
  cp "$d/amo-essai.pem" "$d/AMO"
  cp "$d/amc-essai.pem" "$d/AMC"
  emettre "$d/sans_chiffrement.pem" "$travail/destinataire.key" "/CN=Sans chiffrement" "$ac" signature_seule
  emettre "$d/usage_non_critique.pem" "$travail/destinataire.key" "/CN=Non critique" "$ac" non_critique
  emettre "$d/sans_usage.pem" "$travail/destinataire.key" "/CN=Sans usage" "$ac" sans_usage
  emettre "$d/revoque.pem" "$travail/destinataire.key" "/CN=Revoque" "$ac" chiffrement
  emettre "$d/expire.pem" "$travail/destinataire.key" "/CN=Expire" "$ac" chiffrement \
    -startdate 20200101000000Z -enddate 20210101000000Z
  emettre "$d/expire2.pem" "$travail/destinataire.key" "/CN=Expire 2" "$ac" chiffrement \
    -startdate 20200101000000Z -enddate 20210101000000Z
  emettre "$d/sha256.pem" "$travail/destinataire.key" "/CN=SHA-256" "$ac" chiffrement -md sha256
  cp "$travail/destinataire.key" "$d/destinataire.key"
  openssl ca -config "$ac/ca.cnf" -revoke "$d/revoque.pem" 2>/dev/null
  openssl ca -config "$ac/ca.cnf" -gencrl -out "$d/$crl" 2>/dev/null
}

jeu "$PWD" normal acint.pem crl.pem "Norme Thelvane"
jeu "$PWD/certificats-debug" debug acintd.pem crld.pem "Norme Thelvane essai"

# A recipient under another authority of the intermediate's name.
cle "$travail/etranger.key"
racine_auto "$travail/etranger.pem" "$travail/etranger.key" \
  "/C=FR/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire" -days 3650
configurer "$travail/ca_etranger" "$travail/etranger.pem" "$travail/etranger.key"
emettre "$PWD/etranger.pem" "$travail/destinataire.key" "/CN=Etranger" "$travail/ca_etranger" chiffrement
openssl ca -config "$travail/ca_etranger/ca.cnf" -gencrl -out "$travail/crl_etrangere.pem" 2>/dev/null

# Variants: a copy of the normal set with one piece re-made.
variante() {
  local v="$PWD/variantes/$1"
  mkdir -p "$v"
  cp "$PWD"/*.pem "$PWD"/AMO "$PWD"/AMC "$PWD"/*.key "$v/"
  echo "$v"
}
v=$(variante racine_expiree)
racine_datee "$v/racine_chiffrement.pem" "$travail/normal.racine.key" \
  "/C=FR/O=Norme Thelvane/CN=Racine chiffrement"
cat "$v/acint.pem" "$v/racine_chiffrement.pem" > "$v/emetteur_crl.pem"

v=$(variante intermediaire_expire)
emettre "$v/acint.pem" "$travail/normal.int.key" "/C=FR/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire" \
  "$travail/normal.ca_racine" intermediaire -startdate 20190101000000Z -enddate 20210101000000Z
v=$(variante organisation_prefixe)
emettre "$v/acint.pem" "$travail/normal.int.key" "/C=FR/O=Norme Thelvane bis/OU=Chiffrement FSE/CN=AC intermediaire" \
  "$travail/normal.ca_racine" intermediaire
v=$(variante sans_pays)
emettre "$v/acint.pem" "$travail/normal.int.key" "/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire" \
  "$travail/normal.ca_racine" intermediaire
v=$(variante crl_expiree)
openssl ca -config "$travail/normal.ca_int/ca.cnf" -gencrl -crl_lastupdate 20200101000000Z \
  -crl_nextupdate 20210101000000Z -out "$v/crl.pem" 2>/dev/null
v=$(variante crl_etrangere)
cp "$travail/crl_etrangere.pem" "$v/crl.pem"
v=$(variante crl_sha256)
openssl ca -config "$travail/normal.ca_int/ca.cnf" -gencrl -md sha256 -out "$v/crl.pem" 2>/dev/null

# Debug variants.
d="$PWD/certificats-debug"
mkdir -p "$d/debug/organisation_normale"
cp "$d"/*.pem "$d"/AMO "$d"/AMC "$d/debug/organisation_normale/"
emettre "$d/debug/organisation_normale/acintd.pem" "$travail/debug.int.key" \
  "/C=FR/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire" "$travail/debug.ca_racine" intermediaire
vd() {
  local x="$d/debug/$1"
  mkdir -p "$x"
  cp "$d"/*.pem "$d"/AMO "$d"/AMC "$x/"
  echo "$x"
}
x=$(vd racine_expiree)
racine_datee "$x/racine_chiffrement.pem" "$travail/debug.racine.key" \
  "/C=FR/O=Norme Thelvane essai/CN=Racine chiffrement"
cat "$x/acintd.pem" "$x/racine_chiffrement.pem" > "$x/emetteur_crl.pem"
x=$(vd intermediaire_expire)
emettre "$x/acintd.pem" "$travail/debug.int.key" \
  "/C=FR/O=Norme Thelvane essai/OU=Chiffrement FSE/CN=AC intermediaire" "$travail/debug.ca_racine" \
  intermediaire -startdate 20190101000000Z -enddate 20210101000000Z
e="$d/debug/expire"
mkdir -p "$e"
cp "$d"/*.pem "$d"/AMO "$d"/AMC "$e/"
racine_datee "$e/racine_chiffrement.pem" "$travail/debug.racine.key" \
  "/C=FR/O=Norme Thelvane essai/CN=Racine chiffrement"
emettre "$e/acintd.pem" "$travail/debug.int.key" \
  "/C=FR/O=Norme Thelvane essai/OU=Chiffrement FSE/CN=AC intermediaire" "$travail/debug.ca_racine" \
  intermediaire -startdate 20190101000000Z -enddate 20210101000000Z
cat "$e/acintd.pem" "$e/racine_chiffrement.pem" > "$e/emetteur_crl.pem"
for nom in amo-essai amc-essai; do
  emettre "$e/$nom.pem" "$travail/$nom.key" "/C=FR/O=Norme Thelvane essai/CN=${nom^^}" \
    "$travail/debug.ca_int" chiffrement -startdate 20200101000000Z -enddate 20210101000000Z
done
cp "$e/amo-essai.pem" "$e/AMO"; cp "$e/amc-essai.pem" "$e/AMC"

# A recipient of the normal set whose validity has not begun.
emettre "$PWD/pas_encore_valide.pem" "$travail/destinataire.key" "/CN=Pas encore valide" \
  "$travail/normal.ca_int" chiffrement -startdate 20900101000000Z -enddate 20910101000000Z
rm -rf "$travail"
