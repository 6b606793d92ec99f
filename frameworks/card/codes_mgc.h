#pragma once
// The card management's status family, the conversion of the card access layer's results into
// it, the two success tests every worker chains its steps with, the workstation's date, and the
// module's entry and exit traces.
//
// Every card-management entry point answers an unsigned 16-bit status: 0 success, 0xA000..0xA1FF
// errors, 0xA200..0xA2FF warnings (the operation succeeded, its outputs are valid and the caller
// keeps the code). The card access layer's results are small codes whose low byte is 0 on success
// (the high byte may then carry card-state bits); they never leave an entry point unconverted.
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

// The family (names already in statuts_carte.h are not repeated here).
inline constexpr Statut MGC_ERR_CPS_ABSENTE = 0xA000;
inline constexpr Statut MGC_ERR_CPS_BLOQUEE = 0xA001;
inline constexpr Statut MGC_ERR_CPS_CODE_FAUX = 0xA002;
inline constexpr Statut MGC_ERR_CPS_CODE_REFUSE = 0xA003;
inline constexpr Statut MGC_ERR_CPS_INVALIDE = 0xA004;
inline constexpr Statut MGC_ERR_CPS_ARRACHEE = 0xA005;
inline constexpr Statut MGC_ERR_TERMINAL = 0xA006;
inline constexpr Statut MGC_ERR_ORBILE_ABSENTE = 0xA007;
inline constexpr Statut MGC_ERR_ORBILE_INVALIDE = 0xA008;
inline constexpr Statut MGC_ERR_AUTHENTIFICATION = 0xA009;
inline constexpr Statut MGC_ERR_PAS_ORBILE = 0xA00A;
inline constexpr Statut MGC_ERR_ORBILE_ARRACHEE = 0xA00B;
inline constexpr Statut MGC_ERR_CARTE_DISPOSITIF = 0xA00D;
inline constexpr Statut MGC_ERR_GENERALE = 0xA00E;
inline constexpr Statut MGC_ERR_LECTEUR_EXCLUSIF = 0xA00F;
inline constexpr Statut MGC_ERR_SESSION_REFUSEE = 0xA010;
inline constexpr Statut MGC_ERR_CARTE_ABSENTE = 0xA011;
inline constexpr Statut MGC_ERR_CARTE_INUTILISABLE = 0xA012;
inline constexpr Statut MGC_ERR_PKCS11_CHARGEMENT = 0xA013;
inline constexpr Statut MGC_ERR_DETECTION = 0xA014;
inline constexpr Statut MGC_ERR_NUMSERIE_CPS = 0xA024;
inline constexpr Statut MGC_ERR_NOM_CPS = 0xA100;
inline constexpr Statut MGC_ERR_NOM_ORBILE = 0xA101;
inline constexpr Statut MGC_ERR_TAILLE_SORTIE = 0xA104;
inline constexpr Statut MGC_ERR_POINTEUR_NUL = 0xA105;
inline constexpr Statut MGC_ERR_MODE_AUTHENTIFICATION = 0xA106;
inline constexpr Statut MGC_ERR_FORCAGE_AUTHENTIFICATION = 0xA108;
inline constexpr Statut MGC_ERR_NOM_OBJET_SECURITE = 0xA109;
inline constexpr Statut MGC_ERR_TAILLE = MGC_ERR_NOMBRE_CONFIG;  // 0xA10A
inline constexpr Statut MGC_ERR_ALEA = 0xA10F;
inline constexpr Statut MGC_ERR_NUMSERIE = 0xA110;
inline constexpr Statut MGC_ERR_RESSOURCE_INTROUVABLE = 0xA111;
inline constexpr Statut MGC_ERR_CODE_CACHE_CPS = 0xA112;
inline constexpr Statut MGC_ERR_ALGORITHME = 0xA113;
inline constexpr Statut MGC_ERR_TYPE_CERTIFICAT = 0xA114;
inline constexpr Statut MGC_ERR_SIGNATURE_NULLE = 0xA115;
inline constexpr Statut MGC_ERR_LG_SIGNATURE_NULLE = 0xA116;
inline constexpr Statut MGC_ERR_ETAT_CARTE_NUL = 0xA118;
inline constexpr Statut MGC_ERR_TYPE_CARTE = 0xA124;
inline constexpr Statut MGC_ERR_LG_INFOS_NUL = 0xA125;
inline constexpr Statut MGC_ERR_MEME_LECTEUR = 0xA128;
inline constexpr Statut MGC_ERR_NOM_INFORMATION = 0xA131;
inline constexpr Statut MGC_ERR_INFOS_LECTEUR_NUL = 0xA132;
inline constexpr Statut MGC_ERR_PKCS11_SESSION = 0xA133;
inline constexpr Statut MGC_ERR_PKCS11_DONNEES = 0xA134;
inline constexpr Statut MGC_ERR_PKCS11_SIGNATURE = 0xA135;
inline constexpr Statut MGC_ERR_PKCS11_ARGUMENT = 0xA136;
inline constexpr Statut MGC_ERR_PKCS11_FONCTION = 0xA137;
inline constexpr Statut MGC_ERR_PKCS11_CLE = 0xA138;
inline constexpr Statut MGC_ERR_PKCS11_ETAT = 0xA139;
inline constexpr Statut MGC_ERR_PKCS11_EMBALLAGE = 0xA141;
inline constexpr Statut MGC_ERR_PKCS11_AUTRE = 0xA142;
inline constexpr Statut MGC_ERR_CONTROLE_COUPLES = 0xA143;
inline constexpr Statut MGC_WAR_CPS_ABSENTE = 0xA200;
inline constexpr Statut MGC_WAR_CPS_BLOQUEE = 0xA201;
inline constexpr Statut MGC_WAR_CPS_CODE_FAUX = 0xA202;
inline constexpr Statut MGC_WAR_CPS_CODE_REFUSE = 0xA203;
inline constexpr Statut MGC_WAR_CPS_INVALIDE = 0xA204;
inline constexpr Statut MGC_WAR_TYPE_CPS = 0xA205;
inline constexpr Statut MGC_WAR_CPS_ARRACHEE = 0xA206;
inline constexpr Statut MGC_WAR_ACCES_CPS = 0xA207;
inline constexpr Statut MGC_WAR_TERMINAL = 0xA208;
inline constexpr Statut MGC_WAR_CARTE_DISPOSITIF = 0xA209;
inline constexpr Statut MGC_WAR_CODE_CACHE_CPS = 0xA20A;
inline constexpr Statut MGC_WAR_TERMINAL_REDEMARRE = 0xA211;
inline constexpr Statut MGC_WAR_SANS_SITUATION = 0xA212;

