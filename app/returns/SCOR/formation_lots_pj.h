#pragma once
// Formation of attachment batches (command 603): the scans waiting in the attachment directory
// whose invoice was transmitted and acknowledged are grouped into batches of one practitioner,
// one receiving fund and one FSE lot, cut when a batch would exceed `TailleMaxLotPJ` KB of
// `SCOR`; the scans of one invoice form a dossier. Each document is enciphered for the receiving
// fund's certificate (CMS, AES-128-CBC, DER), put into the batch archive "<batch>.zip" with its
// ENTSCANORDO header last, and the archive is copied as "SCOR<nnn>.b2" of the B2 directory with
// its descriptor section, which the mail sends like any B2 file.
//
// Receiver certificates: "Certificats.tab" of the certificates directory (`Certificats` of
// "Répertoires"), the row keyed by the receiver address ("01.123@01.<domain>") naming in column 1
// a bare file name of that directory.
//
// A batch that cannot be finished (encryption, zip, copy or rename failure, or a B2 file of its
// number still waiting) is reported and dissolved: its scans are ".pdf" again with a fresh
// SCANORDO document and no `Dans`, its header and archive removed. A split FSE lot rewrites the
// InfoNBLOT/InfoIDXLOT of its earlier archives at each closing; an earlier archive whose
// SCOR<nnn>.b2 still waits has that copy and its `SHA256Fic` refreshed, so that the receiver
// gets the final headers.
#include <cstdint>
#include <string>
#include <string_view>

// The formation run. 0 when it ends (also when nothing waits), 1 after a reported failure.
int32_t LotPJ_Former(int64_t fenetre);

// The B2 file of a closed batch archive `archive` ("<batch>.zip" of the attachment directory)
// for `adresse`: the next B2 number <nnn>, `Fichier_B2` of "KORUM-Orbile" = "SCOR<nnn>", the
// descriptor section "<nnn>" of "SCOR<nnn>.hib" (PJ, NumPS, Type, Adresse, SMTP_Subject,
// SHA256Fic) and the copy "SCOR<nnn>.b2" (written beside, synced, renamed); the B2 counter is
// stored. 0 done; 1 when "SCOR<nnn>.b2" still waits to be sent ("Fichier SCOR <nnn> existant et
// non encore envoyé") or the copy or descriptor could not be written (reported).
int32_t LotPJ_CreerFichierB2(int64_t fenetre, const char* adresse, const char* archive);

namespace thelvane::scor {
// The certificate path of a receiver address; empty when Certificats.tab has no row for it or
// names no bare file.
std::string certificat_destinataire_pj(std::string_view adresse);
// The descriptor's subject: "SO213000/<first field>/<last field>" of the batch base name.
std::string sujet_lot_pj(std::string_view lot);
}  // namespace thelvane::scor

// Wires command 603 (behind the CPS card guard).
void FormationLotsPJ_Installer();
