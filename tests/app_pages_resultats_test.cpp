// End to end: the headless application installs the card beneficiaries' page loader and the
// patient and practitioner base loaders of the result pages at start-up; the history and
// attachment loaders, whose owners are not built, stay named in the start-up report.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationPagesResultats, the_beneficiaries_page_loader_is_installed_at_start_up) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                 "[R\xE9pertoires]\r\nInterface=" + dossier.chemin("Interf") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  thelvane::test::arreter_application(d.pid);
  const std::string analyse = thelvane::test::contenu_ou_vide(dossier.chemin("Analyse.txt"));
  const std::size_t debut = analyse.find("Services non install\xE9s : ");
  ASSERT_NE(debut, std::string::npos) << analyse;
  const std::string rapport = analyse.substr(debut, analyse.find('\n', debut) - debut);
  for (const char* installe : {"PagesResultats.ListeBeneficiairesHtml",
                               "PagesResultats.Patients_Charger",
                               "PagesResultats.Praticiens_Charger"})
    EXPECT_EQ(rapport.find(installe), std::string::npos) << installe << "\n" << rapport;
  for (const char* repli : {"PagesResultats.HistoriqueLots_Charger",
                            "PagesResultats.HistoriquePJ_Charger",
                            "PagesResultats.Tableau_ExporterCSV"})
    EXPECT_NE(rapport.find(repli), std::string::npos) << repli;
}

}  // namespace
