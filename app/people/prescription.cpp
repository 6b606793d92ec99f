/*
 * Enters, checks and stores one prescription, held as keys of an INI section. DialoguePrescription
 * picks the INI file with source, lets construire fill the dialog model from it, then either shows
 * the dialog or concludes it unseen. In both cases the callback garder_puis_controler copies the
 * values into the shared state, since the model is gone by the time they are written. After
 * acceptance the keys are written back and the prescriber is added to the history of the main
 * profile. The accepted conditions of practice are shared state too, and must be set before a
 * validation runs.
 */
#include "prescription.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "ressources.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_groupes.h"
#include "zones_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitFluxActes = 0x10;      // letters '~', 'A' and '@'
constexpr uint64_t kBitSansAffichage = 0x20;  // letter 'A'
// Not tested here: source clears it together with the acts flag when no flux is found.
constexpr uint64_t kBitEgal = 0x40;           // letter '='
constexpr uint32_t kTailleCle = 64;           // a [Prescription] key: at most 63 characters
constexpr uint32_t kTailleHistorique = 4096;  // `Prescripteurs`: at most 4 095 characters
constexpr std::size_t kTailleListe = 2047;    // the speciality labels list
constexpr const char* kSection = "Prescription";

// The specialities a prescriber can have, in the order of the list.
constexpr const char* kSpecialites[] = {
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13",
    "14", "15", "16", "17", "18", "21", "24", "26", "27", "28", "29", "31", "32",
    "33", "34", "35", "37", "38", "41", "42", "43", "44", "45", "46", "47", "48",
    "49", "70", "71", "72", "73", "74", "75", "76", "77", "78", "79"};
constexpr const char* kOrigines[] = {"T", "O", "P", "S", "A", "I"};

