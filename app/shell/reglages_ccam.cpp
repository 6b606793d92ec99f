/*
 * Lets the user set or delete an override for one attribute of a CCAM act in the main profile.
 * Both commands open the same code dialog; modification then opens a value dialog and writes the
 * result, while cancellation deletes the key. The validation callbacks copy what was typed into
 * one shared Choix, which the commands read once Dlg_Executer has returned. The attribute decides
 * whether the value is entered as text or as an amount.
 */
#include "reglages_ccam.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "chemins.h"
#include "cp1252.h"
#include "conversion_decimale.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kIdSaisie = 500;
constexpr int32_t kIdNombre = 800;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr std::size_t kLongueurCode = 15;
constexpr std::size_t kLongueurAttribut = 79;
constexpr std::size_t kLongueurCodeActe = 7;
// Must stay identical to the first item of kAttributs, since attribut_choisi compares against it.
constexpr const char* kPasDeChoix = "Pas de choix";
// The items after the first serve directly as profile section names, so renaming one would
// separate it from the overrides already saved.
constexpr const char* kAttributs = "Pas de choix+Base_remboursement+ETM+PU+Regroupement+Taux";

// What the code dialog read, kept past the dialog (the model is cleared when it ends).
struct Choix {
  std::string code;
  std::string attribut;
  std::string valeur;
};

Choix& choix() {
  static Choix c;
  return c;
}

// A null text counts as empty, and a text longer than n bytes is cut.
std::string coupe(const char* texte, std::size_t n) {
  const std::string_view v(texte == nullptr ? "" : texte);
  return std::string(v.substr(0, n));
}

int32_t code_validation(int64_t fenetre, int32_t td, char** t, int32_t tn, int32_t bd,
                        int32_t* b, int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd,
                        double* n, int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  // A refused code returns before anything is copied, so choix() receives only codes that passed
  // the check. Reading t[1] relies on dialogue_code declaring two text fields.
  if (ControlerCodeCCAM(fenetre, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd, d, dn) == 0)
    return 0;
  choix().code = coupe(t[0], kLongueurCode);
  choix().attribut = coupe(t[1], kLongueurAttribut);
  return 1;
}

// The code dialog of both commands; the chosen code and attribute in choix().
int32_t dialogue_code(const char* titre) {
  // Emptied first, so that a cancelled dialog cannot leave the code and attribute of an earlier
  // one.
  choix() = Choix{};
  Dlg_Taille(144, 74);
  Dlg_Textes(2);
  Dlg_Saisies(2, kIdSaisie);
  Dlg_Texte(0, "Code :");
  Dlg_TextePosition(0, 10, 8, 74, 8);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 86, 6, 46, 12, 1);
  Dlg_Texte(1, "Type de donnée :"_w1252.c_str());
  Dlg_TextePosition(1, 10, 23, 94, 8);
  Dlg_Saisie(1, "");
  Dlg_SaisieListe(1, kAttributs);
  Dlg_SaisiePosition(1, 10, 36, 122, 90, 3);
  Dlg_SurValidation(code_validation);
  return Dlg_Executer(titre, 0);
}

bool attribut_choisi() {
  return !choix().attribut.empty() && choix().attribut != kPasDeChoix;
}

// These two attributes take a text; the other attributes go through the numeric field and its
// rounding.
bool attribut_code(std::string_view attribut) {
  return attribut == "ETM" || attribut == "Regroupement";
}

int32_t valeur_code_validation(int64_t, int32_t, char** t, int32_t, int32_t, int32_t*, int32_t,
                               int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                               int64_t*, int32_t) {
  choix().valeur = coupe(t[0], kLongueurCode);
  return 1;
}

// The amount on two decimals, rounded half away from zero on the decimal the user typed: the
// double read from "2,345" lies just below 2.345, and rounding it as it is would keep 2.34.
std::string montant_arrondi(double valeur) {
  char texte[64];
  // Values that are not finite or too large for this cent arithmetic are handed to ReelVersTexte.
  if (!std::isfinite(valeur) || std::fabs(valeur) >= 1e12) {
    ReelVersTexte(texte, sizeof texte, 2, valeur);
    return texte;
  }
  // Nine decimals hold every typed digit and drop the binary representation's noise.
  std::snprintf(texte, sizeof texte, "%.9f", std::fabs(valeur));
  const char* point = std::strchr(texte, '.');
  // The amount becomes whole cents from its printed digits: 2.345 prints as 2.345000000, giving
  // 234, and the third decimal 5 raises it to 235, hence "2.35". Counting in cents also carries
  // into the units: 0.999 goes from 99 to 100 and gives "1.00".
  long long centimes = std::atoll(texte) * 100 + (point[1] - '0') * 10 + (point[2] - '0');
  if (point[3] >= '5') ++centimes;
  // The sign was removed by fabs and is put back only when some cents remain, so -0.004 gives
  // "0.00" and not "-0.00".
  std::snprintf(texte, sizeof texte, "%s%lld.%02lld", valeur < 0 && centimes != 0 ? "-" : "",
                centimes / 100, centimes % 100);
  return texte;
}

