/*
 * Converts patient card data between three layouts built of numbered groups and fields: the card
 * zone, its compact form and the application's patient record. Source reads fields by group,
 * occurrence and field number; Destination appends or inserts groups of empty fields, then fills
 * them, and turns its result to 0 after a failure. Each conversion counts the beneficiaries first,
 * lays out groups, then writes values, because a field can be written only once its group exists.
 * Conversions into a record also test periods against the reference date from the main profile.
 * The last two functions work on a finished zone: one adds missing coverage groups in place, the
 * other dumps the contents to a text window.
 */
#include "conversions_carte.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// ---------------------------------------------------------------------------------------------
// Reading a source zone (or a stretch of it).

struct Source {
  // Borrowed, not copied: champ hands out views made of a bare pointer and length, so the source
  // bytes must stay in place and unchanged while a conversion uses them.
  const uint8_t* zone;
  uint64_t utilise;

  bool present(int32_t g, int32_t o, int32_t n) const {
    return KOB_Find_field(g, o, n, zone, utilise, nullptr, nullptr) == 1;
  }
  // The field's bytes; empty when absent.
  std::string_view champ(int32_t g, int32_t o, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (!KOB_Find_field(g, o, n, zone, utilise, &d, &l)) return {};
    return {reinterpret_cast<const char*>(d), l};
  }
  // valeur is cleared before the read because lire_listes ignores the result for its second and
  // third counts and relies on a missing count being 0.
  bool nombre(int32_t g, int32_t o, int32_t n, int64_t& valeur) const {
    valeur = 0;
    return KOB_Get_field_int(g, o, n, zone, utilise, &valeur) == 1;
  }
  bool existe(int32_t g, int32_t o) const { return KOB_Struct_exists(g, o, zone, utilise) == 1; }
  // Fields of occurrence o of g (0 when absent).
  int32_t nombre_champs(int32_t g, int32_t o) const {
    // Fields are numbered from 1, so the probe is for n + 1 and the count ends at the first number
    // that is not found.
    int32_t n = 0;
    while (present(g, o, n + 1)) ++n;
    return n;
  }
  // Occurrence o of g up to the next occurrence of g (or the end): one beneficiary's groups.
  Source bloc(int32_t g, int32_t o) const {
    // Occurrence numbers restart at 1 inside the block, which lets the caller read this
    // beneficiary's periods without knowing how many the previous ones had. The last block runs to
    // the end of the zone, including groups that belong to the whole card.
    const uint64_t debut = KOB_Find_struct(g, o, zone, utilise);
    const uint64_t fin = KOB_Find_struct(g, o + 1, zone, utilise);
    return {zone + debut, fin - debut};
  }
  // Beneficiaries: occurrences 1, 2... of g while field n reads as a number.
  int32_t compter(int32_t g, int32_t n) const {
    // The count stops at the first occurrence whose field n is not a number, so beneficiaries
    // behind it are not converted either.
    int32_t compte = 0;
    int64_t v = 0;
    while (nombre(g, compte + 1, n, v)) ++compte;
    return compte;
  }
};

// Item i (from 0) of `largeur` characters of a field; nullopt when it would start past the
// field's end; a last item shorter than `largeur` is taken as it is.
std::optional<std::string_view> element(std::string_view champ, uint64_t i, uint64_t largeur) {
  // With a 7-character field and a width of 4, item 0 has 4 characters, item 1 has the 3 left, and
  // item 2 would start at 8 and gives nullopt.
  if (i * largeur >= champ.size()) return std::nullopt;
  return champ.substr(i * largeur, largeur);
}

// Rounds up so that a short last item counts: 24 characters by 12 give 2, 25 give 3, and an empty
// field gives 0.
uint64_t nombre_elements(std::string_view champ, uint64_t largeur) {
  return (champ.size() + largeur - 1) / largeur;
}

// ---------------------------------------------------------------------------------------------
// Building a destination zone. Once something does not fit, nothing more is written and the
// result is 0.

class Destination {
 public:
  // A null zone puts the builder in its failed state at once, so later writes do nothing and the
  // result is 0.
  Destination(uint8_t* zone, uint64_t capacite) : zone_(zone), capacite_(capacite), bon_(zone != nullptr) {}