// The process-wide text the validation reads: the conditions of practice of this entry.
struct EtatPrescription {
  char conditions[64] = {};
  // The values the dialog ended with (the model is cleared when it ends).
  std::vector<std::string> textes;
  int64_t date = 0;
  // Text of the refusal, copied when the validation answers 0; the hidden path reports it after
  // the model has been cleared.
  std::string refus;
};
EtatPrescription& etat() {
  static EtatPrescription e;
  return e;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

// A key of [Prescription]: accented first with an empty default, then plain over it.
std::string lire(const std::string& s, const char* accentuee, const char* simple) {
  const std::string v = Ini_LireCle(kSection, accentuee, "", s.c_str(), kTailleCle);
  return Ini_LireCle(kSection, simple, v.c_str(), s.c_str(), kTailleCle);
}
// Same precedence as lire, for a number: the accented key's value, 0 when absent, serves as
// default for the plain key. With Code_spécialité=7 alone the result is 7.
int32_t lire_entier(const std::string& s, const char* accentuee, const char* simple) {
  const auto v = static_cast<int32_t>(GetPrivateProfileInt(kSection, accentuee, 0, s.c_str()));
  return static_cast<int32_t>(GetPrivateProfileInt(kSection, simple, v, s.c_str()));
}
void ecrire(const std::string& s, const char* cle, const char* valeur) {
  WritePrivateProfileString(kSection, cle, valeur, s.c_str());
}

// Takes a copy because the filter upper-cases in place: "cab 1" comes back as "CAB 1".
std::string filtre(std::string v) {
  if (!v.empty()) FiltrerChampMajuscule(v.data(), v.size());
  return v;
}

// Label of a code, taken from column 1 of its line. A null, empty or unknown code gives an empty
// string, so callers can join the result without a test.
std::string colonne_1(const char* code, const char* table) {
  char t[256] = {};
  if (code == nullptr || code[0] == '\0' ||
      Table_Lire(code, std::strlen(code), 1, table, t, sizeof t) == 0)
    return {};
  return t;
}

// The key of the line whose column 1 is the label; empty when none (or no label).
std::string code_du_libelle(const std::string& libelle, const char* table) {
  char t[1024] = {};
  if (libelle.empty() || Table_ChercherParColonne(libelle.c_str(), 1, table, t, sizeof t) == 0)
    return {};
  return t;
}

// The letter is replaced in a copy, so 1A345678 is checked as 11345678 but still stored with its
// 'A'.
bool luhn(std::string numero, const std::string& cle) {
  if (numero.size() > 1 && numero[1] == 'A') numero[1] = '1';
  if (numero.size() > 1 && numero[1] == 'B') numero[1] = '2';
  return CleLuhn_Verifier(numero.c_str(), static_cast<int32_t>(numero.size()), cle.c_str(),
                          static_cast<int32_t>(cle.size())) != 0;
}

// AAAAMMJJ of a JJ/MM/AA date, years 50 to 99 in the 1900s; 0 when it does not read.
int64_t date_pivot(const char* jjmmaa) {
  if (std::strlen(jjmmaa) != 8 || jjmmaa[2] != '/' || jjmmaa[5] != '/') return 0;
  const char chiffres[] = {jjmmaa[0], jjmmaa[1], jjmmaa[3], jjmmaa[4], jjmmaa[6], jjmmaa[7]};
  // Digits are checked before the arithmetic below, where another character would give a wrong
  // number instead of a rejection.
  for (char c : chiffres)
    if (c < '0' || c > '9') return 0;
  const int jj = (jjmmaa[0] - '0') * 10 + (jjmmaa[1] - '0');
  const int mm = (jjmmaa[3] - '0') * 10 + (jjmmaa[4] - '0');
  const int aa = (jjmmaa[6] - '0') * 10 + (jjmmaa[7] - '0');
  // 05/03/26 gives 2026 * 10000 + 3 * 100 + 5 = 20260305; a year of 50 gives 1950 and one of 49
  // gives 2049.
  const int64_t date = (aa >= 50 ? 1900 + aa : 2000 + aa) * 10000LL + mm * 100 + jj;
  return DateNumeriqueValide(static_cast<uint64_t>(date)) != 0 ? date : 0;
}

int64_t aujourd_hui() {
  char t[16] = {};
  DateDuJour(t);
  return std::atoll(t);
}

// The date the field starts with: the prescription's, else (without strict syntax) the working
// date or today; under strict syntax a missing or unreadable date leaves the field empty.
int64_t date_initiale(const std::string& s) {
  const bool stricte = Configuration_Reglages().syntaxe_stricte != 0;
  char lue[16] = {};
  if (Ini_LireDate(kSection, "Date", "", lue, sizeof lue, s.c_str()) > 0) {
    char jjmmaa[16] = {};
    // Goes through the short form because date_pivot accepts exactly eight characters: 05/03/2026
    // becomes 05/03/26, then 20260305.
    DateVersJJMMAA(lue, jjmmaa);
    const int64_t d = date_pivot(jjmmaa);
    if (d != 0) return d;
    // A date that is present but unreadable goes straight to today; the working date is tried just
    // for a missing one.
    return stricte ? 0 : aujourd_hui();
  }
  if (stricte) return 0;
  const std::string travail =
      Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", profil(), 16);
  const int64_t d = date_pivot(travail.c_str());
  return d != 0 ? d : aujourd_hui();
}

// Source of the values: the act flux under the acts flag, else the main profile (the acts and
// '=' flags cleared when the flux is not there).
std::string source() {
  // Actes.par is tried before OBActes.par. Clearing the flags changes the global mode, so 0x50
  // becomes 0 and a later call goes directly to the main profile until the flag is set again.
  if ((Mode_KOB & kBitFluxActes) != 0) {
    char c[1024];
    if (Chemin_Interface("Actes.par", c, sizeof c) != 0) return c;
    if (Chemin_Interface("OBActes.par", c, sizeof c) != 0) return c;
    Mode_KOB &= ~(kBitFluxActes | kBitEgal);
  }
  return profil();
}

void libelle(int32_t i, const char* t, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, t);
  Dlg_TextePosition(i, x, y, l, h);
}

// A longueur_max of 0 sets no limit. When obligatoire is true no call is made and the field keeps
// the model's default, so the function can lift the obligation but does not set it.
void saisie(int32_t i, const std::string& valeur, int32_t x, int32_t y, int32_t l, int32_t h,
            int32_t tab, int32_t longueur_max, bool obligatoire) {
  Dlg_Saisie(i, valeur.c_str());
  Dlg_SaisiePosition(i, x, y, l, h, tab);
  if (longueur_max > 0) Dlg_SaisieLongueurMax(i, longueur_max);
  if (!obligatoire) Dlg_SaisieObligatoire(i, 0);
}

