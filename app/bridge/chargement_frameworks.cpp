#include "chargement_frameworks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chargement.h"
#include "chaines.h"
#include "chemins.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "kobosx_fonctions.h"
#include "profils.h"
#include "racine_systeme.h"
#include "services_pont.h"
#include "traces.h"

using namespace thelvane::cp1252;
namespace plateforme = thelvane::plateforme;

namespace {

constexpr uint16_t kKobRepertoireTable = 0xF680;     // kobosx: no tables directory in the file
constexpr uint16_t kVodZuvRepertoireTable = 0xD680;  // actrulesosx, tarifosx: the same
constexpr uint16_t kStatutMemoire = 0xF801;
// kobosx initialised with a warning: a component version file not written (0xF6F2), the
// card-management traces not set up (0xFF22), another card-management warning (0xFExx).
constexpr uint16_t kKobAvertVersion = 0xF6F2;
constexpr uint16_t kKobAvertTracesMGC = 0xFF22;

// tarifosx: an initialised front answers 0xD670 (already initialised), 0xF6F1 (no working
// folder), 0xF6F2 or 0xFF2A (a component version file not written); it keeps its state and must
// keep its handle, so that a configuration without a working folder still loads it.
bool avertissement_zuv(uint16_t statut) {
  return statut == 0xD670 || statut == 0xF6F1 || statut == 0xF6F2 || statut == 0xFF2A;
}

// actrulesosx: an initialisation that answers 0xF6F1 (no working folder), 0xF6F2 (a component
// version file not writable) or 0xFF2A (bad retry settings of the common services) has loaded
// its referential and stays initialised: the handle is kept and the status traced, so that a
// configuration without a working folder still loads it. 0xD680 keeps its retry.
bool avertissement_vod(uint16_t statut) {
  return statut == 0xF6F1 || statut == 0xF6F2 || statut == 0xFF2A;
}

bool avertissement_kob(uint16_t statut) {
  return statut == kKobAvertVersion || statut == kKobAvertTracesMGC || (statut & 0xFF00) == 0xFE00;
}
constexpr uint16_t kStatutSortieNulle = 0xF800;
constexpr uint16_t kPelvAbsente = 0xFFFF;

struct EtatChargement {
  void* kob = nullptr;
  void* vod = nullptr;
  void* zuv = nullptr;
  void* pelv = nullptr;
  int32_t kob_pret = 0;
};

EtatChargement& etat() {
  static EtatChargement e;
  return e;
}

// <API>/lib/<nom>.framework/<nom>, or <nom>.framework/<nom> with an empty API.
std::string chemin_framework(const char* nom) {
  std::string chemin;
  const std::string api = Configuration_Api();
  if (!api.empty()) chemin = api + "/lib/";
  return chemin + nom + ".framework/" + nom;
}

// Libraries are opened by absolute path only: a relative one is taken from the current
// directory.
std::string absolu(const std::string& chemin) {
  if (!chemin.empty() && chemin.front() == '/') return chemin;
  char courant[4096];
  if (::getcwd(courant, sizeof courant) == nullptr) return chemin;
  return std::string(courant) + "/" + chemin;
}

void* ouvrir(const std::string& chemin, std::string* erreur) {
  return plateforme::ouvrir_bibliotheque(absolu(chemin), erreur);
}

template <typename F>
F fonction(void* handle, const char* nom) {
  return handle == nullptr ? nullptr : reinterpret_cast<F>(plateforme::symbole(handle, nom));
}

// Initialises an open framework from korum.ini, retrying once with the main profile's file
// name when the framework could not read its tables directory from korum.ini. A status that the
// framework documents as a warning of a done initialisation (`avertissement`, may be null) counts
// as loaded and is traced as a warning.
bool initialiser(void* handle, const char* nom_init, uint16_t statut_reessai,
                 bool (*avertissement)(uint16_t) = nullptr) {
  const auto init = fonction<KOB_InitLIB2_t>(handle, nom_init);
  if (init == nullptr) {
    Trace_Analyse("Erreur %s absente\n", nom_init);
    return false;
  }
  const std::string conf = Configuration_ApiConf();
  const std::string korum = conf + "/korum.ini";
  uint16_t statut = init(korum.c_str());
  if (statut == 0) return true;
  if (avertissement != nullptr && avertissement(statut)) {
    Trace_Analyse("Avertissement %s(%s) = %X\n", nom_init, korum.c_str(), statut);
    return true;
  }
  Trace_Analyse("Erreur %s(%s) = %X\n", nom_init, korum.c_str(), statut);
  if (statut != statut_reessai) return false;
  const std::string profil = conf + "/" + Chemin_NomFichier(Chemin_ProfilPrincipal());
  statut = init(profil.c_str());
  if (statut != 0 && avertissement != nullptr && avertissement(statut)) {
    Trace_Analyse("Avertissement %s(%s) = %X\n", nom_init, profil.c_str(), statut);
    return true;
  }
  if (statut != 0) {
    Trace_Analyse("Erreur %s(%s) = %X\n", nom_init, profil.c_str(), statut);
    return false;
  }
  Trace_Analyse("OK %s(%s)\n", nom_init, profil.c_str());
  return true;
}

void* ouvrir_framework(const char* nom) {
  const std::string chemin = chemin_framework(nom);
  Trace_Analyse("Chargement de %s ...\n", chemin.c_str());
  std::string erreur;
  void* handle = ouvrir(chemin, &erreur);
  if (handle == nullptr) Trace_Analyse("Erreur dlopen : %s\n", erreur.c_str());
  return handle;
}

void demarrer_traces_kob(void* handle) {
  const char* profil = Chemin_ProfilPrincipal();
  const uint32_t module = GetPrivateProfileInt(Ini_SectionParametres(), "TraceKOBModule", 6, profil);
  const uint32_t niveau = GetPrivateProfileInt(Ini_SectionParametres(), "TraceKOBNiveau", 0, profil);
  char fichier[1024];
  GetPrivateProfileString(Ini_SectionParametres(), "TraceKOBFichier", "", fichier, sizeof fichier,
                          profil);
  if (niveau == 0) return;
  Trace_Analyse("Traces KOB module %d, niveau %d, dans %s\n", static_cast<int>(module),
                static_cast<int>(niveau), fichier);
  if (const auto trace = fonction<KOB_InitTrace_t>(handle, "KOB_InitTrace"))
    trace(fichier, "w", static_cast<uint16_t>(module), static_cast<uint8_t>(niveau));
}

// actrulesosx and tarifosx: open, initialise; no trace, no flag.
int32_t charger_module(void*& handle, const char* nom, const char* nom_init,
                       bool (*avertissement)(uint16_t) = nullptr) {
  void* ouvert = ouvrir_framework(nom);
  if (ouvert == nullptr) return 0;
  if (!initialiser(ouvert, nom_init, kVodZuvRepertoireTable, avertissement)) return 0;
  handle = ouvert;
  return 1;
}

void terminer_module(void*& handle, const char* nom_term) {
  if (const auto term = fonction<KOB_TermLIB_t>(handle, nom_term)) term();
  handle = nullptr;
}

}  // namespace

