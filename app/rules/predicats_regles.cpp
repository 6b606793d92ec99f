/*
 * Decides, for one act line or for the invoice around it, whether a billing rule is met, by
 * reading fields of the invoice zone and looking the act's code up in the norm's tables. A
 * predicate packs its arguments into an Acte, whose accessors turn missing fields into nullopt,
 * and the small table helpers then judge the column text. A 1 generally says that the rule is met
 * or does not concern the act, a 0 that it is not; a few predicates merely report a fact. The zone
 * is only read, but the predicates share state outside it: the trace window, the warnings, and a
 * bit of EtatRegles() that Acte_Depassement sets and Acte_QualificatifForfaitDentaire clears.
 */
#include "predicats_regles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "calendrier.h"
#include "chaines.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "codes_lpp.h"
#include "controles_biologie.h"
#include "controle_ccam.h"
#include "convention_caisse.h"
#include "classes_actes.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "parcours_soins_regles.h"
#include "prix_unitaire.h"
#include "profils.h"
#include "rapport_regles.h"
#include "ressources.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_dentaires.h"
#include "tables_tab.h"
#include "tarifs_conventionnels.h"
#include "textes_actes.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

// Built-in option of an installation outside the general scheme: the speciality 1 may also
// enter hospital stay codes and device products.
constexpr int32_t kOptionHorsRegimeGeneral = 26;
// The emergency surcharge, in hundredths, for a practitioner under convention.
constexpr int64_t kMajorationUrgence = 2260;
// Index entry fields: 7 the prevention scheme (7: a prevention act), 9 the multiple-act flag.
constexpr int32_t kIndexPrevention = 7, kIndexActesMultiples = 9, kActePrevention = 7;
// The invoice's default age of an act, in periods of 30 days, and a period in minutes.
constexpr int64_t kPeriodesFactureDefaut = 27, kMinutesPeriode = 43200;
// Origin year given to both DateMinutesDepuis calls of Acte_DateAncienne. Only the difference of
// the two results is used, so both calls must receive the same year.
constexpr uint32_t kAnneeMinutes = 1997;

// The invoice zone one predicate reads and the act it asks about.
struct Acte {
  // Borrowed from the caller and not freed here. champ copies the bytes it finds, so the strings
  // it returns do not depend on the zone staying in place.
  const uint8_t* zone;
  uint64_t utilise;
  // numero may be 0 when the caller does not know it, as in Acte_AgeMois; position then matches on
  // group and occurrence alone.
  int32_t groupe, occurrence, numero;

  // Keeps two cases apart that several rules treat differently: nullopt for a field that is
  // absent, an empty string for one that is present without content. Acte_AgrementTableR10, for
  // instance, accepts the first and refuses the second.
  std::optional<std::string> champ(int32_t g, int32_t o, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // An occurrence of 0 is what occurrence_bloc gives when there is no block, so it reads as an
    // absent field and does not reach the search.
    if (zone == nullptr || o <= 0 || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0)
      return std::nullopt;
    // The copy is cut at 1024 bytes, whatever length the zone announces.
    return std::string(reinterpret_cast<const char*>(d), std::min<uint64_t>(l, 1024));
  }
  std::optional<std::string> role(Role r) const { return role(groupe, occurrence, r); }
  // A group that has no field for the role gives 0 from RoleDetail, which callers see exactly as a
  // field missing from the invoice.
  std::optional<std::string> role(int32_t g, int32_t o, Role r) const {
    const int32_t n = RoleDetail(g, r);
    return n == 0 ? std::nullopt : champ(g, o, n);
  }
  bool groupe_present(int32_t g) const { return Regles_Groupe(zone, utilise, g) != 0; }
  // An absent code and an empty one both become "", which colonne and dans_liste turn away, so
  // such an act is found in no table and no list.
  std::string code() const { return role(Role::code).value_or(""); }
  // The act's index entry, found by its number, else by its act group and occurrence.
  std::vector<ActeRegles> actes() const { return Regles_Actes(zone, utilise); }
  // The first pass wants group, occurrence and number to agree, the number being ignored when it
  // is 0 or less. The second drops the number altogether, so a stale number still finds its line.
  // -1 means that the act is not in the index.
  int32_t position(const std::vector<ActeRegles>& liste) const {
    for (std::size_t i = 0; i < liste.size(); ++i)
      if (liste[i].groupe == groupe && liste[i].occurrence == occurrence &&
          (numero <= 0 || liste[i].numero == numero))
        return static_cast<int32_t>(i);
    for (std::size_t i = 0; i < liste.size(); ++i)
      if (liste[i].groupe == groupe && liste[i].occurrence == occurrence)
        return static_cast<int32_t>(i);
    return -1;
  }
  // An act missing from the index gets an entry made of its own number, group and occurrence
  // behind a zero, so callers can go on without testing for failure.
  ActeRegles entree() const {
    const std::vector<ActeRegles> liste = actes();
    const int32_t p = position(liste);
    return p < 0 ? ActeRegles{0, numero, groupe, occurrence} : liste[static_cast<std::size_t>(p)];
  }
  // The acts of group 1610 entered before this one (by occurrence).
  std::vector<int32_t> precedents_1610() const {
    std::vector<int32_t> o;
    // For an act outside 1610 the bound is out of reach and all the lines of 1610 are returned.
    // The walk stops at the first missing occurrence, so it relies on occurrences being numbered
    // from 1 without gaps.
    const int32_t fin = groupe == kDetailActe ? occurrence : 1 << 30;
    for (int32_t i = 1; i < fin && KOB_Struct_exists(kDetailActe, i, zone, utilise) != 0; ++i)
      o.push_back(i);
    return o;
  }
  // Number of the last line of 1610, counted up from 1 to the first gap; 0 when the invoice has
  // none.
  int32_t dernier_1610() const {
    int32_t n = 0;
    while (KOB_Struct_exists(kDetailActe, n + 1, zone, utilise) != 0) ++n;
    return n;
  }
  // Missing flags read as 0, so a test of a right with & then fails as if the beneficiary did not
  // hold it.
  int64_t drapeaux() const {
    int64_t d = 0;
    if (zone == nullptr || KOB_Get_field_int(kDrapeaux, 1, zone_facture::champ::kDrapeauxDroits, zone, utilise, &d) == 0) return 0;
    return d;
  }
  // The speciality written on the invoice's practitioner, 0 when absent or unreadable. It can
  // differ from specialite_executant, which is asked for the act itself; each rule picks the one
  // it needs.
  int32_t specialite_facture() const {
    return static_cast<int32_t>(nombre(champ(kPraticien, 1, zone_facture::champ::kPraticienSpecialite)).value_or(0));
  }
  int32_t specialite_executant() const { return SpecialiteExecutant(groupe, occurrence, zone, utilise); }

  // Absent, empty and unconvertible text all give nullopt, and the caller's value_or then sets the
  // meaning. With value_or(1) != 0, for instance, only a zero really written in the field fails.
  static std::optional<int64_t> nombre(const std::optional<std::string>& t) {
    if (!t || t->empty()) return std::nullopt;
    int64_t v = 0;
    if (ChaineVersEntier(t->data(), t->size(), &v) != CONVERSION_OK) return std::nullopt;
    return v;
  }
};

// AAAAMMJJ of the first 8 characters when they are a real date; 0 otherwise.
int64_t date_lue(const std::optional<std::string>& t) {
  // Longer texts are accepted and their tail ignored: "202612140000" gives 20261214.
  if (!t || t->size() < 8) return 0;
  // std::stoll throws on text that does not start with a number, so the digits are checked first.
  for (int i = 0; i < 8; ++i)
    if ((*t)[static_cast<std::size_t>(i)] < '0' || (*t)[static_cast<std::size_t>(i)] > '9') return 0;
  const int64_t d = std::stoll(t->substr(0, 8));
  // Digits that form no calendar date, such as 20260231, become 0 like an absent date. Callers
  // therefore test for 0 before comparing, since 0 would sort before any real date.
  return DateNumeriqueValide(static_cast<uint64_t>(d)) != 0 ? d : 0;
}

