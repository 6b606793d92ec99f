/*
 * Answers questions about one beneficiary's coverage by reading numbered group and field pairs of
 * the card's rights zone, with nothing decoded ahead of the call. A public function typically
 * builds the block of the given rank with DuBeneficiaire, picks a field or period in it, and turns
 * that into a flag, a character, a label or a pointer into the zone. Period searches on groups 105
 * and 106 share chercher_periode, and the ...Reference functions only supply DateReference() to
 * their dated counterpart. The one state kept between calls is the pair of AMC period texts:
 * Beneficiaire_DroitsAMC writes them, so they must be cleared before that call and read after it.
 */
#include "couverture.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "beneficiaires.h"
#include "bloc_beneficiaire.h"
#include "cp1252.h"
#include "zone_facture_format.h"

using namespace thelvane::cp1252;
using namespace bloc_beneficiaire;
namespace d = zone_facture::droits;

namespace {

// Organism numbers the family recognises.
constexpr std::string_view kC2SGereeRO = "99999997";
constexpr std::string_view kC2SReferencee = "88888888";
constexpr std::string_view kSortantC2S = "55555551";
constexpr std::string_view kAME = "75500017";
constexpr std::string_view kACSContratA = "11111119";
constexpr std::string_view kACSContratB = "22222228";
constexpr std::string_view kACSContratC = "33333337";
constexpr std::string_view kSansAMC = "00000000";

// The organism number of group 107 is taken on at most 16 characters.
constexpr uint64_t kLongueurOrganisme = 16;
// Applies to 109/1 and 107/5 in Beneficiaire_NumeroAMC; it is a maximum, so a shorter number
// passes whole.
constexpr uint64_t kLongueurNumeroAMC = 11;

// The AMC period texts, filled as Beneficiaire_DroitsAMC reads period bounds and shown in the
// messages of the complementary rights checks, which clear them first.
struct TextesAMC {
  char debut[11] = {};
  char fin[11] = {};
};

// One pair for the whole process, whatever the rank or zone: a later rights check overwrites the
// bounds of an earlier one. Being static, it keeps the pointers given out by the two accessors
// valid between calls.
TextesAMC& textes_amc() {
  static TextesAMC t;
  return t;
}

// "JJ/MM/AAAA" of an AAAAMMJJ number.
void ecrire_date(char (&texte)[11], uint32_t date) {
  // 20240315 gives 15, then 202403 % 100 = 3, then 2024: "15/03/2024". The modulos hold each part
  // to its width, so any value fits the ten characters and terminator; 0 gives "00/00/0000".
  std::snprintf(texte, sizeof texte, "%02u/%02u/%04u", date % 100, date / 100 % 100,
                date / 10000 % 10000);
}

// A bound read into its text: an absent field leaves the text as it was and reads 0.
uint32_t lire_borne(const Champ& c, char (&texte)[11]) {
  if (!c.present) return 0;
  // A field that is present but not numeric also yields 0, yet it does replace the text, with
  // "00/00/0000".
  const uint32_t date = LireDate(c);
  ecrire_date(texte, date);
  return date;
}

// Only the length in the local copy is lowered; the data still points into the zone, which stays
// unmodified.
Champ organisme(const Bloc& b) {
  Champ o = b.champ(d::kAMC, 1);
  if (o.longueur > kLongueurOrganisme) o.longueur = kLongueurOrganisme;
  return o;
}

// An absent or unreadable 104/15 becomes 0, a value no caller tests for, so it behaves as "no
// code".
uint64_t code_service(const Bloc& b) { return LireNombre(b.champ(d::kBeneficiaire, 15)).value_or(0); }

// The service code's own period (104/16, 104/17) contains the date.
bool periode_service(const Bloc& b, uint32_t date) {
  // With neither bound on the card both sides are open, so every date but 0 falls inside.
  return Contient(LireDate(b.champ(d::kBeneficiaire, 16)), LireDate(b.champ(d::kBeneficiaire, 17)),
                  date);
}

// The periods of group g in card order, from occurrence 1 while fields 1 and 2 are present; the
// first that contains the date and that `retenir` accepts.
template <class Retenir>
Groupe chercher_periode(const Bloc& b, int32_t g, uint32_t date, Retenir&& retenir) {
  // `retenir` is asked only about a period that contains the date. When it refuses, the scan goes
  // on, so a later overlapping period can still answer.
  for (Groupe p = b.occurrence(g, 1); p; p = b.suivante(p)) {
    const Champ debut = p.champ(1), fin = p.champ(2);
    // Presence is tested, not content: an empty bound leaves its side open, but a missing one ends
    // the scan and the occurrences after it are not looked at.
    if (!debut.present || !fin.present) break;
    if (Contient(LireDate(debut), LireDate(fin), date) && retenir(p)) return p;
  }
  return {};
}

// Field n of the first group 106 period that contains the date and has that field.
int32_t code_periode_106(int32_t rang, const uint8_t* zone, uint64_t utilise, uint32_t date,
                         int32_t n, const uint8_t** champ, uint64_t* longueur) {
  // The filter asks only that field n be present, so a period holding it empty is still chosen
  // ahead of a later one with a value.
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  const Groupe p = chercher_periode(b, d::kPeriodeCouverture, date,
                                    [n](const Groupe& g) { return g.champ(n).present; });
  if (!p) return 0;
  const Champ c = p.champ(n);
  // Both outputs are optional, and neither is written when the answer is 0: the caller must test
  // the result before using them.
  if (champ != nullptr) *champ = c.donnees;
  if (longueur != nullptr) *longueur = c.longueur;
  return 1;
}

int32_t lire_champ(int32_t rang, const uint8_t* zone, uint64_t utilise, int32_t g, int32_t n,
                   const uint8_t** champ, uint64_t* longueur) {
  const Champ c = DuBeneficiaire(rang, zone, utilise).champ(g, n);
  if (!c.present) return 0;
  if (champ != nullptr) *champ = c.donnees;
  if (longueur != nullptr) *longueur = c.longueur;
  return 1;
}

// A label goes into the caller's buffer only when it fits with its terminator.
void copier_libelle(char* libelle, std::size_t taille, std::string_view texte) {
  // The comparison is >= to keep a byte for the terminator: the six characters of "C.2.S." need a
  // size of at least 7. A text too long is dropped whole, not cut.
  if (libelle == nullptr || texte.size() >= taille) return;
  std::memcpy(libelle, texte.data(), texte.size());
  libelle[texte.size()] = '\0';
}

void vider(char* libelle, std::size_t taille) {
  if (libelle != nullptr && taille != 0) libelle[0] = '\0';
}

// The régimes of the special scheme whose AMC rights hold without a period.
bool regime_special(uint64_t regime, uint64_t caisse, uint64_t centre) {
  // 91 to 96 qualify whatever the other two numbers. 99 needs centre 609 with any caisse, or
  // centre 613 with caisse 281 or 441: 99/281/613 qualifies, 99/282/613 does not.
  if (regime >= 91 && regime <= 96) return true;
  if (regime != 99) return false;
  return centre == 609 || (centre == 613 && (caisse == 281 || caisse == 441));
}

// Takes two blocks because the insured person's group 101 is read from the whole zone, while group
// 107 belongs to the beneficiary.
bool cas_regime_special(const Bloc& zone_entiere, const Bloc& b) {
  if (!Egal(zone_entiere.champ(d::kAssure, 3), "")) return false;
  if (!b.champ(d::kAMC, 1).rempli() || !Egal(b.champ(d::kAMC, 2), "O")) return false;
  const auto regime = LireNombre(zone_entiere.champ(d::kAssure, 10));
  const auto caisse = LireNombre(zone_entiere.champ(d::kAssure, 11));
  const auto centre = LireNombre(zone_entiere.champ(d::kAssure, 12));
  // All three numbers must be readable: a missing one refuses the case instead of counting as 0.
  // The tests also come before the dereferences, which need a value.
  return regime && caisse && centre && regime_special(*regime, *caisse, *centre);
}

// The treatment indicator of the complementary insurer: 107/3 with a group 107, else 109/4.
std::optional<uint64_t> indicateur_traitement(const Bloc& b) {
  // The presence of group 107 settles the source: if its field 3 is unreadable the result is
  // empty, with no second try on 109/4.
  if (b.contient_groupe(d::kAMC)) return LireNombre(b.champ(d::kAMC, 3));
  if (b.contient_groupe(d::kMutuelle)) return LireNombre(b.champ(d::kMutuelle, 4));
  return std::nullopt;
}

bool entre(uint64_t v, uint64_t bas, uint64_t haut) { return v >= bas && v <= haut; }

}  // namespace

