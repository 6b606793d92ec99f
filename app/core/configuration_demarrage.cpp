/*
 * Reads the start-up settings and working directories from the main profile, reports the versions
 * of two loaded frameworks, decides whether an eOB session or a fund is accepted, and finds the
 * reader that holds the CPS card. Settings, the value collection and the eOB mode share one
 * process-wide state behind etat(). Configuration_LireReglages creates the collection, so
 * Configuration_LireValeurDemarrage answers false before it has run. Session dates and reader
 * names are read from the profile at each call. ConfigurationDemarrage_Installer hands two of
 * these functions to other modules through their service tables.
 */
#include "configuration_demarrage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "appels_kob.h"
#include "chargement.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "configuration_vod.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetre_principale.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "kobosx_fonctions.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "services_coquille.h"
#include "services_installables.h"
#include "tables_tab.h"
#include "xml.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSectionKorum = "KORUM-Orbile";
constexpr std::size_t kTailleChemin = 1024;
// Limit of the text built by Configuration_RapportZUV, which stays shorter than this number of
// bytes.
constexpr std::size_t kTailleRapportZUV = 16384;
constexpr int32_t kGroupeVersionZUV = 3780;
constexpr int32_t kGroupeVersionVOD = 3600;
constexpr int32_t kAnneeBase = 1997;
// Upper bound in minutes for EOB_date_Timeout: a profile value of 45 counts as 30.
constexpr int32_t kTimeoutEOBMax = 30;

// The collection pointer stays null until the first Configuration_LireReglages, then the same
// collection serves later loads.
struct EtatDemarrage {
  ReglagesDemarrage reglages;
  CollecteXML* collecte = nullptr;
  int32_t mode_eob = 0;
};

// Built on the first call, so code running during the static initialisation of another source can
// already use it.
EtatDemarrage& etat() {
  static EtatDemarrage e;
  return e;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

// `taille` bounds the value read: callers pass 15 for a 14-digit timestamp, and 9 for a date such
// as "02/02/25".
std::string lire(const char* section, const char* cle, const char* defaut, uint32_t taille) {
  return Ini_LireCle(section, cle, defaut, profil(), taille);
}

// A result other than 1 from Ini_LireOuiNon counts as no, whatever the default.
bool oui(const char* cle, bool defaut_oui) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, defaut_oui ? 1 : 0, profil()) == 1;
}

// Takes off one slash at most and leaves the root "/" whole, since stripping it would give an
// empty path.
void sans_barre_finale(std::string& chemin) {
  if (chemin.size() > 1 && chemin.back() == '/') chemin.pop_back();
}

void journaliser(int64_t fenetre, const char* libelle, const std::string& valeur) {
  Fen_AjouterChaine(fenetre, libelle);
  Fen_AjouterChaine(fenetre, valeur.c_str());
  Fen_AjouterChaine(fenetre, "\n");
}

// A key read through the profile's directory reader (a classic volume path turned POSIX and
// written back).
std::string lire_repertoire(const char* cle, const std::string& defaut) {
  char tampon[kTailleChemin] = {};
  LireRepertoireProfil(Ini_SectionRepertoires(), cle, tampon, sizeof tampon, defaut.c_str(),
                       profil());
  return tampon;
}

// "/x/PS/#" gives "/x/PS/", the folder that can be tested on disk; the caller keeps the value with
// its "#".
std::string sans_diese(std::string chemin) {
  if (!chemin.empty() && chemin.back() == '#') chemin.pop_back();
  return chemin;
}

// PS, OB and Types: when the folder (its "#" left out) does not exist, the interface directory
// is the default and the key is read again.
std::string repertoire_ou_interface(const char* cle, const std::string& defaut,
                                    const std::string& interface, bool par_profil) {
  // `par_profil` picks the reader: Types goes through lire_repertoire, which may rewrite the key,
  // while PS and OB are plain reads. The interface path is passed as the default of a second read,
  // not assigned directly.
  const auto lire_cle = [&](const std::string& d) {
    return par_profil ? lire_repertoire(cle, d)
                      : lire(Ini_SectionRepertoires(), cle, d.c_str(), kTailleChemin);
  };
  std::string valeur = lire_cle(defaut);
  if (RepertoireExiste(sans_diese(valeur).c_str()) == 0) valeur = lire_cle(interface);
  return valeur;
}

