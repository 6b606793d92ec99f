// The card management's entry points over the cards (see api_mgc.h): the calling convention
// (entry trace, start test, argument checks in their fixed order, out handle cleared, worker,
// exit trace) and nothing else; the work is the workers' (travaux_mgc.h, signature_cps.h,
// lecture_cps.h, lecteurs_mgc.h).
#include "api_mgc.h"

#include <cstring>

#include "codes_mgc.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "lecture_cps.h"
#include "signature_cps.h"
#include "travaux_mgc.h"

using namespace thelvane::cp1252;
using namespace carte;

namespace {

// Start test shared by the entry points. Only a flag of exactly 1 counts as started. It traces at
// debug level and leaves the status to the caller, which pairs it with MGC_ERR_NON_INITIALISE.
bool initialise() {
  if (etat_mgc().FLAG_MGC_INIT == 1) return true;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", "MGC non initialisé"_w1252.c_str());
  return false;
}

// Traces a failed check and hands its status straight back, so that each check fits in one
// assignment. The text goes through "%s", so a percent sign in it is printed as it stands.
uint16_t refus(uint16_t statut, const char* texte) {
  tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte);
  return statut;
}

// A random challenge is refused when absent or when its first 64-bit word is 0.
bool alea_valide(const uint8_t* pucAlea) {
  if (pucAlea == nullptr) return false;
  uint64_t mot = 0;
  // Reads 8 bytes, so the caller's challenge must be at least that long. Copying avoids an
  // unaligned 64-bit read, and the byte order does not matter for a comparison with 0. Eight zero
  // bytes followed by others are still refused.
  std::memcpy(&mot, pucAlea, sizeof mot);
  return mot != 0;
}

// Accepts 1 to 8 characters. strnlen stops after 9 bytes, so an unterminated buffer is not read
// further: "12345678" gives 8 and passes, while nine characters give 9 and are refused.
bool numero_serie_valide(const char* pcNumSerie) {
  return pcNumSerie != nullptr && pcNumSerie[0] != 0 && ::strnlen(pcNumSerie, 9) < 9;
}

}  // namespace

// Unlike the other entry points, this one checks its pointers before the start test, because
// before the start it still reports a card state, 0xFF, through pucEtatCarte. pcNumSerie is traced
// as a string ahead of the worker's call, so it must hold terminated text on entry.
uint16_t MGC_ControlePresenceCarteOrbile(const char* pcNomRessource, char* pcNumSerie, uint8_t* pucEtatCarte) {
  entree_mgc("[API = MGC_ControlePresenceCarteOrbile]");
  uint16_t s = MGC_OK;
  if (pcNumSerie == nullptr) {
    s = refus(MGC_ERR_NUMSERIE, "Erreur parametre Numero de serie incorrect (pointeur NULL).");
  } else {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "pucNumSerie = %s", pcNumSerie);
    if (pucEtatCarte == nullptr) {
      s = refus(MGC_ERR_ETAT_CARTE_NUL, "Erreur parametre Etat carte incorrect (pointeur NULL).");
    } else if (!initialise()) {
      *pucEtatCarte = 0xFF;
      s = MGC_ERR_NON_INITIALISE;
    } else {
      s = ControlePresenceCarteOrbileInterfaceMGC(pcNomRessource, pcNumSerie, pucEtatCarte);
    }
  }
  sortie_mgc("[API = MGC_ControlePresenceCarteOrbile  code retour : 0x%hx]", s);
  return s;
}

// The start test comes first here, so a call made before the start returns without writing
// *pucEtatCarte, where the Orbile counterpart sets it to 0xFF.
uint16_t MGC_ControlePresenceCarteCPS(const char* pcNomRessource, char* pcNumSerie, uint8_t* pucEtatCarte) {
  entree_mgc("[API = MGC_ControlePresenceCarteCPS]");
  uint16_t s = MGC_OK;
  if (!initialise())
    s = MGC_ERR_NON_INITIALISE;
  else if (pcNumSerie == nullptr)
    s = refus(MGC_ERR_NUMSERIE, "Erreur parametre Numero de serie incorrect (pointeur NULL).");
  else if (pucEtatCarte == nullptr)
    s = refus(MGC_ERR_ETAT_CARTE_NUL, "Erreur parametre Etat carte incorrect (pointeur NULL).");
  else
    s = ControlePresenceCarteCPSMGC(pcNomRessource, pcNumSerie, pucEtatCarte);
  sortie_mgc("[API = MGC_ControlePresenceCarteCPS  code retour : 0x%hx]", s);
  return s;
}