bool rempli(const std::optional<std::string>& t) { return t && !t->empty(); }
// The '\0' given for an absent or empty field must be ruled out before a call to std::strchr,
// which finds the terminator of the string it searches.
char premier(const std::optional<std::string>& t) { return rempli(t) ? (*t)[0] : '\0'; }

// Column n of the line of `table` keyed by `cle`; nullopt without such a line.
std::optional<std::string> colonne(const char* table, const std::string& cle, int32_t n) {
  char t[1024] = {};
  // An empty key is refused before the lookup, so an act without a code has no line in any table.
  if (cle.empty() || Table_Lire(cle.c_str(), cle.size(), n, table, t, sizeof t) == 0)
    return std::nullopt;
  return std::string(t);
}
// oui and non are not opposites: a missing line or an empty column is neither. A rule written with
// oui therefore fails without a line in the table, while one written with !non passes.
bool oui(const std::optional<std::string>& t) { return premier(t) == 'O' || premier(t) == 'o'; }
bool non(const std::optional<std::string>& t) { return premier(t) == 'N' || premier(t) == 'n'; }
bool un(const std::optional<std::string>& t) { return premier(t) == '1'; }

// An empty list or an empty value counts as no match, whatever Liste_Contient would answer for it.
bool dans_liste(const std::string& liste, const std::string& valeur) {
  return !liste.empty() && !valeur.empty() &&
         Liste_Contient(liste.c_str(), valeur.c_str(), valeur.size()) != 0;
}

// Gives numbers the form they have in the tables' lists: 5 becomes "05", 19 stays "19".
std::string deux_chiffres(int32_t n) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", n);
  return t;
}

bool neant(const std::string& t) {
  // The table text is in Windows-1252, where the accented letter is one byte, so the literal is
  // converted before the comparison; in UTF-8 it would not match.
  static const std::string n = "Néant"_w1252.c_str();
  return t == n;
}

// The interval of a table column; nullopt for "Néant" or an empty column (no limit).
std::optional<std::pair<int64_t, int64_t>> intervalle(const std::optional<std::string>& t) {
  if (!rempli(t) || neant(*t)) return std::nullopt;
  int64_t a = 0, b = 0;
  IntervalleVersEntiers(t->c_str(), t->size(), &a, &b);
  return std::make_pair(a, b);
}

// A prescriber number is present: field 1 of 1211, 1213 or 1214 present and not empty.
bool prescripteur(const Acte& a) {
  for (const int32_t g : {kPrescripteurLiberal, kPrescripteurSalarie, kPrescripteurBenevole})
    if (rempli(a.champ(g, 1, 1))) return true;
  return false;
}

// The prescription's date: the first present of 1211/3, 1213/4, 1214/4, 1212/1; nullopt when the
// invoice holds no prescription. The invoice's own date (1110/3) is no prescription's: taken in
// its place, it would refuse every act done before the day of the invoice (an act is never
// after it) and any prior agreement given before that day.
std::optional<std::string> date_prescription(const Acte& a) {
  const int32_t lieux[][2] = {{kPrescripteurLiberal, 3}, {kPrescripteurSalarie, 4},
                              {kPrescripteurBenevole, 4}, {kPrescription, 1}};
  // The first field present wins even when it is empty. date_lue then gives 0 and the date rules
  // refuse the act, without trying the next group.
  for (const auto& l : lieux)
    if (auto t = a.champ(l[0], 1, l[1])) return t;
  return std::nullopt;
}

// nullopt for a missing mode is kept apart from a mode 0: Acte_TableCMU and
// Acte_TiersPayantTable2p accept an invoice that states no mode.
std::optional<int64_t> mode_tiers_payant(const Acte& a) {
  return Acte::nombre(a.champ(kDrapeaux, 1, zone_facture::champ::kDrapeauxTiersPayant));
}

// The PSBS context: the numbers of Table41 and Table42 of the invoice, each on two digits.
std::string contexte_psbs(const Acte& a) {
  // Numbers 3 and 12 give "0312", the form that the masks of Table2b are compared with. Each call
  // also writes the context to the trace.
  const std::string c = deux_chiffres(ChercherTable41Facture(a.zone, a.utilise)) +
                        deux_chiffres(ChercherTable42Facture(a.zone, a.utilise));
  static const std::string titre = "\n\nContexte PSBS : ";
  Fen_AjouterChaine(Fen_Trace(), (titre + c).c_str());
  return c;
}

// The conventional tariff of kind `nature` for the act, the tariff-known flag left as it was.
int64_t tarif(const Acte& a, int32_t g, int32_t o, const std::string& code, int32_t nature) {
  const int32_t connu = Tarif_EstConnu();
  // Date, speciality and fund are those of the line (g, o), which may be another line than the act
  // under test, as in Acte_Depassement.
  const int64_t t = Tarif_Conventionnel(code.c_str(), code.size(), Acte_DateTarif(g, o),
                                        SpecialiteExecutant(g, o, a.zone, a.utilise),
                                        CaisseExecutant(g, o, a.zone, a.utilise), nature, 0);
  Tarif_RetablirConnu(connu);
  return t;
}

// Integer division rounded to the nearest, halves away from zero: arrondi(250, 100) is 3,
// arrondi(249, 100) is 2 and arrondi(-250, 100) is -3. The sign is handled apart because C++
// division truncates toward zero. The divisor must be positive.
int64_t arrondi(int64_t numerateur, int64_t diviseur) {
  return numerateur >= 0 ? (numerateur + diviseur / 2) / diviseur
                         : -((-numerateur + diviseur / 2) / diviseur);
}

// A warning of a predicate: recorded and shown unless in automatic definition.
void signaler(const std::string& texte, const std::string& titre) {
  // Only the message is dropped in automatic definition; the predicate that called still returns
  // its own result.
  if (Regles_Automatique() != 0) return;
  Regle_Signalement(0, texte, titre);
}

// The act line of 1610 a travel allowance is checked against: the last act of 1610, or the one
// before it when the last one has its associated acts (Table12). kDeplacementRefuse for an
// allowance that is the first act; kDeplacementAdmis when there is nothing to check (not an
// allowance, no act, or a CCAM act).
constexpr int32_t kDeplacementRefuse = 0, kDeplacementAdmis = -1;
// A result above 0 is an occurrence of 1610, which cannot be confused with the two constants.
// Callers must handle both constants before using it to read a line.
int32_t acte_du_deplacement(const Acte& a) {
  if (a.groupe != kDetailActe1620 && a.groupe != kDetailIndemnites) return kDeplacementAdmis;
  if (a.numero == 1) return kDeplacementRefuse;
  int32_t o = a.dernier_1610();
  if (o == 0) return kDeplacementAdmis;
  const std::string code = a.role(kDetailActe, o, Role::code).value_or("");
  // With three lines and a Table12 entry for the third, the second is checked. When the only line
  // has such an entry, o falls to 0 and the next test admits the allowance.
  if (rempli(colonne("Table12", code, 1))) --o;
  if (o == 0 || Acte_EstCCAMZone(kDetailActe, o, a.zone, a.utilise) != 0) return kDeplacementAdmis;
  return o;
}

// The previous index entry of the act; groupe 0 when the act is the first.
ActeRegles entree_precedente(const Acte& a) {
  const std::vector<ActeRegles> liste = a.actes();
  // The index mixes the act groups, so the previous entry may belong to another group than the
  // act. First place (0) and not found (-1) both give the empty entry.
  const int32_t p = a.position(liste);
  return p > 0 ? liste[static_cast<std::size_t>(p - 1)] : ActeRegles{};
}

