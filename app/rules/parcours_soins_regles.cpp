/*
 * Decides from an invoice zone, the rule tables and the [PdS] profile keys whether an invoice is
 * excluded from the parcours de soins, and whether a coordination surcharge is accepted. The zone
 * is first cut into acts, then the fields of an act or of the invoice become criteria for a table
 * search, and profile keys can override the table's answer. The checks by practitioner, act and
 * patient return 0 or 1 and also share EtatRegles: its control bit turns on the split warnings,
 * and each of the three clears its own split bit on entry, so that bit describes the latest call
 * only.
 */
#include "parcours_soins_regles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "beneficiaires.h"
#include "calendrier.h"
#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "profils.h"
#include "reglages_tiers_payant.h"
#include "specialites.h"
#include "rapport_regles.h"
#include "tables_tab.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr int32_t kGroupeCCAM = 2100;
constexpr int32_t kGroupeExecutant = 1870;
// First date that is not excluded, as AAAAMMJJ: PdS_ExcluParDate gives 1 for 20050630 and 0 for
// 20050701.
constexpr int64_t kDebutParcours = 20050701;

// The occurrence is 1-based and counted over the whole zone, not within the act, because
// lire_champ passes it as it stands to KOB_Find_field.
struct Groupe {
  int32_t id;
  int32_t occurrence;
};

// One act line: its detail group's occurrence and the groups of its block.
struct Acte {
  int32_t detail = 0;  // occurrence of 1610
  std::vector<Groupe> bloc;
  // Gives the first such group of the block. 0 means the act has none, and lire_champ turns
  // occurrence 0 into an empty text, so callers may pass the result on unchecked.
  int32_t occurrence(int32_t id) const {
    for (const Groupe& g : bloc)
      if (g.id == id) return g.occurrence;
    return 0;
  }
};

// The callback given to KOB_For_each_struct captures nothing, so it reaches the list of actes
// through this pointer. It is set only during the walk, and is per thread so that two threads
// reading zones do not fill each other's list.
thread_local std::vector<int32_t>* g_ids = nullptr;

// The acts of the zone in order: each 1610 and the groups after it up to the next act head
// (1600) or the totals (1910).
std::vector<Acte> actes(const uint8_t* zone, uint64_t utilise) {
  std::vector<int32_t> ids;
  g_ids = &ids;
  KOB_For_each_struct(zone, utilise, [](int32_t id, const uint8_t*, uint64_t) -> int64_t {
    g_ids->push_back(id);
    return 0;
  });
  g_ids = nullptr;
  std::vector<Acte> liste;
  std::vector<std::pair<int32_t, int32_t>> comptes;
  // Returns the running occurrence of an id. Groups outside an act must be counted too, or later
  // numbers would point at the wrong group: in 1610, 2100, 1600, 1610, 2100 the second act gets
  // occurrence 2 of both 1610 and 2100.
  auto compter = [&](int32_t id) {
    for (auto& [i, n] : comptes)
      if (i == id) return ++n;
    comptes.emplace_back(id, 1);
    return 1;
  };
  bool dans_acte = false;
  for (int32_t id : ids) {
    const int32_t o = compter(id);
    if (id == kDetailActe) {
      liste.push_back(Acte{o, {}});
      dans_acte = true;
    } else if (id == kActe || id == 1910) {
      // Groups between an act head or the totals and the next 1610 are counted but belong to no
      // act.
      dans_acte = false;
    } else if (dans_acte) {
      liste.back().bloc.push_back({id, o});
    }
  }
  return liste;
}

// A missing group, a missing field and an empty field all give an empty text; code that must tell
// them apart calls KOB_Find_field itself. Longer values are cut to max bytes.
std::string lire_champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n,
                  std::size_t max = 255) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (o <= 0 || zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l < max ? l : max);
}

bool present(const uint8_t* zone, uint64_t utilise, int32_t g) {
  return zone != nullptr && KOB_Struct_exists(g, 1, zone, utilise) != 0;
}

