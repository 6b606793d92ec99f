// The answers of the portable terminal's loads (chargement_tla.h), read only within the bytes
// received: a refusal's reason is byte 1 when there is one, an answer too short to hold what it
// must is malformed (0xF0FF).
#include "chargement_tla.h"
#include "message_lecteur.h"
#include "transfert_factures_pdt.h"

namespace kob {

namespace {

constexpr uint8_t NATURE_CONTINUER = 0x00, NATURE_FIN_DIALOGUE = 0x01;
constexpr uint8_t REPONSE_BLOC_TLA_COURTE = 0x02;
constexpr uint8_t NATURE_BLOC_TLA = 0x03;

// Reads byte 1 without a length check, so each caller must first make sure that at least two bytes
// were received. A reason of 0x05 gives KOB_ERR_LECTEUR + 5.
Statut refus(const uint8_t* reponse) { return static_cast<Statut>(KOB_ERR_LECTEUR + reponse[1]); }

}  // namespace

Statut usLECLireReponseDemandeChargement(const uint8_t* pucReponse, uint64_t ulRecu, uint8_t ucNature,
                                         uint8_t* pucKilo) {
  if (pucReponse == nullptr || pucKilo == nullptr || ulRecu < 2) return KOB_ERR_REPONSE_LECTEUR;
  // An acceptance is exactly three bytes: the status, the nature echoed back, then the kilo value.
  if (ulRecu != 3 || pucReponse[0] != REPONSE_ACCEPTEE || pucReponse[1] != ucNature) return refus(pucReponse);
  // The accepted range is 1 to KILO_MAX; outside it *pucKilo keeps the caller's value.
  if (pucReponse[2] == 0 || pucReponse[2] > KILO_MAX) return KOB_ERR_REPONSE_LECTEUR;
  *pucKilo = pucReponse[2];
  return KOB_OK;
}

Statut usLECLireReponseBlocAppli(const uint8_t* pucReponse, uint64_t ulRecu, bool bDernier) {
  if (pucReponse == nullptr || ulRecu < 2) return KOB_ERR_REPONSE_LECTEUR;
  if (pucReponse[0] != REPONSE_ACCEPTEE) return refus(pucReponse);
  const uint8_t attendue = bDernier ? NATURE_FIN_DIALOGUE : NATURE_CONTINUER;
  const uint8_t contraire = bDernier ? NATURE_CONTINUER : NATURE_FIN_DIALOGUE;
  if (pucReponse[1] == attendue) return KOB_OK;
  // The opposite nature means the two sides disagree on whether the dialogue is over: 0x00 after
  // the last block gives KOB_ERR_NATURE_DIALOGUE, while 0x05 is taken as a refusal reason.
  return pucReponse[1] == contraire ? KOB_ERR_NATURE_DIALOGUE : refus(pucReponse);
}

Statut usLECLireReponseBlocTLA(const uint8_t* pucReponse, uint64_t ulRecu) {
  if (pucReponse == nullptr || ulRecu == 0) return KOB_ERR_REPONSE_LECTEUR;
  // A single byte carries no reason, so it must be settled here, before refus could read past it.
  if (ulRecu == 1) return pucReponse[0] == REPONSE_BLOC_TLA_COURTE ? KOB_OK : KOB_ERR_NATURE_DIALOGUE;
  return ulRecu == 2 && pucReponse[0] == REPONSE_ACCEPTEE && pucReponse[1] == NATURE_BLOC_TLA ? KOB_OK
                                                                                              : refus(pucReponse);
}

Statut usLECLireReponseFacturePdT(const uint8_t* pucReponse, uint64_t ulRecu, bool bDernierComplet, bool* pbFin) {
  constexpr uint8_t FIN_DIALOGUE = 0x02;
  if (pbFin == nullptr) return KOB_ERR_ZONE;
  *pbFin = false;
  if (pucReponse == nullptr || ulRecu == 0) return KOB_ERR_REPONSE_LECTEUR;
  if (pucReponse[0] == FIN_DIALOGUE) {
    *pbFin = true;
    // *pbFin stays true even with the error, so a caller can tell an early end from a refusal.
    return bDernierComplet ? KOB_OK : KOB_ERR_NATURE_DIALOGUE;
  }
  if (pucReponse[0] == REPONSE_REFUSEE) return ulRecu >= 2 ? refus(pucReponse) : KOB_ERR_REPONSE_LECTEUR;
  return KOB_OK;
}

}  // namespace kob
