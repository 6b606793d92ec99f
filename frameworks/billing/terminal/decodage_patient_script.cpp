// The V1ter context group of a patient record, converted by the business script
// "KOB_DBContextFactV1Ter" (decodage_patient.h). The position the script gives back is checked
// to lie between the old one and the end of the answer before the decoding goes on.
#include "appel_script.h"
#include "cadre_kob.h"
#include "decodage_patient.h"
#include "message_lecteur.h"

namespace kob {

Statut usLECDechargerV1TerScript(DecodagePatients* pstEtat, const uint8_t* pucReponse, uint64_t ulTaille,
                                 uint64_t* pulPosition) {
  if (pstEtat == nullptr || pucReponse == nullptr || pulPosition == nullptr || pstEtat->zone.TZData == nullptr ||
      pstEtat->zone.TZData[0] == nullptr)
    return KOB_ERR_ZONE;
  DecodagePatients& e = *pstEtat;
  ZoneScript sortie, message;
  Statut r = sortie.enregistrer_groupes(e.zone.TZData[0], e.zone.TTailleZone[0], e.fin.szPosDansMatrice,
                                        "ZoneSortieGrps");
  if (r == KOB_OK) r = message.enregistrer(const_cast<uint8_t*>(pucReponse), ulTaille, 0, "ZoneMsgZones");
  AppelScript appel;
  if (r == KOB_OK) r = appel.statut_creation();
  if (r == KOB_OK) r = appel.appeler("KOB_DBContextFactV1Ter", {INT_TO_JSVAL(static_cast<int32_t>(*pulPosition))});
  int64_t position = 0;
  if (r == KOB_OK) r = appel.lire_entier(0, &position);
  if (r == KOB_OK && (position < 0 || static_cast<uint64_t>(position) < *pulPosition ||
                      static_cast<uint64_t>(position) > ulTaille))
    r = KOB_ERR_REPONSE_LECTEUR;
  if (r == KOB_OK) {
    uint8_t* bloc = nullptr;
    uint64_t ecrit = 0;
    r = sortie.lire_buffer(&bloc, &ecrit);
    if (r == KOB_OK) {
      // A script that resized the zone left another block: the output follows it.
      if (bloc != e.zone.TZData[0]) {
        e.zone.TZData[0] = bloc;
        e.zone.TTailleZone[0] = ecrit;
      }
      *pulPosition = static_cast<uint64_t>(position);
      e.fin.szPosDansMatrice = ecrit;
    }
  }
  message.liberer();
  sortie.liberer();
  return r;
}

}  // namespace kob
