// TEST DOUBLE of actrulesosx (never shipped): the entry points the application's loader and its
// configuration display use. VOD_InitLIB2 answers 0; VOD_LireVersion answers the status set for
// it and a copy of the answer zone set by the test (none when empty); VOD_LibererZoneMem frees
// it and counts the zones freed.
//
// The act-coding requests (VOD_AllouerZoneMem, VOD_ConsulterDonnee, VOD_AppliquerRegle,
// VOD_ControlerDonnees, VOD_ControleComplet, VOD_RechercherParFiltre) answer what the test
// scripted for their identifier ("ControleComplet" for the complete control, "Filtre:<filter>"
// for a search): a queue of (status, answer) taken in order, the answer served last served again
// while the queue is empty; an identifier without script answers 0xDFFF. A scripted answer of length 0 with bytes
// given hands over a real zone of length 0. VOD_ControlerDonnees writes the first byte of the
// answer as its result character. Every call is recorded (identifier, date, input bytes), and
// the zones handed out less those freed are counted, so that a test sees each zone freed once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "export.h"
#include "kobosx_fonctions.h"

namespace {

struct Appel {
  std::string identifiant;
  std::string date;
  std::string zone;
};

struct EtatEssai {
  std::string reponse;
  uint16_t statut = 0;
  int32_t liberees = 0;
  int32_t en_cours = 0;  // zones handed out and not freed yet
  // Per identifier: (status, answer, answer given) in the order they are served.
  std::map<std::string, std::deque<std::pair<uint16_t, std::pair<std::string, bool>>>> scripts;
  // The answer served last, served again while the queue is empty.
  std::map<std::string, std::pair<uint16_t, std::pair<std::string, bool>>> derniers;
  std::vector<Appel> appels;
};

EtatEssai& etat() {
  static EtatEssai e;
  return e;
}

// A zone handed over to the caller: a copy of `octets` (one byte at least, so that an empty
// answer is a real zone of length 0).
uint8_t* zone_remise(const std::string& octets) {
  auto* z = static_cast<uint8_t*>(std::malloc(octets.size() + 1));
  if (z == nullptr) return nullptr;
  std::memcpy(z, octets.data(), octets.size());
  ++etat().en_cours;
  return z;
}

// Records the call and serves the next scripted answer of `identifiant`.
uint16_t servir(const char* identifiant, const char* date, const uint8_t* entree,
                unsigned long taille_entree, std::string* reponse, bool* donnee) {
  etat().appels.push_back(Appel{identifiant == nullptr ? "" : identifiant, date == nullptr ? "" : date,
                                entree == nullptr ? std::string()
                                                  : std::string(reinterpret_cast<const char*>(entree),
                                                                taille_entree)});
  const std::string& id = etat().appels.back().identifiant;
  auto& file = etat().scripts[id];
  if (!file.empty()) {
    etat().derniers[id] = file.front();
    file.pop_front();
  }
  const auto it = etat().derniers.find(id);
  if (it == etat().derniers.end()) return 0xDFFF;
  const auto r = it->second;
  *reponse = r.second.first;
  *donnee = r.second.second;
  return r.first;
}

uint16_t repondre(const char* identifiant, const char* date, const uint8_t* entree,
                  unsigned long taille_entree, uint8_t** sortie, unsigned long* taille) {
  if (sortie == nullptr || taille == nullptr) return 0xF800;
  std::string reponse;
  bool donnee = false;
  const uint16_t statut = servir(identifiant, date, entree, taille_entree, &reponse, &donnee);
  if (donnee) {
    *sortie = zone_remise(reponse);
    *taille = reponse.size();
  }
  return statut;
}

}  // namespace

THELVANE_EXPORT uint16_t VOD_InitLIB2(const char* fichier) { return fichier == nullptr ? 1 : 0; }
THELVANE_EXPORT uint16_t VOD_TermLIB() { return 0; }

THELVANE_EXPORT uint16_t VOD_LireVersion(uint8_t** sortie, uint64_t* taille) {
  if (sortie == nullptr || taille == nullptr) return 0xF800;
  *sortie = nullptr;
  *taille = 0;
  if (!etat().reponse.empty()) {
    *sortie = static_cast<uint8_t*>(std::malloc(etat().reponse.size()));
    if (*sortie == nullptr) return 0xF801;
    std::memcpy(*sortie, etat().reponse.data(), etat().reponse.size());
    *taille = etat().reponse.size();
  }
  return etat().statut;
}

THELVANE_EXPORT void VOD_LibererZoneMem(void* zone) {
  if (zone != nullptr) {
    ++etat().liberees;
    --etat().en_cours;
  }
  std::free(zone);
}