// The fallbacks of the services of subsystems not built here.
void contexte_repli(int64_t) { Service_NonDisponible("Demarrage.contexte_ecarte"); }

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "Demarrage", ServicesDemarrage{contexte_repli},
      Service{"contexte_ecarte", &ServicesDemarrage::contexte_ecarte}};
  return f;
}
// The comma expression exists to call famille(): its static object is built during static
// initialisation and not at the first use of a service.
[[maybe_unused]] const bool inscrite = (famille(), true);

// Empty optional when there is no zone or the field is not found; a field present with length 0
// gives an empty string. The bytes are copied, so the result outlives the release of the zone.
std::optional<std::string> champ(const uint8_t* zone, uint64_t taille, int32_t g, int32_t o,
                                 int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, taille, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// AAAAMMJJHHMM... as minutes since the base year; a part that is not a number counts as 0.
uint64_t minutes(const std::string& horodatage) {
  // Reads `n` digits from position `debut`; text too short or one non-digit makes the whole part
  // 0.
  const auto nombre = [&](std::size_t debut, std::size_t n) -> uint64_t {
    if (horodatage.size() < debut + n) return 0;
    uint64_t v = 0;
    for (std::size_t i = debut; i < debut + n; ++i) {
      if (std::isdigit(static_cast<unsigned char>(horodatage[i])) == 0) return 0;
      v = v * 10 + static_cast<uint64_t>(horodatage[i] - '0');
    }
    return v;
  };
  // "20240315093500" gives 20240315 and 935, that is 09:35. The seconds are left out, so
  // comparisons work to the minute.
  return DateMinutesDepuis(nombre(0, 8), nombre(8, 4), kAnneeBase);
}

std::string maintenant() {
  // Room for the 14 digits and the terminator.
  char t[16] = {};
  MaintenantAAAAMMJJHHMMSS(t);
  return t;
}

}  // namespace

ReglagesDemarrage& Configuration_Reglages() { return etat().reglages; }

ServicesDemarrage Configuration_DefinirServices(const ServicesDemarrage& services) {
  return famille().installer(services);
}
const ServicesDemarrage& Configuration_Services() { return famille().en_place(); }

void Configuration_LireReglages() {
  EtatDemarrage& e = etat();
  // Created once. If creation fails the settings below are still read, and the start-up values are
  // simply not available.
  if (e.collecte == nullptr) {
    e.collecte = CollecteXML_Creer();
    if (e.collecte != nullptr) {
      CollecteXML_AjouterChemin(e.collecte, "Date_du_jour");
      CollecteXML_AjouterChemin(e.collecte, "FSE_Type");
    }
  }
  const std::string date = lire(Ini_SectionParametres(), "Date_du_jour", "", 9);
  const std::string type = lire("FSE", "Type", "S", 6);
  if (e.collecte != nullptr) {
    if (!date.empty()) CollecteXML_AjouterValeur(e.collecte, "Date_du_jour", date.c_str(), 0);
    CollecteXML_AjouterValeur(e.collecte, "FSE_Type", type.c_str(), 0);
  }
  ReglagesDemarrage& r = e.reglages;
  r.syntaxe_stricte = oui("Syntaxe_stricte", true) ? 1 : 0;
  r.config_distante = oui("Config_distante", false) ? 1 : 0;
  // The time-out is read and its period started when remote configuration is on; otherwise
  // timeout_config keeps its earlier value, 3600 at first.
  if (r.config_distante != 0) {
    r.timeout_config =
        static_cast<int32_t>(GetPrivateProfileInt(Ini_SectionParametres(), "Timeout", 3600, profil()));
    Chrono_Demarrer();
  }
}

bool Configuration_LireValeurDemarrage(const char* nom, char* tampon, uint64_t taille) {
  CollecteXML* c = etat().collecte;
  if (c == nullptr || tampon == nullptr || taille == 0) return false;
  const int32_t n = CollecteXML_Nombre(c, nom);
  // The count serves as the index, so when several loads have each added a value, the latest one
  // is returned.
  const char* v = n > 0 ? CollecteXML_Valeur(c, nom, n) : nullptr;
  if (v == nullptr) return false;
  // A value longer than the buffer is cut to `taille` - 1 characters and the function still
  // returns true.
  std::snprintf(tampon, taille, "%s", v);
  return true;
}