int32_t Beneficiaire_DroitsAMO(int32_t rang, const uint8_t* zone, uint64_t utilise, uint32_t date) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  return chercher_periode(b, d::kPeriodeAMO, date, [](const Groupe&) { return true; }) ? 1 : 0;
}

int32_t Beneficiaire_DroitsAMOReference(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return Beneficiaire_DroitsAMO(rang, zone, utilise, DateReference());
}

int32_t Beneficiaire_CodeCouverture(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                    uint32_t date, const uint8_t** champ, uint64_t* longueur) {
  return code_periode_106(rang, zone, utilise, date, 3, champ, longueur);
}

int32_t Beneficiaire_CodeCouvertureReference(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                             const uint8_t** champ, uint64_t* longueur) {
  return Beneficiaire_CodeCouverture(rang, zone, utilise, DateReference(), champ, longueur);
}

int32_t Beneficiaire_CodeService(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                 uint32_t date, const uint8_t** champ, uint64_t* longueur) {
  return code_periode_106(rang, zone, utilise, date, 4, champ, longueur);
}

int32_t Beneficiaire_CodeServiceReference(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                          const uint8_t** champ, uint64_t* longueur) {
  return Beneficiaire_CodeService(rang, zone, utilise, DateReference(), champ, longueur);
}

