#include "tarifs_conventionnels.h"

// Every cell is read through the table engine (tables_tab.h), which remembers the last row it
// found: the columns read after a row was chosen are that row's. A cell is copied into a bounded
// buffer before it is read as a date, a number or a list; nothing is read past what the engine
// gave. The engine splits a line at ',' and '+', so the lists held in one cell (specialities,
// act codes) are separated by '-'.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "beneficiaires.h"
#include "chaines.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "rapport_regles.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

// The process-wide tariff-known flag (worker thread only).
struct EtatTarifs {
  int32_t connu = 1;
};
EtatTarifs& etat() {
  static EtatTarifs e;
  return e;
}

constexpr uint64_t kTailleCellule = 256;
constexpr int32_t kColonnesBlocConventionnel = 5;
constexpr int32_t kColonnesBlocNonConventionnel = 14;

using Cellule = std::optional<std::string>;

// Column n of the row the engine found last; nothing when the row has no such column.
Cellule colonne(int32_t n, const char* table) {
  char t[kTailleCellule] = {};
  if (Table_LireColonne(n, table, t, sizeof t) == 0) return std::nullopt;
  return std::string(t);
}

// "JJ/MM/AA" as AAAAMMJJ (years below 50 in the 2000s); 0 when the cell is missing, empty or
// not of that form.
uint32_t date_cellule(const Cellule& c) {
  if (!c || c->size() != 8 || (*c)[2] != '/' || (*c)[5] != '/') return 0;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
    if ((*c)[i] < '0' || (*c)[i] > '9') return 0;
  char aaaammjj[9] = {};
  DateJJMMAAVersAAAAMMJJ(c->c_str(), aaaammjj);
  uint32_t date = 0;
  for (int i = 0; i < 8; ++i) date = date * 10 + static_cast<uint32_t>(aaaammjj[i] - '0');
  return date;
}

// A price cell: its whole value, 0 when it is not a number.
int64_t montant_cellule(const std::string& c) {
  int64_t v = 0;
  return ChaineVersEntier(c.c_str(), c.size(), &v) == CONVERSION_OK ? v : 0;
}

bool contient(std::string_view texte, std::string_view mot) {
  return texte.find(mot) != std::string_view::npos;
}

// A speciality selector read from column 1 of a row, cut at its first '&' when `avec_age`; what
// followed the '&' is kept for the age limit.
struct Selecteur {
  std::string liste;
  std::string apres_esperluette;
  bool esperluette = false;
};
Selecteur selecteur(const char* cellule, bool avec_age) {
  Selecteur s;
  s.liste = cellule;
  const std::size_t p = avec_age ? s.liste.find('&') : std::string::npos;
  if (p != std::string::npos) {
    s.esperluette = true;
    s.apres_esperluette = s.liste.substr(p + 1);
    s.liste.resize(p);
  }
  return s;
}

bool liste_specialite(const Selecteur& s, const char* specialite) {
  return Liste_Contient(s.liste.c_str(), specialite, 2) != 0;
}

bool tout(const Selecteur& s) {
  static const std::string neant = "Néant"_w1252.c_str();
  static const std::string neant_min = "néant"_w1252.c_str();
  return contient(s.liste, neant) || contient(s.liste, neant_min) || contient(s.liste, "Tout") ||
         contient(s.liste, "tout");
}

bool autre(const Selecteur& s) { return contient(s.liste, "Autre") || contient(s.liste, "autre"); }

enum class Echec { aucun, sans_ligne, sans_colonne };

// Chooses the row of the code for the speciality: the first row when it takes every speciality
// or lists this one, else the first following row that reads "Autre" or lists it. With
// `avec_age`, a "&<n" after the selector sends a patient of n years or more to the next row of
// the code. The engine is left on the row chosen.
Echec choisir_ligne(const char* code, uint64_t longueur, const char* table, int32_t specialite,
                    bool avec_age, int32_t age) {
  char spec[8] = {};
  std::snprintf(spec, sizeof spec, "%2.2d", specialite);
  char c1[kTailleCellule] = {};
  if (Table_Lire(code, longueur, 1, table, c1, sizeof c1) == 0) return Echec::sans_ligne;
  Selecteur s = selecteur(c1, avec_age);
  if (!tout(s) && !liste_specialite(s, spec)) {
    do {
      if (Table_ChercherSuivante(code, longueur, 1, table, c1, sizeof c1) == 0)
        return Echec::sans_ligne;
      s = selecteur(c1, avec_age);
    } while (!autre(s) && !liste_specialite(s, spec));
  }
  if (s.esperluette && !s.apres_esperluette.empty() && s.apres_esperluette[0] == '<') {
    const long limite = std::strtol(s.apres_esperluette.c_str() + 1, nullptr, 10);
    if (age >= limite && Table_ChercherSuivante(code, longueur, 1, table, c1, sizeof c1) == 0)
      return Echec::sans_ligne;
  }
  return Echec::aucun;
}

