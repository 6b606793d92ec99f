#!/bin/sh
# Receiver certificates of the scanned-prescription batches, made with the openssl CLI:
#   destinataires_scor.sh --dossier <certificates folder> <receiver address>...
# For each address ("01.123@01.scor.essai"): "<address>.cer" (DER, self-signed RSA 2048, valid
# from yesterday for ten years) and its key "<address>.key" (PEM), then "Certificats.tab" of the
# folder naming each certificate in column 1 of the address's row. A folder that already holds an
# address's certificate keeps it.
set -eu
[ "${1:-}" = "--dossier" ] && [ $# -ge 3 ] || {
  echo "usage: $0 --dossier <folder> <address>..." >&2
  exit 2
}
dossier=$2
shift 2
mkdir -p "$dossier"
table="$dossier/Certificats.tab"
printf 'Certificats\r\nVersion: 1\r\n#DEBUT\r\n' >"$table.tmp"
for adresse in "$@"; do
  case "$adresse" in */* | .* | "") echo "bad address: $adresse" >&2; exit 2 ;; esac
  if [ ! -f "$dossier/$adresse.cer" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$adresse/O=Essai SCOR" \
      -keyout "$dossier/$adresse.key" -out "$dossier/$adresse.pem" 2>/dev/null
    openssl x509 -in "$dossier/$adresse.pem" -outform DER -out "$dossier/$adresse.cer"
  fi
  printf '%s,%s.cer\r\n' "$adresse" "$adresse" >>"$table.tmp"
done
printf '#FIN\r\n' >>"$table.tmp"
mv "$table.tmp" "$table"