// Checks the two format flags (0 or 1), then the mode (0 to 2), then the challenge and serial
// number, which count only when the mode is not 0: mode 0 accepts both as null, while mode 1 with
// a null challenge gives MGC_ERR_ALEA. The data and size pointers are not checked here and go to
// the worker as given.
uint16_t MGC_LireDroitsOrbile(const char* pcNomRessourceOrbile, const char* pcNomRessourceCPS, const char* pcCodeCPS,
                              uint8_t ucFormatMessage, uint8_t ucProtection, uint8_t ucModeAuthentification,
                              const uint8_t* pucAlea, const char* pcNumSerie, uint8_t** ppucDonnees,
                              uint64_t* pulTaille, uint64_t* pulHandle) {
  entree_mgc("[API = MGC_LireOrbile]");
  uint16_t s = MGC_OK;
  if (!initialise()) {
    s = MGC_ERR_NON_INITIALISE;
  } else if (ucFormatMessage > 1 || ucProtection > 1) {
    s = refus(MGC_ERR_RETOUR_NUL, "Erreur parametre Format des donnees de sortie incorrect .");
  } else if (ucModeAuthentification > 2) {
    s = refus(MGC_ERR_MODE_AUTHENTIFICATION,
              "Erreur parametre Flag d activation de l authentification off-line Orbile 2 incorrect.");
  } else if (ucModeAuthentification != 0 && !alea_valide(pucAlea)) {
    s = refus(MGC_ERR_ALEA, "Erreur parametre Alea incorrect.");
  } else if (ucModeAuthentification != 0 && !numero_serie_valide(pcNumSerie)) {
    s = refus(MGC_ERR_NUMSERIE, "Erreur parametre Numero de serie incorrect.");
  } else if (pulHandle == nullptr) {
    s = refus(MGC_ERR_RESSOURCE, "Erreur parametre Handle (pointeur null).");
  } else {
    // The same name for both cards earns a warning and the call goes on. An empty name is left out
    // of the comparison, since it designates no particular reader.
    if (pcNomRessourceOrbile != nullptr && pcNomRessourceCPS != nullptr && pcNomRessourceOrbile[0] != 0 &&
        std::strcmp(pcNomRessourceOrbile, pcNomRessourceCPS) == 0)
      tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT,
             "Nom de ressource identique pour la CPS et la carte orbile '%s'.", pcNomRessourceOrbile);
    *pulHandle = 0;
    s = LireOrbileMGC(pcNomRessourceOrbile, pcNomRessourceCPS, pcCodeCPS, ucFormatMessage, ucProtection,
                      ucModeAuthentification, pucAlea, pcNumSerie, ppucDonnees, pulTaille, pulHandle);
    sortie_mgc("[API = MGC_LireOrbile  code retour : 0x%hx]", s);
  }
  // This runs for refusals as well as for worker errors, so a caller that ignores the status does
  // not find an old size. A warning is spared because its data are still meant to be used.
  if (s != MGC_OK && !warnMGC(s) && pulTaille != nullptr) {
    *pulTaille = 0;
    if (ppucDonnees != nullptr) *ppucDonnees = nullptr;
  }
  return s;
}

// There is no mode to switch the authentication off here, so the challenge and the serial number
// are required on every call, under the same rules as in MGC_LireDroitsOrbile. ucForcer may be 0
// or 1.
uint16_t MGC_AuthentOffLineOrbile(const char* pcNomRessource, uint8_t ucForcer, const uint8_t* pucAlea,
                                  const char* pcNumSerie) {
  entree_mgc("[API = MGC_AuthenOffLine]");
  uint16_t s = MGC_OK;
  if (!initialise())
    s = MGC_ERR_NON_INITIALISE;
  else if (ucForcer > 1)
    s = refus(MGC_ERR_FORCAGE_AUTHENTIFICATION,
              "Erreur parametre Forcer authentification off-line incorrect (pointeur NULL).");
  else if (!alea_valide(pucAlea))
    s = refus(MGC_ERR_ALEA, "Erreur parametre Alea incorrect.");
  else if (!numero_serie_valide(pcNumSerie))
    s = refus(MGC_ERR_NUMSERIE, "Erreur parametre Numero de serie incorrect.");
  else
    s = AuthenOffLineMGC(pcNomRessource, ucForcer, pucAlea, pcNumSerie, 1);
  sortie_mgc("[API = MGC_AuthenOffLine\tcode retour : 0x%hx]", s);
  return s;
}

