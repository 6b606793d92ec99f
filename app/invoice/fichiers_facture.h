#pragma once
// The invoice files: "File<number>.fse" (the FSE part), "File<number>.dre" (the DRE part) and
// the index "File<number>.hif" of the invoice folder (working directory "FSE"), written once the
// card system has formatted the invoice, and the three operations a host program runs on an
// index: its state word, its validation and its invalidation.
//
// A part file holds field 2 of its group of the formatting output (FSE 150 or 152 for the
// terminal's type "T", DRE 160 or 162): 128-byte records, stored in the program's scrambled
// file form. Each part reaches the disk through a temporary file, synced, renamed; the folder is
// synced once, after the parts; the index is written only when every part present was written
// whole, in one synced write, and the index, the counter and the folder's list come after the
// parts: a crash never leaves an index naming a missing or short part.
//
// Index: a profile file whose main section [<number>] holds Datetime, Dossier, Date, NumPS,
// NumRP, RegroupFSE, HMACFSE, RegroupDRE, HMACDRE, Type (OSKA, DEGRADE, TLA, DESYNCHRO; none for
// a standard secured invoice), Validation, the scrambled Info, Nom and Prenom, SHA256FSE and
// SHA256DRE (digest of the plain part); then copies of the invoice summary "Facture.par"
// (Facture, Reference, Beneficiaire, Assure, Prescription, Assurance, Remboursement, AMC, MT,
// Prestation, Tarification) and the warnings of "Erreurs.par" (Signalements).
#include <cstddef>
#include <cstdint>
#include <string>

// Writes the parts and the index of the invoice (invoice zone, formatting output). 1 written;
// 0 when the invoice folder does not exist, the invoice number is not 1 to 9 digits (nothing is
// written), a part could not be written whole, the index could not be written or the stored FSE
// read back damaged (its part and index are then removed).
int32_t EcrireFSE(int64_t fenetre, const uint8_t* facture, uint64_t longueur,
                  const uint8_t* sortie, uint64_t longueur_sortie);

// The state word of an invoice ("OONNNNNN"...): RegroupFSE set, RegroupDRE set, DansFSE set,
// DansDRE set, EnvoiFSE set, EnvoiDRE set, ErreurFSE beginning with "0", ErreurDRE beginning
// with "0". `numero` is the caller's text right-aligned into 9 zero-filled digits. 1 when the
// folder and the index exist (else 0 and "NNNNNNNN"); `etat` takes 9 bytes.
int32_t Facture_LireEtats(const char* numero, char* etat);
// Validation "O"; an invoice in no batch gets its ".fs_"/".dr_" parts back as ".fse"/".dre"
// and loses ErreurFSE and ErreurDRE. 1 when the index exists.
int32_t Facture_Valider(const char* numero);
// Validation "N". 1 when the index exists.
int32_t Facture_Invalider(const char* numero);

// The invoice folder ("" when not set) and the path "<folder>/File<number>.<extension>".
std::string FichiersFacture_Dossier();
std::string FichiersFacture_Chemin(const std::string& dossier, const std::string& numero,
                                   const char* extension);
// The caller's text right-aligned into 9 zero-filled digits; empty when it is not 1 to 9
// digits (such a text never names a file).
std::string FichiersFacture_Numero(const char* texte);
// Writes a part's plain content in the scrambled form through a temporary file, synced, then
// renamed, and syncs its folder; true when it is on the disk whole.
bool FichiersFacture_EcrirePartie(const std::string& chemin, const std::string& contenu);
// "SHA256FSE" / "SHA256DRE" of an index's section for the invoice, as every writer of a part gives
// them (the invoice files, the deferred securing, the terminal's unloaded invoices). The write is cached: the caller flushes the index.
void FichiersFacture_EcrireEmpreinte(const std::string& index, const std::string& numero,
                                     bool fse, const std::string& contenu);
// Writes the cached index back to disk, synced; true when it is there.
bool FichiersFacture_ViderIndex(const std::string& index);

// What the invoice writer asks of subsystems not built here; each fails visibly until installed.
struct ServicesFichiersFacture {
  // The invoice workspace image "File<number>.inf" into the invoice folder; 1 written.
  int32_t (*FichierInf_Ecrire)(const char* dossier) = nullptr;
};
ServicesFichiersFacture FichiersFacture_DefinirServices(const ServicesFichiersFacture& s);

// Installs EcrireFSE, the state word, validation and invalidation, and the invoice number that
// becomes the current invoice, into the invoice commands.
void FichiersFacture_Installer();
