// Opening and closing of the reader-access manager at the start and end of the framework: its
// versions, its resources copied into the reader-product configuration table, and a global
// session held for the framework's whole life (a workaround of a platform fault, named in the
// traces "CONTOURNEMENT Incident APPLE"). A failure here never fails the initialisation: it is
// kept in usEtatTRELM and the next initialisation tries again.
#include "trelm_kob.h"

#include <cstring>

#include "cadre_kob.h"
#include "cp1252.h"
#include "client_trelm.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "recherches/recherches_lecteur.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE_TRELM = 0;

struct SessionGlobale {
  uint16_t usNumSessionGlobale = 0;
  // Set only when this process's opening answered 0: the end closes only a session it opened.
  bool ouverte = false;
};
SessionGlobale& session_globale() {
  static SessionGlobale s;
  return s;
}

// The resources of the manager copied into the configuration table, the global session opened
// on the first reader of the manager (channel type 1).
Statut copier_ressources(const uint8_t* table, uint16_t nombre) {
  const carte::ProceduresTrelm& p = carte::procedures_trelm();
  bool session_essayee = false;
  for (uint16_t i = 0; i < nombre; ++i) {
    const uint8_t* r = table + i * trelm::TAILLE_RESSOURCE;
    char nom[trelm::TAILLE_NOM] = {};
    std::memcpy(nom, r + trelm::OFFSET_ALIAS, trelm::TAILLE_NOM - 1);
    const uint8_t type = r[trelm::OFFSET_TYPE_CANAL];
    if (const Statut s = usGTAddLAD(nom, r[trelm::OFFSET_LAD], r[trelm::OFFSET_PAD], type,
                                    r[trelm::OFFSET_INDEX_CANAL]);
        s != 0)
      return s;
    if (session_essayee || type != trelm::CANAL_LECTEUR_TRELM) continue;
    tracer(MODULE_TRELM, NIVEAU_INFO,
           "CONTOURNEMENT Incident APPLE =Ouverture session globale TRELM de la session KOB");
    uint8_t octet = 0;
    uint16_t numero = 0;
    const Statut s = p.OuvrirSession("KOBMACOSX", nom, &numero, &octet);
    session_essayee = true;
    if (s == trelm::TRELM_SESSION_DEJA_OUVERTE) {
      tracer(MODULE_TRELM, NIVEAU_INFO,
             "CONTOURNEMENT Incident APPLE =Ouverture session globale TRELM de la session KOB "
             "deja effectue");
      continue;
    }
    if (s != 0) return s;
    session_globale() = {numero, true};
  }
  return 0;
}

}  // namespace

Statut usLECInitConfigPdt(VersionsProduit* pstVersions) {
  KOB_GARDE();
  tracer(MODULE_TRELM, NIVEAU_INFO, "usLECInitConfigPdt >> IN");
  Statut statut = usLECLireVersionTrelmVRM(pstVersions);
  tracer(MODULE_TRELM, NIVEAU_DEBUG, "pstVersions->pcTrelm = %s",
         pstVersions != nullptr ? pstVersions->szTrelm[0] : "");
  const carte::ProceduresTrelm& p = carte::procedures_trelm();
  uint16_t nombre = 0;
  if (statut == 0) {
    statut = p.DonneNombreRessources(&nombre);
    tracer(MODULE_TRELM, NIVEAU_DEBUG, "usNbRessources = %hu", nombre);
  }
  if (statut == 0) {
    const auto taille = static_cast<uint16_t>(nombre * trelm::TAILLE_RESSOURCE);
    auto* table = static_cast<uint8_t*>(allouer_zero(taille == 0 ? 1 : taille));
    if (table == nullptr) {
      statut = KOB_ERR_MEMOIRE;
    } else {
      uint16_t n = taille;
      statut = p.DonneTableRessources(table, &n);
      if (n != nombre) {
        tracer(MODULE_TRELM, NIVEAU_ERREUR, "%s",
               "Le nombre d'element dans la table n'est pas égale a celui donne par "
               "DonneNombreRessources."_w1252.c_str());
        statut = KOB_ERR_GENERALE;
      }
      if (statut == 0) statut = copier_ressources(table, nombre);
      liberer(table);
    }
  }
  tracer(MODULE_TRELM, NIVEAU_INFO, "usLECInitConfigPdt << OUT");
  tracer(MODULE_TRELM, NIVEAU_INFO, "usResultat = 0x%04x", statut);
  return statut;
}

Statut usIAInitTrelmEtConfigPdT(VersionsProduit* pstVersions) {
  KOB_GARDE();
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usIAInitTrelmEtConfigPdT >> IN");
  Statut statut = usLECChargerTrelm();
  if (statut == 0) statut = usLECInitConfigPdt(pstVersions);
  if (statut != 0) {
    usLECLibererTrelm();
    usGTSupprTabConfigPdt();
    if ((statut & 0x8000) == 0) statut = TRELM_NON_OUVERT;
  }
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usIAInitTrelmEtConfigPdT << OUT");
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usResultat = 0x%04x", statut);
  return statut;
}

Statut usFermerTrelm() {
  tracer(MODULE_TRELM, NIVEAU_INFO,
         "CONTOURNEMENT Incident APPLE = Fermeture session globale TRELM de la session KOB");
  SessionGlobale& s = session_globale();
  const carte::ProceduresTrelm& p = carte::procedures_trelm();
  if (s.ouverte && p.FermerSession != nullptr) {
    uint16_t non_lu = 0;
    p.FermerSession(s.usNumSessionGlobale, &non_lu);
  }
  s = {};
  const Statut liberation = usLECLibererTrelm();
  return liberation | usGTSupprTabConfigPdt();
}

bool session_globale_ouverte(uint16_t* pusNumero) {
  if (pusNumero != nullptr) *pusNumero = session_globale().usNumSessionGlobale;
  return session_globale().ouverte;
}

}  // namespace kob
