/*
 * Judges one dental act line of an invoice zone, once on its fee and once on its tooth, and
 * answers 1 to accept or 0 to refuse. The zone is only read here: small readers turn missing or
 * unreadable fields into "none", 0 or -1, and the two checks at the end decide on those values.
 * Lookups in Plafonds depend on order, because a column read without a key concerns the line the
 * last lookup found. The act's base comes from an installable service, and a refusal may also note
 * a forcing on another act through Acte_NoterForcage.
 */
#include "plafonds_dentaires.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chaines.h"
#include "consultations_ccam.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "requetes_vod.h"
#include "services_installables.h"
#include "specialites.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

constexpr const char* kPlafonds = "Plafonds";
// Column 4, the end of validity, has no name here because the period lookups are given only the
// start column.
constexpr int32_t kColonnePanier = 1, kColonneForfait = 2, kColonneDebut = 3, kColonnePlafond = 5;
// A Plafonds or Table2t cell, a Table12 list (up to 255 characters).
constexpr uint64_t kTailleCellule = 64, kTailleListe = 256;
// The longest NGAP act code sought.
constexpr std::size_t kLongueurCodeNGAP = 7;
constexpr int32_t kChampPremiereDent = 2, kChampDerniereDent = 17;

// Answering 0 makes base_ccam22 give 0, which the ceiling check takes as "no base": nothing is
// deducted for the related act and the Table2t test is skipped.
int32_t base_repli(int32_t, int32_t, const uint8_t*, uint64_t, int64_t* base) {
  Service_NonDisponible("PlafondsDentaires.BaseRemboursementCCAM");
  if (base != nullptr) *base = 0;
  return 0;
}

thelvane::runtime::ServicesInstallables famille(
    "PlafondsDentaires", ServicesPlafondsDentaires{base_repli},
    thelvane::runtime::Service{"BaseRemboursementCCAM",
                               &ServicesPlafondsDentaires::BaseRemboursementCCAM});

// A whole text read as a decimal number (a leading '-' allowed); none otherwise.
std::optional<int64_t> nombre(std::string_view t) {
  // The whole text must be consumed, so "1 800" stops at the space and gives none, as do "+5" and
  // a value too large for 64 bits; "007" gives 7.
  int64_t n = 0;
  const auto [fin, err] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || err != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return n;
}

std::optional<std::string> champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone,
                                 uint64_t longueur) {
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  // The value is copied out of the zone, so it stays valid if the zone changes later. A field that
  // is present but empty gives an empty text, not none.
  if (n == 0 || KOB_Find_field(g, o, n, zone, longueur, &v, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v), l);
}

int64_t champ_nombre(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t longueur) {
  // Absent, empty and non-numeric fields all end as 0, so a caller cannot tell them from a real 0.
  return nombre(champ(g, o, n, zone, longueur).value_or("")).value_or(0);
}

std::string code_acte(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur) {
  return champ(g, o, zf::RoleDetail(g, zf::Role::code), zone, longueur).value_or("");
}

int64_t honoraires(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur) {
  return champ_nombre(g, o, zf::RoleDetail(g, zf::Role::honoraires), zone, longueur);
}

// The act's date AAAAMMJJ (its date field's 8 first characters; 0 when they are no number).
uint64_t date_acte(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur) {
  const auto d = nombre(ActeVOD{g, o, zone, longueur}.date());
  return d && *d > 0 ? static_cast<uint64_t>(*d) : 0;
}

// The act's block: the stretch from its act group to the next 1600; false without the group.
bool bloc(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur, uint64_t* debut,
          uint64_t* fin) {
  return ActeVOD{g, o, zone, longueur}.bloc(debut, fin);
}

// Field n of the first 2200 of a CCAM act's block, as a number; none otherwise.
std::optional<int64_t> dent(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur,
                            int32_t n) {
  uint64_t d = 0, f = 0;
  if (Acte_EstCCAMZone(g, o, zone, longueur) == 0 || !bloc(g, o, zone, longueur, &d, &f))
    return std::nullopt;
  // The search is confined to the act's own block, which is why occurrence 1 is right for any act;
  // over the whole zone it would find the first act's teeth.
  return nombre(champ(zf::kDentsCCAM, 1, n, zone + d, f - d).value_or(""));
}

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// The base including modifiers of an act that "CCAM-22" flags, else 0.
int64_t base_ccam22(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur) {
  int32_t indicateur = 0;
  CCAM22_IndicateurActe(g, o, zone, longueur, &indicateur);
  if (indicateur == 0) return 0;
  int64_t base = 0;
  if (famille.en_place().BaseRemboursementCCAM(g, o, zone, longueur, &base) == 0) return 0;
  return base;
}

