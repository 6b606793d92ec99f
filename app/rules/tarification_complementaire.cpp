#include "tarification_complementaire.h"

#include <dlfcn.h>

#include "chargement_frameworks.h"
#include "services_installables.h"

namespace {

using ZUV_AllouerZoneMem_t = uint16_t (*)(void**, int);
using ZUV_LibererZoneMem_t = void (*)(void*);
using ZUV_Tarification_t = uint16_t (*)(char, void*, int, void**, int*);
using ZUV_Assistance_t = uint16_t (*)(char, uint16_t, void*, int, void**, int*);

// The front's function `nom`, looked up at each use; null when the front is not loaded.
template <typename F>
F fonction_zuv(const char* nom) {
  void* h = Handle_ZUV();
  return h == nullptr ? nullptr : reinterpret_cast<F>(dlsym(h, nom));
}

}  // namespace

int32_t FrontZUV_Charge() { return Handle_ZUV() != nullptr ? 1 : 0; }

uint16_t FrontZUV_Allouer(uint64_t taille, ZoneRequeteZUV& zone) {
  zone = ZoneRequeteZUV{};
  const auto allouer = fonction_zuv<ZUV_AllouerZoneMem_t>("ZUV_AllouerZoneMem");
  if (allouer == nullptr || taille > 0x7FFFFFFF) return kStatutZUVAbsent;
  // The front reallocates what the pointer holds: it must start null.
  void* p = nullptr;
  const uint16_t statut = allouer(&p, static_cast<int>(taille));
  if (statut == 0 && p != nullptr) {
    zone.donnees = static_cast<uint8_t*>(p);
    zone.capacite = taille;
  }
  return statut;
}

void FrontZUV_Liberer(ZoneRequeteZUV& zone) {
  if (zone.donnees != nullptr) {
    if (const auto liberer = fonction_zuv<ZUV_LibererZoneMem_t>("ZUV_LibererZoneMem"))
      liberer(zone.donnees);
  }
  zone = ZoneRequeteZUV{};
}

uint16_t FrontZUV_Tarification(char motif, const ZoneRequeteZUV& requete, ZoneRequeteZUV& reponse) {
  reponse = ZoneRequeteZUV{};
  const auto tarifer = fonction_zuv<ZUV_Tarification_t>("ZUV_Tarification");
  if (tarifer == nullptr) return kStatutZUVAbsent;
  void* sortie = nullptr;
  int taille = 0;
  const uint16_t statut = tarifer(motif, requete.donnees, static_cast<int>(requete.utilise), &sortie, &taille);
  if (sortie != nullptr) {
    reponse.donnees = static_cast<uint8_t*>(sortie);
    reponse.utilise = reponse.capacite = taille > 0 ? static_cast<uint64_t>(taille) : 0;
  }
  return statut;
}

uint16_t FrontZUV_Assistance(char motif, uint16_t selection, const ZoneRequeteZUV& requete,
                             ZoneRequeteZUV& reponse) {
  reponse = ZoneRequeteZUV{};
  const auto assister = fonction_zuv<ZUV_Assistance_t>("ZUV_Assistance");
  if (assister == nullptr) return kStatutZUVAbsent;
  void* sortie = nullptr;
  int taille = 0;
  const uint16_t statut =
      assister(motif, selection, requete.donnees, static_cast<int>(requete.utilise), &sortie, &taille);
  if (sortie != nullptr) {
    reponse.donnees = static_cast<uint8_t*>(sortie);
    reponse.utilise = reponse.capacite = taille > 0 ? static_cast<uint64_t>(taille) : 0;
  }
  return statut;
}

bool RequeteZUV_Remplir(ZoneRequeteZUV&, const uint8_t*, uint64_t, const uint8_t*, uint64_t,
                        const uint8_t*, uint64_t) {
  Service_NonDisponible("RequeteZUV_Remplir");
  return false;
}

bool RequeteZUV_AjouterGroupesFin(int64_t, ZoneRequeteZUV&, bool, bool) {
  Service_NonDisponible("RequeteZUV_AjouterGroupesFin");
  return false;
}

int64_t PMSS_Lire() { return 0; }

std::vector<DiagnosticZUV> DiagnosticsZUV_Lire(const uint8_t*, uint64_t) { return {}; }
std::string DiagnosticZUV_Ligne(int32_t, const DiagnosticZUV&) { return {}; }

EtatTarificationZUV& TarificationZUV_Etat() {
  static EtatTarificationZUV e;
  return e;
}
int64_t TarificationZUV_DernierDiagnostic() { return TarificationZUV_Etat().dernier_code; }

int32_t TarificationComplementaire(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("TarificationComplementaire");
  return 0;
}