  uint64_t resultat() const { return bon_ ? utilise_ : 0; }
  bool bon() const { return bon_; }
  // The offset behind the group that starts at `debut` (a group this builder wrote).
  uint64_t apres(uint64_t debut) const {
    // After a failure the group at debut may not have been written, so its length must not be
    // read.
    if (!bon_) return debut;
    return debut + (KOB_Next_struct(zone_ + debut) - (zone_ + debut));
  }

  void ajouter(int32_t id, int32_t k) {
    if (!bon_) return;
    // The size the group must have if it was written whole; any other returned size is treated as
    // lack of room.
    const uint64_t attendu = 2 + KOB_Put_length(k, nullptr) + k;
    const uint64_t ecrit = KOB_Init_struct(id, k, KOB_Zone_at(zone_, capacite_, utilise_),
                                           KOB_Zone_rest(capacite_, utilise_));
    if (ecrit != attendu) {
      bon_ = false;
      return;
    }
    utilise_ += ecrit;
  }

  // Inserts a group of k empty fields at `offset`; gives the offset of the group behind it.
  uint64_t inserer(uint64_t offset, int32_t id, int32_t k) {
    if (!bon_) return offset;
    // A group of k empty fields takes k + 3 bytes, for example 7 for k = 4. Room is checked
    // beforehand, and the offset returned below holds only while the fields are still empty; once
    // they are filled, apres gives the right one.
    if (KOB_Zone_rest(capacite_, utilise_) < static_cast<uint64_t>(k) + 3) {
      bon_ = false;
      return offset;
    }
    utilise_ += KOB_Insert_struct_at(offset, zone_, capacite_, utilise_, id, k);
    return offset + k + 3;
  }

  // Field n of occurrence o of g, in the stretch of the zone that starts at `debut`.
  void ecrire(int32_t g, int32_t o, int32_t n, std::string_view valeur, uint64_t debut = 0) {
    if (!bon_) return;
    // Searching from debut makes the group placed there occurrence 1, whatever groups of the same
    // id stand before it. Used length and capacity shrink by the same amount so that the limits
    // still match the real zone.
    uint8_t* z = zone_ + debut;
    const uint64_t u = utilise_ - debut, c = capacite_ - debut;
    uint64_t avant = 0;
    // A field that does not exist is a failure, not a reason to create it: the group must already
    // have been added with enough fields. The old length is kept for the test below.
    if (!KOB_Find_field(g, o, n, z, u, nullptr, &avant)) {
      bon_ = false;
      return;
    }
    const int64_t ecart = KOB_Replace_field(g, o, n, z, c, u, valeur.data(), valeur.size());
    // A size change of 0 is ambiguous: it is right when old and new lengths are equal, but means
    // nothing was written when they differ, as when 8 characters go into an empty field.
    if (ecart == 0 && avant != valeur.size()) {
      bon_ = false;  // no room
      return;
    }
    // The change is negative when a shorter value replaces a longer one. Either way the groups
    // behind move, so offsets past this field are stale after the call.
    utilise_ += ecart;
  }
  // An empty value leaves the field as it stands and does not require it to exist, unlike ecrire.
  void ecrire_si(int32_t g, int32_t o, int32_t n, std::string_view valeur, uint64_t debut = 0) {
    if (!valeur.empty()) ecrire(g, o, n, valeur, debut);
  }
  // The offset where a group inserted in front of occurrence o of g goes (the end when absent).
  uint64_t devant(int32_t g, int32_t o) const { return KOB_Find_struct(g, o, zone_, utilise_); }

 private:
  uint8_t* zone_;
  uint64_t capacite_;
  // Both the used length and the offset where ajouter puts the next group.
  uint64_t utilise_ = 0;
  bool bon_;
};

// "12" to width 4 gives "0012". A longer text is kept whole, and an empty one becomes all zeros,
// so callers that want it left empty must test first.
std::string remplir_zeros(std::string_view texte, size_t largeur) {
  std::string s(texte);
  if (s.size() < largeur) s.insert(0, largeur - s.size(), '0');
  return s;
}

// ---------------------------------------------------------------------------------------------
// Reference date and periods.

