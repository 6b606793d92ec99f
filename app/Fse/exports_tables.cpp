/*
 * Writes two CSV exports of a directory's invoice history and the opening lines of the
 * reimbursement-history report. Both exports run through one routine, which renews the shared
 * history table, collects the invoice keys, lets a row-adding function fill the table, then
 * replaces the target file with the header and the table's text. The report head reads the main
 * profile, works out the period's first day and stores that day back in the profile. A separate
 * line walker keeps its state between calls, so CopieSection_Commencer has to come before each
 * walk.
 */
#include "exports_tables.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "etats.h"
#include "conteneurs.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "historique_liste.h"
#include "calendrier.h"
#include "profils.h"
#include "table_historique.h"
#include "tables_historique.h"

// The literal is cut after \xE9 where the next letter is "e", because a hex escape takes in every
// hex digit that follows it and would swallow that letter.
const char* const kEnteteHistoriqueCSV =
    "N\xB0 facture;Dossier;Date facture;Nom;Pr\xE9nom;Date de naissance;NIR;Caisse AMO;"
    "Honoraires;Part AMO;Part AMC;Part Asssur\xE9;Somme r\xE9gl\xE9""es;Mode de paiement";
const char* const kEnteteExportCSV =
    "N\xB0 facture;Date facture;NIR assur\xE9;NIR b\xE9n\xE9""ficiaire;Date et rang de naissance;"
    "R\xE9gime Caisse Centre;Code de prestation saisi;Code de remplacement;Date prestation;"
    "Code saisi;Code de rempl.;Date;Code saisi;Code de rempl.;Date;etc...";

namespace {

using AjoutLigne = int32_t (*)(Tableau*, const char*, const char*);

// State of one walk, kept between the calls made for its lines: decalage grows only while active
// is false, and active is not cleared again before the next CopieSection_Commencer.
struct CopieSection {
  std::FILE* sortie = nullptr;
  bool active = false;
  uint64_t decalage = 0;
};

CopieSection& copie() {
  static CopieSection c;
  return c;
}

// The invoice keys of the directory's listing (first word of each non-empty line that is not a
// continuation line): from its history cache while caching is on and the cache is there, else
// (caching off, as Fast_lock leaves it, or no cache) from the index files, as the history
// listing itself reads them. A cache that cannot be read gives the index files' keys too: an
// export never leaves out invoices that exist.
std::vector<std::string> cles_liste(const char* dossier) {
  std::vector<std::string> cles;
  // When the window cannot be opened the list is empty, and the export then holds its header line
  // alone.
  if (Fen_Ouvrir(-1) != 0) return cles;
  const bool listee = Historique_Lister(-1, dossier, "hif") == 0;
  if (listee) {
    for (const auto& l : Historique_LignesFenetre(-1)) {
      if (l.empty() || static_cast<unsigned char>(l[0]) == 0xFF) continue;
      // A line without a space is taken whole as the key, since find then gives npos.
      cles.emplace_back(l.substr(0, l.find(' ')));
    }
  }
  // The window is closed on both paths, before the fallback to the index files.
  Fen_Fermer(-1);
  if (listee) return cles;
  // "<dossier>/File<key>.hif"
  for (const std::string& index : Historique_NomsIndex(dossier, "hif").value_or(std::vector<std::string>{})) {
    const std::string nom = index.substr(index.rfind('/') + 1);
    // The 8 characters taken off are "File" and ".hif": "File000000001.hif" has 17, so 9 are kept
    // from position 4, "000000001". A name with nothing between the two is passed over.
    if (nom.size() > 8 && nom.rfind("File", 0) == 0) cles.push_back(nom.substr(4, nom.size() - 8));
  }
  return cles;
}

// Returns 0 when there is no table or the file cannot be replaced. The row function's own result
// is not looked at, so one invoice giving an error does not stop the others.
int32_t exporter(const char* dossier, const char* fichier, const char* entete, AjoutLigne ajout) {
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return 0;
  for (const auto& cle : cles_liste(dossier)) ajout(t, dossier, cle.c_str());
  // The table's text starts right after the header's CR LF, so an empty table leaves just the
  // header line.
  const std::string texte = std::string(entete) + "\r\n" + Tableau_TexteCSV(t);
  char chemin[1024];
  Chemin_FichierInterface(fichier, chemin, sizeof chemin);
  namespace pf = thelvane::plateforme;
  return pf::remplacer_fichier(chemin, texte, 0600) == pf::EchecRemplacement::aucun ? 1 : 0;
}

// A missing key reads as an empty string, and the 32-byte buffer limits a value to 31 bytes.
std::string profil(const char* section, const char* cle) {
  char v[32];
  GetPrivateProfileString(section, cle, "", v, sizeof v, Chemin_ProfilPrincipal());
  return v;
}

// Turns AAAAMMJJ into DD/MM/YYYY: 20250304 gives "04/03/2025".
std::string jjmmaaaa(int32_t d) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", d % 100, d / 100 % 100, d / 10000);
  return b;
}

}  // namespace

int32_t HistoriqueFactures_ExporterCSV(const char* dossier) {
  return exporter(dossier, "Historique.csv", kEnteteHistoriqueCSV, HistoriqueFactures_AjouterLigne);
}

int32_t HistoriquePrestations_ExporterCSV(const char* dossier) {
  return exporter(dossier, "Export.csv", kEnteteExportCSV, HistoriqueFactures_AjouterPrestations);
}