int32_t valeur_montant_validation(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t,
                                  int32_t, int32_t*, int32_t, int32_t, double* n, int32_t,
                                  int32_t, int64_t*, int32_t) {
  choix().valeur = montant_arrondi(n[0]);
  return 1;
}

}  // namespace

int32_t ControlerCodeCCAM(int64_t fenetre, int32_t, char** t, int32_t t_nombre, int32_t,
                          int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*,
                          int32_t, int32_t, int64_t*, int32_t) {
  // A missing field or a null text is treated as an empty code, which is then refused.
  const char* code = t != nullptr && t_nombre > 0 && t[0] != nullptr ? t[0] : "";
  if (std::strlen(code) == kLongueurCodeActe || std::strcmp(code, "*") == 0) return 1;
  KOB_Err_Message(fenetre, "Erreur de saisie du code", "Code CCAM", kDrapeauErreur);
  // The refusal keeps the dialog open for another code.
  Dlg_DefinirMessageRefus("Erreur de saisie du code");
  return 0;
}

int32_t DlgModificationActeCCAM() {
  const int32_t resultat = dialogue_code("Modification d'acte CCAM");
  if (resultat != 0 && attribut_choisi()) {
    // The copy keeps the two strings independent of choix(), which the value dialog writes to
    // while it runs.
    const Choix c = choix();
    DlgValeurActeCCAM(0, c.attribut.c_str(), c.code.c_str());
  }
  // This is still the code dialog's result, even if the value dialog was cancelled or no attribute
  // was chosen.
  return resultat;
}

int32_t DlgAnnulationActeCCAM() {
  const int32_t resultat = dialogue_code("Annulation modification d'acte CCAM");
  // A null value makes WritePrivateProfileString delete the key. Without a chosen attribute
  // nothing is deleted, though the result stays nonzero.
  if (resultat != 0 && attribut_choisi())
    WritePrivateProfileString(choix().attribut.c_str(), choix().code.c_str(), nullptr,
                              Chemin_ProfilPrincipal());
  return resultat;
}

int32_t DlgValeurActeCCAM(int64_t fenetre, const char* attribut, const char* code) {
  if (attribut == nullptr || code == nullptr) return 0;
  const std::string section = attribut;
  const std::string cle = code;
  const char* profil = Chemin_ProfilPrincipal();
  // The saved override prefills the dialog; a missing key gives the empty default.
  const std::string enregistree = Ini_LireCle(section.c_str(), cle.c_str(), "", profil, 64);
  choix().valeur.clear();
  Dlg_Taille(110, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Valeur :");
  Dlg_TextePosition(0, 10, 8, 44, 8);
  const char* titre;
  if (attribut_code(section)) {
    Dlg_Saisies(1, kIdSaisie);
    Dlg_Saisie(0, enregistree.c_str());
    // The same limit as the cut in valeur_code_validation, so what the user sees is what gets
    // saved.
    Dlg_SaisieLongueurMax(0, static_cast<int32_t>(kLongueurCode));
    Dlg_SaisiePosition(0, 56, 6, 40, 12, 1);
    Dlg_SurValidation(valeur_code_validation);
    titre = "Paramétrer un code"_w1252.c_str();
  } else {
    double valeur = 0;
    std::string texte = enregistree;
    // A nonzero answer means the saved text could not be read as a number, and the dialog then
    // starts from 0. The conversion takes a writable buffer, hence the copy.
    if (ChaineZVersReel(texte.data(), &valeur) != 0) valeur = 0;
    Dlg_Nombres(1, kIdNombre);
    Dlg_Nombre(0, 1, valeur);
    Dlg_NombreDecimales(0, 2);
    Dlg_NombrePosition(0, 56, 6, 40, 12, 1);
    Dlg_SurValidation(valeur_montant_validation);
    titre = "Paramétrer un montant"_w1252.c_str();
  }
  // Cancelling returns before the write and leaves the saved override untouched.
  if (Dlg_Executer(titre, fenetre) == 0) return 0;
  // valeur was filled by the validation callback registered above, so this line depends on the
  // dialog having been accepted.
  WritePrivateProfileString(section.c_str(), cle.c_str(), choix().valeur.c_str(), profil);
  return 1;
}
