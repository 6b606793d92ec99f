/*
 * Reads version strings from the heads of table files and gathers them into one report for the
 * result window. RapportTablesReglementaires builds four file names, calls VersionTable on each
 * file that opens, writes the answer to the profile, then joins label and version into a
 * '+'-separated text. Resultat_Liste turns that text into the list that Resultat_Definir receives.
 * The practitioner's prefix is worked out again at each call, so a changed profile counts from the
 * next report on.
 */
#include "rapport_tables.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "admission_ps.h"
#include "cellules_table.h"
#include "chemins.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "resultat_fenetre.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr std::size_t kVersionMax = 79;
// The whole report, as the window receives it.
constexpr std::size_t kRapportMax = 4096;

std::string_view sans_blancs_devant(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view sans_blancs(std::string_view s) {
  s = sans_blancs_devant(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "<id>_" of the practitioner's AMC tables, "" for a group practice or without an identifier.
std::string prefixe_tables_amc() {
  const char* profil = Chemin_ProfilPrincipal();
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Cabinet_groupe", 0, profil) != 0) return {};
  const std::string id = IdentifiantTablesPS();
  return id.empty() ? std::string() : id + "_";
}

}  // namespace

std::string VersionTable(const char* chemin) {
  // Read byte by byte in binary: CR and LF each end a line, so a CR LF pair yields one extra empty
  // line, which matches neither head word and changes nothing.
  std::FILE* f = std::fopen(chemin, "rb");
  if (f == nullptr) return {};
  std::string version;
  std::string ligne;
  int c = 0;
  bool fini = false;
  while (!fini) {
    c = std::fgetc(f);
    if (c != EOF && c != '\r' && c != '\n') {
      // A line longer than any head line is only looked at through its start.
      if (ligne.size() < 1024) ligne.push_back(static_cast<char>(c));
      continue;
    }
    const std::string_view l = sans_blancs_devant(ligne);
    if (l.starts_with("#DEBUT")) break;
    if (l.starts_with("Version")) {
      const std::size_t deux_points = l.rfind(':');
      if (deux_points != std::string_view::npos) {
        // With "Version :  a:b:  3.1  " the last ':' is the one before 3.1, so the result is
        // "3.1". Blanks are trimmed before the cut, so they don't use up the 79 characters.
        version = std::string(sans_blancs(l.substr(deux_points + 1)).substr(0, kVersionMax));
      }
      break;
    }
    ligne.clear();
    // End of file closes a line too: a last line without a line end is still examined before the
    // loop stops.
    fini = c == EOF;
  }
  std::fclose(f);
  return version;
}

int32_t RapportTablesReglementaires() {
  struct Table {
    std::string nom;
    const char* cle;
    const char* libelle;
  };
  const std::string id = prefixe_tables_amc();
  const Table tables[] = {
      {"An3_421.tab", "Organismes_destinataires", "Organismes destinataires : "},
      {id + "Convention.tab", "Conventions", "Table de conventions : "},
      {id + "Regroup.tab", "Regroupements", "Table de regroupements : "},
      {id + "Correspond.tab", "Correspondances", "Table de correspondances : "},
  };
  const std::string dossier = Cellule_DossierTables("Tables");
  const char* profil = Chemin_ProfilPrincipal();
  std::string rapport;
  int32_t trouvees = 0;
  for (const Table& t : tables) {
    const std::string chemin = dossier + "/" + t.nom;
    // This trial opening tells a missing table from one without a version, for which VersionTable
    // returns "" alike: the first gets neither line nor key, the second gets both, empty.
    std::FILE* f = std::fopen(chemin.c_str(), "rb");
    if (f == nullptr) continue;
    std::fclose(f);
    const std::string version = VersionTable(chemin.c_str());
    WritePrivateProfileString("Configuration", t.cle, version.c_str(), profil);
    // The lines are '+'-separated until the window cuts them: a version holding '+' (or a zero
    // byte) is shown up to it, and every table stays one line.
    std::string ligne =
        t.libelle + version.substr(0, version.find_first_of(std::string_view("+\0", 2)));
    // The extra 1 counts the separator. Versions being cut to 79 characters, four lines stay far
    // below the limit.
    if (rapport.size() + ligne.size() + 1 >= kRapportMax) break;
    if (!rapport.empty()) rapport += '+';
    rapport += ligne;
    ++trouvees;
  }
  int32_t nombre = 0;
  char* liste = Resultat_Liste(rapport, &nombre);
  if (liste == nullptr) {
    KOB_Err_Message(0, "Erreur d'allocation", "Config VOD", 8);
    return 0;
  }
  Resultat_Definir(trouvees, liste, "Configuration tables réglementaires"_w1252.c_str(), 0);
  return 1;
}