std::optional<int64_t> date_reference() {
  // Eight characters of "JJ/MM/AA" and the terminator. A missing key, an unreadable date or one
  // that is not positive gives nullopt, and then no period is taken as containing the date.
  char texte[9] = {};
  GetPrivateProfileString("Bénéficiaire"_w1252.c_str(), "Date_référence"_w1252.c_str(), "", texte,
                          sizeof texte, Chemin_ProfilPrincipal());
  if (texte[0] == '\0') return std::nullopt;
  char aaaammjj[9] = {};
  DateJJMMAAVersAAAAMMJJ(texte, aaaammjj);
  int64_t date = 0;
  if (ChaineVersEntier(aaaammjj, 8, &date) != 0 || date <= 0) return std::nullopt;
  return date;
}

// A period bound: its first 8 characters as a number, 0 when unreadable (open).
int64_t borne(std::string_view texte) {
  // Period bounds may carry 12 characters; cutting at 8 compares the day alone, so "202401150830"
  // reads as 20240115.
  int64_t v = 0;
  if (ChaineVersEntier(texte.data(), std::min<size_t>(texte.size(), 8), &v) != 0) return 0;
  return v;
}

bool contient(std::string_view debut, std::string_view fin, int64_t date) {
  // Both ends are inclusive: a period from 20240101 to 20240131 contains 20240131. With neither
  // bound readable, it contains any date.
  const int64_t d = borne(debut), f = borne(fin);
  return (d == 0 || d <= date) && (f == 0 || f >= date);
}

constexpr std::string_view kOui = "O", kNon = "N";

// ---------------------------------------------------------------------------------------------
// The record's groups.

constexpr int32_t kTitulaire = 4, kBeneficiaire = 5, kCouverture = 6, kFichePatient = 7;

// Group 6 of beneficiary j from its coverage group (110 or 42; same fields 1 to 7).
void remplir_couverture(Destination& d, int32_t j, const Source& s, int32_t groupe) {
  // The kind selects the code in field 1 and which source fields follow; an unknown kind leaves
  // group 6 with its four fields empty. For "AT", a number such as "12345" is stored as
  // "000012345", while an empty one stays empty.
  const std::string_view nature = s.champ(groupe, j, 2);
  if (nature == "ML") {
    d.ecrire(kCouverture, j, 1, "10");
    if (s.champ(groupe, j, 3) == "O") d.ecrire(kCouverture, j, 2, s.champ(groupe, j, 4));
  } else if (nature == "MT") {
    d.ecrire(kCouverture, j, 1, "30");
    d.ecrire(kCouverture, j, 3, s.champ(groupe, j, 5));
  } else if (nature == "AT") {
    d.ecrire(kCouverture, j, 1, "41");
    d.ecrire(kCouverture, j, 3, s.champ(groupe, j, 6));
    const std::string_view numero = s.champ(groupe, j, 7);
    if (!numero.empty()) d.ecrire(kCouverture, j, 4, remplir_zeros(numero, 9));
  }
}

// The holder's groups: group 4 (or 101) once, or once per beneficiary when the card holds a
// second holder group.
int32_t nombre_titulaires(const Source& s, int32_t titulaire, int32_t n) {
  // A second holder group is the sign that holders go by beneficiary; the count is then n, and a
  // holder missing from the source reads as empty fields.
  return n > 1 && s.existe(titulaire, 2) ? n : 1;
}

// Counted lists of a compact group 41: pairs of rights periods, pairs of complementary periods,
// quadruples of coverage periods. Counts are bounded by the fields really there.
struct Listes {
  // Kept apart from the count because an unreadable count leaves the record's rights field empty,
  // while a readable 0 gives "N".
  bool droits_lisibles = false;  // field 10 reads as a number
  int64_t a = 0, b = 0, c = 0;
  int32_t premier_a = 11, premier_b = 0, premier_c = 0;
};

// Each list starts where the previous one ends, so the counts must be read and bounded in order.
// With field 10 = 2, the rights pairs fill 11 to 14 and field 15 holds b; with b = 1, its pair is
// 16 and 17 and field 18 holds c; with c = 1, the quadruple is 19 to 22.
Listes lire_listes(const Source& s, int32_t j) {
  Listes l;
  const int64_t champs = s.nombre_champs(41, j);
  // A count of 5 pairs from field 11 in a group of 14 fields is cut to (14 - 11 + 1) / 2 = 2, and
  // a negative one to 0. This also keeps the field numbers computed from it within the group.
  auto borner = [&](int64_t compte, int64_t premier, int64_t largeur) {
    const int64_t place = champs >= premier ? (champs - premier + 1) / largeur : 0;
    return std::clamp<int64_t>(compte, 0, place);
  };
  l.droits_lisibles = s.nombre(41, j, 10, l.a);
  l.a = borner(l.a, 11, 2);
  const int64_t champ_b = 11 + 2 * l.a;
  s.nombre(41, j, static_cast<int32_t>(champ_b), l.b);
  l.b = borner(l.b, champ_b + 1, 2);
  l.premier_b = static_cast<int32_t>(champ_b + 1);
  const int64_t champ_c = champ_b + 1 + 2 * l.b;
  s.nombre(41, j, static_cast<int32_t>(champ_c), l.c);
  l.c = borner(l.c, champ_c + 1, 4);
  l.premier_c = static_cast<int32_t>(champ_c + 1);
  return l;
}