// The first validity block of the row that holds the date, or the block where the scan ends: its
// last-day column absent or empty, or bounds that are not dates. Blocks are `largeur` columns
// wide from column 2.
int32_t choisir_bloc(const char* table, int32_t largeur, uint32_t date) {
  for (int32_t k = 0;; ++k) {
    const Cellule fin = colonne(3 + largeur * k, table);
    if (!fin || fin->empty()) return k;
    const uint32_t d = date_cellule(colonne(2 + largeur * k, table));
    const uint32_t f = date_cellule(fin);
    if (d == 0 || f == 0 || (d <= date && date <= f)) return k;
  }
}

int32_t nature_lue(int32_t nature) {
  return nature == kTarifMajorationNuit || nature == kTarifMajorationFerie ? nature : kTarifActe;
}

int64_t echouer(Echec e, int32_t messages) {
  if (messages != 0) {
    if (e == Echec::sans_ligne) {
      static const std::string message = "Tarif de remboursement pris égal à zéro"_w1252.c_str();
      Regle_Erreur(0, message, "Tarif non connu");
    } else {
      static const std::string message =
          "Acte non référencé - tarif de remboursement pris égal à zéro"_w1252.c_str();
      static const std::string titre = "Plage de dates de tarifs ou d'acte non reconnue"_w1252.c_str();
      Regle_Erreur(0, message, titre);
    }
  }
  etat().connu = 0;
  return 0;
}

// The price of the chosen row's block at column `colonne_prix` (0: none).
int64_t lire_prix(const char* table, int32_t colonne_prix, int32_t messages) {
  const Cellule prix = colonne_prix > 0 ? colonne(colonne_prix, table) : std::nullopt;
  if (!prix) return echouer(Echec::sans_colonne, messages);
  return montant_cellule(*prix);
}

int64_t nombre_facture(int32_t groupe, int32_t n) {
  int64_t v = 0;
  if (ZoneFacture.donnees == nullptr ||
      KOB_Get_field_int(groupe, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &v) == 0)
    return 0;
  return v;
}

}  // namespace

void Tarif_MarquerConnu() { etat().connu = 1; }
int32_t Tarif_EstConnu() { return etat().connu; }
void Tarif_RetablirConnu(int32_t connu) { etat().connu = connu != 0 ? 1 : 0; }

int32_t Beneficiaire_AgeAnnees(const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(kBeneficiaire, 1, champ::kBeneficiaireNaissance, zone,
                                        utilise, &d, &l) == 0 || l < 8)
    return 0;
  int64_t naissance = 0;
  if (ChaineVersEntier(reinterpret_cast<const char*>(d), 8, &naissance) != CONVERSION_OK ||
      naissance == 0)
    return 0;
  if (DateNumeriqueValide(static_cast<uint64_t>(naissance)) == 0)
    naissance = naissance / 10000 * 10000 + 101;
  const int64_t travail = DateTravail();
  if (travail <= naissance) return 0;
  return static_cast<int32_t>((travail - naissance) / 10000);
}

