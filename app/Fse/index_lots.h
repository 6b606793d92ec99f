#pragma once
// Batch and B2 index files: the names and bytes that lot formation and B2 file formation leave
// in the invoice, lot and B2 directories (keys `FSE`, `Lots`, `Fichiers` of "Répertoires"), so
// that a run stopped anywhere resumes from the disk, and other stations sharing the folders read
// the same things. Names and bytes are fixed: those stations were not built with this code.
//
//   invoice parts and index   File<9-digit invoice number>.fse / .dre / .hif    invoice dir
//   signed lot, lot index     "File0000" ending with the lot number: File0007.lot, .hil
//                             (a 3-character lot: "File0" + number)              lot dir
//   lot in progress           En_cours.hix                                       lot dir
//   B2 file, index, copy      <2 type characters>ER<3-digit number>.b2, .hib, .xb2  B2 dir
//   B2 in progress            En_cours.bx                                        B2 dir
//   global descriptors        File.gil (lots), File.gib (B2 files)
//
// A lot number of 3 digits is a lot of FSE, of 3 capital letters a lot of DRE: a first capital
// letter means DRE everywhere. The section of a B2 index is the B2 number, characters 5 to 7 of
// the B2 file name.
//
// En_cours.hix is exactly "[" lot "]" CR LF "Liste=" list, with no line end after the list
// (it reads as one profile section): 32 bytes for lot 007 and the invoices 000000012 and
// 000000013. En_cours.bx holds the plain bytes of each lot taken into the B2 file being formed,
// in the order taken, nothing between them.
//
// State suffixes: the in-progress form of an extension replaces its last character with '_'
// (.fse -> .fs_, .lot -> .lo_, .b2 -> .b_), the done form also the one before (.f__, .l__,
// .__). A move is a rename in the same folder, replacing the target only when the source
// exists.
//
// Index files are profile files; every index write here reaches the disk before the caller goes
// on: written whole to a temporary file beside it, synced, then renamed over it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kTailleCheminDescripteur = 1024;
inline constexpr uint32_t kTailleListeLot = 9991;  // a lot's `Liste`: 9990 characters
inline constexpr uint32_t kTailleListeB2 = 3997;   // a B2 file's `Liste`: 3996 characters

// The index file an operation uses when key `Descripteur_global` of "Paramètres" may put every
// section of a folder in one global descriptor "File.g" + the last two letters of the
// extension. Both first replace the path's extension (the text after a '.' among its last four
// characters; appended when there is none) with `extension` (".hil", ".hib"; the leading '.'
// may be left out). NommerDescripteurGlobal then takes the global file, in the same folder, when
// the global mode is on and that per-item file does not exist; NommerDescripteurGlobalExistant
// when the global mode is on and the global file exists. 1 done; 0 when the result does not fit
// `taille` bytes (the path is then left as it was).
int32_t NommerDescripteurGlobal(char* chemin, std::size_t taille, const char* extension);
int32_t NommerDescripteurGlobalExistant(char* chemin, std::size_t taille, const char* extension);

// The items of a global descriptor as paths (kTailleCheminDescripteur bytes each, at most
// `maximum` stored). For each line "[<lot>]" of <dossier>/File.gil: <dossier>/File0<lot>
// <extension>. The number of sections seen, which may exceed `maximum`; a section whose name
// could lead out of the folder ('/', '\') names no file and is not counted.
int32_t DescripteurGlobal_Parcourir(char (*tableau)[kTailleCheminDescripteur],
                                    const char* dossier, int32_t maximum,
                                    const char* extension);
// For each line "[<number>]" of <dossier>/File.gib: <dossier>/CTER<number><extension>; when a
// later line of that section is a `Régime` line and the entry was stored, its first two
// characters become the destination type: key `Type_destinataire` of "Fichiers" (upper-cased),
// else column 1 of table Typedest for the scheme number, else "XX".
int32_t DescripteurGlobalB2_Parcourir(char (*tableau)[kTailleCheminDescripteur],
                                      const char* dossier, int32_t maximum,
                                      const char* extension);