// Takes 8 to 256 bytes of data, both bounds included. The tests form one chain, so the first
// failure among them decides the status, but the name test after the chain can still replace it.
// The handle is cleared once everything has passed.
uint16_t MGC_CalculerCryptogrammeOrbile(const char* pcNomRessource, uint16_t usOperation, const char* pcNomSDO,
                                        const uint8_t* pucDonnees, uint16_t usTaille, uint8_t** ppucCryptogramme,
                                        uint16_t* pusTailleCryptogramme, uint64_t* pulHandle) {
  entree_mgc("[API = MGC_CalculerCryptogrammeOrbile]");
  uint16_t s = MGC_OK;
  if (!initialise())
    s = MGC_ERR_NON_INITIALISE;
  else if (pcNomSDO == nullptr)
    s = refus(MGC_ERR_NOM_OBJET_SECURITE, "Erreur parametre Type objet de securite incorrect.");
  else if (pucDonnees == nullptr)
    s = refus(MGC_ERR_POINTEUR_NUL, "Erreur Parametre, certificat incorrect.");
  else if (usTaille < 8 || usTaille > 256)
    s = refus(MGC_ERR_TAILLE, "Erreur Parametre, certificat incorrect.");
  else if (ppucCryptogramme == nullptr || pusTailleCryptogramme == nullptr || pulHandle == nullptr)
    s = refus(MGC_ERR_POINTEUR_NUL, "Erreur parametre pour la réponse."_w1252.c_str());
  // The security object's name is checked whatever came before, the start test included.
  const bool nom_valide = pcNomSDO != nullptr && pcNomSDO[0] != 0 && ::strnlen(pcNomSDO, 9) <= 8;
  // This replaces any earlier status. With 4 bytes of data and a nine-character name,
  // MGC_ERR_TAILLE is set and traced first, then MGC_ERR_NOM_OBJET_SECURITE is traced and
  // returned. A null or empty name ends the same way, even before the start.
  if (!nom_valide) s = refus(MGC_ERR_NOM_OBJET_SECURITE, "Erreur Nom SDO non conforme.");
  // MGC_OK here means that the whole chain passed, so the three output pointers are known not to
  // be null and the handle can be written.
  if (s == MGC_OK) {
    *pulHandle = 0;
    s = signatureOrbileMGC(pcNomRessource, usOperation, pcNomSDO, pucDonnees, usTaille, ppucCryptogramme,
                           pusTailleCryptogramme, pulHandle);
  }
  sortie_mgc("[API = MGC_CalculerCryptogrammeOrbile  code retour : 0x%hx]", s);
  return s;
}

// Both flags accept 0 or 1. All three output pointers are required and are tested in the order
// size, data, handle, so a call that lacks several gets the status of the first. The code is
// passed on without a check of its own, and a refused call leaves the handle as it was.
uint16_t MGC_LireCPS(const char* pcNomRessource, const char* pcCode, uint8_t ucFormat, uint8_t ucControleCouples,
                     void** ppucDonnees, uint64_t* pulTaille, uint64_t* pulHandle) {
  entree_mgc("[API = MGC_LireCPS]");
  uint16_t s = MGC_OK;
  if (!initialise())
    s = MGC_ERR_NON_INITIALISE;
  else if (ucFormat > 1)
    s = refus(MGC_ERR_RETOUR_NUL, "Erreur parametre Format des donnees de sortie incorrect.");
  else if (ucControleCouples > 1)
    s = refus(MGC_ERR_CONTROLE_COUPLES, "Erreur parametre controle couples facturation-situation.");
  else if (pulTaille == nullptr)
    s = refus(MGC_ERR_TAILLE_SORTIE, "Erreur parametre sortie incorrect (pointeur null).");
  else if (ppucDonnees == nullptr)
    s = refus(MGC_ERR_POINTEUR_NUL, "Erreur parametre certificat incorrect (pointeur null).");
  else if (pulHandle == nullptr)
    s = refus(MGC_ERR_RESSOURCE, "Erreur Handle (pointeur null).");
  else {
    *pulHandle = 0;
    s = LireCPSMGC(pcNomRessource, pcCode, ucFormat, ucControleCouples, ppucDonnees, pulTaille, pulHandle);
  }
  sortie_mgc("[API = MGC_LireCPS  code retour : 0x%hx]", s);
  return s;
}