// The related act of an NGAP code: the last act line whose code Table12 lists for it; 0 when the
// code has no list or no act carries one.
int32_t acte_lie(const std::string& ngap, const uint8_t* zone, uint64_t longueur) {
  char liste[kTailleListe] = {};
  if (Table_Lire(ngap.data(), ngap.size(), 1, "Table12", liste, sizeof liste) != 1) return 0;
  // Counts upward until an occurrence is missing. With no act line dernier stays 0 and the search
  // below does not run.
  int32_t dernier = 0;
  while (KOB_Struct_exists(zf::kDetailActe, dernier + 1, zone, longueur) != 0) ++dernier;
  for (int32_t r = dernier; r >= 1; --r) {
    const std::string code = code_acte(zf::kDetailActe, r, zone, longueur);
    if (!code.empty() && Liste_Contient(liste, code.data(), code.size()) != 0) return r;
  }
  return 0;
}

// Column 1 of the line of Plafonds that the last lookup found, traced after "\nPanier : " when
// the line has one.
std::string panier_trace() {
  char panier[kTailleCellule] = {};
  if (Table_LireColonne(kColonnePanier, kPlafonds, panier, sizeof panier) == 1)
    tracer(std::string("\nPanier : ") + panier);
  return panier;
}

}  // namespace

int32_t Acte_LireDent(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t longueur,
                      int32_t k) {
  // k runs from 0 to 15, for fields 2 to 17.
  if (k < 0 || k > kChampDerniereDent - kChampPremiereDent) return -1;
  const auto t = dent(groupe, occurrence, zone, longueur, k + kChampPremiereDent);
  return t && *t >= 0 && *t <= INT32_MAX ? static_cast<int32_t>(*t) : -1;
}

int32_t Acte_PorteDent(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t longueur,
                       int32_t numero) {
  for (int32_t n = kChampPremiereDent; n <= kChampDerniereDent; ++n) {
    const auto t = dent(groupe, occurrence, zone, longueur, n);
    // The first gap ends the list: with fields "11", "12", "", "14", tooth 12 is found but 14 is
    // not. An act that is not CCAM stops here on the first pass.
    if (!t) return 0;
    if (*t == numero) return 1;
  }
  return 0;
}

int32_t Acte_LirePanier(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                        uint64_t longueur) {
  const std::string code = Acte_LireCodeCCAM(groupe, occurrence, zone, longueur);
  if (code.empty()) return -1;
  tracer("\n\nRecherche de panier pour le code : " + code);
  char panier[kTailleCellule] = {};
  if (Table_LirePeriode(code.data(), code.size(), kColonnePanier, kPlafonds, panier,
                        sizeof panier, kColonneDebut,
                        date_acte(groupe, occurrence, zone, longueur)) != 1)
    return -1;
  const auto n = nombre(panier);
  const bool valide = n && *n >= 0 && *n <= INT32_MAX;
  // A cell that is not a usable number is still traced, without its label, and the answer is then
  // -1 as for a missing line.
  tracer((valide ? std::string("\nPanier : ") : std::string()) + panier);
  return valide ? static_cast<int32_t>(*n) : -1;
}