int32_t garder_puis_controler(int64_t f, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b,
                              int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd,
                              double* n, int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  EtatPrescription& e = etat();
  // This first copy gives textes its size; the second loop below indexes it without a bounds check
  // and relies on that. The date is taken here too, 0 when the form has none.
  e.textes.clear();
  for (int32_t k = 0; td != 0 && t != nullptr && k < tn; ++k)
    e.textes.emplace_back(t[k] != nullptr ? t[k] : "");
  e.date = dd != 0 && d != nullptr && dn > 0 ? d[0] : 0;
  e.refus.clear();
  const int32_t r = ControlerSaisiePrescription(f, td, t, tn, bd, b, bn, id, i, in, nd, n, nn,
                                                dd, d, dn);
  // The callback upper-cases the structure in place: keep what it checked.
  for (int32_t k = 0; td != 0 && t != nullptr && k < tn; ++k)
    e.textes[static_cast<std::size_t>(k)] = t[k] != nullptr ? t[k] : "";
  if (r == 0 && Dlg_LireMessageRefus() != nullptr) e.refus = Dlg_LireMessageRefus();
  return r;
}

// Rebuilds the whole dialog model, for the shown and the hidden path alike. The model is cleared
// and its counts are declared before any field is filled. The order of the entry fields (number,
// key, speciality, RPPS number, RPPS key, structure, condition, origin) is a contract with
// premier_invalide, ControlerSaisiePrescription and the writes of DialoguePrescription, which all
// address them by index.
void construire(int64_t fenetre, const std::string& s, bool origine, bool liberal_seul) {
  Dlg_Effacer();
  Dlg_FenetreParente(Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) != 0 ? 0
                                                                                        : fenetre);
  Dlg_Taille(170, origine ? 162 : 152);
  Dlg_Textes(origine ? 9 : 8);
  Dlg_Dates(1, 900);
  // Eight entry fields are declared in both layouts, so index 7 exists even without the origin.
  // Control numbers start at 500: the speciality, field 2, is control 502.
  Dlg_Saisies(8, 500);
  Dlg_Boutons(2, 950);
  Dlg_SurValidation(garder_puis_controler);
  Prescription_DefinirConditions(liberal_seul ? 1 : 0);

  libelle(0, "Date", 10, 8, 42, 8);
  const int64_t date = date_initiale(s);
  // Without a date the field is left unset, and the validity check then reports it instead of a
  // made-up date being stored.
  if (date != 0) Dlg_Date(0, date, 1);
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  Dlg_DatePosition(0, 88, 6, 13, 12, 1);

  libelle(1, "N° prescripteur"_w1252.c_str(), 10, 28, 52, 8);
  saisie(0, lire(s, "Numéro"_w1252.c_str(), "Numero"), 88, 26, 40, 12, 2, 8, true);
  Dlg_SaisieRetourLigne(0, 0);
  Dlg_SaisieAide(0, 1);
  libelle(2, "Clé"_w1252.c_str(), 132, 28, 12, 8);
  saisie(1, lire(s, "Clé"_w1252.c_str(), "Cle"), 146, 26, 10, 12, 3, 1, true);
  Dlg_Bouton(1, "?", 85, 26, 11, 12, 99);

  libelle(3, "Spécialité"_w1252.c_str(), 10, 48, 44, 8);
  const int32_t code = lire_entier(s, "Code_spécialité"_w1252.c_str(), "Code_specialite");
  char deux[16];
  // The table codes have two digits, so 1 is looked up as "01". A code outside kSpecialites, such
  // as 36, leaves the mandatory field empty and the check refuses it.
  std::snprintf(deux, sizeof deux, "%02d", code);
  std::string initial;
  for (const char* c : kSpecialites)
    if (std::strcmp(c, deux) == 0) initial = colonne_1(c, "Special");
  saisie(2, initial, 58, 46, 100, 64, 4, 0, true);
  std::string specialites;
  for (const char* c : kSpecialites) {
    // The pointer comparison is false for the first code alone, so every later code gets its '+'
    // even when a label is missing: A, none, C gives "A++C".
    if (!specialites.empty() || c != kSpecialites[0]) specialites += '+';
    specialites += colonne_1(c, "Special");
  }
  if (specialites.size() > kTailleListe) specialites.resize(kTailleListe);
  Dlg_SaisieListe(2, specialites.c_str());

  libelle(4, "N° RPPS prescripteur"_w1252.c_str(), 10, 68, 62, 8);
  saisie(3, lire(s, "Numéro_RPPS"_w1252.c_str(), "Numero_RPPS"), 74, 66, 54, 12, 5, 10, false);
  Dlg_SaisieRetourLigne(3, 0);
  libelle(5, "Clé"_w1252.c_str(), 132, 68, 12, 8);
  saisie(4, lire(s, "Clé_RPPS"_w1252.c_str(), "Cle_RPPS"), 146, 66, 10, 12, 6, 1, false);
  libelle(6, "Structure", 10, 88, 52, 8);
  saisie(5, Ini_LireCle(kSection, "Structure", "", s.c_str(), kTailleCle), 74, 86, 54, 12, 7, 14,
         false);
  Dlg_SaisieRetourLigne(5, 0);
  libelle(7, "Cond. d'exercice", 10, 108, 62, 8);
  saisie(6,
         Ini_LireCle(kSection, "Condition_exercice", "Libéral"_w1252.c_str(), s.c_str(),
                     kTailleCle),
         74, 106, 54, 40, 8, 0, true);
  // These labels must stay among the texts Prescription_DefinirConditions accepts. The single
  // letters accepted there are not offered in the list, but may be read from the INI file.
  Dlg_SaisieListe(6, liberal_seul ? "Libéral"_w1252.c_str()
                                  : "Libéral+Salarié+Bénévole"_w1252.c_str());
  if (origine) {
    libelle(8, "Origine de presc.", 10, 128, 62, 8);
    const std::string code_origine = Ini_LireCle(kSection, "Origine", "", s.c_str(), kTailleCle);
    std::string lib;
    if (!code_origine.empty()) {
      lib = colonne_1(code_origine.c_str(), "Orgpresc");
      // An unknown code must not look like an empty field, which is allowed here. "Erreur" is
      // filled in as a label so that the validation finds no code for it and refuses.
      if (lib.empty()) lib = "Erreur";
    }
    saisie(7, lib, 74, 126, 84, 44, 9, 0, false);
    std::string origines;
    for (const char* c : kOrigines) {
      if (c != kOrigines[0]) origines += '+';
      origines += colonne_1(c, "Orgpresc");
    }
    Dlg_SaisieListe(7, origines.c_str());
  } else {
    // Field 7 gets no value or position in this layout, so it must not be mandatory, or its
    // emptiness would block the form.
    Dlg_SaisieObligatoire(7, 0);
  }
}