// A key of [PdS]: the main profile's, then the act flux's over it.
std::string surcharge(const char* accentuee, const char* simple) {
  // Each read takes the value found so far as its default, so a later source replaces an earlier
  // one only where it has the key. From weakest to strongest: accented then plain key of the main
  // profile, then the same two in the flux file. Only the first flux file that Chemin_Interface
  // resolves is read.
  const char* profil = Chemin_ProfilPrincipal();
  std::string v = Ini_LireCle("PdS", accentuee, "", profil, 1024);
  if (simple != nullptr) v = Ini_LireCle("PdS", simple, v.c_str(), profil, 1024);
  char flux[1024];
  for (const char* nom : {"Actes.par", "OBActes.par"}) {
    if (Chemin_Interface(nom, flux, sizeof flux) == 0) continue;
    v = Ini_LireCle("PdS", accentuee, v.c_str(), flux, 1024);
    if (simple != nullptr) v = Ini_LireCle("PdS", simple, v.c_str(), flux, 1024);
    break;
  }
  return v;
}

bool liste_contient(const std::string& liste, const std::string& valeur) {
  return !liste.empty() && Liste_Contient(liste.c_str(), valeur.c_str(), valeur.size()) != 0;
}

// Values and columns are parallel and must have the same length; a null pointer ends the first and
// -1 the second. A column may be given several times, as PdS_Urgence does with column 3. The
// pointers refer to the local copies, which stay unchanged until the search is over.
bool cherche(const char* table, std::vector<std::string> valeurs, std::vector<int32_t> colonnes) {
  std::vector<const char*> v;
  for (const std::string& s : valeurs) v.push_back(s.c_str());
  v.push_back(nullptr);
  colonnes.push_back(-1);
  char sortie[1024];
  return Table_ChercherCriteres(v.data(), colonnes.data(), table, sortie, sizeof sortie) != 0;
}

// Returns the character 0, not '0', for an empty key, an absent line or an empty cell. Callers
// rely on this to tell "the table says no" from "the table says nothing" and apply their own
// default.
char colonne_1(const char* table, const std::string& cle) {
  char t[64] = {};
  if (cle.empty() || Table_Lire(cle.c_str(), cle.size(), 1, table, t, sizeof t) == 0) return 0;
  return t[0];
}

// AAAAMMJJ of the first 8 characters when they are digits; 0 otherwise.
int64_t date_numerique(const std::string& t) {
  // Only digits are checked, not the calendar: 20051399 comes back as it is.
  if (t.size() < 8) return 0;
  for (int i = 0; i < 8; ++i)
    if (t[static_cast<std::size_t>(i)] < '0' || t[static_cast<std::size_t>(i)] > '9') return 0;
  return std::atoll(t.substr(0, 8).c_str());
}

// The split warnings of the final rules' check.
void avertir(const std::string& message) {
  Regle_Signalement(0, message, "Conditions d'exclusion du parcours de soins");
}

}  // namespace

int64_t Beneficiaire_DateNaissance(const uint8_t* zone, uint64_t utilise) {
  const int64_t d = date_numerique(lire_champ(zone, utilise, kBeneficiaire, 1, 4, 8));
  if (d == 0) return 0;
  const int annee = static_cast<int>(d / 10000), mois = static_cast<int>(d / 100 % 100),
            jour = static_cast<int>(d % 100);
  // An impossible month or day keeps the year and becomes 1 January: 19501350 gives 19500101. The
  // month is tested first so that JoursDansMois is called only with 1 to 12.
  if (mois < 1 || mois > 12 || jour < 1 || jour > JoursDansMois(annee, mois))
    return d / 10000 * 10000 + 101;
  return d;
}

// One value for the whole process, returned by reference so that callers set and clear bits in
// place. The control bit is only read in this code; the split bits are written here.
int32_t& EtatRegles() {
  static int32_t etat = 0;
  return etat;
}

