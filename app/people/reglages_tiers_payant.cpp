/*
 * Holds the three dialogs on tiers-payant, ACS and tariff contract, along with the readers and
 * writers of their settings. Each dialog presets its boxes from the recorded value, then hands
 * over to a validation callback, which does the writing because the boxes are gone once the dialog
 * has ended. Tiers-payant, ACS and the calendar dates live in the main profile, the contract in
 * ER.par under the practitioner's section. The card read is consulted only to refuse a choice or
 * preset one.
 */
#include "reglages_tiers_payant.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "reglages_praticien.h"
#include "zone_groupes.h"
#include "zones_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// Identifier of the first box; box i answers as 600 + i, so the third contract box is 602.
constexpr int32_t kIdCase = 600;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kGroupeSituation = 2;
constexpr int32_t kChampConvention = 13;
constexpr int32_t kChampSpecialite = 14;

const std::string kObligatoire = "Tiers_payant_partie_obligatoire";
const std::string kComplementaire = "Tiers_payant_partie_complémentaire"_w1252.c_str();

char lettre(const std::string& v) {
  // The cast to unsigned char matters: `toupper` is undefined for the negative values an accented
  // CP1252 letter takes in a signed char. An empty value gives '\0', which matches no letter.
  return v.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
}

char lire_lettre(const char* section, const std::string& cle) {
  return lettre(Ini_LireCle(section, cle.c_str(), "", Chemin_ProfilPrincipal(), 8));
}

void ecrire(const char* section, const std::string& cle, const char* valeur) {
  WritePrivateProfileString(section, cle.c_str(), valeur, Chemin_ProfilPrincipal());
}

// Field f of the practitioner's situation in the card read; -1 without a card or field.
int64_t champ_situation(int32_t f) {
  if (ZonePS.utilise == 0 || ZonePS.donnees == nullptr) return -1;
  // Stays -1 when the lookup stores nothing, a value that equals none of the codes the callers
  // compare with.
  int64_t v = -1;
  KOB_Get_field_int(kGroupeSituation, ReglagesPS_Situation(), f, ZonePS.donnees, ZonePS.utilise,
                    &v);
  return v;
}

int32_t case_cochee(const int32_t* cases, int32_t nombre, int32_t i) {
  // A missing array or an index past the count reads as unchecked, so the callbacks can ask for a
  // box without testing first.
  return cases != nullptr && i < nombre && cases[i] != 0 ? 1 : 0;
}

// Validation callbacks: the model is cleared when the dialog ends, so each writes what was
// accepted before answering.
int32_t valider_tiers_payant(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases,
                             int32_t nombre, int32_t, int32_t*, int32_t, int32_t, double*,
                             int32_t, int32_t, int64_t*, int32_t) {
  // Both keys are written at each confirmation, an unchecked box as "N", so neither keeps a stale
  // letter.
  ecrire("Remboursement", kObligatoire, case_cochee(cases, nombre, 0) != 0 ? "O" : "N");
  ecrire("Remboursement", kComplementaire, case_cochee(cases, nombre, 1) != 0 ? "O" : "N");
  return 1;
}

int32_t valider_acs(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases, int32_t nombre,
                    int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                    int32_t) {
  const bool coordonne = case_cochee(cases, nombre, 0) != 0;
  const bool classique = case_cochee(cases, nombre, 1) != 0;
  if (coordonne) {
    // Without a card read the speciality is -1 and the coordinated choice goes through; the
    // refusal needs a card showing 64 or 65.
    const int64_t specialite = champ_situation(kChampSpecialite);
    if (specialite == 64 || specialite == 65) {
      Dlg_MessageRefus(
          0, "Le choix du tiers-payant coordonné est incorrect pour cette spécialité de PS"_w1252.c_str(),
          "Paramétrage de l'ACS"_w1252.c_str(), kDrapeauErreur);
      return 0;
    }
  }
  // Neither box: nothing written, the dialog ends as not done (no refusal to show).
  if (!coordonne && !classique) {
    Dlg_DefinirMessageRefus("");
    return 0;
  }
  // One key records both boxes: "O" for classic, "N" for coordinated. Neither box checked has
  // already been ruled out, so "N" does mean that coordinated was chosen.
  ecrire(Ini_SectionParametres(), "ACS_AMC_classique", classique ? "O" : "N");
  return 1;
}

int32_t valider_contrat(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases,
                        int32_t nombre, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                        int32_t, int64_t*, int32_t) {
  // Tested from the last box down, so the highest checked one wins; box 0 or no box at all gives
  // 0, written as "N".
  EcrireContratAccesSoins(case_cochee(cases, nombre, 2) != 0   ? 2
                          : case_cochee(cases, nombre, 1) != 0 ? 1
                                                               : 0);
  return 1;
}

void case_(int32_t i, const char* legende, int32_t x, int32_t y, int32_t l, int32_t h,
           bool coche) {
  Dlg_Case(i, coche ? 1 : 0);
  Dlg_CasePosition(i, legende, x, y, l, h, i + 1);
}

int32_t date_atteinte(const char* cle) {
  const int64_t reference =
      ReglagesPS_LireDate(Ini_LireCle(Ini_SectionParametres(), cle, "", Chemin_ProfilPrincipal(), 16));
  // No usable reference date counts as reached, so an absent key does not hold the rule back.
  if (reference == 0) return 1;
  // AAAAMMJJ integers sort like dates: 20240315 >= 20240301 is reached, 20240316 is not yet. An
  // unreadable working date is 0, below any valid reference, and answers 0.
  return ReglagesPS_DateTravail() >= reference ? 1 : 0;
}

}  // namespace