// Names the first field at fault, the date before the entry fields, for the hidden path where no
// dialog can point at it.
const char* premier_invalide() {
  if (Dlg_EstDateValide(0) == 0) return "Erreur de saisie Date";
  // Static, so the returned pointer stays valid after the call; entry i belongs to entry field i
  // of construire.
  static const std::string messages[] = {
      "Erreur de saisie Numéro"_w1252.c_str(),
      "Erreur de saisie Clé du numéro"_w1252.c_str(),
      "Erreur de saisie Spécialité"_w1252.c_str(),
      "Erreur de saisie Numéro RPPS"_w1252.c_str(),
      "Erreur de saisie Clé du numéro RPPS"_w1252.c_str(),
      "Erreur de saisie Structure",
      "Erreur de saisie Condition d'exercice",
      "Erreur de saisie Origine"};
  for (int32_t i = 0; i < 8; ++i)
    if (Dlg_EstSaisieValide(i) == 0) return messages[i].c_str();
  return "Erreur de saisie";
}

// Removes both spellings of a key, because lire falls back on the accented one and would bring the
// old value back. The date is left in place.
void supprimer_cles(const std::string& s) {
  for (const char* cle :
       {"Numéro"_w1252.c_str(), "Numero", "Clé"_w1252.c_str(), "Cle",
        "Code_spécialité"_w1252.c_str(), "Code_specialite", "Numéro_RPPS"_w1252.c_str(),
        "Numero_RPPS", "Clé_RPPS"_w1252.c_str(), "Cle_RPPS", "Structure", "Condition_exercice",
        "Origine"})
    ecrire(s, cle, nullptr);
}

// Reads a value kept by the last validation, by field index; an index beyond what was kept gives
// an empty string.
std::string valeur(std::size_t i) {
  const auto& t = etat().textes;
  return i < t.size() ? t[i] : std::string();
}

}  // namespace

void Prescription_DefinirConditions(int32_t liberal_seul) {
  std::snprintf(etat().conditions, sizeof etat().conditions, "%s",
                liberal_seul != 0 ? "Libéral+L"_w1252.c_str()
                                  : "Libéral+Salarié+Bénévole+L+S+B"_w1252.c_str());
}

