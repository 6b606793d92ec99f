/*
 * Judges the LPP coding of one act line in an invoice zone. lire_acte copies the act's fields, its
 * counted detail lines and its table name into an ActeLPP; the check functions work on that
 * snapshot and go to the tables through colonne when a code must be looked up. A line that is
 * counted but absent is kept as an entry marked not present, which is how the checks notice it.
 * Each single-check entry point takes its own snapshot through controler, while LPP_ControlerActe
 * takes one, runs all eight checks on it and reports the failures.
 */
#include "controles_lpp.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes_lpp.h"
#include "convention_caisse.h"
#include "cp1252.h"
#include "rapport_regles.h"
#include "requetes_vod.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr int32_t kSpecialiteDispositifs = 27;
// Fields of the act line and of its LPP lines.
constexpr int32_t kChampDate = 2, kChampCode = 4, kChampHonoraires = 6, kChampNombreLignes = 10;
constexpr int32_t kLigneCode = 2, kLigneGenre = 3, kLigneDebut = 5, kLigneFin = 6,
                  kLigneMontant = 11;
// Columns of the LPP table.
constexpr int32_t kColonneActe = 1, kColonneEntente = 3, kColonneValidite = 5;
constexpr std::size_t kTailleCellule = 256;

using Champ = std::optional<std::string>;

// An absent field or a null zone gives nullopt, which codage tells apart from a field that is
// present but empty; vide treats the two alike.
Champ champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// A date AAAAMMJJ from the first 8 characters of a field, when they are digits.
std::optional<uint64_t> date(const Champ& c) {
  // Characters after the eighth are ignored, so "202606100000" reads as 20260610. Only digits are
  // tested, not the calendar: "20261399" is accepted.
  if (!c || c->size() < 8) return std::nullopt;
  uint64_t d = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char x = (*c)[i];
    if (x < '0' || x > '9') return std::nullopt;
    d = d * 10 + static_cast<uint64_t>(x - '0');
  }
  return d;
}

// A whole number (an optional sign, then digits); 0 when the text is not one.
int64_t montant(const Champ& c) {
  // The limit of 18 characters keeps the value below 10^18, so it cannot overflow int64_t. "-250"
  // gives -250; "12,50" and a lone sign give 0.
  if (!c || c->empty() || c->size() > 18) return 0;
  std::size_t i = (*c)[0] == '-' || (*c)[0] == '+' ? 1 : 0;
  if (i == c->size()) return 0;
  int64_t v = 0;
  for (; i < c->size(); ++i) {
    const char x = (*c)[i];
    if (x < '0' || x > '9') return 0;
    v = v * 10 + (x - '0');
  }
  return (*c)[0] == '-' ? -v : v;
}

struct LigneLPP {
  bool presente = false;
  Champ code, genre, debut, fin, montant;
};

// What the checks read of one act line: its fields, its LPP lines and its block's content.
struct ActeLPP {
  // Stays false when the group is not 1610, the zone is null or the act's block is not found;
  // callers then pass the act without reading the rest.
  bool ligne_1610 = false;
  Champ code, date, honoraires;
  std::vector<LigneLPP> lignes;  // the lines its count names, in order
  bool a_des_lignes = false;     // a 1730 in its block
  bool entente = false;          // a 1840 in its block
  std::string table;             // its LPP table

  // True guarantees that code holds a value; rattachement relies on this when it dereferences
  // code.
  bool produit() const { return code && EstCodeProduitLPP(code->data(), code->size()) != 0; }
};

// The LPP table of the act's executing fund: "Lpp_NNN" when that table exists, else "Lpp".
ActeLPP lire_acte(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise) {
  ActeLPP a;
  uint64_t debut = 0, fin = 0;
  if (groupe != kDetailActe || zone == nullptr ||
      !ActeVOD{groupe, occurrence, zone, utilise}.bloc(&debut, &fin) || fin <= debut)
    return a;
  a.ligne_1610 = true;
  a.code = champ(groupe, occurrence, kChampCode, zone, utilise);
  a.date = champ(groupe, occurrence, kChampDate, zone, utilise);
  a.honoraires = champ(groupe, occurrence, kChampHonoraires, zone, utilise);
  // The searches below see this block alone, so the 1730 occurrences are numbered from 1 within
  // the act.
  const uint8_t* bloc = zone + debut;
  const uint64_t taille = fin - debut;
  a.a_des_lignes = KOB_Struct_exists(kLPP, 1, bloc, taille) != 0;
  a.entente = KOB_Struct_exists(kEntentePrealable, 1, bloc, taille) != 0;
  // A count that no block can hold is read as far as the block's lines go, plus one missing.
  const int64_t n = montant(champ(groupe, occurrence, kChampNombreLignes, zone, utilise));
  // The loop stops once it has recorded an absent line, so only the last entry can be absent. A
  // count of 2 over a single 1730 gives two entries, the second not present; a count of 0 gives
  // none, even when a_des_lignes is true.
  for (int64_t i = 1; i <= n; ++i) {
    LigneLPP l;
    const auto o = static_cast<int32_t>(i);
    l.presente = KOB_Struct_exists(kLPP, o, bloc, taille) != 0;
    if (l.presente) {
      l.code = champ(kLPP, o, kLigneCode, bloc, taille);
      l.genre = champ(kLPP, o, kLigneGenre, bloc, taille);
      l.debut = champ(kLPP, o, kLigneDebut, bloc, taille);
      l.fin = champ(kLPP, o, kLigneFin, bloc, taille);
      l.montant = champ(kLPP, o, kLigneMontant, bloc, taille);
    }
    a.lignes.push_back(l);
    if (!l.presente) break;
  }
  a.table = LPP_Table(CaisseExecutant(groupe, occurrence, zone, utilise));
  return a;
}

