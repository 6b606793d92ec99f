// KOB_LireCartePS: the CPS card read through the card management, in three fixed stages: the
// card management's read (record in its output format 1), the table conversion of reader
// function 20 into the output zone, and the business script KOB_SCRIPTLireCPS_OUT on the finished
// zone. Only a status of 0 goes from one stage to the next: a converted warning ends the read too.
#include <cstring>

#include "api_mgc.h"
#include "appel_script.h"
#include "cadre_operation.h"
#include "chiffrement.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "services_attendus.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM_OPERATION = "KOB_LireCartePS";
constexpr uint16_t CARTE_PATIENT = 1, CARTE_PS = 2;
constexpr uint8_t FORMAT_TEXTE = 1, CONTROLE_COUPLES = 1;

// The card management reports a mode 4 (a PC/SC channel of a manager that counts them as reader
// terminals) as 3.
uint8_t mode_acces(const carte::InfosLecteur& i) { return i.mode_acces == 4 ? MODE_ACCES_TERMINAL : i.mode_acces; }

}  // namespace

Statut usSCRIPTLireCPS(ZData* ptZDataOut) {
  if (ptZDataOut == nullptr || ptZDataOut->TZData == nullptr || ptZDataOut->TZData[0] == nullptr)
    return KOB_ERR_EXECUTION_SCRIPT;
  ZoneScript zone;
  if (const Statut s = zone.enregistrer(ptZDataOut->TZData[0], ptZDataOut->TTailleZone[0], 1, "ZoneCPSOut");
      s != KOB_OK)
    return s;
  AppelScript appel;
  return appel.appeler("KOB_SCRIPTLireCPS_OUT", {});
}

Statut usLECLireCartePS(char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                        ZData* ptZDataOut) {
  const ServicesLecteur& mgc = services_lecteur();
  carte::InfosLecteur cps{};
  uint8_t nature = 0;
  Statut s = usConverCodeRetourMGC(mgc.infos_lecteur(pcNomRessourcePS, CARTE_PS, &cps, nullptr, nullptr), &nature);
  const uint8_t mode = mode_acces(cps);
  if (s == KOB_OK && mode == MODE_ACCES_TERMINAL) {
    // Only an unknown patient-card resource stops the read here.
    carte::InfosLecteur patient{};
    const uint16_t code = mgc.infos_lecteur(pcNomRessourceLecteur, CARTE_PATIENT, &patient, nullptr, nullptr);
    if (usConverCodeRetourMGC(code, &nature) == KOB_ERR_RESSOURCE_INCONNUE) s = KOB_ERR_RESSOURCE_INCONNUE;
  }
  if (s == KOB_OK) {
    tracer(MODULE, NIVEAU_DEBUG, "pcNomRessourcePS = %s, stInfosLecteurCPS.nom_ressource = %s", pcNomRessourcePS,
           cps.nom_ressource);
    std::memcpy(pcNomRessourcePS, cps.nom_ressource, strnlen(cps.nom_ressource, TAILLE_NOM_RESSOURCE));
    pcNomRessourcePS[strnlen(cps.nom_ressource, TAILLE_NOM_RESSOURCE)] = '\0';
    if (mode == MODE_ACCES_TERMINAL) {
      s = usLECControleTrelmEtParametres(pcNomRessourcePS, pcNomRessourceLecteur, NOM_OPERATION);
    } else if (mode == MODE_ACCES_PCSC_TRELM) {
      tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : accès à un lecteur PC/SC via le TRELM interdit"_w1252.c_str());
      s = KOB_ERR_RESSOURCE_INCONNUE;
    } else if (mode != MODE_ACCES_PCSC) {
      tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : mode accès lecteur inconnu"_w1252.c_str());
      s = KOB_ERR_ZONE;
    }
  }
  uint64_t handle = 0;
  if (s == KOB_OK) {
    usSetSeed(pcNomRessourcePS);
    void* donnees = nullptr;
    uint64_t taille = 0;
    uint16_t code = MGC_LireCPS(pcNomRessourcePS, pcCodePorteur, FORMAT_TEXTE, CONTROLE_COUPLES, &donnees, &taille,
                                &handle);
    tracer(MODULE, NIVEAU_DEBUG, "Appel MGC_LireCPS, cr=0x%04X", code);
    // A reader terminal that restarted powered the card again: the read stands, and the reader's
    // configuration is to be read again.
    if (code == MGC_TERMINAL_REDEMARRE && mode == MODE_ACCES_TERMINAL) {
      if (pcNomRessourceLecteur != nullptr) usSPUpdateEtatConfigLecteur(pcNomRessourceLecteur, "1");
      code = 0;
    }
    s = usConverCodeRetourMGC(code, &nature);
    if (s == KOB_OK)
      s = usLECConverMsgLecteurDataOut(FONCTION_LECTURE_CPS, static_cast<const uint8_t*>(donnees), taille,
                                       ptZDataOut);
  }
  if (handle != 0) MGC_LibererRessource(handle);
  if (s == KOB_OK) s = usSCRIPTLireCPS(ptZDataOut);
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", s);
  return s;
}

}  // namespace kob

uint16_t KOB_LireCartePS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  using namespace kob;
  return operation(
      NOM_OPERATION, [&] { usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&]() -> Statut {
        Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
        // A name is copied whole into its buffer, never cut: a longer one is refused.
        char nom[TAILLE_NOM_RESSOURCE + 1] = {};
        if (s == KOB_OK) s = usIAChaineVideSiEntreeNulle(pcNomRessourcePS, nom, sizeof nom);
        if (s != KOB_OK) return s;
        ZData zone{1, pZDataOut, pszTailleDataOut};
        return usLECLireCartePS(nom, pcNomRessourceLecteur, pcCodePorteur, &zone);
      });
}