int32_t Charger_KOB() {
  void* handle = ouvrir_framework("kobosx");
  if (handle != nullptr) demarrer_traces_kob(handle);
  if (handle == nullptr) return 0;
  if (!initialiser(handle, "KOB_InitLIB2", kKobRepertoireTable, &avertissement_kob)) return 0;
  etat().kob = handle;
  etat().kob_pret = 1;
  return 1;
}

void Terminer_KOB() {
  terminer_module(etat().kob, "KOB_TermLIB");
  etat().kob_pret = 0;
}

int32_t Charger_VOD() {
  return charger_module(etat().vod, "actrulesosx", "VOD_InitLIB2", &avertissement_vod);
}
void Terminer_VOD() { terminer_module(etat().vod, "VOD_TermLIB"); }
int32_t Charger_ZUV() {
  return charger_module(etat().zuv, "tarifosx", "ZUV_InitLIB2", &avertissement_zuv);
}
void Terminer_ZUV() { terminer_module(etat().zuv, "ZUV_TermLIB"); }

int32_t Charger_PELV() {
  const std::string premier = std::string(Chemin_DossierApplication()) + "libpelv.dylib";
  std::string erreur;
  void* handle = ouvrir(premier, &erreur);
  if (handle == nullptr)
    handle = ouvrir(plateforme::chemin_systeme("/usr/local/lib/libpelv.dylib"), &erreur);
  if (handle == nullptr) {
    std::fprintf(stderr, "Erreur dlopen : %s\n", erreur.c_str());
    return 0;
  }
  const auto init = fonction<PELV_Init_t>(handle, "PELV_Init");
  if (init == nullptr) return 0;
  if (const uint16_t statut = init(nullptr); statut != 0) {
    Trace_Analyse("PELV_Init (%s) = %X", premier.c_str(), statut);
    return 0;
  }
  etat().pelv = handle;
  std::fputs("Librairie PELV chargée et initialisée\n"_w1252.c_str(), stdout);
  Appel_PELV_LireVersion(nullptr, 0);
  if (const uint32_t statut = Pont_ChargerCryptolib(); statut != 0) {
    Trace_Analyse("Erreur %X %s", statut, "à l'ouverture de la cryptobib\n"_w1252.c_str());
    return 0;
  }
  std::fputs("Cryptobib chargée\n"_w1252.c_str(), stdout);
  return 1;
}

int32_t PELV_EstCharge() {
  char version[64];
  return Handle_PELV() != nullptr && Appel_PELV_LireVersion(version, sizeof version) != kPelvAbsente
             ? 1
             : 0;
}

uint16_t Appel_PELV_LireVersion(char* version, std::size_t taille) {
  const auto lire = fonction<PELV_LireVersion_t>(etat().pelv, "PELV_LireVersion");
  if (lire == nullptr) return kPelvAbsente;
  char lue[1024] = {};
  const uint16_t statut = lire(lue);
  lue[sizeof lue - 1] = '\0';
  char ligne[1200];
  std::snprintf(ligne, sizeof ligne, "PELV_LireVersion = %X\nVersion PELV : %s\n", statut, lue);
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (version != nullptr && taille > 0) Chaine_CopierZ(version, taille, lue, std::strlen(lue));
  return statut;
}

void* Handle_KOB() { return etat().kob; }
void* Handle_VOD() { return etat().vod; }
void* Handle_ZUV() { return etat().zuv; }
void* Handle_PELV() { return etat().pelv; }

void* Fonction_KOB(const char* nom) { return fonction<void*>(etat().kob, nom); }

int32_t KOB_Pret() { return etat().kob_pret; }
void KOB_DefinirPret(int32_t pret) { etat().kob_pret = pret; }

uint16_t Appel_KOB_AllouerZoneMem(void** zone, uint64_t taille) {
  if (const auto allouer =
          reinterpret_cast<KOB_AllouerZoneMem_t>(Fonction_KOB("KOB_AllouerZoneMem")))
    return allouer(zone, taille);
  if (zone == nullptr) return kStatutSortieNulle;
  *zone = std::malloc(taille == 0 ? 1 : taille);
  return *zone == nullptr ? kStatutMemoire : 0;
}

void Appel_KOB_LibererZoneMem(void* zone) {
  if (const auto liberer =
          reinterpret_cast<KOB_LibererZoneMem_t>(Fonction_KOB("KOB_LibererZoneMem"))) {
    liberer(zone);
    return;
  }
  std::free(zone);
}

void ChargementFrameworks_ReinitialiserPourTests() { etat() = EtatChargement{}; }