// Reads the values by the field order of construire, so another form using this callback must keep
// that order. A form that declares no texts is accepted unchecked. The structure is upper-cased in
// the caller's buffer, which is why garder_puis_controler copies the values again afterwards.
int32_t ControlerSaisiePrescription(int64_t fenetre, int32_t t_declare, char** t, int32_t tn,
                                    int32_t, int32_t*, int32_t, int32_t, int32_t*, int32_t,
                                    int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  if (t_declare == 0 || t == nullptr) return 1;
  // A field that is null or beyond tn reads as empty, so a form with fewer fields can be checked
  // without reading past its array.
  const auto txt = [&](int32_t i) {
    return i < tn && t[i] != nullptr ? std::string(t[i]) : std::string();
  };
  int32_t resultat = 1;
  // Records a refusal without leaving the function. The checks go on and a later message takes the
  // place of an earlier one, so their order decides which is reported.
  const auto refuser = [&](const char* message, const char* titre) {
    Dlg_MessageRefus(fenetre, message, titre, kDrapeauErreur);
    resultat = 0;
  };
  const std::string numero = txt(0);
  if (!numero.empty() && numero.size() != 8)
    refuser("Erreur de saisie numéro de prescripteur (8 chiffres requis)"_w1252.c_str(),
            "Numéro d'identification"_w1252.c_str());
  if (!luhn(numero, txt(1)))
    refuser("Erreur de saisie de la clé ou du numéro"_w1252.c_str(),
            "Numéro d'identification"_w1252.c_str());
  // One filled half is enough to have the pair checked; both empty is accepted because the RPPS
  // fields are optional.
  if ((!txt(3).empty() || !txt(4).empty()) && !luhn(txt(3), txt(4)))
    refuser("Erreur de saisie de la clé ou du numéro RPPS"_w1252.c_str(),
            "Numéro RPPS"_w1252.c_str());
  if (tn > 5 && t[5] != nullptr && t[5][0] != '\0' &&
      FiltrerChampMajuscule(t[5], std::strlen(t[5])) == 0)
    refuser("Erreur de saisie de la structure - caractères illicites"_w1252.c_str(),
            "Structure prescripteur");
  const std::string code = code_du_libelle(txt(2), "Special");
  // A label without a table line is refused, and so is a line whose key does not read as a number
  // other than 0.
  if (code.empty() || std::atoi(code.c_str()) == 0)
    refuser("La spécialité de PS est mal définie"_w1252.c_str(),
            "Erreur de spécialité de PS"_w1252.c_str());
  const std::string condition = txt(6);
  if (Liste_Contient(etat().conditions, condition.c_str(), condition.size()) == 0)
    refuser("Erreur de saisie de la condition d'exercice",
            "Condition d'exercice du prescripteur");
  const std::string origine = txt(7);
  if (!origine.empty() && code_du_libelle(origine, "Orgpresc").empty()) {
    refuser("Origine de prescription choisie non connue ou non référencée"_w1252.c_str(),
            "Erreur sur l'origine de la prescription");
    return 0;
  }
  return resultat;
}

int32_t Prescripteurs_AjouterCourant(const char* s) {
  // The sizes count the terminating NUL: eight characters of number and one of key. The plain keys
  // are the ones read, which DialoguePrescription has just written.
  const std::string numero = Ini_LireCle(kSection, "Numero", "", s, 9);
  const std::string cle = Ini_LireCle(kSection, "Cle", "", s, 2);
  const std::string courant = numero + cle;
  const std::string liste =
      Ini_LireCle(kSection, "Prescripteurs", "", profil(), kTailleHistorique);
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find_first_of("+,", debut);
    if (fin == std::string::npos) fin = liste.size();
    // Compares the start of the item and ignores the speciality behind it, so the same prescriber
    // with another speciality is already known. The length test keeps a match from running into
    // the next item. When number and key are both empty the first item matches at once and nothing
    // is added.
    if (liste.compare(debut, courant.size(), courant) == 0 && fin - debut >= courant.size())
      return 0;
    debut = fin + 1;
  }
  char specialite[16];
  // The remainder keeps the field to two digits: 7 gives "07" and 121 gives "21".
  std::snprintf(specialite, sizeof specialite, "%02d",
                lire_entier(s, "Code_spécialité"_w1252.c_str(), "Code_specialite") % 100);
  // A full item such as "123456780 [01]" has 14 characters, 15 with its '+'. A list of 4 080
  // characters can still take one, reaching 4 095; a list of 4 081 cannot.
  const std::string nouvelle =
      liste + (liste.empty() ? "" : "+") + courant + " [" + specialite + "]";
  // A list that would no longer fit the key is left as it is.
  if (nouvelle.size() > kTailleHistorique - 1) return 0;
  WritePrivateProfileString(kSection, "Prescripteurs", nouvelle.c_str(), profil());
  return 1;
}

