/*
 * Drives the patient flux writers with fixture cards and checks what lands on disk, in the main
 * profile and on the screen panels. Each test starts in its own temporary folder with a fixed
 * reference date, edits the card texts held by the fixture, calls the shared write helper, then
 * reads keys or whole files back. The helper flushes the profiles after writing, because many
 * checks open the files directly. Message boxes go to a file-level list and panel fields to a
 * screenless shell, so refusals and panel updates can be checked without a display.
 */
#include "flux_patient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::texte_carte;

// The profile keys are matched as bytes, so the accented names are converted from the source's
// UTF-8 to the Windows-1252 form used in the files.
const std::string kBeneficiaire = "Bénéficiaire"_w1252.c_str();
const std::string kAssure = "Assuré"_w1252.c_str();
const std::string kMedico = "Médico_administratif"_w1252.c_str();

// Message boxes shown since the last clear, each as "title|text|flags". It sits at file level
// because the capture-free lambda installed in SetUp has to reach it.
std::vector<std::string> boites;

// Replaces the first occurrence only. If the text is absent the test is marked failed and the
// input comes back unchanged, so a fixture that drifted cannot silently turn a case into the
// unmodified card.
std::string remplacer(std::string texte, const std::string& avant, const std::string& apres) {
  const std::size_t p = texte.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) texte.replace(p, avant.size(), apres);
  return texte;
}

// Common ground of the tests: a temporary folder serves at once as application, interface and
// tables folder, and the global services replaced for a test are put back afterwards. The card is
// kept as text so that a test can alter one field before writing.
class FluxPatient : public ::testing::Test {
 protected:
  // The application folder is set first because the settings written further down go to the main
  // profile through Chemin_ProfilPrincipal.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // Tables are looked up in the temporary folder too, which lets a test add or remove a single
    // table file, as the railway doctors test does.
    RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
    thelvane::test::installer_norme_tab(dossier_.chemin(), {"Qualite", "An3_421"});
    boites.clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      boites.push_back(std::string(titre) + "|" + texte + "|" + std::to_string(drapeaux));
      return 1;
    };
    // The former services and shell are kept so that TearDown can reinstall them; both are global
    // and would otherwise leak into the next test.
    avant_pont_ = Pont_DefinirServices(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    principal(Ini_SectionRepertoires(), "Interface", dossier_.chemin().c_str());
    // Rights periods are judged against this date, not today's: a 108 period of 20250101 to
    // 20251231 is closed, one of 20260101 to 20261231 is open. Changing it changes the outcome of
    // the complementary rights tests.
    principal(kBeneficiaire, "Date_référence"_w1252.c_str(), "15/06/26");
    resume_ = texte_carte("un_beneficiaire.patient");
    droits_ = texte_carte("un_beneficiaire.zone");
  }
  // The shell goes first: it is a member of the fixture, so the global pointer to it must be gone
  // before the fixture is destroyed.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(avant_pont_);
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }

  // A null value deletes the key, as the profile API does; the version cases rely on this to
  // return to the defaults between rounds.
  void principal(const std::string& section, const std::string& cle, const char* valeur) {
    WritePrivateProfileString(section.c_str(), cle.c_str(), valeur, Chemin_ProfilPrincipal());
  }
  // An absent key reads as "-", so an expected "-" in the tests means that the key was not
  // written, whereas an empty value reads as "".
  std::string lire(const std::string& fichier, const std::string& section,
                   const std::string& cle) {
    char t[512];
    GetPrivateProfileString(section.c_str(), cle.c_str(), "-", t, sizeof t, fichier.c_str());
    return t;
  }
  std::string flux(const std::string& section, const std::string& cle) {
    return lire(chemin_flux(), section, cle);
  }
  std::string main(const std::string& section, const std::string& cle) {
    return lire(Chemin_ProfilPrincipal(), section, cle);
  }
  std::string chemin_flux() { return dossier_ / "Patient.par"; }

  // Converts both texts to card bytes and runs the full writer, returning its answer. The call
  // with four nulls asks the profile layer to flush, so that later direct reads of the files see
  // what was written.
  int32_t ecrire() {
    const Octets resume = depuis_texte(resume_);
    const Octets droits = depuis_texte(droits_);
    const int32_t r = EcrirePatientPar(0, resume.data(), resume.size(), droits.data(), droits.size());
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  // Must stay alive as long as it is installed as the global shell, from SetUp to TearDown.
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
  // The summary and rights zones as editable text. They are converted at each ecrire(), so a
  // change counts from the next write on.
  std::string resume_;
  std::string droits_;
};