// True when the act is not before the date in field 1 of the given group, or when that group or
// its date is absent. The act's own date is judged before the event's, so an unreadable act date
// fails even if the event has no date; an event date that is filled but unreadable fails too.
bool compare_date(const Acte& a, int32_t groupe_nature) {
  if (!a.groupe_present(groupe_nature)) return true;
  const int64_t d = date_lue(a.role(Role::date));
  if (d == 0) return false;
  const auto evenement = a.champ(groupe_nature, 1, 1);
  if (!rempli(evenement)) return true;
  const int64_t e = date_lue(evenement);
  return e != 0 && d >= e;
}

// The number must already be known to be present, since it is dereferenced without a test; both
// callers check it. A missing or empty key fails.
bool cle_luhn(const Acte& a, int32_t g, int32_t n_numero, int32_t n_cle) {
  const auto numero = a.champ(g, 1, n_numero);
  const auto cle = a.champ(g, 1, n_cle);
  if (!rempli(cle)) return false;
  return CleLuhn_Verifier(numero->data(), static_cast<int32_t>(numero->size()), cle->data(),
                          static_cast<int32_t>(cle->size())) != 0;
}

// Started months from date `debut` to date `fin` (AAAAMMJJ); 0 when fin is not after debut.
int32_t mois_entames(int64_t debut, int64_t fin) {
  if (debut == 0 || fin == 0 || fin <= debut) return 0;
  // Whole months by year and month, plus one once the day of the month is reached. From 20260115,
  // the date 20260116 gives 1, 20260414 gives 3 and 20260415 gives 4.
  int64_t m = 12 * (fin / 10000 - debut / 10000) + (fin / 100 % 100 - debut / 100 % 100);
  if (fin % 100 >= debut % 100) ++m;
  return static_cast<int32_t>(m);
}

}  // namespace

// One signature for all the rules, so that they can be called alike. Bodies that return a bool
// give 0 or 1 through the int32_t result.
#define PREDICAT_REGLE(nom) \
  int32_t nom(int32_t groupe, int32_t occurrence, int32_t numero, const uint8_t* zone, \
              uint64_t utilise)
// The initialisers follow the member order of Acte, zone first, and not the parameter order of the
// predicate. Reordering either side would silently swap the three integers.
#define ACTE const Acte a{zone, utilise, groupe, occurrence, numero}
// Contains a return: an act of another group leaves the predicate here with 1, as not concerned.
#define SEULEMENT(g) \
  if (groupe != (g)) return 1

// ---------------------------------------------------------------------------------------------
// Codes and tables.

PREDICAT_REGLE(Acte_CodeFin) {
  // The four codes are refused only to the specialities that EstSpecialitePR recognises; for the
  // others the code is not even read.
  ACTE;
  return EstSpecialitePR(a.specialite_executant()) == 0 || !dans_liste("CCE-CCX-MCX-MTX", a.code());
}

// Refuses these three codes whatever the act's group or speciality.
PREDICAT_REGLE(Acte_CodeAutomatique) {
  ACTE;
  return !dans_liste("DHT-DDT-DLT", a.code());
}

PREDICAT_REGLE(Acte_SpecialiteTable2) {
  ACTE;
  const int32_t specialite = a.specialite_executant();
  const std::string code = a.code();
  char liste[1024] = {};
  // Table2 is keyed by speciality and its column 1 lists the codes allowed, the reverse of the
  // tables keyed by act code. A speciality without a line falls through to the option below.
  if (Table_LireCode(specialite, 1, "Table2", liste, sizeof liste) != 0 && dans_liste(liste, code))
    return 1;
  return Ressource_Existe(kOptionHorsRegimeGeneral) != 0 && specialite == 1 &&
         (EstCodeTablsej(code.c_str(), code.size()) != 0 ||
          EstCodeProduitLPP(code.c_str(), code.size()) != 0);
}

PREDICAT_REGLE(Acte_CodeTable1) {
  ACTE;
  return colonne("Table1", a.code(), 1).has_value();
}

// Only the length of column 3 counts: a text of 8 characters answers 1, one of 7 answers 0, and so
// does a code without a line.
PREDICAT_REGLE(Acte_CodeUtilisateurForce) {
  ACTE;
  const auto c = colonne("Table1", a.code(), 3);
  return c && c->size() > 7;
}

PREDICAT_REGLE(Acte_ForcageTable4) {
  ACTE;
  // The whole column must be "C". A code without a line gives nullopt, which compares unequal, so
  // the answer is 0.
  return colonne("Table4", a.code(), 11) == std::optional<std::string>("C");
}

PREDICAT_REGLE(Acte_QualiteTable3) {
  ACTE;
  const auto qualite = Acte::nombre(a.champ(kBeneficiaire, 1, zone_facture::champ::kBeneficiaireQualite));
  if (!qualite) return 1;
  // Column 1 is for quality 0, hence the + 1: quality 3 reads column 4. An invoice without a
  // quality has passed already, but a code missing from Table3 fails here.
  return un(colonne("Table3", a.code(), static_cast<int32_t>(*qualite) + 1));
}

// The first nature group present decides, in this order, and the later ones are not looked at. An
// invoice with none of the four groups is refused, as is a code without a line in the table.
PREDICAT_REGLE(Acte_NatureTable4) {
  ACTE;
  const std::string code = a.code();
  if (a.groupe_present(kNatureAccidentTravail)) return oui(colonne("Table4", code, 3));
  if (a.groupe_present(kNatureMaladie)) return oui(colonne("Table4", code, 1));
  if (a.groupe_present(kNatureMaternite)) return oui(colonne("Table4", code, 2));
  if (a.groupe_present(kNatureSoinsGratuits)) return oui(colonne("Table4_g", code, 1));
  return 0;
}

// The code ATL needs either the right kDroitVictimeTerrorisme or the work accident group; other
// codes pass.
PREDICAT_REGLE(Acte_ATL) {
  ACTE;
  return a.code() != "ATL" || (a.drapeaux() & kDroitVictimeTerrorisme) != 0 ||
         a.groupe_present(kNatureAccidentTravail);
}

PREDICAT_REGLE(Acte_PrescriptionTable4) {
  SEULEMENT(kDetailActe);
  ACTE;
  // Only a column 4 that starts with O or o demands a prescriber; a code without a line demands
  // none.
  return !oui(colonne("Table4", a.code(), 4)) || prescripteur(a);
}

PREDICAT_REGLE(Facture_PrescriptionPresente) {
  ACTE;
  return prescripteur(a);
}

PREDICAT_REGLE(Facture_ClePrescripteur) {
  ACTE;
  // Stays true when neither group holds a number, as there is then no key to check. A number
  // present without its key fails in cle_luhn.
  bool r = true;
  if (a.champ(kPrescripteurLiberal, 1, 1)) r = cle_luhn(a, kPrescripteurLiberal, 1, 2);
  if (a.champ(kPrescripteurSalarie, 1, 1)) r = cle_luhn(a, kPrescripteurSalarie, 1, 2);
  return r;
}

PREDICAT_REGLE(Acte_CoefficientTable4) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  if (!colonne("Table4", code, 1)) return 1;
  const auto coefficient = Acte::nombre(a.role(Role::coefficient));
  const auto c6 = colonne("Table4", code, 6);
  // An empty column and "Néant" must be told apart here, although intervalle gives nullopt for
  // both. Empty sets the default limit, a coefficient below 10000 (100.00 in hundredths), while
  // "Néant" sets no limit at all.
  if (!rempli(c6)) return !coefficient || *coefficient < 10000;
  const auto i = intervalle(c6);
  if (!i || !coefficient) return 1;
  return i->first <= *coefficient && *coefficient <= i->second;
}