// Stops at the first act that matches a line of Table5b. An act without a CCAM group searches on
// three criteria with "so" in column 2; one with it uses four to seven.
int32_t PdS_Urgence(const uint8_t* zone, uint64_t utilise) {
  for (const Acte& a : actes(zone, utilise)) {
    const std::string code = lire_champ(zone, utilise, kDetailActe, a.detail, 4, 7);
    std::string lettre = lire_champ(zone, utilise, kDetailActe, a.detail, 5, 1);
    if (lettre.empty()) lettre = " ";
    std::vector<std::string> valeurs{code, lettre, "so"};
    std::vector<int32_t> colonnes{0, 1, 2};
    const int32_t ccam = a.occurrence(kGroupeCCAM);
    if (ccam != 0) {
      const std::string code_ccam = lire_champ(zone, utilise, kGroupeCCAM, ccam, 2);
      if (!code_ccam.empty()) valeurs[2] = code_ccam;
      const std::string premier = lire_champ(zone, utilise, kGroupeCCAM, ccam, 6);
      valeurs.push_back(premier.empty() ? "so" : premier);
      colonnes.push_back(3);
      // Field 6 always gives a criterion, "so" when empty, while fields 7 to 9 add one only when
      // filled. With field 7 alone filled, the columns are 0, 1, 2, 3, 3.
      for (int32_t n = 7; n <= 9; ++n) {
        const std::string m = lire_champ(zone, utilise, kGroupeCCAM, ccam, n);
        if (m.empty()) continue;
        valeurs.push_back(m);
        colonnes.push_back(3);
      }
    }
    if (cherche("Table5b", valeurs, colonnes)) return 1;
  }
  return 0;
}

// Answers 1 for a date it cannot use as well as for one before the start: wrong length, a
// non-digit after conversion, or an invalid calendar date. The profile's Date_du_jour comes before
// the system date.
int32_t PdS_ExcluParDate() {
  const std::string travail =
      Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 16);
  char date[16] = {};
  if (travail.empty()) {
    DateDuJour(date);
  } else {
    if (travail.size() != 8) return 1;
    DateJJMMAAVersAAAAMMJJ(travail.c_str(), date);
  }
  date[8] = '\0';
  for (int i = 0; i < 8; ++i)
    if (date[i] < '0' || date[i] > '9') return 1;
  const int64_t d = std::atoll(date);
  return DateNumeriqueValide(static_cast<uint64_t>(d)) == 0 || d < kDebutParcours ? 1 : 0;
}

// The order decides: table first, then removal, then addition, so a speciality in both lists ends
// up excluded. The key has two digits, 1 being looked up as "01". A list hit notes the forcing 'T'
// even when it does not change the table's answer.
int32_t PdS_SpecialiteExclue(int32_t specialite) {
  char deux[16];
  std::snprintf(deux, sizeof deux, "%02d", specialite);
  bool exclue = colonne_1("PdS15_1", deux) == '1';
  static const std::string retrait = "Retrait_spécialité"_w1252.c_str();
  static const std::string ajout = "Ajout_spécialité"_w1252.c_str();
  if (liste_contient(surcharge(retrait.c_str(), "Retrait_specialite"), deux)) {
    exclue = false;
    Facture_NoterForcage('T');
  }
  if (liste_contient(surcharge(ajout.c_str(), "Ajout_specialite"), deux)) {
    exclue = true;
    Facture_NoterForcage('T');
  }
  return exclue ? 1 : 0;
}

int32_t PdS_ExcluParPS(const uint8_t* zone, uint64_t utilise) {
  EtatRegles() &= ~kEtatReglesFractionPS;
  const int32_t specialite_facture =
      std::atoi(lire_champ(zone, utilise, kPraticien, 1, 6, 2).c_str());
  const int32_t facture = PdS_SpecialiteExclue(specialite_facture);
  // With no executant group in the zone, the invoice's own practitioner decides alone and the acts
  // are not read.
  if (!present(zone, utilise, kGroupeExecutant)) return facture;
  bool une = false, cumul = false, premier = true;
  for (const Acte& a : actes(zone, utilise)) {
    const int32_t exec = a.occurrence(kGroupeExecutant);
    const std::string spec = exec != 0 ? lire_champ(zone, utilise, kGroupeExecutant, exec, 4) : "";
    const int32_t code = spec.empty() ? specialite_facture : std::atoi(spec.c_str());
    // An act without its own speciality reuses the invoice's verdict instead of looking it up
    // again.
    const bool exclu = spec.empty() ? facture != 0 : PdS_SpecialiteExclue(code) != 0;
    // Warns when an act's verdict differs from the verdict accumulated over the acts before it.
    // No, yes, yes warns once, at the second act; yes, no, no warns at the second and third. The
    // first act has nothing to compare with, and the result does not depend on the control bit.
    if (!premier && (EtatRegles() & kEtatReglesControle) != 0 && exclu != cumul) {
      char m[128];
      static const std::string format =
          "Il faut fractionner la facture pour l'exécutant de spécialité : %2.2u"_w1252.c_str();
      std::snprintf(m, sizeof m, format.c_str(), static_cast<unsigned>(code));
      avertir(m);
      EtatRegles() |= kEtatReglesFractionPS;
    }
    cumul = cumul || exclu;
    une = une || exclu;
    premier = false;
  }
  return une ? 1 : 0;
}

