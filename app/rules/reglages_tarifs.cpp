/*
 * Edits two tariff settings through dialogs, the PMSS value and the AMC amounts of the current
 * invoice's acts, and answers text requests on the Tarifcv table. Both dialogs follow one path:
 * the model is filled through the Dlg_ calls, garder_valeurs copies the numbers into the shared
 * list valeurs(), and the caller reads that list once Dlg_Executer has returned. The list outlives
 * a dialog, so it is emptied before each run. Invoice groups are only read here; new AMC amounts
 * go to the act-flux file and the PMSS to the main profile. TableTarifcv_Commande uses neither the
 * dialogs nor the invoice.
 */
#include "reglages_tarifs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cellules_table.h"
#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_ccam.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

// The Windows-1252 texts, named once: clang 14 fails on these literals inside expressions.
// Column 1 upper-cased: "Néant" reads "NéANT" (only a-z change).
constexpr const char* kNeantMajuscules = "NéANT"_w1252.c_str();
constexpr const char* kTitrePMSS = "Paramétrer le PMSS"_w1252.c_str();
constexpr const char* kDefinitionMontants = "Définition montants AMC..."_w1252.c_str();
constexpr const char* kMontantsDefinis = "Montants AMC définis"_w1252.c_str();

constexpr int32_t kCommandeMontantsAMC = 56, kCommandePMSS = 112;
constexpr int32_t kBaseNombres = 800;
// A column read needs kColonneMaximum + 1 bytes, the last one for the terminator.
constexpr std::size_t kRequeteMaximum = 127, kColonneMaximum = 63;
constexpr const char* kTarifcv = "Tarifcv";
constexpr const char* kSectionAMC = "AMC";
constexpr const char* kCleMontants = "Montant_remboursable";
constexpr const char* kCleTotal = "Total_montant_remboursable";
// Amount dialog: at most 335 texts, 334 decimal fields.
constexpr int32_t kChampsMaximum = 334;
constexpr int32_t kTotaux = 1910, kChampTotalAMC = 6;

// The decimal values the user confirmed, read by the validation callback (the model is cleared
// when the dialog ends).
std::vector<double>& valeurs() {
  static std::vector<double> v;
  return v;
}

// Validation callback of both dialogs. The list is emptied first, so a call without declared
// numbers leaves it empty rather than holding older values; a negative count is taken as zero.
int32_t garder_valeurs(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                       int32_t*, int32_t, int32_t n_declare, double* n, int32_t n_nombre,
                       int32_t, int64_t*, int32_t) {
  valeurs().clear();
  if (n_declare != 0 && n != nullptr) valeurs().assign(n, n + std::max(n_nombre, 0));
  return 1;
}

std::string montant(double euros) {
  char t[32];
  ReelVersTexte(t, sizeof t, 2, euros);
  return t;
}

// One act line of the invoice: its group and occurrence, number and AMC amount in hundredths.
struct LigneActe {
  int32_t groupe, occurrence;
  int64_t numero = 0, amc = 0;
};

// The AMC amount sits in field 15 of a group 1610, but in field 10 of 1620 and 1630.
int32_t champ_amc(int32_t groupe) { return groupe == 1610 ? 15 : 10; }

