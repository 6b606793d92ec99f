#pragma once
// Status codes of the act-coding framework's frame: its argument checks, its guard, its
// initialisation, its binding and its registry of zone descriptions. The reference data's own
// codes are in referentiel/statuts_referentiel.h; the zone class's are the session service's.
#include <cstdint>

namespace vod {

inline constexpr uint16_t VOD_ERR_ZONE_INATTENDUE = 0xA000;      // input zone for a function without input
inline constexpr uint16_t VOD_ERR_IDENTIFIANT = 0xD000;          // not in the consult, modify or cancel family
inline constexpr uint16_t VOD_ERR_AUCUN_CODE = 0xD001;           // no act code for the keyword or filter
inline constexpr uint16_t VOD_ERR_IDENTIFIANT_REGLE = 0xD100;    // not in the control or rule family
inline constexpr uint16_t VOD_AVERT_REGLE_12 = 0xD112;           // rule warnings: output handed over
inline constexpr uint16_t VOD_AVERT_REGLE_15 = 0xD115;
inline constexpr uint16_t VOD_ERR_NIVEAU_CONTROLE = 0xD120;      // + level found by the full control
inline constexpr uint16_t VOD_ERR_DEJA_CHARGE = 0xD600;          // referential already loaded
inline constexpr uint16_t VOD_ERR_REPERTOIRE_TABLE = 0xD680;     // [VOD] repertoiretable missing
inline constexpr uint16_t VOD_ERR_NON_CHARGE = 0xDF00;           // referential not loaded
inline constexpr uint16_t VOD_ERR_MEMOIRE_DESCRIPTION = 0xDFFC;  // no memory for a description
inline constexpr uint16_t VOD_ERR_DESCRIPTION = 0xDFFE;          // description data inconsistent
inline constexpr uint16_t VOD_ERR_NON_PREVU = 0xDFFF;            // number without operation, too many children
inline constexpr uint16_t VOD_ERR_REPERTOIRE_TRAVAIL = 0xF6F1;   // no working directory
inline constexpr uint16_t VOD_ERR_FICHIER_VERSION = 0xF6F2;      // component file not writable
inline constexpr uint16_t VOD_ERR_REGLAGES_ACCES = 0xFF2A;       // version files' retry settings invalid
inline constexpr uint16_t VOD_ERR_LIAISON_SGD = 0xF6F5;          // sessionosx cannot be bound
inline constexpr uint16_t VOD_ERR_LIAISON_SMC = 0xF6F6;          // kobcommonosx cannot be bound
inline constexpr uint16_t VOD_ERR_SORTIE = 0xF800;               // missing output pointer or size address
inline constexpr uint16_t VOD_ERR_ALLOCATION = 0xF801;           // no memory for a zone
inline constexpr uint16_t VOD_ERR_PARAMETRE = 0xF802;            // invalid text argument
inline constexpr uint16_t VOD_ERR_ZONE_ENTREE = 0xF803;          // missing input zone

// Result of the binding's opening of one sibling on any failure.
inline constexpr int VOD_ECHEC_OUVERTURE = 255;

// Trace modules of the frame: family of work.
inline constexpr int MOD_INITIALISATION = 0;  // init, term, registry build
inline constexpr int MOD_CONSULTATION = 1;    // searches, consult
inline constexpr int MOD_MODIFICATION = 2;    // modify, cancel
inline constexpr int MOD_SAUVEGARDE = 3;
inline constexpr int MOD_REGLES = 4;          // control, rule, full control
inline constexpr int MOD_CONTROLES = 6;       // guard, argument checks, registry search
inline constexpr int MOD_DIVERS = 7;          // version, traces, allocation, working directory
inline constexpr int MOD_ZONE = 9;            // the zone class

// Trace levels.
inline constexpr int NIVEAU_PASSAGE = 1;  // entry and exit
inline constexpr int NIVEAU_DETAIL = 2;
inline constexpr int NIVEAU_ERREUR = 5;

}  // namespace vod