// Writes the same card under four version settings and expects the same values each time, under
// accented or plain names according to the setting.
TEST_F(FluxPatient, one_beneficiary_card_is_published_in_both_name_forms) {
  struct Cas {
    const char* version;       // VersionPatientpar, or null
    const char* version_point;  // VersionPatient.par, or null
    bool simple;
  };
  // The four rows pin the precedence: neither key gives the accented form, the dotted key is used
  // when the other is missing, "0" in the undotted key wins over a dotted "1", and a number other
  // than 1 also selects the plain form.
  const Cas cas[] = {{nullptr, nullptr, false}, {nullptr, "1", true}, {"0", "1", false},
                     {"2", nullptr, true}};
  for (const Cas& c : cas) {
    principal(Ini_SectionParametres(), "VersionPatientpar", c.version);
    principal(Ini_SectionParametres(), "VersionPatient.par", c.version_point);
    // A leftover insured name is planted before each write. The card's insured person is the
    // beneficiary himself, so the writer has to erase it from the main profile, which the "-"
    // expected further down proves.
    principal(kAssure, "Nom", "ANCIEN");
    ASSERT_EQ(ecrire(), 0) << c.simple;
    const std::string b = c.simple ? "Beneficiaire" : kBeneficiaire;
    const std::string a = c.simple ? "Assure" : kAssure;
    const std::string m = c.simple ? "Medico_administratif" : kMedico;
    const std::string prenom = c.simple ? "Prenom" : "Prénom"_w1252.c_str();
    const std::string serie = c.simple ? "Numero_serie" : "Numéro_série"_w1252.c_str();
    const std::string numero = c.simple ? "Numero" : "Numéro"_w1252.c_str();
    // Section and key with the value expected in the flux. The "_2" row checks that a
    // one-beneficiary card produces no second beneficiary section.
    const std::pair<std::pair<std::string, std::string>, std::string> attendus[] = {
        {{b, "Rang"}, "1"},
        {{b, "Porteur"}, "1"},
        {{b, "Nom"}, "MARTIN"},
        {{b, prenom}, "PAUL"},
        {{b, "Date_de_naissance"}, "01/06/1975"},
        {{b, numero}, "1750569123456"},
        {{b, "Droits_AMO"}, "O"},
        {{a, "Rang"}, "1"},
        {{a, "Nom"}, "-"},  // the insured person is the selected beneficiary
        {{m, "Nbenef"}, "1"},
        {{m, serie}, "000123456789"},
        {{m, "Caisse_gestionnaire"}, "751"},
        {{m, "Centre_gestionnaire"}, "1234"},
        {{m, "Centre"}, "CPAM EN 1"},
        {{b + "_1", "Nom"}, "MARTIN"},
        {{b + "_1", prenom}, "PAUL"},
        {{b + "_2", "Nom"}, "-"},
    };
    for (const auto& [cle, valeur] : attendus)
      EXPECT_EQ(flux(cle.first, cle.second), valeur) << cle.first << "/" << cle.second;
    // The main profile keeps the accented names whatever the flux's form.
    EXPECT_EQ(main(kBeneficiaire, "Prénom"_w1252.c_str()), "PAUL");
    EXPECT_EQ(main(kMedico, "Numéro_série"_w1252.c_str()), "000123456789");
    EXPECT_EQ(main(kAssure, "Nom"), "-");
    // An ordinary organism leaves the card type unset; the test card's organism, 999 with 9999,
    // gets a value in the next but one test.
    EXPECT_EQ(main("Fichiers", "Type_carte"), "-");
  }
}

