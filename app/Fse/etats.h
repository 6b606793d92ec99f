#pragma once
// Invoice, lot and B2 file states. A state lives only on disk: the suffix of the item's data file
// (index_lots.h) and keys of its section in the index files; other stations sharing the folders
// read the same keys, so their names and values are fixed.
//
// Invoice section (File<id>.hif, section <id>), <part> being FSE or DRE:
//   Regroup<part>   non-empty when the part exists      Type  "TLA", "OSKA", "DESYNCHRO",
//   Dans<part>      lot number                                "DEGRADE", other (secured)
//   Envoi<part>     AAAAMMJJHHMM of sending             Erreur<part>  "0" positive ARL, else error
//   Retour<part>    'O' paid, 'D' partly, else rejected  Retour        FSE part: 'O' or rejected
//   Réémission<part> "O"                                 Incident, Info
// Lot section (File0<lot>.hil or File.gil, section <lot>): Regroup, Type, Dans (B2 name), Envoi,
// Erreur, Réémission, Attente, Incident, Info, Liste. B2 section: Liste, Envoi.
//
// State code of an invoice part, each later rule replacing the earlier result when its key is
// non-empty (d = 1 for a degraded part: Regroup<part> set and Type "DEGRADE"):
//   1. Regroup<part> empty 0x84; else Type TLA 0xA1, OSKA 0xA0, DESYNCHRO 0xA2, DEGRADE 0x9A,
//      other 0xA3
//   2. Dans<part> 0x9D - d      3. Envoi<part> 0x99 - d
//   4. Erreur<part> exactly "0": 0x95 - d, other 0x97 - d
//   5. FSE only, Retour: 'O' 0xA6 (d 0) / 0x9E (d 1), other 0xA7 / 0x9F
//   6. Retour<part>: 'D' 0xA5 - d, 'O' 0xA6 / 0x9E, other 0xA7 / 0x9F
// State code of a lot: Regroup empty 0x84; else Type TLA or DESYNCHRO 0xA0, other 0x9A; then
// Dans 0x9C; Envoi 0x98; Erreur exactly "0" 0x94, other 0x96.
// Keys are read into 16 bytes (15 characters), `Dans` of a lot 8 (7), a lot's list 9991,
// a B2 file's list 3997; longer values are cut.
//
// Bulk updates skip an invoice of a lot's list that has no index file; a missing working
// directory makes them, the resets and KOB_Touche_Factures_du_lot_str do nothing. Every index
// written here reaches the disk synced before the next is touched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// State codes.
inline constexpr uint8_t kEtatAucun = 0x84;
inline constexpr uint8_t kEtatOska = 0xA0;
inline constexpr uint8_t kEtatTla = 0xA1;
inline constexpr uint8_t kEtatDesynchro = 0xA2;
inline constexpr uint8_t kEtatSecurise = 0xA3;
inline constexpr uint8_t kEtatDegrade = 0x9A;
inline constexpr uint8_t kEtatDansLot = 0x9D;
inline constexpr uint8_t kEtatEnvoye = 0x99;
inline constexpr uint8_t kEtatAcquitte = 0x95;
inline constexpr uint8_t kEtatErreur = 0x97;
inline constexpr uint8_t kEtatPaye = 0xA6;
inline constexpr uint8_t kEtatRejete = 0xA7;
inline constexpr uint8_t kEtatPartiel = 0xA5;
inline constexpr uint8_t kEtatLotFormeSecurise = 0xA0;
inline constexpr uint8_t kEtatLotFormeDegrade = 0x9A;
inline constexpr uint8_t kEtatLotDansB2 = 0x9C;
inline constexpr uint8_t kEtatLotEnvoye = 0x98;
inline constexpr uint8_t kEtatLotAcquitte = 0x94;
inline constexpr uint8_t kEtatLotErreur = 0x96;

// Codes from the index: the section of `identifiant` (lot number) in the index file given.
uint8_t Facture_EtatFSE(const char* identifiant, const char* index);
uint8_t Facture_EtatDRE(const char* identifiant, const char* index);
uint8_t Lot_Etat(const char* lot, const char* index);

// The state numbers the history tables and dialogs show; 0 for a code not listed.
int32_t Etat_NumeroFacture(uint8_t code);
int32_t Etat_NumeroLot(uint8_t code);
// The dialog text of an invoice part's code (Windows-1252), FSE or DRE wording; "" when the
// code is not listed. The lot texts of state numbers 3 to 6 by Etat_LibelleLot.
const char* Etat_Libelle(uint8_t code, int dre);
const char* Etat_LibelleLot(int32_t numero);

