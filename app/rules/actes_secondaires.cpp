/*
 * Decides whether an act's fee exceeds its base and moves part or all of the excess to a new act
 * inserted in ZoneFacture. For each pass, closing first calls the deciding function, which prices
 * the act, then the splitting one, which reads the fee and base left by that pricing. The
 * splitting function lowers the fee in ZoneFacture itself, then hands the amount to
 * Acte_AjouterSecondaire, which builds the new prestation on a Copie and copies it back only when
 * it fits. When that fails, the splitting function puts back the bytes it saved before touching
 * the fee.
 */
#include "actes_secondaires.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chaines.h"
#include "cloture_facture.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "prix_unitaire.h"
#include "rapport_regles.h"
#include "saisie_actes.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

// The codes that are themselves secondary acts and never get an excess act.
constexpr std::string_view kCodesSecondaires = "ATD-ATL-DDT-DHT-DLT";
// Room kept behind a new prestation for its base rate, written once the prestation is in place.
constexpr uint64_t kReserveTaux = 8;

void prix_reel(int64_t fenetre, int32_t occurrence) { Acte_CalculerPrixUnitaire(fenetre, occurrence); }
void taux_reel(int64_t fenetre, int32_t groupe, int32_t occurrence) {
  Acte_TauxBase(fenetre, groupe, occurrence);
}
// One table for the process, created at first use with the real pricing, so the passes work even
// when no caller has set any service.
ServicesActesSecondaires& services() {
  static ServicesActesSecondaires s{prix_reel, taux_reel};
  return s;
}

void tracer(int64_t fenetre, const std::string& texte) { Fen_AjouterChaine(fenetre, texte.c_str()); }

bool present(int32_t g, int32_t o = 1) {
  return KOB_Struct_exists(g, o, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
}
// Field n of (g, o) of ZoneFacture, at most `max` bytes; false when absent.
bool champ(int32_t g, int32_t o, int32_t n, std::string& valeur, std::size_t max = 4096) {
  // Field number 0 stands for a role the group has no field for and counts as absent. On false
  // `valeur` keeps its former content; a value longer than `max` is cut, not refused.
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (n == 0 || KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0)
    return false;
  valeur.assign(reinterpret_cast<const char*>(d), l < max ? l : max);
  return true;
}
// A numeric field, 0 when absent or not a number.
int64_t nombre(int32_t g, int32_t o, int32_t n) {
  // The answer 0 does not tell an absent field from a zero one; callers that need the difference
  // ask champ first.
  int64_t v = 0;
  if (n == 0 || KOB_Get_field_int(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &v) == 0) return 0;
  return v;
}
int32_t champ_acte(int32_t g, RoleActe r) { return DetailActe_Champ(g, r); }

// 1 when `code` is one of the items of `liste` ('+', ',' or '-' between items).
bool dans_liste(std::string_view liste, std::string_view code) {
  // The bound is `<=` so that an empty last item is examined too. An empty list therefore holds
  // one empty item: it matches an empty code and no other. With "ATD-ATL-DDT" and "ATL", the first
  // item is bytes 0 to 2, the second starts at 4, ends before the '-' at 7, and matches.
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find_first_of("+,-", debut);
    if (fin == std::string_view::npos) fin = liste.size();
    if (liste.substr(debut, fin - debut) == code) return true;
    debut = fin + 1;
  }
  return false;
}

// Column 1 of Table12's line `code` (at most 255 characters); false when there is no line.
bool supports_table12(const std::string& code, std::string& colonne) {
  char t[256] = {};
  if (code.empty() || Table_Lire(code.c_str(), code.size(), 1, "Table12", t, sizeof t) != 1)
    return false;
  colonne = t;
  return true;
}

// The fee exceeds the base once the act is priced.
int32_t honoraires_au_dessus_de_la_base(int32_t g, int32_t o) {
  // Pricing comes first because it may change the fee and base read below. It takes only the
  // occurrence, not the group, so both callers have already refused any group other than
  // kDetailActe. An absent fee gives 0; an absent base counts as 0, so any positive fee exceeds
  // it.
  services().Acte_CalculerPrixUnitaire(Fen_Trace(), o);
  std::string f;
  if (!champ(g, o, champ_acte(g, RoleActe::honoraires), f)) return 0;
  const int64_t honoraires = nombre(g, o, champ_acte(g, RoleActe::honoraires));
  const int64_t base = nombre(g, o, champ_acte(g, RoleActe::base));
  return base < honoraires ? 1 : 0;
}