// Column n of the code's line of the act's LPP table valid at the act's date.
std::optional<std::string> colonne(const ActeLPP& a, const std::string& code, int32_t n) {
  // nullopt means that the act's date does not read or that the lookup did not answer 1; an empty
  // cell gives an empty string. codes refuses both, while entente takes both as needing no
  // agreement.
  char cellule[kTailleCellule] = {};
  const std::optional<uint64_t> jour = date(a.date);
  if (!jour || Table_LirePeriode(code.data(), code.size(), n, a.table.c_str(), cellule,
                                 sizeof cellule, kColonneValidite, *jour) != 1)
    return std::nullopt;
  return std::string(cellule);
}

bool vide(const Champ& c) { return !c || c->empty(); }

bool toutes_presentes(const ActeLPP& a) {
  for (const LigneLPP& l : a.lignes)
    if (!l.presente) return false;
  return true;
}

using Controle = int32_t (*)(const ActeLPP&);

// Passes when "is a product" and "has a coded line" agree. A product act without lines compares
// true with false and fails; another act without lines compares false with false and passes.
int32_t codage(const ActeLPP& a) {
  if (!a.code) return 1;
  if (!toutes_presentes(a)) return 0;
  bool code_ligne = false;
  for (const LigneLPP& l : a.lignes) code_ligne = code_ligne || l.code.has_value();
  return a.produit() == code_ligne ? 1 : 0;
}

int32_t codes(const ActeLPP& a) {
  if (!a.produit()) return 1;
  for (const LigneLPP& l : a.lignes) {
    if (!l.presente) return 0;
    if (vide(l.code)) continue;
    const std::optional<std::string> acte = colonne(a, *l.code, kColonneActe);
    if (!acte || acte->empty()) return 0;
  }
  return 1;
}

// The size counts entries, not lines found: one 1730 under a count of 2 goes past this test and
// fails on its absent second entry.
int32_t rattachement(const ActeLPP& a) {
  if (!a.produit() || a.lignes.size() < 2) return 1;
  for (const LigneLPP& l : a.lignes) {
    if (!l.presente) return 0;
    if (vide(l.code)) continue;
    const std::optional<std::string> acte = colonne(a, *l.code, kColonneActe);
    if (!acte || *acte != *a.code) return 0;
  }
  return 1;
}

// One 1840 covers every line and spares the table lookup, but an absent line still fails because
// it is tested first.
int32_t entente(const ActeLPP& a) {
  if (!a.a_des_lignes) return 1;
  for (const LigneLPP& l : a.lignes) {
    if (!l.presente) return 0;
    if (vide(l.code) || a.entente) continue;
    if (colonne(a, *l.code, kColonneEntente).value_or("") == "1") return 0;
  }
  return 1;
}

bool location_ou_service(const LigneLPP& l) { return l.genre == "L" || l.genre == "S"; }

// Both dates are read before the test for detail lines, so an unreadable invoice date fails even
// an act that has none. The last date may equal the invoice date: for an invoice of 20260616,
// 20260616 passes and 20260617 fails. A line without a kind fails here and in dates_achat.
int32_t dates_location(const ActeLPP& a, const Champ& date_facture) {
  const std::optional<uint64_t> jour = date(a.date), facture = date(date_facture);
  if (!jour || !facture) return 0;
  if (!a.a_des_lignes) return 1;
  for (const LigneLPP& l : a.lignes) {
    if (!l.presente || !l.genre) return 0;
    if (!location_ou_service(l)) continue;
    const std::optional<uint64_t> fin = date(l.fin);
    if (!fin || *fin > *facture) return 0;
    // jour holds a value here, so a start date that is absent or unreadable differs from it and
    // fails the rental. A service's start is not tested.
    if (l.genre == "L" && date(l.debut) != jour) return 0;
  }
  return 1;
}

int32_t dates_achat(const ActeLPP& a) {
  const std::optional<uint64_t> jour = date(a.date);
  if (!jour) return 0;
  if (!a.a_des_lignes) return 1;
  for (const LigneLPP& l : a.lignes) {
    if (!l.presente || !l.genre) return 0;
    if (location_ou_service(l)) continue;
    if (!vide(l.fin) || date(l.debut) != jour) return 0;
  }
  return 1;
}