int32_t Beneficiaire_CodeServicePresent(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                        uint32_t date) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  // Asks for a filled field 4, where Beneficiaire_CodeService accepts one merely present: a period
  // with an empty code is passed over and a later one can answer.
  return chercher_periode(b, d::kPeriodeCouverture, date,
                          [](const Groupe& g) { return g.champ(4).rempli(); })
             ? 1
             : 0;
}

// The sources are tried in order and the first that settles the question returns. Three paths
// reach the service code at the end: a group 107 without any group 108, a group 109 whose period
// misses the date, and neither group 107 nor 109.
int32_t Beneficiaire_DroitsAMC(int32_t rang, const uint8_t* zone, uint64_t utilise, uint32_t date) {
  TextesAMC& t = textes_amc();
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  if (b.contient_groupe(d::kAMC)) {
    if (cas_regime_special(Zone(zone, utilise), b)) {
      // Rights of the special scheme hold without a period, except under C2S and for a child
      // of 16 or more, whose AMC period ends at the date asked.
      const bool c2s = Beneficiaire_LibelleC2S(rang, zone, utilise, 0, nullptr, 0) != 0;
      // The age is counted at the working date, not at `date`, so asking about another day does
      // not change this test.
      const bool grand_enfant = Beneficiaire_EstEnfant(rang, zone, utilise) != 0 &&
                                Beneficiaire_Age(rang, zone, utilise) >= 16;
      // This answer reads no bound, so both period texts stay as the caller left them.
      if (!c2s && !grand_enfant) return 1;
      // Sets only the text shown to the user. The periods below still decide the answer, and an
      // end bound read there replaces this one.
      ecrire_date(t.fin, date);
    }
    // With complementary periods, they alone answer; without, the service code does.
    if (b.contient_groupe(d::kPeriodeAMC)) {
      // Only a missing end stops this scan; a missing start leaves that side open, whereas
      // chercher_periode stops on either.
      for (Groupe p = b.occurrence(d::kPeriodeAMC, 1); p; p = b.suivante(p)) {
        if (!p.champ(2).present) break;
        const uint32_t debut = lire_borne(p.champ(1), t.debut);
        // Each turn rewrites the texts with the bounds it finds, so after a refusal they show the
        // last ones read rather than nothing.
        const uint32_t fin = lire_borne(p.champ(2), t.fin);
        if (Contient(debut, fin, date)) return 1;
      }
      // Returning here keeps the service code from granting rights that the group 108 periods
      // refuse.
      return 0;
    }
  } else if (b.contient_groupe(d::kMutuelle)) {
    const uint32_t debut = lire_borne(b.champ(d::kMutuelle, 5), t.debut);
    const uint32_t fin = lire_borne(b.champ(d::kMutuelle, 6), t.fin);
    // A miss does not answer 0 yet: control goes on to the service code, whose bounds, when
    // present, then replace those of group 109 in the texts.
    if (Contient(debut, fin, date)) return 1;
  }
  // The service code's period stands for the AMC rights of the codes that carry them.
  const auto service = LireNombre(b.champ(d::kBeneficiaire, 15));
  if (!service) return 0;
  switch (*service) {
    // Any other code, 11 included, returns before its period is read and so leaves the texts
    // alone.
    case 1: case 2: case 3: case 10: case 12: case 13: case 14: break;
    default: return 0;
  }
  const uint32_t debut = lire_borne(b.champ(d::kBeneficiaire, 16), t.debut);
  const uint32_t fin = lire_borne(b.champ(d::kBeneficiaire, 17), t.fin);
  return Contient(debut, fin, date) ? 1 : 0;
}