// Contexts of a conversion: the card the status is about.
inline constexpr uint16_t CONTEXTE_ORBILE = 0;
inline constexpr uint16_t CONTEXTE_CPS = 1;
inline constexpr uint16_t CONTEXTE_LECTEUR = 2;
// Forms of the CPS context: an error, or a warning (the CPS only protects another read).
inline constexpr uint16_t FORME_ERREUR = 0;
inline constexpr uint16_t FORME_AVERTISSEMENT = 1;

// A card access layer's result in the family. 0 stays 0; otherwise its low byte decides, with
// the context and, where the CPS only protects, the form. The reader-access manager's error
// (0xC0) is replaced by that manager's own last error for the reader, unconverted.
Statut usConvCRTOR_CRMGC(Statut usResultat, uint16_t usLecteur, uint16_t usContexte, uint16_t usForme);

// True for a warning of the family, or for any other code whose low byte is 0 (the card access
// layer's success, whatever card-state bits its high byte carries).
constexpr bool notError(Statut s) {
  return (s & 0xF000) == 0xA000 ? (s & 0xFF00) == 0xA200 : (s & 0xFF) == 0;
}
constexpr bool warnMGC(Statut s) { return (s & 0xFF00) == 0xA200; }

// A date of the card management: day, month (1..12), year with its century. All three 0: not
// filled.
struct DateMGC {
  uint8_t jour;
  uint8_t mois;
  int16_t annee;
  bool operator==(const DateMGC&) const = default;
};
static_assert(sizeof(DateMGC) == 4);

// Today on the workstation, from its local time.
void Date_PdT(DateMGC* pDate);

// The module's function entry and exit lines ("MGC", debug priority).
void entree_mgc(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sortie_mgc(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace carte
