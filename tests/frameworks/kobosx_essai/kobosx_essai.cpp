// TEST DOUBLE of kobosx (never shipped): the entry points the application's loader and call
// wrappers use, answering from fixture files and recording each call.
//
//   KOB_InitLIB2(file)   the status set for it (0 by default) when the file holds a line
//                        "RepertoireTable=<something>", 0xF680
//                        when it holds none, 0xF610 when it cannot be read;
//   card reads           the output is the file "<answers folder>/<function>.zone" (none
//                        when it is missing);
//   other calls          the output is the function's tag, ":" and the input bytes;
//   any call             answers the status set for it (KobosxEssai_DefinirStatut), else 0.
//
// The journal holds one line per call: the function's name and its plain arguments (never a
// card-holder code). Output zones come from malloc.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>

#include "export.h"
#include "kobosx_fonctions.h"

namespace {

struct EtatEssai {
  std::string reponses;
  std::map<std::string, uint16_t> statuts;
  std::string journal;
};

EtatEssai& etat() {
  static EtatEssai e;
  return e;
}

uint16_t statut_de(const char* fonction) {
  const auto it = etat().statuts.find(fonction);
  return it == etat().statuts.end() ? 0 : it->second;
}

void noter(const std::string& ligne) { etat().journal += ligne + "\n"; }

const char* ou_vide(const char* t) { return t != nullptr ? t : ""; }

bool donner(const std::string& octets, uint8_t** sortie, uint64_t* taille) {
  if (sortie == nullptr || taille == nullptr) return false;
  *sortie = static_cast<uint8_t*>(std::malloc(octets.empty() ? 1 : octets.size()));
  if (*sortie == nullptr) return false;
  std::memcpy(*sortie, octets.data(), octets.size());
  *taille = octets.size();
  return true;
}

uint16_t lecture(const char* fonction, uint8_t** sortie, uint64_t* taille) {
  if (sortie != nullptr) *sortie = nullptr;
  if (taille != nullptr) *taille = 0;
  std::ifstream f(etat().reponses + "/" + fonction + ".zone", std::ios::binary);
  if (f) donner(std::string(std::istreambuf_iterator<char>(f), {}), sortie, taille);
  return statut_de(fonction);
}

uint16_t echo(const char* fonction, const char* etiquette, const uint8_t* zone, uint64_t longueur,
              uint8_t** sortie, uint64_t* taille) {
  if (sortie != nullptr) *sortie = nullptr;
  if (taille != nullptr) *taille = 0;
  std::string octets = std::string(etiquette) + ":";
  if (zone != nullptr) octets.append(reinterpret_cast<const char*>(zone), longueur);
  donner(octets, sortie, taille);
  return statut_de(fonction);
}

}  // namespace

THELVANE_EXPORT uint16_t KOB_InitLIB2(const char* fichier) {
  noter(std::string("KOB_InitLIB2 ") + ou_vide(fichier));
  if (fichier == nullptr) return 0xF802;
  std::ifstream f(fichier, std::ios::binary);
  if (!f) return 0xF610;
  std::string ligne;
  while (std::getline(f, ligne))
    if (ligne.rfind("RepertoireTable=", 0) == 0 && ligne.size() > 16)
      return statut_de("KOB_InitLIB2");
  return 0xF680;
}

THELVANE_EXPORT uint16_t KOB_TermLIB() {
  noter("KOB_TermLIB");
  return 0;
}

THELVANE_EXPORT uint16_t KOB_InitTrace(const char* fichier, const char* mode, uint16_t module,
                                       uint8_t niveau) {
  noter(std::string("KOB_InitTrace ") + ou_vide(fichier) + " " + ou_vide(mode) + " " +
        std::to_string(module) + " " + std::to_string(niveau));
  return 0;
}

THELVANE_EXPORT uint16_t KOB_AllouerZoneMem(void** zone, uint64_t taille) {
  if (zone == nullptr) return 0xF800;
  *zone = std::malloc(taille == 0 ? 1 : taille);
  return *zone == nullptr ? 0xF801 : 0;
}