// Requires a prior agreement block when Table6 covers the act. The act is covered when its
// coefficient lies in the interval of column 1, or that column sets none, and the executing
// speciality is in the list of column 2. A missing coefficient counts as 0.
PREDICAT_REGLE(Acte_DEPTable6) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  if (!colonne("Table6", code, 1)) return 1;
  const auto coefficient = Acte::nombre(a.role(Role::coefficient)).value_or(0);
  if (const auto i = intervalle(colonne("Table6", code, 1)))
    if (coefficient < i->first || coefficient > i->second) return 1;
  if (!dans_liste(colonne("Table6", code, 2).value_or(""), deux_chiffres(a.specialite_executant())))
    return 1;
  return a.entree().occurrence_bloc(zone, utilise, kEntentePrealable) != 0;
}

PREDICAT_REGLE(Acte_AgrementTableR10) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (!un(colonne("TableR10", a.code(), 1))) return 1;
  const ActeRegles e = a.entree();
  const int32_t o = e.occurrence_bloc(zone, utilise, kDonneesAppareil);
  if (o == 0) return 0;
  const auto agrement = a.champ(kDonneesAppareil, o, 4);
  // An apparatus block that has no field 4 passes; a field 4 left empty does not.
  return !agrement || !agrement->empty();
}

// KFA and KFB depend on the largest KC coefficient among the earlier lines, whatever their dates:
// 5000 to 12000 allows KFA, 12001 and more allows KFB. With a KC of 8000, KFA passes and KFB
// fails; without any KC the maximum is 0 and both fail.
PREDICAT_REGLE(Acte_ForfaitsKFAKFB) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  if (code != "KFA" && code != "KFB") return 1;
  const std::string date = a.role(Role::date).value_or("").substr(0, 8);
  int64_t plus_grand = 0;
  for (const int32_t o : a.precedents_1610()) {
    const auto c = a.role(kDetailActe, o, Role::code);
    const auto d = a.role(kDetailActe, o, Role::date);
    // An earlier line that cannot be read in full refuses the act, since the maximum or the
    // same-day test could be wrong without it.
    if (!rempli(c) || !rempli(d)) return 0;
    if ((*c == "KFA" || *c == "KFB") && d->substr(0, 8) != date) return 0;
    const auto coefficient = Acte::nombre(a.role(kDetailActe, o, Role::coefficient));
    if (!coefficient) return 0;
    if (*c == "KC") plus_grand = std::max(plus_grand, *coefficient);
  }
  return code == "KFA" ? plus_grand >= 5000 && plus_grand <= 12000 : plus_grand >= 12001;
}

PREDICAT_REGLE(Acte_MTCKCC) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (a.code() != "MTC") return 1;
  // An MTC without a coefficient counts as 0 and so conflicts with an earlier KCC that has a
  // non-zero one. A KCC without a readable coefficient is passed over.
  const int64_t mtc = Acte::nombre(a.role(Role::coefficient)).value_or(0);
  for (const int32_t o : a.precedents_1610()) {
    if (a.role(kDetailActe, o, Role::code) != std::optional<std::string>("KCC")) continue;
    const auto coefficient = Acte::nombre(a.role(kDetailActe, o, Role::coefficient));
    if (coefficient && *coefficient != mtc) return 0;
  }
  return 1;
}

PREDICAT_REGLE(Acte_TableCMU) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (!un(colonne("TableCMU", a.code(), 1))) return 1;
  const auto tp = mode_tiers_payant(a);
  // Codes marked "1" in TableCMU need the C2S right together with a third-party payment mode above
  // 2, or no mode stated.
  return (a.drapeaux() & kDroitC2S) != 0 && (!tp || *tp > 2);
}

// These three codes are refused after a CS line whose qualifier starts with E. Later lines are not
// examined, so the order of entry matters.
PREDICAT_REGLE(Acte_MajorationDE) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (!dans_liste("MNP-MPC-MPJ", a.code())) return 1;
  for (const int32_t o : a.precedents_1610())
    if (a.role(kDetailActe, o, Role::code) == std::optional<std::string>("CS") &&
        premier(a.role(kDetailActe, o, Role::qualificatif)) == 'E')
      return 0;
  return 1;
}

PREDICAT_REGLE(Acte_ContratTarifaireTable2b) {
  ACTE;
  const std::string contexte = contexte_psbs(a);
  const auto liste = colonne("Table2b", a.code(), 1);
  if (!rempli(liste)) return 1;
  // The list names the contexts where the code is forbidden, so a match refuses the act. The
  // context is traced before this, even for codes that Table2b does not restrict.
  return Liste_ContientMasque(liste->c_str(), contexte.c_str(), contexte.size()) == 0;
}

PREDICAT_REGLE(Acte_CoefficientQuantite) {
  SEULEMENT(kDetailActe);
  ACTE;
  // Absent values count as 1 and pass; only a zero written in the invoice fails.
  return Acte::nombre(a.role(Role::coefficient)).value_or(1) != 0 &&
         Acte::nombre(a.role(Role::quantite)).value_or(1) != 0;
}

PREDICAT_REGLE(Acte_CoefficientCCAM) {
  SEULEMENT(kDetailActe);
  ACTE;
  // The coefficient is in hundredths, so 100 stands for 1.00. The act is not tested for being a
  // CCAM one: applied to another act, the rule would refuse a coefficient of 150.
  return Acte::nombre(a.role(Role::coefficient)).value_or(100) == 100 &&
         Acte::nombre(a.role(Role::quantite)).value_or(1) == 1;
}

PREDICAT_REGLE(Acte_LieuTabllieu) {
  SEULEMENT(kDetailActe);
  ACTE;
  const auto lieu_table = colonne("Tabllieu", a.code(), 1);
  const auto lieu = a.role(Role::domicile);
  // Only the first characters are compared, and an empty value on either side leaves nothing to
  // contradict.
  return !rempli(lieu_table) || !rempli(lieu) || (*lieu_table)[0] == (*lieu)[0];
}

PREDICAT_REGLE(Acte_ZoneIK) {
  SEULEMENT(kDetailIndemnites);
  ACTE;
  if (!dans_liste("IK-IKS-IKM", a.code())) return 1;
  // Refuses only when the practitioner's field holds an explicit 0; an absent field passes.
  return Acte::nombre(a.champ(kPraticien, 1, zone_facture::champ::kPraticienZoneIK)).value_or(1) != 0;
}

PREDICAT_REGLE(Acte_AgrementPS) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (!un(colonne("TableR10", a.code(), 1))) return 1;
  return Acte::nombre(a.champ(kPraticien, 1, zone_facture::champ::kPraticienAgrement1)).value_or(1) != 0;
}

// ---------------------------------------------------------------------------------------------
// Expense qualifiers.

PREDICAT_REGLE(Acte_HonorairesGratuit) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (premier(a.role(Role::qualificatif)) != 'G') return 1;
  // The qualifier G goes with no fee: an amount of 0 or a missing one passes, any other fails.
  return Acte::nombre(a.role(Role::honoraires)).value_or(0) == 0;
}

PREDICAT_REGLE(Acte_QualificatifTable7) {
  SEULEMENT(kDetailActe);
  ACTE;
  const char q = premier(a.role(Role::qualificatif));
  // The '\0' has to leave before std::strchr, which would find it at the end of kLettres and yield
  // column 10.
  if (q == '\0' || q == 'I') return 1;
  static constexpr char kLettres[] = "GFEDNAMBC";
  const char* p = std::strchr(kLettres, q);
  // The letter's place gives the column of Table7: G is 1, F is 2, N is 5, C is 9. A letter
  // outside the list reads column 4, the one of D.
  const int32_t n = p != nullptr ? static_cast<int32_t>(p - kLettres) + 1 : 4;
  return un(colonne("Table7", a.code(), n));
}

PREDICAT_REGLE(Acte_QualificatifAME) {
  ACTE;
  const auto q = a.role(Role::qualificatif);
  if ((a.drapeaux() & kDroitAME) == 0 || !q) return 1;
  // With the AME right, a qualifier field that is present must start with N or G. An empty one
  // fails, while an absent one has passed above.
  return !q->empty() && ((*q)[0] == 'N' || (*q)[0] == 'G');
}

