#include "import_conventions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cellules_table.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dossiers.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "panneaux_fichiers.h"
#include "profils.h"
#include "services_pont.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

namespace coq = thelvane::coquille;

constexpr std::size_t kCleMax = 127;
constexpr std::size_t kCelluleMax = 127;
constexpr std::size_t kQuestionMax = 127;
constexpr std::size_t kIdentifiantMax = 8;
constexpr int32_t kGroupeSituation = 2;
constexpr int32_t kChampNumero = 9;
constexpr int32_t kChampSpecialite = 14;
constexpr const char* kTitreErreur = "Fonction Korum";
constexpr const char* kTitreImport = "Importation de conventions";
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;
constexpr const char* kSignatureUtf8 = "\xEF\xBB\xBF";

enum class Sorte { convention, regroupement };

struct Cles {
  std::size_t base;
  std::vector<std::size_t> csv;    // key fields of the CSV line
  std::vector<std::size_t> table;  // the same fields in a row
};

const Cles& cles_de(Sorte s) {
  static const Cles convention{5, {5, 8, 9, 10, 11}, {0, 3, 4, 5, 6}};
  static const Cles regroupement{3, {3, 5, 7, 8}, {0, 2, 4, 5}};
  return s == Sorte::convention ? convention : regroupement;
}

using Gestionnaire = void (*)(const std::vector<std::string>& ligne);

// The state of one import.
struct Etat {
  int64_t fenetre = 0;
  char categorie = '\0';
  std::string specialite;
  std::string prefixe;  // "<id>_" or ""
  bool confirmation = true;
  std::vector<std::string> champs;  // the current CSV line
  Sorte sorte = Sorte::convention;
  std::vector<std::string> cles;  // its key values
  bool trouve = false;
  bool arret = false;
  int32_t ligne = 0;         // the CSV line being applied, from 1
  std::size_t rangees = 0;   // rows of the table read for the current line
  bool refusees = false;     // a line was not applied: the CSV is kept
  int32_t question = 1;
  std::string nouvelle;  // the table's new text
  std::string journal;
  bool journal_regroupement = false;
  Gestionnaire gestionnaire = nullptr;
  std::set<std::string> sauvegardees;
};
Etat& etat() {
  static Etat e;
  return e;
}

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

std::vector<std::string> lire_champs(Champs* champs) {
  std::vector<std::string> v;
  const uint16_t n = Champs_Nombre(champs);
  for (int32_t i = 0; i < n; ++i) {
    Champ c{};
    if (Champs_Element(champs, i, &c) == nullptr || c.debut == nullptr || c.longueur < 0) {
      v.emplace_back();
      continue;
    }
    v.emplace_back(c.debut, static_cast<std::size_t>(c.longueur));
  }
  return v;
}

std::string champ(const std::vector<std::string>& v, std::size_t i) {
  return i < v.size() ? v[i] : std::string();
}