THELVANE_EXPORT uint16_t KOB_LibererZoneMem(void* zone) {
  std::free(zone);
  return 0;
}

THELVANE_EXPORT uint16_t KOB_LireConfig(uint8_t** sortie, uint64_t* taille) {
  noter("KOB_LireConfig");
  return lecture("KOB_LireConfig", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_LireCartePS(const char* ressource_ps, const char* ressource_lecteur,
                                         const char*, uint8_t** sortie, uint64_t* taille) {
  noter(std::string("KOB_LireCartePS ") + ou_vide(ressource_ps) + " " + ou_vide(ressource_lecteur));
  return lecture("KOB_LireCartePS", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_LireDroitsOrbile(const char* ressource_ps,
                                              const char* ressource_lecteur, const char*,
                                              const char* date, uint8_t** sortie,
                                              uint64_t* taille) {
  noter(std::string("KOB_LireDroitsOrbile ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + ou_vide(date));
  return lecture("KOB_LireDroitsOrbile", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_FormaterFactures(char nature, char mode, char flux,
                                              const uint8_t* zone, uint64_t longueur,
                                              uint8_t** sortie, uint64_t* taille) {
  noter(std::string("KOB_FormaterFactures ") + nature + " " + mode + " " + flux);
  return echo("KOB_FormaterFactures", "FMT", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_ChiffrerFacture(const uint8_t* zone, uint64_t longueur,
                                             uint8_t** sortie, uint64_t* taille) {
  noter("KOB_ChiffrerFacture");
  return echo("KOB_ChiffrerFacture", "CHF", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SignerFactureOrbile(const char* ressource, const uint8_t* partie,
                                                 uint64_t longueur, uint8_t** sortie,
                                                 uint64_t* taille) {
  noter(std::string("KOB_SignerFactureOrbile ") + ou_vide(ressource) + " " +
        std::to_string(longueur));
  return echo("KOB_SignerFactureOrbile", "SOB", partie, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_CalculerHashFactureAssure(const char* serie, const uint8_t* zone,
                                                       uint64_t longueur, uint8_t** sortie,
                                                       uint64_t* taille) {
  noter(std::string("KOB_CalculerHashFactureAssure ") + ou_vide(serie));
  return echo("KOB_CalculerHashFactureAssure", "HSH", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                                           uint8_t** sortie, uint64_t* taille) {
  noter("KOB_AjouterSignatureAssureFacture");
  return echo("KOB_AjouterSignatureAssureFacture", "ASA", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SignerFactureCPS(const char* ressource_ps,
                                              const char* ressource_lecteur, const char*,
                                              char situation, const uint8_t* partie,
                                              uint64_t longueur, uint8_t** sortie,
                                              uint64_t* taille) {
  noter(std::string("KOB_SignerFactureCPS ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + situation + " " + std::to_string(longueur));
  return echo("KOB_SignerFactureCPS", "SCP", partie, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SecuriserFacture(const char* ressource_ps,
                                              const char* ressource_lecteur, const char*,
                                              char situation, const char* numero,
                                              const uint8_t* partie, uint64_t longueur,
                                              uint8_t** sortie, uint64_t* taille) {
  noter(std::string("KOB_SecuriserFacture ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + situation + " " + ou_vide(numero) + " " +
        std::to_string(longueur));
  return echo("KOB_SecuriserFacture", "SEC", partie, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_FormaterLot(int16_t nombre, uint8_t** zones, uint64_t* longueurs,
                                         uint16_t* sorties, uint8_t** sortie, uint64_t* taille) {
  noter("KOB_FormaterLot " + std::to_string(nombre) + " " +
        std::to_string(sorties != nullptr ? *sorties : 0));
  return echo("KOB_FormaterLot", "LOT", zones != nullptr ? zones[0] : nullptr,
              longueurs != nullptr ? longueurs[0] : 0, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SignerLotCPS(const char* ressource_ps, const char* ressource_lecteur,
                                          const char*, char situation, int16_t nombre,
                                          const uint8_t* zone, uint64_t longueur,
                                          uint16_t* sorties, uint8_t** sortie,
                                          uint64_t* taille) {
  noter(std::string("KOB_SignerLotCPS ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + situation + " " + std::to_string(nombre) + " " +
        std::to_string(sorties != nullptr ? *sorties : 0));
  return echo("KOB_SignerLotCPS", "SLT", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_FormaterFichier(const uint8_t* zone, uint64_t longueur,
                                             uint8_t** sortie, uint64_t* taille) {
  noter("KOB_FormaterFichier");
  return echo("KOB_FormaterFichier", "FIC", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_TraduireARL(int16_t nombre, uint8_t** zones, uint64_t* longueurs,
                                         uint8_t** sortie, uint64_t* taille) {
  noter("KOB_TraduireARL " + std::to_string(nombre));
  return echo("KOB_TraduireARL", "ARL", zones != nullptr ? zones[0] : nullptr,
              longueurs != nullptr ? longueurs[0] : 0, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_LireDateLecteur(const char* ressource, char* date) {
  noter(std::string("KOB_LireDateLecteur ") + ou_vide(ressource));
  if (date != nullptr) std::strcpy(date, "20240311");
  return statut_de("KOB_LireDateLecteur");
}

THELVANE_EXPORT uint16_t KOB_MajDateLecteur(const char* ressource, char* date) {
  noter(std::string("KOB_MajDateLecteur ") + ou_vide(ressource) + " " + ou_vide(date));
  return statut_de("KOB_MajDateLecteur");
}

// ---------------------------------------------------------------------------------------------
// Test controls.

THELVANE_EXPORT void KobosxEssai_Reinitialiser() { etat() = EtatEssai{}; }
THELVANE_EXPORT void KobosxEssai_DefinirReponses(const char* dossier) {
  etat().reponses = ou_vide(dossier);
}
THELVANE_EXPORT void KobosxEssai_DefinirStatut(const char* fonction, uint16_t statut) {
  etat().statuts[ou_vide(fonction)] = statut;
}
THELVANE_EXPORT const char* KobosxEssai_Journal() { return etat().journal.c_str(); }

// The double's entry points have the types the application looks them up with.
static_assert(std::is_same_v<decltype(&KOB_InitLIB2), KOB_InitLIB2_t>);
static_assert(std::is_same_v<decltype(&KOB_InitTrace), KOB_InitTrace_t>);
static_assert(std::is_same_v<decltype(&KOB_AllouerZoneMem), KOB_AllouerZoneMem_t>);
static_assert(std::is_same_v<decltype(&KOB_LireConfig), KOB_LireConfig_t>);
static_assert(std::is_same_v<decltype(&KOB_LireCartePS), KOB_LireCartePS_t>);
static_assert(std::is_same_v<decltype(&KOB_LireDroitsOrbile), KOB_LireDroitsOrbile_t>);
static_assert(std::is_same_v<decltype(&KOB_FormaterFactures), KOB_FormaterFactures_t>);
static_assert(std::is_same_v<decltype(&KOB_ChiffrerFacture), KOB_ZoneVersZone_t>);
static_assert(std::is_same_v<decltype(&KOB_SignerFactureOrbile), KOB_SignerFactureOrbile_t>);
static_assert(std::is_same_v<decltype(&KOB_CalculerHashFactureAssure),
                             KOB_CalculerHashFactureAssure_t>);
static_assert(std::is_same_v<decltype(&KOB_SignerFactureCPS), KOB_SignerFactureCPS_t>);
static_assert(std::is_same_v<decltype(&KOB_SecuriserFacture), KOB_SecuriserFacture_t>);
static_assert(std::is_same_v<decltype(&KOB_FormaterLot), KOB_FormaterLot_t>);
static_assert(std::is_same_v<decltype(&KOB_SignerLotCPS), KOB_SignerLotCPS_t>);
static_assert(std::is_same_v<decltype(&KOB_TraduireARL), KOB_TraduireARL_t>);
static_assert(std::is_same_v<decltype(&KOB_LireDateLecteur), KOB_DateLecteur_t>);