// The invoice is excluded as soon as one act matches PdS15_3, but the loop goes on so that later
// acts can still raise split warnings.
int32_t PdS_ExcluParActes(const uint8_t* zone, uint64_t utilise) {
  EtatRegles() &= ~kEtatReglesFractionActes;
  const std::string retrait_code = surcharge("Retrait_code", nullptr);
  const std::string ajout_code = surcharge("Ajout_code", nullptr);
  const std::string retrait_ccam = surcharge("Retrait_CCAM", nullptr);
  const std::string ajout_ccam = surcharge("Ajout_CCAM", nullptr);
  static const std::string maternite = "Maternité"_w1252.c_str();
  // The first nature present wins, in this order. With none, the empty text is still passed as the
  // criterion for column 3.
  const char* nature = present(zone, utilise, kNatureAccidentTravail) ? "AT"
                       : present(zone, utilise, kNatureMaladie)       ? "Maladie"
                       : present(zone, utilise, kNatureMaternite)     ? maternite.c_str()
                                                                      : "";
  bool une = false, cumul = false, premier = true;
  for (const Acte& a : actes(zone, utilise)) {
    const std::string code = lire_champ(zone, utilise, kDetailActe, a.detail, 4, 7);
    char liste[256];
    // Acts listed in Table12 are left out completely: they neither exclude nor count as the first
    // act for the split comparison.
    if (Table_Lire(code.c_str(), code.size(), 1, "Table12", liste, sizeof liste) != 0) continue;
    std::string coefficient = lire_champ(zone, utilise, kDetailActe, a.detail, 8);
    // The last two characters are dropped before the coefficient joins the code: code K with
    // "1500" is looked up as "K15". Two characters or fewer leave the code alone.
    coefficient = coefficient.size() > 2 ? coefficient.substr(0, coefficient.size() - 2) : "";
    std::string cle = code + coefficient;
    // Removal is tested first, so a key in both lists counts as removed, the reverse of
    // PdS_SpecialiteExclue. The lists are compared with code and coefficient together, and a hit
    // replaces the key used in the search. The CCAM code below follows the same order.
    if (liste_contient(retrait_code, cle)) {
      cle = "XXXX";
      Facture_NoterForcage('T');
    } else if (liste_contient(ajout_code, cle)) {
      cle = "?*";
      Facture_NoterForcage('T');
    }
    std::string ccam = "so";
    const int32_t o = a.occurrence(kGroupeCCAM);
    const std::string code_ccam = o != 0 ? lire_champ(zone, utilise, kGroupeCCAM, o, 2) : "";
    if (!code_ccam.empty()) {
      ccam = code_ccam;
      if (liste_contient(retrait_ccam, ccam)) {
        ccam = "XXXXXXX";
        Facture_NoterForcage('T');
      } else if (liste_contient(ajout_ccam, ccam)) {
        ccam = "?*";
        Facture_NoterForcage('T');
      }
    }
    std::vector<std::string> valeurs{cle, ccam};
    std::vector<int32_t> colonnes{0, 1};
    const int32_t exo = a.occurrence(kExoneration);
    const std::string exoneration = exo != 0 ? lire_champ(zone, utilise, kExoneration, exo, 2, 1) : "";
    if (!exoneration.empty()) {
      valeurs.push_back(exoneration);
      colonnes.push_back(2);
    }
    valeurs.push_back(nature);
    colonnes.push_back(3);
    const bool exclu = cherche("PdS15_3", valeurs, colonnes);
    if (!premier && (EtatRegles() & kEtatReglesControle) != 0 && exclu != cumul) {
      char m[160];
      static const std::string format_ccam =
          "Il faut fractionner la facture à partir de l'acte CCAM : %s"_w1252.c_str();
      static const std::string format_code =
          "Il faut fractionner la facture à partir de l'acte : %s"_w1252.c_str();
      if (!code_ccam.empty())
        std::snprintf(m, sizeof m, format_ccam.c_str(), code_ccam.c_str());
      else
        std::snprintf(m, sizeof m, format_code.c_str(), cle.c_str());
      avertir(m);
      EtatRegles() |= kEtatReglesFractionActes;
    }
    cumul = cumul || exclu;
    une = une || exclu;
    premier = false;
  }
  return une ? 1 : 0;
}

