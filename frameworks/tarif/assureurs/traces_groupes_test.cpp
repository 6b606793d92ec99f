// The insurance-company module's answer groups as its trace file shows them: each group writer
// traces its entry with the group's own line, read back from the log4c file of category ZUV.
#include "cp1252.h"
#include "essai_assureurs.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

class TracesGroupesAssureurs : public BancAssureurs {
 protected:
  void SetUp() override {
    BancAssureurs::SetUp();
    journal_ = dossier_ / "ZUV.log";
    ecrire_fichier(dossier_ / "log4crc.xml",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE log4c SYSTEM \"\">\n<log4c>\n"
                   "  <config>\n    <bufsize>0</bufsize>\n    <nbmaxfile>0</nbmaxfile><filesize>0</filesize>\n"
                   "  </config>\n  <category name=\"ZUV\" priority=\"DEBUG\" appender=\"" + journal_ +
                       "\"/>\n  <appender name=\"" + journal_ + "\" type=\"stream\" layout=\"dated\"/>\n</log4c>\n");
    ASSERT_EQ(ZUV4_InitTrace(dossier_.chemin().c_str(), "a", 0, 0), 0);
    initialiser();
  }
  std::string journal_;
};

// Semi-manual: a consultation and a flat travel indemnity, each with an amount given and no
// formula, are kept (0527) and answered in their own groups; the indemnity's writer traces its
// entry as "usZUV4_Formate1620 >> IN(" with no blank, the act's as "usZUV4_Formate1610 >> IN (".
TEST_F(TracesGroupesAssureurs, EachActGroupWriterTracesItsOwnEntryLine) {
  auto champs = [](std::size_t n, std::initializer_list<std::pair<std::size_t, std::string>> v) {
    std::vector<std::string> c(n);
    for (const auto& [i, x] : v) c[i - 1] = x;
    return c;
  };
  const Reponse r = tarifer({
      {109, champs(10, {{4, "20"}})},
      {1120, champs(6, {{1, "12345678"}, {5, "01"}, {6, "01"}})},
      {1321, champs(13, {{5, "PX2X"}})},
      {1410, {"1"}},
      {1511, {"", "1"}},
      {1610, champs(16, {{1, "1"}, {4, "C"}, {6, "10000"}, {12, "8000"}, {14, "7000"}, {15, "1000"}})},
      {1620, champs(12, {{1, "2"}, {3, "IFD"}, {4, "500"}, {7, "500"}, {9, "300"}, {10, "200"}})},
      {1910, champs(6, {{6, "1200"}})},
  });
  ASSERT_EQ(r.statut, 0);
  EXPECT_NE(r.texte.find("1620:2|||||||||200||\n"), std::string::npos) << r.texte;
  const std::string t = lire_fichier(journal_);
  EXPECT_NE(t.find("usZUV4_Formate1610 >> IN (NumPrestation='1', MontantAMC=1000)"), std::string::npos);
  EXPECT_NE(t.find("usZUV4_Formate1620 >> IN(NumPrestation='2', MontantAMC=200)"), std::string::npos);
  EXPECT_EQ(t.find("usZUV4_Formate1620 >> IN ("), std::string::npos);
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