int32_t DlgTiersPayantDefaut(int64_t fenetre) {
  Dlg_Taille(200, 64);
  // The number of boxes is declared before `case_` fills them one by one; the three dialogs follow
  // the same order.
  Dlg_Cases(2, kIdCase);
  case_(0, " Tiers Payant partie Obligatoire (TP AMO)", 20, 6, 160, 14,
        lire_lettre("Remboursement", kObligatoire) == 'O');
  case_(1, " Tiers Payant partie Complémentaire (TP AMC)"_w1252.c_str(), 20, 26, 160, 14,
        lire_lettre("Remboursement", kComplementaire) == 'O');
  Dlg_SurValidation(valider_tiers_payant);
  return Dlg_Executer("Définir les valeurs par défaut du tiers payant"_w1252.c_str(), fenetre);
}

int32_t DefinirTiersPayantDefaut(const char* code) {
  if (code == nullptr) return 0;
  const std::string* cles[] = {&kObligatoire, &kComplementaire};
  // The letters in order: a valid first letter is kept even when the second is wrong.
  for (std::size_t i = 0; i < 2; ++i) {
    // A one-letter code is stopped here: for "O" the second character read is the terminator,
    // which is neither letter. An empty code fails on the first turn, before index 1 is touched.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
    if (c != 'O' && c != 'N') return 0;
    ecrire("Remboursement", *cles[i], c == 'O' ? "O" : "N");
  }
  return 1;
}

int32_t DlgParametresACS(int64_t fenetre) {
  // Any letter other than "N" or "O", or none, leaves both boxes unchecked, so an unrecorded
  // choice is not shown as one already made.
  const char acs = lire_lettre(Ini_SectionParametres(), "ACS_AMC_classique");
  Dlg_Taille(122, 64);
  Dlg_Cases(2, kIdCase);
  case_(0, " TP coordonné"_w1252.c_str(), 20, 6, 82, 14, acs == 'N');
  case_(1, " AMC classique", 20, 26, 82, 14, acs == 'O');
  Dlg_SurChangement(CasesUnParmi_SurChangement);
  Dlg_SurValidation(valider_acs);
  return Dlg_Executer("Définir les paramètres de l'ACS"_w1252.c_str(), fenetre);
}

int32_t DlgContratTarifaire(int64_t fenetre) {
  int32_t contrat = LireContratAccesSoins();
  // Nothing recorded: a practitioner under the convention (code 1) has no contract.
  if (contrat == 9 && champ_situation(kChampConvention) == 1) contrat = 0;
  Dlg_Taille(180, 90);
  Dlg_Cases(3, kIdCase);
  case_(0, " Aucun contrat", 20, 8, 152, 15, contrat == 0);
  case_(1, " Signature du contrat OPTAM", 20, 28, 152, 15, contrat == 1);
  case_(2, " Signature du contrat OPTAM-CO", 20, 48, 152, 15, contrat == 2);
  Dlg_SurChangement(CasesUnParmi_SurChangement);
  Dlg_SurValidation(valider_contrat);
  return Dlg_Executer("Contrat tarifaire PS", fenetre);
}

int32_t LireContratAccesSoins() {
  const std::string er = ReglagesPS_Chemin("ER.par");
  // An absent file, section or key reads as an empty text and falls to `default`, which keeps 9
  // (nothing recorded) apart from 0 (recorded as none).
  switch (lettre(Ini_LireCle(ReglagesPS_Section().c_str(), "CAS", "", er.c_str(), 8))) {
    case 'O':
      return 1;
    case 'C':
      return 2;
    case 'N':
      return 0;
    default:
      return 9;
  }
}

void EcrireContratAccesSoins(int32_t sorte) {
  const std::string er = ReglagesPS_Chemin("ER.par");
  // Must come before the write: the section name identifies a practitioner, so the file has to be
  // private by the time it receives it.
  Ini_PreparerFichierPrive(er.c_str());
  WritePrivateProfileString(ReglagesPS_Section().c_str(), "CAS",
                            sorte == 1 ? "O" : sorte == 2 ? "C" : "N", er.c_str());
  Ini_ViderSiModifie(er.c_str());
}

int32_t DateTPGAtteinte() { return date_atteinte("Date1_TPG"); }
int32_t DateTPG2Atteinte() { return date_atteinte("Date2_TPG"); }

void ReglagesTiersPayant_Installer() {
  // IDM_TPAYANT: a host program's parameter gives the two letters, else the dialog.
  Commande_DefinirGestionnaire(34, [](int64_t fenetre, CodeCommande) {
    // Both the host mode and a non-empty parameter are needed to skip the dialog; in host mode
    // without a parameter the user is still asked.
    if ((Mode_KOB & kModeCommandeHote) != 0 && szParam_KOB[0] != '\0') {
      if (DefinirTiersPayantDefaut(szParam_KOB) == 0)
        KOB_Err_Message(fenetre, "Valeur d'option incorrecte",
                        "Sélection du Tiers Payant"_w1252.c_str(), kDrapeauErreur);
      return;
    }
    DlgTiersPayantDefaut(fenetre);
  });
  Commande_DefinirGestionnaire(734, [](int64_t fenetre, CodeCommande) {
    // The guard comes first because the dialog may preset a box from the card's convention code.
    if (Garde_CartePS_B(fenetre, "Contrat tarifaire PS") == 0) return;
    DlgContratTarifaire(fenetre);
  });
  Commande_DefinirGestionnaire(834, [](int64_t fenetre, CodeCommande) {
    DlgParametresACS(fenetre);
    // Runs whatever the dialog answered, a cancellation included.
    TerminerFacture();
  });
}