int32_t Beneficiaire_DroitsAMCReference(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return Beneficiaire_DroitsAMC(rang, zone, utilise, DateReference());
}

char* Beneficiaire_DateDebutAMC() { return textes_amc().debut; }
char* Beneficiaire_DateFinAMC() { return textes_amc().fin; }

int32_t Beneficiaire_PeriodeAMC109(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                   uint32_t date, int32_t force) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  const Groupe g = b.occurrence(d::kMutuelle, 1);
  if (!g) return 0;
  // `force` waives the date only; the group 109 must exist all the same.
  if (force != 0) return 1;
  // Uses LireDate rather than lire_borne so that this check leaves the shared AMC texts untouched.
  return Contient(LireDate(g.champ(5)), LireDate(g.champ(6)), date) ? 1 : 0;
}

int32_t Beneficiaire_PeriodeAMC109Reference(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                            int32_t force) {
  return Beneficiaire_PeriodeAMC109(rang, zone, utilise, DateReference(), force);
}

int32_t Beneficiaire_LireChamp107(int32_t rang, const uint8_t* zone, uint64_t utilise, int32_t n,
                                  const uint8_t** champ, uint64_t* longueur) {
  return lire_champ(rang, zone, utilise, d::kAMC, n, champ, longueur);
}

int32_t Beneficiaire_LireChamp109(int32_t rang, const uint8_t* zone, uint64_t utilise, int32_t n,
                                  const uint8_t** champ, uint64_t* longueur) {
  return lire_champ(rang, zone, utilise, d::kMutuelle, n, champ, longueur);
}

int32_t Beneficiaire_LireChamp112(int32_t rang, const uint8_t* zone, uint64_t utilise, int32_t n,
                                  const uint8_t** champ, uint64_t* longueur) {
  return lire_champ(rang, zone, utilise, d::kIndicateurs, n, champ, longueur);
}

char Beneficiaire_IndicateurAMC(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return DuBeneficiaire(rang, zone, utilise).champ(d::kIndicateurs, 3).premier();
}

char Beneficiaire_TypeAMC(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  if (b.contient_groupe(d::kAMC)) return 'U';
  if (b.contient_groupe(d::kMutuelle)) return 'S';
  // Reached only without group 107 or 109. The code counts even outside its own period, unlike in
  // Beneficiaire_TypeACS.
  switch (code_service(b)) {
    case 1: case 2: case 3: case 10: return 'U';
    // This is the null character, not the digit '0'.
    default: return 0;
  }
}

void Beneficiaire_NumeroAMC(int32_t rang, const uint8_t* zone, uint64_t utilise, char* numero,
                            std::size_t taille) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  // Group 109 comes first here, the reverse of Beneficiaire_TypeAMC. The test is on content, so an
  // empty 109/1 falls through to group 107, and `largeur` must change along with the field chosen.
  Champ c = b.champ(d::kMutuelle, 1);
  uint64_t largeur = kLongueurNumeroAMC;
  if (!c.rempli()) {
    c = organisme(b);
    largeur = kLongueurOrganisme;
    if (!c.rempli()) {
      c = b.champ(d::kAMC, 5);
      largeur = kLongueurNumeroAMC;
    }
  }
  if (!c.rempli()) {
    vider(numero, taille);
    return;
  }
  std::string_view texte = c.texte();
  // The cut comes before the copy, so it is the shortened text that must fit: a 14-character 109/1
  // becomes 11 characters and needs a 12-byte buffer.
  if (texte.size() > largeur) texte = texte.substr(0, largeur);
  copier_libelle(numero, taille, texte);
}

