#!/bin/bash
# A test certification authority made with OpenSSL, for the TLS client, the file encryption
# and the certificate checks:
#   ac.pem / ac.der / ac.key         the authority (root)
#   serveur.pem / serveur.key        a TLS server certificate for "localhost" and 127.0.0.1
#   autre.pem / autre.key            a TLS server certificate for another host ("autre.exemple")
#   destinataire.der / .key          a recipient certificate (file encryption), valid
#   expire.der                       a recipient certificate whose validity ended in 2021
#   signataire.pem / .key            a mail signer
#   revoque.der                      a certificate revoked by crl.der
#   crl.der                          a current revocation list of the authority (revoque.der)
#   crl_expiree.der                  a list whose next update passed (2021)
#   crl_etrangere.der                a current list of another authority with the same name
#   inconnue.pem / .key              another authority nobody trusts, and its signer
#   inconnu_signataire.pem / .key
#   contenu.txt                      a message body; courrier.p7m signed by signataire,
#                                    courrier_inconnu.p7m signed by the unknown authority's signer
#   serveur_expire.pem / .key        a TLS server certificate for "localhost" that ended in 2021
#   sans_nom.pem / .key              a TLS server certificate naming no host (no subjectAltName,
#                                    no common name)
#
#     autorite_tls.sh --dossier <folder>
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

# One authority's `openssl ca` set-up in folder $1 with key $2 and certificate $3.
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
default_md = sha256
default_days = 3650
default_crl_days = 30
policy = souple
unique_subject = no
copy_extensions = copy
[ souple ]
commonName = supplied
organizationName = optional
[ feuille ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
CONF
}

cle() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

autorite() {  # name, subject
  cle "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 3650 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem"
}

# Leaf certificate $1 with subject $2, signed by authority folder $3, extra request options after.
feuille() {
  local nom="$1" sujet="$2" ac="$3"
  shift 3
  cle "$nom.key"
  openssl req -new -key "$nom.key" -subj "$sujet" "$@" -out "$nom.csr"
  openssl ca -batch -config "$ac/ca.cnf" -extensions feuille -notext -in "$nom.csr" \
    -out "$nom.pem" 2>/dev/null
  rm -f "$nom.csr"
}

autorite ac "/O=Thelvane essais/CN=Autorite de test TLS"
openssl x509 -in ac.pem -outform DER -out ac.der
configurer "$PWD/ca_ac" "$PWD/ac.pem" "$PWD/ac.key"

feuille serveur "/CN=localhost" ca_ac -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
feuille autre "/CN=autre.exemple" ca_ac -addext "subjectAltName=DNS:autre.exemple"
feuille destinataire "/O=Centre de test/CN=Destinataire de test" ca_ac
openssl x509 -in destinataire.pem -outform DER -out destinataire.der
feuille signataire "/O=Assureur de test/CN=Signataire ..\/de test" ca_ac
feuille revoque "/CN=Certificat revoque" ca_ac
openssl x509 -in revoque.pem -outform DER -out revoque.der

# A recipient whose validity ended.
cle expire.key
openssl req -new -key expire.key -subj "/CN=Destinataire expire" -out expire.csr
openssl ca -batch -config ca_ac/ca.cnf -extensions feuille -notext -startdate 20200101000000Z \
  -enddate 20210101000000Z -in expire.csr -out expire.pem 2>/dev/null
openssl x509 -in expire.pem -outform DER -out expire.der
rm -f expire.csr

openssl ca -config ca_ac/ca.cnf -revoke revoque.pem 2>/dev/null
openssl ca -config ca_ac/ca.cnf -gencrl -out crl.pem 2>/dev/null
openssl crl -in crl.pem -outform DER -out crl.der
openssl ca -config ca_ac/ca.cnf -gencrl -crl_lastupdate 20200101000000Z \
  -crl_nextupdate 20210101000000Z -out crl_expiree.pem 2>/dev/null
openssl crl -in crl_expiree.pem -outform DER -out crl_expiree.der

# An authority of the same name with another key: its lists must not count.
cle etrangere.key
openssl req -x509 -new -key etrangere.key -subj "/O=Thelvane essais/CN=Autorite de test TLS" \
  -days 3650 -out etrangere.pem
configurer "$PWD/ca_etrangere" "$PWD/etrangere.pem" "$PWD/etrangere.key"
openssl ca -config ca_etrangere/ca.cnf -gencrl -out crl_etrangere.pem 2>/dev/null
openssl crl -in crl_etrangere.pem -outform DER -out crl_etrangere.der

autorite inconnue "/O=Ailleurs/CN=Autorite inconnue"
configurer "$PWD/ca_inconnue" "$PWD/inconnue.pem" "$PWD/inconnue.key"
feuille inconnu_signataire "/CN=Signataire inconnu" ca_inconnue

printf 'Retour de test\r\nligne 2\r\n' > contenu.txt
openssl smime -sign -in contenu.txt -signer signataire.pem -inkey signataire.key -certfile ac.pem \
  -binary -nodetach -out courrier.p7m
openssl smime -sign -in contenu.txt -signer inconnu_signataire.pem -inkey inconnu_signataire.key \
  -binary -nodetach -out courrier_inconnu.p7m

# A server for "localhost" whose validity ended.
cle serveur_expire.key
openssl req -new -key serveur_expire.key -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out serveur_expire.csr
openssl ca -batch -config ca_ac/ca.cnf -extensions feuille -notext -startdate 20200101000000Z \
  -enddate 20210101000000Z -in serveur_expire.csr -out serveur_expire.pem 2>/dev/null
rm -f serveur_expire.csr

# A server whose certificate names no host at all.
cle sans_nom.key
openssl req -new -key sans_nom.key -subj "/O=Thelvane essais/OU=Serveur sans nom" -out sans_nom.csr
openssl x509 -req -in sans_nom.csr -CA ac.pem -CAkey ac.key -set_serial 4242 -days 3650 \
  -sha256 -out sans_nom.pem 2>/dev/null
rm -f sans_nom.csr
