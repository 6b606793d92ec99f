/*
 * Decides, act by act, which code justifies exempting the patient from the co-payment and at what
 * rate, and writes both into the invoice held in ZoneFacture. One path starts from the
 * beneficiary's coverage: DeterminerExonerationSaisie completes the ALD and coverage fields,
 * DeterminerExoneration picks the codes of the act, and ChoisirTableExoneration reads the regime's
 * table, whose label CodeETM turns into a justification. The other, Acte_DeterminerExoneration,
 * starts from the act's own code and the typed mark. Acts must be handled in order, because etat()
 * carries the first act's reference to the later ones. SimulerExoneration runs the table choice on
 * a temporary invoice in the same zone.
 */
#include "exoneration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "beneficiaires.h"
#include "chargement_frameworks.h"
#include "cloture_facture.h"
#include "consultations_ccam.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "forcage_regles.h"
#include "forcages.h"
#include "prix_unitaire.h"
#include "rapport_regles.h"
#include "regles_ccam_requetes.h"
#include "saisie_actes.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "traces.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"
#include "zones_facture.h"

using namespace zone_facture;
using thelvane::cp1252::operator""_w1252;

namespace {

// ---------------------------------------------------------------------------------------------
// Module state: the invoice's reference and the typed coverage's presence flag.

struct EtatExoneration {
  char justification = 0;    // reference justification code
  int32_t taux = 0;          // reference rate
  char ald = '0';            // reference ALD code
  // Decided on the first act and kept, because the pseudo-code written into field 8 for that act
  // would look like a typed coverage to the next ones.
  bool couverture_presente = false;
};
EtatExoneration& etat() {
  static EtatExoneration e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// The invoice zone.

std::string lire_champ(int32_t g, int32_t o, int32_t n, std::size_t max = 1024) {
  return Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n, max);
}
// Tells a field that exists from one that does not, which lire_champ cannot do for its callers,
// since it hands them just a text.
bool present(int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  return ZoneFacture.donnees != nullptr &&
         KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0;
}
bool groupe_present(int32_t g) {
  return Regles_Groupe(ZoneFacture.donnees, ZoneFacture.utilise, g) != 0;
}
// The result of the replacement is added to utilise, so the used length follows each write. A
// field number of 0, which RoleDetail gives for a role the group lacks, makes the write a no-op.
void ecrire(int32_t g, int32_t o, int32_t n, const std::string& v) {
  if (ZoneFacture.donnees == nullptr || n <= 0) return;
  ZoneFacture.utilise += KOB_Replace_field(g, o, n, ZoneFacture.donnees, ZoneFacture.capacite,
                                           ZoneFacture.utilise, v.data(), v.size());
}
// A text must begin with a digit: "12A" gives 12, while "", " 12" and "-3" give the default.
int64_t nombre(const std::string& t, int64_t defaut = 0) {
  if (t.empty() || t[0] < '0' || t[0] > '9') return defaut;
  return std::strtoll(t.c_str(), nullptr, 10);
}
std::string role(int32_t groupe, int32_t occurrence, Role r) {
  const int32_t n = RoleDetail(groupe, r);
  return n == 0 ? std::string() : lire_champ(groupe, occurrence, n);
}
int32_t taux_acte(int32_t groupe, int32_t occurrence) {
  return static_cast<int32_t>(nombre(role(groupe, occurrence, Role::taux)));
}
void ecrire_taux(int32_t groupe, int32_t occurrence, int32_t taux) {
  ecrire(groupe, occurrence, RoleDetail(groupe, Role::taux), std::to_string(taux));
}
// The justification noted in the act's first 1820 (nothing without the group's position).
void noter_justification(int32_t groupe, int32_t occurrence, uint64_t position, const std::string& code) {
  // The position serves just as a switch here: the group is located again from its number and
  // occurrence. Callers pass 0 to have the rate set without a justification.
  if (position == 0 || ZoneFacture.donnees == nullptr) return;
  ZoneFacture.utilise += Exoneration_NoterJustification(groupe, occurrence, code.c_str(), ZoneFacture.donnees,
                                                        ZoneFacture.capacite, ZoneFacture.utilise);
}
// A non-zero regime in the flags group takes precedence over the one of the fund.
int32_t regime_facture() {
  const int64_t r = nombre(lire_champ(kDrapeaux, 1, 5));
  return static_cast<int32_t>(r != 0 ? r : nombre(lire_champ(kCaisse, 1, 1)));
}
// The act that the invoice's first index entry (group 1600) names: where each invoice starts,
// whatever its act group.
bool debut_facture(int32_t groupe, int32_t k) {
  return nombre(lire_champ(kActe, 1, 2)) == groupe && nombre(lire_champ(kActe, 1, 3)) == k;
}
void tracer(int64_t fenetre, const std::string& t) { Fen_AjouterChaine(fenetre, t.c_str()); }
// Null, empty, "0..." and "N..." mean no; any other text, such as "1" or "O", means yes.
bool marque(const char* m) { return m != nullptr && m[0] != '\0' && m[0] != '0' && m[0] != 'N'; }

// ---------------------------------------------------------------------------------------------
// The exoneration tables.

bool contient(const std::string& t, std::string_view mot) { return t.find(mot) != std::string::npos; }

// A rate text: "Néant" 0, "non remboursé" 999, else its number.
int32_t lire_taux(const std::string& t) {
  if (contient(t, "Néant"_w1252)) return 0;
  if (contient(t, "non remboursé"_w1252)) return 999;
  const std::size_t d = t.find_first_not_of(' ');
  return d == std::string::npos ? 0 : static_cast<int32_t>(std::strtol(t.c_str() + d, nullptr, 10));
}

// One line of a table found by key, in file order; its columns read on demand.
class Ligne {
 public:
  explicit Ligne(std::string table) : table_(std::move(table)) {}
  bool premiere(const std::string& cle) {
    char t[512];
    return trouvee_ = Table_Lire(cle.c_str(), cle.size(), 1, table_.c_str(), t, sizeof t) == 1;
  }
  bool suivante(const std::string& cle) {
    char t[512];
    return trouvee_ = Table_ChercherSuivante(cle.c_str(), cle.size(), 1, table_.c_str(), t, sizeof t) == 1;
  }
  // Column n; none when the line lacks it or it is empty.
  std::optional<std::string> colonne(int32_t n) const {
    char t[1024] = {};
    if (!trouvee_ || Table_LireColonne(n, table_.c_str(), t, sizeof t) == 0 || t[0] == '\0') return std::nullopt;
    return std::string(t);
  }
  const std::string& table() const { return table_; }

