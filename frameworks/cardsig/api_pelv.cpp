// libpelv's start, stop, version and presence check. The library keeps one initialisation flag,
// no reference count: a second start while started is refused. Its state lives in one struct;
// callers make one call at a time.
#include <array>
#include <cstdio>
#include <cstring>

#include "api_mgc.h"
#include "cp1252.h"
#include "enregistrement_produit.h"
#include "facade.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "liste_pelv.h"
#include "pelv.h"
#include "statuts_pelv.h"
#include "traces_pelv.h"

using namespace thelvane::cp1252;

namespace pelv {

namespace {

// The library's version; the registration file records it as it is, PELV_LireVersion answers it
// after a "0" (eight characters).
constexpr const char* VERSION_PELV = "3.03.04";
constexpr std::size_t TAILLE_VERSION = 8;
constexpr const char* FICHIER_ADM = "159.adm";
constexpr const char* PRODUIT = "PELV";

struct EtatPelv {
  int FLAG_PELV_INIT = 0;
  uint16_t G_ausNbLecteursPelv = 0;  // readers the card management listed at the start
};

EtatPelv& etat() {
  static EtatPelv e;
  return e;
}

void fin_api(const char* operation, Statut s) {
  LOG4C_INFO(CATEGORIE_PELV, "API = %s end ... code retour : 0x%hx", operation, s);
}

Statut LireVersionPELV(char* pcVersion) {
  if (pcVersion == nullptr) {
    LOG4C_ERROR(CATEGORIE_PELV, "Le parametre version est incorrect");
    return PELV_ERR_VERSION_NULLE;
  }
  std::array<char, TAILLE_VERSION + 2> texte{};
  std::snprintf(texte.data(), texte.size(), "0%s", VERSION_PELV);
  if (std::strlen(texte.data()) != TAILLE_VERSION) {
    LOG4C_ERROR(CATEGORIE_PELV, "Le format de retour de la version est incorrect");
    return PELV_ERR_FORMAT_VERSION;
  }
  std::memcpy(pcVersion, texte.data(), TAILLE_VERSION + 1);
  return PELV_OK;
}

void enregistrer_produit() {
  LOG4C_INFO(CATEGORIE_PELV, "%s%s ...", "Début initialisation fichier "_w1252.c_str(), FICHIER_ADM);
  if (const int non_ecrits = installeFichierADMsousMac(FICHIER_ADM, VERSION_PELV, PRODUIT); non_ecrits != 0)
    LOG4C_WARN(CATEGORIE_PELV, "Nombre de fichier adm non ecrit :%d", non_ecrits);
  LOG4C_INFO(CATEGORIE_PELV, "Fin initialisation fichier %s ...", FICHIER_ADM);
}

Statut InitPELV(const ListeClesPelv* pListe) {
  EtatPelv& e = etat();
  if (e.FLAG_PELV_INIT == 1) {
    LOG4C_ERROR(CATEGORIE_PELV, "le Module PELV est deja initialise");
    fin_api("PELV_Init", PELV_ERR_DEJA_INITIALISE);
    return PELV_ERR_DEJA_INITIALISE;
  }
  std::array<char, TAILLE_VERSION + 1> version{};
  if (const Statut s = LireVersionPELV(version.data()); s != 0) return s;
  InitLOG4C(pListe);
  LOG4C_INFO(CATEGORIE_PELV, "API = PELV_Init start ...");
  LOG4C_INFO(CATEGORIE_PELV, "PELV version=%s", version.data());
  // Every key is checked before the card layer is touched.
  if (const Statut s = checkValue(pListe); s != 0) {
    fin_api("PELV_Init", s);
    return s;
  }
  if (const Statut s = MGC_Init(pListe); s != 0) {
    fin_api("PELV_Init", s);
    return s;
  }
  enregistrer_produit();
  uint16_t lecteurs = 0;
  const Statut s = MGC_ListeLecteurs(nullptr, &lecteurs);
  e.G_ausNbLecteursPelv = lecteurs;
  fin_api("PELV_Init", s);
  if (s == 0) e.FLAG_PELV_INIT = 1;
  return s;
}

Statut FinPELV() {
  fin_api("PELV_Terminer", PELV_OK);
  const Statut s = MGC_Terminer();
  etat().FLAG_PELV_INIT = 0;
  return s;
}

// No exception crosses the library's boundary: one that escapes is the memory status.
template <typename F>
Statut sans_exception(F&& f) {
  try {
    return f();
  } catch (...) {
    return PELV_ERR_MEMOIRE;
  }
}

}  // namespace

}  // namespace pelv

using namespace pelv;

uint16_t PELV_Init(const ListeClesPelv* pListe) {
  return sans_exception([&] {
    const Statut s = InitPELV(pListe);
    if (s != PELV_AVERT_PKCS11_ABSENT) return s;
    LOG4C_WARN(CATEGORIE_PELV, "PELV_Init : PKCS11 absente");
    return PELV_OK;
  });
}

uint16_t PELV_Terminer(void) {
  return sans_exception([] {
    LOG4C_INFO(CATEGORIE_PELV, "API = PELV_Terminer start ...");
    return FinPELV();
  });
}

uint16_t PELV_ControlePresenceCarteOrbile(const char* pcNomRessource, char* pcNumSerie, uint8_t* pucEtatCarte) {
  return sans_exception([&] {
    LOG4C_INFO(CATEGORIE_PELV, "API = PELV_ControlePresenceCarteOrbile start ...");
    Statut s = MGC_ControlePresenceCarteOrbile(pcNomRessource, pcNumSerie, pucEtatCarte);
    if (s == CODE_CARTE_4) {
      LOG4C_ERROR(CATEGORIE_PELV, "code retour = 0x%04X (transforme en 0x%04X)", s, PELV_ERR_CODE_4);
      s = PELV_ERR_CODE_4;
    }
    fin_api("PELV_ControlePresenceCarteOrbile", s);
    return s;
  });
}

uint16_t PELV_LireVersion(char* pcVersion) {
  return sans_exception([&] { return LireVersionPELV(pcVersion); });
}