void Configuration_LireReglagesCCAM() {
  etat().reglages.ccam = oui("CCAM", true) ? 1 : 0;
  etat().reglages.ccam_bis = oui("CCAM_bis", false) ? 1 : 0;
}

void Configuration_LireReglageZUV() { etat().reglages.zuv = oui("ZUV", true) ? 1 : 0; }

void Configuration_ResoudreRepertoires(int64_t fenetre) {
  // The defaults below are joined to this path without adding a separator.
  const std::string app = Chemin_DossierApplication();
  // Strips the final slash before keeping the path and returns that same text, so the log line
  // shows what was stored.
  const auto garder = [](const char* cle, std::string valeur) {
    sans_barre_finale(valeur);
    RepertoireCharge_Definir(cle, valeur.c_str());
    return valeur;
  };

  char tampon[kTailleChemin] = {};
  // Resolved first because PS, OB and Types use it as their fallback and the `dir` value below
  // compares its length with that of the application folder.
  Chemin_RepertoireInterface(tampon, sizeof tampon);
  const std::string interface = garder("Interface", tampon);
  journaliser(fenetre, "Répertoire Interface : "_w1252.c_str(), interface);

  // A directory of the application folder by default (`libelle`: its log line, null for none).
  const auto simple = [&](const char* cle, const char* defaut, const char* libelle) -> std::string {
    const std::string v = garder(cle, lire_repertoire(cle, app + defaut));
    if (libelle != nullptr) journaliser(fenetre, libelle, v);
    return v;
  };
  // The key "Paramètres" of "Répertoires" has the same bytes as the section "Paramètres".
  simple(Ini_SectionParametres(), "Params", "Répertoire Paramètres : "_w1252.c_str());
  simple("Tables", "Tables", "Répertoire Tables : "_w1252.c_str());
  simple("Simulateur", "Simu", "Répertoire Simulation : "_w1252.c_str());

  journaliser(fenetre, "Répertoire PS : "_w1252.c_str(),
              garder("PS", repertoire_ou_interface("PS", app + "PS", interface, false)));
  journaliser(fenetre, "Répertoire OB : "_w1252.c_str(),
              garder("OB", repertoire_ou_interface("OB", app + "OB", interface, false)));
  journaliser(fenetre, "Répertoire Types : "_w1252.c_str(),
              garder("Types", repertoire_ou_interface("Types", app + "Types", interface, true)));

  simple("Mises_a_jour", "MAJ", "Répertoire MAJ : "_w1252.c_str());
  const std::string pages = simple("Pages", "Pages", "Répertoire Pages : "_w1252.c_str());
  // The pages as the web pages of the interface directory reach them.
  const std::size_t barre = pages.rfind('/');
  // Last component of the pages path. This relies on garder having removed the final slash,
  // without which the component would be empty.
  const std::string dernier = barre == std::string::npos ? pages : pages.substr(barre + 1);
  // An interface path longer than the application folder is taken to lie one level below it: with
  // "/A/" and "/A/Web", pages in "/A/Pages" are reached as "../Pages"; with "/A/" and "/A" the
  // result is "Pages".
  const std::string dir = (app.size() < interface.size() ? "../" : "") + dernier;
  WritePrivateProfileString("Standard", "dir", dir.c_str(), profil());
  simple("Certificats", "Certificats", "Répertoire Certificats : "_w1252.c_str());
  simple("Rapports", "Rapports", nullptr);

  struct ParPraticien {
    const char* cle;
    const char* defaut;
    const char* libelle;
  };
  for (const ParPraticien& p :
       {ParPraticien{"FSE", "FSE", "Répertoire FSE : "_w1252.c_str()},
        ParPraticien{"Lots", "Lots", "Répertoire Lots : "_w1252.c_str()},
        ParPraticien{"Fichiers", "B2", "Répertoire Fichiers : "_w1252.c_str()},
        ParPraticien{"ARL", "ARL", "Répertoire ARL : "_w1252.c_str()}}) {
    std::string v = lire_repertoire(p.cle, app + p.defaut);
    // Stripped before the comparison, so "#/" is also taken as a lone "#". For Fichiers the result
    // is the application folder followed by "B2/#".
    sans_barre_finale(v);
    if (v == "#") v = app + p.defaut + "/#";
    journaliser(fenetre, p.libelle, garder(p.cle, v));
  }

  // This path comes already resolved from Chemin_RepertoirePJ, so a "#" in the profile appears in
  // the log as a real folder.
  journaliser(fenetre, "Répertoire PJ SCanORdo : "_w1252.c_str(),
              garder("PJ", Chemin_RepertoirePJ()));
}

