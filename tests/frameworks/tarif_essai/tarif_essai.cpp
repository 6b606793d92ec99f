// TEST DOUBLE of tarifosx (never shipped): the complementary tariff front's entry points that the
// application binds. ZUV_InitLIB2 and ZUV_TermLIB answer 0; ZUV_LireVersion answers 0 without a
// zone.
//
// ZUV_Tarification and ZUV_Assistance answer what the test scripted for them ("Tarification",
// "Assistance"): a queue of (status, answer) served in order, the last one served again while the
// queue is empty; a function without script answers 0xDFFF and no zone. A scripted answer given
// as bytes (even none) hands over a real zone from the double's allocator. Every call is
// recorded: function, call reason, selection, request bytes.
//
// ZUV_AllouerZoneMem and ZUV_LibererZoneMem count the zones handed out (requests, answers) and
// given back; giving back a zone the double does not know (or a second time) is counted apart.
// A test may make the n-th allocation (from 1 since the reset) fail with a status.
//
// Out of process (the application under test started as a program), the double reads its script
// from the folder named by THELVANE_TARIF_ESSAI, file "script.txt", one answer a line:
//     <Tarification|Assistance> <status in hex> <answer file in that folder, or - for no zone>
//     Allocation <rank> <status in hex>          (that allocation fails)
// and writes there "appels.txt" (a line per call: <n> <function> <reason> <selection> <length>),
// "appel<n>.bin" (the request of call n, from 0) and "zones.txt" ("<in use> <allocated>
// <unknown releases>", rewritten at every allocation and release).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "export.h"

