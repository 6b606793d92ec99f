/*
 * Holds the rules behind the patient definition dialog and a small dialog that forces an extension
 * of AMC rights. While the patient dialog is open, a change of the beneficiary's quality clears
 * the insured person's details; on validation the numbers, keys and twin rank are checked, and one
 * failure is enough to refuse. The extension dialog proposes a date, and its validation callback
 * saves the confirmed one in a static variable, which is read after the dialog closes and stored
 * in the profile.
 */
#include "definition_patient.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "beneficiaires.h"
#include "chemins.h"
#include "cles_numeros.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "reglages_brouilles.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;

// Text fields of the patient definition dialog.
constexpr int32_t kQualite = 2;
// These numbers index the dialog's text array and, added to its base, also give control numbers,
// so they must follow the order in which the dialog declares its fields.
constexpr int32_t kNumeroIndividuel = 3;
constexpr int32_t kCleIndividuel = 4;
constexpr int32_t kNomAssure = 5;
constexpr int32_t kPrenomAssure = 6;
constexpr int32_t kNumeroAssure = 7;
constexpr int32_t kCleAssure = 8;
constexpr int32_t kRegime = 9;
// Integer and date fields.
constexpr int32_t kRangGemellaire = 0;
constexpr int32_t kCentre = 3;
constexpr int32_t kNaissanceAssure = 1;

// The code (at most 2 characters) of the line of `table` whose column 1 is `libelle`; empty when
// none.
std::string code_par_libelle(const char* libelle, const char* table) {
  // Two characters and a terminator.
  char code[3] = {};
  if (libelle == nullptr || Table_ChercherParColonne(libelle, 1, table, code, sizeof code) == 0)
    return {};
  return code;
}

// Text field i, "" when the dialog has no such field (never a null pointer).
std::string_view texte(char** valeurs, int32_t nombre, int32_t i) {
  if (valeurs == nullptr || i >= nombre || valeurs[i] == nullptr) return "";
  // The view covers a whole C string, so its `data()` ends with a NUL and can be handed to the
  // table searches.
  return valeurs[i];
}

// The AMC extension's confirmed date (the model is cleared when the dialog returns).
int64_t& date_confirmee() {
  static int64_t d = 0;
  return d;
}

int32_t garder_date(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                    int32_t*, int32_t, int32_t, double*, int32_t, int32_t d_declare,
                    int64_t* d_valeurs, int32_t d_nombre) {
  // Without a declared date the value becomes 0 instead of keeping that of an earlier dialog.
  date_confirmee() = d_declare != 0 && d_valeurs != nullptr && d_nombre > 0 ? d_valeurs[0] : 0;
  return 1;
}

}  // namespace

int32_t DefinitionPatient_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                        char** t_valeurs, int32_t t_nombre, int32_t, int32_t,
                                        int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t,
                                        int32_t, int32_t, double*, int32_t, int32_t d_declare,
                                        int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                        char* sortie, int32_t taille_sortie) {
  // A change in any other control leaves the fields and the output buffer untouched.
  if (t_declare == 0 || controle != t_base + kQualite) return 0;
  for (int32_t i : {kNomAssure, kPrenomAssure}) {
    Dlg_SaisieObligatoire(i, 0);
    // The text is emptied in place, in the dialog's own buffer; the pointer itself does not
    // change.
    if (t_valeurs != nullptr && i < t_nombre && t_valeurs[i] != nullptr) t_valeurs[i][0] = '\0';
  }
  Dlg_DateObligatoire(kNaissanceAssure, 0);
  if (d_declare != 0 && d_valeurs != nullptr && kNaissanceAssure < d_nombre)
    d_valeurs[kNaissanceAssure] = 0;
  // Control numbers are passed negated. Those of dates advance by three per field: with a date
  // base of 900, date 1 gives -903.
  const int32_t a_redessiner[] = {-(t_base + kNomAssure), -(t_base + kPrenomAssure),
                                  -(d_base + 3 * kNaissanceAssure)};
  return Rappel_EcrireControles(sortie, taille_sortie, a_redessiner);
}