int64_t Tarif_Conventionnel(const char* code, uint64_t longueur, uint32_t date, int32_t specialite,
                            int32_t caisse, int32_t nature, int32_t messages) {
  char trace[160] = {};
  std::snprintf(trace, sizeof trace, "\n\nTarif pour %.*s, spec = %d, caisse = %d",
                static_cast<int>(code == nullptr ? 0 : std::min<uint64_t>(longueur, 64)),
                code == nullptr ? "" : code,
                specialite, caisse);
  Fen_AjouterChaine(Fen_Trace(), trace);
  etat().connu = 1;
  if (code == nullptr) return echouer(Echec::sans_ligne, messages);
  const int32_t age = Beneficiaire_AgeAnnees(ZoneFacture.donnees, ZoneFacture.utilise);
  char table[16] = "Tarifcv";
  if (caisse != 0) {
    char propre[16] = {};
    std::snprintf(propre, sizeof propre, "Tarifcv_%3.3d", caisse);
    if (Table_Existe(propre) != 0) std::snprintf(table, sizeof table, "%s", propre);
  }
  const Echec e = choisir_ligne(code, longueur, table, specialite, true, age);
  if (e != Echec::aucun) return echouer(e, messages);
  const int32_t k = choisir_bloc(table, kColonnesBlocConventionnel, date);
  return lire_prix(table, 3 + nature_lue(nature) + kColonnesBlocConventionnel * k, messages);
}

int64_t Tarif_NonConventionnel(const char* code, uint64_t longueur, uint32_t date,
                               int32_t specialite, int32_t nature, int32_t messages) {
  etat().connu = 1;
  if (code == nullptr) return echouer(Echec::sans_ligne, messages);
  const int64_t zone_tarif = nombre_facture(kPraticien, champ::kPraticienZoneTarif);
  const char* table = "Tarifncv";
  const Echec e = choisir_ligne(code, longueur, table, specialite, false, 0);
  if (e != Echec::aucun) return echouer(e, messages);
  const int32_t k = choisir_bloc(table, kColonnesBlocNonConventionnel, date);
  // Zone groups 4 to 7 (zone codes 40 to 79) own the block's twelve price columns; any other
  // zone would read a date or the next block's columns: it has no tariff.
  const int64_t groupe = zone_tarif / 10;
  if (groupe < 4 || groupe > 7) return echouer(Echec::sans_colonne, messages);
  const int32_t col = kColonnesBlocNonConventionnel * k + 3 * static_cast<int32_t>(groupe - 3) +
                      nature_lue(nature);
  return lire_prix(table, col, messages);
}

int32_t Acte_CategorieMajoration(const char* code, uint64_t longueur, int32_t coefficient) {
  const std::string specialite =
      Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, kPraticien, 1, champ::kPraticienSpecialite);
  const int32_t numero = static_cast<int32_t>(nombre_facture(kPraticien, champ::kPraticienSpecialite));
  if (EstSpecialiteLB(numero) != 0 || EstSpecialiteAM(numero) != 0) return 1;
  if (specialite.size() != 2 || code == nullptr) return 0;

  std::string categorie;
  char nom[kTailleCellule] = {};
  for (int32_t i = 1; Table_LireCode(i, 1, "categspe", nom, sizeof nom) != 0; ++i) {
    const std::string candidat = nom;
    char liste[kTailleCellule] = {};
    if (!candidat.empty() &&
        Table_Lire(candidat.c_str(), candidat.size(), 1, "categspe", liste, sizeof liste) != 0 &&
        Liste_Contient(liste, specialite.c_str(), 2) != 0) {
      categorie = candidat;
      break;
    }
  }

  static const std::string neant = "Néant"_w1252.c_str();
  const std::string acte(code, longueur);
  char codes[kTailleCellule] = {};
  for (int trouve = Table_Lire(categorie.c_str(), categorie.size(), 1, "TableB6", codes, sizeof codes);
       trouve != 0;
       trouve = Table_ChercherSuivante(categorie.c_str(), categorie.size(), 1, "TableB6", codes,
                                       sizeof codes)) {
    if (Liste_Contient(codes, acte.c_str(), acte.size()) == 0) continue;
    const Cellule intervalle = colonne(2, "TableB6");
    if (!intervalle) continue;
    if (!contient(*intervalle, neant)) {
      int64_t a = 0, b = 0;
      if (IntervalleVersEntiers(intervalle->c_str(), intervalle->size(), &a, &b) != CONVERSION_OK ||
          coefficient < a || coefficient > b)
        continue;
    }
    const Cellule resultat = colonne(3, "TableB6");
    if (!resultat) continue;
    return resultat->empty() ? 0 : (*resultat)[0] == '1' ? 1 : (*resultat)[0] == '2' ? 2 : 0;
  }
  return 0;
}