int32_t RapportVersionsZUV(int64_t fenetre) {
  void* handle = Handle_ZUV();
  if (handle == nullptr) return 0;
  Fen_AjouterChaine(fenetre, "\n\nZUV actives");
  using Lire = uint16_t (*)(void**, int*);
  using Liberer = void (*)(void*);
  // Both functions are looked up by name in the loaded library. If the reading one is absent, the
  // status below is set to an error code and follows the same path as a failed call.
  const auto lire_version = reinterpret_cast<Lire>(thelvane::plateforme::symbole(handle, "ZUV_LireVersion"));
  const auto liberer_zone =
      reinterpret_cast<Liberer>(thelvane::plateforme::symbole(handle, "ZUV_LibererZoneMem"));
  void* sortie = nullptr;
  int taille_brute = 0;
  const uint16_t statut =
      lire_version != nullptr ? lire_version(&sortie, &taille_brute) : KOB_APPEL_NON_OUVERT_LECTURE;
  const auto* zone = static_cast<const uint8_t*>(sortie);
  // A negative or zero size becomes 0, so it cannot turn into a huge unsigned length.
  const uint64_t taille = taille_brute > 0 ? static_cast<uint64_t>(taille_brute) : 0;
  // The zone belongs to the front and goes back to the front's own release function, on the error
  // exit as well as on the normal one.
  const auto liberer = [&] {
    if (sortie != nullptr && liberer_zone != nullptr) liberer_zone(sortie);
  };
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "Lire Version ZUV= %X  (taille=%u)", statut,
                static_cast<unsigned>(taille));
  Fen_AjouterChaine(fenetre, "\n\n");
  Fen_AjouterChaine(fenetre, ligne);
  if (statut == 0 && taille != 0) KOB_Trace_zone(fenetre, zone, taille);
  if (statut != 0) {
    KOB_Err_Code(fenetre, statut);
    liberer();
    return 0;
  }
  // The zone must stay allocated until the report is built, since the fields are read straight
  // from it.
  const int32_t r = Configuration_RapportZUV(fenetre, zone, taille);
  liberer();
  return r;
}

int32_t Configuration_RapportZUV(int64_t fenetre, const uint8_t* zone, uint64_t taille) {
  std::string texte;
  int32_t lignes = 0;
  // A piece that would reach the limit is dropped whole, so a field is not cut in the middle.
  const auto ajouter = [&](const std::string& morceau) {
    if (texte.size() + morceau.size() < kTailleRapportZUV) texte += morceau;
  };
  // Occurrences are numbered from 1 and the loop ends at the first number not found.
  for (int32_t n = 1; KOB_Struct_exists(kGroupeVersionZUV, n, zone, taille) != 0; ++n) {
    const auto nom = champ(zone, taille, kGroupeVersionZUV, n, 1);
    const auto module = champ(zone, taille, kGroupeVersionZUV, n, 2);
    const auto tables = champ(zone, taille, kGroupeVersionZUV, n, 3);
    auto extra = champ(zone, taille, kGroupeVersionZUV, n, 5);
    // An empty field 5 is treated as absent, which avoids a trailing space in the key and a bare "
    // - " in the report.
    if (extra && extra->empty()) extra.reset();
    std::string cle_valeur;
    for (const auto& v : {nom, module, tables, extra}) {
      if (!v) continue;
      if (!cle_valeur.empty()) cle_valeur += ' ';
      cle_valeur += *v;
    }
    const std::string cle = "ZUV_" + std::to_string(n);
    // The fields are joined by single spaces and cut to 127 characters, for instance "I 0021 0204
    // ..." under ZUV_1.
    WritePrivateProfileString("Configuration", cle.c_str(), cle_valeur.substr(0, 127).c_str(),
                              profil());
    // "+" separates the lines of the result. Each occurrence gives its text and then a line
    // holding one space, so two occurrences read "a+ +b+ " and count as four lines.
    if (!texte.empty()) ajouter("+");
    if (nom) ajouter(*nom + " : ");
    if (module) ajouter(" module : " + *module);
    if (tables) ajouter(" - tables : " + *tables);
    if (extra) ajouter(" - " + *extra);
    ajouter("+ ");
    lignes += 2;
  }
  int32_t nombre = 0;
  char* liste = Resultat_Liste(texte, &nombre);
  // The ZUV_<n> keys are already written at this point; a failure here loses the display alone.
  if (liste == nullptr) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "Config ZUV", 8);
    return 0;
  }
  Resultat_Definir(lignes, liste, "Configuration ZUV", 0);
  return 1;
}