namespace thelvane::fse {

inline constexpr std::string_view kLotEnCours = "En_cours.hix";
inline constexpr std::string_view kB2EnCours = "En_cours.bx";
inline constexpr std::string_view kDescripteurLots = "File.gil";
inline constexpr std::string_view kDescripteurB2 = "File.gib";

// "<dossier>/<nom>", or the name alone for an empty folder.
std::string chemin_dans(std::string_view dossier, std::string_view nom);

// Whether an identifier, lot number or B2 name read from an index can be part of a file name
// without leading out of its folder: not empty, no '/', '\', NUL, CR or LF.
bool element_de_nom_sur(std::string_view element);

// A lot number beginning with a capital letter is a lot of DRE.
bool lot_de_dre(std::string_view lot);

// File names; empty when the item cannot be part of a file name (element_de_nom_sur).
std::string nom_facture(std::string_view identifiant, std::string_view extension);
std::string nom_lot(std::string_view lot, std::string_view extension);
std::string nom_b2(std::string_view type, std::string_view numero, std::string_view extension);
// The section of a B2 index: characters 5 to 7 of the B2 file name (what there is of them).
std::string section_b2(std::string_view nom_b2);

// The in-progress and done forms of an extension (".fse" -> ".fs_" and ".f__").
std::string extension_en_cours(std::string_view extension);
std::string extension_faite(std::string_view extension);

// Renames <dossier>/<source> to <dossier>/<cible> when the source exists, replacing the target;
// a missing source changes nothing. True when renamed.
bool renommer_etat(std::string_view dossier, std::string_view source, std::string_view cible);

// The line of a profile text that starts at `p` (lines end at LF, CR or CR LF; the last may lack
// its end), `p` moved past its end.
std::string_view ligne_suivante(std::string_view texte, std::size_t& p);

// The items of a `Liste` value, split at '+' and ',' (empty items dropped).
std::vector<std::string> elements_de_liste(std::string_view liste);
// Key `cle` of `section` of an index file read into a buffer of `taille` bytes (at most
// taille - 1 characters).
std::string lire_cle_index(std::string_view section, const char* cle, const std::string& index,
                           uint32_t taille);

// Sets (or, without a value, deletes) one key of an index file and brings the file to the disk
// synced. True when the file is on the disk.
bool index_ecrire(std::string_view section, const char* cle, const char* valeur,
                  const std::string& index);

// The lot in progress.
struct LotEnCours {
  std::string lot;
  std::string liste;
};
std::string texte_lot_en_cours(std::string_view lot, std::string_view liste);
// Writes En_cours.hix of the lot folder (replaced whole, synced). True when done.
bool lot_en_cours_ecrire(std::string_view dossier_lots, std::string_view lot,
                         std::string_view liste);
// Reads it back as the profile section it is; nothing when the file is missing or holds no
// section header.
std::optional<LotEnCours> lot_en_cours_lire(std::string_view dossier_lots);
std::optional<LotEnCours> lot_en_cours_depuis_texte(std::string_view texte);
// True when a file was removed.
bool lot_en_cours_supprimer(std::string_view dossier_lots);

// The B2 file in progress: created (truncated) empty, each lot's plain bytes appended, removed.
bool b2_en_cours_creer(std::string_view dossier_b2);
bool b2_en_cours_ajouter(std::string_view dossier_b2, std::span<const uint8_t> lot);
bool b2_en_cours_supprimer(std::string_view dossier_b2);

// `NumDest` of an FSE lot as stored: the framework's destination number with blanks made '0',
// its fund (characters 9-11, counted from 1) copied to characters 12-14 and the destination
// centre in its place, so the value reads: characters 1-6, scheme (2), centre (3), fund (3).
// A number shorter than 11 characters is stored with only its blanks changed.
std::string numdest_stocke(std::string_view numdest, std::string_view centre);
// The practitioner number an emitter number stands for: the 8 characters before its last one
// (all but the last when it has fewer than 9).
std::string numps_de_numemet(std::string_view numemet);
// The default `Type` of a B2 file: FSE lots "FSE/B2", "FSEDEMO/B2", "FSETEST/B2" by the 24th
// character of the regroup key ("D", "T"), "FACTURE/KW" when the OCT type has bit 2; DRE lots
// "DRE/DR", "DREDEMO/DR", "DRETEST/DR" by its 58th character.
std::string type_b2_defaut(bool lots_de_dre, std::string_view regroup, bool oct_bit2);
// `SMTP_Subject` of a B2 index: "<Entete>/<NumEmet on 14, zero-padded>/<AAAAMMJJHHMM>00
// <B2 number on 5 digits>/<number of invoices on 5 digits>".
std::string sujet_smtp(std::string_view entete, std::string_view numemet,
                       std::string_view date_heure, uint32_t numero_b2, uint32_t nb_factures);

// The neutralisation texts appended to `Info` in its scrambled form, each opened by the
// segment sequence 0xFF 0x81 0x60.
enum class Neutralisation { facture, lot, facture_de_lot };
std::string texte_neutralisation(Neutralisation sorte);
// Appends the text to the scrambled `Info` of `section` and brings the index to the disk.
bool info_neutraliser(std::string_view section, const std::string& index, Neutralisation sorte);

}  // namespace thelvane::fse
