#include "liaison.h"

#include <cstdlib>
#include <string>

#include "chargement.h"
#include "liaison_soeurs.h"
#include "statuts_script.h"

namespace ms {

namespace {

constexpr const char* kCheminCommun = "kobcommonosx.framework/kobcommonosx";
constexpr const char* kCheminMoteur = "kobjsosx.framework/kobjsosx";

EtatLiaison creer_etat() {
  EtatLiaison e;
  uint16_t i = 0;
#define MS_ENTREE_COMMUN(nom) e.tableauDeFonctionSMS_SMC[i++] = TPointeurDeFonction{#nom, nullptr};
  MS_NOMS_COMMUN(MS_ENTREE_COMMUN)
#undef MS_ENTREE_COMMUN
  i = 0;
#define MS_ENTREE_MOTEUR(nom) e.tableauDeFonctionSMS_SJS[i++] = TPointeurDeFonction{#nom, nullptr};
  MS_NOMS_MOTEUR(MS_ENTREE_MOTEUR)
#undef MS_ENTREE_MOTEUR
  return e;
}

}  // namespace

EtatLiaison& etat_liaison() {
  static EtatLiaison etat = creer_etat();
  return etat;
}

namespace {

using thelvane::liaison::LiaisonSoeurs;
using thelvane::liaison::Table;

// kobcommonosx then kobjsosx, stopping at the first that fails.
LiaisonSoeurs& liaison() {
  static LiaisonSoeurs l = [] {
    EtatLiaison& e = etat_liaison();
    return LiaisonSoeurs(
        {&e.SMS_librairieCharger, &e.SMS_statusLibraryExtern, e.SMS_dllPath},
        {{kCheminCommun, &e.hSMS_SMC, Table(e.tableauDeFonctionSMS_SMC), MS_ERR_LIAISON_COMMUN},
         {kCheminMoteur, &e.hSMS_SJS, Table(e.tableauDeFonctionSMS_SJS), MS_ERR_LIAISON_MOTEUR}},
        thelvane::liaison::Politique::arreter_au_premier_echec);
  }();
  return l;
}

}  // namespace

uint16_t verifier_liaison() { return SMS_getStatuslibrairieExtern(); }

namespace essai {
void fixer_dossier(std::string_view dossier) {
  liaison().delier();
  liaison().fixer_dossier(dossier);
}
}  // namespace essai

}  // namespace ms

using thelvane::liaison::Table;

uint16_t SMS_openLibrary(const char* pcDossier, const char* pcChemin, void** phBibliotheque,
                         TPointeurDeFonction* psTable, uint16_t usNombre) {
  return thelvane::liaison::ouvrir(pcDossier, pcChemin, ms::TAILLE_CHEMIN - 1, phBibliotheque,
                                   Table(psTable, usNombre))
             ? 0
             : ms::MS_ERR_BIBLIOTHEQUE;
}

uint16_t SMS_closeLibrary(void** phBibliotheque, TPointeurDeFonction* psTable, uint16_t usNombre) {
  thelvane::liaison::fermer(phBibliotheque, Table(psTable, usNombre));
  return 0;
}

// A failed binding is final for the process: the explicit bind, like the guard, gives the kept
// failure without a new attempt; only an unbind clears it.
uint16_t SMS_chargementDesLibrairiesExterne(void) { return ms::liaison().garde(); }

void SMS_deChargementDesLibrairiesExtern(void) { ms::liaison().delier(); }

uint16_t SMS_getStatuslibrairieExtern(void) { return ms::liaison().garde(); }

void* SMS_ChargeLibrairie(const char* pcChemin) {
  if (pcChemin == nullptr) return nullptr;
  return thelvane::plateforme::ouvrir_bibliotheque(pcChemin);
}

void SMS_DechargeLibrairie(void* hBibliotheque) {
  thelvane::plateforme::fermer_bibliotheque(hBibliotheque);
}

void* SMS_AdresseProcedure(void* hBibliotheque, const char* pcNom) {
  if (hBibliotheque == nullptr || pcNom == nullptr) return nullptr;
  return thelvane::plateforme::symbole(hBibliotheque, pcNom);
}

// Run when the host is loaded: the folder that holds the frameworks is the host's own path
// cut at the component holding "framework" (empty when the loader cannot tell).
void SMS_on_load(void) {
  std::string dossier;
  if (auto fichier = thelvane::plateforme::fichier_contenant(reinterpret_cast<const void*>(&SMS_on_load)))
    dossier = thelvane::plateforme::dossier_des_frameworks(*fichier).value_or("");
  ms::liaison().fixer_dossier(dossier);
  std::atexit(SMS_on_close);
}

void SMS_on_close(void) { SMS_deChargementDesLibrairiesExtern(); }

namespace {
__attribute__((constructor)) void au_chargement() { SMS_on_load(); }
}  // namespace