int32_t Acte_ControlerPlafondDentaire(int32_t groupe, int32_t b, const uint8_t* zone,
                                      uint64_t longueur) {
  if (groupe != zf::kDetailActe) return 1;
  const auto specialite = champ_nombre(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, zone,
                                       longueur);
  if (EstSpecialitePlafondDentaire(static_cast<int32_t>(specialite)) == 0) return 1;
  const bool cmu =
      (champ_nombre(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits, zone, longueur) & zf::kDroitC2S) != 0;

  // The code whose ceiling is sought, and the related act of an NGAP code.
  std::string code, ngap;
  // r stays 0 without a related act. The related fee and base are filled only when that act is
  // CCAM; for another kind just its code is used.
  int32_t r = 0;
  int64_t base_r = 0, honoraires_r = 0;
  if (Acte_EstCCAMZone(groupe, b, zone, longueur) != 0) {
    code = Acte_LireCodeCCAM(groupe, b, zone, longueur);
  } else {
    ngap = code_acte(groupe, b, zone, longueur).substr(0, kLongueurCodeNGAP);
    code = ngap;
    // Without a related act on the invoice the act's own code is sought.
    r = ngap.empty() ? 0 : acte_lie(ngap, zone, longueur);
    if (r != 0 && Acte_EstCCAMZone(zf::kDetailActe, r, zone, longueur) != 0) {
      code = Acte_LireCodeCCAM(zf::kDetailActe, r, zone, longueur);
      honoraires_r = honoraires(zf::kDetailActe, r, zone, longueur);
      base_r = base_ccam22(zf::kDetailActe, r, zone, longueur);
    } else if (r != 0) {
      code = code_acte(zf::kDetailActe, r, zone, longueur);
    }
  }
  // A CCAM act never takes the forfait path, even under CMU, since ngap is set only for the other
  // acts.
  const bool forfait_cmu = cmu && !ngap.empty();

  tracer("\n\nRecherche de plafond pour le code : " + code);
  const uint64_t date = date_acte(groupe, b, zone, longueur);
  char cellule[kTailleCellule] = {};
  int64_t plafond = 0;
  if (!code.empty() && Table_LirePeriode(code.data(), code.size(), kColonnePlafond, kPlafonds,
                                         cellule, sizeof cellule, kColonneDebut, date) == 1)
    plafond = nombre(cellule).value_or(0);
  // From here on 0 means "no ceiling", whether no line was found, the cell did not read or the
  // ceiling was lifted.
  if (plafond != 0) {
    tracer("\nPlafond : " + std::to_string(plafond));
    // Must be read before the search moves to a following line, as it takes the basket of the line
    // just found.
    const std::string panier = panier_trace();
    if (forfait_cmu) {
      if (panier.empty() || panier[0] != '2') {
        // Moves through the code's further valid lines until one has basket 2. If none has, the
        // ceiling of the first line is kept.
        while (Table_LirePeriodeSuivante(code.data(), code.size(), kColonneForfait, kPlafonds,
                                         cellule, sizeof cellule, kColonneDebut, date) == 1) {
          tracer(std::string("\nForfait : ") + cellule);
          const std::string suivant = panier_trace();
          if (!suivant.empty() && suivant[0] == '2') {
            // The cell held the forfait amount, so the ceiling is read again from the line now
            // current.
            Table_LireColonne(kColonnePlafond, kPlafonds, cellule, sizeof cellule);
            plafond = nombre(cellule).value_or(0);
            tracer("\nPlafond : " + std::to_string(plafond));
            break;
          }
        }
      }
    } else if (!panier.empty() && panier[0] == '2') {
      // Outside the forfait path basket 2 lifts the ceiling altogether.
      plafond = 0;
    }
  }

  const int64_t base_b = base_ccam22(groupe, b, zone, longueur);
  if (forfait_cmu) {
    plafond = plafond > base_r ? plafond - base_r : 0;
    tracer("\nForfait CMU : " + ngap);
    static const std::string actualise = "\nPlafond actualisé : "_w1252.c_str();
    tracer(actualise + std::to_string(plafond));
  }
  // A missing or unreadable fee counts as 0 and so passes any positive ceiling.
  const int64_t honoraires_b = honoraires(groupe, b, zone, longueur);
  int32_t resultat = plafond == 0 || honoraires_b <= plafond ? 1 : 0;
  // Adding base_r back restores the full ceiling for the two fees together. With a ceiling of
  // 50000 and a related base of 12000, plafond is 38000: a fee of 30000 passes alone, but with a
  // related fee of 25000 the sum 55000 exceeds 50000, so the act is refused and the related one
  // gets '6'.
  if (forfait_cmu && plafond != 0 && honoraires_b + honoraires_r > plafond + base_r) {
    if (r != 0) Acte_NoterForcage(zf::kDetailActe, r, r, '6');
    resultat = 0;
  }
  // This test can only turn an acceptance into a refusal, and it applies even when no ceiling was
  // found.
  if (base_b != 0 && honoraires_b > base_b) {
    const std::string c = code_acte(groupe, b, zone, longueur);
    char t2t[kTailleCellule] = {};
    if (!c.empty() && Table_Lire(c.data(), c.size(), 1, "Table2t", t2t, sizeof t2t) == 1 &&
        t2t[0] == '1')
      resultat = 0;
  }
  return resultat;
}

int32_t Acte_ControlerPanierDent(int32_t groupe, int32_t n, const uint8_t* zone,
                                 uint64_t longueur) {
  const auto specialite = champ_nombre(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, zone,
                                       longueur);
  if (groupe != zf::kDetailActe || EstSpecialiteDentaire(static_cast<int32_t>(specialite)) == 0 ||
      Acte_EstCCAMZone(groupe, n, zone, longueur) == 0)
    return 1;
  const int32_t panier = Acte_LirePanier(groupe, n, zone, longueur);
  // Basket 2 or above, and -1 for an unknown basket, are accepted without looking at the tooth.
  if (panier != 0 && panier != 1) return 1;
  const int32_t t = Acte_LireDent(groupe, n, zone, longueur, 0);
  if (t < 0 || n < 2) return 1;
  const std::string code = code_acte(groupe, n, zone, longueur);
  int32_t conflit = 0;
  // The loop goes on after a hit, so conflit ends on the lowest act: if acts 3 and 1 both conflict
  // with act 4, only act 1 gets 'C'. An earlier CCAM act whose basket is unknown (-1) counts as
  // being of another basket.
  for (int32_t m = n - 1; m >= 1; --m) {
    if (Acte_LirePanier(groupe, m, zone, longueur) != panier &&
        code_acte(groupe, m, zone, longueur) != code &&
        Acte_PorteDent(groupe, m, zone, longueur, t) != 0)
      conflit = m;
  }
  if (conflit == 0) return 1;
  Acte_NoterForcage(groupe, conflit, conflit, 'C');
  return 0;
}

// A new service serves from the next ceiling check, because base_ccam22 asks for the one in place
// at each call.
ServicesPlafondsDentaires PlafondsDentaires_DefinirServices(const ServicesPlafondsDentaires& s) {
  return famille.installer(s);
}