int32_t LireVersionsVOD(int64_t fenetre, char* tampon, std::size_t taille) {
  // Emptied before the first exit, so a caller that ignores the return value finds an empty string
  // and not its old content.
  if (tampon != nullptr && taille > 0) tampon[0] = '\0';
  void* handle = Handle_VOD();
  if (handle == nullptr) return 0;
  Fen_AjouterChaine(fenetre, "\n\nVOD actives");
  const auto lire_version =
      reinterpret_cast<VOD_LireVersion_t>(thelvane::plateforme::symbole(handle, "VOD_LireVersion"));
  const auto liberer_zone = reinterpret_cast<VOD_LibererZoneMem_t>(
      thelvane::plateforme::symbole(handle, "VOD_LibererZoneMem"));
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  if (lire_version == nullptr || lire_version(&zone, &n) != 0) return 0;
  // "R12-2024-longue" in a buffer of 8 becomes "R12-202". When the field is absent the buffer
  // stays empty and the function still returns 1.
  if (const auto v = champ(zone, n, kGroupeVersionVOD, 1, 1); v && tampon != nullptr && taille > 0)
    std::snprintf(tampon, taille, "%.*s", static_cast<int>(v->size()), v->c_str());
  if (zone != nullptr && n != 0 && liberer_zone != nullptr) liberer_zone(zone);
  return 1;
}

void EOB_ArreterMode() { etat().mode_eob = 0; }
void EOB_DefinirMode(int32_t mode) { etat().mode_eob = mode; }
int32_t EOB_ModeActif() { return etat().mode_eob; }

// Gives 0 without an end date, and also during the very minute of the end, because the comparison
// is strict. An end whose time is unreadable counts as midnight of its day.
int32_t EOB_ValiditeEnCours() {
  const std::string validite = lire(kSectionKorum, "EOB_date_validite", "", 15);
  if (validite.empty()) return 0;
  return minutes(maintenant()) < minutes(validite) ? 1 : 0;
}

int32_t EOB_SessionValide() {
  if (EOB_ValiditeEnCours() == 0) return 0;
  // The cast restores the sign, so a negative setting stays negative. With a delay of 0 or less
  // the final comparison fails and no session is valid.
  int64_t delai =
      static_cast<int32_t>(GetPrivateProfileInt(kSectionKorum, "EOB_date_Timeout", 30, profil()));
  if (delai > kTimeoutEOBMax) delai = kTimeoutEOBMax;
  const std::string debut = lire(kSectionKorum, "EOB_date", "", 15);
  if (debut.empty()) return 0;
  const uint64_t m_debut = minutes(debut);
  const uint64_t m_maintenant = minutes(maintenant());
  // A session dated after the clock is not one this workstation can vouch for.
  if (m_maintenant < m_debut) return 0;
  // Started at 09:31, a session is valid at 10:00 (29 < 30); started at 09:30 it is over. The
  // check above keeps the unsigned subtraction from wrapping into a negative number that would
  // pass this test.
  return static_cast<int64_t>(m_maintenant - m_debut) < delai ? 1 : 0;
}