int32_t HRi_DebutPeriode(int32_t aaaammjj, int32_t mois) {
  // A period read from the profile: none below zero, none beyond two centuries.
  mois = std::clamp(mois, 0, 12 * 200);
  // Whole years and leftover months are taken off separately, so m falls no lower than -10 and one
  // borrow of 12 is enough. From 20250115, one month back gives m = 0, hence December 2024, and
  // the extra day makes 20241216.
  int32_t annee = aaaammjj / 10000 - mois / 12;
  int32_t m = aaaammjj / 100 % 100 - mois % 12;
  int32_t jour = aaaammjj % 100;
  if (m <= 0) {
    m += 12;
    --annee;
  }
  // Applies to whichever date lands on 29 February, leap year or not, and comes before the added
  // day so that the result is 29 February or 1 March.
  if (m == 2 && jour == 29) jour = 28;
  ++jour;
  const int32_t jours = JoursDansMois(annee, m);
  // Carries the extra day past the month's end: 20241231 less 12 months is 31 December 2023, day
  // 32 becomes day 1 of month 13, hence 20240101. A month length of 0 or less skips the carry.
  if (jours > 0 && jour > jours) {
    jour -= jours;
    if (++m > 12) {
      m = 1;
      ++annee;
    }
  }
  return annee * 10000 + m * 100 + jour;
}

void HRi_EnteteRapport(int64_t fenetre) {
  Fen_AjouterChaine(fenetre,
                    "       Tout           Soins m\xE9""d. et dent.        Radiologie            "
                    "Biologie          Pharmacie/Fournitures      Hospitalisation      Transport"
                    "      Arr\xEAts indemnis\xE9s\n");
  const char dessin[] = "\xFF\xC9\x20\x20\x26\x20\xFF\xCB\xFC\x20\x26\x20";
  // The length is passed explicitly, less the literal's closing NUL; the line break is added by
  // the next call.
  Fen_AjouterTexte(fenetre, dessin, sizeof dessin - 1);
  Fen_AjouterChaine(fenetre, "\n");
  const std::string beneficiaire = "B\xE9n\xE9""ficiaire";
  const std::string medico = "M\xE9""dico_administratif";
  const std::string ligne =
      "Donn\xE9""es issues des Bases de l'Assurance Maladie pour le b\xE9n\xE9""ficiaire : " +
      profil(beneficiaire.c_str(), "Nom") + " " + profil(beneficiaire.c_str(), "Pr\xE9nom") +
      "   r\xE9gime - caisse : " + profil(medico.c_str(), "Code_r\xE9gime") + " " +
      profil(medico.c_str(), "Caisse_gestionnaire") + "\n";
  Fen_AjouterChaine(fenetre, ligne.c_str());
  const int32_t mois = static_cast<int32_t>(
      GetPrivateProfileInt("HRi", "P\xE9riode", 12, Chemin_ProfilPrincipal()));
  // The insurer's history is asked up to the real day, not the billing's working date.
  char jour[16] = {};
  DateDuJour(jour);
  const int32_t aujourdhui = static_cast<int32_t>(std::strtol(jour, nullptr, 10));
  const int32_t debut = HRi_DebutPeriode(aujourdhui, mois);
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", debut / 10000, debut / 100 % 100, debut % 100);
  // Stored in year-first form, while the window shows the same day as DD/MM/YYYY.
  WritePrivateProfileString("Standard", "Periode_debut", iso, Chemin_ProfilPrincipal());
  const std::string periode = "Consultation de l'historique entre le " + jjmmaaaa(debut) +
                              " et le " + jjmmaaaa(aujourdhui) + "\n";
  Fen_AjouterChaine(fenetre, periode.c_str());
}

void CopieSection_Commencer(std::FILE* sortie) { copie() = CopieSection{sortie, false, 0}; }

uint64_t CopieSection_Decalage() { return copie().decalage; }

int Texte_CopierDepuisSection(const char* ligne, uint64_t longueur) {
  CopieSection& c = copie();
  const std::string_view l(ligne != nullptr ? ligne : "", ligne != nullptr ? longueur : 0);
  // The opening "[...]" line is itself copied, and later section lines follow it because active
  // stays on.
  if (!c.active && l.size() >= 2 && l.front() == '[' && l.back() == ']') c.active = true;
  if (!c.active) {
    // The 1 stands for the line break: skipped lines of 3 and 0 characters give an offset of 4 + 1
    // = 5, where the first section line starts.
    c.decalage += longueur + 1;
    return 0;
  }
  if (c.sortie != nullptr) {
    std::fwrite(l.data(), 1, l.size(), c.sortie);
    std::fwrite("\r\n", 1, 2, c.sortie);
  }
  return 0;
}

// The directory is asked for when a command runs, not when the handlers are set, so each export
// uses the value of that moment. The 1 or 0 returned is dropped.
void ExportsTables_Installer() {
  Commande_DefinirGestionnaire(218, [](int64_t, CodeCommande) {
    HistoriqueFactures_ExporterCSV(thelvane::fse::repertoire_factures().c_str());
  });
  Commande_DefinirGestionnaire(9218, [](int64_t, CodeCommande) {
    HistoriquePrestations_ExporterCSV(thelvane::fse::repertoire_factures().c_str());
  });
}