PREDICAT_REGLE(Acte_QualificatifLieu) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (EstSpecialiteAM(a.specialite_facture()) == 0 || premier(a.role(Role::qualificatif)) != 'F')
    return 1;
  // For the specialities that EstSpecialiteAM recognises, the qualifier F is kept only if the
  // domicile field starts with 1.
  return premier(a.role(Role::domicile)) == '1';
}

PREDICAT_REGLE(Acte_QualificatifHN) {
  SEULEMENT(kDetailActe);
  ACTE;
  const auto q = a.role(Role::qualificatif);
  if (a.code() != "HN" || !q) return 1;
  return premier(q) == 'N';
}

PREDICAT_REGLE(Acte_HonorairesHN) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (a.code() != "HN") return 1;
  return Acte::nombre(a.role(Role::honoraires)).value_or(1) != 0;
}

PREDICAT_REGLE(Acte_QualificatifCMU) {
  SEULEMENT(kDetailActe);
  ACTE;
  const auto q = a.role(Role::qualificatif);
  if ((a.drapeaux() & kDroitC2S) == 0 || !q || q->empty()) return 1;
  // The empty qualifier was let through above, which also keeps '\0' away from std::strchr.
  return std::strchr("EDGNA", (*q)[0]) != nullptr;
}

PREDICAT_REGLE(Acte_QualificatifForfaitDentaire) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  if (EstCodeTabcodtr(code.c_str(), code.size()) == 0) return 1;
  if (premier(a.role(Role::qualificatif)) != 'N') return 0;
  // Passing has a side effect: the N qualifier answers the request that Acte_Depassement raised by
  // setting this bit. A line refused above leaves the bit set.
  EtatRegles() &= ~kEtatReglesQualificatifCMU;
  return 1;
}

PREDICAT_REGLE(Acte_QualificatifRefusDEP) {
  SEULEMENT(kDetailActe);
  ACTE;
  const int32_t o = a.entree().occurrence_bloc(zone, utilise, kEntentePrealable);
  // Only an agreement whose field 2 is exactly "9" concerns this rule. The qualifier must then
  // start with N or be absent; a present but empty one fails.
  if (o == 0 || a.champ(kEntentePrealable, o, 2) != std::optional<std::string>("9")) return 1;
  const auto q = a.role(Role::qualificatif);
  return !q || premier(q) == 'N';
}

// ---------------------------------------------------------------------------------------------
// Surcharges and calendar.

PREDICAT_REGLE(Acte_MajorationTable4) {
  SEULEMENT(kDetailActe);
  ACTE;
  const char m = premier(a.role(Role::jour));
  if (m != 'F' && m != 'N') return 1;
  // The surcharge is refused only by an explicit N in column 8, so a code unknown to Table4 may
  // carry it.
  return !non(colonne("Table4", a.code(), 8));
}

PREDICAT_REGLE(Acte_MajorationUrgence) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (premier(a.role(Role::jour)) != 'U') return 1;
  return !non(colonne("Table4_u", a.code(), 1));
}

PREDICAT_REGLE(Acte_MajorationPrevention) {
  SEULEMENT(kDetailActe);
  ACTE;
  const char m = premier(a.role(Role::jour));
  if (m != 'F' && m != 'N' && m != 'U') return 1;
  const ActeRegles e = a.entree();
  // An act without a readable scheme gives nullopt, which differs from 7, so it keeps its
  // surcharge.
  return Acte::nombre(a.champ(kActe, e.index, kIndexPrevention)) != std::optional<int64_t>(kActePrevention);
}

// Refuses a second surcharge on the same day in two separate cases: multiple acts listed in
// ActMult, then an act following a B line. Lines without a day letter are examined too, since '\0'
// passes the first test.
PREDICAT_REGLE(Acte_DeuxiemeMajoration) {
  SEULEMENT(kDetailActe);
  ACTE;
  const char m = premier(a.role(Role::jour));
  if (m != 'F' && m != 'N' && m != '\0') return 1;
  const std::string date = a.role(Role::date).value_or("").substr(0, 8);
  const auto meme_date = [&](int32_t o) {
    return a.role(kDetailActe, o, Role::date).value_or("").substr(0, 8) == date;
  };
  const ActeRegles e = a.entree();
  // Both acts must be marked "1" in ActMult, the current one flagged as multiple in its index
  // entry, and the earlier one must carry F or N on the same date.
  if (un(colonne("ActMult", a.code(), 1)) &&
      Acte::nombre(a.champ(kActe, e.index, kIndexActesMultiples)).value_or(0) != 0) {
    for (const int32_t o : a.precedents_1610()) {
      const char mo = premier(a.role(kDetailActe, o, Role::jour));
      if (meme_date(o) && (mo == 'F' || mo == 'N') &&
          un(colonne("ActMult", a.role(kDetailActe, o, Role::code).value_or(""), 1)))
        return 0;
    }
  }
  const std::string outrepasse = Ini_LireCle("KOB", "Outrepasse", "", Chemin_ProfilPrincipal(), 1024);
  // The profile can switch off the B test by listing "R14Mult_bio"; the ActMult test above has
  // already been applied and is not affected.
  if (dans_liste(outrepasse, "R14Mult_bio")) return 1;
  for (const int32_t o : a.precedents_1610())
    if (a.role(kDetailActe, o, Role::code) == std::optional<std::string>("B") && meme_date(o) &&
        Acte_AUnCode9004(o, zone, utilise) != 0)
      return 0;
  return 1;
}

PREDICAT_REGLE(Acte_DimancheFerie) {
  SEULEMENT(kDetailActe);
  ACTE;
  const auto texte = a.role(Role::date);
  if (premier(a.role(Role::jour)) != 'F' || !rempli(texte)) return 1;
  const int64_t d = date_lue(texte);
  if (d == 0) return 0;
  const int annee = static_cast<int>(d / 10000), mois = static_cast<int>(d / 100 % 100),
            jour = static_cast<int>(d % 100);
  const int semaine = JourDeLaSemaine(annee, mois, jour);
  // The letter F is accepted on weekday 0 and on public holidays. Weekday 6 is the last case,
  // accepted for specialities other than 19, 29 and 36.
  if (semaine == 0) return 1;
  char jjmmaaaa[16];
  // EstJourFerie is given the day first, with slashes: 20261225 becomes "25/12/2026".
  std::snprintf(jjmmaaaa, sizeof jjmmaaaa, "%02d/%02d/%04d", jour, mois, annee);
  if (EstJourFerie(jjmmaaaa) != 0) return 1;
  const int32_t s = a.specialite_facture();
  return semaine == 6 && s != 19 && s != 29 && s != 36;
}

PREDICAT_REGLE(Acte_MDFerie) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (a.code().rfind("MD", 0) != 0) return 1;
  // The line is taken from the end of the list, the last but one, and not from this act's
  // occurrence. The rule thus assumes that the MD act is the last one entered. With a single line
  // there is nothing before it.
  const int32_t avant = a.dernier_1610() - 1;
  if (avant < 1) return 1;
  return premier(a.role(kDetailActe, avant, Role::jour)) != 'F';
}

// ---------------------------------------------------------------------------------------------
// Age.

int32_t Acte_AgeMois(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise) {
  // The number is not needed to read a date by group and occurrence, hence the 0.
  const Acte a{zone, utilise, groupe, occurrence, 0};
  return mois_entames(Beneficiaire_DateNaissance(zone, utilise), date_lue(a.role(Role::date)));
}

int32_t Acte_MoisMaternite(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                           uint64_t utilise) {
  const Acte a{zone, utilise, groupe, occurrence, 0};
  // Counts from field 1 of the maternity group; 0 when either date is missing or unreadable, or
  // when the act is not later.
  return mois_entames(date_lue(a.champ(kNatureMaternite, 1, 1)), date_lue(a.role(Role::date)));
}

