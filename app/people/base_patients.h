#pragma once
// The patient base: one profile file per patient met on the workstation, its index and the rows
// of the patients' history list.
//
// Base directory: [Répertoires] `OB` of the main profile (default "<application folder>/OB", or
// the interface directory when that folder does not exist), without a final "/".
//
// Base file "OB_<identifier>.par", the identifier being the patient's 20-digit INS-C; a name is
// canonical when the character that follows "OB_" and 20 more characters is '.'. Identity keys
// are kept scrambled ("<key>Enc2"), the administrative ones plain. Created 0600 for its owner
// alone, rewritten whole through a temporary file by the profile engine.
//
// Index "OB.ind", kept in the scrambled file form (0600), plain content:
//     <identifier, 20 characters>:<display text>      one line per base file, joined by LF,
//                                                    no LF after the last
//   display text "<Nom>_<Prenom>_<Date_de_naissance>-<Rang_gemellaire>_<Assure Numero>"
//   (at most 127 characters), lines in bytewise ascending order of their display text, equal
//   texts in listing order; empty lines give no entry.
//
// History rows (six cells): identifier, name, first name, birth date, twin rank, NIR. From an
// index line, each cell runs up to its separator (':' '_' '_' '-' '_'); a missing separator
// gives the rest of the line to that cell and empty cells after it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conteneurs.h"

inline constexpr int32_t kMaximumDossiersPatients = 32768;

// The patient base directory, without a final "/".
std::string BasePatients_Dossier();
// "<directory>/OB.ind".
std::string BasePatients_CheminIndex();

// The display text of a base file (at most 127 characters).
std::string TextePatientBase(const char* fichier);
// The former name-based identifier of the selected beneficiary of a compact patient zone:
// "<name>_<first name>_<birth date>-<twin rank>_<insured NIR>" (group 5 fields 1, 3, 5, 6 of
// occurrence [Bénéficiaire] `Rang`, group 4 field 2).
std::string IdentifiantPatientAncien(const uint8_t* zone, uint64_t utilise);

// Copies the patient record of the flux file into the base file of the patient of the
// patient-card zone (selected beneficiary); a new file is added to the index. 0 when the base
// directory does not exist or the patient has no identifier (nothing written, the trace says
// why), else 1.
int32_t EnregistrerPatientBase(const uint8_t* zone, uint64_t utilise, const char* flux);
// Removes the base file named after the former identifier of the compact zone, when it is a bare
// name under the base directory. 0.
int32_t SupprimerPatientBaseAncien(const uint8_t* zone, uint64_t utilise);
// "<directory>/<prefixe>_<identifier>.par" for the patient-card zone's selected beneficiary;
// 1 when that file exists, else 0 (an empty path when there is no identifier).
int32_t CheminFichierPatient(const char* prefixe, const uint8_t* zone, uint64_t utilise,
                             char* chemin, std::size_t taille);

// Rebuilds the index from the base files, moving each to its canonical name (a file whose
// canonical name is taken is deleted; one without an identifier is left as it is and not
// indexed). 1.
int32_t BasePatients_ConstruireIndex(const char* index);
// Adds a newly created base file to the index; nothing when the index cannot be read. 1.
int32_t BasePatients_AjouterIndex(const char* index, const char* fichier);
// The history table refilled from the index (else from the base files), ordered by name, and
// written to Export_debug.csv. 1.
int32_t BasePatients_Lister(const char* index);
int32_t BasePatients_ChargerIndex(Tableau* table, const char* index);
int32_t BasePatients_AjouterFichier(Tableau* table, const char* fichier);
// The rows of the index lines whose name matches the mask (Chaine_EgaleMasqueEtoile); every line
// for a mask length of 0. 1.
int32_t BasePatients_FiltrerIndex(Tableau* table, const char* index, const char* masque,
                                  uint64_t longueur);

// The plain content of an index file; nothing when it cannot be read.
std::optional<std::string> BasePatients_LireIndex(const char* index);
// The six cells of an index line.
std::vector<std::string> BasePatients_CellulesLigne(std::string_view ligne);

// The selection entries of an index's plain content: the display text with every '_' made a
// tab, a tab, then the identifier; the display part cut so that the whole fits `maximum`
// characters, the identifier never cut.
std::vector<std::string> BasePatients_EntreesSelection(std::string_view index, std::size_t maximum);
// The entries whose first characters are the typed ones, joined by '$'.
std::string BasePatients_FiltrerEntrees(const std::vector<std::string>& entrees,
                                        std::string_view tape);
// The chosen entry's base file: "<directory>/OB_<part after the last tab>.par".
std::string BasePatients_CheminChoisi(const std::string& dossier, std::string_view entree);

// The dialog "Sélection de patient en base" over the directory's index (rebuilt when missing):
// the chosen patient's base file "<directory>/OB_<identifier>.par", empty when cancelled.
std::string SelectionPatientBase(const char* dossier);

// Command 9180: the history list of the patient base (a practitioner card is required).
void BasePatients_Commande(int64_t fenetre);
// Saves each beneficiary of a card-layout zone unloaded from the portable terminal (one group
// 101 and 104 per beneficiary), through a private flux of its own.
void BasePatients_EnregistrerBeneficiaires(int64_t fenetre, const uint8_t* zone, uint64_t utilise);
// Installs command 9180 and the terminal unload's saving of its beneficiaries.
void BasePatients_Installer();