// The checks are nested rather than chained so that the algorithm and the size can be traced
// between them, each once its own check has passed or, for the size, once it is known not to be 0.
// Only algorithms 1 and 2 are accepted.
uint16_t MGC_SignatureCPS(const char* pcNomRessource, const char* pcCode, int iAlgorithme, unsigned long ulTaille,
                          const uint8_t* pucDonnees, unsigned long* pulTailleSignature, uint8_t** ppucSignature,
                          uint64_t* pulHandle) {
  entree_mgc("[API = MGC_SignatureCPS]");
  uint16_t s = MGC_OK;
  if (!initialise()) {
    s = MGC_ERR_NON_INITIALISE;
  } else if (iAlgorithme != 1 && iAlgorithme != 2) {
    s = refus(MGC_ERR_ALGORITHME, "Erreur Parametre Algorithme incorrect.");
  } else {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "SignatureCPSMGC Algorithme choisi : %d ", iAlgorithme);
    if (ulTaille == 0) {
      s = refus(MGC_ERR_TAILLE, "Erreur Parametre taille des donnees a signer egal a 0.");
    } else {
      // The conversion to int serves the "%d" of the trace alone; the worker receives ulTaille in
      // full.
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Taille des données à signer : %d"_w1252.c_str(),
             static_cast<int>(ulTaille));
      if (pucDonnees == nullptr)
        s = refus(MGC_ERR_POINTEUR_NUL, "Erreur Parametre donnees a signer incorrect (pointeur null).");
      else if (pulTailleSignature == nullptr)
        s = refus(MGC_ERR_LG_SIGNATURE_NULLE, "Erreur Parametre longueur signature incorrect (pointeur null).");
      else if (ppucSignature == nullptr)
        s = refus(MGC_ERR_SIGNATURE_NULLE, "Erreur Parametre signature incorrect (pointeur null).");
      else if (pulHandle == nullptr)
        s = refus(MGC_ERR_RESSOURCE, "Erreur Handle incorrect (pointeur null).");
    }
  }
  // All branches above meet here, and any refusal has changed s. The worker therefore runs with a
  // non-zero size and four non-null pointers, and *pulHandle can be cleared.
  if (s == MGC_OK) {
    *pulHandle = 0;
    s = SignatureCPSMGC(pcNomRessource, pcCode, iAlgorithme, ulTaille, pucDonnees, pulTailleSignature,
                        ppucSignature, pulHandle);
  }
  sortie_mgc("[API = MGC_SignatureCPS  code retour : 0x%hx]", s);
  return s;
}

// Only types 1 and 2 are accepted. The size, certificate and handle pointers are all required, and
// nothing is written through them by this function until every check has passed; the handle is
// then zeroed before the worker runs.
uint16_t MGC_LireCertificatCPS(const char* pcNomRessource, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                               uint64_t* pulHandle) {
  entree_mgc("[API = MGC_LireCertificatCPS]");
  uint16_t s = MGC_OK;
  if (!initialise())
    s = MGC_ERR_NON_INITIALISE;
  else if (iType != 1 && iType != 2)
    s = refus(MGC_ERR_TYPE_CERTIFICAT, "Erreur parametre Type Certificat incorrect.");
  else if (pusTaille == nullptr)
    s = refus(MGC_ERR_TAILLE, "Erreur parametre taille certificat incorrect (pointeur NULL).");
  else if (ppucCertificat == nullptr)
    s = refus(MGC_ERR_POINTEUR_NUL, "Erreur parametre certificat incorrect (pointeur null).");
  else if (pulHandle == nullptr)
    s = refus(MGC_ERR_RESSOURCE, "Erreur Handle (pointeur null).");
  else {
    *pulHandle = 0;
    s = LireCertificatCPSMGC(pcNomRessource, iType, pusTaille, ppucCertificat, pulHandle);
  }
  sortie_mgc("[API = MGC_LireCertificatCPS\tcode retour : 0x%hx]", s);
  return s;
}