// The groups of a patient record, empty: the holders' groups, one beneficiary group per
// beneficiary and, with a coverage, one coverage group per beneficiary.
void disposer_patient(Destination& d, int32_t titulaires, int32_t n, bool couverture) {
  // Groups of the same id are laid side by side, so occurrence j is beneficiary j when the fields
  // are filled later.
  for (int32_t j = 0; j < titulaires; ++j) d.ajouter(kTitulaire, 7);
  for (int32_t j = 0; j < n; ++j) d.ajouter(kBeneficiaire, 13);
  if (couverture)
    for (int32_t j = 0; j < n; ++j) d.ajouter(kCouverture, 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

uint64_t ConvertirZoneCarteEnPatient(uint8_t* destination, uint64_t capacite, const uint8_t* source,
                                     uint64_t longueur) {
  const Source s{source, longueur};
  const int32_t n = s.compter(104, 14);
  if (n == 0) return 0;
  Destination d(destination, capacite);
  const int32_t titulaires = nombre_titulaires(s, 101, n);
  const bool couverture = s.existe(110, 1);
  disposer_patient(d, titulaires, n, couverture);

  // Fields 7 to 13 of the card's holder group become fields 1 to 7 of the record's.
  for (int32_t j = 1; j <= titulaires; ++j)
    for (int32_t f = 1; f <= 7; ++f) d.ecrire(kTitulaire, j, f, s.champ(101, j, 6 + f));

  const std::optional<int64_t> date = date_reference();
  for (int32_t j = 1; j <= n; ++j) {
    const Source b = s.bloc(104, j);
    for (int32_t f = 1; f <= 3; ++f) d.ecrire(kBeneficiaire, j, f, b.champ(104, 1, f));
    // The non-empty address lines are joined with a backslash and empty ones skipped, so no
    // separator is doubled or left at either end.
    std::string adresse;
    for (int32_t f = 4; f <= 8; ++f) {
      const std::string_view ligne = b.champ(104, 1, f);
      if (ligne.empty()) continue;
      if (!adresse.empty()) adresse += '\\';
      adresse += ligne;
    }
    d.ecrire(kBeneficiaire, j, 4, adresse);
    d.ecrire(kBeneficiaire, j, 5, b.champ(104, 1, 12));
    d.ecrire(kBeneficiaire, j, 6, b.champ(104, 1, 13));
    d.ecrire(kBeneficiaire, j, 7, b.champ(104, 1, 14));
    bool droits = false, complementaires = false;
    std::string_view code, taux;
    if (date) {
      for (int32_t o = 1; b.existe(105, o); ++o)
        droits = droits || contient(b.champ(105, o, 1), b.champ(105, o, 2), *date);
      // The scan goes on after a match, so when several coverage periods contain the date, the
      // last one gives both code and rate.
      for (int32_t o = 1; b.existe(106, o); ++o)
        if (contient(b.champ(106, o, 1), b.champ(106, o, 2), *date)) {
          code = b.champ(106, o, 3);
          taux = b.champ(106, o, 4);
        }
      for (int32_t o = 1; b.existe(108, o); ++o)
        complementaires = complementaires || contient(b.champ(108, o, 1), b.champ(108, o, 2), *date);
    }
    d.ecrire(kBeneficiaire, j, 8, droits ? kOui : kNon);
    d.ecrire(kBeneficiaire, j, 9, code);
    d.ecrire(kBeneficiaire, j, 10, taux);
    d.ecrire(kBeneficiaire, j, 11, b.champ(107, 1, 1));
    d.ecrire(kBeneficiaire, j, 12, complementaires ? kOui : kNon);
    d.ecrire(kBeneficiaire, j, 13, b.champ(107, 1, 2));
  }
  // Read from the whole source with occurrence j, since the 110 groups are numbered across the
  // card and not inside a beneficiary's block.
  if (couverture)
    for (int32_t j = 1; j <= n; ++j) remplir_couverture(d, j, s, 110);
  return d.resultat();
}

// Same record as from the card layout, but periods come from the counted lists inside group 41,
// and the address is already a single field. Fields 8 and 12 can stay empty here, where the card
// conversion writes "O" or "N".
uint64_t ConvertirZoneCompacteEnPatient(uint8_t* destination, uint64_t capacite,
                                        const uint8_t* source, uint64_t longueur) {
  const Source s{source, longueur};
  const int32_t n = s.compter(41, 7);
  if (n == 0) return 0;
  Destination d(destination, capacite);
  const int32_t titulaires = nombre_titulaires(s, 40, n);
  const bool couverture = s.existe(42, 1);
  disposer_patient(d, titulaires, n, couverture);

  for (int32_t j = 1; j <= titulaires; ++j)
    for (int32_t f = 1; f <= 7; ++f) d.ecrire(kTitulaire, j, f, s.champ(40, j, 2 + f));

  const std::optional<int64_t> date = date_reference();
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t f = 1; f <= 7; ++f) d.ecrire(kBeneficiaire, j, f, s.champ(41, j, f));
    const Listes l = lire_listes(s, j);
    // Start and end sit in neighbouring fields, so pair i begins at premier + 2 * i. Without a
    // reference date the answer is false.
    auto dans_paires = [&](int32_t premier, int64_t compte) {
      if (!date) return false;
      for (int64_t i = 0; i < compte; ++i) {
        const auto f = static_cast<int32_t>(premier + 2 * i);
        if (contient(s.champ(41, j, f), s.champ(41, j, f + 1), *date)) return true;
      }
      return false;
    };
    if (l.droits_lisibles) d.ecrire(kBeneficiaire, j, 8, dans_paires(l.premier_a, l.a) ? kOui : kNon);
    if (date)
      for (int64_t i = 0; i < l.c; ++i) {
        // A quadruple is start, end, code and rate. A later match overwrites an earlier one, so
        // the last matching period is kept.
        const auto f = static_cast<int32_t>(l.premier_c + 4 * i);
        if (contient(s.champ(41, j, f), s.champ(41, j, f + 1), *date)) {
          d.ecrire(kBeneficiaire, j, 9, s.champ(41, j, f + 2));
          d.ecrire(kBeneficiaire, j, 10, s.champ(41, j, f + 3));
        }
      }
    d.ecrire(kBeneficiaire, j, 11, s.champ(41, j, 8));
    // With no complementary pair, field 12 stays empty instead of saying "N".
    if (l.b != 0) d.ecrire(kBeneficiaire, j, 12, dans_paires(l.premier_b, l.b) ? kOui : kNon);
    d.ecrire(kBeneficiaire, j, 13, s.champ(41, j, 9));
  }
  if (couverture)
    for (int32_t j = 1; j <= n; ++j) remplir_couverture(d, j, s, 42);
  return d.resultat();
}

