#!/usr/bin/env bash
# Sets up, builds what the demonstration runs (the target demo: its programs and what they load,
# no test program) and runs it on its own generated root folder.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
build=${THELVANE_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHELVANE_TESTS=ON >/dev/null
cmake --build "$build" --target demo
"$build/out/bin/thelvane-demo" "$build/demo-root" "$build/out" "$build/fixtures"

# The billing framework's formatting on an installation of the test norm: one invoice, one batch
# and one file, with their B2 records.
echo
echo "== kobosx: invoice, batch and file formatting"
"$build/out/bin/kobosx-formatage-demo" "$build/demo-formatage" "$build/out" "$build/fixtures"

# Then the acknowledgement of that batch: tools/arl writes the return that a receiving centre
# sends for it (batch 001 accepted), laid out by the test norm's entities, and kobosx translates
# it as the application hands it over.
echo
echo "== kobosx: acknowledgement translated"
mkdir -p "$build/demo-arl"
"$build/out/bin/arl" fixtures/norme "$build/demo-formatage/lot.zone" "$build/demo-arl/File0001.arl" \
  --lot 001 --issue accepte
"$build/out/bin/kobosx-arl-demo" "$build/demo-arl/installation" "$build/out" "$build/fixtures" \
  "$build/demo-arl/File0001.arl"

# Then the invoice ciphered for the recipients of the test cipher authority, signed with the
# professional's CPS card and put in a batch signed with the card too: the simulated CPS card in
# a terminal of the reader-access manager's stand-in, its PKCS#11 module over the test token.
echo
echo "== kobosx: invoice ciphered, invoice and batch signed with the CPS card"
"$build/out/bin/kobosx-signature-demo" "$build/demo-signature" "$build/out" "$build/fixtures"

# Then the cards read: the simulated CPS card and a patient card in one reader terminal of the
# reader-access manager's stand-in, kobosx reading the practitioner's identity and situations,
# then the rights of a household of two beneficiaries on a first-generation card; the same
# household on a second-generation card of the test authority is refused by the card's offline
# authentication while korum.ini names no authority's anchors, then read once kobosx is restarted
# with korum.ini naming the test authority's anchors and the card layer's test mode on. What the
# cards hold is Windows-1252, shown in UTF-8.
echo
echo "== kobosx: CPS card and patient card read"
"$build/out/bin/kobosx-lecture-demo" "$build/demo-lecture" "$build/out" "$build/fixtures" |
  iconv -f WINDOWS-1252 -t UTF-8

# Then the application itself, headless, on a generated application folder: its bundle copied
# beside its profile and working directories, with the card-signature library that it loads at
# start-up from that folder (lib/libpelv.dylib and its link libpelv.dylib, as in out/), a command
# or two typed on its input as menu items would store them, and the Quit item.
app="$build/demo-app"
rm -rf "$app"
mkdir -p "$app"/{Tables,FSE,Lots,B2,ARL,lib,Pages}
# The page templates of the web dialogs, message boxes and result pages.
cp fixtures/web/dialogues/*.htm fixtures/web/pages/*.htm "$app/Pages/"
cp -r "$build/out/ThelvaneOSX.app" "$app/"
cp "$build/out/lib/libpelv.dylib" "$app/lib/"
cp -P "$build/out/libpelv.dylib" "$app/"
printf '[Param\xe8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nType_log=D\r\n[Terminal]\r\nAnalyse=O\r\n' \
  >"$app/ThelvaneOSX.ini"
# Its start trace says "Librairie PELV chargée et initialisée" and the library's version
# (03.03.04); the demonstration root holds no CPS PKCS#11 module, so the card's cryptographic
# library is reported missing. What it prints is Windows-1252, shown in UTF-8.
echo
echo "== ThelvaneOSX (headless) in $app"
{ sleep 1; echo 20; sleep 1; echo 99999; sleep 1; echo quitter; } |
  THELVANE_ROOT="$build/demo-root" "$app/ThelvaneOSX.app/Contents/MacOS/ThelvaneOSX" 2>&1 |
  iconv -f WINDOWS-1252 -t UTF-8

# The dated journal of the day: the "#" line each command started with, its "-" lines and the
# "*" line it ended with (Windows-1252 on disk, shown in UTF-8).
echo
echo "== Journal of the commands"
iconv -f WINDOWS-1252 -t UTF-8 "$app"/Thelvane_*.log

# Then the main road whole, over the TCP command server, in its seven steps: a second
# application folder with the billing framework as built on the norm's tables and scripts, the
# act-coding framework on its test norm and the application's test-norm tables, and one reader
# terminal of the reader-access manager's stand-in holding both cards, each played by the card
# simulator: the professional's CPS card in LECT1 (its token behind the PKCS#11 module stand-in,
# its code typed in the workstation's code panel) and a household's first-generation patient card
# in VIT0. A host reads both cards (1), shows the practitioner and the patient they define (2),
# drops two acts (a consultation, NGAP, and a CCAM act with its modifier) and runs the act entry
# then the formatting (commands 61 and 64): the acts are priced and pass the act-coding control
# (3), the invoice is closed, formatted, ciphered for the test cipher authority's recipients,
# signed by the patient card then the CPS card and written (4). Shown: the answers (the invoice's
# number), the formatting's steps, the invoice files with their sizes and modes (the part .fse,
# the index .hif, the data file .kob and the workspace image .inf, for their owner only), the
# index's practitioner and digest, and the digest of the plain part
# (unscrambled by the tools' lire_brouille) equal to the index's. Then the batch chain, typed on
# the program's input: the lot (command 67: formatted by kobosx, signed by the card), its file
# (for its owner only) and its index's invoices, count and digest, equal to the plain lot's; the
# B2 file (command 68: head and tail from kobosx, compressed and ciphered for the statutory
# insurers' recipient), its index's type (/ZK) and digest, equal to the file's, and the records of
# the file deciphered with the test recipient's key and unpacked: the head, the plain lot, the tail
# (5). Then the returns (6), over mail servers started on loopback (python3-aiosmtpd, dovecot) with the
# practitioner's mailbox settings: the host's send (EXEC://2) mails the B2 file, read back by
# python3's mailbox (subject, attachment, digest equal to the B2 file's); the centre's
# acknowledgement of that lot (tools/arl, from the lot index's destination and date) and the
# fund's statement paying the invoice (tools/noemie) laid in the mailbox, the host's reception
# (EXEC://R) and statement run (EXEC://N): the lot acknowledged and the invoice paid, as their
# index keys show; last, the paid invoice's row of the invoice history (commands 102 and 100; 7),
# read from the page the history shows (its date, patient, amounts and state). The servers and the
# program are stopped at the end, whatever happens.
echo
echo "== ThelvaneOSX driven over TCP, the main road: both cards read at the reader, two acts priced and controlled, the invoice secured and written (commands 61, 64), its lot and B2 file (commands 67, 68) mailed, acknowledged and paid, ending on the paid invoice's history line"
python3 fixtures/facture_reelle/demo_facture.py "$build/demo-facture" "$build/out" "$build/fixtures" .
