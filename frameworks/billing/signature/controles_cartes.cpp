// The controls of the cards before a signature: the CPS card's situation (its billing
// identifier, its right to sign invoices or batches) and the patient card's NIR.
#include <cstdio>
#include <cstring>

#include "api_mgc.h"
#include "cadre_kob.h"
#include "allocation_kob.h"
#include "codec_zone.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "gestion_cartes.h"
#include "lecteur_parc.h"
#include "portabilite.h"
#include "services_signature.h"
#include "signature_cartes.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint8_t FORMAT_EXPORT = 1;
constexpr uint8_t CONTROLE_COUPLES = 1;
constexpr uint8_t MODE_TERMINAL = 3;
constexpr uint16_t MGC_TERMINAL_REDEMARRE = 0xA211;
constexpr uint16_t GROUPE_CARTE_VITALE = 101;
constexpr uint8_t CHAMP_NIR = 8;
constexpr std::size_t LG_NIR = 13;

constexpr ServicesSignature SERVICES_REELS{&usLECLireDV};
const ServicesSignature* services_en_place = &SERVICES_REELS;

}  // namespace

const ServicesSignature& services_signature() { return *services_en_place; }
namespace essai {
void remplacer_services_signature(const ServicesSignature* services) {
  services_en_place = services != nullptr ? services : &SERVICES_REELS;
}
}  // namespace essai

Statut usControleExportCPS(const uint8_t* e, uint64_t lg, uint8_t ucNumSituation,
                           const char* pcIdFacturation, uint8_t ucUsage) {
  KOB_GARDE();
  if (e == nullptr || lg <= LG_ENTETE_EXPORT_CPS) return KOB_ERR_SITUATION_ABSENTE;
  const uint64_t categorie = (e[5] - '0') * 10u + (e[6] - '0');
  if (ucUsage == USAGE_CPS_LOT && categorie == 2) {
    for (uint64_t o = LG_ENTETE_EXPORT_CPS; o + LG_SITUATION_EXPORT_CPS <= lg; o += LG_SITUATION_EXPORT_CPS)
      if (e[o + 116] == '1') return KOB_OK;
    return KOB_ERR_SITUATION_INTERDITE;
  }
  for (uint64_t o = LG_ENTETE_EXPORT_CPS; o + LG_SITUATION_EXPORT_CPS <= lg; o += LG_SITUATION_EXPORT_CPS) {
    const uint8_t* s = e + o;
    if (s[0] != ucNumSituation) continue;
    if (pcIdFacturation == nullptr || std::memcmp(s + 65, pcIdFacturation, 8) != 0) {
      tracer(MODULE, NIVEAU_ERREUR, "%s",
             "ERREUR : identifiant de facturation transmis différent de celui en carte"_w1252.c_str());
      tracer(MODULE, NIVEAU_ERREUR, "Numéro logique de situation : %d"_w1252.c_str(), ucNumSituation);
      if (pcIdFacturation != nullptr)
        usCS_traceBin(reinterpret_cast<const uint8_t*>(pcIdFacturation), 8, "%s",
                      "Identifiant de facturation dans la facture:");
      usCS_traceBin(s + 65, 8, "%s", "Identifiant de facturation dans la CPS:");
      return KOB_ERR_IDENTIFIANT_FACTURATION;
    }
    if (ucUsage == USAGE_CPS_FACTURE) return s[115] == '0' ? KOB_ERR_SITUATION_INTERDITE : KOB_OK;
    if (ucUsage == USAGE_CPS_LOT) return s[116] == '0' ? KOB_ERR_SITUATION_INTERDITE : KOB_OK;
    return KOB_ERR_ZONE;
  }
  return KOB_ERR_SITUATION_ABSENTE;
}