// The CSV's UTF-8 text in the table's Windows-1252. A character Windows-1252 has no byte for,
// or one that would split a cell (',' '+' or a control), becomes '?'. A byte that starts no
// well-formed UTF-8 sequence is taken as the Windows-1252 byte it already is: a file saved in
// the table's own encoding keeps its letters instead of losing them.
std::string depuis_utf8(const std::string& texte) {
  std::string r;
  const auto* p = reinterpret_cast<const unsigned char*>(texte.data());
  const auto* fin = p + texte.size();
  while (p < fin) {
    const unsigned char c = *p;
    int suite = 0;
    char32_t cp = c;
    char32_t minimum = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      suite = 1, cp = c & 0x1F, minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      suite = 2, cp = c & 0x0F, minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      suite = 3, cp = c & 0x07, minimum = 0x10000;
    }
    bool bien_forme = c < 0x80 || suite > 0;
    for (int i = 1; bien_forme && i <= suite; ++i) {
      if (p + i >= fin || (p[i] & 0xC0) != 0x80) bien_forme = false;
      else cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Over-long forms, surrogates and code points past Unicode are no well-formed sequence.
    if (bien_forme && suite > 0 &&
        (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      bien_forme = false;
    if (!bien_forme) {
      // Not UTF-8: the byte itself, already Windows-1252 (never ',', '+' nor a control).
      r += c >= 0xA0 || thelvane::cp1252::code_point(c) != 0 ? static_cast<char>(c) : '?';
      ++p;
      continue;
    }
    p += suite + 1;
    const int octet = thelvane::cp1252::octet(cp);
    const bool sur = octet >= 0x20 && octet != 0x7F && octet != ',' && octet != '+';
    r += sur ? static_cast<char>(octet) : '?';
  }
  return r;
}

// Whether a list field ("1+2", "1,4", "01-02"; empty: all) names the value.
bool liste_contient(const std::string& liste, std::string_view valeur) {
  if (liste.empty()) return true;
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of("+,-", debut);
    const std::string item = liste.substr(debut, fin == std::string::npos ? fin : fin - debut);
    if (item == valeur) return true;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return false;
}

std::string nom_sorte(Sorte s, bool deux_points_colles) {
  if (s == Sorte::convention) return deux_points_colles ? "la convention:" : "la convention : ";
  return deux_points_colles ? "le regroupement:" : "le regroupement : ";
}

std::string nom_table(Sorte s) {
  return etat().prefixe + (s == Sorte::convention ? "Convention.tab" : "Regroup.tab");
}

std::string chemin_table(Sorte s) { return Cellule_DossierTables("Tables") + "/" + nom_table(s); }

// A CSV line that could not be applied: never lost, the user (or the host, among the command's
// warnings) is told, and the CSV is kept for a corrected run.
void signaler_ligne(const std::string& raison) {
  Etat& e = etat();
  const std::string message =
      "Ligne " + std::to_string(e.ligne) + " non import\xE9" "e : " + raison;
  tracer(message + "\n");
  CapturerSignalement(e.fenetre, message.c_str(), kTitreImport, kDrapeauAvertissement, 1);
  e.refusees = true;
}

// The row a CSV line asks for: its fields from the base, padded for a convention, then "X". The
// CSV is UTF-8 and the table Windows-1252: every field is written in the table's encoding.
std::vector<std::string> nouvelle_ligne() {
  const Etat& e = etat();
  std::vector<std::string> r;
  for (std::size_t i = cles_de(e.sorte).base; i < e.champs.size(); ++i)
    r.push_back(e.champs[i].empty() ? Cellule_Neant() : depuis_utf8(e.champs[i]));
  if (e.sorte == Sorte::convention)
    for (std::size_t n = e.champs.size(); n < 22; ++n) r.push_back(Cellule_Neant());
  r.emplace_back("X");
  return r;
}

void ajouter_ligne(const std::vector<std::string>& ligne) {
  std::string& t = etat().nouvelle;
  for (std::size_t i = 0; i < ligne.size(); ++i) {
    if (i > 0) t += ',';
    t += ligne[i];
  }
  t += "\r\n";
}

// A created row: each field through the field writer of its kind (the row's texts are already
// in the table's encoding).
std::string ecrire_champ(Sorte s, std::size_t numero, const std::string& valeur) {
  std::string v = valeur;
  if (s == Sorte::convention && numero == 16 && (v.size() == 1 || v.size() == 2))
    v.insert(0, 3 - v.size(), '0');
  if (numero == 1) tracer(s == Sorte::convention ? "\nConvention :\n" : "\nRegroupement :\n");
  tracer("Champ n\xB0 " + std::to_string(numero) + " (" + std::to_string(v.size()) + ") = " + v +
         "\n");
  return v;
}

void ajouter_ligne_creee(const std::vector<std::string>& ligne) {
  std::vector<std::string> ecrite;
  for (std::size_t i = 0; i < ligne.size(); ++i)
    ecrite.push_back(ecrire_champ(etat().sorte, i + 1, ligne[i]));
  ajouter_ligne(ecrite);
}

bool correspond(const std::vector<std::string>& ligne) {
  const Etat& e = etat();
  const Cles& c = cles_de(e.sorte);
  for (std::size_t k = 0; k < c.table.size(); ++k)
    if (champ(ligne, c.table[k]) != e.cles[k]) return false;
  return true;
}

// The log line of a proposed change: verb, kind, field 0 "-" field 1, "-" each further key. The
// texts given are in the table's encoding already (a row's own, or the CSV's converted).
void journaliser(const char* verbe, const std::string& f0, const std::string& f1, bool conserver) {
  Etat& e = etat();
  std::string l = std::string(verbe) + nom_sorte(e.sorte, true) + f0 + "-" + f1;
  for (std::size_t k = 1; k < e.cles.size(); ++k) l += "-" + e.cles[k];
  l += conserver ? " ? N\r\n" : " ? O\r\n";
  e.journal += l;
}

// Asks the question under the numbered title; true for "Oui". A stop request is kept.
bool demander(const char* debut, const std::string& f0, const std::string& f1) {
  Etat& e = etat();
  std::string texte = std::string(debut) + nom_sorte(e.sorte, false) + f0 + " - " + f1 + "... ?";
  texte.resize(std::min(texte.size(), kQuestionMax));
  const std::string titre = "Importation de conventions (" + std::to_string(e.question++) + ")";
  const bool oui = BoiteMessage(e.fenetre, texte.c_str(), titre.c_str(),
                                coq::kBoiteQuestion | coq::kBoiteOuiNon) == coq::kReponseOui;
  if (ArretDemande() != 0) e.arret = true;
  return oui;
}

void copier_ligne(const std::vector<std::string>& ligne) {
  if (correspond(ligne)) etat().trouve = true;
  ajouter_ligne(ligne);
}

void conserver_ligne(const std::vector<std::string>& ligne) {
  Etat& e = etat();
  if (!correspond(ligne)) return ajouter_ligne(ligne);
  e.trouve = true;
  journaliser("Conserver ", champ(ligne, 0), champ(ligne, 1), true);
  const bool garder =
      e.confirmation && demander("Voulez-vous conserver ", champ(ligne, 0), champ(ligne, 1));
  ajouter_ligne(garder ? ligne : nouvelle_ligne());
}

void modifier_ligne(const std::vector<std::string>& ligne) {
  Etat& e = etat();
  if (!correspond(ligne)) return ajouter_ligne(ligne);
  e.trouve = true;
  journaliser("Modifier ", champ(ligne, 0), champ(ligne, 1), false);
  const bool remplacer =
      !e.confirmation || demander("Voulez-vous modifier ", champ(ligne, 0), champ(ligne, 1));
  ajouter_ligne(remplacer ? nouvelle_ligne() : ligne);
}

void supprimer_ligne(const std::vector<std::string>& ligne) {
  Etat& e = etat();
  if (!correspond(ligne)) return ajouter_ligne(ligne);
  e.trouve = true;
  journaliser("Supprimer ", champ(ligne, 0), champ(ligne, 1), false);
  const bool supprimer =
      !e.confirmation || demander("Voulez-vous supprimer ", champ(ligne, 0), champ(ligne, 1));
  if (!supprimer) ajouter_ligne(ligne);
}

void creer_ligne(const std::vector<std::string>& ligne) {
  Etat& e = etat();
  if (champ(ligne, 0) != "#FIN") return ajouter_ligne(ligne);
  e.trouve = true;
  const std::size_t base = cles_de(e.sorte).base;
  // The CSV's texts, shown and logged in the table's encoding like the row written.
  const std::string f0 = depuis_utf8(champ(e.champs, base));
  const std::string f1 = depuis_utf8(champ(e.champs, base + 1));
  journaliser("Créer "_w1252.c_str(), f0, f1, false);
  if (!e.confirmation || demander("Voulez-vous créer "_w1252.c_str(), f0, f1))
    ajouter_ligne_creee(nouvelle_ligne());
  ajouter_ligne(ligne);
}

int traiter_rangee(Champs* champs) {
  Etat& e = etat();
  if (e.arret) return 1;
  ++e.rangees;
  e.gestionnaire(lire_champs(champs));
  return e.arret ? 1 : 0;
}

bool existe(const std::string& chemin) { return access(chemin.c_str(), F_OK) == 0; }

bool ecrire_fichier(const std::string& chemin, std::string_view contenu) {
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(chemin, contenu, pf::mode_conserve(chemin, 0644)) ==
         pf::EchecRemplacement::aucun;
}

// The whole table rewritten; its state before the import kept in ".bak" the first time. False
// when the table could not be replaced (it keeps its bytes).
bool reecrire_table(const std::string& chemin, std::string texte) {
  Etat& e = etat();
  if (texte.size() >= 2 && texte.compare(texte.size() - 2, 2, "\r\n") == 0)
    texte.resize(texte.size() - 2);
  if (e.sauvegardees.insert(chemin).second)
    thelvane::runtime::copier_fichier(chemin.c_str(),
                                      (chemin.substr(0, chemin.size() - 4) + ".bak").c_str());
  return ecrire_fichier(chemin, texte);
}

// A file the import could not write: the error reaches the user (or the host's answer).
void signaler_ecriture(const std::string& chemin) {
  const std::string message = "Erreur d'\xE9" "criture de " + chemin;
  KOB_Err_Message(etat().fenetre, message.c_str(), kTitreImport, kDrapeauErreur);
}

// A line whose row would not stay one row of cells, or whose key would read as the table's
// "#DEBUT" or "#FIN" marker.
bool ligne_acceptable(const std::vector<std::string>& champs, std::size_t base) {
  if (base < champs.size() && !champs[base].empty() && champs[base][0] == '#') return false;
  for (std::size_t i = base; i < champs.size(); ++i)
    if (!Cellule_Acceptable(champs[i], kCelluleMax)) return false;
  return true;
}

// Whether the file chosen is a regular file this process can open for reading.
bool lisible(const char* chemin) {
  const int fd = ::open(chemin, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat etat_fichier {};
  const bool regulier = ::fstat(fd, &etat_fichier) == 0 && S_ISREG(etat_fichier.st_mode);
  ::close(fd);
  return regulier;
}

bool finit_par_csv(std::string_view nom) {
  return nom.size() >= 4 &&
         (nom.substr(nom.size() - 4) == ".csv" || nom.substr(nom.size() - 4) == ".CSV");
}

void situation_du_praticien(const uint8_t* zone, uint64_t taille) {
  Etat& e = etat();
  const auto situation =
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal()));
  if (zone == nullptr) return;
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(kGroupeSituation, situation, kChampNumero, zone, taille, &d, &l) != 0 &&
      l >= 3)
    e.categorie = static_cast<char>(d[2]);
  if (KOB_Find_field(kGroupeSituation, situation, kChampSpecialite, zone, taille, &d, &l) != 0)
    e.specialite.assign(reinterpret_cast<const char*>(d), std::min<uint64_t>(l, 2));
}

}  // namespace