int32_t ecrire_fee(int32_t g, int32_t o, int64_t montant) {
  return zf::EcrireNombre(ZoneFacture, g, o, champ_acte(g, RoleActe::honoraires), montant);
}

// The invoice zone being edited as a copy: edits of the groups at an offset through a view of
// the copy's tail whose first group is the one edited.
class Copie {
 public:
  // The copy is larger than the zone so that an insertion can go past the zone's capacity here and
  // be judged once complete: a capacity of 1000 gives 1756 bytes. Acte_AjouterSecondaire makes the
  // comparison with the real capacity.
  explicit Copie(const ZoneGroupes& z) : octets_(z.capacite + z.capacite / 2 + 256, 0) {
    std::memcpy(octets_.data(), z.donnees, z.utilise);
    utilise_ = z.utilise;
  }
  uint64_t utilise() const { return utilise_; }
  const uint8_t* donnees() const { return octets_.data(); }
  // Inserts group `id` of k empty fields at `offset`; false when it did not fit.
  bool inserer(uint64_t offset, int32_t id, int32_t k) {
    const int64_t d = KOB_Insert_struct_at(offset, octets_.data(), octets_.size(), utilise_, id, k);
    if (d <= 0) return false;
    utilise_ += static_cast<uint64_t>(d);
    return true;
  }
  // Field n of the group that starts at `offset`.
  bool ecrire(uint64_t offset, int32_t n, const std::string& valeur) {
    // The view starts at the edited group, which makes it occurrence 1 of its id however many
    // precede it in the zone. The write may change the group's length, so offsets of later groups
    // taken before it are stale and must be asked again through suivant.
    ZoneGroupes queue{octets_.data() + offset, octets_.size() - offset, utilise_ - offset, 0};
    const int32_t id = KOB_Get_struct_id(octets_.data() + offset);
    if (zf::EcrireChamp(queue, id, 1, n, valeur.data(), valeur.size()) != zf::kEcrit) return false;
    utilise_ = offset + queue.utilise;
    return true;
  }
  bool champ(uint64_t offset, int32_t n, std::string& valeur) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    const int32_t id = KOB_Get_struct_id(octets_.data() + offset);
    if (KOB_Find_field(id, 1, n, octets_.data() + offset, utilise_ - offset, &d, &l) == 0) return false;
    valeur.assign(reinterpret_cast<const char*>(d), l);
    return true;
  }
  // The offset of the group after the one at `offset`.
  uint64_t suivant(uint64_t offset) const {
    const uint8_t* g = octets_.data() + offset;
    return static_cast<uint64_t>(KOB_Next_struct(g) - octets_.data());
  }
  int32_t id(uint64_t offset) const { return KOB_Get_struct_id(octets_.data() + offset); }
  // The offset of the group 1600 whose prestation number is p, the used length when none.
  uint64_t prestation(int64_t p) const {
    // The search goes by the number in field 1, not by position. The used length returned when
    // nothing matches is a valid insertion point: the new group is then appended at the end.
    for (int32_t k = 1; KOB_Struct_exists(zf::kActe, k, octets_.data(), utilise_) != 0; ++k) {
      int64_t n = 0;
      if (KOB_Get_field_int(zf::kActe, k, 1, octets_.data(), utilise_, &n) != 0 && n == p)
        return KOB_Find_struct(zf::kActe, k, octets_.data(), utilise_);
    }
    return utilise_;
  }

 private:
  std::vector<uint8_t> octets_;
  uint64_t utilise_ = 0;
};

