// The CPS card's signature certificate: read through the card management, then trusted only once
// it chains to the CPS authority's roots that the installation names (setting RacinesAutoriteCPS
// of section kob, default acps.pem in the tables directory). The card type, the serial number and
// the validity are read from a certificate that passed that check, never from one that merely
// decodes. The test installation's switch DesactiverControleSignatureCPSTest lets expired test
// cards sign test and demonstration flows; it is traced as an error each time it takes effect.
#include <cstdio>
#include <cstring>
#include <string>

#include "api_mgc.h"
#include "cadre_kob.h"
#include "cms_signature.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "korum.h"
#include "lecteur_parc.h"
#include "services_attendus.h"
#include "signature_cartes.h"

namespace kob {

namespace crypto = thelvane::cryptographie;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr int CERTIFICAT_SIGNATURE = 1;
constexpr uint16_t MGC_ERREUR_CARTE = 0xA00D;

std::time_t instant_fixe = 0;
std::time_t maintenant() { return instant_fixe != 0 ? instant_fixe : std::time(nullptr); }

bool controle_desactive() { return etat_kob().bDesactCrlSigCPS != 0; }

std::string fichier_racines() {
  char chemin[1024] = {};
  KOB_LIE(MC_ulLireChaineKorum)("kob", CLE_RACINES_CPS, chemin, sizeof chemin);
  if (chemin[0] != 0) return chemin;
  const char* tables = etat_kob().pcRepertoireTables;
  if (tables == nullptr || tables[0] == 0) return {};
  std::string c = tables;
  if (c.back() != '/') c += '/';
  return c + FICHIER_RACINES_CPS_DEFAUT;
}

// The certificate chains to the configured roots (the dates left to the callers' own rule).
bool reconnu(const uint8_t* pucCert, uint64_t ulLgCert) {
  const std::string racines = fichier_racines();
  if (crypto::verifier_chaine({pucCert, ulLgCert}, racines, true)) return true;
  tracer(MODULE, NIVEAU_ERREUR, "Certificat CPS non emis par l autorite de confiance (%s)",
         racines.empty() ? "racines non configurees" : racines.c_str());
  return false;
}

}  // namespace

void definir_instant_certificats(std::time_t instant) { instant_fixe = instant; }
std::time_t instant_certificats() { return maintenant(); }

Statut usControleCertCPS(uint16_t usLgCert, const uint8_t* pucCert, char cTypeFlux) {
  KOB_GARDE();
  crypto::CertificatLu lu;
  if (pucCert == nullptr || !crypto::lire_certificat({pucCert, usLgCert}, nullptr, maintenant(), lu))
    return KOB_ERR_CRYPTO;
  if (!lu.usage_non_repudiation) {
    tracer(MODULE, NIVEAU_ERREUR, "Certificat CPS sans usage de non-repudiation");
    return KOB_ERR_CRYPTO;
  }
  if (!reconnu(pucCert, usLgCert)) return KOB_ERR_CRYPTO;
  if (controle_desactive() && (cTypeFlux == 'D' || cTypeFlux == 'T')) {
    tracer(MODULE, NIVEAU_ERREUR,
           "ATTENTION : controle des dates du certificat CPS desactive (DesactiverControleSignatureCPSTest)");
    return KOB_OK;
  }
  if (!lu.dans_validite) {
    tracer(MODULE, NIVEAU_ERREUR, "Certificat CPS hors de ses dates de validite");
    return KOB_ERR_CRYPTO;
  }
  return KOB_OK;
}

Statut usConvNumSer(const char* pcTexte, uint8_t* pucNumSerie, char* pcNumSerieTexte) {
  KOB_GARDE();
  if (pcTexte == nullptr || pucNumSerie == nullptr || pcNumSerieTexte == nullptr) return KOB_ERR_CRYPTO;
  const char* barre = std::strrchr(pcTexte, '/');
  if (barre == nullptr || std::strlen(barre + 1) != 10) return KOB_ERR_CRYPTO;
  uint64_t valeur = 0;
  for (int i = 1; i <= 10; ++i) {
    if (barre[i] < '0' || barre[i] > '9') return KOB_ERR_CRYPTO;
    valeur = valeur * 10 + static_cast<uint64_t>(barre[i] - '0');
  }
  // Four bytes hold the number only up to 4294967295.
  if (valeur > 0xFFFFFFFFu) return KOB_ERR_CRYPTO;
  for (int i = 0; i < 4; ++i) pucNumSerie[i] = static_cast<uint8_t>(valeur >> (24 - 8 * i));
  std::memset(pcNumSerieTexte, '0', 10);
  std::memcpy(pcNumSerieTexte + 10, barre + 1, 10);
  pcNumSerieTexte[20] = 0;
  return KOB_OK;
}

Statut usExtractDonnDuCertifCPS(const uint8_t* pucCert, uint64_t ulLgCert, char* pcTypeCarte,
                                uint8_t* pucNumSerie, char* pcNumSerieTexte) {
  KOB_GARDE();
  crypto::CertificatLu lu;
  if (pucCert == nullptr || pcTypeCarte == nullptr ||
      !crypto::lire_certificat({pucCert, ulLgCert}, OID_NUMERO_SERIE_CPS, maintenant(), lu) ||
      !lu.nom_emetteur_lu || !reconnu(pucCert, ulLgCert))
    return KOB_ERR_CRYPTO;
  *pcTypeCarte = lu.nom_emetteur.rfind("TEST", 0) == 0 ? 'T' : 'R';
  if (!lu.extension_trouvee) return KOB_ERR_CRYPTO;
  return usConvNumSer(lu.extension.c_str(), pucNumSerie, pcNumSerieTexte);
}

Statut usLireCertificatCPS(const char* pcNomRessourcePS, char cTypeFlux, uint16_t* pusLgCert,
                           uint8_t** ppucCert, uint64_t* pulHandle) {
  KOB_GARDE();
  if (pusLgCert == nullptr || ppucCert == nullptr || pulHandle == nullptr) return KOB_ERR_ZONE;
  uint16_t s = MGC_LireCertificatCPS(pcNomRessourcePS, CERTIFICAT_SIGNATURE, pusLgCert, ppucCert, pulHandle);
  if (s == MGC_ERREUR_CARTE) {
    // The reader terminal may have restarted: it is recorded in fleet tracking and asked again.
    if (pcNomRessourcePS != nullptr && pcNomRessourcePS[0] != 0)
      usSPUpdateEtatConfigLecteur(pcNomRessourcePS, "1");
    else
      tracer(MODULE, NIVEAU_ERREUR,
             "Atention : pcNomRessourcePS non renseigne => lecteur non enregistre dans le suivi de parc");
    tracer(MODULE, NIVEAU_ERREUR, "Reboot TL : on retente l'appel MGC_LireCetificatCPS");
    if (*pulHandle != 0) MGC_LibererRessource(*pulHandle);
    *pulHandle = 0;
    s = MGC_LireCertificatCPS(pcNomRessourcePS, CERTIFICAT_SIGNATURE, pusLgCert, ppucCert, pulHandle);
    tracer(MODULE, NIVEAU_DEBUG, "Second appel MGC_LireCPS, cr=0x%04X", s);
  }
  uint8_t type = 0;
  const Statut converti = usConverCodeRetourMGC(s, &type);
  if (converti != KOB_OK) return converti;
  return usControleCertCPS(*pusLgCert, *ppucCert, cTypeFlux);
}

}  // namespace kob