int32_t Beneficiaire_GestionUnique(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return DuBeneficiaire(rang, zone, utilise).champ(d::kAMC, 6).premier() == 'U' ? 1 : 0;
}

int32_t Beneficiaire_TraitementAMC6(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  // Looks at the first character alone, so "6" and "63" both match.
  return DuBeneficiaire(rang, zone, utilise).champ(d::kMutuelle, 4).premier() == '6' ? 1 : 0;
}

int32_t Beneficiaire_OrganismeAMCNul(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return Egal(organisme(DuBeneficiaire(rang, zone, utilise)), kSansAMC) ? 1 : 0;
}

int32_t Beneficiaire_TPAMCAutorise(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const auto i = indicateur_traitement(DuBeneficiaire(rang, zone, utilise));
  if (!i) return 1;
  const uint64_t v = *i;
  // This list and that of Beneficiaire_HorsTPAMCAutorise overlap without being opposites: 35 is
  // allowed by both, 25 only here, 15 only there, and 45 by neither.
  return v == 1 || v == 2 || entre(v, 20, 39) || entre(v, 60, 79) || v == 99 ? 1 : 0;
}

int32_t Beneficiaire_HorsTPAMCAutorise(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const auto i = indicateur_traitement(DuBeneficiaire(rang, zone, utilise));
  if (!i) return 1;
  const uint64_t v = *i;
  return v == 1 || v == 2 || entre(v, 10, 19) || entre(v, 30, 39) || v == 99 ? 1 : 0;
}

int32_t Beneficiaire_DREAutorisee(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const auto i = LireNombre(DuBeneficiaire(rang, zone, utilise).champ(d::kMutuelle, 4));
  // Unlike the two checks above, an unreadable 109/4 refuses, and 107/3 is not consulted. 21
  // passes; 20 and 0 do not.
  return i && *i % 10 != 0 ? 1 : 0;
}

int32_t Beneficiaire_DRERectificativeAutorisee(int32_t rang, const uint8_t* zone,
                                               uint64_t utilise) {
  const auto i = LireNombre(DuBeneficiaire(rang, zone, utilise).champ(d::kMutuelle, 4));
  // 13 and 63 pass. Whatever passes here also passes Beneficiaire_DREAutorisee, since a last digit
  // of 3 is not 0.
  return i && *i % 10 == 3 ? 1 : 0;
}

int32_t Beneficiaire_LibelleC2S(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                int32_t drapeaux, char* libelle, std::size_t taille) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  const uint64_t s = code_service(b);
  const Champ o = organisme(b);
  const char u = b.champ(d::kAMC, 6).premier();
  const char t = b.champ(d::kMutuelle, 4).premier();
  // A single sign is enough, and the service code counts without regard to its period.
  const bool c2s = (drapeaux & 1) != 0 || s == 1 || s == 2 || s == 3 || s == 10 || u == 'U' ||
                   Egal(o, kC2SGereeRO) || Egal(o, kC2SReferencee) || Egal(o, kSortantC2S) ||
                   t == '6';
  // A null buffer makes this a plain question, which is how Beneficiaire_DroitsAMC calls it.
  if (libelle == nullptr) return c2s ? 1 : 0;
  if (!c2s) {
    vider(libelle, taille);
    return 0;
  }
  // Stays as the label when the case rests only on the flag, 107/6 or 109/4, which do not tell the
  // kinds apart.
  std::string_view texte = "C.2.S.";
  // The order decides when the signs disagree: organism 88888888 with service code 1 gets this
  // first label.
  if (Egal(o, kC2SGereeRO) || s == 1)
    texte = "C.2.S-gérée_par_le_R.O. "_w1252.vue();
  else if (Egal(o, kC2SReferencee) || s == 2 || s == 3)
    texte = "C.2.S.-référencée "_w1252.vue();
  else if (Egal(o, kSortantC2S) || s == 10)
    texte = "Sortant-C.2.S ";
  copier_libelle(libelle, taille, texte);
  // The answer is 1 even when the label did not fit and the buffer was left alone.
  return 1;
}

int32_t Beneficiaire_EstC2SGereeRO(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  const char c = b.champ(d::kIndicateurs, 3).premier();
  const Champ o = organisme(b);
  // Comes first because it overrides the rest: a '1' here refuses even with service code 10 or
  // organism 55555551.
  if (c == '1') return 0;
  if (code_service(b) == 10 && !Egal(o, kC2SGereeRO)) return 1;
  if (c == '2' && !Egal(o, kC2SGereeRO)) return 1;
  return Egal(o, kSortantC2S) ? 1 : 0;
}