PREDICAT_REGLE(Acte_AgeTableRa) {
  if (groupe != kDetailActe && groupe != kDetailActe1620) return 1;
  ACTE;
  const std::string code = a.code();
  const char* table = "TableRa";
  int32_t mois = 0;
  // TableRam applies only if the invoice has the maternity group and the code has a line there.
  // Otherwise the age is counted from birth and TableRa is used.
  if (a.groupe_present(kNatureMaternite) && colonne("TableRam", code, 1)) {
    table = "TableRam";
    mois = Acte_MoisMaternite(groupe, occurrence, zone, utilise);
  } else {
    mois = Acte_AgeMois(groupe, occurrence, zone, utilise);
  }
  auto limites = colonne(table, code, 1);
  if (!limites) return 1;
  const auto deuxieme = colonne(table, code, 2);
  // A second column that is filled and not "Néant" replaces the first one entirely; the two are
  // not combined.
  if (rempli(deuxieme) && !neant(*deuxieme)) limites = deuxieme;
  const auto i = intervalle(limites);
  if (!i) return 1;
  // Limits are in years, mois in started months, hence the strict lower bound. For someone born on
  // 20200115, the act on 20260114 is in month 72 and the one on 20260115 in month 73: a lower
  // limit of 6 admits from the sixth birthday, an upper limit of 6 until the day before.
  return i->first * 12 < mois && mois <= i->second * 12;
}

PREDICAT_REGLE(Acte_DateNaissance) {
  ACTE;
  const int64_t n = Beneficiaire_DateNaissance(zone, utilise);
  if (n == 0) return 1;
  const int64_t d = date_lue(a.role(Role::date));
  // An unknown birth date has passed above, but an unreadable act date fails.
  return d != 0 && d >= n;
}

// ---------------------------------------------------------------------------------------------
// Dates.

PREDICAT_REGLE(Acte_DateAT) {
  ACTE;
  return compare_date(a, kNatureAccidentTravail);
}

PREDICAT_REGLE(Acte_DateAccidentDroitCommun) {
  ACTE;
  return compare_date(a, kNatureMaladie);
}

PREDICAT_REGLE(Acte_DateMaternite) {
  ACTE;
  if (!a.groupe_present(kNatureMaternite)) return 1;
  const int64_t m = date_lue(a.champ(kNatureMaternite, 1, 1));
  const int64_t d = date_lue(a.role(Role::date));
  // Stricter than compare_date: a maternity group whose date is empty fails here. An act on the
  // very day passes.
  return m != 0 && d != 0 && m <= d;
}

PREDICAT_REGLE(Acte_ChronologieDates) {
  ACTE;
  const ActeRegles p = entree_precedente(a);
  // The first act has nothing before it. The previous entry may be of any act group, so travel
  // lines take part in the chronology as well.
  if (numero < 2 || p.groupe == 0) return 1;
  const int64_t avant = date_lue(a.role(p.groupe, p.occurrence, Role::date));
  const int64_t d = date_lue(a.role(Role::date));
  return avant != 0 && d != 0 && avant <= d;
}

PREDICAT_REGLE(Acte_DatePrescription) {
  ACTE;
  const auto texte = a.role(Role::date);
  // An act without a date fails even on an invoice without a prescription, because this test comes
  // first.
  if (!rempli(texte)) return 0;
  const auto prescription = date_prescription(a);
  if (!prescription) return 1;
  const int64_t d = date_lue(texte), p = date_lue(prescription);
  return d != 0 && p != 0 && d >= p;
}

PREDICAT_REGLE(Acte_DateFacture) {
  ACTE;
  const auto facture = a.champ(kIdentification, 1, zone_facture::champ::kIdentificationDate);
  if (!facture) return 1;
  const int64_t d = date_lue(a.role(Role::date)), f = date_lue(facture);
  // An act dated the same day as the invoice passes; an unreadable date on either side fails.
  return d != 0 && f != 0 && d <= f;
}

PREDICAT_REGLE(Acte_DateAncienne) {
  ACTE;
  const auto facture = a.champ(kIdentification, 1, zone_facture::champ::kIdentificationDate);
  if (!facture) return 1;
  const int64_t d = date_lue(a.role(Role::date)), f = date_lue(facture);
  if (d == 0 || f == 0) return 0;
  const std::string n = Ini_LireCle(Ini_SectionParametres(), "maxDateFacture", "",
                                    Chemin_ProfilPrincipal(), 16);
  // A setting that is absent or not a number gives the default of 27 periods: 27 × 43200 is
  // 1166400 minutes, or 810 days. A gap of 810 days passes and one of 811 fails.
  const int64_t periodes = Acte::nombre(n).value_or(kPeriodesFactureDefaut);
  const int64_t ecart =
      static_cast<int64_t>(DateMinutesDepuis(static_cast<uint64_t>(f), 0, kAnneeMinutes)) -
      static_cast<int64_t>(DateMinutesDepuis(static_cast<uint64_t>(d), 0, kAnneeMinutes));
  return ecart <= periodes * kMinutesPeriode;
}

PREDICAT_REGLE(Acte_DateDEPSoins) {
  SEULEMENT(kDetailActe);
  ACTE;
  const int32_t o = a.entree().occurrence_bloc(zone, utilise, kEntentePrealable);
  if (o == 0) return 1;
  const int64_t e = date_lue(a.champ(kEntentePrealable, o, 3));
  const int64_t d = date_lue(a.role(Role::date));
  // An agreement block without a readable date fails here, unlike in Acte_DateDEPPrescription,
  // where an empty date passes.
  return e != 0 && d != 0 && e <= d;
}

PREDICAT_REGLE(Acte_DateDEPPrescription) {
  SEULEMENT(kDetailActe);
  ACTE;
  const int32_t o = a.entree().occurrence_bloc(zone, utilise, kEntentePrealable);
  if (o == 0) return 1;
  const auto entente = a.champ(kEntentePrealable, o, 3);
  const auto prescription = date_prescription(a);
  if (!rempli(entente) || !prescription) return 1;
  const int64_t e = date_lue(entente), p = date_lue(prescription);
  return e != 0 && p != 0 && e >= p;
}

PREDICAT_REGLE(Facture_DateNumeroAT) {
  ACTE;
  if (!a.groupe_present(kNatureAccidentTravail)) return 1;
  if (rempli(a.champ(kNatureAccidentTravail, 1, 1))) return 1;
  // Without an accident date, the accident number in field 2 is enough only when field 1 of the
  // fund group is 1.
  return Acte::nombre(a.champ(kCaisse, 1, 1)) == std::optional<int64_t>(1) &&
         rempli(a.champ(kNatureAccidentTravail, 1, 2));
}

PREDICAT_REGLE(Facture_CleNumeroAT) {
  ACTE;
  if (!rempli(a.champ(kNatureAccidentTravail, 1, 2))) return 1;
  // An invoice without an accident number has passed already; one with a number needs its key in
  // field 3.
  return cle_luhn(a, kNatureAccidentTravail, 2, 3);
}

PREDICAT_REGLE(Facture_DateMaternite) {
  ACTE;
  // Asks only that the date be filled; whether it is a real date not after the act is judged by
  // Acte_DateMaternite.
  return !a.groupe_present(kNatureMaternite) || rempli(a.champ(kNatureMaternite, 1, 1));
}

// ---------------------------------------------------------------------------------------------
// Travel allowances and ordering.