std::vector<LigneActe> lignes_actes(const uint8_t* zone, uint64_t utilise) {
  // The act lines 1610, 1620 and 1630 in the invoice's order: by their place in the zone.
  std::vector<std::pair<uint64_t, LigneActe>> places;
  // Occurrences are numbered from 1 within each group id, so this walk yields the acts kind by
  // kind; the place kept beside each one lets the sort restore the order of the invoice.
  for (int32_t id : {1610, 1620, 1630})
    for (int32_t o = 1; KOB_Struct_exists(id, o, zone, utilise) != 0; ++o) {
      LigneActe a{id, o};
      KOB_Get_field_int(id, o, 1, zone, utilise, &a.numero);
      KOB_Get_field_int(id, o, champ_amc(id), zone, utilise, &a.amc);
      places.emplace_back(KOB_Find_struct(id, o, zone, utilise), a);
    }
  std::sort(places.begin(), places.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<LigneActe> r;
  for (const auto& [place, a] : places) r.push_back(a);
  return r;
}

// The table's groups are split at ',' and '+' by the table engine; column 1's items also at '-'.
bool liste_contient(const std::string& colonne, const std::string& specialite) {
  // Items are compared whole: in "01+18-19", "18" is found but "1" is not. The loop also runs with
  // debut equal to the size, so an empty column counts as one empty item, which an empty specialty
  // matches.
  std::size_t debut = 0;
  while (debut <= colonne.size()) {
    std::size_t fin = colonne.find_first_of("+,-", debut);
    if (fin == std::string::npos) fin = colonne.size();
    if (colonne.compare(debut, fin - debut, specialite) == 0) return true;
    debut = fin + 1;
  }
  return false;
}

std::string majuscules(std::string t) {
  MajusculesAscii(t.data());
  return t;
}

}  // namespace

// Writes the value in hundredths, padded with zeros to eight digits: 1234.5 gives 123450, written
// "00123450". PMSS_Parametrer divides by 100 when it reads the key back.
void PMSS_Texte(double valeur, char* sortie, std::size_t taille) {
  std::snprintf(sortie, taille, "%08lld", static_cast<long long>(ArrondiEntier(valeur * 100)));
}