THELVANE_EXPORT uint16_t VOD_AllouerZoneMem(void** pointeur, unsigned long taille) {
  if (pointeur == nullptr) return 0xF800;
  if (taille == 0) return 0xF802;
  *pointeur = zone_remise(std::string(taille, '\0'));
  return *pointeur == nullptr ? 0xF801 : 0;
}

THELVANE_EXPORT uint16_t VOD_ConsulterDonnee(const char* identifiant, const char* date,
                                             uint8_t* entree, unsigned long taille_entree,
                                             uint8_t** sortie, unsigned long* taille) {
  return repondre(identifiant, date, entree, taille_entree, sortie, taille);
}

THELVANE_EXPORT uint16_t VOD_AppliquerRegle(const char* identifiant, uint8_t* entree,
                                            unsigned long taille_entree, uint8_t** sortie,
                                            unsigned long* taille) {
  return repondre(identifiant, "", entree, taille_entree, sortie, taille);
}

THELVANE_EXPORT uint16_t VOD_ControleComplet(uint8_t* entree, unsigned long taille_entree,
                                             uint8_t** sortie, unsigned long* taille) {
  return repondre("ControleComplet", "", entree, taille_entree, sortie, taille);
}

THELVANE_EXPORT uint16_t VOD_RechercherParFiltre(const char* filtre, uint8_t** sortie,
                                                 unsigned long* taille) {
  const std::string identifiant = std::string("Filtre:") + (filtre == nullptr ? "" : filtre);
  return repondre(identifiant.c_str(), "", nullptr, 0, sortie, taille);
}

THELVANE_EXPORT uint16_t VOD_ControlerDonnees(const char* identifiant, const char* date,
                                              uint8_t* entree, unsigned long taille_entree,
                                              char* resultat) {
  if (resultat == nullptr) return 0xF800;
  std::string reponse;
  bool donnee = false;
  const uint16_t statut = servir(identifiant, date, entree, taille_entree, &reponse, &donnee);
  if (!reponse.empty()) *resultat = reponse[0];
  return statut;
}

// Test controls.
THELVANE_EXPORT void ActrulesEssai_Reinitialiser() { etat() = EtatEssai{}; }
THELVANE_EXPORT void ActrulesEssai_DefinirReponse(uint16_t statut, const uint8_t* zone,
                                                  uint64_t taille) {
  etat().statut = statut;
  etat().reponse.assign(reinterpret_cast<const char*>(zone), zone == nullptr ? 0 : taille);
}
THELVANE_EXPORT int32_t ActrulesEssai_ZonesLiberees() { return etat().liberees; }
// Queues one answer for `identifiant`; a null zone gives no answer zone.
THELVANE_EXPORT void ActrulesEssai_DefinirConsultation(const char* identifiant, uint16_t statut,
                                                       const uint8_t* zone, uint64_t taille) {
  etat().scripts[identifiant].push_back(
      {statut, {zone == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(zone), taille),
                zone != nullptr}});
}
THELVANE_EXPORT int32_t ActrulesEssai_ZonesEnCours() { return etat().en_cours; }
THELVANE_EXPORT int32_t ActrulesEssai_NombreAppels() {
  return static_cast<int32_t>(etat().appels.size());
}
// Call i (from 0): its identifier, its date and its input bytes (null when i is out of range).
THELVANE_EXPORT const char* ActrulesEssai_AppelIdentifiant(int32_t i) {
  return i < 0 || i >= ActrulesEssai_NombreAppels() ? nullptr : etat().appels[i].identifiant.c_str();
}
THELVANE_EXPORT const char* ActrulesEssai_AppelDate(int32_t i) {
  return i < 0 || i >= ActrulesEssai_NombreAppels() ? nullptr : etat().appels[i].date.c_str();
}
THELVANE_EXPORT const uint8_t* ActrulesEssai_AppelZone(int32_t i, uint64_t* taille) {
  if (i < 0 || i >= ActrulesEssai_NombreAppels() || taille == nullptr) return nullptr;
  *taille = etat().appels[i].zone.size();
  return reinterpret_cast<const uint8_t*>(etat().appels[i].zone.data());
}

static_assert(std::is_same_v<decltype(&VOD_InitLIB2), VOD_InitLIB2_t>);
static_assert(std::is_same_v<decltype(&VOD_LireVersion), VOD_LireVersion_t>);
static_assert(std::is_same_v<decltype(&VOD_LibererZoneMem), VOD_LibererZoneMem_t>);