// Two lines of 500 match a fee of 1000. A text that montant cannot read counts as 0, and an absent
// line fails whatever the sum.
int32_t montants(const ActeLPP& a) {
  if (!a.a_des_lignes || vide(a.honoraires)) return 1;
  int64_t somme = 0;
  for (const LigneLPP& l : a.lignes) {
    if (!l.presente) return 0;
    somme += montant(l.montant);
  }
  return somme == montant(a.honoraires) ? 1 : 0;
}

int32_t nature_smg(const ActeLPP& a, bool smg) {
  if (!smg || !a.a_des_lignes) return 1;
  return a.lignes.size() == 1 && a.lignes[0].presente ? 1 : 0;
}

// A check that passes for anything but an act line of 1610.
template <typename F>
int32_t controler(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise,
                  F&& f) {
  if (groupe != kDetailActe) return 1;
  const ActeLPP a = lire_acte(groupe, occurrence, zone, utilise);
  if (!a.ligne_1610) return 1;
  return f(a);
}

Champ date_facture(const uint8_t* zone, uint64_t utilise) {
  return champ(kIdentification, 1, 3, zone, utilise);
}

// Searches the whole zone rather than the act's block, so one 1515 applies to every act of the
// invoice.
bool nature_soins_gratuits(const uint8_t* zone, uint64_t utilise) {
  return zone != nullptr && KOB_Struct_exists(kNatureSoinsGratuits, 1, zone, utilise) != 0;
}

}  // namespace

int32_t LPP_ControlerCodage(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise, codage);
}
int32_t LPP_ControlerCodes(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise, codes);
}
int32_t LPP_ControlerRattachement(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise, rattachement);
}
int32_t LPP_ControlerEntentePrealable(int32_t g, int32_t o, const uint8_t* zone,
                                      uint64_t utilise) {
  return controler(g, o, zone, utilise, entente);
}
// The invoice date is not part of ActeLPP, so the lambda fetches it, and only once the act has
// been found.
int32_t LPP_ControlerDatesLocation(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise,
                   [&](const ActeLPP& a) { return dates_location(a, date_facture(zone, utilise)); });
}
int32_t LPP_ControlerDatesAchat(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise, dates_achat);
}
int32_t LPP_ControlerMontants(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise, montants);
}
int32_t LPP_ControlerNatureSMG(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return controler(g, o, zone, utilise, [&](const ActeLPP& a) {
    return nature_smg(a, nature_soins_gratuits(zone, utilise));
  });
}

int32_t LPP_ControlerActe(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t numero,
                          const uint8_t* zone, uint64_t utilise) {
  // Only this driver filters on the speciality; the single-check functions judge an act whoever
  // executed it.
  const int32_t specialite = SpecialiteExecutant(groupe, occurrence, zone, utilise);
  if (EstSpecialitePH(specialite) == 0 && specialite != kSpecialiteDispositifs) return 1;
  if (groupe != kDetailActe) return 1;
  const ActeLPP a = lire_acte(groupe, occurrence, zone, utilise);
  if (!a.ligne_1610) return 1;
  const Champ facture = date_facture(zone, utilise);
  const bool smg = nature_soins_gratuits(zone, utilise);

  struct Erreur {
    int32_t passe;
    std::string_view texte;
  };
  // These six checks all run while the array is built, before the first message; the order of the
  // rows is the order of the messages.
  const Erreur erreurs[] = {
      {codage(a), "Codage LPP incorrect ou illicite pour ce type d'acte"},
      {codes(a), "Code LPP incorrect ou inexistant"},
      {rattachement(a), "Codes de rattachement LPP incohérents sur une même ligne d'acte"_w1252},
      {entente(a), "DEP nécessaire"_w1252},
      {dates_location(a, facture), "Date de location ou service en LPP incorrecte"},
      {dates_achat(a), "Date d'achat ou de délivrance en LPP incorrecte"_w1252},
  };
  const std::string titre = "Erreur de tarification";
  int32_t resultat = 1;
  for (const Erreur& e : erreurs) {
    if (e.passe != 0) continue;
    // Only a failure writes resultat, so a later check that passes does not undo an earlier error.
    resultat = Regle_Erreur(fenetre, Regle_TexteActe(std::string(e.texte), numero), titre);
  }
  if (montants(a) == 0) {
    const std::string titre_montants = "Attention : risque de facture mal tarifiée"_w1252.c_str();
    const std::string texte = "Incohérence entre les montants LPP et le montant global"_w1252.c_str();
    Regle_Signalement(fenetre, Regle_TexteActe(texte, numero), titre_montants);
  }
  if (nature_smg(a, smg) == 0)
    resultat = Regle_Erreur(
        fenetre, Regle_TexteActe("Codage LPP incorrect en nature SMG (nb. de codes)", numero),
        titre);
  return resultat;
}
