#pragma once
// What the unloads from the portable reader terminal and its erasing share: the entry layer (the
// PS resource resolved by the card management, the access mode, the CPS card read with its code)
// and the session layer's pieces (parameter checks, the request, the end of dialogue).
//
// The request, first message of every unload and of the erasing, sized by the message tables for
// its reader function:
//
//   0  01 04 00 00   4 kind of request   5 01 (request)
//   6  reader product code of the PS resource (2 in TL mode, 0 when the table lacks the name)
//   7  01            8 the card context (43 bytes)
//   51 the carrier code on 12 characters, space padded (never dumped: "**" in every trace)
//   63 the billing identifier on 9 characters, space padded
//   72 erasing only: the three characters of the kind of data
//
// The end of dialogue is 01 04 00 02 after a successful record loop, 01 04 00 01 after a failed
// one. Every buffer that held the code is zeroed before it is released.
#include <cstdint>
#include <memory>

#include "services_attendus.h"
#include "session_chargement.h"
#include "statuts_kob.h"
#include "terminal_kob.h"
#include "zdata.h"

namespace kob::dechargement {

inline constexpr uint16_t TAILLE_NOM = TAILLE_NOM_TL;
inline constexpr uint16_t TAILLE_IDENTIFIANT = 9;
inline constexpr uint16_t POSITION_CODE = 51;
inline constexpr uint16_t POSITION_IDENTIFIANT = 63;
inline constexpr uint16_t TAILLE_DEMANDE = 72;
inline constexpr uint16_t POSITION_CONTEXTE_REPONSE = 2;
inline constexpr uint8_t STATUT_SUCCES = 0x00, STATUT_ERREUR = 0x01;
inline constexpr uint8_t CODE_DONNEES = 0x04, CODE_RIEN = 0x05;
inline constexpr Statut KOB_ERR_SERIE_EN_COURS = 0xFF00;

// The resources of an unload as the entry layer leaves them for the session layer.
struct Ressources {
  char nom_ps[TAILLE_NOM + 1] = {};
  char nom_lecteur[TAILLE_NOM + 1] = {};
  uint8_t mode_tl = 0;
  // In TL mode, when the extended terminal description was asked: the terminal as fleet tracking
  // records it (maker and model from the description, the fictitious PC/SC serial of the PS
  // resource). Empty otherwise.
  InfoLecteurPCSC parc;
};

// Entry steps: the two names copied (a null one empty), the PS resource asked of the card
// management (kind 2) and replaced by the name it gives, the access mode (2, or 1 without " TL ":
// 0xFF23; 1 with it: TL mode). The card management's status converted otherwise. With
// `description_etendue` the extended terminal description is asked first (without it again when
// that fails), and in TL mode it fills the fleet-tracking record.
Statut resoudre_ressources(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, Ressources* r,
                           bool description_etendue = false);
// The CPS card read with its code (output format 1, billing-situation control 1), its resource
// handle released; a failure that converts into a warning-with-data (category 3) is no failure.
Statut lire_cps(const Ressources& r, const char* pcCodePorteur);
// That read as the card management makes it (MGC_LireCPS), in one place that tests whose rig
// holds no CPS card behind a terminal on PC/SC replace.
using LectureCPS = uint16_t (*)(const char* pcNomRessource, const char* pcCode, uint8_t ucFormat,
                                uint8_t ucControleCouples, void** ppDonnees, uint64_t* pulTaille, uint64_t* pulHandle);
namespace essai {
// Null restores MGC_LireCPS.
void remplacer_lecture_cps(LectureCPS lecture);
}  // namespace essai

// Session step 1: in TL mode only the PS name (given, at most 256 characters); otherwise the
// manager's resource check under the application name. Then, when `compter_identifiant`, the
// billing identifier of exactly 9 characters. 0xF802 or the check's status.
Statut controler_parametres(const Ressources& r, const char* pcLibelle, const char* pcIdentifiant,
                            bool compter_identifiant);
// Session step 2: the reader initialised on the PS resource, coupler 1, with the terminal
// exclusivity delay and repetition count; *pusLecteur the handle.
Statut initialiser_lecteur(const Ressources& r, uint16_t* pusLecteur);

// The request of the function into `message` (sized by the tables for the function, at least
// 72 bytes): header, kind, product code, context of the session, code field, identifier.
// *pusTaille 72. 0xF802 for a code over 12 characters; the context insertion's status.
Statut construire_demande(const chargement::Liaison& l, const Ressources& r, uint8_t ucNature,
                          const char* pcCodePorteur, const char* pcIdentifiant, chargement::Tampon& message,
                          uint16_t* pusTaille);
// The request's buffer for the function (0xF801 without memory).
Statut allouer_demande(uint8_t ucFonction, std::unique_ptr<chargement::Tampon>* message);

// The request of the function and kind exchanged (sized by the tables, answer buffer of the
// function's answer size) and its answer evaluated: the length check of the function; status 01
// 0xF000 + code, the context not written back; otherwise the context written back; 00 05 nothing
// to unload (0, *pbDonnees false); 00 04 data announced (*pbDonnees true, the context writing's
// failure then the result, the answer left in *reponse, *pusRecu bytes, for the caller's
// counters); anything else 0xF000 + code.
Statut demander(const chargement::Liaison& l, const Ressources& r, uint8_t ucFonction, uint8_t ucNature,
                const char* pcCodePorteur, const char* pcIdentifiant, std::unique_ptr<chargement::Tampon>* reponse,
                uint16_t* pusRecu, bool* pbDonnees);

// A record answer: under `usMinimum` bytes 0xF0FF; status 01 the context written back and 0xF000
// + code; status 00 with a code up to `ucCodeMax` 0; anything else 0xF0FF.
Statut controler_enregistrement(const chargement::Liaison& l, const uint8_t* pucReponse, uint16_t usRecu,
                                uint16_t usMinimum, uint8_t ucCodeMax);

// The end of dialogue after the record loop whose result is `boucle`: failed marker when it is
// not 0, the exchange, its answer (2 bytes or more: context written back and 0xF000 + code; 1
// byte: 0; none: 0xF0FF). The loop's result first, else the end of dialogue's.
Statut fin_dialogue(const chargement::Liaison& l, Statut boucle);

// The output kept up to the end of data: with an end offset of 0 its block (when allocated) is
// freed and the count is the end's block index; otherwise the count goes to the end's block and
// that block's size is the end offset. A zone without arrays or blocks is left as it is.
void rogner_sortie(ZData* ptZData, PositionZData tFin);

// The body of an unload under the reader's resources and the read CPS card.
using CorpsDechargement = Statut (*)(const Ressources& r, const char* pcCodePorteur,
                                     const char* pcNumFact, ZData* sortie);
// An exported unload: the resources resolved, the output arguments checked (and reset on a
// failure once checked), the CPS card read with its code, then the body over the output zones.
uint16_t entree_dechargement(const char* nom, const char* pcNomRessourcePS,
                             const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                             const char* pcNumFact, int16_t* psNbZDataOut, uint8_t** TZDataOut,
                             uint64_t* TTailleZoneOut, CorpsDechargement corps,
                             bool description_etendue = false);

// The body of an unload that takes an input zone: also the input (one block) and the number of
// its registration as the scripts' memory zone "ZoneEntree".
using CorpsDechargementEntree = Statut (*)(const Ressources& r, const char* pcCodePorteur, const char* pcNumFact,
                                           ZData entree, uint16_t usZoneEntree, ZData* sortie);
// The same entry with an input zone: the extended terminal description asked first; after the
// output arguments, the input (exactly one block: 0xF802 for another count or no arrays, 0xF803
// for a null block or a bad size); the input block registered as "ZoneEntree" around the body.
uint16_t entree_dechargement_avec_entree(const char* nom, const char* pcNomRessourcePS,
                                         const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                                         const char* pcNumFact, int16_t sNbZDataIn, uint8_t** TZDataIn,
                                         uint64_t* TTailleZoneIn, int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                         uint64_t* TTailleZoneOut, CorpsDechargementEntree corps);

}  // namespace kob::dechargement