PREDICAT_REGLE(Acte_DeplacementPrestation) {
  ACTE;
  const int32_t o = acte_du_deplacement(a);
  // Turns the two constants into answers: kDeplacementRefuse gives 0, kDeplacementAdmis gives 1.
  if (o == kDeplacementRefuse || o == kDeplacementAdmis) return o == kDeplacementAdmis;
  const std::string code = a.role(kDetailActe, o, Role::code).value_or("");
  // For speciality 21 a coefficient listed in TableR12 is enough. It is compared as the text
  // stands in the invoice, not as a number. Otherwise column 7 of Table4 must allow travel.
  if (SpecialiteExecutant(kDetailActe, o, zone, utilise) == 21 &&
      dans_liste(colonne("TableR12", code, 1).value_or(""),
                 a.role(kDetailActe, o, Role::coefficient).value_or("")))
    return 1;
  return oui(colonne("Table4", code, 7));
}

PREDICAT_REGLE(Acte_DeplacementLieu) {
  ACTE;
  const int32_t o = acte_du_deplacement(a);
  if (o == kDeplacementRefuse || o == kDeplacementAdmis) return o == kDeplacementAdmis;
  return premier(a.role(kDetailActe, o, Role::domicile)) == '1';
}

PREDICAT_REGLE(Acte_OrdreDeplacement) {
  if (numero < 2 || groupe != kDetailActe1620) return 1;
  ACTE;
  // An act of 1620 may not directly follow an allowance line; only the entry just before it is
  // looked at.
  return entree_precedente(a).groupe != kDetailIndemnites;
}

PREDICAT_REGLE(Acte_DeplacementRedondant) {
  if (numero < 2 || groupe != kDetailActe1620) return 1;
  ACTE;
  // Two lines of 1620 may not follow each other directly; with another line between them this rule
  // does not object.
  return entree_precedente(a).groupe != kDetailActe1620;
}

// ---------------------------------------------------------------------------------------------
// Associations.

PREDICAT_REGLE(Acte_AssociationsObligatoires) {
  ACTE;
  const std::string code = a.code();
  const auto liste = colonne("Table12", code, 1);
  if (!rempli(liste)) return 1;
  // Searches all the lines of 1610, later ones included, so the answer can change from 0 to 1 as
  // further acts are entered.
  for (int32_t o = 1; KOB_Struct_exists(kDetailActe, o, zone, utilise) != 0; ++o)
    if (dans_liste(*liste, a.role(kDetailActe, o, Role::code).value_or(""))) return 1;
  static const std::string debut = "L'acte ";
  static const std::string milieu =
      " doit être associé aux actes (ou codes de regroupement CCAM) suivants : "_w1252.c_str();
  signaler(Regle_TexteActe(debut + code + milieu + *liste, numero), "Associations obligatoires d'actes");
  return 0;
}

PREDICAT_REGLE(Acte_AssociationsInterdites) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  const auto coefficient = a.role(Role::coefficient);
  if (code.empty() || !rempli(coefficient)) return 1;
  auto liste = colonne("Table12b", code, 1);
  // A second key narrows the ban to one coefficient: KC with coefficient 5000 is sought as
  // "KC&5000". It is tried only when the bare code has no list.
  if (!rempli(liste)) liste = colonne("Table12b", code + "&" + *coefficient, 1);
  if (!rempli(liste)) return 1;
  // Only earlier lines are examined, so a conflict is reported on the later of the two acts and
  // must be listed under that act's code.
  for (const int32_t o : a.precedents_1610()) {
    const auto c = a.role(kDetailActe, o, Role::code);
    const auto k = a.role(kDetailActe, o, Role::coefficient);
    if (!rempli(c) || !rempli(k)) continue;
    if (!dans_liste(*liste, *c) && !dans_liste(*liste, *c + "&" + *k)) continue;
    std::string montree = *liste;
    // The '&' of the keys is replaced only in the copy shown to the user; the search keeps using
    // the original list.
    std::replace(montree.begin(), montree.end(), '&', ' ');
    static const std::string debut = "L'acte ";
    static const std::string milieu =
        " est incompatible avec les actes (ou codes de regroupement CCAM) suivants : ";
    static const std::string titre = "Associations d'actes non autorisées"_w1252.c_str();
    signaler(Regle_TexteActe(debut + code + milieu + montree, numero), titre);
    return 0;
  }
  return 1;
}

PREDICAT_REGLE(Acte_ForfaitDentaireCMU) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  const char* liste = nullptr;
  const char* table = nullptr;
  if (dans_liste("FDA-FDC-FDR-FPC", code)) {
    liste = "PRO-SPR-PDA-PFE-PFM-ADP-PAR";
    table = "Fdprot";
  } else if (dans_liste("FDO-FPO", code)) {
    liste = "TO-ORT-TOR";
    table = "Fdorto";
  } else {
    return 1;
  }
  // The package must directly follow the act it covers, so it cannot be the first line of 1610.
  if (occurrence < 2) return 0;
  const std::string avant = a.role(kDetailActe, occurrence - 1, Role::code).value_or("");
  if (avant.empty()) return 0;
  // The table decides with "1" or "0"; the built-in list serves only for codes it does not settle.
  const char c = premier(colonne(table, avant, 1));
  if (c == '1') return 1;
  if (c == '0') return 0;
  return dans_liste(liste, avant);
}

// ---------------------------------------------------------------------------------------------
// Tiers payant.

PREDICAT_REGLE(Acte_TiersPayantCoordonne) {
  ACTE;
  const int64_t t = mode_tiers_payant(a).value_or(0);
  const int64_t drapeaux = a.drapeaux();
  const bool accident = a.groupe_present(kNatureAccidentTravail);
  // In a work accident only the modes 2 and 3 are accepted. A missing mode reads as 0 and is
  // refused.
  int32_t r = accident && t != 2 && t != 3 ? 0 : 1;
  static const std::string non_selectionne = "Tiers-payant AMO et/ou AMC non sélectionné"_w1252.c_str();
  static const std::string titre_acs = "Bénéficiaire en TPi ACS"_w1252.c_str();
  // This case only warns; the result stays as it was.
  if ((drapeaux & kDroitC2S) != 0 && !accident && t != 3)
    signaler(non_selectionne, "Bénéficiaire en CMU-C"_w1252.c_str());
  const int64_t acs = kDroitACSContratA | kDroitACSContratB | kDroitACSContratC;
  // Concerns holders of any of the three ACS contracts, unless the classic management flag is set
  // as well.
  if ((t == 3 || t == 4) && (drapeaux & acs) != 0 && (drapeaux & kDroitGestionClassiqueACS) == 0) {
    const std::string code = a.code();
    if (EstCodeTabcodop(code.c_str(), code.size()) != 0 ||
        EstCodeTabcodau(code.c_str(), code.size()) != 0) {
      static const std::string optique =
          "Acte d'optique ou d'audioprohèse ne pouvant être géré en TP coordonné"_w1252.c_str();
      signaler(optique, titre_acs);
      r = 0;
    }
    // Limited to occurrence 1 so that the warning is not repeated for each further line. It leaves
    // the result unchanged.
    if (t == 4 && occurrence == 1) signaler(non_selectionne, titre_acs);
  }
  return r;
}

PREDICAT_REGLE(Acte_TiersPayantTable2p) {
  ACTE;
  if (!un(colonne("Table2p", a.code(), 1))) return 1;
  const auto t = mode_tiers_payant(a);
  if (!t || *t == 2 || *t == 3) return 1;
  static const std::string texte = "Tiers-payant AMO et/ou AMC non sélectionné"_w1252.c_str();
  signaler(texte, "Acte normalement associé au contexte de tiers-payant"_w1252.c_str());
  // The warning has been issued in either case; Regles_Arret decides whether it also refuses the
  // act.
  return Regles_Arret() == 0;
}

// ---------------------------------------------------------------------------------------------
// Fees.