bool nombre_texte(const std::string& t, int64_t& v) {
  // Eleven digits at most keep the value far from overflowing 64 bits. A sign, a space or any
  // other character refuses the text, and renumeroter then leaves that field as it is.
  if (t.empty() || t.size() > 11) return false;
  v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// Every group 1600-2999 from `debut` to the end: prestation number + 1; the occurrence of the
// groups 1600 of detail group g + 1.
bool renumeroter(Copie& c, uint64_t debut, int32_t g) {
  // The used length and the next offset are read again at each turn because a number can gain a
  // digit: "9" becoming "10" lengthens its group and shifts the rest.
  for (uint64_t o = debut; o < c.utilise(); o = c.suivant(o)) {
    const int32_t id = c.id(o);
    if (id < 1600 || id > 2999) continue;
    std::string t;
    int64_t v = 0;
    if (c.champ(o, 1, t) && nombre_texte(t, v) && !c.ecrire(o, 1, std::to_string(v + 1))) return false;
    // Occurrences are counted per group id, so a new act of group g moves only the acts of g; a
    // prestation whose detail is another group keeps its occurrence and changes only its number.
    if (id == zf::kActe && c.champ(o, 2, t) && nombre_texte(t, v) && v == g &&
        c.champ(o, 3, t) && nombre_texte(t, v) && !c.ecrire(o, 3, std::to_string(v + 1)))
      return false;
  }
  return true;
}

// Reports the failure in the trace and as a rule error, then stops the rules. It returns 0 so that
// callers can return its result directly as their own failure.
int32_t zone_pleine(int64_t fenetre, const char* code) {
  tracer(fenetre, std::string("\nZone facture pleine : acte secondaire ") + code + " non ajout\xe9\n");
  const std::string texte =
      std::string("Zone facture pleine : l'acte secondaire ") + code + " ne peut pas \xeatre ajout\xe9";
  const std::string titre = "Acte secondaire automatique"_w1252.c_str();
  Regle_Erreur(fenetre, texte, titre);
  Regles_Arret();
  return 0;
}

}  // namespace

// A null member puts the real function back, so the table is never left with a null pointer and an
// empty structure restores both defaults. The former table is returned for the caller to
// reinstate.
ServicesActesSecondaires ActesSecondaires_DefinirServices(const ServicesActesSecondaires& s) {
  const ServicesActesSecondaires avant = services();
  services().Acte_CalculerPrixUnitaire = s.Acte_CalculerPrixUnitaire != nullptr ? s.Acte_CalculerPrixUnitaire : prix_reel;
  services().Acte_TauxBase = s.Acte_TauxBase != nullptr ? s.Acte_TauxBase : taux_reel;
  return avant;
}

int32_t Acte_DepassementATD(int32_t g, int32_t o) {
  // The conditions are tested before the pricing, which runs only for an act that can still get an
  // ATD.
  if (g != zf::kDetailActe) return 0;
  std::string specialite;
  if (!champ(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, specialite) ||
      !EstSpecialiteDentaire(static_cast<int32_t>(nombre(zf::kPraticien, 1, zf::champ::kPraticienSpecialite))))
    return 0;
  // The terrorism bit lifts the refusal under 1511 and 1512 but not the one under 1515, which is
  // tested without it.
  const bool terrorisme = (nombre(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits) & zf::kDroitVictimeTerrorisme) != 0;
  if (present(zf::kNatureMaladie) && !terrorisme) return 0;
  if (present(zf::kNatureMaternite) && !terrorisme) return 0;
  if (present(zf::kNatureSoinsGratuits)) return 0;
  std::string code;
  if (!champ(g, o, champ_acte(g, RoleActe::code), code) || code.empty()) return 0;
  char colonne[2] = {};
  if (Table_Lire(code.c_str(), code.size(), 2, "TablDent", colonne, sizeof colonne) != 1 ||
      colonne[0] != '1')
    return 0;
  return honoraires_au_dessus_de_la_base(g, o);
}

