// End to end: the headless application installs the card beneficiaries' page loader, the
// patient and practitioner base loaders and the attachment, invoice, lot and payment history
// loaders of the result pages at start-up: the start-up report names none of them.
#include <gtest/gtest.h>

#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

TEST(ApplicationPagesResultats, the_beneficiaries_page_loader_is_installed_at_start_up) {
  const std::string rapport = thelvane::test::rapport_services_non_installes();
  ASSERT_NE(rapport.rfind("ECHEC", 0), 0u) << rapport;  // the program started
  for (const char* installe : {"PagesResultats.ListeBeneficiairesHtml",
                               "PagesResultats.Patients_Charger",
                               "PagesResultats.Praticiens_Charger",
                               "PagesResultats.HistoriquePJ_Charger",
                               "PagesResultats.HistoriqueLots_Charger",
                               "PagesResultats.Tableau_ExporterCSV"})
    EXPECT_EQ(rapport.find(installe), std::string::npos) << installe << "\n" << rapport;
}

}  // namespace