// A refusal does not end the function: the remaining checks still run, so one validation can
// report several errors. The answer is 0 as soon as one of them called `refuser`.
int32_t DefinitionPatient_Valider(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                  int32_t t_nombre, int32_t, int32_t*, int32_t, int32_t i_declare,
                                  int32_t* i_valeurs, int32_t i_nombre, int32_t, double*, int32_t,
                                  int32_t, int64_t*, int32_t) {
  const std::string titre = "Champ de donnée patient invalide"_w1252.c_str();
  bool accepte = true;
  auto refuser = [&](const char* message, const std::string& t) {
    Dlg_MessageRefus(fenetre, message, t.c_str(), kDrapeauErreur);
    accepte = false;
  };
  // The key is verified once the number has a valid format, so a number yields at most one
  // message.
  auto numero_et_cle = [&](std::string_view numero, std::string_view cle, const char* forme,
                           const char* erreur_cle) {
    if (NIR_FormatValide(numero.data(), static_cast<int32_t>(numero.size())) == 0)
      refuser(forme, titre);
    else if (CleNIR_Verifier(numero.data(), static_cast<int32_t>(numero.size()), cle.data(),
                             static_cast<int32_t>(cle.size())) == 0)
      refuser(erreur_cle, titre);
  };
  if (t_declare != 0 && t_valeurs != nullptr) {
    auto t = [&](int32_t i) { return texte(t_valeurs, t_nombre, i); };
    // The dialog holds the label, while the rules below compare codes, hence the search in the
    // table.
    const std::string qualite = code_par_libelle(t(kQualite).data(), "Qualite");
    if (qualite.empty()) refuser("Erreur de saisie qualité du bénéficiaire"_w1252.c_str(), titre);
    // With quality "00", or one not recognised, an individual number that differs from the
    // insured's is reported as a warning; `accepte` is left alone, so this does not block by
    // itself.
    if ((qualite.empty() || qualite == "00") && !t(kNumeroIndividuel).empty() &&
        t(kNumeroIndividuel) != t(kNumeroAssure))
      BoiteMessage(fenetre,
                   "Saisie du numéro de matricule certifié/individuel incoherente avec la qualité "
                   "du bénéficiaire"_w1252.c_str(),
                   titre.c_str(), kDrapeauAvertissement);
    // The individual number is optional, but filling either part brings the check: a key without a
    // number fails on the format. The insured's number below has no such condition and must be
    // given.
    if (!t(kNumeroIndividuel).empty() || !t(kCleIndividuel).empty())
      numero_et_cle(t(kNumeroIndividuel), t(kCleIndividuel),
                    "Erreur de saisie du numéro de matricule certifié/individuel"_w1252.c_str(),
                    "Erreur de saisie de la clé ou du numéro de matricule certifié/individuel"_w1252.c_str());
    numero_et_cle(t(kNumeroAssure), t(kCleAssure),
                  "Erreur de saisie du numéro de matricule assuré"_w1252.c_str(),
                  "Erreur de saisie de la clé ou du numéro de matricule assuré"_w1252.c_str());
  }
  // A missing twin rank reads as 0 and is refused like any value outside 1 to 9. The centre is
  // corrected in the dialog's own array: for régime 03, 123 becomes 1230 and 1234 stays as it is.
  if (i_declare != 0 && i_valeurs != nullptr) {
    const int32_t rang = kRangGemellaire < i_nombre ? i_valeurs[kRangGemellaire] : 0;
    if (rang < 1 || rang > 9)
      refuser("Erreur de saisie Rang gémellaire bénéficiaire"_w1252.c_str(),
              "Champ de donnée Patient invalide"_w1252.c_str());
    // Régime 03 numbers its centres on four digits.
    if (t_declare != 0 && t_valeurs != nullptr && kCentre < i_nombre &&
        code_par_libelle(texte(t_valeurs, t_nombre, kRegime).data(), "Regimes") == "03" &&
        i_valeurs[kCentre] <= 999)
      i_valeurs[kCentre] *= 10;
  }
  return accepte ? 1 : 0;
}

int32_t ProlongerDroitsAMC(int64_t fenetre) {
  // The working date (today unless [Paramètres] Date_du_jour), unless an extension was forced.
  const uint32_t travail = DateTravail();
  // The date is turned into text with a two-digit year, for example 20260615 into 15/06/26, so
  // that it takes the same conversion as a date read from the profile.
  char defaut[32];
  std::snprintf(defaut, sizeof defaut, "%02u/%02u/%02u", travail % 100, (travail / 100) % 100,
                (travail / 10000) % 100);
  char date2[32] = {};
  // A date already stored by an earlier extension replaces the working date as the proposal.
  if (Ini_LireDate("AMC", "Date2", "", date2, sizeof date2, Chemin_ProfilPrincipal()) > 0)
    std::snprintf(defaut, sizeof defaut, "%s", date2);
  char douze[32] = {};
  DateVersAAAAMMJJHHMM(defaut, douze);
  int64_t valeur = 0;
  // The first eight characters, year, month and day, are rebuilt into a number; the time after
  // them is ignored. A shorter text or a character that is not a digit makes the proposal
  // unusable.
  bool numerique = std::strlen(douze) >= 8;
  for (int i = 0; numerique && i < 8; ++i) {
    if (douze[i] < '0' || douze[i] > '9') numerique = false;
    else valeur = valeur * 10 + (douze[i] - '0');
  }

  // The dialog is described by successive calls on shared state, so what a previous one left must
  // be cleared first.
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(150, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Date fin période"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Dates(1, 900);
  Dlg_Date(0, numerique ? valeur : 0, 1);
  // An unusable proposal is shown as 0 and marked as not valid, rather than as a real date.
  if (!numerique) Dlg_DateValide(0, 0);
  Dlg_DatePosition(0, 80, 6, 13, 12, 1);
  Dlg_Boutons(1, 950);
  Dlg_SurValidation(garder_date);
  // Reset before running, since the static variable still holds the date of the last extension.
  date_confirmee() = 0;
  // When the dialog is not confirmed, the profile keeps its previous date.
  if (Dlg_Executer("Prolongation de droits AMC (par forçage)"_w1252.c_str(), fenetre) == 0) return 0;
  const int64_t d = date_confirmee();
  char jjmmaaaa[32];
  // The year is written in full this time: 20260615 gives 15/06/2026. The same key is read above,
  // so the next extension starts from this date.
  std::snprintf(jjmmaaaa, sizeof jjmmaaaa, "%02lld/%02lld/%04lld", static_cast<long long>(d % 100),
                static_cast<long long>((d / 100) % 100), static_cast<long long>(d / 10000));
  WritePrivateProfileString("AMC", "Date2", jjmmaaaa, Chemin_ProfilPrincipal());
  return 1;
}