int32_t Acte_GenererATD(int64_t fenetre, int32_t g, int32_t o) {
  std::string supports, code;
  // Without an "ATD" line in Table12 any support is accepted. With a line whose column is empty,
  // no act that has a code is.
  if (supports_table12("ATD", supports) && champ(g, o, champ_acte(g, RoleActe::code), code) &&
      !dans_liste(supports, code))
    return 0;
  const int64_t f = nombre(g, o, champ_acte(g, RoleActe::honoraires));
  const int64_t b = nombre(g, o, champ_acte(g, RoleActe::base));
  int64_t a = ArrondiEntier(static_cast<double>(b) * 0.5);
  // The caller must have had 1 from Acte_DepassementATD: a fee not above its base would make the
  // amount zero or negative here. For fee 10000 and base 3001, half the base rounds to 1501 and
  // the act keeps 8499; for 4000 and 3000, the excess of 1000 is smaller than 1500 and is taken
  // instead.
  if (f - b < a) a = f - b;
  // The fee is lowered only together with the new act: a zone too full for it keeps both.
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  if (ecrire_fee(g, o, f - a) != zf::kEcrit) return zone_pleine(fenetre, "ATD");
  if (Acte_AjouterSecondaire(fenetre, "ATD", a, g, o, 0) == 0) {
    std::memcpy(ZoneFacture.donnees, avant.data(), avant.size());
    ZoneFacture.utilise = avant.size();
    return 0;
  }
  return 1;
}

int32_t Acte_DepassementAttentat(int32_t g, int32_t o) {
  if (g != zf::kDetailActe) return 0;
  std::string drapeaux;
  if (!champ(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits, drapeaux) ||
      (nombre(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits) & zf::kDroitVictimeTerrorisme) == 0)
    return 0;
  std::string code, supports;
  champ(g, o, champ_acte(g, RoleActe::code), code);
  // Acts added by these passes come up again as closing walks the prestations; this keeps them
  // from being split in their turn.
  if (!code.empty() && dans_liste(kCodesSecondaires, code)) return 0;
  if (supports_table12(code, supports) && !supports.empty()) return 0;
  return honoraires_au_dessus_de_la_base(g, o);
}

int32_t Acte_GenererDepassement(int64_t fenetre, int32_t g, int32_t o) {
  const int64_t f = nombre(g, o, champ_acte(g, RoleActe::honoraires));
  const int64_t b = nombre(g, o, champ_acte(g, RoleActe::base));
  std::string suivant;
  const char* code = "DHT";
  int32_t apres = 0;
  // The following act is looked up in the same detail group, so an ATD split off by the dental
  // pass is found right after its support. That pass must therefore be finished first, or the
  // excess would go to a DHT.
  if (champ(g, o + 1, champ_acte(g, RoleActe::code), suivant)) {
    if (suivant == "ATD") {
      code = "DDT";
      apres = 1;
    } else if (suivant == "ATL") {
      code = "DLT";
      apres = 1;
    }
  }
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  // The excess is what the dental pass left: an act of 10000 with base 3000 came down to 8500
  // after its ATD of 1500, so it drops to 3000 here and the new act gets 5500.
  if (ecrire_fee(g, o, b) != zf::kEcrit) return zone_pleine(fenetre, code);
  if (Acte_AjouterSecondaire(fenetre, code, f - b, g, o, apres) == 0) {
    std::memcpy(ZoneFacture.donnees, avant.data(), avant.size());
    ZoneFacture.utilise = avant.size();
    return 0;
  }
  return 1;
}