// Fixed groups are laid out and filled first, then the compact lists are unfolded into period
// groups inserted behind each beneficiary. No reference date is needed, because periods are copied
// and not evaluated.
uint64_t ConvertirZoneCompacteEnZoneCarte(uint8_t* destination, uint64_t capacite,
                                          const uint8_t* source, uint64_t longueur) {
  const Source s{source, longueur};
  const int32_t n = s.compter(41, 7);
  if (n == 0) return 0;
  Destination d(destination, capacite);
  const int32_t titulaires = nombre_titulaires(s, 40, n);
  const bool couverture = s.existe(42, 1);
  for (int32_t j = 0; j < titulaires; ++j) d.ajouter(101, 14);
  for (int32_t j = 0; j < n; ++j) d.ajouter(104, 18);
  if (couverture)
    for (int32_t j = 0; j < n; ++j) d.ajouter(110, 8);

  for (int32_t j = 1; j <= titulaires; ++j) {
    d.ecrire(101, j, 1, s.champ(40, j, 1));
    d.ecrire(101, j, 2, s.champ(40, j, 2));
    for (int32_t f = 7; f <= 13; ++f) d.ecrire(101, j, f, s.champ(40, j, f - 4));
  }
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t f = 1; f <= 3; ++f) d.ecrire(104, j, f, s.champ(41, j, f));
    const std::string_view adresse = s.champ(41, j, 4);
    // An address over 32 characters is left out, not cut.
    if (adresse.size() <= 32) d.ecrire(104, j, 4, adresse);
    d.ecrire(104, j, 12, s.champ(41, j, 5));
    d.ecrire(104, j, 13, s.champ(41, j, 6));
    d.ecrire(104, j, 14, s.champ(41, j, 7));
  }
  for (int32_t j = 1; j <= n; ++j) {
    const Listes l = lire_listes(s, j);
    // Looked up again for each beneficiary because earlier insertions moved the groups behind
    // them. For the last one it is the end of the zone, behind any 110 groups, where Source::bloc
    // still finds the periods.
    uint64_t p = d.devant(104, j + 1);
    // One group filled from consecutive fields of group 41, inserted at p.
    auto inserer = [&](int32_t id, int32_t k, int32_t premier) {
      // Filling the fields makes the group grow, so its start is kept for the writes and p is
      // taken from apres afterwards. A premier of 0 leaves the fields empty for the caller to
      // fill, as for group 107.
      const uint64_t debut = p;
      d.inserer(debut, id, k);
      for (int32_t f = 0; f < k && premier != 0; ++f) d.ecrire(id, 1, 1 + f, s.champ(41, j, premier + f), debut);
      p = d.apres(debut);
    };
    for (int64_t i = 0; i < l.a; ++i) inserer(105, 2, static_cast<int32_t>(l.premier_a + 2 * i));
    for (int64_t i = 0; i < l.c; ++i) inserer(106, 4, static_cast<int32_t>(l.premier_c + 4 * i));
    // Field 8 decides alone whether group 107 exists; field 9 without it is not carried over.
    if (!s.champ(41, j, 8).empty()) {
      const uint64_t debut = p;
      inserer(107, 6, 0);
      d.ecrire(107, 1, 1, s.champ(41, j, 8), debut);
      d.ecrire(107, 1, 2, s.champ(41, j, 9), debut);
      p = d.apres(debut);
    }
    for (int64_t i = 0; i < l.b; ++i) inserer(108, 2, static_cast<int32_t>(l.premier_b + 2 * i));
    if (!d.bon()) return 0;
  }
  if (couverture)
    for (int32_t j = 1; j <= n; ++j) {
      for (int32_t f = 1; f <= 6; ++f) d.ecrire(110, j, f, s.champ(42, j, f));
      d.ecrire_si(110, j, 7, s.champ(42, j, 7));
    }
  return d.resultat();
}