TEST_F(FluxPatient, the_flux_is_private_and_whole_and_its_xml_reads_with_xmllint) {
  principal(Ini_SectionParametres(), "FluxXML", "O");
  ASSERT_EQ(ecrire(), 0);
  struct stat s {};
  ASSERT_EQ(::stat(chemin_flux().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  const std::string xml = dossier_ / "Patient.xml";
  ASSERT_EQ(::stat(xml.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  // xmllint exits with 0 only for well-formed XML, so the tool must be installed where the tests
  // run. The quotes protect the path from the shell.
  EXPECT_EQ(std::system(("xmllint --noout '" + xml + "'").c_str()), 0);
  // No temporary file is left beside the flux.
  for (const auto& e : std::filesystem::directory_iterator(dossier_.chemin()))
    EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos) << e.path();
}

TEST_F(FluxPatient, coverage_test_card_and_insured_groups_per_beneficiary) {
  // Coverage field 9 "1" with field 10 "0301": the flux's code and the long-term illness.
  resume_ = remplacer(resume_, "|ALD|1000|", "|1|0301|");
  // The test card's organism.
  resume_ = remplacer(resume_, "|751|1234|", "|999|9999|");
  ASSERT_EQ(ecrire(), 0);
  // The two fields are joined, "1" followed by "0301" giving "10301", while the main profile keeps
  // "0" for the same key.
  EXPECT_EQ(flux(kBeneficiaire, "Code_couverture"), "10301");
  EXPECT_EQ(flux(kBeneficiaire, "ALD"), "O");
  EXPECT_EQ(main(kBeneficiaire, "Code_couverture"), "0");
  EXPECT_EQ(main("Fichiers", "Type_carte"), "FSEDEMO/B2");

  // Three beneficiaries with one group 4 each: rank 3 takes its own insured group.
  resume_ = texte_carte("trois_beneficiaires.patient");
  droits_ = texte_carte("trois_beneficiaires.zone");
  // The writer takes the selected beneficiary from this main profile key, so it must be set before
  // the write.
  principal(kBeneficiaire, "Rang", "3");
  ASSERT_EQ(ecrire(), 0);
  EXPECT_EQ(flux(kAssure, "Rang"), "3");
  EXPECT_EQ(flux(kBeneficiaire, "Porteur"), "0");
  EXPECT_EQ(flux(kBeneficiaire, "Numéro"_w1252.c_str()), "2800675111222");
  EXPECT_EQ(flux(kMedico, "Nbenef"), "3");
  // The numbered sections describe every beneficiary whatever the selection: rank 1 keeps his own
  // number here although rank 3 is selected.
  EXPECT_EQ(flux(kBeneficiaire + "_1", "Numéro"_w1252.c_str()), "1750569123456");
  EXPECT_EQ(flux(kBeneficiaire + "_3", "Numéro"_w1252.c_str()), "2800675111222");
  EXPECT_EQ(flux(kBeneficiaire + "_3", "Nom"), "DURAND");
}

// For each refused organism, a valid card is written first, so the missing files afterwards prove
// a removal and not merely that nothing was created.
TEST_F(FluxPatient, a_rejected_card_leaves_no_flux_and_answers_its_failure) {
  struct Cas {
    const char* organisme;
    const char* message;
  };
  // Régimes 09 and 12 are refused with a message of their own; régime 03 with caisse 751 and
  // centre 1234 falls under the general message for an unknown organism.
  const Cas cas[] = {{"|09|751|1234|", "Banque de France"},
                     {"|12|751|1234|", "CCIP"},
                     {"|03|751|1234|", "Caisse ou/et centre gestionnaire incorrects"}};
  principal(Ini_SectionParametres(), "FluxXML", "O");
  for (const Cas& c : cas) {
    resume_ = texte_carte("un_beneficiaire.patient");
    ASSERT_EQ(ecrire(), 0);
    ASSERT_TRUE(std::filesystem::exists(chemin_flux()));
    // Emptied after the accepted write, so that the count of one below concerns the refusal alone.
    boites.clear();
    resume_ = remplacer(resume_, "|01|751|1234|", c.organisme);
    EXPECT_EQ(ecrire(), 1) << c.organisme;
    EXPECT_FALSE(std::filesystem::exists(chemin_flux())) << c.organisme;
    EXPECT_FALSE(std::filesystem::exists(dossier_ / "Patient.xml")) << c.organisme;
    ASSERT_EQ(boites.size(), 1u) << c.organisme;
    EXPECT_NE(boites[0].find(c.message), std::string::npos) << boites[0];
    for (const auto& e : std::filesystem::directory_iterator(dossier_.chemin()))
      EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos) << e.path();
  }
}

// The default number is "1RO" followed by the caisse on three digits, with one exception visible
// in the cases: caisse 125 becomes 121 under régime 02 but stays 125 under régime 01. Caisse 7 is
// padded to 007.
TEST_F(FluxPatient, the_default_complementary_number_follows_the_cards_regime) {
  // Complementary rights open at the reference date (107 with a 108 period holding it).
  droits_ = remplacer(droits_, "108|20250101|20251231", "108|20260101|20261231");
  struct Cas {
    const char* regime_caisse;
    const char* attendu;
  };
  const Cas cas[] = {{"|02|125|", "1RO121"}, {"|01|125|", "1RO125"}, {"|02|7|", "1RO007"}};
  const std::string base = droits_;
  for (const Cas& c : cas) {
    // The pieces join into a full organism field, for example "|02|125|" and "1234|10|" into
    // "|02|125|1234|10|". Each round starts from the base text, since the searched field is gone
    // once replaced.
    droits_ = remplacer(base, "|01|751|1234|10|", std::string(c.regime_caisse) + "1234|10|");
    ASSERT_EQ(ecrire(), 0);
    EXPECT_EQ(flux(kBeneficiaire, "Droits_AMC"), "O") << c.regime_caisse;
    EXPECT_EQ(flux(kBeneficiaire, "NumComplEDI"), c.attendu) << c.regime_caisse;
  }
}

TEST_F(FluxPatient, a_reader_of_the_flux_only_sees_whole_files_across_kills) {
  // A child rewrites the flux again and again and is killed at random points; every read meanwhile
  // finds either no file yet or a whole one (its last section, the beneficiary's, present).
  ASSERT_EQ(ecrire(), 0);
  // The child rewrites the same card, so every complete flux has exactly these bytes and a plain
  // equality test reveals a partial or empty read.
  const std::string attendu = thelvane::test::lire_fichier(chemin_flux());
  ASSERT_FALSE(attendu.empty());
  int lectures = 0;
  for (int tour = 0; tour < 20; ++tour) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which skips destructors and the test runner's own ending; a
    // normal exit path could delete the temporary folder the parent is still reading.
    if (pid == 0) {
      for (int i = 0; i < 50; ++i) ecrire();
      ::_exit(0);
    }
    // The number of reads before the kill grows from 10 in the first round to 67 in the last,
    // which spreads the kills over different moments of the rewriting.
    for (int i = 0; i < 10 + tour * 3; ++i) {
      const std::string lu = thelvane::test::lire_fichier(chemin_flux());
      EXPECT_EQ(lu, attendu);
      ++lectures;
    }
    ::kill(pid, SIGKILL);
    // Waiting for the killed child ensures that it is gone before the next round forks another, so
    // two writers never work on the flux together.
    int statut = 0;
    ::waitpid(pid, &statut, 0);
  }
  EXPECT_GT(lectures, 0);
}

// Whole Patient.par files for cards of the fixtures, compared byte for byte with the references
// of fixtures/patient_par (UTF-8 there, Windows-1252 in the flux). THELVANE_ECRIRE_REFERENCES=1
// writes the references from the flux instead (to be read through before they are committed).
TEST_F(FluxPatient, whole_flux_files_match_their_references_in_both_name_forms) {
  // One card and its optional edits. An empty pair holds null pointers, which the loop takes as no
  // replacement.
  struct Cas {
    const char* reference;
    const char* carte;  // fixtures/cartes/<carte>.patient and .zone
    const char* rang;
    std::pair<const char*, const char*> resume;  // a text of the summary replaced, or none
    std::pair<const char*, const char*> droits;  // a text of the rights replaced, or none
  };
  const Cas cas[] = {
      // One beneficiary, the insured person; its card serial number is padded to 12.
      {"un_beneficiaire", "un_beneficiaire", "1", {}, {}},
      // Coverage character "1" with situation "0301": "10301" and the long-term illness.
      {"couverture_10301", "un_beneficiaire", "1", {"|ALD|1000|", "|1|0301|"}, {}},
      // The card's last online rights acquisition (summary 7/5: AMO indicator 4 on 15/12/2026
      // at 10:15): its indicator and time, and the supporting document's nature.
      {"acquisition_droits", "un_beneficiaire", "1",
       {"6|41||20260301|000012345", "6|41||20260301|000012345\n7|||||420261215101500"}, {}},
      // Three beneficiaries with one insured group each; the first under C2S (indicator 1).
      {"trois_beneficiaires", "trois_beneficiaires", "1", {}, {}},
      // The first one leaving C2S, managed by the statutory insurer (organism 55555551,
      // indicator 2): "Sortant_CMU", no "CMU".
      {"trois_beneficiaires_c2s_amo", "trois_beneficiaires", "1", {},
       {"107|99999997|O|02|||\n108|20260101|20261231\n112|||1|||",
        "107|55555551|O|02|||\n108|20260101|20261231\n112|||2|||"}},
      // An ACS contract A organism.
      {"acs", "organismes", "1", {}, {}},
  };
  // Only the presence of the variable counts: even an empty value or "0" switches to writing the
  // references.
  const bool ecrire_references = std::getenv("THELVANE_ECRIRE_REFERENCES") != nullptr;
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/patient_par/";
  for (const Cas& c : cas) {
    for (const char* version : {"0", "1"}) {
      // The fixtures are reloaded for each name form, because an edited text no longer contains
      // the part to replace and remplacer would fail on the second pass.
      resume_ = texte_carte(std::string(c.carte) + ".patient");
      droits_ = texte_carte(std::string(c.carte) + ".zone");
      if (c.resume.first != nullptr) resume_ = remplacer(resume_, c.resume.first, c.resume.second);
      if (c.droits.first != nullptr) droits_ = remplacer(droits_, c.droits.first, c.droits.second);
      principal(kBeneficiaire, "Rang", c.rang);
      principal(Ini_SectionParametres(), "VersionPatientpar", version);
      ASSERT_EQ(ecrire(), 0) << c.reference;
      const std::string lu = thelvane::test::lire_fichier(chemin_flux());
      const std::string nom =
          dossier + c.reference + (version[0] == '0' ? ".par" : "_sans_accents.par");
      if (ecrire_references) {
        std::string utf8;  // the flux's bytes are Latin-1 letters here
        // Turns each byte from 0x80 up into two UTF-8 bytes: 0xE9 (é) gives 0xC0 | 3 = 0xC3, then
        // 0x80 | 0x29 = 0xA9. This fits Latin-1 only; Windows-1252 characters in 0x80 to 0x9F,
        // such as the euro sign, would need a real conversion.
        for (unsigned char o : lu) {
          if (o < 0x80) {
            utf8 += static_cast<char>(o);
          } else {
            utf8 += static_cast<char>(0xC0 | (o >> 6));
            utf8 += static_cast<char>(0x80 | (o & 0x3F));
          }
        }
        thelvane::test::ecrire_fichier(nom, utf8);
        // In this mode nothing is compared, so a passing run says nothing about the flux's
        // content.
        continue;
      }
      EXPECT_EQ(lu, thelvane::test::utf8_vers_w1252(thelvane::test::lire_fichier(nom))) << nom;
    }
  }
}

TEST_F(FluxPatient, the_situation_code_names_maternity_and_railway_doctors) {
  struct Cas {
    const char* situation;
    const char* tablsncf;  // lines of table "Tablsncf", or none
    const char* nature;
    const char* sncf;
  };
  // "0401" gives "?" when the table is absent, and no key when its line carries 0; a line with 1,
  // as for "0402", gives "?" again. "0103" sets the nature to 30 and leaves the doctor key out.
  const Cas cas[] = {{"0401", nullptr, "-", "?"},
                     {"0401", "0401,0\r\n", "-", "-"},
                     {"0402", "0402,1\r\n", "-", "?"},
                     {"0103", nullptr, "30", "-"}};
  const std::string base = droits_;
  for (const Cas& c : cas) {
    // Removes the previous round's table, so that a case without one really runs without it;
    // removing an absent file is not an error.
    std::filesystem::remove(dossier_ / "Tablsncf.tab");
    if (c.tablsncf != nullptr)
      thelvane::test::ecrire_fichier(dossier_ / "Tablsncf.tab",
                                     std::string("Medecins SNCF\r\nVersion: 1\r\n#DEBUT\r\n") +
                                         c.tablsncf + "#FIN\r\n");
    droits_ = remplacer(base, "|ALD|1000", std::string("|ALD|") + c.situation);
    ASSERT_EQ(ecrire(), 0);
    EXPECT_EQ(flux("Assurance", "Nature"), c.nature) << c.situation;
    EXPECT_EQ(flux("Remboursement", "Médecin_SNCF"_w1252.c_str()), c.sncf) << c.situation;
  }
}

TEST_F(FluxPatient, the_rights_writers_change_only_the_rights_part_of_the_flux) {
  // Read with the first beneficiary under C2S; then its rights are read again leaving C2S,
  // managed by the statutory insurer.
  resume_ = texte_carte("trois_beneficiaires.patient");
  droits_ = texte_carte("trois_beneficiaires.zone");
  ASSERT_EQ(ecrire(), 0);
  const std::string avant = thelvane::test::lire_fichier(chemin_flux());
  const std::string sortant = remplacer(
      droits_, "107|99999997|O|02|||\n108|20260101|20261231\n112|||1|||",
      "107|55555551|O|02|||\n108|20260101|20261231\n112|||2|||");
  const Octets resume = depuis_texte(resume_);
  const Octets droits = depuis_texte(sortant);
  EXPECT_EQ(EcrireDroitsPatientPar(0, resume.data(), resume.size(), droits.data(), droits.size()), 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  // No rank is set, and the first beneficiary is the selected one, so his rights appear twice in
  // the flux, in the selected section and in section "_1". Both copies have to follow the new
  // rights.
  for (const std::string& s : {kBeneficiaire, kBeneficiaire + "_1"}) {
    EXPECT_EQ(flux(s, "CMU"), "-") << s;
    EXPECT_EQ(flux(s, "Sortant_CMU"), "O") << s;
    EXPECT_EQ(flux(s, "Mutuelle"), "55555551") << s;
  }
  EXPECT_EQ(flux(kBeneficiaire, "Identifiant_AMC"), "55555551");
  // The identity, the card and the other beneficiaries stay as the reading wrote them.
  const std::string apres = thelvane::test::lire_fichier(chemin_flux());
  for (const std::string& section : {"[" + kAssure + "]", "[" + kMedico + "]", std::string("[AT]"),
                                     "[" + kBeneficiaire + "_2]", "[" + kBeneficiaire + "_3]"}) {
    // A section runs from its header to the next line opening with a bracket. For the last section
    // that search finds nothing and the huge length makes substr stop at the end of the file.
    const std::size_t a = avant.find(section);
    const std::size_t b = apres.find(section);
    ASSERT_NE(a, std::string::npos) << section;
    ASSERT_NE(b, std::string::npos) << section;
    EXPECT_EQ(apres.substr(b, apres.find("\n[", b + 1) - b), avant.substr(a, avant.find("\n[", a + 1) - a))
        << section;
  }
  struct stat st {};
  ASSERT_EQ(::stat(chemin_flux().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& e : std::filesystem::directory_iterator(dossier_.chemin()))
    EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos) << e.path();

  // After a hand edit: closed complementary rights leave the flux alone and empty the panels.
  droits_ = texte_carte("un_beneficiaire.zone");
  resume_ = texte_carte("un_beneficiaire.patient");
  ASSERT_EQ(ecrire(), 0);
  const std::string ferme = thelvane::test::lire_fichier(chemin_flux());
  const Octets zone_fermee = depuis_texte(droits_);
  // The fixture's complementary period ends on 31/12/2025, before the reference date, so these
  // rights count as closed.
  EXPECT_EQ(MajDroitsAMCPatientPar(0, zone_fermee.data(), zone_fermee.size()), 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(thelvane::test::lire_fichier(chemin_flux()), ferme);
  EXPECT_EQ(coquille_.champ(32), "N");
  EXPECT_EQ(coquille_.champ(58), "");
  // Opened (the complementary period now holds the reference date), under an ACS contract.
  const Octets ouverte = depuis_texte(remplacer(droits_, "107|A1|B2||||\n108|20250101|20251231",
                                                "107|11111119|O|20|||\n108|20260101|20261231\n112|||3|||"));
  // Same card with a period that holds the reference date and indicator 3 in field 112: the writer
  // now sets the ACS contract to "A" and both tiers payant keys to "O", and leaves the identity in
  // place.
  EXPECT_EQ(MajDroitsAMCPatientPar(0, ouverte.data(), ouverte.size()), 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(flux(kBeneficiaire, "Droits_AMC"), "O");
  EXPECT_EQ(flux(kBeneficiaire, "ACS"), "A");
  EXPECT_EQ(flux("Remboursement", "Tiers_payant_partie_obligatoire"), "O");
  EXPECT_EQ(flux("Remboursement", "Tiers_payant_partie_complémentaire"_w1252.c_str()), "O");
  EXPECT_EQ(coquille_.champ(32), "O");
  EXPECT_EQ(flux(kBeneficiaire, "Nom"), "MARTIN");
}

}  // namespace

// With the base kept, each published flux is saved as the patient's base file, under his
// identifier, the identity scrambled; without the setting nothing is saved.
TEST_F(FluxPatient, a_published_flux_is_saved_into_the_patient_base_when_the_base_is_kept) {
  const std::string base = dossier_ / "OB";
  std::filesystem::create_directories(base);
  RepertoireCharge_Definir("OB", base.c_str());
  // Lists the base folder afresh at each call, keeping only ".par" files, so the counts before and
  // after a write can be compared.
  auto fichiers = [&] {
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(base))
      if (e.path().extension() == ".par") noms.push_back(e.path().filename().string());
    return noms;
  };
  ASSERT_EQ(ecrire(), 0);
  EXPECT_TRUE(fichiers().empty());
  principal(Ini_SectionParametres(), "Enregistre_Patients", "O");
  ASSERT_EQ(ecrire(), 0);
  const std::vector<std::string> noms = fichiers();
  ASSERT_EQ(noms.size(), 1u);
  EXPECT_EQ(noms[0].rfind("OB_", 0), 0u) << noms[0];
  // The raw bytes must not show the name, while the scrambled-profile reader below must recover
  // it; together they prove that the identity is encoded and not simply left out.
  const std::string brut = thelvane::test::lire_fichier(base + "/" + noms[0]);
  EXPECT_EQ(brut.find("MARTIN"), std::string::npos);
  char nom[64];
  Ini_LireBrouille("Beneficiaire", "Nom", "absent", nom, sizeof nom,
                   (base + "/" + noms[0]).c_str());
  EXPECT_STREQ(nom, "MARTIN");
  // A second reading of the same card keeps one file.
  ASSERT_EQ(ecrire(), 0);
  // The file name depends on the patient and not on the reading, so writing the same card again
  // replaces his file instead of adding one.
  EXPECT_EQ(fichiers().size(), 1u);
  RepertoireCharge_Definir("OB", "");
}