// Compares whole codes between separators, so "111" is not found in "1111-222". An empty fund is
// refused at once, since a list such as "111--" contains empty items that would match it.
bool EOB_ListeContient(const char* liste, const char* caisse) {
  if (liste == nullptr || caisse == nullptr || caisse[0] == '\0') return false;
  const std::string l = liste;
  const std::string c = caisse;
  std::size_t debut = 0;
  while (debut <= l.size()) {
    const std::size_t fin = l.find_first_of("+,-", debut);
    const std::size_t bout = fin == std::string::npos ? l.size() : fin;
    if (l.compare(debut, bout - debut, c) == 0) return true;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return false;
}

// The answer is 1, not allowed, for a null argument or a regime with no line. Otherwise the flag
// of the line retained decides.
int32_t EOB_ControlerTable(const char* regime, const char* caisse) {
  if (regime == nullptr || caisse == nullptr) return 1;
  const std::string code(regime, strnlen(regime, 2));
  char liste[256] = {};
  if (Table_Lire(code.c_str(), code.size(), 1, "TableEOB", liste, sizeof liste) != 1) return 1;
  // Column 2 of the line just found, read before the next search moves on.
  char autorise[8] = {};
  Table_LireColonne(2, "TableEOB", autorise, sizeof autorise);
  const auto mot = [](const char* l) {
    for (const char* m : {"Néant"_w1252.c_str(), "néant"_w1252.c_str(), "Tout", "tout"})
      if (std::strcmp(l, m) == 0) return true;
    return false;
  };
  // These words stand in place of a fund list, so the flag of that line decides for the whole
  // regime: "03,Néant,1" allows and "04,tout,0" refuses.
  if (!mot(liste)) {
    const std::string f(caisse, strnlen(caisse, 3));
    // Walks the further lines of the same regime until one lists the fund. The list and flag are
    // replaced when a line is found, so a search that runs out keeps the flag of the last line.
    while (!EOB_ListeContient(liste, f.c_str())) {
      char suivante[256] = {};
      if (Table_ChercherSuivante(code.c_str(), code.size(), 1, "TableEOB", suivante,
                                 sizeof suivante) != 1)
        break;  // the last line looked at counts
      std::memcpy(liste, suivante, sizeof liste);
      Table_LireColonne(2, "TableEOB", autorise, sizeof autorise);
    }
  }
  // A flag that is empty or starts with something other than "1" refuses.
  return autorise[0] == '1' ? 0 : 1;
}

int32_t Pcsc_ControlerRessources() {
  if (Ini_LireOuiNon(kSectionKorum, "Automatise_PCSC", 1, profil()) != 1) return 0;
  const std::string ps = lire(kSectionKorum, "NomRessourcePS", "", 64);
  const std::string lecteur = lire(kSectionKorum, "NomRessourceLecteur", "", 64);
  // Both names are needed for an exchange, and Accept_APIKW set to yes turns the check off. These
  // exits come before a card is queried.
  if (Ini_LireOuiNon(kSectionKorum, "Accept_APIKW", 0, profil()) == 1 || ps.empty() ||
      lecteur.empty())
    return 0;
  // Queries one resource and traces the state and serial number; the callers below take state 1 as
  // the CPS card being there.
  const auto etat_carte = [](const std::string& ressource) {
    char serie[32] = {};
    const int32_t e = Cps_LireEtatCarte(ressource.c_str(), serie);
    char ligne[256];
    std::snprintf(ligne, sizeof ligne, "\nCrypto_EtatCarte (%s) = %d\nNum. de s\xe9rie : %s\n",
                  ressource.c_str(), static_cast<int>(e), serie);
    Fen_AjouterChaine(Fen_Trace(), ligne);
    return e;
  };
  // The PS resource is tried first, so the other reader is not queried when the card is where it
  // should be.
  if (etat_carte(ps) == 1) return 1;
  if (etat_carte(lecteur) != 1) return 0;
  // The CPS card is in the other reader: the two resources change places.
  WritePrivateProfileString(kSectionKorum, "NomRessourcePS", lecteur.c_str(), profil());
  WritePrivateProfileString(kSectionKorum, "NomRessourceLecteur", ps.c_str(), profil());
  return 1;
}

void ConfigurationDemarrage_Installer() {
  // The set returned by the first call is put back with one entry changed, so its other entries
  // are kept. An empty set is in place between the two calls, so this belongs before the services
  // are used.
  ServicesConfiguration s = ConfigurationVOD_DefinirServices(ServicesConfiguration{});
  s.rapport_versions_zuv = RapportVersionsZUV;
  ConfigurationVOD_DefinirServices(s);
  // The main window reads the working date and the securing mode from the start-up values.
  ServicesFenetre fenetre = Fenetre_DefinirServices(ServicesFenetre{});
  fenetre.lire_valeur_xml = Configuration_LireValeurDemarrage;
  Fenetre_DefinirServices(fenetre);
}