int32_t Beneficiaire_EstAME(int32_t rang, const uint8_t* zone, uint64_t utilise, char* libelle,
                            std::size_t taille) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  if (!Egal(organisme(b), kAME)) {
    vider(libelle, taille);
    return 0;
  }
  // Read only once the organism has matched: a "C" in 112/6 does not make an AME case by itself.
  if (Egal(b.champ(d::kIndicateurs, 6), "C")) {
    copier_libelle(libelle, taille, "75500017-AME_compl. ");
    return 2;
  }
  copier_libelle(libelle, taille, "75500017-AME ");
  return 1;
}

int32_t Beneficiaire_TypeACS(int32_t rang, const uint8_t* zone, uint64_t utilise, char* libelle,
                             std::size_t taille) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  // Outside its period at the reference date the code is dropped to 0, leaving the organism number
  // alone to decide.
  const uint64_t s = periode_service(b, DateReference()) ? code_service(b) : 0;
  const Champ o = organisme(b);
  int32_t type = 0;
  // The organism or the code is enough, and the lower type wins a conflict: organism 22222228 with
  // code 12 gives 1.
  if (Egal(o, kACSContratA) || s == 12)
    type = 1;
  else if (Egal(o, kACSContratB) || s == 13)
    type = 2;
  else if (Egal(o, kACSContratC) || s == 14)
    type = 3;
  // Indexed by type - 1, so the order must follow the numbers given above; type 0 has no entry and
  // is handled apart.
  static constexpr std::string_view kLibelles[] = {"TPi-ACS_contrat_A ", "TPi-ACS_contrat_B ",
                                                   "TPi-ACS_contrat_C "};
  if (type == 0)
    vider(libelle, taille);
  else
    copier_libelle(libelle, taille, kLibelles[type - 1]);
  return type;
}

int32_t Beneficiaire_CouvertureType11(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  return periode_service(b, DateReference()) && code_service(b) == 11 ? 1 : 0;
}

int32_t Beneficiaire_EstEnfant(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const auto q = LireNombre(DuBeneficiaire(rang, zone, utilise).champ(d::kBeneficiaire, 14));
  return q && *q == 6 ? 1 : 0;
}

int32_t Beneficiaire_EstAssure(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const auto q = LireNombre(DuBeneficiaire(rang, zone, utilise).champ(d::kBeneficiaire, 14));
  // 0 is a real value of this field, so presence must be tested first: an absent 104/14 would
  // otherwise pass for the insured person.
  return q && *q == 0 ? 1 : 0;
}

int32_t Beneficiaire_Age(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const uint32_t naissance = LireDate(DuBeneficiaire(rang, zone, utilise).champ(d::kBeneficiaire, 12));
  const uint32_t travail = DateTravail();
  // The dates are unsigned: without this test, a birth date after the working date would wrap to a
  // huge age.
  if (naissance >= travail) return 0;
  // The difference of two AAAAMMJJ numbers counts a year only once month and day are reached: born
  // 20080315, 20240314 gives 159999, so 15, and 20240315 gives 160000, so 16.
  return static_cast<int32_t>((travail - naissance) / 10000);
}

// Group 101 is shared by the whole card, so every rank gets the same answer.
int32_t Beneficiaire_EstMigrant(int32_t, const uint8_t* zone, uint64_t utilise) {
  const Bloc z = Zone(zone, utilise);
  // Compared as text, so the leading zero matters, whereas cas_regime_special reads the same field
  // as a number.
  return Egal(z.champ(d::kAssure, 10), "01") && Egal(z.champ(d::kAssure, 13), "70") ? 1 : 0;
}

int32_t Beneficiaire_EstCFE(int32_t, const uint8_t* zone, uint64_t utilise) {
  return Egal(Zone(zone, utilise).champ(d::kAssure, 10), "17") ? 1 : 0;
}

// Only the group's presence counts; its fields are not read.
int32_t Beneficiaire_PossedeGroupe111(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  return DuBeneficiaire(rang, zone, utilise).contient_groupe(d::kGroupe111) ? 1 : 0;
}