int32_t DialoguePrescription(int64_t fenetre, int32_t avec_origine, int32_t liberal_seul) {
  const std::string s = source();
  const bool origine = avec_origine != 0;
  construire(fenetre, s, origine, liberal_seul != 0);
  const char* titre_champ = "Champ de donnée Actes - Prescription invalide"_w1252.c_str();
  // The length is tested before the second character is read, so an empty or one-letter parameter
  // shows the dialog; "-H" hides it.
  const bool cache = (Mode_KOB & kBitSansAffichage) != 0 ||
                     (std::strlen(szParam_KOB) >= 2 && szParam_KOB[1] == 'H');
  // Values of an earlier prescription must not be written or reported for this one. The conditions
  // are not cleared, since construire has just set them.
  etat().textes.clear();
  etat().refus.clear();
  if (cache) {
    // Field validity comes first because it can name the faulty field. Dlg_Conclure then runs the
    // callback for the checks between fields, whose message is left in refus.
    if (Dlg_ToutValide() == 0) {
      KOB_Err_Message(fenetre, premier_invalide(), titre_champ, kDrapeauErreur);
      Dlg_Effacer();
      return 0;
    }
    const int32_t accepte = Dlg_Conclure(0);
    Dlg_Effacer();
    if (accepte == 0) {
      if (!etat().refus.empty())
        KOB_Err_Message(fenetre, etat().refus.c_str(), titre_champ, kDrapeauErreur);
      return 0;
    }
  } else if (Dlg_Executer("Définir la prescription"_w1252.c_str(), fenetre) == 0) {
    supprimer_cles(s);
    // Command 932 ends the invoice on any result other than 0, so a cancel under the restriction
    // lets it end without a prescription.
    return liberal_seul != 0 && ErreurRetenue.presente == 0 ? 1 : 0;
  }

  char date[16] = {};
  char aaaammjj[16];
  // The kept date is a number, so it is padded to eight digits before conversion: 20260305 gives
  // "05/03/26".
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(etat().date));
  DateAAAAMMJJVersJJMMAA(aaaammjj, date);
  ecrire(s, "Date", date);
  // The plain spellings alone are written; lire gives them precedence over an accented key still
  // in the file.
  ecrire(s, "Numero", filtre(valeur(0)).c_str());
  ecrire(s, "Cle", filtre(valeur(1)).c_str());
  // The field holds a label, so its table code is what gets stored: "Sage-femme" is written as 21.
  ecrire(s, "Code_specialite", code_du_libelle(valeur(2), "Special").c_str());
  ecrire(s, "Numero_RPPS", filtre(valeur(3)).c_str());
  ecrire(s, "Cle_RPPS", filtre(valeur(4)).c_str());
  ecrire(s, "Structure", filtre(valeur(5)).c_str());
  // Written as entered, because filtre would upper-case the label.
  ecrire(s, "Condition_exercice", valeur(6).c_str());
  // Without the origin field the key is deleted, so the origin of an earlier prescription does not
  // stay with this one.
  if (origine)
    ecrire(s, "Origine", code_du_libelle(valeur(7), "Orgpresc").c_str());
  else
    ecrire(s, "Origine", nullptr);
  // Must follow the writes, because it reads number, key and speciality back from the same source.
  // Its result is ignored: a known prescriber or a full list does not undo the acceptance.
  Prescripteurs_AjouterCourant(s.c_str());
  return 1;
}

void Prescription_Installer() {
  Commande_DefinirGestionnaire(932, [](int64_t fenetre, CodeCommande) {
    // Stays 0 when no practitioner data is loaded or the field cannot be read; the class tests
    // below then run on 0.
    int32_t specialite = 0;
    if (ZonePS.donnees != nullptr) {
      const auto situation = static_cast<int32_t>(
          GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal()));
      int64_t v = 0;
      if (KOB_Get_field_int(2, situation, 14, ZonePS.donnees, ZonePS.utilise, &v) != 0)
        specialite = static_cast<int32_t>(v);
    }
    // The default is the restricted form without origin. The auxiliary class lifts the
    // restriction, and the laboratory and EstSpecialitePH classes also get the origin field.
    int32_t origine = 0, liberal = 1;
    if (EstSpecialiteAM(specialite) != 0) {
      liberal = 0;
    } else if (EstSpecialiteLB(specialite) != 0 || EstSpecialitePH(specialite) != 0) {
      origine = 1;
      liberal = 0;
    }
    if (DialoguePrescription(fenetre, origine, liberal) != 0) TerminerFacture();
  });
}