Statut usControlesSecurisationCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                  uint8_t ucModeAcces, const char* pcCodePorteur,
                                  uint8_t ucNumSituation, const char* pcIdFacturation,
                                  uint8_t ucUsage, char* pcTypeCarte, uint8_t* pucNumSerie,
                                  uint8_t* pucOctetLot, uint8_t* pucDonneesLot) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationCPS >> IN");
  void* sortie = nullptr;
  uint64_t lg = 0;
  uint64_t handle = 0;
  uint16_t s = MGC_LireCPS(pcNomRessourcePS, pcCodePorteur, FORMAT_EXPORT, CONTROLE_COUPLES, &sortie, &lg, &handle);
  const auto* export_cps = static_cast<const uint8_t*>(sortie);
  tracer(MODULE, NIVEAU_DEBUG, "Appel MGC_LireCPS, retour=0x%04x", s);
  if (ucModeAcces == MODE_TERMINAL && s == MGC_TERMINAL_REDEMARRE) {
    if (pcNomRessourceLecteur != nullptr && pcNomRessourceLecteur[0] != 0)
      usSPUpdateEtatConfigLecteur(pcNomRessourceLecteur, "1");
    else
      tracer(MODULE, NIVEAU_ERREUR,
             "Attention : pcNomRessourceLecteur non renseigne => lecteur non enregistre dans le suivi de parc");
    s = 0;
  }
  uint8_t type = 0;
  Statut r = usConverCodeRetourMGC(s, &type);
  if (r == KOB_OK) {
    // The export always carries its 95-byte header; one too short for its first 38 bytes has no
    // situation either.
    if (export_cps == nullptr || lg < 8 + LG_DONNEES_LOT_CPS) {
      r = KOB_ERR_SITUATION_ABSENTE;
    } else if (ucUsage == USAGE_CPS_LOT) {
      if (pucOctetLot != nullptr) *pucOctetLot = export_cps[7];
      if (pucDonneesLot != nullptr) std::memcpy(pucDonneesLot, export_cps + 8, LG_DONNEES_LOT_CPS);
    } else {
      if (pcTypeCarte != nullptr) *pcTypeCarte = static_cast<char>(export_cps[0]);
      if (pucNumSerie != nullptr) std::memcpy(pucNumSerie, export_cps + 1, 4);
    }
    if (r == KOB_OK) r = usControleExportCPS(export_cps, lg, ucNumSituation, pcIdFacturation, ucUsage);
  }
  if (handle != 0) MGC_LibererRessource(handle);
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationCPS << OUT usResultat = 0x%04X", r);
  return r;
}

Statut usControlesSecurisationOrbile(char* pcTravail1, const char* pcNomLecteur, char* pcTravail2,
                                     const char* pcNirAttendu, char* pcTypeFlux,
                                     uint8_t* pucNumSerie) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationOrbile >> IN");
  char date[16] = {};
  std::size_t taille = sizeof date;
  donneDateHeure(date, &taille, "%Y%m%d");
  uint8_t* bloc = nullptr;
  uint64_t taille_bloc = 0;
  ZData zone{1, &bloc, &taille_bloc};
  Statut r = services_signature().lire_dv(pcTravail1, pcNomLecteur, pcTravail2, date, pcTypeFlux,
                                          pucNumSerie, &zone, 0, 1);
  if (r == KOB_OK) {
    if (pcNirAttendu != nullptr)
      usCS_traceBin(reinterpret_cast<const uint8_t*>(pcNirAttendu), LG_NIR, "%s", "NIR transmis : ");
    PositionZData pos{};
    uint64_t lg = 0;
    uint8_t nir[LG_NIR] = {};
    const bool lu = bloc != nullptr &&
                    usMANGetAdresseChamp(GROUPE_CARTE_VITALE, 1, CHAMP_NIR, zone, &pos, &lg) == KOB_OK &&
                    lg >= LG_NIR && usFSEGetValeurChampB2(zone, pos, LG_NIR, nir) == KOB_OK;
    if (!lu || pcNirAttendu == nullptr || std::memcmp(nir, pcNirAttendu, LG_NIR) != 0) r = KOB_ERR_NIR_CARTE;
  }
  if (bloc != nullptr) KOB_LibererZoneMem(bloc);
  tracer(MODULE, NIVEAU_INFO, "usControlesSecurisationOrbile << OUT usResultat = 0x%04X", r);
  return r;
}

}  // namespace kob
