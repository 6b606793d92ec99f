// The card layer's trace host over the trace facade that kobosx compiles in (here compiled into
// the test program): the layer started alone names "tortrace.txt" as the root appender, its
// levels become the facade's priorities, its texts are written as they stand, and its stop
// stops the facade.
#include "traces_carte_kob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "etat_carte.h"
#include "facade.h"
#include "support_test.h"
#include "trace_torval.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// A folder whose log4crc.xml names no appender and sets the root category's priority: the
// layer's lines go to the root appender, which its start names. The test runs inside that folder
// because that name is relative.
class TracesCarteKob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(avant_, sizeof avant_), nullptr);
    ASSERT_EQ(::chdir(dossier_.chemin().c_str()), 0);
    ecrire_fichier(dossier_ / "log4crc.xml",
                   "<?xml version=\"1.0\"?>\n<log4c>\n"
                   "  <category name=\"root\" priority=\"TRACE\"/>\n</log4c>\n");
    kob::installer_traces_carte();
  }
  void TearDown() override {
    carte::ConfigTracesTORVAL(nullptr);
    carte::installer_hote({});
    LOG4C_TERMINATE();
    ASSERT_EQ(::chdir(avant_), 0);
  }
  std::string trace() const {
    const std::string f = dossier_ / carte::FICHIER_TRACE_TORVAL;
    return existe(f) ? lire_fichier(f) : "";
  }

  thelvane::test::DossierTemporaire dossier_;
  char avant_[4096] = {};
};

TEST_F(TracesCarteKob, the_layer_started_alone_writes_its_lines_into_tortrace_txt) {
  ASSERT_EQ(carte::ConfigTracesTORVAL(dossier_.chemin().c_str()), 0);
  ASSERT_EQ(carte::TraceOuvrir(), 0);
  struct Cas {
    int niveau;
    const char* priorite;
  } const cas[] = {{300, "ERROR   "}, {400, "WARN    "}, {600, "INFO    "},
                   {700, "DEBUG   "}, {800, "TRACE   "}, {500, "DEBUG   "}};
  std::string attendu;
  for (const Cas& c : cas) {
    const std::string texte = "niveau " + std::to_string(c.niveau) + " a 100%s";
    carte::TraceMessage(3, texte.c_str(), c.niveau);
    attendu += std::string(c.priorite) + " TORVAL \t 3\t" + texte + "\n";
  }
  carte::TraceMessageDebut(12, "API = L_Init", 700);
  carte::TraceMessageFin(12, "L_Init", 700, 0x0141);
  carte::TraceMessageFin(12, "L_Etat *etat=0x03", 700);
  const uint8_t atr[] = {0x3B, 0x0A, 0xFF};
  carte::traceATR(atr, sizeof atr);
  attendu +=
      "DEBUG    TORVAL \t12\tAPI = L_Init => IN\n"
      "DEBUG    TORVAL \t12\tL_Init (ret = 0x0141) <= OUT\n"
      "DEBUG    TORVAL \t12\tL_Etat *etat=0x03 <= OUT\n"
      "DEBUG    TORPCSC \t\tLongueur ATR = 3\n"
      "DEBUG    TORPCSC \t\tATR =  3B 0A FF\n";
  EXPECT_EQ(trace(), attendu);

  // Stopped with the layer's trace folder: nothing more is written, and a later start writes
  // again.
  EXPECT_EQ(carte::ConfigTracesTORVAL(nullptr), 0);
  carte::TraceMessage(1, "jamais", 300);
  EXPECT_EQ(trace(), attendu);
  ASSERT_EQ(carte::ConfigTracesTORVAL(dossier_.chemin().c_str()), 0);
  ASSERT_EQ(carte::TraceOuvrir(), 0);
  carte::TraceMessage(1, "encore", 300);
  EXPECT_EQ(trace(), attendu + "ERROR    TORVAL \t 1\tencore\n");
}

TEST_F(TracesCarteKob, a_folder_without_trace_configuration_starts_nothing) {
  thelvane::test::DossierTemporaire vide;
  ASSERT_EQ(carte::ConfigTracesTORVAL(vide.chemin().c_str()), 0);
  EXPECT_NE(carte::TraceOuvrir(), 0);
  carte::TraceMessage(1, "jamais", 300);
  EXPECT_EQ(trace(), "");
}

}  // namespace