// Writes a single holder group, from the first group 4, and no group 110. Group 7 is optional:
// when it is absent its fields read as empty and the matching card fields stay empty.
uint64_t ConvertirPatientEnZoneCarte(uint8_t* destination, uint64_t capacite, const uint8_t* source,
                                     uint64_t longueur) {
  const Source s{source, longueur};
  const int32_t n = s.compter(kBeneficiaire, 7);
  if (n == 0) return 0;
  Destination d(destination, capacite);
  d.ajouter(101, 14);
  for (int32_t j = 0; j < n; ++j) d.ajouter(104, 18);

  for (int32_t f = 1; f <= 7; ++f) {
    const std::string_view v = s.champ(kTitulaire, 1, f);
    // Fields 5 and 6 are padded to 3 and 4 digits, so "7" becomes "007" in field 5, and an empty
    // value becomes zeros. The temporary string lives until ecrire returns, which is long enough
    // for the view made from it.
    d.ecrire(101, 1, 6 + f, f == 5 ? remplir_zeros(v, 3) : f == 6 ? remplir_zeros(v, 4) : std::string(v));
  }
  for (int32_t k = 1; k <= n; ++k) {
    for (int32_t f = 1; f <= 3; ++f) d.ecrire(104, k, f, s.champ(kBeneficiaire, k, f));
    const std::string_view adresse = s.champ(kBeneficiaire, k, 4);
    if (adresse.size() <= 32) d.ecrire(104, k, 4, adresse);
    d.ecrire(104, k, 12, s.champ(kBeneficiaire, k, 5));
    d.ecrire(104, k, 13, s.champ(kBeneficiaire, k, 6));
    d.ecrire(104, k, 14, s.champ(kBeneficiaire, k, 7));
    d.ecrire_si(104, k, 9, s.champ(kFichePatient, k, 8));
    d.ecrire_si(104, k, 10, s.champ(kFichePatient, k, 9));
    d.ecrire_si(104, k, 18, s.champ(kFichePatient, k, 12));
    for (int32_t f = 15; f <= 17; ++f) d.ecrire(104, k, f, s.champ(kFichePatient, k, f - 13));
  }

  // The card holds one work-accident group for the whole card, while the record keeps the
  // organisms with the beneficiary they were given for: the first beneficiary that has them
  // gives them (a patient other than the insured person keeps them too).
  int32_t accident = 0;
  for (int32_t k = 1; k <= n && accident == 0; ++k)
    if (!s.champ(kFichePatient, k, 13).empty()) accident = k;
  if (accident != 0) {
    // Inserted before the period groups are placed; their offsets are looked up afterwards and so
    // take this group into account.
    const uint64_t debut = d.devant(104, 1);
    d.inserer(debut, 103, 9);
    d.ecrire(103, 1, 1, s.champ(kFichePatient, accident, 13), debut);
    // Each pair is the field of group 103, then the field of group 7 it comes from.
    const int32_t champs[][2] = {{4, 14}, {6, 15}, {7, 16}, {9, 17}};
    for (const auto& c : champs)
      d.ecrire_si(103, 1, c[0], s.champ(kFichePatient, accident, c[1]), debut);
  }

  // Twelve zeros stand for a missing coverage date, which is then left empty on the card.
  constexpr std::string_view kSansDate = "000000000000";
  auto date_presente = [&](std::optional<std::string_view> v) { return v && *v != kSansDate; };
  for (int32_t o = 1; o <= n; ++o) {
    const std::string_view debuts = s.champ(kFichePatient, o, 10), fins = s.champ(kFichePatient, o, 11);
    const std::string_view codes = s.champ(kBeneficiaire, o, 9), taux = s.champ(kBeneficiaire, o, 10);
    const std::string_view debuts_couverture = s.champ(kFichePatient, o, 6);
    const std::string_view fins_couverture = s.champ(kFichePatient, o, 7);

    // This offset stays valid through the whole pass because everything else for the beneficiary
    // goes behind it. The 105 groups are inserted empty and filled only when p is no longer
    // needed, since filling them shifts what follows.
    const uint64_t premier_105 = d.devant(104, o + 1);
    uint64_t p = premier_105;
    // End dates set the number of rights groups, with at least one even when there are none: 24
    // characters give 2 groups, an empty field gives 1.
    const uint64_t droits = std::max<uint64_t>(1, nombre_elements(fins, 12));
    for (uint64_t i = 0; i < droits; ++i) p = d.inserer(p, 105, 2);

    if (!codes.empty() && !taux.empty() && s.present(kFichePatient, o, 6) &&
        s.present(kFichePatient, o, 7)) {
      // One character per code, with rate and dates at the same rank: code 1 takes rate characters
      // 4 to 7 and date characters 12 to 23, counted from 0.
      for (uint64_t i = 0; i < codes.size(); ++i) {
        const uint64_t debut = p;
        d.inserer(debut, 106, 4);
        d.ecrire(106, 1, 3, codes.substr(i, 1), debut);
        // Four characters per code; a rate shorter than that is taken whole.
        if (const auto t = element(taux, i, 4)) d.ecrire(106, 1, 4, *t, debut);
        if (const auto v = element(debuts_couverture, i, 12); date_presente(v)) d.ecrire(106, 1, 1, *v, debut);
        if (const auto v = element(fins_couverture, i, 12); date_presente(v)) d.ecrire(106, 1, 2, *v, debut);
        p = d.apres(debut);
        if (!d.bon()) return 0;
      }
      // The first coverage start and last coverage end are put in the first rights group as
      // defaults; the loop further down replaces them where the record has rights dates of its
      // own.
      const uint64_t dernier = nombre_elements(fins_couverture, 12);
      if (const auto v = element(debuts_couverture, 0, 12); date_presente(v))
        d.ecrire(105, 1, 1, *v, premier_105);
      if (dernier != 0)
        if (const auto v = element(fins_couverture, dernier - 1, 12); date_presente(v))
          d.ecrire(105, 1, 2, *v, premier_105);
    } else {
      // A beneficiary without usable coverage still gets one empty group 106.
      d.inserer(p, 106, 4);
    }
    for (uint64_t i = 0; i < droits; ++i) {
      const auto occurrence = static_cast<int32_t>(i + 1);
      if (const auto v = element(debuts, i, 12)) d.ecrire(105, occurrence, 1, *v, premier_105);
      if (const auto v = element(fins, i, 12)) d.ecrire(105, occurrence, 2, *v, premier_105);
    }
  }
  return d.resultat();
}

