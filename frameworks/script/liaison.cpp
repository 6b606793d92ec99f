#include "liaison.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "chargement.h"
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

void vider(TPointeurDeFonction* table, uint16_t nombre) {
  if (table == nullptr) return;
  for (uint16_t i = 0; i < nombre; ++i) table[i].pvFonction = nullptr;
}

// The name of an entry, which may fill its 40 bytes without a terminator.
std::string nom_entree(const TPointeurDeFonction& entree) {
  return std::string(entree.szNomFonction,
                     ::strnlen(entree.szNomFonction, sizeof entree.szNomFonction));
}

void fixer(EtatLiaison& e, std::string_view dossier) {
  std::memset(e.SMS_dllPath, 0, sizeof e.SMS_dllPath);
  if (dossier.size() < sizeof e.SMS_dllPath)
    std::memcpy(e.SMS_dllPath, dossier.data(), dossier.size());
}

}  // namespace

EtatLiaison& etat_liaison() {
  static EtatLiaison etat = creer_etat();
  return etat;
}

uint16_t verifier_liaison() { return SMS_getStatuslibrairieExtern(); }

namespace essai {
void fixer_dossier(std::string_view dossier) {
  SMS_deChargementDesLibrairiesExtern();
  fixer(etat_liaison(), dossier);
}
}  // namespace essai

}  // namespace ms

using ms::etat_liaison;
using ms::EtatLiaison;

uint16_t SMS_openLibrary(const char* pcDossier, const char* pcChemin, void** phBibliotheque,
                         TPointeurDeFonction* psTable, uint16_t usNombre) {
  if (pcDossier == nullptr || pcChemin == nullptr || phBibliotheque == nullptr ||
      psTable == nullptr)
    return ms::MS_ERR_BIBLIOTHEQUE;
  // Siblings come from the frameworks' own folder only: an empty or relative folder would
  // make the path relative to the current directory, or "/<name>" from the root.
  if (pcDossier[0] != '/') return ms::MS_ERR_BIBLIOTHEQUE;
  const std::string chemin = std::string(pcDossier) + "/" + pcChemin;
  if (chemin.size() >= ms::TAILLE_CHEMIN) return ms::MS_ERR_BIBLIOTHEQUE;
  *phBibliotheque = thelvane::plateforme::ouvrir_bibliotheque(chemin);
  if (*phBibliotheque == nullptr) return ms::MS_ERR_BIBLIOTHEQUE;
  for (uint16_t i = 0; i < usNombre; ++i) {
    psTable[i].pvFonction =
        thelvane::plateforme::symbole(*phBibliotheque, ms::nom_entree(psTable[i]).c_str());
    if (psTable[i].pvFonction == nullptr) {
      SMS_closeLibrary(phBibliotheque, psTable, usNombre);
      return ms::MS_ERR_BIBLIOTHEQUE;
    }
  }
  return 0;
}

uint16_t SMS_closeLibrary(void** phBibliotheque, TPointeurDeFonction* psTable, uint16_t usNombre) {
  if (phBibliotheque != nullptr && *phBibliotheque != nullptr) {
    thelvane::plateforme::fermer_bibliotheque(*phBibliotheque);
    *phBibliotheque = nullptr;
  }
  ms::vider(psTable, usNombre);
  return 0;
}

uint16_t SMS_chargementDesLibrairiesExterne(void) {
  EtatLiaison& e = etat_liaison();
  if (e.SMS_librairieCharger) return ms::MS_OK;
  if (e.SMS_statusLibraryExtern != ms::MS_OK) return e.SMS_statusLibraryExtern;
  uint16_t statut = ms::MS_OK;
  if (SMS_openLibrary(e.SMS_dllPath, ms::kCheminCommun, &e.hSMS_SMC, e.tableauDeFonctionSMS_SMC,
                      ms::NOMBRE_NOMS_COMMUN) != 0)
    statut = ms::MS_ERR_LIAISON_COMMUN;
  else if (SMS_openLibrary(e.SMS_dllPath, ms::kCheminMoteur, &e.hSMS_SJS,
                           e.tableauDeFonctionSMS_SJS, ms::NOMBRE_NOMS_MOTEUR) != 0)
    statut = ms::MS_ERR_LIAISON_MOTEUR;
  if (statut != ms::MS_OK) {
    SMS_deChargementDesLibrairiesExtern();
    e.SMS_statusLibraryExtern = statut;
    return statut;
  }
  e.SMS_librairieCharger = true;
  return ms::MS_OK;
}

void SMS_deChargementDesLibrairiesExtern(void) {
  EtatLiaison& e = etat_liaison();
  SMS_closeLibrary(&e.hSMS_SMC, e.tableauDeFonctionSMS_SMC, ms::NOMBRE_NOMS_COMMUN);
  SMS_closeLibrary(&e.hSMS_SJS, e.tableauDeFonctionSMS_SJS, ms::NOMBRE_NOMS_MOTEUR);
  e.SMS_librairieCharger = false;
  e.SMS_statusLibraryExtern = ms::MS_OK;
}

uint16_t SMS_getStatuslibrairieExtern(void) {
  const EtatLiaison& e = etat_liaison();
  if (e.SMS_librairieCharger) return ms::MS_OK;
  if (e.SMS_statusLibraryExtern != ms::MS_OK) return e.SMS_statusLibraryExtern;
  return SMS_chargementDesLibrairiesExterne();
}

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
  ms::fixer(etat_liaison(), dossier);
  std::atexit(SMS_on_close);
}

void SMS_on_close(void) { SMS_deChargementDesLibrairiesExtern(); }

namespace {
__attribute__((constructor)) void au_chargement() { SMS_on_load(); }
}  // namespace
