// TEST FRAME of the reference tables (cadre_essai.h): the frame services over the real
// kobcommonosx, opened from the build's library folder (KOB_ESSAI_DOSSIER_LIB). The fuzzing
// harnesses, built without the frameworks, link the common services into the program instead
// (KOB_ESSAI_COMMUN_INTEGRE) and bind the same names to them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "allocation.h"
#include "cadre_essai.h"
#include "cadre_kob.h"
#include "chargement.h"
#include "fichier_binaire.h"

#if !defined(KOB_ESSAI_DOSSIER_LIB) && !defined(KOB_ESSAI_COMMUN_INTEGRE)
#error "KOB_ESSAI_DOSSIER_LIB names the folder of the built frameworks"
#endif

namespace {

struct EtatCadre {
  void* commun = nullptr;
  uint16_t garde = 0;
  bool traces_actives = false;
  std::vector<std::string> lignes;
  int echec_allocation = 0;
};

EtatCadre& etat() {
  static EtatCadre e;
  return e;
}

#ifdef KOB_ESSAI_COMMUN_INTEGRE
// The entry points of the common services the tables use, linked into the program.
void* symbole_integre(const char* nom) {
  struct Entree {
    const char* nom;
    void* adresse;
  };
#define ENTREE(f) {#f, reinterpret_cast<void*>(&::f)}
  static const Entree entrees[] = {
      ENTREE(MC_Allouer), ENTREE(MC_Liberer), ENTREE(MC_usInitialiserFichierBinaire),
      ENTREE(MC_usLireEnteteTable), ENTREE(MC_usLibererFichierBinaire),
      ENTREE(MC_usLireUnsignedChar), ENTREE(MC_usLireSignedChar), ENTREE(MC_usLireUnsignedShort),
      ENTREE(MC_usLireSignedShort), ENTREE(MC_usLireSignedLong), ENTREE(MC_usLireChampFixe),
      ENTREE(MC_usLireChaineVariable), {"ulMemAllouee", &::ulMemAllouee}};
#undef ENTREE
  for (const auto& e : entrees)
    if (std::strcmp(e.nom, nom) == 0) return e.adresse;
  return nullptr;
}
#endif

}  // namespace

namespace kob::essai {

#ifdef KOB_ESSAI_COMMUN_INTEGRE
bool lier_commun() { return true; }
void* symbole_commun(const char* nom) { return symbole_integre(nom); }
#else
bool lier_commun() {
  if (etat().commun != nullptr) return true;
  std::string erreur;
  const std::string chemin =
      thelvane::plateforme::chemin_framework(KOB_ESSAI_DOSSIER_LIB, "kobcommonosx");
  etat().commun = thelvane::plateforme::ouvrir_bibliotheque(chemin, &erreur);
  if (etat().commun == nullptr) std::fprintf(stderr, "%s: %s\n", chemin.c_str(), erreur.c_str());
  return etat().commun != nullptr;
}

void* symbole_commun(const char* nom) {
  if (!lier_commun()) return nullptr;
  return thelvane::plateforme::symbole(etat().commun, nom);
}
#endif

void definir_statut_garde(uint16_t statut) { etat().garde = statut; }
void activer_traces(bool actives) { etat().traces_actives = actives; }
const std::vector<std::string>& traces() { return etat().lignes; }
void vider_traces() { etat().lignes.clear(); }
void echouer_allocation(int rang) { etat().echec_allocation = rang; }

uint64_t memoire_allouee() {
  const auto* compteur = static_cast<const uint64_t*>(symbole_commun("ulMemAllouee"));
  return compteur != nullptr ? *compteur : 0;
}

}  // namespace kob::essai

uint16_t KOB_getStatuslibrairieExtern(void) {
  if (etat().garde != 0) return etat().garde;
  return kob::essai::lier_commun() ? 0 : kob::KOB_ERR_LIAISON_COMMUN;
}

namespace kob {

bool trace_active() { return etat().traces_actives; }

void tracer(int, int, const char* format, ...) {
  if (!etat().traces_actives) return;
  char ligne[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(ligne, sizeof ligne, format, args);
  va_end(args);
  etat().lignes.emplace_back(ligne);
}

void* allouer(uint64_t taille) {
  if (etat().echec_allocation > 0 && --etat().echec_allocation == 0) return nullptr;
  const auto mc_allouer = reinterpret_cast<decltype(&::MC_Allouer)>(essai::symbole_commun("MC_Allouer"));
  return mc_allouer != nullptr ? mc_allouer(taille) : nullptr;
}

void liberer(void* bloc) {
  const auto mc_liberer = reinterpret_cast<decltype(&::MC_Liberer)>(essai::symbole_commun("MC_Liberer"));
  if (mc_liberer != nullptr) mc_liberer(bloc);
}

void* fonction_liee(const char* nom) { return essai::symbole_commun(nom); }

// One slot a name for the whole process, as the frame keeps them: filled from the common
// services when first asked (the test frame opens them once and never closes them).
void** emplacement_lie(const char* nom) {
  static std::map<std::string, void*, std::less<>> emplacements;
  auto [it, nouveau] = emplacements.try_emplace(nom, nullptr);
  if (nouveau || it->second == nullptr) it->second = essai::symbole_commun(nom);
  return &it->second;
}

}  // namespace kob
