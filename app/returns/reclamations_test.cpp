/*
 * Checks the claim-report code at two levels: the identifier parser on literal messages, then
 * acknowledgement and rejection on real history files. The fixture writes small ".hir" files into
 * the reports folder, the call under test updates them, and the keys are read back from disk. File
 * name and section name must carry the same five digits, because the code derives the section from
 * the path.
 */
#include "reclamations.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "retours_test.h"

namespace thelvane::test {
namespace {

TEST(IdentifiantReclamation, the_identifier_runs_from_twelve_bytes_after_the_word_to_crlf) {
  // Longer than the 63 bytes kept, so that the cut shows.
  const std::string long_id(70, 'i');
  // In the last two cases the limits hide the identifier: 1020 spaces leave only "In_" within the
  // first 1023 bytes, and the NUL cuts the text before its line end. The explicit length 17 keeps
  // that NUL in the string.
  const std::pair<std::string, std::string> cas[] = {
      {"Type=ARLRR\r\nIn_Reply_To=<abc@x>\r\n", "<abc@x>"},
      {"In_Reply_To:<abc@x>\r\n", "<abc@x>"},
      {"In_Reply_To\r\nsuite\r\n", ""},
      {"In_Reply_To=abc", ""},
      {"rien", ""},
      {"In_Reply_To=" + long_id + "\r\n", long_id.substr(0, 63)},
      {std::string(1020, ' ') + "In_Reply_To=abc\r\n", ""},
      {std::string("In_Reply_To=a\0b\r\n", 17), ""},
  };
  for (const auto& [message, identifiant] : cas)
    EXPECT_EQ(retours::identifiant_reclamation(message), identifiant) << message.substr(0, 40);
}

struct Reclamations : RacineRetours {
  void historique(int n, const std::string& identification, const std::string& info = "") {
    char nom[32];
    std::snprintf(nom, sizeof nom, "R%05d", n);
    // Dropping the R leaves the five digits used as section name: 1 gives "00001".
    const std::string numero = std::string(nom).substr(1);
    ecrire_fichier(rapports() + "/" + nom + ".hir",
                   "[" + numero + "]\r\nIdentification=" + identification + "\r\nInfo=" + info +
                       "\r\nEnvoi=202401150930");
  }
  std::string hir(int n) const {
    char nom[32];
    std::snprintf(nom, sizeof nom, "/R%05d.hir", n);
    return rapports() + nom;
  }
  std::string section(int n) const {
    char nom[8];
    std::snprintf(nom, sizeof nom, "%05d", n);
    return nom;
  }
};

TEST_F(Reclamations, an_ARLRR_acknowledgement_marks_its_reports_and_sets_the_result) {
  historique(1, "<id+1@x>");
  historique(2, "<autre@x>");
  historique(3, "<id+1@x>");
  const std::vector<uint8_t> message = zone_groupes(
      30, {{"corps Type=ARLRR du message\r\nIn_Reply_To:<id+1@x>\r\nfin\r\n"}});
  ASSERT_EQ(Reclamation_TraiterARL(message.data(), message.size()), 0);
  EXPECT_EQ(cle(hir(1), section(1), "Erreur"), "0");
  EXPECT_EQ(cle(hir(2), section(2), "Erreur"), "");
  EXPECT_EQ(cle(hir(3), section(3), "Erreur"), "0");
  // The result stops before the '+', although files 1 and 3 were matched on the full identifier.
  EXPECT_EQ(Resultat_Lignes(), (std::vector<std::string>{"Rapport de R\xE9" "clamation : <id"}));
  // "Type=ARL" alone is not the marker, even with a matching identifier.
  const std::vector<uint8_t> autre = zone_groupes(30, {{"Type=ARL In_Reply_To: <id+1@x>\r\n"}});
  EXPECT_EQ(Reclamation_TraiterARL(autre.data(), autre.size()), 1);
}

TEST_F(Reclamations, a_rejection_adds_its_code_and_only_the_first_128_reports_count) {
  // Two files more than the limit; only file 2 starts with a note, to show the separator.
  for (int n = 1; n <= 130; ++n) historique(n, "<r@x>", n == 2 ? "vu" : "");
  EXPECT_EQ(Reclamation_RapprocherRejet("<r@x>", "4005"), 128);
  EXPECT_EQ(cle(hir(1), section(1), "Info"), "Rejet 4005");
  EXPECT_EQ(cle(hir(2), section(2), "Info"), "vu - Rejet 4005");
  EXPECT_EQ(cle(hir(1), section(1), "Erreur"), "4005");
  EXPECT_EQ(cle(hir(129), section(129), "Erreur"), "");
  EXPECT_EQ(Reclamation_RapprocherRejet("", "4005"), 0) << "an empty identifier matches nothing";
}

}  // namespace
}  // namespace thelvane::test