 private:
  std::string table_;
  bool trouvee_ = false;
};

// What a reader decides.
struct Decision {
  std::string libelle;
  int32_t taux = 0;
};

// The input of one decision, passed by constant reference to the table readers. A reader that is
// sent on to Table8_1 copies it and replaces the two codes, leaving the original as it was.
struct Entree {
  int64_t fenetre;
  int32_t groupe, acte;
  int32_t ald, avp, agree;
  std::string code_ald, couverture;
};

// ALD codes are one character: the first one of the text counts.
char premier(const std::string& t) { return t.empty() ? '\0' : t[0]; }
// Both conditions are needed: the act must be marked as ALD care and the beneficiary's code must
// be 1, 2 or 3. The readers then take 100 % under a fixed label.
bool cas_ald(const Entree& e) {
  const char c = premier(e.code_ald);
  return e.ald != 0 && (c == '1' || c == '2' || c == '3');
}
const std::string& libelle_ald() {
  static const std::string l = "soins relatifs aux ALD";
  return l;
}

// Reports and answers 1.
int32_t erreur(const Entree& e, const std::string& texte, const std::string& titre) {
  Regle_Erreur(e.fenetre, texte, titre);
  return 1;
}

// The justification of the final label (CodeETM column 1).
int32_t justification_etm(const Entree& e, const std::string& libelle, char* justification,
                          const std::string& texte, const std::string& titre) {
  Ligne l("CodeETM");
  const auto c = l.premiere(libelle) ? l.colonne(1) : std::nullopt;
  if (!c) return erreur(e, texte, titre);
  justification[0] = (*c)[0];
  justification[1] = '\0';
  return 0;
}

// Reads tables with the rate in column 1 and the label in column 2. The ALD code must be 0 to 6,
// so an empty one is refused before the table is opened.
int32_t lire_couverture(const Entree& e, const std::string& table, char* j, int32_t* taux) {
  if (premier(e.code_ald) < '0' || premier(e.code_ald) > '6')
    return erreur(e, "Code ALD bénéficiaire erroné"_w1252.c_str(), "Code ETM");
  Ligne l(table);
  const bool trouvee = l.premiere(e.couverture);
  Decision d;
  if (cas_ald(e)) {
    d = {libelle_ald(), 100};
    // ALD care does not need the coverage to be in the table, but a line that says the care is not
    // reimbursed still overrides the 100 %.
    const auto c1 = trouvee ? l.colonne(1) : std::nullopt;
    if (c1 && contient(*c1, "non remboursé"_w1252)) d.taux = 999;
  } else {
    if (!trouvee)
      return erreur(e, "Code couverture bénéficiaire erroné"_w1252.c_str(), "Code ETM absent de la table " + table);
    d.libelle = l.colonne(2).value_or("");
    const auto c1 = l.colonne(1);
    if (!c1) return erreur(e, "Réponse Taux"_w1252.c_str(), table);
    d.taux = lire_taux(*c1);
  }
  // The rate is handed over after the label has been resolved, so a failure leaves the caller's
  // value untouched.
  if (justification_etm(e, d.libelle, j, "Code ETM", "CodeETM") != 0) return 1;
  *taux = d.taux;
  return 0;
}

const char* kInterne = "Erreur interne - ETM";

// Column 1 tells whether the line depends on AVP care, column 2 holds the rate and column 3 the
// label.
int32_t lire_table9(const Entree& e, char* j, int32_t* taux) {
  Decision d;
  if (cas_ald(e)) {
    d = {libelle_ald(), 100};
  } else {
    Ligne l("Table9_1");
    if (!l.premiere(e.couverture))
      return erreur(e, "Code couverture bénéficiaire erroné"_w1252.c_str(),
                    "Code de justification ETM introuvable dans la table 9_1");
    d.libelle = l.colonne(3).value_or("");
    const auto c1 = l.colonne(1);
    if (!c1) return erreur(e, "Réponse s/AVP dans la table 9.1"_w1252.c_str(), kInterne);
    // "OUI" means the line applies to AVP care. Without it, the following line, keyed "Idem" in
    // place of a coverage code, supplies both the label and the rate.
    if (*c1 == "OUI" && e.avp == 0) {
      if (!l.suivante("Idem")) return erreur(e, "Code justification dans la table 9.1", kInterne);
      d.libelle = l.colonne(3).value_or("");
    }
    const auto c2 = l.colonne(2);
    if (!c2) return erreur(e, "Réponse Taux dans la table 9.1"_w1252.c_str(), kInterne);
    d.taux = lire_taux(*c2);
  }
  if (justification_etm(e, d.libelle, j, "Code ETM dans la table CodeETM", kInterne) != 0) return 1;
  *taux = d.taux;
  return 0;
}

// The items of a list ("+", "," or "-" between).
bool liste_contient(const std::string& liste, const std::string& item) {
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of("+,-", debut);
    std::string t = liste.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    if (!t.empty() && t == item) return true;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return false;
}

// The speciality of the Tabl11/Tabl18 walks: 1210/1, else 1213/3, else 1120/6.
std::string specialite_prescription() {
  if (present(kPrescripteurSpecialite, 1, 1)) return lire_champ(kPrescripteurSpecialite, 1, 1);
  if (present(kPrescripteurSalarie, 1, 3)) return lire_champ(kPrescripteurSalarie, 1, 3);
  return lire_champ(kPraticien, 1, 6);
}

// Approved practitioner: "OUI" on the first line, else "NON" on the next one of the same code.
int32_t agrement(const Entree& e, Ligne& l, std::string& libelle, const std::string& nom) {
  const std::string absente = "Réponse AGR dans la table "_w1252.c_str() + nom;
  auto c1 = l.colonne(1);
  if (!c1) return erreur(e, absente, kInterne);
  if (contient(*c1, "Néant"_w1252)) return 0;
  if (e.agree != 0) {
    if (*c1 != "OUI") return erreur(e, "Réponse AGR"_w1252.c_str(), kInterne);
    return 0;
  }
  if (!l.suivante(e.couverture)) return erreur(e, "Code justification dans la table " + nom, kInterne);
  libelle = l.colonne(6).value_or("");
  c1 = l.colonne(1);
  if (!c1) return erreur(e, absente, kInterne);
  if (*c1 != "NON") return erreur(e, "Réponse AGR"_w1252.c_str(), kInterne);
  return 0;
}

// Walks the lines of the coverage code from the current one until column n holds the item or
// contains "Autres". `liste` may replace the line's list (Spec_exo). False when they run out.
template <typename Remplacer>
bool parcourir(const Entree& e, Ligne& l, int32_t n, const std::string& item, Remplacer remplacer) {
  for (;;) {
    std::string liste = l.colonne(n).value_or("");
    remplacer(liste);
    if (contient(liste, "Autres") || liste_contient(liste, item)) return true;
    if (!l.suivante(e.couverture)) return false;
  }
}

std::string code_acte(const Entree& e) { return role(e.groupe, e.acte, Role::code); }

// Conditions are tested from left to right on the current line: approval in column 1, speciality
// in 2, act code in 3, then either a link to another code in 4 or the rate in 5. "Néant" switches
// off a condition. Each walk can move further down, so changing the order changes the line that
// decides.
int32_t lire_table11(const Entree& e, const std::string& table, char* j, int32_t* taux) {
  Decision d;
  if (cas_ald(e)) {
    d = {libelle_ald(), 100};
  } else {
    Ligne l(table);
    if (!l.premiere(e.couverture))
      return erreur(e, "Code situation bénéficiaire erroné"_w1252.c_str(),
                    "Code de justification ETM introuvable dans la table 11_x");
    d.libelle = l.colonne(6).value_or("");
    if (agrement(e, l, d.libelle, "11.x") != 0) return 1;
    const auto c2 = l.colonne(2);
    if (!c2) return erreur(e, "Réponse Spécialités dans la table 11.x"_w1252.c_str(), kInterne);
    if (!contient(*c2, "Néant"_w1252)) {
      // For coverage 0401 the [Spec_exo] entry of the act flux replaces the line's list, unless
      // that list already accepts everything through "Autres". The forcing is noted because the
      // decision no longer rests on the table alone.
      const auto remplacer = [&](std::string& liste) {
        if (contient(liste, "Autres") || e.couverture != "0401") return;
        const std::string v = FluxActes_Lire("Spec_exo", "0401");
        if (!v.empty()) {
          liste = v;
          Facture_NoterForcage('U');
        }
      };
      if (!parcourir(e, l, 2, specialite_prescription(), remplacer))
        return erreur(e, "Réponse Spécialité suivante dans la table 11.x"_w1252.c_str(), kInterne);
    }
    const auto c3 = l.colonne(3);
    if (!c3) return erreur(e, "Réponse Actes dans la table 11.x"_w1252.c_str(), kInterne);
    if (!contient(*c3, "Néant"_w1252) && !parcourir(e, l, 3, code_acte(e), [](std::string&) {}))
      return erreur(e, "Réponse Acte suivant dans la table 11.x"_w1252.c_str(), kInterne);
    const auto c4 = l.colonne(4);
    if (!c4) return erreur(e, "Réponse correspondance dans la table 11.x"_w1252.c_str(), kInterne);
    if (!contient(*c4, "Néant"_w1252)) {
      // The linked code takes the place of both inputs. Its first character then acts as the ALD
      // code: "0100" is checked as ALD 0 and looked up as coverage "0100" in Table8_1.
      Entree c = e;
      c.code_ald = c.couverture = *c4;
      return lire_couverture(c, "Table8_1", j, taux);
    }
    const auto c5 = l.colonne(5);
    if (!c5) return erreur(e, "Réponse taux dans la table 11.x"_w1252.c_str(), kInterne);
    d.taux = lire_taux(*c5);
  }
  if (justification_etm(e, d.libelle, j, "Code ETM dans la table CodeETM", kInterne) != 0) return 1;
  *taux = d.taux;
  return 0;
}

// Unlike table 11, a link to Table8_1 may stand in column 2, before the approval test, or in
// column 4, after the speciality test. There is no condition on the act code.
int32_t lire_table18(const Entree& e, char* j, int32_t* taux) {
  Decision d;
  if (cas_ald(e)) {
    d = {libelle_ald(), 100};
  } else {
    Ligne l("Tabl18_1");
    if (!l.premiere(e.couverture))
      return erreur(e, "Code couverture bénéficiaire erroné"_w1252.c_str(),
                    "Code de justification ETM introuvable dans la table 18_1");
    d.libelle = l.colonne(6).value_or("");
    // No value means the column holds no link and reading goes on. A value is the final status, be
    // it 0 from Table8_1 or 1 after an error, and the caller returns it at once.
    const auto correspondance = [&](int32_t n, const char* absente) -> std::optional<int32_t> {
      const auto c = l.colonne(n);
      if (!c) return erreur(e, absente, kInterne);
      if (contient(*c, "Néant"_w1252)) return std::nullopt;
      Entree c8 = e;
      c8.code_ald = c8.couverture = *c;
      return lire_couverture(c8, "Table8_1", j, taux);
    };
    if (const auto r = correspondance(2, "Réponse correspondance dans la table 18.1"_w1252.c_str())) return *r;
    if (agrement(e, l, d.libelle, "18.1") != 0) return 1;
    const auto c3 = l.colonne(3);
    if (!c3) return erreur(e, "Réponse Spécialités dans la table 18.1"_w1252.c_str(), kInterne);
    if (!contient(*c3, "Néant"_w1252)) {
      if (!parcourir(e, l, 3, specialite_prescription(), [](std::string&) {}))
        return erreur(e, "Réponse Spécialité suivante dans la table 18.1"_w1252.c_str(), kInterne);
      // The walk may have moved to another line, so the label is read again from the one that
      // matched.
      const auto c6 = l.colonne(6);
      if (!c6) return erreur(e, "Code justification dans la table 18.1", kInterne);
      d.libelle = *c6;
    }
    if (const auto r = correspondance(4, "Réponse correspondance taux dans la table 18.1"_w1252.c_str())) return *r;
    const auto c5 = l.colonne(5);
    if (!c5) return erreur(e, "Réponse Taux dans la table 18.1"_w1252.c_str(), kInterne);
    d.taux = lire_taux(*c5);
  }
  if (justification_etm(e, d.libelle, j, "Code ETM dans la table CodeETM", kInterne) != 0) return 1;
  *taux = d.taux;
  return 0;
}

// The first four characters of the code k of a per-act list (each code followed by one
// separator), or the list's first code.
std::string code_liste(const std::string& liste, std::size_t largeur, int32_t k) {
  const std::size_t debut = static_cast<std::size_t>(std::max(k, 0)) * (largeur + 1);
  return debut < liste.size() ? liste.substr(debut, largeur) : std::string();
}
// Tells whether the list reaches code k. "0100 0401" has 9 characters: for act 1 the test is 9 >
// 4, true; for act 2 it is 9 > 9, false, and the first code serves.
bool codes_par_acte(const std::string& couverture, int32_t k) {
  return couverture.size() > 4 + static_cast<std::size_t>(std::max(k - 1, 0)) * 5;
}
// Code 0 of a per-act list replaced.
std::string remplacer_code0(std::string liste, std::size_t largeur, const std::string& code) {
  std::string c = code.substr(0, largeur);
  c.resize(largeur, ' ');
  if (liste.size() < largeur) liste.resize(largeur, ' ');
  return liste.replace(0, largeur, c);
}

std::string texte_taux(int32_t taux) { return std::to_string(taux); }

// An absent justification is printed as an empty text, since a zero character inside the string
// would cut the trace short.
void tracer_reference(int64_t fenetre, const std::string& ald, const std::string& couverture, char j,
                      int32_t taux) {
  tracer(fenetre, "\n\nCode couverture de référence : "_w1252.c_str() + (ald + couverture).substr(0, 5));
  tracer(fenetre, "\nCode de justification d'exonération du ticket modérateur de référence : "_w1252.c_str() +
                      std::string(j != 0 ? 1 : 0, j));
  tracer(fenetre, "\nTaux de référence associé au code couverture : "_w1252.c_str() + texte_taux(taux));
}
void tracer_nouvelle_reference(int64_t fenetre) {
  tracer(fenetre, "\n\nNouveau code de justification d'exonération du ticket modérateur de référence : "_w1252.c_str() +
                      std::string(etat().justification != 0 ? 1 : 0, etat().justification));
  tracer(fenetre, "\nNouveau taux de référence associé au code couverture : "_w1252.c_str() + texte_taux(etat().taux));
  tracer(fenetre, "\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t ChoisirTableExoneration(int64_t fenetre, int32_t groupe, int32_t acte, int32_t regime,
                                int32_t specialite, int32_t ald, int32_t avp, int32_t agree,
                                const char* code_ald, const char* couverture, char* justification,
                                int32_t* taux) {
  if (justification == nullptr || taux == nullptr) return 1;
  // Null codes become empty texts, which the readers then refuse as wrong codes.
  const Entree e{fenetre, groupe, acte, ald, avp, agree, code_ald ? code_ald : "", couverture ? couverture : ""};
  const bool am = EstSpecialiteAM(specialite) != 0, lb = EstSpecialiteLB(specialite) != 0,
             ph = EstSpecialitePH(specialite) != 0;
  const auto avertir = [&] {
    Regle_Signalement(fenetre, "Régime non pris en compte en standard"_w1252.c_str(), "Procédure spéciale - ETM"_w1252.c_str());
  };
  switch (regime) {
    case 2: return lire_table9(e, justification, taux);
    case 4: return lire_table11(e, am || lb || ph ? "Tabl11_2" : "Tabl11_1", justification, taux);
    case 5: return lire_table18(e, justification, taux);
    case 7: return lire_couverture(e, "Tabl19_1", justification, taux);
    case 10: return lire_couverture(e, am ? "Tabl13_2" : lb ? "Tabl13_4" : "Tabl13_1", justification, taux);
    case 16: return lire_couverture(e, "Tabl16_1", justification, taux);
    case 90: return lire_couverture(e, "Tabl17_1", justification, taux);
    // These regimes share Table8_1 and are listed so that they do not fall into the default, which
    // warns the user and reads Table8_0.
    case 1: case 3: case 6: case 8: case 12: case 14: case 15: case 17:
    case 91: case 92: case 93: case 94: case 95: case 96: case 99:
      return lire_couverture(e, "Table8_1", justification, taux);
    default:
      avertir();
      return lire_couverture(e, "Table8_0", justification, taux);
  }
}

// Regime 2 gives "0200" and 10 gives "1000", while 91 shares "0100" with regime 1. An unlisted
// number keeps its own digits, so 20 gives "2000"; outside 0 to 99 the answer is "XX00", which
// also keeps the two-digit format within its buffer.
std::string Exoneration_PseudoCodeSituation(int32_t regime) {
  switch (regime) {
    case 2: case 3: case 4: case 5: case 7: case 10: case 16: case 90: {
      char t[8];
      std::snprintf(t, sizeof t, "%02d00", regime);
      return t;
    }
    case 1: case 6: case 8: case 12: case 14: case 15:
    case 91: case 92: case 93: case 94: case 95: case 96: case 99:
      return "0100";
    default:
      if (regime < 0 || regime > 99) return "XX00";
      char t[8];
      std::snprintf(t, sizeof t, "%02d00", regime);
      return t;
  }
}

// Works in three stages: on the first act of a per-act list, code 0 gives the invoice's reference;
// the act's own code is then resolved; last, the two are compared. Any failure returns before the
// act is written, but the beneficiary's lists and the reference may already have changed.
int32_t DeterminerExoneration(int64_t fenetre, int32_t groupe, int32_t k, uint64_t position_1820,
                              int32_t ald, int32_t avp, int64_t drapeaux) {
  EtatExoneration& ref = etat();
  const bool premier = groupe == kDetailActe && k <= 1;
  // The reference belongs to one invoice: its first act starts afresh.
  if (premier || debut_facture(groupe, k)) {
    ref.justification = 0;
    ref.taux = 0;
    ref.ald = '0';
  }
  const int32_t specialite = static_cast<int32_t>(nombre(lire_champ(kPraticien, 1, 6)));
  const int32_t regime = regime_facture();
  std::string alds = lire_champ(kBeneficiaire, 1, 7), couvertures = lire_champ(kBeneficiaire, 1, 8);
  const bool par_acte = codes_par_acte(couvertures, k);
  // Either of these two flags marks the practitioner as approved.
  const int32_t agree = (drapeaux & 0x02) != 0 || (drapeaux & 0x10) != 0 ? 1 : 0;
  std::string trace_reference;
  if (par_acte && premier) {
    if (regime == 3) {
      // The last code of each list becomes the reference.
      const std::size_t na = alds.size() / 2, nc = couvertures.size() / 5;
      // The count relies on the separator after the last code. With 15 characters of coverage
      // there are 15 / 5 = 3 codes and the last starts at (3 - 1) * 5 = 10. Both lists must change
      // together, since code 0 is read from each just below.
      if (na > 0) alds = remplacer_code0(alds, 1, alds.substr((na - 1) * 2, 1));
      if (nc > 0) couvertures = remplacer_code0(couvertures, 4, couvertures.substr((nc - 1) * 5, 4));
      ecrire(kBeneficiaire, 1, 7, alds);
      ecrire(kBeneficiaire, 1, 8, couvertures);
    }
    const std::string a0 = code_liste(alds, 1, 0), c0 = code_liste(couvertures, 4, 0);
    char j[2] = {};
    ref.taux = 0;
    // The ALD mark is passed as 0: the reference describes the invoice as a whole and must not
    // depend on the first act being ALD care.
    const int32_t s = ChoisirTableExoneration(fenetre, groupe, k, regime, specialite, 0, avp, agree,
                                              a0.c_str(), c0.c_str(), j, &ref.taux);
    if (s != 0) return s;
    ref.justification = j[0];
    ref.ald = a0.empty() ? '0' : a0[0];
    tracer_reference(fenetre, a0, c0, ref.justification, ref.taux);
    trace_reference = (a0 + c0).substr(0, 5) + ";";
  }
  std::string a, c;
  if (par_acte) {
    a = code_liste(alds, 1, k);
    // An act without an ALD code of its own inherits the reference's, so "0" becomes "1" when code
    // 0 of the list was 1.
    if (a == "0" && ref.ald != '0') a = std::string(1, ref.ald);
    c = code_liste(couvertures, 4, k);
  } else {
    a = alds.substr(0, 1);
    c = couvertures.substr(0, 4);
  }
  if (k <= 1 && ADR_Present() != 0 && EstRegimeAlsaceMoselle(ZoneFacture.donnees, ZoneFacture.utilise) != 0)
    ecrire(kNatureMaladie, 1, 2, "O");
  int32_t agree_acte = agree;
  // Flag 0x20 suppresses the question. Otherwise it is put for coverage 0401 and these three
  // specialities, and the answer 2 makes the practitioner approved for this act alone; the
  // reference above was decided without it.
  if ((drapeaux & 0x20) == 0 && (EstSpecialiteAM(specialite) || EstSpecialiteLB(specialite) || EstSpecialitePH(specialite)) &&
      c == "0401") {
    agree_acte = Regle_Question(fenetre, "Prescription établie par médecin SNCF ?"_w1252.c_str(),
                                "Situation spéciale"_w1252.c_str(), 0) == 2
                     ? 1
                     : 0;
    // The question may have ended in a stop request, in which case no decision may be written.
    if (Regles_Arret() != 0) return kExonerationErreur;
  }
  tracer(fenetre, "\n\nPrestation : " + std::to_string(k));
  tracer(fenetre, "\nCode couverture : " + (a + c).substr(0, 5));
  if (ald != 0) tracer(fenetre, "\nSoins en rapport avec ALD");
  if (avp != 0) tracer(fenetre, "\nSoins en rapport avec AVP");
  if (agree_acte != 0) tracer(fenetre, "\nPS agréé Régime Spécial"_w1252.c_str());
  if (Trace_Active() > 2) {
    // ALD code 0 with coverage 0401 on ALD care is traced as "00401-ALD;", preceded on the first
    // act by the reference's own code.
    std::string t = trace_reference + (a + c).substr(0, 5);
    if (ald != 0) t += "-ALD";
    if (avp != 0) t += "-AVP";
    if (agree_acte != 0) t += "-AGR";
    Trace_Ecrire((t + ";").c_str());
  }
  char jt[2] = {};
  int32_t r = 0;
  const int32_t s = ChoisirTableExoneration(fenetre, groupe, k, regime, specialite, ald, avp, agree_acte,
                                            a.c_str(), c.c_str(), jt, &r);
  if (s != 0) return s;
  char j = jt[0];
  // One invoice has to stay consistent with its reference. If the reference is at 100 and the act
  // at 70, the act takes the reference's code and rate; if the act is higher, the branches below
  // either split the invoice or move the reference.
  if (par_acte) {
    const char rj = ref.justification;
    const int32_t rr = ref.taux;
    if (rr >= r || j == '4' || regime == 3 || regime == 4) {
      // Regimes 3 and 4 follow the reference whichever rate is higher, except for an act justified
      // by code 4, which keeps its own result.
      if ((regime == 3 || regime == 4) && j != '4') {
        j = rj;
        r = rr;
      } else if (rr > r && (rj != '4' || ald != 0)) {
        j = rj;
        r = rr;
        tracer_nouvelle_reference(fenetre);
      }
    } else if (!premier) {
      char t[160];
      std::snprintf(t, sizeof t, "%s %d : il faut fractionner la facture",
                    std::string("Les codes situation différent à partir de l'acte"_w1252).c_str(), k);
      Regle_Erreur(fenetre, t, "Impossible d'émettre une seule FSE dans ce cas"_w1252.c_str());
      // With a reference at 70 and a third act at 100, earlier acts were already decided at 70, so
      // the act cannot be added to the same invoice.
      return kExonerationFractionner;
    } else {
      // No other act has been decided yet, so the first one may raise the reference. Code 0 of
      // both lists is rewritten to match it.
      ref.justification = j;
      ref.taux = r;
      tracer_nouvelle_reference(fenetre);
      ecrire(kBeneficiaire, 1, 7, remplacer_code0(alds, 1, a));
      ecrire(kBeneficiaire, 1, 8, remplacer_code0(couvertures, 4, c));
    }
  }
  tracer(fenetre, "\nCode de justification d'exonération du ticket modérateur : "_w1252.c_str() +
                      std::string(j != 0 ? 1 : 0, j));
  static const std::string taux = "\nTaux associé au code couverture : "_w1252.c_str();
  tracer(fenetre, taux + (r > 100 ? std::string("- ") : texte_taux(r)) + "%");
  // Catches the 999 of lire_taux before it can be written as a rate.
  if (r > 100) {
    Regle_Erreur(fenetre, "Impossible d'émettre une FSE dans ce cas"_w1252.c_str(), "Actes non remboursés"_w1252.c_str());
    return kExonerationNonRembourse;
  }
  noter_justification(groupe, k, position_1820, std::string(j != 0 ? 1 : 0, j));
  // The rate can rise but not fall: an act already at 100 stays there when the coverage gives 70.
  // The justification above is noted in either case.
  if (r > taux_acte(groupe, k)) ecrire_taux(groupe, k, r);
  return kExonerationDecidee;
}

// Turns what was typed, a mark and a special mention, into a coverage code that
// DeterminerExoneration can look up. The refusals come before field 8 is written, so they leave it
// as it was.
int32_t DeterminerExonerationSaisie(int64_t fenetre, int32_t groupe, int32_t k,
                                    uint64_t position_1820, const char* marque_saisie,
                                    const char* mention, int32_t ald, int32_t avp,
                                    int64_t drapeaux) {
  std::string m = marque_saisie ? marque_saisie : "", s = mention ? mention : "";
  const bool premier = groupe == kDetailActe && k <= 1;
  // The flag belongs to one invoice: its first act decides it afresh.
  if (premier || debut_facture(groupe, k)) etat().couverture_presente = false;
  std::string copie;
  // With a kNatureMaladie group the pseudo-code serves for the calculation alone: the first four
  // characters are kept here and put back at the end. Without that group it stays in the field.
  if (groupe_present(kNatureMaladie) && !lire_champ(kBeneficiaire, 1, 8).empty()) copie = lire_champ(kBeneficiaire, 1, 8, 4);
  const std::string f7 = lire_champ(kBeneficiaire, 1, 7), f8 = lire_champ(kBeneficiaire, 1, 8);
  if (premier && present(kBeneficiaire, 1, 7) && present(kBeneficiaire, 1, 8) && !f7.empty())
    etat().couverture_presente = !(f7[0] == '0' && f8 == "0000");
  tracer(fenetre, "\n\nMention particulière : "_w1252.c_str() + s);
  tracer(fenetre, "\nExonération : "_w1252.c_str() + m);
  const char* utilisateur = "Erreur utilisateur";
  // ALD care with ALD code 0 contradicts a typed coverage and is refused. Without one, the code is
  // set to 1, which lets cas_ald apply.
  if (!f7.empty() && f7[0] == '0' && ald != 0) {
    if (etat().couverture_presente) {
      Regle_Erreur(fenetre, "Champ ALD incohérent avec le code couverture"_w1252.c_str(), utilisateur);
      return kExonerationErreur;
    }
    ecrire(kBeneficiaire, 1, 7, "1");
  }
  // "0000" stands for a coverage still to be found: it is derived from the regime, the mention and
  // the mark through Table50.
  if (lire_champ(kBeneficiaire, 1, 8) == "0000") {
    std::string situation = Exoneration_PseudoCodeSituation(static_cast<int32_t>(nombre(lire_champ(kCaisse, 1, 1))));
    const bool orbile = lire_champ(kNatureMaladie, 1, 2).rfind('O', 0) == 0;
    if (orbile && m.empty()) m = "A";
    char t[8];
    // A mention of four characters replaces the regime's situation, provided Table50 knows it with
    // the suffix "A" or "0" that fits the beneficiary.
    if (s.size() == 4) {
      const std::string cle = s + (orbile ? "A" : "0");
      if (Table_Lire(cle.c_str(), cle.size(), 1, "Table50", t, sizeof t) != 1) {
        Regle_Erreur(fenetre, "Code bénéficiaire sans Orbile erroné"_w1252.c_str(),
                     "Code " + cle + " de base introuvable dans la table 50");
        return kExonerationErreur;
      }
      situation = s;
    }
    // The key is the situation plus one character. Regime 1 without a mark gives "01000"; when
    // field 2 of kNatureMaladie begins with O, the default mark makes it "0100A".
    const std::string cle = situation + (m.size() == 1 ? m : std::string("0"));
    tracer(fenetre, "\nClé d'entrée tables 50 : "_w1252.c_str() + cle);
    char code[8] = {};
    if (Table_Lire(cle.c_str(), cle.size(), 1, "Table50", code, sizeof code) != 1) {
      Regle_Erreur(fenetre, "Code bénéficiaire sans Orbile erroné"_w1252.c_str(),
                   "Code " + cle + " introuvable dans la table 50");
      return kExonerationErreur;
    }
    tracer(fenetre, "\nPseudo-code situation : " + std::string(code));
    ecrire(kBeneficiaire, 1, 8, code);
  } else if (premier) {
    // A coverage that is already known leaves no room for a mention or for marks 5 and 9. This is
    // checked on the first act.
    if (!s.empty()) {
      Regle_Erreur(fenetre, "Code couverture et mention particulière définis simultanément"_w1252.c_str(), utilisateur);
      return kExonerationErreur;
    }
    if (!m.empty() && (m[0] == '5' || m[0] == '9')) {
      Regle_Erreur(fenetre, "Code couverture et exonération patient définis simultanément"_w1252.c_str(), utilisateur);
      return kExonerationErreur;
    }
  }
  const int32_t statut = DeterminerExoneration(fenetre, groupe, k, position_1820, ald, avp, drapeaux);
  if (!copie.empty()) ecrire(kBeneficiaire, 1, 8, copie);
  return statut;
}

namespace {

// The act date as AAAAMMJJ.
uint64_t date_acte(int32_t groupe, int32_t occurrence) {
  const std::string d = role(groupe, occurrence, Role::date);
  return d.size() >= 8 ? static_cast<uint64_t>(nombre(d.substr(0, 8))) : 0;
}

// Field n of the i-th group g of the act's block; none when absent.
std::optional<std::string> champ_bloc(int32_t groupe, int32_t occurrence, int32_t g, int32_t i, int32_t n) {
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  if (z == nullptr) return std::nullopt;
  const uint64_t debut = KOB_Find_struct(groupe, occurrence, z, u);
  if (debut >= u) return std::nullopt;
  const uint64_t fin = debut + KOB_Find_struct(kActe, 1, z + debut, u - debut);
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, i, n, z + debut, fin - debut, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

std::string sans_zeros(const std::string& c) {
  const std::size_t p = c.find_first_not_of('0');
  return p == std::string::npos ? std::string() : c.substr(p);
}

// Three rules run in a fixed order on the same zone: prevention, the threshold, then the rule of
// the act itself. Each writer changes the zone's length, so utilise has to be updated before the
// next one reads it.
void exoneration_ccam(int32_t groupe, int32_t o, uint64_t position, char m) {
  ZoneGroupes& zf = ZoneFacture;
  zf.utilise += AppliquerRegleCExoPrevention(groupe, o, m == '7' ? 'O' : 'N', zf.donnees, zf.capacite, zf.utilise);
  int64_t seuil = 0;
  if (Acte_SeuilTB07(groupe, o, zf.donnees, zf.utilise, &seuil) == 1 &&
      SpecialiteExecutant(groupe, o, zf.donnees, zf.utilise) != 37) {
    int64_t base = 0;
    // The amount compared leaves out the modifiers; when that rule gives nothing or 0, the act's
    // role11 field is used instead.
    if (AppliquerRegleCBaseHorsModificateurs(groupe, o, zf.donnees, zf.utilise, &base) != 1 || base == 0)
      base = nombre(role(groupe, o, Role::role11));
    if (base > seuil) {
      const std::string q = role(groupe, o, Role::qualificatif);
      const bool qualifie = !q.empty() && (q[0] == 'G' || q[0] == 'N');
      const bool special = lire_champ(kComplementaireDRE, o, 2) == "75500017";
      const bool connu = CCAM1_ActeConnu(groupe, o, zf.donnees, zf.utilise) != 0;
      // Above the threshold, an act qualified G or N needs the special value in field 2 of its
      // kComplementaireDRE group. An unqualified one must be unknown to CCAM1_ActeConnu.
      if ((qualifie && special) || (!qualifie && !connu)) {
        noter_justification(groupe, o, position, "C");
        ecrire_taux(groupe, o, 100);
      }
    }
  }
  zf.utilise += AppliquerRegleCExoActe(groupe, o, m == '3' ? 'N' : 0, zf.donnees, zf.capacite, zf.utilise);
}

}  // namespace

// Outside CCAM, the sources are tried in order and a later one may replace an earlier one: the
// act's code, then the preceding act, then the typed mark. The function returns 0 in every case,
// so callers learn the result from the zone.
int32_t Acte_DeterminerExoneration(int64_t, int32_t groupe, int32_t k, uint64_t position_1820,
                                   const char* marque_saisie) {
  if (ZoneFacture.donnees == nullptr) return 0;
  const char m = marque_saisie != nullptr ? marque_saisie[0] : '\0';
  if (Acte_EstCCAM(groupe, k) != 0) {
    exoneration_ccam(groupe, k, position_1820, m);
    return 0;
  }
  std::string j;
  int32_t taux = 0;
  const std::string code = role(groupe, k, Role::code);
  if (groupe == kDetailActe && code == "B") {
    // The clamp bounds the loop however large the typed number is. One analysis whose "Bio" entry
    // at the act's date begins with 3 is enough to exempt the whole act at 100 %.
    const int64_t n = std::clamp<int64_t>(nombre(role(groupe, k, Role::nombre)), 0, 99);
    for (int32_t i = 1; i <= n; ++i) {
      const auto c = champ_bloc(groupe, k, kCodeAffine, i, 2);
      if (!c) continue;
      // The table is searched without leading zeros, so "0012" is looked up as "12".
      const std::string cle = sans_zeros(*c);
      char t[64] = {};
      if (Table_LirePeriode(cle.c_str(), cle.size(), 7, "Bio", t, sizeof t, 8, date_acte(groupe, k)) == 1 && t[0] == '3') {
        j = "3";
        taux = 100;
      }
    }
  } else if (!code.empty()) {
    Ligne l("TableT4");
    if (l.premiere(code)) {
      // Acts without a coefficient field (1620, 1630) compare a coefficient of 0.
      const int64_t coefficient = nombre(role(groupe, k, Role::coefficient));
      const auto c1 = l.colonne(1), c2 = l.colonne(2);
      // Column 1 is the lowest coefficient that qualifies and column 2 the justification, 0
      // meaning none. If column 1 is 50, an act at 60 gets the code and one at 40 does not.
      if (c1 && c2 && coefficient >= nombre(*c1) && (*c2)[0] != '0') {
        j = c2->substr(0, 1);
        taux = 100;
      }
    }
  }
  if (groupe == kDetailActe && k >= 2 &&
      ActesMultiplesPrecedents(groupe, k, ZoneFacture.donnees, ZoneFacture.utilise) != 0) {
    // An act tied to the preceding ones takes over code 1 or 3 together with the rate of the act
    // before it, which must therefore have been decided already.
    const auto precedente = champ_bloc(groupe, k - 1, kExoneration, 1, 2);
    if (precedente && !precedente->empty() && ((*precedente)[0] == '1' || (*precedente)[0] == '3')) {
      j = precedente->substr(0, 1);
      taux = taux_acte(groupe, k - 1);
    }
  }
  // Marks 1 to 3 count when nothing above gave a rate, whereas mark 7 replaces what was found.
  if (taux < 1 && (m == '1' || m == '2' || m == '3')) {
    j = std::string(1, m);
    taux = 100;
  } else if (m == '7') {
    j = "7";
    taux = 100;
  }
  // A lower result leaves the act untouched; at an equal rate the justification is still noted.
  if (taux < taux_acte(groupe, k)) return 0;
  noter_justification(groupe, k, position_1820, j);
  ecrire_taux(groupe, k, taux);
  return 0;
}

// An act qualified N or G is set back to rate 0. A group without a qualifier field reads as empty
// and keeps its rate.
void Acte_AnnulerTauxQualifie(int64_t, int32_t groupe, int32_t occurrence) {
  const std::string q = role(groupe, occurrence, Role::qualificatif);
  if (!q.empty() && (q[0] == 'N' || q[0] == 'G')) ecrire_taux(groupe, occurrence, 0);
}

// ZoneFacture is ended and reused here, so this must not be called while an invoice is being
// built. The text stays empty when no justification is found, even if the status is 0.
int32_t SimulerExoneration(int64_t fenetre, const char* code_ald, const char* couverture,
                           int32_t ald, int32_t avp, const char* regime, const char* specialite,
                           const char* code_acte, char* texte, uint64_t taille, int32_t* taux) {
  if (texte == nullptr || taille == 0 || taux == nullptr) return 1;
  texte[0] = '\0';
  TerminerFacture();
  const std::string r = std::string(regime ? regime : "").substr(0, 2),
                    sp = std::string(specialite ? specialite : "").substr(0, 2);
  std::vector<std::string> executant(17), caisse(5), acte(16);
  // Index i of these vectors becomes field i + 1: the speciality goes to field 6 and the regime to
  // field 1, where the other functions read them.
  executant[5] = sp;
  caisse[0] = r;
  acte[3] = code_acte ? code_acte : "";
  acte[12] = "0";
  // A temporary invoice of 1 024 bytes with the three groups, ended like any other.
  void* memoire = nullptr;
  if (Appel_KOB_AllouerZoneMem(&memoire, 1024) != 0 || memoire == nullptr) return 1;
  std::memset(memoire, 0, 1024);
  ZoneFacture = ZoneGroupes{static_cast<uint8_t*>(memoire), 1024, 0, 0};
  const auto ajouter = [&](int32_t id, const std::vector<std::string>& champs) {
    // The group is inserted at the current end with all its fields, so those left empty still
    // exist and keep the later ones in place.
    ZoneFacture.utilise += KOB_Insert_struct_at(ZoneFacture.utilise, ZoneFacture.donnees, ZoneFacture.capacite,
                                                ZoneFacture.utilise, id, static_cast<int32_t>(champs.size()));
    for (std::size_t i = 0; i < champs.size(); ++i)
      if (!champs[i].empty()) ecrire(id, 1, static_cast<int32_t>(i + 1), champs[i]);
  };
  ajouter(kPraticien, executant);
  ajouter(kCaisse, caisse);
  ajouter(kDetailActe, acte);
  // Needed before the table choice, because this base rate is what the simulation reports when the
  // table gives none.
  Acte_TauxBase(fenetre, kDetailActe, 1);
  char j[2] = {};
  *taux = 0;
  const int32_t statut = ChoisirTableExoneration(fenetre, kDetailActe, 1, static_cast<int32_t>(nombre(r)),
                                                 static_cast<int32_t>(nombre(sp)), ald, avp, 0, code_ald,
                                                 couverture, j, taux);
  tracer_reference(fenetre, code_ald ? code_ald : "", couverture ? couverture : "", j[0], *taux);
  // "+" marks a rate given by the exemption and "-" the act's base rate. The sign precedes the
  // text that CodeETM holds for the justification, and a small buffer cuts the result.
  std::string t = *taux >= 1 ? "+" : "-";
  if (*taux < 1) *taux = taux_acte(kDetailActe, 1);
  char c[256] = {};
  if (j[0] != '\0' && Table_Lire(j, 1, 1, "CodeETM", c, sizeof c) == 1) {
    t += c;
    std::snprintf(texte, taille, "%s", t.c_str());
  }
  TerminerFacture();
  return statut;
}

namespace {

// The flags arrive as decimal text: "34" is 0x22, that is, an approved practitioner (0x02) and no
// question (0x20).
int64_t drapeaux_texte(const char* t) { return t == nullptr ? 0 : nombre(t); }

}  // namespace

void Exoneration_Installer() {
  // The current table is taken out, completed and put back below, so that the closing services
  // installed by other modules are kept.
  ServicesClotureFacture c = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  c.DeterminerExoneration = [](int64_t fenetre, int32_t groupe, int32_t occurrence, uint64_t position,
                               const char* ald, const char* avp, const char* drapeaux, const char*) -> int32_t {
    return DeterminerExoneration(fenetre, groupe, occurrence, position, marque(ald) ? 1 : 0, marque(avp) ? 1 : 0,
                                 drapeaux_texte(drapeaux));
  };
  c.DeterminerCouvertureSaisie = [](int64_t fenetre, int32_t groupe, int32_t occurrence, uint64_t position,
                                    const char* exoneration, const char* mentions, const char* ald,
                                    const char* avp, const char* drapeaux) -> int32_t {
    return DeterminerExonerationSaisie(fenetre, groupe, occurrence, position, exoneration, mentions,
                                       marque(ald) ? 1 : 0, marque(avp) ? 1 : 0, drapeaux_texte(drapeaux));
  };
  c.Acte_DeterminerExoneration = Acte_DeterminerExoneration;
  c.Acte_AnnulerTauxNonRemboursable = Acte_AnnulerTauxQualifie;
  // A 1620 act has nothing more to check once exonerated.
  c.Acte_ControlerGroupe1620 = [](int32_t, int32_t) -> int32_t { return 0; };
  ClotureFacture_DefinirServices(c);

  ServicesPrixUnitaire p = PrixUnitaire_DefinirServices(ServicesPrixUnitaire{});
  // The full-rate natures decide without a window, a justification place or questions.
  p.DeterminerExoneration = [](int64_t fenetre, int32_t groupe, int32_t occurrence, int64_t accident) -> int32_t {
    // Position 0 keeps noter_justification from writing, and 0x20 suppresses the question. The
    // act's rate can still be raised.
    return DeterminerExoneration(fenetre, groupe, occurrence, 0, 0, accident != 0 ? 1 : 0, 0x20);
  };
  PrixUnitaire_DefinirServices(p);
}
