#!/usr/bin/env bash
# Creates the CPS card's token for the PKCS#11 module stand-in (platform/p11proxy): a SoftHSM2
# token holding the card's signature and authentication keys and their two certificates, issued
# by a test authority made here with OpenSSL; optionally installs the module under a system root
# with its configuration.
#
#   jeton_cps.sh --dossier <folder> [--code <holder code>] [--jeton <label>]
#                [--autorite <authority's name>]
#                [--installer <system root> <built module>] [--conf "<line>"]...
#
# <folder> receives softhsm2.conf, the token store (jetons/, made anew: a former card's token and
# try counter go) and the authority (autorite/).
# With --installer the module is copied to <root>/usr/local/lib/libcps3_pkcs11_osx.dylib and
# p11proxy.conf is written beside it (SoftHSM2's configuration, the token's label, then each
# --conf line as given: readers, prefix, the code typed on the reader, tries).
set -euo pipefail

dossier=""
code="1234"
jeton="CPS"
autorite="TEST Autorite de test des cartes CPS"
racine=""
module=""
lignes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dossier) dossier="$2"; shift 2 ;;
    --code) code="$2"; shift 2 ;;
    --jeton) jeton="$2"; shift 2 ;;
    --autorite) autorite="$2"; shift 2 ;;
    --installer) racine="$2"; module="$3"; shift 3 ;;
    --conf) lignes+=("$2"); shift 2 ;;
    *) echo "jeton_cps: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$dossier" ] || { echo "jeton_cps: --dossier is required" >&2; exit 2; }

softhsm_lib=/usr/lib/softhsm/libsofthsm2.so
for outil in softhsm2-util pkcs11-tool openssl; do
  command -v "$outil" >/dev/null || { echo "jeton_cps: $outil is missing (setup.sh installs it)" >&2; exit 3; }
done
[ -r "$softhsm_lib" ] || { echo "jeton_cps: $softhsm_lib is missing (setup.sh installs softhsm2)" >&2; exit 3; }

mkdir -p "$dossier"
dossier="$(cd "$dossier" && pwd)"
# A new card: the folder's former token store goes, and with it the former card's try counter
# (kept beside its token by the module), so the new card has all its tries and is the only
# token of its label.
rm -rf "$dossier/jetons"
mkdir -p "$dossier/jetons" "$dossier/autorite"
chmod 700 "$dossier/jetons" "$dossier/autorite"
cat > "$dossier/softhsm2.conf" <<CONF
directories.tokendir = $dossier/jetons
objectstore.backend = file
log.level = ERROR
slots.removable = false
CONF
export SOFTHSM2_CONF="$dossier/softhsm2.conf"

# The security officer's code only serves this set-up: a fresh random one each time.
so="$(openssl rand -hex 8)"
softhsm2-util --init-token --free --label "$jeton" --so-pin "$so" --pin "$code" >/dev/null

a="$dossier/autorite"
# The card is a test card (its file says so), so its authority's name begins with "TEST" by
# default: that is how the card system tells a test card's certificate from a real one when it
# signs a batch, and a test card signs only batches of test invoices. Another name (--autorite)
# makes the certificate of a real card.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$a/ac.key" -out "$a/ac.pem" -days 3650 \
  -subj "/C=FR/O=Thelvane essai/CN=$autorite" 2>/dev/null
serie=2
for usage in signature:SIG:01 authentification:AUT:02; do
  IFS=: read -r nom court id <<<"$usage"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$a/$nom.key" 2>/dev/null
  openssl req -new -key "$a/$nom.key" -out "$a/$nom.csr" \
    -subj "/C=FR/O=Thelvane essai/OU=$nom/CN=DOCTEUR JEAN DUPONT" 2>/dev/null
  # The signature certificate carries what a CPS card's does: the non-repudiation usage and the
  # card's serial number (extension 1.2.250.1.71.1.2.3, that of the simulated card's file 0003).
  : > "$a/$nom.ext"
  if [ "$nom" = signature ]; then
    printf '%s\n' "keyUsage=critical,digitalSignature,nonRepudiation" \
      "1.2.250.1.71.1.2.3=ASN1:IA5STRING:CPS/0012567890" > "$a/$nom.ext"
  fi
  openssl x509 -req -in "$a/$nom.csr" -CA "$a/ac.pem" -CAkey "$a/ac.key" -set_serial "$serie" \
    -days 1095 -extfile "$a/$nom.ext" -out "$a/$nom.pem" 2>/dev/null
  openssl x509 -in "$a/$nom.pem" -outform DER -out "$a/$nom.der"
  serie=$((serie + 1))
  softhsm2-util --import "$a/$nom.key" --token "$jeton" --label "CPS_PRIV_$court" --id "$id" \
    --pin "$code" >/dev/null
done
pkcs11-tool --module "$softhsm_lib" --token-label "$jeton" --login --pin "$code" \
  --write-object "$a/signature.der" --type cert --id 01 --label "Certificat de Signature CPS" >/dev/null
pkcs11-tool --module "$softhsm_lib" --token-label "$jeton" --login --pin "$code" \
  --write-object "$a/authentification.der" --type cert --id 02 \
  --label "Certificat d'Authentification CPS" >/dev/null
# The keys' files are no longer needed once the token holds them.
rm -f "$a/signature.key" "$a/authentification.key" "$a"/*.csr "$a"/*.ext

if [ -n "$racine" ]; then
  lib="$racine/usr/local/lib"
  mkdir -p "$lib"
  cp "$module" "$lib/libcps3_pkcs11_osx.dylib"
  {
    echo "# The CPS card's module stand-in: SoftHSM2 behind the readers."
    echo "softhsm_conf = $dossier/softhsm2.conf"
    echo "jeton = $jeton"
    for l in "${lignes[@]}"; do echo "$l"; done
  } > "$lib/p11proxy.conf"
fi
