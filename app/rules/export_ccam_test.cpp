// The CCAM table export: both line formats over the codes the framework lists letter by letter,
// an empty column for a lookup that answers nothing, and a format value that touches no file.
#include "export_ccam.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chemins.h"
#include "requetes_vod_essai_test.h"

namespace {

class ExportCCAM : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    tables_ = dossier_.chemin() + "/Tables";
    thelvane::test::creer_dossiers(tables_);
    charger();
    // Codes under A and H only; the other letters answer nothing.
    repondre("Filtre:A", 0, {{3000, {"1", "AAFA001"}}});
    repondre("Filtre:H", 0, {{3000, {"2", "HBLD001", "HBLD002"}}});
    repondre("CCAM-37", 0, {{3117, {"2550"}}});
    repondre("CCAM-7", 0, {{3112, {"Couronne"}}});
  }
  std::string exporter() {
    CCAM_ExporterTable((tables_ + "/").c_str());
    return thelvane::test::lire_fichier(tables_ + "/CCAM.tab");
  }
  std::string tables_;
};

TEST_F(ExportCCAM, format_1_writes_code_price_and_label_between_the_markers) {
  EXPECT_EQ(exporter(),
            "#DEBUT\r\nAAFA001;25.50;Couronne\r\nHBLD001;25.50;Couronne\r\nHBLD002;25.50;Couronne\r\n#FIN");
  // A code without label keeps its columns.
  sans_reponse("CCAM-7", 0xD001);
  EXPECT_EQ(CCAM_LigneCourte("HBLD001"), "HBLD001;25.50;\r\n");
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(ExportCCAM, format_2_adds_grouping_activities_and_long_label) {
  parametre("VersionCCAM.tab", "2");
  repondre("CCAM-42", 0, {{3118, {"PDT"}}});
  repondre("CCAM-6", 0, {{3118, {"1"}}, {3118, {"4"}}});
  repondre("CCAM-8", 0, {{3112, {"Couronne dentaire"}}});
  EXPECT_EQ(exporter(),
            "#DEBUT\r\nAAFA001;PDT;25.50;14;Couronne dentaire\r\n"
            "HBLD001;PDT;25.50;14;Couronne dentaire\r\nHBLD002;PDT;25.50;14;Couronne dentaire\r\n#FIN");
}

TEST_F(ExportCCAM, another_format_value_touches_nothing) {
  thelvane::test::ecrire_fichier(tables_ + "/CCAM.tab", "ancienne");
  for (const char* v : {"0", "3"}) {
    parametre("VersionCCAM.tab", v);
    EXPECT_EQ(exporter(), "ancienne") << v;
  }
  EXPECT_EQ(nombre_appels(), 0);
}

}  // namespace