// Finds the reader itself before presenting the code, instead of leaving the search to the worker.
// If no reader is found, the search's status is returned and no code is presented, so a failed
// search does not reach PresentationCodeCPSMGC.
uint16_t MGC_PresenterCodeCPS(const char* pcNomRessource, const char* pcCode) {
  entree_mgc("[API = MGC_PresenterCodeCPS ]");
  uint16_t s = MGC_OK;
  if (!initialise()) {
    s = MGC_ERR_NON_INITIALISE;
  } else {
    // Zeroed first because the fields are read below, before the search's status is tested.
    InfosLecteur infos{};
    s = rechercheRessource(pcNomRessource, CARTE_CPS, &infos);
    // The PKCS#11 module knows the reader by the name the caller gave, not by the reader's own name
    // that the card layer answers once it has initialised a reader terminal behind an alias.
    const char* nom = pcNomRessource != nullptr && pcNomRessource[0] != '\0' ? pcNomRessource : infos.nom_ressource;
    // The access mode comes from the record found, even when the name is the caller's. A null or
    // empty name from the caller leaves the found reader's own name to be used.
    if (s == MGC_OK) s = PresentationCodeCPSMGC(pcCode, nullptr, nom, infos.mode_acces);
  }
  sortie_mgc("[API = MGC_PresenterCodeCPS  code retour : 0x%hx]", s);
  return s;
}

// The requested size is tested first, then the handle, then the place for the data. A call with
// size 0 and null pointers therefore gets MGC_ERR_TAILLE, and one with a valid size but no
// pointers gets MGC_ERR_RESSOURCE.
uint16_t MGC_GenererDonneesAleatoireCPS(const char* pcNomRessource, std::size_t szTaille, uint8_t** ppucDonnees,
                                        uint64_t* pulHandle) {
  entree_mgc("[API = MGC_GenererNombreAleatoireCPS ]");
  uint16_t s = MGC_OK;
  if (!initialise()) {
    s = MGC_ERR_NON_INITIALISE;
  } else if (szTaille == 0) {
    s = refus(MGC_ERR_TAILLE, "Erreur parametre taille certificat incorrect (pointeur NULL).");
  } else {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "taille des données à générer : %d"_w1252.c_str(),
           static_cast<int>(szTaille));
    if (pulHandle == nullptr) s = refus(MGC_ERR_RESSOURCE, "Erreur Handle (pointeur null).");
    // The data's address is written by the worker: without a place for it the call is refused.
    else if (ppucDonnees == nullptr) s = refus(MGC_ERR_POINTEUR_NUL, "Erreur parametre pointeur null.");
  }
  // Both pointers are known to be usable at this point. The worker gets szTaille in its full
  // width, as the conversion to int above was for the trace.
  if (s == MGC_OK) {
    *pulHandle = 0;
    s = genererDonneesAleatoireCPS(pcNomRessource, szTaille, ppucDonnees, pulHandle);
  }
  sortie_mgc("[API = MGC_GenererNombreAleatoireCPS\tcode retour : 0x%hx]", s);
  return s;
}

// The request table and the place for the answers are tested together, before the card type, and
// the handle last. The table carries no count: its end is the entry with a null name, so a caller
// that omits it would have the worker read past the table.
uint16_t MGC_InfosCarte(const char* pcNomRessource, uint16_t usTypeCarte, const DemandeInfoCarteMGC* pDemandes,
                        ReponseMGC** ppReponses, uint64_t* pulHandle) {
  entree_mgc("[API = MGC_InfosCarte]");
  uint16_t s = MGC_OK;
  if (!initialise())
    s = MGC_ERR_NON_INITIALISE;
  else if (pDemandes == nullptr || ppReponses == nullptr)
    s = refus(MGC_ERR_POINTEUR_NUL, "Erreur parametre pointeur null.");
  else if (usTypeCarte != CARTE_ORBILE && usTypeCarte != CARTE_CPS)
    s = refus(MGC_ERR_TYPE_CARTE, "Le type de carte recherché ne correspond pas avec ceux existant"_w1252.c_str());
  else if (pulHandle == nullptr)
    s = refus(MGC_ERR_RESSOURCE, "Erreur ressource.");
  else {
    *pulHandle = 0;
    s = InfosCarteMGC(pcNomRessource, usTypeCarte, pDemandes, ppReponses, pulHandle);
  }
  sortie_mgc("[API = MGC_InfosCarte  code retour : 0x%hx]", s);
  return s;
}
