#pragma once
// Status codes of the card layer: the card access layer (TORVAL) answers unsigned 16-bit
// statuses whose own codes lie below 0x100, card warnings in the high byte (callers test the low
// byte for failure); the card-management module (MGC) answers the family 0xA000..0xA2FF, where
// 0xA2xx are warnings: results whose outputs stay valid.
#include <cstdint>

namespace carte {

using Statut = uint16_t;

// The card access layer's own codes. Cards that declare themselves out of service give the
// 0x800 family; the unnamed codes of the layer carry names of ours, after what they report.
inline constexpr Statut TOR_OK = 0x00;
inline constexpr Statut TOR_ERR_CARTE = 0x20;           // status word other than 90 00 (kept)
inline constexpr Statut TOR_CARTE_VIERGE = 0x21;
inline constexpr Statut TOR_ERR_NUMSERIE = 0x22;
inline constexpr Statut TOR_CARTE_NON_RECONNUE = 0x23;
inline constexpr Statut TOR_ERR_ATR = 0x24;
inline constexpr Statut TOR_ENTREE_ABSENTE = 0x25;      // card information file entry absent
inline constexpr Statut TOR_ERR_LONGUEUR_REPONSE = 0x40;
inline constexpr Statut TOR_ERR_LECTEUR = 0x41;
inline constexpr Statut TOR_CARTE_ABSENTE = 0x42;
inline constexpr Statut TOR_SELECTION_PERDUE = 0x43;
inline constexpr Statut TOR_CARTE_MUETTE = 0x44;
inline constexpr Statut TOR_NON_INIT = 0x60;
inline constexpr Statut TOR_ERR_INTERNE = 0x62;
inline constexpr Statut TOR_FIN_TABLE_MATIERES = 0x63;
inline constexpr Statut TOR_NON_TROUVE = 0x64;
inline constexpr Statut TOR_ERR_PARAM = 0x65;
inline constexpr Statut TOR_ERR_COMPACTAGE = 0x80;
inline constexpr Statut TOR_ERR_BITS_CONTROLE = 0x81;
inline constexpr Statut TOR_ERR_FICHIER_INFOS = 0x82;
inline constexpr Statut TOR_ERR_REPERTOIRE = 0x83;
inline constexpr Statut TOR_ERR_SIGNATURE = 0x85;
inline constexpr Statut TOR_ERR_AUTHENTIFICATION = 0x86;
inline constexpr Statut TOR_FICHIER_INVALIDE = 0x90;
inline constexpr Statut TOR_ERR_MEMOIRE = 0x99;
inline constexpr Statut TOR_ERR_BER = 0xA0;
inline constexpr Statut TOR_PCSC_ABSENT = 0xB0;
inline constexpr Statut TOR_EXCLUSIVITE_PRISE = 0xB1;
inline constexpr Statut TOR_SESSION_OUVERTE = 0xB2;
inline constexpr Statut TOR_NON_CONNECTE = 0xB3;
inline constexpr Statut TOR_SANS_EXCLUSIVITE = 0xB4;
inline constexpr Statut TOR_LECTEUR_INCONNU = 0xB5;
inline constexpr Statut TOR_ERR_GESTIONNAIRE = 0xC0;
inline constexpr Statut TOR_ERR_FICHIER_CPS = 0xD5;
inline constexpr Statut TOR_ERR_NOMBRE_ABSENT = 0xF8;
inline constexpr Statut TOR_TABLE_SESSIONS_ABSENTE = 0xFF;
inline constexpr Statut TOR_CARTE_6A81 = 0x800;
inline constexpr Statut TOR_REPERTOIRE_6A81 = 0x820;
inline constexpr Statut TOR_SANS_APPLICATION_6A81 = 0x823;

// Warning bits ORed into the high byte; the low byte alone tells an error, and a card module
// starts only for a status without any bit of TOR_MASQUE_DEMARRAGE.
inline constexpr Statut TOR_AVERT_CODE_FAUX_1 = 0x0100;
inline constexpr Statut TOR_AVERT_CODE_FAUX_2 = 0x0200;
inline constexpr Statut TOR_AVERT_BLOQUEE = 0x0300;
inline constexpr Statut TOR_AVERT_SATUREE = 0x0400;
inline constexpr Statut TOR_AVERT_SATUREE_BLOQUEE = 0x0700;
inline constexpr Statut TOR_AVERT_INVALIDEE = 0x0800;
inline constexpr Statut TOR_AVERT_ANOMALIE = 0x1000;
inline constexpr Statut TOR_AVERT_APPLICATION = 0x2000;
inline constexpr Statut TOR_AVERT_TYPE_CARTE = 0x4000;
inline constexpr Statut TOR_AVERT_DATE_NULLE = 0x8000;
inline constexpr Statut TOR_MASQUE_DEMARRAGE = 0x8FF;

constexpr bool est_erreur_torval(Statut s) { return (s & 0xFF) != 0; }

// Earlier names of the same codes, used by the card management.
inline constexpr Statut TORVAL_OK = TOR_OK;
inline constexpr Statut TORVAL_ERR_TRELM = TOR_ERR_GESTIONNAIRE;
inline constexpr Statut TORVAL_PAS_DE_LECTEUR = TOR_PCSC_ABSENT;

inline constexpr Statut MGC_OK = 0;
inline constexpr Statut MGC_ERR_DEJA_INITIALISE = 0xA00E;  // also: memory at initialisation
inline constexpr Statut MGC_ERR_TRACES = 0xA015;           // trace configuration refused
inline constexpr Statut MGC_AUCUN_LECTEUR = 0xA021;
inline constexpr Statut MGC_ERR_NON_INITIALISE = 0xA022;
inline constexpr Statut MGC_ERR_RESSOURCE = 0xA025;        // handle unknown or null
inline constexpr Statut MGC_ERR_RETOUR_NUL = 0xA102;
inline constexpr Statut MGC_ERR_MEMOIRE_SORTIE = 0xA107;
inline constexpr Statut MGC_ERR_NOMBRE_CONFIG = 0xA10A;
inline constexpr Statut MGC_ERR_TEMPO_OT = 0xA121;
inline constexpr Statut MGC_ERR_REPETITION_OT = 0xA122;
inline constexpr Statut MGC_NON_DISPONIBLE = 0xA1FE;       // a service not built yet
inline constexpr Statut MGC_PKCS11_ABSENT = 0xA20E;        // warning
inline constexpr Statut MGC_CARTE_VIRTUELLE_INACTIVE = 0xA20F;  // warning

constexpr bool est_avertissement_mgc(Statut s) { return (s & 0xFF00) == 0xA200; }

}  // namespace carte