int Conventions_TraiterLigne(Champs* champs) {
  Etat& e = etat();
  ++e.ligne;
  e.champs = lire_champs(champs);
  // The UTF-8 signature a spreadsheet puts before the first line is no part of its action: left
  // there, it would turn an "M" into the delete that any unknown action is.
  if (!e.champs.empty() && e.champs[0].rfind(kSignatureUtf8, 0) == 0) e.champs[0].erase(0, 3);
  const std::string categorie(1, e.categorie);
  if (!liste_contient(champ(e.champs, 1), categorie) ||
      !liste_contient(champ(e.champs, 2), e.specialite))
    return 0;
  e.sorte = e.champs.size() > 10 ? Sorte::convention : Sorte::regroupement;
  const Cles& c = cles_de(e.sorte);
  std::string trace = "\n";
  for (std::size_t i = 0; i < e.champs.size(); ++i) trace += (i > 0 ? "|" : "") + e.champs[i];
  tracer(trace + "\n");
  // A line without any row field (a blank line) is no grouping: it leaves the log's name alone.
  if (e.champs.size() <= c.base) return 0;
  e.journal_regroupement = e.sorte == Sorte::regroupement;
  if (!ligne_acceptable(e.champs, c.base)) {
    signaler_ligne("',', '+', cl\xE9 en '#' ou valeur trop longue");
    return 0;
  }
  // The keys compared with the table's rows in the table's encoding: a "Néant" typed in the
  // UTF-8 CSV is the table's "Néant".
  e.cles.clear();
  for (const std::size_t i : c.csv) {
    const std::string v = champ(e.champs, i);
    e.cles.push_back(v.empty() ? Cellule_Neant() : depuis_utf8(v).substr(0, kCleMax));
  }
  const std::string action = champ(e.champs, 0);
  e.gestionnaire = action == "C"   ? copier_ligne
                   : action == "I" ? conserver_ligne
                   : action == "M" ? modifier_ligne
                                   : supprimer_ligne;
  const std::string chemin = chemin_table(e.sorte);
  const bool creation = action == "I" || action == "C" || action == "M";
  // A missing table has no "#FIN" row: nothing changes and nothing is written; a row the line
  // would have made is reported (a delete has nothing to do there).
  if (!existe(chemin)) {
    if (creation) signaler_ligne("table " + nom_table(e.sorte) + " absente");
    return 0;
  }
  e.nouvelle.clear();
  e.trouve = false;
  e.rangees = 0;
  Csv_Parcourir(chemin.c_str(), traiter_rangee);
  if (!e.arret && !e.trouve && creation) {
    e.nouvelle.clear();
    e.rangees = 0;
    e.cles[0] = "#FIN";
    e.gestionnaire = creer_ligne;
    Csv_Parcourir(chemin.c_str(), traiter_rangee);
    if (!e.arret && !e.trouve && e.rangees > 0)
      signaler_ligne("pas de ligne #FIN dans " + nom_table(e.sorte));
  }
  if (e.arret) return 1;
  // A table that gave no row (unreadable, or empty) is left as it is: an empty text written over
  // it would lose what could not be read.
  if (e.rangees == 0) return 0;
  if (!reecrire_table(chemin, e.nouvelle)) {
    // The lines after it are not applied and the CSV stays for another run.
    signaler_ecriture(chemin);
    return 1;
  }
  return 0;
}