int32_t Acte_AjouterSecondaire(int64_t fenetre, const char* code, int64_t montant, int32_t g,
                               int32_t o, int32_t apres_suivant) {
  const int32_t d = apres_suivant != 0 ? 1 : 0;
  tracer(fenetre, "\n\nAjout automatique d'acte secondaire :\n");
  // The support's prestation number and its exoneration code (as a number).
  int64_t c = 0, exoneration = 0;
  // Finds the 1600 group that points to the support; it must exist, since the new prestation
  // number is counted from its own. The walk ends at the first occurrence without a number.
  for (int32_t k = 1;; ++k) {
    std::string numero;
    if (!champ(zf::kActe, k, zf::champ::kActeNumero, numero)) break;
    if (nombre(zf::kActe, k, zf::champ::kActeDetail) == g &&
        nombre(zf::kActe, k, zf::champ::kActeOccurrence) == o) {
      c = nombre(zf::kActe, k, zf::champ::kActeNumero);
      exoneration = nombre(zf::kActe, k, 7);
      break;
    }
  }
  // For support 1 the new act is occurrence 2 and prestation 2; placed after the act that follows,
  // with d = 1, both are 3.
  const int32_t o_nouveau = o + d + 1;
  const int64_t p = c + d + 1;
  tracer(fenetre, "iGR =" + std::to_string(o_nouveau) + "\n" + "i =" + std::to_string(p) + "\n");
  std::string date, domicile;
  champ(g, o, champ_acte(g, RoleActe::date), date, 12);
  champ(g, o, champ_acte(g, RoleActe::domicile), domicile, 1);

  Copie z(ZoneFacture);
  // The insertion point is the prestation that now bears number p, which the new one pushes back,
  // or the end of the zone when there is none.
  const uint64_t debut = z.prestation(p);
  // The chain stops at the first step that does not fit, and `ok` carries that failure through the
  // steps below; ZoneFacture has not been touched yet.
  bool ok = z.inserer(debut, zf::kActe, zf::kChampsActe) &&
            z.ecrire(debut, zf::champ::kActeNumero, std::to_string(p)) &&
            z.ecrire(debut, zf::champ::kActeDetail, std::to_string(g)) &&
            z.ecrire(debut, zf::champ::kActeOccurrence, std::to_string(o_nouveau)) &&
            z.ecrire(debut, 7, std::to_string(exoneration));
  uint64_t apres = ok ? z.suivant(debut) : 0;
  const int32_t champs_detail = g == zf::kDetailActe ? zf::kChampsDetailActe : zf::kChampsDetailActe1620;
  // A role without a field in group g, or a value the support does not have, is skipped and counts
  // as success. The lambda writes at the current value of `apres`, the detail group just inserted.
  const auto role = [&](RoleActe r, const std::string& v) {
    const int32_t n = champ_acte(g, r);
    return n == 0 || v.empty() || z.ecrire(apres, n, v);
  };
  ok = ok && z.inserer(apres, g, champs_detail) && role(RoleActe::numero, std::to_string(p)) &&
       role(RoleActe::date, date) && role(RoleActe::domicile, domicile) &&
       role(RoleActe::honoraires, std::to_string(montant)) && role(RoleActe::code, code) &&
       role(RoleActe::coefficient, "100") && role(RoleActe::quantite, "1") &&
       role(RoleActe::denombrement, "1");
  if (ok) apres = z.suivant(apres);
  if (ok && present(zf::kNatureMaladie)) {
    ok = z.inserer(apres, zf::kExoneration, zf::kChampsExoneration) &&
         z.ecrire(apres, 1, std::to_string(p)) && z.ecrire(apres, 2, "0");
    if (ok) apres = z.suivant(apres);
  }
  ok = ok && z.inserer(apres, zf::kComplementActe, zf::kChampsComplementActe) &&
       z.ecrire(apres, 1, std::to_string(p));
  if (ok) apres = z.suivant(apres);
  // Renumbering starts after the last inserted group, so the new prestation keeps number p while
  // the former p becomes p + 1.
  ok = ok && renumeroter(z, apres, g);
  // The whole prestation, its renumbering and its base rate must fit the invoice zone.
  if (!ok || z.utilise() + kReserveTaux > ZoneFacture.capacite) return zone_pleine(fenetre, code);
  std::memcpy(ZoneFacture.donnees, z.donnees(), z.utilise());
  ZoneFacture.utilise = z.utilise();

  // The base rate function receives no zone, only the group and occurrence, so it can run only
  // once the prestation is in ZoneFacture; the reserve checked above leaves it room to write.
  services().Acte_TauxBase(fenetre, g, o_nouveau);
  KOB_Trace_zone(fenetre, ZoneFacture.donnees, ZoneFacture.utilise);
  tracer(fenetre, "\n\n");
  return 1;
}

void ActesSecondaires_Installer() {
  // The empty structure is passed only to obtain the members in place; the four of the passes are
  // set on that copy and the whole is put back, which keeps the members served by other units.
  ServicesClotureFacture s = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  s.Acte_DepassementATD = Acte_DepassementATD;
  s.Acte_GenererATD = Acte_GenererATD;
  s.Acte_DepassementAttentat = Acte_DepassementAttentat;
  s.Acte_GenererDepassement = Acte_GenererDepassement;
  ClotureFacture_DefinirServices(s);
}
