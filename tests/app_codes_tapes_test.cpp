// End to end: the headless program driven by its input, as a user typing command codes. Codes
// typed faster than the commands run (several lines in one write) are each run, in order; a
// command's parameter is its own, never carried to the next command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace {

using thelvane::test::attendre_texte;
using thelvane::test::contenu_ou_vide;

// A bare installation: no frameworks, the analysis trace on.
class Dossier : public thelvane::test::DossierApplication {
 public:
  Dossier()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"}) {
    profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
           "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
  }
};

// The lines of the analysis trace that start with `debut`, in order.
std::vector<std::string> lignes(const std::string& trace, const std::string& debut) {
  std::vector<std::string> trouvees;
  for (std::size_t p = trace.find(debut); p != std::string::npos; p = trace.find(debut, p + 1)) {
    if (p > 0 && trace[p - 1] != '\n') continue;
    trouvees.push_back(trace.substr(p, trace.find('\n', p) - p));
  }
  return trouvees;
}

class CodesTapes : public ::testing::Test {
 protected:
  void SetUp() override {
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_TRUE(demarrage_.echec.empty()) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.entree >= 0) close(demarrage_.entree);
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  // Types the text in one write.
  void taper(const std::string& texte) const {
    ASSERT_EQ(write(demarrage_.entree, texte.data(), texte.size()),
              static_cast<ssize_t>(texte.size()));
  }
  std::string analyse() const { return contenu_ou_vide(dossier_.chemin("Analyse.txt")); }

  Dossier dossier_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(CodesTapes, codes_typed_in_one_write_all_run_in_order) {
  taper("146\n146\n147\n148\n");
  // The last one ran...
  ASSERT_TRUE(attendre_texte(dossier_.chemin("Analyse.txt"), "Code thread = 148\n"))
      << analyse();
  // ...after every one typed before it, each once.
  EXPECT_EQ(lignes(analyse(), "Code thread = "),
            (std::vector<std::string>{"Code thread = 146", "Code thread = 146",
                                      "Code thread = 147", "Code thread = 148"}));
}

TEST_F(CodesTapes, a_code_typed_without_a_parameter_runs_with_none) {
  // Each command's start and parameter are in the program's output.
  const std::string sortie = dossier_.chemin("sortie.txt");
  taper("142 zuv\n");
  ASSERT_TRUE(attendre_texte(sortie, ">> KOB_Command fin : id=142,"));
  taper("80\n");
  ASSERT_TRUE(attendre_texte(sortie, ">> KOB_Command fin : id=80,"));
  taper("146\n");
  ASSERT_TRUE(attendre_texte(sortie, ">> KOB_Command fin : id=146,"));
  const std::string texte = contenu_ou_vide(sortie);
  const std::vector<std::string> commandes = lignes(texte, ">> KOB_Command ");
  const auto de = [&](int id) {
    const std::string marque = ": id=" + std::to_string(id) + ",";
    for (const std::string& l : commandes)
      if (l.find(marque) != std::string::npos) return l;
    return std::string();
  };
  EXPECT_NE(de(142).find(", Param=zuv,"), std::string::npos) << texte;
  EXPECT_NE(de(80).find(", Param=,"), std::string::npos) << texte;
  EXPECT_NE(de(146).find(", Param=,"), std::string::npos) << texte;
}

}  // namespace