namespace {

struct Reponse {
  uint16_t statut = 0;
  std::string octets;
  bool zone = false;
};

struct Appel {
  std::string fonction;
  char motif = 0;
  uint16_t selection = 0;
  std::string requete;
};

struct EtatEssai {
  std::map<std::string, std::deque<Reponse>> scripts;
  std::map<std::string, Reponse> derniers;
  std::map<int32_t, uint16_t> echecs_allocation;  // rank (from 1) -> status
  std::set<void*> vivantes;
  int32_t allouees = 0;
  int32_t inconnues = 0;
  std::vector<Appel> appels;
  std::string dossier;  // out-of-process script and record folder ("" in process)
  bool lu = false;
};

EtatEssai& etat() {
  static EtatEssai e;
  return e;
}

void ecrire(const std::string& chemin, const std::string& octets, bool ajouter = false) {
  std::ofstream f(chemin, std::ios::binary | (ajouter ? std::ios::app : std::ios::trunc));
  f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

void noter_zones() {
  EtatEssai& e = etat();
  if (e.dossier.empty()) return;
  ecrire(e.dossier + "/zones.txt", std::to_string(e.vivantes.size()) + " " + std::to_string(e.allouees) +
                                       " " + std::to_string(e.inconnues) + "\n");
}

// The out-of-process script, read once at the first use.
void lire_script() {
  EtatEssai& e = etat();
  if (e.lu) return;
  e.lu = true;
  const char* d = std::getenv("THELVANE_TARIF_ESSAI");
  if (d == nullptr || *d == '\0') return;
  e.dossier = d;
  std::ifstream f(e.dossier + "/script.txt");
  std::string ligne;
  while (std::getline(f, ligne)) {
    std::istringstream l(ligne);
    std::string fonction, a, b;
    if (!(l >> fonction >> a)) continue;
    l >> b;
    if (fonction == "Allocation") {
      e.echecs_allocation[std::atoi(a.c_str())] = static_cast<uint16_t>(std::strtoul(b.c_str(), nullptr, 16));
      continue;
    }
    Reponse r;
    r.statut = static_cast<uint16_t>(std::strtoul(a.c_str(), nullptr, 16));
    if (!b.empty() && b != "-") {
      std::ifstream z(e.dossier + "/" + b, std::ios::binary);
      std::ostringstream o;
      o << z.rdbuf();
      r.octets = o.str();
      r.zone = true;
    }
    e.scripts[fonction].push_back(r);
  }
}

uint8_t* zone_remise(uint64_t taille) {
  auto* z = static_cast<uint8_t*>(std::calloc(taille + 1, 1));
  if (z == nullptr) return nullptr;
  etat().vivantes.insert(z);
  ++etat().allouees;
  noter_zones();
  return z;
}

uint16_t servir(const char* fonction, char motif, uint16_t selection, const void* entree, int taille_entree,
                void** sortie, int* taille_sortie) {
  lire_script();
  EtatEssai& e = etat();
  Appel a{fonction, motif, selection,
          entree == nullptr || taille_entree <= 0
              ? std::string()
              : std::string(static_cast<const char*>(entree), static_cast<std::size_t>(taille_entree))};
  if (!e.dossier.empty()) {
    const std::size_t n = e.appels.size();
    ecrire(e.dossier + "/appel" + std::to_string(n) + ".bin", a.requete);
    ecrire(e.dossier + "/appels.txt",
           std::to_string(n) + " " + a.fonction + " " + std::string(1, motif == 0 ? '-' : motif) + " " +
               std::to_string(selection) + " " + std::to_string(a.requete.size()) + "\n",
           true);
  }
  e.appels.push_back(std::move(a));
  if (sortie == nullptr || taille_sortie == nullptr) return 0xF800;
  auto& file = e.scripts[fonction];
  if (!file.empty()) {
    e.derniers[fonction] = file.front();
    file.pop_front();
  }
  const auto it = e.derniers.find(fonction);
  if (it == e.derniers.end()) return 0xDFFF;
  const Reponse& r = it->second;
  if (r.zone) {
    uint8_t* z = zone_remise(r.octets.size());
    if (z == nullptr) return 0xF801;
    std::memcpy(z, r.octets.data(), r.octets.size());
    *sortie = z;
    *taille_sortie = static_cast<int>(r.octets.size());
  }
  return r.statut;
}

}  // namespace

THELVANE_EXPORT uint16_t ZUV_InitLIB2(const char* fichier) { return fichier == nullptr ? 1 : 0; }
THELVANE_EXPORT uint16_t ZUV_TermLIB() { return 0; }
THELVANE_EXPORT uint16_t ZUV_LireVersion(void** sortie, int* taille) {
  if (sortie == nullptr || taille == nullptr) return 0xF800;
  *taille = 0;
  return 0;
}

THELVANE_EXPORT uint16_t ZUV_AllouerZoneMem(void** pointeur, int taille) {
  lire_script();
  if (pointeur == nullptr || taille <= 0) return 0xF800;
  const int32_t rang = etat().allouees + 1;
  if (const auto it = etat().echecs_allocation.find(rang); it != etat().echecs_allocation.end()) {
    // The failed attempt still takes its rank, so that the next one may succeed.
    ++etat().allouees;
    noter_zones();
    return it->second;
  }
  uint8_t* z = zone_remise(static_cast<uint64_t>(taille));
  if (z == nullptr) return 0xF801;
  *pointeur = z;
  return 0;
}

THELVANE_EXPORT void ZUV_LibererZoneMem(void* zone) {
  lire_script();
  if (zone == nullptr) return;
  if (etat().vivantes.erase(zone) == 0) {
    ++etat().inconnues;  // never handed out, or given back twice: not freed
    noter_zones();
    return;
  }
  std::free(zone);
  noter_zones();
}

THELVANE_EXPORT uint16_t ZUV_Tarification(char motif, void* entree, int taille_entree, void** sortie,
                                          int* taille_sortie) {
  return servir("Tarification", motif, 0, entree, taille_entree, sortie, taille_sortie);
}

THELVANE_EXPORT uint16_t ZUV_Assistance(char motif, uint16_t selection, void* entree, int taille_entree,
                                        void** sortie, int* taille_sortie) {
  return servir("Assistance", motif, selection, entree, taille_entree, sortie, taille_sortie);
}

// Test controls (in process).
THELVANE_EXPORT void TarifEssai_Reinitialiser() {
  for (void* z : etat().vivantes) std::free(z);
  etat() = EtatEssai{};
  etat().lu = true;  // a test in process scripts through the controls only
}
// Queues an answer of `fonction` ("Tarification" or "Assistance"); a null zone gives no zone.
THELVANE_EXPORT void TarifEssai_DefinirReponse(const char* fonction, uint16_t statut, const uint8_t* zone,
                                               uint64_t taille) {
  Reponse r;
  r.statut = statut;
  r.zone = zone != nullptr;
  if (zone != nullptr) r.octets.assign(reinterpret_cast<const char*>(zone), taille);
  etat().scripts[fonction == nullptr ? "" : fonction].push_back(r);
}
// The `rang`-th allocation (from 1 since the reset) fails with `statut`.
THELVANE_EXPORT void TarifEssai_EchecAllocation(int32_t rang, uint16_t statut) {
  etat().echecs_allocation[rang] = statut;
}
THELVANE_EXPORT int32_t TarifEssai_ZonesEnCours() { return static_cast<int32_t>(etat().vivantes.size()); }
THELVANE_EXPORT int32_t TarifEssai_ZonesAllouees() { return etat().allouees; }
THELVANE_EXPORT int32_t TarifEssai_LiberationsInconnues() { return etat().inconnues; }
THELVANE_EXPORT int32_t TarifEssai_NombreAppels() { return static_cast<int32_t>(etat().appels.size()); }
// Call i (from 0): its function, reason, selection and request bytes (null when out of range).
THELVANE_EXPORT const char* TarifEssai_AppelFonction(int32_t i) {
  return i < 0 || i >= TarifEssai_NombreAppels() ? nullptr : etat().appels[i].fonction.c_str();
}
THELVANE_EXPORT char TarifEssai_AppelMotif(int32_t i) {
  return i < 0 || i >= TarifEssai_NombreAppels() ? '\0' : etat().appels[i].motif;
}
THELVANE_EXPORT int32_t TarifEssai_AppelSelection(int32_t i) {
  return i < 0 || i >= TarifEssai_NombreAppels() ? -1 : etat().appels[i].selection;
}
THELVANE_EXPORT const uint8_t* TarifEssai_AppelZone(int32_t i, uint64_t* taille) {
  if (i < 0 || i >= TarifEssai_NombreAppels() || taille == nullptr) return nullptr;
  *taille = etat().appels[i].requete.size();
  return reinterpret_cast<const uint8_t*>(etat().appels[i].requete.data());
}
