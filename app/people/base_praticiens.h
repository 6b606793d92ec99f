#pragma once
// The practitioner base: one profile file per practitioner that has worked on the workstation
// ([Répertoires] `PS`, default "<application folder>/PS"), its index and the rows of the
// practitioners' history list, so that a practitioner can be defined again without his card.
//
// Base file, section [PS] (Nom, Prenom, Numero_situation, Mode_exercice, Numero, Cle, ADELI,
// structure, replaced-practitioner number for speciality 99, convention, speciality, zones,
// approval, card category), 0600. Its canonical name is "PS_<identifier>.par", the identifier
// being exactly 20 characters without '_': Numero, Cle and ADELI without its first character
// (each only while it fits), then "0" up to 20. A first save of a practitioner not yet in the
// base uses the name "PS_<NAME>_<billing number><key>.par", which the next rebuild turns into
// the canonical one; a practitioner already in the base under his canonical name is saved into
// that file.
//
// Index "PS.ind": lines "<identifier>:<Nom>_<Numero><Cle>_<ADELI>", as the patient base's index.
// History rows (four cells): identifier, name, billing number with key, ADELI.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conteneurs.h"

inline constexpr int32_t kMaximumDossiersPraticiens = 4096;

std::string BasePraticiens_Dossier();
std::string BasePraticiens_CheminIndex();

// "<NAME>_<billing number><key>" of the situation [PS] `Situation` (default 1).
std::string NomFichierPraticienBase(const uint8_t* zone, uint64_t utilise);
// The 20-character identifier of a practitioner profile ([PS] Numero, Cle, ADELI; accented
// keys, then plain keys over them; scrambled copies preferred).
std::string IdentifiantPraticienBase(const char* fichier);
// "<Nom>_<Numero><Cle>_<ADELI>" (at most 127 characters).
std::string TextePraticienBase(const char* fichier);

// Saves the practitioner of the profile `source` (the zone names the file); 1 written, 0 when
// the base directory does not exist or no name can be made.
int32_t EnregistrerPraticienBase(const uint8_t* zone, uint64_t utilise, const char* source);
int32_t BasePraticiens_ConstruireIndex(const char* index);
int32_t BasePraticiens_Lister(const char* index);
int32_t BasePraticiens_ChargerIndex(Tableau* table, const char* index);
int32_t BasePraticiens_AjouterFichier(Tableau* table, const char* fichier);
int32_t BasePraticiens_FiltrerIndex(Tableau* table, const char* index, const char* filtre,
                                    uint64_t longueur);

// The dialog "Sélection de praticien en base" over the directory's index (rebuilt when
// missing): "<directory>/PS_<identifier>.par" of the chosen practitioner, empty when cancelled.
std::string SelectionPraticienBase(const char* dossier);

// Command 9177: the history list of the practitioner base.
void BasePraticiens_Commande(int64_t fenetre);
// Installs the practitioner choice's saving service and command 9177.
void BasePraticiens_Installer();
