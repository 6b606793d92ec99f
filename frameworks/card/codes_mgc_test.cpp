// The card management's status family: the conversion of the card access layer's results by
// context and form, the two success tests, the workstation's date.
#include "codes_mgc.h"

#include <gtest/gtest.h>

#include "cp1252.h"
#include "essai_carte.h"
#include "horloge_systeme.h"

using namespace thelvane::cp1252;

namespace carte {
namespace {

TEST(CodesMGC, ConvertitChaqueResultatSelonLeContexteEtLaForme) {
  essai::TracesCapturees traces;
  // Columns: patient card, CPS as an error, CPS as a warning, reader, another context (9).
  struct Ligne {
    Statut resultat;
    Statut orbile, cps, cps_averti, lecteur, autre;
  } const table[] = {
      {0x0000, 0, 0, 0, 0, 0},
      {0x0020, 0xA008, 0xA004, 0xA204, 0xA012, 0x0020},
      {0x0122, 0xA008, 0xA004, 0xA204, 0xA012, 0x0122},  // the high byte does not change the row
      {0x0023, 0xA008, 0xA004, 0xA204, 0xA012, 0x0023},
      {0x0024, 0xA008, 0xA004, 0xA204, 0xA012, 0x0024},
      {0x0044, 0xA008, 0xA004, 0xA204, 0xA012, 0x0044},
      {0x0063, 0xA008, 0xA004, 0xA204, 0xA012, 0x0063},
      {0x0064, 0xA008, 0xA004, 0xA204, 0xA012, 0x0064},
      {0x0090, 0xA004, 0xA004, 0xA204, 0xA004, 0xA004},
      {0x00A0, 0xA004, 0xA004, 0xA204, 0xA004, 0xA004},
      {0x0021, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008},
      {0x0061, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008},
      {0x0080, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008},
      {0x0083, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008},
      {0x0086, 0xA008, 0xA008, 0xA008, 0xA008, 0xA008},
      {0x0041, 0xA00D, 0xA00D, 0xA00D, 0xA00D, 0xA00D},
      {0x0042, 0xA007, 0xA000, 0xA200, 0xA011, 0x0042},
      {0x0043, 0xA007, 0xA005, 0xA206, 0xA011, 0x0043},
      {0x0085, 0xA009, 0xA009, 0xA009, 0xA009, 0xA009},
      {0x00B0, 0xA021, 0xA021, 0xA021, 0xA021, 0xA021},
      {0x00B1, 0xA00F, 0xA00F, 0xA00F, 0xA00F, 0xA00F},
      {0x00B2, 0xA010, 0xA010, 0xA010, 0xA010, 0xA010},
      {0x00B5, 0xA101, 0xA100, 0xA100, 0xA111, 0x00B5},
      {0x0065, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E},  // any other code
      {0x00B3, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E},
      {0x001F, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E},  // below 0x20
      {0x00C1, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E},  // above 0xC0
      {0x4100, 0xA00E, 0xA00E, 0xA00E, 0xA00E, 0xA00E},  // not 0, low byte 0
  };
  for (const Ligne& l : table) {
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << l.resultat);
    EXPECT_EQ(usConvCRTOR_CRMGC(l.resultat, 1, 0, 0), l.orbile);
    EXPECT_EQ(usConvCRTOR_CRMGC(l.resultat, 1, 1, 0), l.cps);
    EXPECT_EQ(usConvCRTOR_CRMGC(l.resultat, 1, 1, 1), l.cps_averti);
    EXPECT_EQ(usConvCRTOR_CRMGC(l.resultat, 1, 2, 0), l.lecteur);
    EXPECT_EQ(usConvCRTOR_CRMGC(l.resultat, 1, 9, 0), l.autre);
  }
}

TEST(CodesMGC, UneFormeInconnueDonneLErreurGeneraleLaOuLaFormeDecide) {
  essai::TracesCapturees traces;
  EXPECT_EQ(usConvCRTOR_CRMGC(0x42, 1, CONTEXTE_CPS, 2), 0xA00E);
  EXPECT_EQ(usConvCRTOR_CRMGC(0x20, 1, CONTEXTE_CPS, 2), 0xA00E);
  EXPECT_EQ(usConvCRTOR_CRMGC(0x90, 1, CONTEXTE_ORBILE, 2), 0xA00E);
  EXPECT_EQ(usConvCRTOR_CRMGC(0x90, 1, CONTEXTE_LECTEUR, 1), 0xA204);  // by the form alone
  EXPECT_EQ(usConvCRTOR_CRMGC(0xB5, 1, CONTEXTE_CPS, 2), 0xA100);      // the form does not decide
}

TEST(CodesMGC, LAvertissementCPSInvalideTraceLeNumeroDeSaCause) {
  essai::TracesCapturees traces;
  const std::pair<Statut, int> cas[] = {{0x20, 1}, {0x22, 2}, {0x23, 3}, {0x24, 4}, {0x44, 5},
                                        {0x63, 6}, {0x64, 7}, {0x90, 8}, {0xA0, 9}};
  for (const auto& [resultat, numero] : cas) {
    essai::capture().lignes.clear();
    ASSERT_EQ(usConvCRTOR_CRMGC(resultat, 1, CONTEXTE_CPS, FORME_AVERTISSEMENT), 0xA204);
    ASSERT_EQ(traces.lignes().size(), 1u);
    EXPECT_EQ(traces.lignes()[0].texte,
              std::string("Erreur CPS invalide (MGC_WAR_CPS_INVALIDE) N°"_w1252.c_str()) + std::to_string(numero));
    EXPECT_EQ(traces.lignes()[0].priorite, PRIORITE_ERREUR);
  }
}

TEST(CodesMGC, LErreurDuGestionnaireEstRemplaceeParSonDetail) {
  essai::TracesCapturees traces;
  // Before any reader the layer answers the detail it kept, or nothing.
  EXPECT_EQ(usConvCRTOR_CRMGC(0xC0, 1, CONTEXTE_ORBILE, 0), 0xA00E);
  etat_torval().G_sErreurGest_LectNonInit = 0x1234;
  EXPECT_EQ(usConvCRTOR_CRMGC(0x01C0, 1, CONTEXTE_CPS, 1), 0x1234);  // unconverted
  // A detail that would read as a success (nothing kept, or a low byte of 0) never turns the
  // manager's failure into one.
  for (const uint16_t detail : {0x0000, 0x0100, 0x4100}) {
    etat_torval().G_sErreurGest_LectNonInit = detail;
    EXPECT_EQ(usConvCRTOR_CRMGC(0xC0, 1, CONTEXTE_LECTEUR, 0), 0xA00E) << std::hex << detail;
  }
  etat_torval().G_sErreurGest_LectNonInit = 0xFFFF;
}

TEST(CodesMGC, LesTestsDeSucces) {
  struct Cas {
    Statut code;
    bool sans_erreur, avertissement;
  } const cas[] = {
      {0x0000, true, false},  {0x4100, true, false},  {0x2000, true, false}, {0x0042, false, false},
      {0x0120, false, false}, {0xA204, true, true},   {0xA200, true, true},  {0xA2FF, true, true},
      {0xA004, false, false}, {0xA100, false, false}, {0xA000, false, false}, {0xB000, true, false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(notError(c.code), c.sans_erreur) << std::hex << c.code;
    EXPECT_EQ(warnMGC(c.code), c.avertissement) << std::hex << c.code;
  }
}

TEST(CodesMGC, LaDateDuPosteEstSonHeureLocale) {
  thelvane::plateforme::remplacer_horloge([] {
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 1, t.tm_mday = 29, t.tm_hour = 12;
    t.tm_isdst = -1;
    return timeval{std::mktime(&t), 0};
  });
  DateMGC d{};
  Date_PdT(&d);
  thelvane::plateforme::remplacer_horloge(nullptr);
  EXPECT_EQ(d.jour, 29);
  EXPECT_EQ(d.mois, 2);
  EXPECT_EQ(d.annee, 2024);
}

}  // namespace
}  // namespace carte
