/*
 * Checks, through real files, how an attestation code becomes the lines of AMC.par. The fixture
 * builds a temporary application folder, names its Interf subfolder in the main profile and fixes
 * the working day, so that the dates written are predictable. The tests decode a text, then
 * compare the result code and what the disk holds afterwards.
 */
#include "amc_attestation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace {

class AttestationAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the main profile written below is the one of the temporary folder. The
    // last call, with four nulls, flushes the profile writes to disk before a test starts.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    interface_ = dossier_.chemin() + "/Interf";
    std::filesystem::create_directories(interface_);
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", interface_.c_str(),
                              Chemin_ProfilPrincipal());
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/03/26",
                              Chemin_ProfilPrincipal());
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { Ini_ReinitialiserPourTests(); }

  std::string amc() const { return interface_ + "/AMC.par"; }
  // The file's lines as the disk holds them ("" when there is no file).
  std::vector<std::string> lignes() const {
    // Read in binary and stripped of a final '\r', so the expected lists need no line ends.
    std::ifstream f(amc(), std::ios::binary);
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      r.push_back(l);
    }
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string interface_;
};

TEST_F(AttestationAMC, decodes_the_code_into_the_interface_file) {
  struct Cas {
    std::string texte;
    std::vector<std::string> attendu;
  };
  // The fields are split at '#'. In the first case the nine digits 123456789 land in Idassure,
  // while the shorter 1234 and ADH of the next two land in Adherent. "RO1" gives Gestion=U and a
  // Mutuelle line; a bare "RO" gives neither a type nor a mutual.
  const Cas cas[] = {
      // Convention type RO: unique management, the insured's identifier, the mutual.
      {"AMC#1#12345678#CRIT#123456789#RO1#suite",
       {"[AMC]", "Gestion=U", "Organisme=12345678", "Identifiant_AMC=12345678",
        "Critere_secondaire=CRIT", "Idassure=123456789", "Type_convention=RO",
        "Mutuelle=12345678", "Date1=15/03/26", "Date2=15/03/26"}},
      // No criterion, a short member number, a type of two characters only.
      {" AMC # 1 #12345678##1234#RO",
       {"[AMC]", "Gestion=S", "Organisme=12345678", "Identifiant_AMC=12345678",
        "Adherent=1234", "Date1=15/03/26", "Date2=15/03/26"}},
      // Another type keeps separate management; text after '/' is ignored.
      {"AMC#1#ORG#C#ADH#SP9/#X#Y#RO1",
       {"[AMC]", "Gestion=S", "Organisme=ORG", "Identifiant_AMC=ORG", "Critere_secondaire=C",
        "Adherent=ADH", "Type_convention=SP", "Date1=15/03/26", "Date2=15/03/26"}},
      // A long organism number: 79 characters kept, 10 for the mutual.
      {"AMC#1#" + std::string(90, '7') + "###RO_",
       {"[AMC]", "Gestion=U", "Organisme=" + std::string(79, '7'),
        "Identifiant_AMC=" + std::string(79, '7'), "Type_convention=RO",
        "Mutuelle=" + std::string(10, '7'), "Date1=15/03/26", "Date2=15/03/26"}},
      // Only the header fields.
      {"AMC#1", {"[AMC]", "Date1=15/03/26", "Date2=15/03/26"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    // An old file is planted before each decoding: since the whole list of lines is compared, the
    // key Ancienne must be gone. The cache is reset because the stream wrote behind the profile
    // functions' back.
    std::ofstream(amc()) << "[AMC]\r\nAncienne=1\r\n";
    Ini_ReinitialiserPourTests();
    EXPECT_EQ(DecoderAttestationAMC(c.texte), kAttestationAMCDecodee);
    EXPECT_EQ(lignes(), c.attendu);
  }
}

TEST_F(AttestationAMC, refuses_other_codes_and_versions) {
  struct Cas {
    std::string texte;
    int32_t resultat;
    bool fichier_garde;
  };
  // A text that is no AMC code leaves the old file in place, while an unreadable one removes it.
  // The last case gives its length, 10, because a plain literal would stop at the NUL.
  const Cas cas[] = {
      {"XYZ#1#12345678", kAttestationAMCPasAMC, true},
      {"", kAttestationAMCPasAMC, true},
      {"/AMC#1#12345678", kAttestationAMCPasAMC, true},
      {"AMC#2#12345678", kAttestationAMCIllisible, false},
      {"AMC", kAttestationAMCIllisible, false},
      // A field on more than one line would add keys: nothing is written.
      {"AMC#1#123\r\n[Autre]\r\nCle=1", kAttestationAMCIllisible, false},
      {"AMC#1#123#\nx", kAttestationAMCIllisible, false},
      {std::string("AMC#1#12\0x", 10), kAttestationAMCIllisible, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    std::ofstream(amc()) << "[AMC]\r\nAncienne=1\r\n";
    Ini_ReinitialiserPourTests();
    EXPECT_EQ(DecoderAttestationAMC(c.texte), c.resultat);
    EXPECT_EQ(std::filesystem::exists(amc()), c.fichier_garde);
  }
}

TEST_F(AttestationAMC, dates_are_the_working_day_in_short_form) {
  // The day is stored with a four-digit year here, so the test shows it shortened from 2027 to 27.
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "01/02/2027",
                            Chemin_ProfilPrincipal());
  ASSERT_EQ(DecoderAttestationAMC("AMC#1#1"), kAttestationAMCDecodee);
  char t[32];
  GetPrivateProfileString("AMC", "Date1", "", t, sizeof t, amc().c_str());
  EXPECT_STREQ(t, "01/02/27");
}

}  // namespace