// Subtracting AAAAMMJJ dates and dividing by 10000 gives completed years: born 20100315, an act on
// 20240314 gives 139999, so 13, and one day later 140000, so 14. 0 also stands for a missing date
// or an act not after the birth.
int32_t Acte_AgeAns(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                    uint64_t utilise) {
  const int64_t n = Beneficiaire_DateNaissance(zone, utilise);
  const int64_t d = date_numerique(lire_champ(zone, utilise, groupe, occurrence, 2, 8));
  if (n == 0 || d == 0 || d <= n) return 0;
  return static_cast<int32_t>((d - n) / 10000);
}

int32_t PdS_ExcluParPatient(const uint8_t* zone, uint64_t utilise) {
  EtatRegles() &= ~kEtatReglesFractionPatient;
  std::vector<std::string> valeurs;
  std::vector<int32_t> colonnes;
  // Only an absent field is skipped; one that is present but empty still becomes a criterion. This
  // is why the lambda does not use lire_champ.
  const auto critere = [&](int32_t g, int32_t n, std::size_t max, int32_t colonne) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (zone == nullptr || KOB_Find_field(g, 1, n, zone, utilise, &d, &l) == 0) return;
    valeurs.emplace_back(reinterpret_cast<const char*>(d), l < max ? l : max);
    colonnes.push_back(colonne);
  };
  critere(kCaisse, 1, 2, 0);
  critere(kCaisse, 2, 3, 1);
  critere(kCaisse, 3, 4, 2);
  critere(kBeneficiaire, 2, 13, 3);
  const std::string organisme = lire_champ(zone, utilise, kComplementaireDRE, 1, 2);
  // Keeps the last 8 characters, "1234567890" giving "34567890"; a shorter number is replaced by
  // zeros as a whole. The flag tested next overrides either value.
  std::string amc = organisme.size() > 7 ? organisme.substr(organisme.size() - 8) : "00000000";
  int64_t drapeaux = 0;
  if (zone != nullptr && KOB_Get_field_int(kDrapeaux, 1, 2, zone, utilise, &drapeaux) != 0 &&
      (drapeaux & 0x80) != 0)
    amc = "75500017B";
  valeurs.push_back(amc);
  colonnes.push_back(4);

  const std::vector<Acte> liste = actes(zone, utilise);
  const int32_t age_premier =
      liste.empty() ? 0 : Acte_AgeAns(kDetailActe, liste.front().detail, zone, utilise);
  const int32_t age_dernier =
      liste.empty() ? 0 : Acte_AgeAns(kDetailActe, liste.back().detail, zone, utilise);

  // Built here rather than through cherche because the same two arrays serve again for the
  // follow-up search at the end. valeurs must not change from here on, as v points into its
  // strings.
  std::vector<const char*> v;
  for (const std::string& s : valeurs) v.push_back(s.c_str());
  v.push_back(nullptr);
  colonnes.push_back(-1);
  char ligne[1024];
  if (Table_ChercherCriteres(v.data(), colonnes.data(), "Pds15_2", ligne, sizeof ligne) == 0)
    return 0;
  char intervalle[256] = {};
  // No key is passed, so this reads the line the search just found; another search of Pds15_2 in
  // between would change the answer. The profile's Age, when set, replaces the interval.
  Table_LireColonne(5, "Pds15_2", intervalle, sizeof intervalle);
  const std::string age = surcharge("Age", nullptr);
  if (!age.empty()) {
    std::snprintf(intervalle, sizeof intervalle, "%s", age.c_str());
    Facture_NoterForcage('T');
  }
  static const std::string neant = "Néant"_w1252.c_str();
  if (neant == intervalle) return 1;
  int64_t a = 0, b = 0;
  IntervalleVersEntiers(intervalle, std::strlen(intervalle), &a, &b);
  // The lower bound is included and the upper one is not: with 0 and 16, age 15 is inside and 16
  // is outside. The first act's age decides the exclusion; the last act's age serves only the
  // split warning. Without acts both ages are 0.
  if (a <= age_premier && age_premier < b) {
    if ((EtatRegles() & kEtatReglesControle) != 0 && (age_dernier < a || age_dernier >= b)) {
      // Adding b to the year digits gives the birthday on which the upper bound is reached: born
      // 20100315 with b = 16 gives 20260315.
      const int64_t anniversaire = Beneficiaire_DateNaissance(zone, utilise) + b * 10000;
      char aaaammjj[16], jjmmaa[16] = {};
      std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(anniversaire));
      DateAAAAMMJJVersJJMMAA(aaaammjj, jjmmaa);
      static const std::string debut = "Il faut fractionner la facture à la date du : "_w1252.c_str();
      const std::string m = debut + jjmmaa;
      avertir(m.c_str());
      EtatRegles() |= kEtatReglesFractionPatient;
    }
    return 1;
  }
  return Table_ChercherCriteresSuivant(v.data(), colonnes.data(), "Pds15_2", ligne,
                                       sizeof ligne) != 0
             ? 1
             : 0;
}

