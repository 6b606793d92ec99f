/*
 * Checks the search date conversions, the report header, the search dialogs and the paths through
 * the patient access command. The fixture replaces the exchange with echanger, which records each
 * request body and plays the service by writing a chosen state into the profile. Dialog answers
 * are scripted as text and message box answers are queued beforehand, in the order the code will
 * ask for them. The assertions then read the profile keys, the recorded bodies and the window
 * text.
 */
#include "acces_dmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cp1252.h"
#include "dmp_essai_test.h"
#include "fenetres_texte.h"
#include "requete_dmp.h"
#include "support_test.h"

using thelvane::cp1252::operator""_w1252;

namespace {

const char* profil() { return Chemin_ProfilPrincipal(); }
// The default "-" makes a deleted key visible: a test expecting "-" is checking that the key is
// absent.
std::string standard(const char* cle) { return Ini_LireCle("Standard", cle, "-", profil()); }

// The search dates: a year kept, a date turned into AAAAMMJJ (with 08:00 for a submission-set
// search), anything else refused; a four-digit year is kept as typed.
TEST(DateRechercheDMP, years_dates_and_refusals) {
  // The cases sit on the limits of the rules: 1900 and 2100 fall just outside the accepted years,
  // 05/03/51 pivots to 1951, and 05/03/021 has a year of three digits. The empty text expects "",
  // which is acceptance, not refusal.
  const struct {
    const char* texte;
    bool lot;
    const char* stockee;  // null: refused
  } cas[] = {
      {"2020", false, "2020"},         {"1900", false, nullptr},
      {"2100", false, nullptr},        {"20a0", false, nullptr},
      {"05/03/21", false, "20210305"}, {"05/03/21", true, "202103050800"},
      {"31/02/2021", false, nullptr},  {"05/03/1921", false, "19210305"},
      {"05/03/51", false, "19510305"}, {"29/02/2024", true, "202402290800"},
      {"", false, ""},                 {"05-03-21", false, nullptr},
      {"5/3/21", false, nullptr},      {"05/13/2021", false, nullptr},
      {"05/03/021", false, nullptr},   {"05/03/1799", false, nullptr},
  };
  for (const auto& c : cas) {
    const std::optional<std::string> d = DMP_LireDateRecherche(c.texte, c.lot);
    if (c.stockee == nullptr)
      EXPECT_FALSE(d.has_value()) << c.texte;
    else
      EXPECT_EQ(d.value_or("refus"), c.stockee) << c.texte;
  }
  // The time is dropped for display, so both stored forms of 5 March 2021 read the same.
  EXPECT_EQ(DMP_MontrerDateRecherche("202103050800"), "05/03/2021");
  EXPECT_EQ(DMP_MontrerDateRecherche("20210305"), "05/03/2021");
  EXPECT_EQ(DMP_MontrerDateRecherche("2020"), "2020");
  EXPECT_EQ(DMP_MontrerDateRecherche(""), "");
}

// The exchange double: the answer the patient service would give, whose authorisation state the
// decoder writes into [Standard] AUTORISATION.
struct Echanges {
  std::vector<std::string> corps;
  std::string autorisation;
};
// echanger is passed as a plain function pointer and cannot capture anything, so the test and the
// double meet in this static object.
Echanges& echanges() {
  static Echanges e;
  return e;
}
int echanger(char* resultat, int32_t taille) {
  const std::string corps = Ini_LireCle("Requete", "Body", "", profil());
  echanges().corps.push_back(corps);
  // The state is written only for the existence request, and only when one was chosen. An empty
  // autorisation thus imitates an answer that carries no state, leaving whatever DMP_AccesPatient
  // put in the key.
  if (corps == "TD0.2_test_exist.txt" && !echanges().autorisation.empty())
    WritePrivateProfileString("Standard", "AUTORISATION", echanges().autorisation.c_str(),
                              profil());
  std::snprintf(resultat, static_cast<std::size_t>(taille), "Statut = ACTIVE\n");
  // Zero lets DMP_AccesPatient go on to judge the state.
  return 0;
}

class AccesDMP : public thelvane::test::EssaiDMP {
 protected:
  AccesDMP() : EssaiDMP({echanger, nullptr}) {}
  void SetUp() override {
    EssaiDMP::SetUp();
    // The static object outlives each test, so recorded bodies and the chosen state must be
    // cleared here.
    echanges() = Echanges{};
    // Each row is the key shown in the list, then column 1, the code that gets stored: choosing
    // Poser stores AJOUT.
    table("Actions", "Poser,AJOUT\r\nRetirer,SUPPRESSION\r\n");
    table("Roles", "Traitant,MT\r\n");
    table("Statdoc", "Version à jour de la fiche d’un document,APPROVED\r\n"_w1252.c_str());
    table("Typecode", "Compte rendu,11490-0\r\n");
  }
};

// Writes three headers in a row into the same window: by name, by INS-C with the warning, then by
// INS-C alone. The last one shows that DMP_ReinitialiserAcces removes Motif but leaves INSC in
// place.
TEST_F(AccesDMP, the_header_names_the_beneficiary_and_warns_of_an_emergency_access) {
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Nom", "DUPONT", profil());
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Prénom"_w1252.c_str(), "JEAN", profil());
  DMP_EcrireEnteteBeneficiaire(kFenetre);
  WritePrivateProfileString("Standard", "INSC", "1234567890123456789012", profil());
  WritePrivateProfileString("Standard", "Motif", "Urgence", profil());
  DMP_EcrireEnteteBeneficiaire(kFenetre);
  DMP_ReinitialiserAcces();
  DMP_EcrireEnteteBeneficiaire(kFenetre);
  const std::string debut = "Demande effectuée pour le bénéficiaire : "_w1252.c_str();
  EXPECT_EQ(fenetre(),
            debut + "DUPONT JEAN\n" + debut + "1234567890123456789012\n" +
                ">> Accès au DMP du patient en mode Bris de Glace - ce mode ne peut être qu'exceptionnel !\n"_w1252
                    .c_str() +
                debut + "1234567890123456789012\n");
  EXPECT_EQ(standard("Acces"), "Accès normal"_w1252.c_str());
  EXPECT_EQ(standard("Motif"), "-");
}

// The document search stores the codes of the choices and the dates it accepts; a refused date
// leaves its key as it was and the dialog's answer is 0.
TEST_F(AccesDMP, the_document_search_stores_codes_and_accepted_dates_only) {
  // A starting value for DateTo, which the first case replaces with 2020.
  WritePrivateProfileString("Standard", "DateTo", "20200101", profil());
  // The cases run in order on one profile, so each starts from the keys left by the one before.
  // DateTo stays 2020 in the second and third because 31/02/2021 and 1900 are refused. The second
  // gives no answer for field 603, so the initial filter text remains and yields APPROVED; in the
  // third, "Autre" is no key of Statdoc and Filtre disappears.
  const struct {
    std::string reponse;
    int32_t resultat;
    const char *type, *de, *a, *filtre;
  } cas[] = {
      {"600=Compte rendu|601=05/03/21|602=2020|603=Version à jour de la fiche d’un document", 1,
       "11490-0", "20210305", "2020", "APPROVED"},
      {"600=Inconnu|601=05/03/1921|602=31/02/2021", 0, "-", "19210305", "2020", "APPROVED"},
      {"600=|601=|602=1900|603=Autre", 0, "-", "-", "2020", "-"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(repondre("Recherche de documents sur un DMP|" + c.reponse + "|OK\n",
                       [] { return DMP_DialogueRechercheDocuments(); }),
              c.resultat)
        << c.reponse;
    EXPECT_EQ(standard("TypeCode"), c.type) << c.reponse;
    EXPECT_EQ(standard("DateFrom"), c.de) << c.reponse;
    EXPECT_EQ(standard("DateTo"), c.a) << c.reponse;
    EXPECT_EQ(standard("Filtre"), c.filtre) << c.reponse;
  }
  // A submission-set search keeps its date with 08:00.
  EXPECT_EQ(repondre("Recherche de documents sur un DMP par lot soumis|600=05/03/21|OK\n",
                     [] { return DMP_DialogueRechercheLots(); }),
            1);
  EXPECT_EQ(standard("DateFrom"), "202103050800");
}

// An expired authorisation: the question, the confirmation, the authorisation dialog, then the
// authorisation request after the existence request.
TEST_F(AccesDMP, an_expired_authorisation_leads_to_the_authorisation_request) {
  echanges().autorisation = "EXPIRE";
  // Uses the unaccented section and keys, the form that is tried first.
  thelvane::test::ecrire_fichier(Chemin_FichierInterfaceTexte("Patient.par"),
                                 "[Beneficiaire]\r\nNumero_INSC=12345678901234567890\r\n"
                                 "Cle_INSC=12\r\n");
  // Two "Oui" answers, consumed in order: set a new authorisation, then confirm the patient's
  // consent.
  coquille_.ajouter_reponse(2);
  coquille_.ajouter_reponse(2);
  EXPECT_EQ(repondre("Autorisation d'accès à un DMP|600=Poser|601=Traitant|OK\n",
                     [] { return DMP_AccesPatient(kFenetre); }),
            1);
  // The order matters as much as the content: existence is tested before the authorisation is
  // sent.
  EXPECT_EQ(echanges().corps,
            (std::vector<std::string>{"TD0.2_test_exist.txt", "TD0.3_setAutorization.txt"}));
  // The 20 digits of the number followed by the 2 of the key.
  EXPECT_EQ(standard("INSC"), "1234567890123456789012");
  EXPECT_EQ(standard("Autorisation_action"), "AJOUT");
  EXPECT_EQ(standard("Autorisation_role"), "MT");
  EXPECT_EQ(standard("Acces"), "Accès normal"_w1252.c_str());
  EXPECT_NE(fenetre().find("\n\nAjout d'une autorisation DMP :"), std::string::npos);
}

// No authorisation, "Non" to setting one, then "Oui" to the emergency access with its reason:
// Acces is gone, Motif holds the reason, and the next report carries the warning line.
TEST_F(AccesDMP, the_emergency_access_leaves_acces_absent_and_the_reason_set) {
  // In boites, 2 answers "Oui" and 3 "Non". NON_EXISTE needs two answers, a refusal to set an
  // authorisation and then the emergency access; lower-case "valide" matches no known state and
  // goes straight to the emergency question; VALIDE asks nothing.
  const struct {
    const char* etat;
    std::vector<int32_t> boites;
    std::vector<std::string> corps;
    const char *acces, *motif;
  } cas[] = {
      {"NON_EXISTE", {3, 2}, {"TD0.2_test_exist.txt"}, "-", "Urgence"},
      {"valide", {2}, {"TD0.2_test_exist.txt"}, "-", "Urgence"},
      {"VALIDE", {}, {"TD0.2_test_exist.txt"}, "Accès normal", "-"},
      {"", {3}, {"TD0.2_test_exist.txt"}, "Accès normal", "-"},
  };
  for (const auto& c : cas) {
    echanges() = Echanges{{}, c.etat};
    // Plants a state from an earlier answer. In the case with an empty state the double writes
    // nothing, so the command must have cleared this value itself to reach the question that takes
    // the 3.
    WritePrivateProfileString("Standard", "AUTORISATION", "VALIDE", profil());
    for (int32_t b : c.boites) coquille_.ajouter_reponse(b);
    // The reply for the reason dialog is supplied in every case, though only the first two open
    // it. The command returns 1 in all four.
    EXPECT_EQ(repondre("Motif accès bris de glace|600=Urgence|OK\n",
                       [] { return DMP_AccesPatient(kFenetre); }),
              1)
        << c.etat;
    EXPECT_EQ(echanges().corps, c.corps) << c.etat;
    EXPECT_EQ(standard("Acces"), std::string(c.acces) == "-" ? "-" : "Accès normal"_w1252.c_str())
        << c.etat;
    EXPECT_EQ(standard("Motif"), c.motif) << c.etat;
    const bool bris = std::string(c.motif) == "Urgence";
    // Empties the window so that the search below sees only the text of the report prepared next.
    Fen_Vider(kFenetre);
    EXPECT_EQ(DMP_PreparerTestExistence(kFenetre), 1);
    EXPECT_EQ(fenetre().find("mode Bris de Glace") != std::string::npos, bris) << c.etat;
    // Removes the reason and restores normal access before the next case.
    DMP_ReinitialiserAcces();
  }
}

}  // namespace
