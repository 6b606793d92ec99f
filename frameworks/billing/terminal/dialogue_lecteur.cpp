// One dialogue with a reader terminal (terminal_kob.h). The order is fixed so that whatever
// fails, exclusivity is released when it was taken and the session closed when it was opened,
// and the first failure is what the caller sees.
#include <algorithm>

#include "api_lecteurs.h"
#include "cadre_kob.h"
#include "gestion_cartes.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "terminal_kob.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t COUPLEUR_TERMINAL = 1;
constexpr uint16_t ATTENTE_ECHANGE = 0xFFFF;

// The answer's status byte: 0 accepted; 1 refused, the reason reported when the function allows
// that answer length; anything else malformed.
Statut verifier_reponse(uint8_t fonction, const uint8_t* reponse, uint64_t recu) {
  if (recu == 0) return KOB_ERR_REPONSE_LECTEUR;
  tracer(MODULE, NIVEAU_DEBUG, "Taille reelle message sortie = %u", static_cast<unsigned>(recu));
  vLECTracerMessage("pcMsgOut", reponse, recu);
  if (reponse[0] == REPONSE_ACCEPTEE) return KOB_OK;
  if (reponse[0] != REPONSE_REFUSEE) return KOB_ERR_REPONSE_LECTEUR;
  const Statut r = usLECVerifLongueurMessageLecteur(fonction, recu);
  if (r != KOB_OK) return r;
  // A refusal carries its reason in byte 1; a refusal of one byte has none to give.
  return recu >= 2 ? static_cast<Statut>(KOB_ERR_LECTEUR + reponse[1]) : KOB_ERR_REPONSE_LECTEUR;
}

}  // namespace

Statut usLECDialogue(const char* pcLibelle, const char* pcNomRessource, uint8_t ucModeExclusivite,
                     uint8_t ucNumFonction, uint8_t* pucMsgIn, uint16_t usTailleMsgIn, uint8_t* pucMsgOut,
                     uint64_t* pulTailleMsgOut, uint8_t bModeTL) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usLECDialogue >> IN");
  Statut r = KOB_OK;
  if (usTailleMsgIn == 0 || pucMsgIn == nullptr || pucMsgOut == nullptr || pulTailleMsgOut == nullptr ||
      *pulTailleMsgOut == 0)
    r = KOB_ERR_ZONE;
  if (r == KOB_OK && bModeTL == 0) {
    r = usLECCtrlLAD(1, pcNomRessource);
    if (r != KOB_OK) r = usLECCtrlLAD(0, pcNomRessource);
  }
  uint16_t lecteur = 0, session = 0;
  if (r == KOB_OK) {
    const carte::EtatMGC& mgc = carte::etat_mgc();
    r = L_Init(pcNomRessource, COUPLEUR_TERMINAL, mgc.tempoExcluOT, mgc.repetitionExcluOT, &lecteur);
  }
  bool ouverte = false;
  if (r == KOB_OK) {
    GEST_GestionExterne();
    uint8_t octet = 0;
    r = usConverCodeRetourTorval(GEST_OuvrirSession(lecteur, pcLibelle, &session, &octet), lecteur);
    tracer(MODULE, NIVEAU_DEBUG, "OuvrirSession : usResultat = %u", r);
    ouverte = r == KOB_OK;
  }
  bool exclusive = false;
  if (ouverte) {
    r = usLECPoseExclusivite(session, ucModeExclusivite, lecteur, bModeTL);
    exclusive = r == KOB_OK;
  }
  if (exclusive) {
    tracer(MODULE, NIVEAU_DEBUG, "Taille du message vers le lecteur = %u", usTailleMsgIn);
    vLECTracerMessage("pcMsgIn", pucMsgIn, usTailleMsgIn);
    tracer(MODULE, NIVEAU_DEBUG, "Taille max message sortie = %lu", static_cast<unsigned long>(*pulTailleMsgOut));
    // The card access layer counts on 16 bits: it is never offered more room than that.
    uint16_t recu = static_cast<uint16_t>(std::min<uint64_t>(*pulTailleMsgOut, 0xFFFF));
    const uint16_t place = recu;
    r = usConverCodeRetourTorval(
        GEST_Echange(lecteur, session, ATTENTE_ECHANGE, pucMsgIn, usTailleMsgIn, pucMsgOut, &recu), lecteur);
    // The layer never reports more than the room it was given; more is taken as that room.
    *pulTailleMsgOut = std::min(recu, place);
    if (r == KOB_OK) r = verifier_reponse(ucNumFonction, pucMsgOut, *pulTailleMsgOut);
    const Statut fin = usConverCodeRetourTorval(GEST_FinExclu(lecteur), lecteur);
    if (r == KOB_OK) r = fin;
  }
  if (ouverte) {
    const Statut fermeture = usConverCodeRetourTorval(GEST_FermerSession(lecteur, session), lecteur);
    if (r == KOB_OK) r = fermeture;
  }
  tracer(MODULE, NIVEAU_INFO, "usLECDialogue << OUT");
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob
