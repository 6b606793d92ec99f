#include "configuration_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "appel_kob.h"
#include "cache_historique.h"
#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "racine_systeme.h"
#include "ressources.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSectionKorum = "KORUM-Orbile";
constexpr std::string_view kKorumIni = "korum.ini";

struct EtatConfiguration {
  char api[kTailleCheminApi] = {};
  char api_conf[kTailleCheminApi] = {};
  // The lines of korum.ini as the profile engine's walk hands them (under its lock).
  std::vector<std::string> lignes_korum;
};

EtatConfiguration& etat() {
  static EtatConfiguration e;
  return e;
}

void copier(std::string_view texte, char* tampon, std::size_t taille) {
  if (tampon != nullptr && taille > 0) Chaine_CopierZ(tampon, taille, texte.data(), texte.size());
}


// korum.ini is the frameworks' file, and they read its section and key names case-blind (an
// installation may write "[commun]" where the application asks "COMMUN"): the application reads
// it the same way, or it would not see what the frameworks use. Its lines are taken from the
// profile engine (so that keys written and not yet flushed are seen) and searched here: the
// first section of that name holding a non-empty value of the key gives it.
int garder_ligne(const char* ligne, uint16_t longueur) {
  try {
    etat().lignes_korum.emplace_back(ligne, longueur);
  } catch (const std::bad_alloc&) {
    return 1;  // the walk stops: what was kept is searched
  }
  return 0;
}

char majuscule(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool egal_sans_casse(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return majuscule(x) == majuscule(y);
         });
}

std::string valeur_korum(const char* fichier, std::string_view section, std::string_view cle) {
  std::vector<std::string> lignes;
  Ini_Verrouiller();
  etat().lignes_korum.clear();
  Ini_ParcourirFichier(fichier, 0, garder_ligne);
  lignes.swap(etat().lignes_korum);
  Ini_Deverrouiller();
  bool dedans = false;
  for (const std::string_view l : lignes) {
    if (l.size() >= 2 && l.front() == '[' && l.back() == ']') {
      dedans = egal_sans_casse(l.substr(1, l.size() - 2), section);
      continue;
    }
    const std::size_t egal = l.find('=');
    if (!dedans || egal == 0 || egal == std::string_view::npos) continue;
    if (egal_sans_casse(l.substr(0, egal), cle) && egal + 1 < l.size())
      return std::string(l.substr(egal + 1));
  }
  return {};
}

std::string lire(const char* section, const char* cle, const char* defaut, uint32_t taille) {
  return Ini_LireCle(section, cle, defaut, Chemin_ProfilPrincipal(), taille);
}

void retirer_barre_finale(char* chemin) {
  const std::size_t n = std::strlen(chemin);
  if (n > 0 && chemin[n - 1] == '/') chemin[n - 1] = '\0';
}

// VOD_lib and ZUV_lib: one character, default "O" ("N" when the card-system defaults option is
// built in).
bool bibliotheque_active(const char* cle) {
  const char* defaut = Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE) ? "N" : "O";
  const std::string valeur = lire(Ini_SectionParametres(), cle, defaut, 2);
  return valeur == "O" || valeur == "o";
}

// The frameworks' keys, written into the main profile so that the frameworks read it in place
// of korum.ini; rewritten at every start, replacing values set by hand.
void ecrire_cles_frameworks() {
  const char* profil = Chemin_ProfilPrincipal();
  const char* tables = RepertoireCharge_Lire("Tables");
  const char* simulation = RepertoireCharge_Lire("Simulateur");
  WritePrivateProfileString("COMMUN", "RepertoireTravail", simulation, profil);
  WritePrivateProfileString("COMMUN", "RepertoireTable", tables, profil);
  WritePrivateProfileString("KOB", "RepertoireTable", tables, profil);
  WritePrivateProfileString("KOB", "tempoexclusivite", "500", profil);
  WritePrivateProfileString("KOB", "repetitionexclusivite", "10", profil);
  WritePrivateProfileString("MGC", "RepertoireConfigTrace", tables, profil);
  if (bibliotheque_active("VOD_lib")) {
    WritePrivateProfileString("VOD", "RepertoireTable", tables, profil);
    WritePrivateProfileString("VOD", "RepertoireModification", tables, profil);
  }
  if (bibliotheque_active("ZUV_lib")) WritePrivateProfileString("ZUV", "RepertoireTable", tables, profil);
  // On disk before the frameworks read the file.
  WritePrivateProfileString(nullptr, nullptr, nullptr, profil);
}

}  // namespace

char* Configuration_Api() { return etat().api; }
char* Configuration_ApiConf() { return etat().api_conf; }

void Configuration_LireRepertoires() {
  struct Repertoire {
    const char* cle;
    const char* sous_dossier;
  };
  const std::string application = Chemin_DossierApplication();
  for (const Repertoire r : {Repertoire{Ini_SectionParametres(), "Params"},
                             Repertoire{"Tables", "Tables"}, Repertoire{"Simulateur", "Simu"}}) {
    // The key "Paramètres" of "Répertoires" has the same bytes as the section "Paramètres".
    const std::string defaut = application + r.sous_dossier;
    std::string valeur = lire(Ini_SectionRepertoires(), r.cle, defaut.c_str(), kTailleCheminApi);
    if (!valeur.empty() && valeur.back() == '/') valeur.pop_back();
    RepertoireCharge_Definir(r.cle, valeur.c_str());
  }
}

int Configuration_ChoisirApi() {
  char* api = Configuration_Api();
  char* api_conf = Configuration_ApiConf();
  copier(lire(Ini_SectionRepertoires(), "API", "", kTailleCheminApi), api, kTailleCheminApi);
  copier(lire(Ini_SectionRepertoires(), "APIConf", api, kTailleCheminApi), api_conf,
         kTailleCheminApi);
  if (api[0] == '\0' && api_conf[0] == '\0') Chemin_ApiApplication(api, api_conf);
  if (api[0] == '\0') Chemin_ApiParDefaut(api, api_conf);
  retirer_barre_finale(api);
  retirer_barre_finale(api_conf);
  return 1;
}

int32_t ChargerConfiguration(int64_t fenetre) {
  Fen_AjouterChaine(fenetre, "Fichier de configuration : ");
  Fen_AjouterChaine(fenetre, Chemin_ProfilPrincipal());
  Fen_AjouterChaine(fenetre, "\n");
  Configuration_LireRepertoires();
  for (const char* cle : {Ini_SectionParametres(), "Tables", "Simulateur"}) {
    Fen_AjouterChaine(fenetre, RepertoireCharge_Lire(cle));
    Fen_AjouterChaine(fenetre, "\n");
  }
  Configuration_ChoisirApi();
  Configuration_ActiverCache();
  // A record of a card-system call left by an earlier run is deleted here, without a report.
  AppelKOB_Fin();
  return 1;
}

void Configuration_ActiverCache() {
  const char* profil = Chemin_ProfilPrincipal();
  // Off, the caches of the invoice and batch folders go, so that no listing kept while it was
  // off is read when it comes back on.
  const bool cache = Ini_LireOuiNon(Ini_SectionParametres(), "Cache", 1, profil) == 1;
  ActiverCache(cache ? 1 : 0);
  const bool verrou_rapide = Ini_LireOuiNon(Ini_SectionParametres(), "Fast_lock", 0, profil) == 1;
  for (const char* cle : {"FSE", "Lots"}) {
    char dossier[kTailleCheminApi];
    Chemin_RepertoireTravail(cle, dossier, sizeof dossier);
    if (!cache) CacheHistorique_Supprimer(dossier);
    // Without the workspace locks, another workstation may change the folders: the caches are
    // not trusted until a batch formatting or a teletransmission ends.
    if (verrou_rapide) Cache_MarquerValide(1, dossier);
  }
  if (verrou_rapide) ActiverCache(0);
}

void CacheHistorique_Supprimer(const char* dossier) {
  const std::string cache = std::string(dossier != nullptr ? dossier : "") + "/cache";
  if (FichierExiste(cache.c_str()) == 0) return;
  std::remove(cache.c_str());
  if (FichierExiste(cache.c_str()) != 0)
    KOB_Err_Message(Fen_Principale(), "Cache remove", "Erreur interne", 8);
}

int32_t Chemin_ApiApplication(char* api, char* apiConf) {
  const std::string application = Chemin_DossierApplication();
  const std::string framework = application + "lib/kobosx.framework";
  if (!RepertoireExiste(framework.c_str())) return 1;
  copier(application, api, kTailleCheminApi);
  copier(application, apiConf, kTailleCheminApi);
  ecrire_cles_frameworks();
  return 1;
}

int32_t Chemin_ApiParDefaut(char* api, char* apiConf) {
  std::string version = lire(kSectionKorum, "Version", kVersionFrameworksParDefaut, 16);
  // The version names a folder: anything but a bare name would move the frameworks elsewhere.
  if (!Chemin_NomSimple(version.c_str())) version = kVersionFrameworksParDefaut;
  copier(thelvane::plateforme::chemin_systeme("/Library/Application Support/calvenor/fkw/" +
                                              version),
         api, kTailleCheminApi);
  copier(thelvane::plateforme::chemin_systeme("/Library/Preferences/calvenor/fkw/" + version +
                                              "/conf"),
         apiConf, kTailleCheminApi);
  return 1;
}

void Chemin_ProfilKorum(char* tampon, std::size_t taille) {
  if (Configuration_Api()[0] == '\0') return;
  const std::string dossier = Configuration_ApiConf();
  std::string chemin = dossier + "/" + std::string(kKorumIni);
  if (!FichierExiste(chemin.c_str()))
    chemin = dossier + "/" + Chemin_NomFichier(Chemin_ProfilPrincipal());
  copier(chemin, tampon, taille);
}

void LireParametreKorum(const char* section, const char* cle, char* tampon, std::size_t taille) {
  if (Configuration_Api()[0] == '\0') return;
  char chemin[kTailleCheminApi];
  Chemin_ProfilKorum(chemin, sizeof chemin);
  copier(valeur_korum(chemin, section != nullptr ? section : "", cle != nullptr ? cle : ""),
         tampon, taille);
}

void Configuration_ReinitialiserPourTests() {
  etat().api[0] = '\0';
  etat().api_conf[0] = '\0';
}