PREDICAT_REGLE(Acte_TarifOpposable) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string code = a.code();
  const int64_t coefficient = Acte::nombre(a.role(Role::coefficient)).value_or(100);
  const int64_t quantite = Acte::nombre(a.role(Role::quantite)).value_or(1);
  // The coefficient is in hundredths: a tariff of 2500, quantity 1 and coefficient 150 allow 3750.
  // A result of 0 means there is no tariff to compare with, and the act passes below.
  const int64_t permis = arrondi(tarif(a, groupe, occurrence, code, kTarifActe) * quantite * coefficient, 100);
  const auto honoraires = Acte::nombre(a.role(Role::honoraires));
  if (!honoraires || permis == 0 || *honoraires <= permis) return 1;
  // A fee above the tariff is refused only for the codes marked "1" in Table2c.
  return !un(colonne("Table2c", code, 1));
}

// Returns 1 as soon as a code was found, even if no limit was; the caller must therefore test
// limite for 0. The output is reset first, so a failure after that leaves no old values in it.
int32_t Acte_LirePrixLimiteVente(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                 uint64_t utilise, PrixLimiteVente* sortie) {
  if (sortie == nullptr) return 0;
  *sortie = PrixLimiteVente{};
  const Acte a{zone, utilise, groupe, occurrence, 0};
  // An LPP block takes precedence over the act's own code and brings the number of units, 1 when
  // not stated.
  const int32_t lpp = a.entree().occurrence_bloc(zone, utilise, kLPP);
  if (lpp != 0) {
    sortie->code = a.champ(kLPP, lpp, 2).value_or("");
    sortie->unites = Acte::nombre(a.champ(kLPP, lpp, 8)).value_or(1);
  } else {
    sortie->code = a.code();
  }
  if (sortie->code.empty()) return 0;
  char table[16] = "Lpp";
  char propre[16];
  // A table of the fund's own replaces the general one as a whole when it exists: fund 12 looks
  // for "Lpp_012". A code missing from it is not sought again in "Lpp".
  std::snprintf(propre, sizeof propre, "Lpp_%03d", CaisseExecutant(groupe, occurrence, zone, utilise));
  if (Table_Existe(propre) != 0) std::snprintf(table, sizeof table, "%s", propre);
  char limite[64] = {};
  const int64_t date = date_lue(a.role(Role::date));
  if (Table_LirePeriode(sortie->code.c_str(), sortie->code.size(), 7, table, limite, sizeof limite,
                        5, static_cast<uint32_t>(date)) != 0)
    sortie->limite = Acte::nombre(std::string(limite)).value_or(0);
  return 1;
}

PREDICAT_REGLE(Acte_PrixLimiteVente) {
  SEULEMENT(kDetailActe);
  ACTE;
  if (EstSpecialiteFR(a.specialite_facture()) == 0) return 1;
  PrixLimiteVente p;
  if (Acte_LirePrixLimiteVente(groupe, occurrence, zone, utilise, &p) == 0 || p.limite == 0) return 1;
  const auto honoraires = Acte::nombre(a.role(Role::honoraires));
  // The limit is per unit: 1500 with 2 units admits a fee up to 3000. A line without a fee passes.
  return !honoraires || p.limite * p.unites >= *honoraires;
}

// Weighs a fee against tariff plus surcharge, but only in the contexts that column 2 of Table2b
// names for the code. Excess is then excused by a qualifier, or by dental care under C2S or after
// a work accident; otherwise the act is refused.
PREDICAT_REGLE(Acte_Depassement) {
  SEULEMENT(kDetailActe);
  ACTE;
  const std::string contexte = contexte_psbs(a);
  const std::string code_acte = a.code();
  const auto refus = colonne("Table2b", code_acte, 2);
  if (!rempli(refus) ||
      Liste_ContientMasque(refus->c_str(), contexte.c_str(), contexte.size()) == 0)
    return 1;
  // The act whose fee is weighed: this one, or the last act of its associated acts.
  int32_t o = occurrence;
  // The loop does not stop at the first match, so the last associated line is the one kept.
  // Without a match the act itself is weighed.
  if (const auto associes = colonne("Table12", code_acte, 1); rempli(associes))
    for (int32_t i = 1; KOB_Struct_exists(kDetailActe, i, zone, utilise) != 0; ++i)
      if (dans_liste(*associes, a.role(kDetailActe, i, Role::code).value_or(""))) o = i;
  const std::string code = a.role(kDetailActe, o, Role::code).value_or("");
  static const std::string evaluation = "\nEvaluation dépassement sur : "_w1252.c_str();
  Fen_AjouterChaine(Fen_Trace(), (evaluation + code).c_str());
  const int64_t coefficient = Acte::nombre(a.role(kDetailActe, o, Role::coefficient)).value_or(100);
  const int64_t quantite = Acte::nombre(a.role(kDetailActe, o, Role::quantite)).value_or(1);
  const char qualificatif = premier(a.role(kDetailActe, o, Role::qualificatif));
  const auto honoraires = Acte::nombre(a.role(kDetailActe, o, Role::honoraires));
  const char* c = code.c_str();
  const uint64_t l = code.size();
  int64_t base = 0;
  // These codes have no tariff to compare with, so their own fee serves as the base. For HN it has
  // no effect, as the allowed amount is set to 0 further down.
  if (code == "HN" || EstCodeTabcodtr(c, l) != 0) {
    base = honoraires.value_or(0);
  } else if (EstCodeProduitLPP(c, l) != 0 || EstCodeTablgh(c, l) != 0 ||
             EstActeComplement(c, l) != 0) {
    return 1;
  } else {
    base = tarif(a, kDetailActe, o, code, kTarifActe);
  }
  int64_t majoration = 0;
  const char lettre = premier(a.role(kDetailActe, o, Role::jour));
  if (lettre == 'F' || lettre == 'N') {
    majoration = tarif(a, kDetailActe, o, code, lettre == 'F' ? kTarifMajorationFerie : kTarifMajorationNuit);
    // For category 2 the value read is a percentage, which has to be turned into an amount from
    // the coefficient and the base before it is added.
    if (Acte_CategorieMajoration(c, l, static_cast<int32_t>(coefficient)) == 2)
      majoration = lettre == 'F' ? Majoration_FeriePourcentage(majoration, coefficient, base)
                                 : Majoration_NuitPourcentage(majoration, coefficient, base);
  } else if (lettre == 'U') {
    majoration = Acte::nombre(a.champ(kPraticien, 1, zone_facture::champ::kPraticienConvention)).value_or(0) != 0
                     ? kMajorationUrgence
                     : 0;
  }
  // With base 2500, coefficient 100, quantity 1 and an urgent act under convention, 2260 + 2500
  // gives 4760. HN and the qualifier N allow 0, so any positive fee counts as excess and needs the
  // justification tested next.
  const int64_t permis = code == "HN" || qualificatif == 'N'
                             ? 0
                             : majoration + arrondi(coefficient * quantite * base, 100);
  if (!honoraires || *honoraires <= permis) return 1;
  // One of these letters justifies the excess. The '\0' is excluded first because std::strchr
  // would find it.
  if (qualificatif != '\0' && std::strchr("NFEDAMBC", qualificatif) != nullptr) return 1;
  const int32_t specialite = a.specialite_executant();
  if ((a.drapeaux() & kDroitC2S) != 0 && (specialite == 18 || specialite == 19 || specialite == 36)) {
    for (int32_t i = 1; KOB_Struct_exists(kDetailActe, i, zone, utilise) != 0; ++i)
      if (TablDent_ActeDentaire(a.role(kDetailActe, i, Role::code).value_or("").c_str()) != 0) {
        // The excess is accepted for now and the bit records that a qualifier is still expected;
        // Acte_QualificatifForfaitDentaire clears it on a line with N. One dental act anywhere in
        // 1610 is enough.
        EtatRegles() |= kEtatReglesQualificatifCMU;
        return 1;
      }
  }
  // Last excuse: a dental act by a dental speciality on a work accident invoice. Any other excess
  // gives 0.
  return a.groupe_present(kNatureAccidentTravail) && EstSpecialiteDentaire(specialite) != 0 &&
         TablDent_ActeDentaire(code.c_str()) != 0;
}