int32_t PMSS_Parametrer(int64_t fenetre) {
  const char* profil = Chemin_ProfilPrincipal();
  const double actuel = GetPrivateProfileInt("Tarifs", "PMSS", 0, profil) / 100.0;
  Dlg_Effacer();
  Dlg_Taille(120, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Valeur PMSS :");
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Nombres(1, kBaseNombres);
  Dlg_Nombre(0, 1, actuel);
  Dlg_NombreDecimales(0, 2);
  Dlg_NombrePosition(0, 66, 6, 40, 12, 1);
  Dlg_SurValidation(garder_valeurs);
  valeurs().clear();
  // Returns 0 with the profile untouched when the dialog is cancelled or no number was received.
  if (Dlg_Executer(kTitrePMSS, fenetre) == 0 || valeurs().empty())
    return 0;
  char t[32];
  PMSS_Texte(valeurs()[0], t, sizeof t);
  WritePrivateProfileString("Tarifs", "PMSS", t, profil);
  return 1;
}

int32_t MontantsAMC_Modifier(int64_t fenetre) {
  const ZoneGroupes& z = ZoneFacture;
  const std::vector<LigneActe> actes = lignes_actes(z.donnees, z.utilise);
  // Acts beyond the 334th are neither shown nor written.
  const int32_t n_actes = static_cast<int32_t>(std::min<std::size_t>(actes.size(), kChampsMaximum));
  int64_t total_facture = 0;
  // A group 1910 without a readable total still counts as having one; its row then starts from
  // total_facture as it stands.
  const bool avec_totaux =
      KOB_Get_field_int(kTotaux, 1, kChampTotalAMC, z.donnees, z.utilise, &total_facture) != 0 ||
      KOB_Struct_exists(kTotaux, 1, z.donnees, z.utilise) != 0;
  std::vector<std::pair<std::string, double>> lignes;
  int64_t somme = 0;
  for (int32_t i = 0; i < n_actes; ++i) {
    const LigneActe& a = actes[static_cast<std::size_t>(i)];
    char libelle[160];
    std::snprintf(libelle, sizeof libelle, "Acte %ld (%s) :", static_cast<long>(a.numero),
                  Zone_DecrireActe(static_cast<int32_t>(a.numero), z.donnees, z.utilise));
    lignes.emplace_back(libelle, a.amc / 100.0);
    somme += a.amc;
  }
  // Total rows come after the acts and only while a field is left: with 334 acts there is none,
  // and no total is written later.
  if (avec_totaux && static_cast<int32_t>(lignes.size()) < kChampsMaximum)
    lignes.emplace_back("Total facture :", total_facture / 100.0);
  if (static_cast<int32_t>(lignes.size()) < kChampsMaximum)
    lignes.emplace_back("Total facture :", somme / 100.0);

  const int32_t rangs = static_cast<int32_t>(lignes.size());
  Dlg_Effacer();
  // Each row takes 15 units, plus one for the heading: three rows give a height of 90.
  Dlg_Taille(140, 15 * (rangs + 1) + 30);
  Dlg_FenetreParente(fenetre);
  Dlg_Textes(rangs + 1);
  Dlg_Texte(0, "Toutes les sommes sont en euros");
  Dlg_TextePosition(0, 10, 8, 120, 8);
  Dlg_Nombres(rangs, kBaseNombres);
  for (int32_t i = 0; i < rangs; ++i) {
    const int32_t r = i + 1;
    Dlg_Texte(r, lignes[static_cast<std::size_t>(i)].first.c_str());
    Dlg_TextePosition(r, 10, 15 * r + 8, 64, 8);
    // Number i belongs to row i, so the confirmed values come back in the order of the acts; the
    // text index is one higher because text 0 is the heading.
    Dlg_Nombre(i, 0, lignes[static_cast<std::size_t>(i)].second);
    Dlg_NombreDecimales(i, 2);
    Dlg_NombrePosition(i, 76, 15 * r + 6, 40, 14, r);
  }
  Dlg_SurValidation(garder_valeurs);
  valeurs().clear();
  if (Dlg_Executer("Modification de la tarification AMC", fenetre) == 0) return 0;
  const std::vector<double> v = valeurs();
  // The previous amounts go only now: a cancelled dialog leaves them as they were.
  const std::string flux = Chemin_FluxActes();
  // A null value deletes the key. The amounts are then added one by one under the same key, so the
  // old list must go first.
  WritePrivateProfileString(kSectionAMC, kCleMontants, nullptr, flux.c_str());
  WritePrivateProfileString(kSectionAMC, kCleTotal, nullptr, flux.c_str());
  for (int32_t i = 0; i < n_actes && static_cast<std::size_t>(i) < v.size(); ++i)
    Ini_AjouterListe(kSectionAMC, kCleMontants, montant(v[static_cast<std::size_t>(i)]).c_str(),
                     flux.c_str());
  // The value just after the acts is the total to write: the invoice's own when it has a group
  // 1910, otherwise the sum of the acts shown. A total of zero or less leaves the key deleted.
  const auto suivant = static_cast<std::size_t>(n_actes);
  if (suivant < v.size() && v[suivant] > 0)
    WritePrivateProfileString(kSectionAMC, kCleTotal, montant(v[suivant]).substr(0, 15).c_str(),
                              flux.c_str());
  return 1;
}

// Request and answer share the buffer: "act_specialty_group" reads five cells, and further items
// replace them. The answer is the act, the upper-cased column 1, the group and the five cells as
// they were before any rewrite. A return of 0 can come with a partly filled answer.
int32_t TableTarifcv_Commande(char* texte, std::size_t taille) {
  if (texte == nullptr || taille == 0) return 0;
  // The read stops at the buffer's size even without a terminator.
  const std::string requete = std::string(texte, strnlen(texte, taille)).substr(0, kRequeteMaximum);
  std::vector<std::string> it;
  // Empty items are kept, so positions hold: "A__2" gives "A", "" and "2".
  for (std::size_t debut = 0;;) {
    const std::size_t fin = requete.find('_', debut);
    it.push_back(requete.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  const std::string acte = it[0], specialite = it.size() > 1 ? it[1] : "",
                    groupe = it.size() > 2 ? it[2] : "";
  // New values only when at least two follow the group digit; each must stay one cell.
  std::vector<std::string> nouvelles;
  if (it.size() >= 5) nouvelles.assign(it.begin() + 3, it.end());
  // All new values are checked before the table is touched; one refusal answers the act alone and
  // changes nothing.
  for (const std::string& v : nouvelles)
    if (!Cellule_Acceptable(v, kColonneMaximum)) {
      std::snprintf(texte, taille, "%s", acte.c_str());
      return 0;
    }

  int32_t resultat = 1;
  char colonne1[kColonneMaximum + 1] = {};
  if (Table_Lire(acte.c_str(), acte.size(), 1, kTarifcv, colonne1, sizeof colonne1) != 1) {
    resultat = 0;
    colonne1[0] = '\0';
  }
  std::string c1 = majuscules(colonne1);
  std::string reponse = acte;
  const std::string neant = kNeantMajuscules;
  // A first line holding "NéANT" or "TOUT" fits whatever the specialty. Otherwise the search moves
  // through the act's next lines until one lists the specialty or holds "AUTRE".
  if (resultat == 1 && c1.find(neant) == std::string::npos && c1.find("TOUT") == std::string::npos) {
    while (!liste_contient(c1, specialite) && c1.find("AUTRE") == std::string::npos) {
      colonne1[0] = '\0';
      if (Table_ChercherSuivante(acte.c_str(), acte.size(), 1, kTarifcv, colonne1,
                                 sizeof colonne1) != 1) {
        // c1 still holds the last line examined, and that is what the answer shows.
        resultat = 0;
        break;
      }
      c1 = majuscules(colonne1);
    }
  }
  reponse += "_" + c1;
  int32_t d = 1;
  if (groupe.size() == 1 && groupe[0] >= '1' && groupe[0] <= '9')
    d = groupe[0] - '0';
  else
    resultat = 0;
  reponse += "_" + groupe;
  if (resultat == 1) {
    // The line found stays the current line: each read and rewrite is of that line.
    const uint32_t ligne = Table_LigneCourante();
    for (int32_t k = 1; k <= 5; ++k) {
      // Each group owns five columns after column 1: group 1 has columns 2 to 6, group 2 has 7 to
      // 11, group 9 has 42 to 46.
      const int32_t n = 5 * (d - 1) + 1 + k;
      char valeur[kColonneMaximum + 1] = {};
      Table_PositionnerLigne(ligne);
      // An empty or unreadable cell makes the result 0 without stopping the loop, so the answer
      // keeps its five places and the rewrites go on.
      if (Table_LireLigne(n, kTarifcv, valeur, sizeof valeur) != 1 || valeur[0] == '\0')
        resultat = 0;
      reponse += "_";
      reponse += valeur;
      if (!nouvelles.empty()) {
        // The last value given serves the remaining columns: "5" and "7" write 5, 7, 7, 7, 7.
        // Values past the fifth are ignored.
        const std::string& v =
            nouvelles[std::min<std::size_t>(static_cast<std::size_t>(k - 1), nouvelles.size() - 1)];
        Table_PositionnerLigne(ligne);
        if (Table_ModifierColonne(n, kTarifcv, v.c_str()) != 1) resultat = 0;
      }
    }
  }
  std::snprintf(texte, taille, "%s", reponse.c_str());
  return resultat;
}

void ReglagesTarifs_Installer() {
  // An escaped dialog changed nothing: a host is answered that, never a success.
  Commande_DefinirGestionnaire(kCommandePMSS, [](int64_t fenetre, CodeCommande) {
    Commande_ConclureHote(fenetre, PMSS_Parametrer(fenetre), kTitrePMSS);
  });
  Commande_DefinirGestionnaire(kCommandeMontantsAMC, [](int64_t fenetre, CodeCommande) {
    // Without a loaded invoice the command ends before any panel text or dialog.
    if (ZoneFacture.donnees == nullptr || ZoneFacture.utilise == 0) return;
    AfficherChampPanneau(fenetre, 2, kDefinitionMontants);
    if (MontantsAMC_Modifier(fenetre) != 0) AfficherChampPanneau(fenetre, 2, kMontantsDefinis);
  });
}