// The first nature present decides alone, and each has its own default when its table says
// nothing: a work accident excludes only régime 08, illness and maternity do not exclude, and free
// care excludes unless the table says '0'.
int32_t PdS_ExcluParTable15_4(const uint8_t* zone, uint64_t utilise) {
  const std::string regime = lire_champ(zone, utilise, kCaisse, 1, 1, 2);
  if (present(zone, utilise, kNatureAccidentTravail)) {
    const char c = colonne_1("PdS15_4t", regime);
    if (c == '1') return 1;
    if (c == '0') return 0;
    return regime == "08" ? 1 : 0;
  }
  if (present(zone, utilise, kNatureMaladie)) return colonne_1("PdS15_4a", regime) == '1';
  if (present(zone, utilise, kNatureMaternite)) return colonne_1("PdS15_4m", regime) == '1';
  if (present(zone, utilise, kNatureSoinsGratuits)) return colonne_1("PdS15_4g", regime) != '0';
  return 0;
}

// Same year arithmetic as Acte_AgeAns, but at the working date instead of an act's date. An
// unknown birth date gives 0.
int32_t Beneficiaire_AgeAns(const uint8_t* zone, uint64_t utilise) {
  const int64_t n = Beneficiaire_DateNaissance(zone, utilise);
  const int64_t d = DateTravail();
  if (n == 0 || d <= n) return 0;
  return static_cast<int32_t>((d - n) / 10000);
}

int32_t Beneficiaire_AgeMois(const uint8_t* zone, uint64_t utilise) {
  const int64_t n = Beneficiaire_DateNaissance(zone, utilise);
  const int64_t d = DateTravail();
  if (n == 0 || d <= n) return 0;
  // Counts months begun, not completed: born 20240115, the working date 20240314 gives 2 and
  // 20240315 gives 3. The day after the birth already gives 1.
  int64_t m = 12 * (d / 10000 - n / 10000) + (d / 100 % 100 - n / 100 % 100);
  if (d % 100 >= n % 100) ++m;
  return static_cast<int32_t>(m);
}

namespace {

// The coordination surcharges for which the tables' defaults differ.
constexpr const char* kCoordination = "MCC-MCG-MCS";

// Whether a letter of the PdS17 tables lets the surcharge through: 'N' refuses, 'S' refuses
// unless the patient's age made an exception.
bool lettre_admise(char lettre, bool exception) {
  // Other letters, such as the default 'O', let the surcharge through.
  return lettre != 'N' && (lettre != 'S' || exception);
}

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

}  // namespace