// Resets by the user (history dialogs, after the maintenance code): kind "hif" / "hil", else 0
// and nothing done. Under the folder lock of `repertoire` (a stale lock of this station lifted
// first); when the bounded wait for it runs out, the message "Réinitialisation impossible :
// répertoire verrouillé par un autre poste" and 0, nothing done. Otherwise 1.
// Invoice: .fs_ -> .fse, .dr_ -> .dre; DansFSE, DansDRE, EnvoiFSE, EnvoiDRE, ErreurFSE,
// ErreurDRE and Retour deleted; its history cache entry replaced.
int32_t Facture_Reinitialiser(int64_t fenetre, const char* identifiant, const char* repertoire,
                              const char* sorte, const char* profil);
// Lot: .lo_ -> .lot; when .lot then exists, its Dans, Envoi, Erreur and its invoices'
// Envoi<part>, Erreur<part> deleted; its cache entry replaced in every case.
int32_t Lot_Reinitialiser(int64_t fenetre, const char* lot, const char* repertoire,
                          const char* sorte, const char* profil);

// Acknowledgement renames (0; a missing source leaves everything unchanged).
int32_t Lot_AcquitterFactures(const char* lot);  // each invoice .fs_/.dr_ -> .f__/.d__
int32_t Lot_AcquitterLot(const char* lot);       // File0<lot>.lo_ -> .l__
int32_t Lot_AcquitterB2(const char* lot);        // <Dans>.b_ -> <Dans>.__
int32_t Facture_AcquitterFSE(const char* identifiant);
int32_t Facture_AcquitterDRE(const char* identifiant);
int32_t B2_Acquitter(const char* nom);

// Writes key = value (no value: deletes the key) in the section of every invoice of the lot,
// replacing its entry in the invoice directory's history cache (window 1), then rewrites the
// cache. 0; 1 when memory for the list fails ("Erreur d'allocation", title "ItemUpdate_FSE").
int32_t ItemUpdate_FSE(const char* lot, const char* cle, const char* valeur);
int32_t ItemUpdate_FSE_SansCache(const char* lot, const char* cle, const char* valeur);
// Adds a text to the plain `Info` of every invoice of the lot (the scrambled form untouched):
// insertion point n = its length, or k - 3 when its first '*' stands at k >= 3; a space at n
// and the text at n + 1, each skipped when the result would not fit 256 bytes.
int32_t InfoUpdate_FSE(const char* lot, const char* texte);
// The same insertion on one text (at most 255 characters kept).
std::string Info_Inserer(std::string_view info, std::string_view texte);
// Writes key = value in the section of every lot of the B2 file's list whose File0<lot>.hil
// exists. 0; 1 on memory failure (title "KOB_ItemUpdate_Lots").
int32_t KOB_ItemUpdate_Lots(const char* nom_b2, const char* cle, const char* valeur);

// 1 when the lot or one of its invoices was already put back for re-emission (Réémission "O",
// RéémissionDRE for a DRE lot, RéémissionFSE else); writes nothing.
int32_t Lot_MarquerReemission(const char* lot);

// Export lines "AAAAMMJJ,<identifier>,<letter>[,<text>]" CR LF appended to an interface file
// (the date: the working day, jour_de_travail.h; today when Date_du_jour does not read as a
// day).
std::string Export_Ligne(const char* identifiant, char lettre, const char* texte);
void Export_AjouterLigne(const char* fichier, const char* identifiant, char lettre,
                         const char* texte);
void Export_AjouterLigneOuverte(const char* identifiant, char lettre, const char* texte);
// One line per invoice of the lot into the export file. 0; 1 on memory failure.
int32_t KOB_Touche_Factures_du_lot_str(const char* lot, const char* fichier, char lettre,
                                       const char* texte);
// Whether the export of a kind is on: `Export_FSE`, `Export_Lots`, `Export_PJ` (default "N").
bool Export_Actif(const char* cle);

namespace thelvane::fse {

// The key values a state code is computed from.
struct ClesEtatFacture {
  std::string regroup, type, dans, envoi, erreur, retour_fse, retour_partie;
};
struct ClesEtatLot {
  std::string regroup, type, dans, envoi, erreur;
};
uint8_t code_etat_facture(const ClesEtatFacture& cles, bool partie_fse);
uint8_t code_etat_lot(const ClesEtatLot& cles);

// The working directories, without a final "/": invoices (`FSE`), lots (`Lots`), B2 files
// (`Fichiers`, default "B2").
std::string repertoire_factures();
std::string repertoire_lots();
std::string repertoire_b2();
// The lot index a reader uses: <lot dir>/File0<lot>.hil, or File.gil in the global mode when
// the per-lot file is missing.
std::string index_lot(std::string_view lot);
// The invoices of a lot's `Liste` (lot index, global form allowed, 9990 characters).
std::vector<std::string> factures_du_lot(std::string_view lot);

}  // namespace thelvane::fse