int32_t Conventions_ImporterFichier(int64_t fenetre, const char* chemin, const uint8_t* zone,
                                    uint64_t taille) {
  if (chemin == nullptr || *chemin == '\0') {
    KOB_Err_Message(fenetre,
                    "Erreur de chargement convention - Aucun fichier sélectionné"_w1252.c_str(),
                    kTitreErreur, 8);
    return 0;
  }
  if (!finit_par_csv(chemin)) {
    KOB_Err_Message(
        fenetre,
        "Erreur de chargement convention - Mauvaise extension de fichier (.csv uniquement)",
        kTitreErreur, 8);
    return 0;
  }
  // A file chosen that cannot be read imports nothing: that is an error for the user (or the
  // host), never an import that went well with no line.
  if (!lisible(chemin)) {
    KOB_Err_Message(fenetre, "Erreur de chargement convention - Fichier illisible", kTitreErreur,
                    8);
    return 0;
  }
  const char* profil = Chemin_ProfilPrincipal();
  const std::string id = Ini_LireCle("PS", "Identifiant", "", profil, kIdentifiantMax + 1);
  const bool groupe = Ini_LireOuiNon(Ini_SectionParametres(), "Cabinet_groupe", 0, profil) != 0;
  // The identifier names files of the tables directory: a bare name only.
  if (!groupe && !id.empty() &&
      (id.find_first_of("/\\") != std::string::npos || id == "." || id == "..")) {
    KOB_Err_Message(fenetre, "Erreur de chargement convention - Identifiant incorrect",
                    kTitreErreur, 8);
    return 0;
  }
  Etat& e = etat();
  const char categorie = e.categorie;
  const std::string specialite = e.specialite;
  e = Etat{};
  // A field missing from the card leaves the previous value.
  e.categorie = categorie;
  e.specialite = specialite;
  e.fenetre = fenetre;
  e.prefixe = groupe || id.empty() ? std::string() : id + "_";
  e.confirmation =
      Ini_LireOuiNon(Ini_SectionParametres(), "Conventions_confirmation", 1, profil) != 0;
  situation_du_praticien(zone, taille);
  tracer(std::string("\n\nImportation de : ") + chemin + "\n");
  if (Csv_Parcourir(chemin, Conventions_TraiterLigne) == 1 && !e.refusees) unlink(chemin);
  const std::string journal =
      Cellule_DossierTables("Tables") + "/" + e.prefixe +
      (e.journal_regroupement ? "Regroup_norme.log" : "Convention_norme.log");
  if (!ecrire_fichier(journal, e.journal)) signaler_ecriture(journal);
  return 1;
}

int32_t Conventions_Importer(int64_t fenetre, const uint8_t* zone, uint64_t taille) {
  char chemin[1024] = {};
  ChoisirFichierConvention(fenetre, chemin, sizeof chemin);
  return Conventions_ImporterFichier(fenetre, chemin, zone, taille);
}