// Calling it again changes nothing, since one group 106 anywhere in the zone is enough to return
// early.
uint64_t ZoneCarte_AjouterGroupes106(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  if (zone == nullptr || KOB_Struct_exists(106, 1, zone, utilise)) return utilise;
  int32_t n = 0;
  while (KOB_Struct_exists(104, n + 1, zone, utilise)) ++n;
  // Four empty fields and 3 bytes around them; 3 beneficiaries therefore need 21 free bytes.
  constexpr uint64_t kTaille106 = 4 + 3;
  // All or nothing: every beneficiary gets its group or none does.
  if (KOB_Zone_rest(capacite, utilise) < kTaille106 * n) return utilise;
  // The position is searched with the used length as already grown, so each insertion accounts for
  // the previous ones.
  for (int32_t j = 1; j <= n; ++j)
    utilise += KOB_Insert_struct_at(KOB_Find_struct(104, j + 1, zone, utilise), zone, capacite,
                                    utilise, 106, 4);
  return utilise;
}

void KOB_Trace_zone(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  // A window that keeps no characters would only get the dump's empty lines: nothing to show,
  // and a walk of the whole zone saved at every call (the rules dump their zones at each act).
  if (zone == nullptr || longueur == 0 || Fen_TexteActif(fenetre) == 0) return;
  char detail[4] = {};
  GetPrivateProfileString("Terminal", "Detail", "N", detail, sizeof detail, Chemin_ProfilPrincipal());
  const bool numeros = detail[0] == 'O' || detail[0] == 'o';
  constexpr uint64_t kOctetsMontres = 128;
  char ligne[96];
  int32_t groupes = 0, champs = 0;
  uint64_t offset = 0;
  // Only whole groups are shown: the walk stops at a group that runs past the zone.
  while (longueur - offset >= 2) {
    const uint8_t* g = zone + offset;
    const int32_t id = KOB_Get_struct_id(g);
    const uint64_t reste = longueur - offset;
    if (!KOB_Struct_exists(id, 1, g, reste)) break;
    const uint64_t contenu = KOB_Get_struct_length(g);
    if (numeros)
      std::snprintf(ligne, sizeof ligne, "\n\n%3.3d :  Ident. Structure = %d, (longueur = %3.3lu)",
                    ++groupes, id, static_cast<unsigned long>(contenu));
    else
      std::snprintf(ligne, sizeof ligne, "\n\nIdent. Structure = %d, (longueur = %3.3lu)", id,
                    static_cast<unsigned long>(contenu));
    Fen_AjouterChaine(fenetre, ligne);
    // The full size with the group's header, unlike contenu; it limits the field search to this
    // group and leads to the next.
    const uint64_t taille = KOB_Next_struct(g) - g;
    const uint8_t* donnees = nullptr;
    uint64_t l = 0;
    for (int32_t n = 1; KOB_Find_field(id, 1, n, g, taille, &donnees, &l); ++n) {
      if (numeros)
        std::snprintf(ligne, sizeof ligne, "\n%3.3d :  Champ %3.3d, (%3.3lu)  <", ++champs, n,
                      static_cast<unsigned long>(l));
      else
        std::snprintf(ligne, sizeof ligne, "\nChamp %3.3d, (%3.3lu)  <", n, static_cast<unsigned long>(l));
      Fen_AjouterChaine(fenetre, ligne);
      // The length printed before is the real one: a field of 300 bytes shows 300 but only its
      // first 128 bytes.
      Fen_AjouterTexte(fenetre, reinterpret_cast<const char*>(donnees),
                       static_cast<int64_t>(std::min(l, kOctetsMontres)));
      Fen_AjouterChaine(fenetre, ">");
    }
    offset += taille;
  }
}