// Works by elimination: each situation that applies may refuse through its own PdS17 table, and a
// code that passes them must still be listed in the matching line of PdS17_b. Returns 1 only then.
int32_t PdS_MajorationCoordination(const char* code, uint64_t longueur, const uint8_t* zone,
                                   uint64_t utilise) {
  const std::string c = code == nullptr ? std::string() : std::string(code, longueur);
  const auto parmi = [&](const char* liste) { return liste_contient(liste, c); };
  // The table's letter comes first; the default given by the caller serves only when the table has
  // none.
  const auto lettre = [&](const char* table, char defaut) {
    const char l = colonne_1(table, c);
    return l != 0 ? l : defaut;
  };
  bool exception = false;
  // An unknown birth date gives age 0 and so enters this branch. In the table '1' grants the
  // exception and '0' denies it; with anything else only the three coordination codes get it.
  if (Beneficiaire_AgeAns(zone, utilise) <= 15) {
    const char t = colonne_1("PdS17_t", c);
    exception = t == '1' || (t != '0' && parmi(kCoordination));
    if (exception) tracer("\n\nRecherche en table PdS17_t : cas d'exception reconnu.");
  }
  const bool declare = present(zone, utilise, kMedecinTraitant);
  const uint8_t* d = nullptr;
  // The lengths start at 1, and return to 1 when a field is absent, so that only fields present
  // and empty count as empty. A group with both fields empty is then treated like no group at all.
  uint64_t l1 = 1, l2 = 1;
  if (declare) {
    if (KOB_Find_field(kMedecinTraitant, 1, 1, zone, utilise, &d, &l1) == 0) l1 = 1;
    if (KOB_Find_field(kMedecinTraitant, 1, 2, zone, utilise, &d, &l2) == 0) l2 = 1;
  }
  // For MCG with no table line the default is 'S': an adult is refused here, a child of 10 goes on
  // unless PdS17_t says '0'.
  if ((!declare || (l1 == 0 && l2 == 0)) &&
      !lettre_admise(lettre("PdS17_x", parmi(kCoordination) ? 'S' : 'O'), exception))
    return 0;
  // A missing field reads as 0, which none of the situation tests below matches.
  const int32_t situation =
      std::atoi(lire_champ(zone, utilise, kDrapeaux, 1, champ::kDrapeauxParcours).c_str());
  const std::string medecin = lire_champ(zone, utilise, kMedecinTraitant, 1, 2);
  if (situation == 2 && !lettre_admise(lettre("PdS17_u", parmi("MCC-MCG") ? 'N' : 'O'), exception))
    return 0;
  if (situation >= 3 && situation <= 7 && medecin.rfind('O', 0) == 0 &&
      !lettre_admise(lettre("PdS17_o", parmi(kCoordination) ? 'N' : 'O'), exception))
    return 0;
  const int32_t specialite = std::atoi(lire_champ(zone, utilise, kPraticien, 1, 6, 2).c_str());
  if (situation == 8 && EstSpecialiteGeneraliste(specialite) != 0 &&
      !lettre_admise(lettre("PdS17_h", parmi("MCC-MCS") ? 'N' : 'O'), exception))
    return 0;

  int64_t drapeaux = 0;
  if (zone != nullptr) KOB_Get_field_int(kDrapeaux, 1, champ::kDrapeauxDroits, zone, utilise, &drapeaux);
  // Order matters: the four values go to columns 0 to 3 of PdS17_b. A missing first field gives
  // "1", like any value that does not start with 'S'.
  const std::vector<std::string> valeurs{
      lire_champ(zone, utilise, kMedecinTraitant, 1, 1).rfind('S', 0) == 0 ? "0" : "1",
      lire_champ(zone, utilise, kPraticien, 1, champ::kPraticienConvention, 2),
      LireContratAccesSoins() != 0 ? "O" : "N", (drapeaux & 0xf001) != 0 ? "O" : "N"};
  std::string trace = "\n\nRecherche en table PdS17_b (sit PdS, conv, coord, CMU-C) : ";
  for (const std::string& v : valeurs) trace += "\n->" + v;
  tracer(trace);
  if (!cherche("PdS17_b", valeurs, {0, 1, 2, 3})) return 0;
  char liste[1024] = {};
  // Column 4 of the line just found holds the list of accepted codes; an empty list refuses.
  Table_LireColonne(4, "PdS17_b", liste, sizeof liste);
  if (liste[0] == '\0') return 0;
  tracer(std::string("\n=>") + liste);
  return liste_contient(liste, c) ? 1 : 0;
}
