#include "installation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "coquille.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "deplacement_fichiers.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fichier_binaire_format.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "ressources.h"
#include "services_installables.h"
#include "services_pont.h"
#include "traces.h"
#include "xml.h"

using namespace thelvane::cp1252;

namespace {

namespace d = thelvane::deplacement;
namespace c = thelvane::coquille;

constexpr std::size_t kVersionMax = 31;
constexpr std::size_t kVersionTableMax = 15;
constexpr uint64_t kBitDefautQuestion = uint64_t{1} << 20;
constexpr int32_t kOptionSansMiseAJour = 42;
constexpr CodeCommande kCommandeInstallation = 14;
constexpr CodeCommande kCommandeTelechargerTables = 155;
constexpr CodeCommande kCommandeSynchroniserTables = 156;
constexpr const char* kNomTrace = "install.txt";
constexpr const char* kFinLigne = "\r\n";
constexpr const char* kTitreFournitures = "Fournitures non int\xE8gres";

// ---------------------------------------------------------------------------------------------
// Services

int32_t framework_charge_pont(FrameworkTables f) {
  switch (f) {
    case FrameworkTables::kob: return Handle_KOB() != nullptr;
    case FrameworkTables::vod: return Handle_VOD() != nullptr;
    case FrameworkTables::zuv: return Handle_ZUV() != nullptr;
  }
  return 0;
}

int32_t recharger_framework_pont(FrameworkTables f) {
  switch (f) {
    case FrameworkTables::kob: Terminer_KOB(); return Charger_KOB();
    case FrameworkTables::vod: Terminer_VOD(); return Charger_VOD();
    case FrameworkTables::zuv: Terminer_ZUV(); return Charger_ZUV();
  }
  return 0;
}

int32_t framework_charge_repli(FrameworkTables) {
  Service_NonDisponible("Installation.framework_charge");
  return 0;
}

int32_t recharger_framework_repli(FrameworkTables) {
  Service_NonDisponible("Installation.recharger_framework");
  return 0;
}

int32_t telecharger_paquets_repli(int64_t, int32_t) {
  Service_NonDisponible("Installation.MAJ_TelechargerPaquets");
  return 0;
}

using Famille = thelvane::runtime::ServicesInstallables<
    ServicesInstallation, decltype(ServicesInstallation::framework_charge),
    decltype(ServicesInstallation::recharger_framework),
    decltype(ServicesInstallation::MAJ_TelechargerPaquets)>;

Famille& famille() {
  static Famille f("Installation",
                   ServicesInstallation{framework_charge_repli, recharger_framework_repli,
                                        telecharger_paquets_repli},
                   thelvane::runtime::Service{"framework_charge",
                                              &ServicesInstallation::framework_charge},
                   thelvane::runtime::Service{"recharger_framework",
                                              &ServicesInstallation::recharger_framework},
                   thelvane::runtime::Service{"MAJ_TelechargerPaquets",
                                              &ServicesInstallation::MAJ_TelechargerPaquets});
  return f;
}

// ---------------------------------------------------------------------------------------------
// State of one installation run (worker thread only)

// A framework file put in place and what it replaced: the old file is kept under a temporary
// name beside it until the framework has loaded the new one.
struct Remplacement {
  std::string destination;
  std::string ancien;  // empty: there was no installed file
  std::string source;  // removed once the framework loaded
  std::string compagnon;  // the source's version file, removed with it
};

struct EtatInstallation {
  int installe = 0;
  std::vector<Remplacement> groupe;
};

EtatInstallation& etat() {
  static EtatInstallation e;
  return e;
}

std::string_view rogner(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::string_view dernier_champ(std::string_view t, char separateur) {
  const std::size_t p = t.rfind(separateur);
  return p == std::string_view::npos ? t : t.substr(p + 1);
}

bool commence_par(std::string_view t, std::string_view debut) {
  return t.substr(0, debut.size()) == debut;
}

void tracer(const std::string& ligne) { Trace_Ecrire((ligne + kFinLigne).c_str()); }

// ---------------------------------------------------------------------------------------------
// Version readers. The scanners call plain functions: what they find goes through one
// process-wide place.

std::string& version_lue() {
  static std::string v;
  return v;
}

int ligne_version(const char* ligne, uint64_t longueur) {
  const std::string_view l(ligne, longueur);
  if (commence_par(l, "#DEBUT")) return 1;
  if (!commence_par(l, "Version")) return 0;
  const std::string_view v = rogner(dernier_champ(l, ':'));
  version_lue() = std::string(v.substr(0, kVersionTableMax));
  return 1;
}

int balise_version(int debut, const char* nom, uint16_t longueur_nom, const char* attributs,
                   uint16_t longueur_attributs) {
  if (debut == 0) return 0;
  const std::string_view n(nom, longueur_nom);
  const std::string_view a(attributs, longueur_attributs);
  if (commence_par(n, "!--")) {
    // The comment's text between "<!--" and "-->", whatever the scanner took as its name.
    std::string texte(n.substr(3));
    if (!a.empty()) texte.append(" ").append(a);
    std::string_view t(texte);
    while (!t.empty() && (t.back() == ' ' || t.back() == '-')) t.remove_suffix(1);
    const std::size_t deux_points = t.find(':');
    if (deux_points == std::string_view::npos || rogner(t.substr(0, deux_points)) != "Version")
      return 0;
    version_lue() = std::string(rogner(dernier_champ(t, ':')).substr(0, kVersionMax));
    return !version_lue().empty();
  }
  if (n != "meta" && n != "META") return 0;
  bool nom_version = false;
  std::size_t p = 0;
  while (p < a.size()) {
    while (p < a.size() && (a[p] == ' ' || a[p] == '\t' || a[p] == '\r' || a[p] == '\n')) ++p;
    std::size_t f = p;
    while (f < a.size() && a[f] != ' ' && a[f] != '\t' && a[f] != '\r' && a[f] != '\n') ++f;
    const std::string_view jeton = a.substr(p, f - p);
    p = f;
    const std::size_t egal = jeton.find('=');
    if (egal == std::string_view::npos) continue;
    const std::string_view cle = jeton.substr(0, egal);
    const std::string_view valeur = thelvane::xml::sans_guillemets(jeton.substr(egal + 1));
    if (cle == "name" && valeur == "version") nom_version = true;
    else if (cle == "content" && nom_version) {
      version_lue() = std::string(valeur.substr(0, kVersionMax));
      return 1;
    }
  }
  return 0;
}

int texte_ignore(const char*, uint32_t) { return 0; }

// ---------------------------------------------------------------------------------------------
// Copies

using LecteurVersion = std::string (*)(const std::string& chemin);

// Whether the received file may replace the installed one. A received file that is not more
// recent is dropped from the updates folder (`source`, with its version file when it has one):
// left there, it would be offered, asked about and judged again at every installation.
bool plus_recente_ou_inconnue(const char* nom, const std::string& recue,
                              const std::string& installee, const std::string& source,
                              const std::string& compagnon = {}) {
  if (recue.empty() || installee.empty() ||
      Version_EstPlusRecente(recue.c_str(), installee.c_str()) == 1)
    return true;
  tracer("Fichier " + std::string(nom) + " ( " + recue + " ) \xE9" "cart\xE9, version install\xE9" +
         "e ( " + installee + " )");
  std::remove(source.c_str());
  if (!compagnon.empty()) std::remove(compagnon.c_str());
  return false;
}

// A destination folder that is not known (a key missing from korum.ini or the profile) takes no
// file: the bare name alone would land in the current directory.
bool destination_connue() { return MAJ_RepDestination()[0] != '\0'; }

void tracer_copie(const char* nom, const std::string& version) {
  tracer("Copie de " + std::string(nom) + " ( " + version + " ) dans " + MAJ_RepDestination());
}

int copie_versionnee(const char* nom, LecteurVersion lire) {
  const std::string source = d::chemin(MAJ_RepSource(), nom);
  const std::string destination = d::chemin(MAJ_RepDestination(), nom);
  if (source.empty() || FichierExiste(source.c_str()) == 0) return kMAJSourceAbsente;
  if (!destination_connue()) return kMAJDestinationImpossible;
  const std::string recue = lire(source);
  if (FichierExiste(destination.c_str()) != 0 &&
      !plus_recente_ou_inconnue(nom, recue, lire(destination), source))
    return kMAJCopie;
  const int r = d::copier(source, destination, true);
  if (r != kMAJCopie) return r;
  std::remove(source.c_str());
  tracer_copie(nom, recue);
  return kMAJCopie;
}

// Keeps the installed file under a temporary name beside it (a second link to it, so the file
// stays whole on disk while the new one is renamed over its name).
bool garder_ancien(const std::string& destination, std::string& ancien) {
  ancien.clear();
  if (FichierExiste(destination.c_str()) == 0) return true;
  std::string modele = thelvane::runtime::modele_temporaire(destination);
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(modele.c_str());
  if (::link(destination.c_str(), modele.c_str()) != 0) return false;
  ancien = modele;
  return true;
}

void valider_groupe() {
  for (const Remplacement& r : etat().groupe) {
    if (!r.ancien.empty()) ::unlink(r.ancien.c_str());
    ::unlink(r.source.c_str());
    if (!r.compagnon.empty()) ::unlink(r.compagnon.c_str());
  }
  etat().groupe.clear();
}

// Puts back what the group replaced; the received files stay in the updates folder.
void annuler_groupe() {
  for (auto r = etat().groupe.rbegin(); r != etat().groupe.rend(); ++r) {
    if (r->ancien.empty()) ::unlink(r->destination.c_str());
    else ::rename(r->ancien.c_str(), r->destination.c_str());
    tracer("Retour \xE0 la version pr\xE9" "c\xE9" "dente de " + r->destination);
  }
  etat().groupe.clear();
}

void refuser(const char* nom, const std::string& source, const char* raison) {
  tracer("Refus de " + std::string(nom) + " : " + raison);
  std::remove(source.c_str());
}

// ---------------------------------------------------------------------------------------------
// Walks: every matching file is handed to the installer; a file that fails does not stop the
// walk.

ParcourirRepertoire_Fonction& installeur_courant() {
  static ParcourirRepertoire_Fonction f = nullptr;
  return f;
}

int appliquer(const char* nom) {
  installeur_courant()(nom);
  return 0;
}

void parcourir(const char* motif, ParcourirRepertoire_Fonction installeur) {
  installeur_courant() = installeur;
  ParcourirRepertoire(MAJ_RepSource(), motif, appliquer);
}

int trouve(const char*) { return 1; }

bool present(const std::string& dossier, std::initializer_list<const char*> motifs) {
  for (const char* m : motifs)
    if (ParcourirRepertoire(dossier.c_str(), m, trouve) != 0) return true;
  return false;
}

std::string repertoire(const char* cle) { return RepertoireCharge_Lire(cle); }

std::string repertoire_korum(const char* section, const char* cle) {
  char t[1024] = {};
  LireParametreKorum(section, cle, t, sizeof t);
  return t;
}

void preparer(int64_t fenetre, const std::string& source, const std::string& destination) {
  MAJ_DefinirConfirmation(fenetre);
  MAJ_DefinirRepSource(source.c_str());
  MAJ_DefinirRepDestination(destination.c_str());
}

// Reloads the framework when it is loaded; a failed load puts the old tables back. True when
// the new tables stay.
bool recharger(int64_t fenetre, FrameworkTables f, const char* nom) {
  const ServicesInstallation& s = famille().en_place();
  if (s.framework_charge(f) == 0 || s.recharger_framework(f) == 1) {
    valider_groupe();
    return true;
  }
  const bool remis = !etat().groupe.empty();
  annuler_groupe();
  if (remis) s.recharger_framework(f);
  const std::string message =
      "Erreur au chargement de la librairie " + std::string(nom) + " - erreur d'installation";
  Pont_BoiteMessage(fenetre, message.c_str(), kTitreFournitures, c::kBoiteErreur);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Received settings

struct EtatFusion {
  std::string destination;
  std::string section;
  bool principal = false;
};

EtatFusion& fusion() {
  static EtatFusion e;
  return e;
}

// Same line grammar as the profile merge: "[name" + one closing byte, "key = value" with one
// "=", blanks trimmed, comments starting with '#', '/' or ';'.
int ligne_fusion_admise(const char* ligne, uint64_t longueur) {
  EtatFusion& e = fusion();
  const std::string_view l(ligne, longueur);
  if (l.empty()) return 0;
  if (l[0] == '[') {
    e.section = std::string(l.substr(1, l.size() > 1 ? l.size() - 2 : 0).substr(0, 79));
    return 0;
  }
  if (e.section.empty() || std::count(l.begin(), l.end(), '=') != 1) return 0;
  const std::size_t egal = l.find('=');
  const std::string cle(rogner(l.substr(0, egal)).substr(0, 79));
  const std::string valeur(rogner(l.substr(egal + 1)).substr(0, 1023));
  if (cle.empty() || cle[0] == '#' || cle[0] == '/' || cle[0] == ';') return 0;
  if (!thelvane::installation::cle_recue_admise(e.section.c_str(), cle.c_str(), e.principal))
    return 0;
  WritePrivateProfileString(e.section.c_str(), cle.c_str(), valeur.c_str(),
                            e.destination.c_str());
  return 0;
}

void fusionner_admis(const std::string& destination, const std::string& source, bool principal) {
  if (destination == source || FichierExiste(source.c_str()) == 0) return;
  fusion() = EtatFusion{destination, {}, principal};
  Fichier_ParcourirLignes(source.c_str(), ligne_fusion_admise);
}

std::string minuscules(std::string_view t) {
  std::string s(t);
  for (char& ch : s) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u == 0xC9 || u == 0xE9 || u == 0xE8 || u == 0xEA) ch = 'e';
    else ch = static_cast<char>(std::tolower(u));
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace thelvane::installation {

std::string version_table(const std::string& chemin) {
  version_lue().clear();
  Fichier_ParcourirLignes(chemin.c_str(), ligne_version);
  return version_lue();
}

std::string version_page(const std::string& chemin) {
  version_lue().clear();
  ParcourirFichierBalises(chemin.c_str(), balise_version, texte_ignore);
  return version_lue();
}

std::string version_entete(const std::string& chemin) {
  char t[8] = {};
  return MAJ_LireVersionEntete(chemin.c_str(), t, sizeof t) == 4 ? std::string(t) : std::string();
}

std::string compagnon(const std::string& dossier, const std::string& nom) {
  return d::chemin(dossier, (nom.substr(0, nom.rfind('.')) + ".txt").c_str());
}

std::string version_binaire_recue(const std::string& dossier, const std::string& nom) {
  const std::string c = compagnon(dossier, nom);
  if (!c.empty() && FichierExiste(c.c_str()) != 0) {
    char v[kVersionMax + 1] = {};
    GetPrivateProfileString("Header", "Version", "", v, sizeof v, c.c_str());
    Ini_ViderSiModifie(c.c_str());  // read only: dropped from the profile cache
    if (v[0] != '\0') return v;
  }
  return version_entete(d::chemin(dossier, nom.c_str()));
}

bool integrite_binaire(const std::string& octets) {
  namespace f = thelvane::fichier_binaire_format;
  if (octets.size() <= f::TAILLE_PROTECTION || octets[f::TAILLE_PROTECTION] != ' ') return true;
  unsigned valeur = 0;
  for (std::size_t i = 0; i < f::TAILLE_PROTECTION; ++i) {
    const unsigned char ch = static_cast<unsigned char>(octets[i]);
    if (!std::isxdigit(ch)) return true;  // not a binary table file: its framework judges it
    valeur = valeur * 16 + (std::isdigit(ch) ? ch - '0' : (std::tolower(ch) - 'a' + 10));
  }
  if (valeur == 0) return true;  // signed file: checked by its framework when loaded
  f::Crc16 crc;
  crc.ajouter(std::span(reinterpret_cast<const uint8_t*>(octets.data()) + f::TAILLE_PROTECTION,
                        octets.size() - f::TAILLE_PROTECTION));
  return crc.valeur() == valeur;
}

bool cle_recue_admise(const char* section, const char* cle, bool principal) {
  static constexpr std::string_view kMorceauxInterdits[] = {
      "host",   "port",    "serveur", "server",  "proxy",  "login",   "password", "passwd",
      "motdepasse", "mot_de_passe", "pwd", "enc2", "cert", "ssl",   "tls",     "url",
      "smtp",   "pop3",    "imap",    "repertoire", "dossier", "chemin", "path", "command",
      "display", "lock_",  "secret",  "token",   "signature", "cle_", "_cle",  "adresse",
      "ressource", "bind", "autoris", "relais"};
  static constexpr std::string_view kClesInterdites[] = {"api", "apiconf", "cle", "key", "pin",
                                                         "ip", "mode_api", "dir"};
  const std::string k = minuscules(cle);
  for (std::string_view m : kMorceauxInterdits)
    if (k.find(m) != std::string::npos) return false;
  for (std::string_view m : kClesInterdites)
    if (k == m) return false;
  if (!principal) return true;
  // The main profile takes only the practitioner, invoice and display settings.
  static const std::string kSections[] = {"PS", "PS_Aux", "FSE", "Standard", "Dialogues",
                                          "Garde", "Fen\xEAtre"};
  static constexpr std::string_view kParametres[] = {"Syntaxe_stricte", "CCAM", "CCAM_bis",
                                                     "ZUV", "Epure_acquitte"};
  const std::string s = section;
  for (const std::string& a : kSections)
    if (s == a) return true;
  if (s == Ini_SectionParametres())
    for (std::string_view p : kParametres)
      if (p == cle) return true;
  return false;
}

void fusionner_recu(const std::string& destination, const std::string& source, bool principal) {
  fusionner_admis(destination, source, principal);
}

}  // namespace thelvane::installation

// ---------------------------------------------------------------------------------------------

int Version_EstPlusRecente(const char* recue, const char* installee) {
  // Components as numbers: leading zeros dropped, then a longer digit run is larger.
  auto composants = [](const char* v, std::vector<std::string>& sortie) {
    const std::string t = std::string(v != nullptr ? v : "").substr(0, kVersionMax);
    if (t.empty()) return false;
    std::size_t p = 0;
    for (;;) {
      const std::size_t f = std::min(t.find('.', p), t.size());
      std::string c = t.substr(p, f - p);
      if (c.empty() || !std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return false;
      c.erase(0, std::min(c.find_first_not_of('0'), c.size()));
      sortie.push_back(c);
      if (f == t.size()) return true;
      p = f + 1;
    }
  };
  std::vector<std::string> a, b;
  if (!composants(recue, a) || !composants(installee, b)) return 0;
  const std::size_t n = std::max(a.size(), b.size());
  a.resize(n);
  b.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].size() != b[i].size()) return a[i].size() > b[i].size() ? 1 : 0;
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : 0;
  }
  return 0;
}

int DateHeure_EstPlusRecente(const char* a, const char* b) {
  auto minutes = [](const char* t) -> uint64_t {
    uint64_t date = 0, heure = 0;
    for (int i = 0; i < 12; ++i) {
      const char ch = t != nullptr && std::strlen(t) > static_cast<std::size_t>(i) ? t[i] : '0';
      const uint64_t chiffre = ch >= '0' && ch <= '9' ? static_cast<uint64_t>(ch - '0') : 0;
      (i < 8 ? date : heure) = (i < 8 ? date : heure) * 10 + chiffre;
    }
    return DateMinutesDepuis(date, heure, 1997);
  };
  return minutes(a) > minutes(b) ? 1 : 0;
}

namespace {

int lire_entete(const char* chemin, char* tampon, std::size_t taille, std::size_t offset,
                std::size_t largeur) {
  if (tampon != nullptr && taille > 0) tampon[0] = '\0';
  if (chemin == nullptr || tampon == nullptr || taille <= largeur) return 0;
  const int fd = ::open(chemin, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char octets[32] = {};
  const std::size_t voulu = offset + largeur;
  std::size_t lu = 0;
  while (lu < voulu) {
    const ssize_t n = ::read(fd, octets + lu, voulu - lu);
    if (n <= 0) break;
    lu += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (lu < voulu) return 0;
  std::memcpy(tampon, octets + offset, largeur);
  tampon[largeur] = '\0';
  return static_cast<int>(largeur);
}

}  // namespace

int MAJ_LireVersionEntete(const char* chemin, char* tampon, std::size_t taille) {
  return lire_entete(chemin, tampon, taille, 18, 4);
}

int MAJ_LireVersionEntete5(const char* chemin, char* tampon, std::size_t taille) {
  return lire_entete(chemin, tampon, taille, 23, 5);
}

int MAJ_InstallerTable(const char* nom) {
  return copie_versionnee(nom, thelvane::installation::version_table);
}

int MAJ_InstallerPage(const char* nom) {
  return copie_versionnee(nom, thelvane::installation::version_page);
}

int MAJ_InstallerCertificat(const char* nom) {
  const std::string source = d::chemin(MAJ_RepSource(), nom);
  if (source.empty() || FichierExiste(source.c_str()) == 0) return kMAJSourceAbsente;
  refuser(nom, source, "certificat non install\xE9 par ce canal");
  return kMAJCopie;
}

int MAJ_InstallerFichierVersionne(const char* nom) {
  namespace i = thelvane::installation;
  const std::string source = d::chemin(MAJ_RepSource(), nom);
  const std::string destination = d::chemin(MAJ_RepDestination(), nom);
  if (source.empty()) return kMAJSourceAbsente;
  const auto octets = Fichier_LireTout(source);
  if (!octets) return kMAJSourceAbsente;
  if (!destination_connue()) return kMAJDestinationImpossible;
  const std::string recue = i::version_binaire_recue(MAJ_RepSource(), nom);
  // The companion goes with its file: with it once installed (or refused), with it when the
  // installed file is as recent.
  const std::string compagnon = i::compagnon(MAJ_RepSource(), nom);
  // An installed file whose header cannot be read has no version and is replaced.
  if (FichierExiste(destination.c_str()) != 0 &&
      !plus_recente_ou_inconnue(nom, recue, i::version_entete(destination), source, compagnon))
    return kMAJCopie;
  if (!i::integrite_binaire(*octets)) {
    refuser(nom, source, "contr\xF4le d'int\xE9grit\xE9 en \xE9" "chec");
    if (!compagnon.empty()) ::unlink(compagnon.c_str());
    return kMAJCopie;
  }
  Remplacement r{destination, {}, source, compagnon};
  if (!garder_ancien(destination, r.ancien)) return kMAJDestinationImpossible;
  const int copie = d::copier(source, destination, true);
  if (copie != kMAJCopie) {
    if (!r.ancien.empty()) ::unlink(r.ancien.c_str());
    return copie;
  }
  etat().groupe.push_back(r);
  tracer_copie(nom, recue);
  etat().installe = 1;
  return kMAJCopie;
}

int MAJ_DeplacerFichierDate(const char* nom) {
  return destination_connue() ? d::deplacer(nom, true) : kMAJDestinationImpossible;
}

int MAJ_InstallerTables(int64_t fenetre, int demander) {
  const std::string maj = repertoire("Mises_a_jour");
  if (maj.empty() ||
      !present(maj, {"*.tab", "*.xml", "*.htm", "*.cer", "*.der", "*.kob", "*.smc", "*.sms",
                     "*.ssp", "*.pem", "*.vod", "*.zuv"}))
    return 1;
  if (demander != 0) {
    const int32_t reponse = CapturerQuestion(
        fenetre,
        "Des tables r\xE9glementaires/tarifaires ou des pages ont \xE9t\xE9 re\xE7ues et "
        "peuvent \xEAtre import\xE9" "es en utilisant la proc\xE9" "dure qui suit.\nVoulez-vous "
        "installer ces mises \xE0 jour ?",
        "Des fichiers de mise \xE0 jour sont disponibles sur le poste de travail",
        c::kBoiteQuestion | c::kBoiteOuiNon, (Mode_KOB & kBitDefautQuestion) == 0);
    if (reponse != c::kReponseOui) return 0;
  }
  Trace_OuvrirDans(maj.c_str(), kNomTrace);
  tracer("Liste des fichiers install\xE9s pour le produit THELVANE/CORDEX");
  char maintenant[13] = {};
  MaintenantAAAAMMJJHHMM(maintenant);
  const std::string m(maintenant);
  tracer("Le " + m.substr(6, 2) + "/" + m.substr(4, 2) + "/" + m.substr(0, 4) + " \xE0 " +
         m.substr(8, 2) + ":" + m.substr(10, 2));

  preparer(fenetre, maj, repertoire("Tables"));
  parcourir("*.tab", MAJ_InstallerTable);
  preparer(fenetre, maj, repertoire("Pages"));
  parcourir("*.htm", MAJ_InstallerPage);
  parcourir("*.xml", MAJ_InstallerPage);
  preparer(fenetre, maj, repertoire("Certificats"));
  parcourir("*.cer", MAJ_InstallerCertificat);
  parcourir("*.der", MAJ_InstallerCertificat);

  if (present(maj, {"*.kob", "*.smc", "*.sms", "*.ssp", "*.pem"})) {
    preparer(fenetre, maj, repertoire_korum("KOB", "RepertoireTable"));
    etat().installe = 0;
    for (const char* motif : {"*.kob", "*.smc", "*.sms", "*.ssp"})
      parcourir(motif, MAJ_InstallerFichierVersionne);
    parcourir("*.pem", MAJ_InstallerCertificat);
    recharger(fenetre, FrameworkTables::kob, "KOB");
  }
  if (present(maj, {"*.vod"})) {
    preparer(fenetre, maj, repertoire_korum("VOD", "RepertoireTable"));
    etat().installe = 0;
    parcourir("*.vod", MAJ_InstallerFichierVersionne);
    const bool installe = etat().installe != 0;
    // The user's act modifications are dropped only once the new tables are in use.
    const bool gardees = recharger(fenetre, FrameworkTables::vod, "VOD");
    const std::string modifications = repertoire_korum("VOD", "RepertoireModification");
    if (installe && gardees && !modifications.empty()) {
      MAJ_DefinirRepSource(modifications.c_str());
      ParcourirRepertoire(modifications.c_str(), "modif*.vod", [](const char* n) {
        MAJ_SupprimerFichier(n);
        return 0;
      });
    }
  }
  if (present(maj, {"*.zuv"})) {
    preparer(fenetre, maj, repertoire_korum("ZUV", "RepertoireTable"));
    etat().installe = 0;
    parcourir("*.zuv", MAJ_InstallerFichierVersionne);
    recharger(fenetre, FrameworkTables::zuv, "ZUV");
  }
  Trace_Fermer();
  return 1;
}

int Params_Installer() {
  const std::string params = repertoire(Ini_SectionParametres());
  if (params.empty()) return 0;
  if (!present(params, {"*.par", "*.htm", "*.bmp", "*.png", "*.gif", "*.css", "*.js"})) return 1;
  fusionner_admis(Chemin_ProfilPrincipal(), params + "/Params.par", true);
  for (const char* nom : {"Internet.par", "CodPS.par", "Imprim.par"})
    fusionner_admis(Chemin_DossierProfil(nom), params + "/" + nom, false);
  preparer(0, params, repertoire("Types"));
  parcourir("Actes_*.par", MAJ_DeplacerFichierDate);
  preparer(0, params, repertoire("PS"));
  parcourir("PS_*.par", MAJ_DeplacerFichierDate);
  preparer(0, params, repertoire("Pages"));
  for (const char* motif : {"*.htm", "*.bmp", "*.png", "*.gif", "*.css", "*.js"})
    parcourir(motif, MAJ_DeplacerFichierDate);
  return 1;
}

ServicesInstallation Installation_DefinirServices(const ServicesInstallation& services) {
  return famille().installer(services);
}

void Installation_Commande(int64_t fenetre, CodeCommande code) {
  if (code == kCommandeTelechargerTables || code == kCommandeSynchroniserTables) {
    famille().en_place().MAJ_TelechargerPaquets(fenetre, code == kCommandeSynchroniserTables);
    MAJ_InstallerTables(fenetre, 1);
    return;
  }
  if (Ressource_Existe(kOptionSansMiseAJour) != 0) return;
  if ((Mode_KOB & kModeKOBCommandeHote) != 0 && szParam_KOB[0] != 'M') return;
  MAJ_InstallerTables(fenetre, 1);
}

void Installation_Installer() {
  famille().installer(ServicesInstallation{framework_charge_pont, recharger_framework_pont});
  for (CodeCommande code :
       {kCommandeInstallation, kCommandeTelechargerTables, kCommandeSynchroniserTables})
    Commande_DefinirGestionnaire(code, Installation_Commande);
}

void Installation_ReinitialiserPourTests() {
  etat().installe = 0;
  etat().groupe.clear();
}
