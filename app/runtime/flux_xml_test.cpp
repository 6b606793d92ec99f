#include "flux_xml.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "chaines.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

class FluxXml : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
  }
  std::string lire(const std::string& section, const char* cle, const std::string& fichier) {
    char valeur[256];
    GetPrivateProfileString(section.c_str(), cle, "<absent>", valeur, sizeof valeur,
                            fichier.c_str());
    return valeur;
  }
  DossierTemporaire dossier_;
};

const std::string kPrenom = "Prénom"_w1252.c_str();
const std::string kElodie = "Élodie"_w1252.c_str();

TEST_F(FluxXml, par_file_becomes_a_flux_with_groups_of_indexed_sections_and_escaped_values) {
  const std::string par = dossier_ / "PS.par";
  ecrire_fichier(par, "[PS]\r\nNom=Dupont & fils <SA>\r\n  Note =\"a\" 'b'\r\n" + kPrenom + "=" +
                          kElodie + "\r\n[Acte_1]\r\nCode=C\r\n\r\n[Acte_2]\nCode=V\r\n"
                          "[Prescription_1]\r\nType=P\r\n[Fin]\r\nTotal=1=2\r\n");
  ASSERT_EQ(ConvertirParEnXML(par.c_str()), 1);
  const std::string attendu =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r<PS.par>\r"
      "<PS>\r<Nom>Dupont &amp; fils &lt;SA&gt;</Nom>\r<Note>\"a\" 'b'</Note>\r<" + kPrenom + ">" +
      kElodie + "</" + kPrenom + ">\r</PS>\r"
      "<Actes>\r<Acte id=\"1\">\r<Code>C</Code>\r</Acte>\r<Acte id=\"2\">\r<Code>V</Code>\r</Acte>\r"
      "</Actes>\r"
      "<Prescriptions>\r<Prescription id=\"1\">\r<Type>P</Type>\r</Prescription>\r</Prescriptions>\r"
      "<Fin>\r<Total>1=2</Total>\r</Fin>\r</PS.par>\r";
  EXPECT_EQ(lire_fichier(dossier_ / "PS.xml"), attendu);

  // And back: every value as it was, special characters and accents included.
  ASSERT_EQ(::unlink(par.c_str()), 0);
  Ini_ReinitialiserPourTests();
  ASSERT_EQ(ConvertirXMLEnPar((dossier_ / "PS.xml").c_str()), 1);
  EXPECT_EQ(lire("PS", "Nom", par), "Dupont & fils <SA>");
  EXPECT_EQ(lire("PS", "Note", par), "\"a\" 'b'");
  EXPECT_EQ(lire("PS", kPrenom.c_str(), par), kElodie);
  EXPECT_EQ(lire("Acte_1", "Code", par), "C");
  EXPECT_EQ(lire("Acte_2", "Code", par), "V");
  EXPECT_EQ(lire("Prescription_1", "Type", par), "P");
  EXPECT_EQ(lire("Fin", "Total", par), "1=2");
  EXPECT_STREQ(NomRacineXML(), "PS.par");
}

TEST_F(FluxXml, control_characters_a_flux_cannot_carry_become_question_marks) {
  const std::string par = dossier_ / "Erreurs.par";
  ecrire_fichier(par, "[Erreur]\r\nMessage=a\x01" "b\tc\x1F\x7F\r\n");
  ASSERT_EQ(ConvertirParEnXML(par.c_str()), 1);
  EXPECT_EQ(lire_fichier(dossier_ / "Erreurs.xml"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r<Erreurs.par>\r<Erreur>\r"
            "<Message>a?b\tc?\x7F</Message>\r</Erreur>\r</Erreurs.par>\r");
}

TEST_F(FluxXml, host_flux_becomes_a_par_whatever_its_root_with_lists_joined_by_plus) {
  const std::string xml = dossier_ / "PS.xml";
  ecrire_fichier(xml, lire_fichier(thelvane::test::dossier_sources() + "/fixtures/xml/PS.xml"));
  const std::string par = dossier_ / "PS.par";
  ecrire_fichier(par, "[PS]\r\nAncien=1\r\n");
  EXPECT_EQ(lire("PS", "Ancien", par), "1");  // cached by the profile engine

  ASSERT_EQ(ConvertirXMLEnPar(xml.c_str()), 1);
  EXPECT_EQ(lire("PS", "Ancien", par), "<absent>");  // the old target is gone, cache included
  EXPECT_EQ(lire("PS", "Nom", par), "Dupont & fils");
  EXPECT_EQ(lire("PS", kPrenom.c_str(), par), kElodie);
  EXPECT_EQ(lire("PS", "Codes", par), "C+V+K 2");
  EXPECT_EQ(lire("Acte_1", "Montant", par), "25.00");
  EXPECT_EQ(lire("Acte_2", "Code", par), "<V>");
  EXPECT_TRUE(existe(xml));  // the caller removes it
  EXPECT_STREQ(NomRacineXML(), "Hote");

  Ini_ReinitialiserPourTests();
  const std::string autre = dossier_ / "Autre.par";
  ecrire_fichier(autre, "[Vieux]\r\nX=1\r\n");
  ASSERT_EQ(ConvertirXMLEnParVers(xml.c_str(), autre.c_str()), 1);
  EXPECT_EQ(lire("Vieux", "X", autre), "<absent>");
  EXPECT_EQ(lire("Acte_1", "Code", autre), "C");

  EXPECT_EQ(LireNomRacineXML(xml.c_str()), 1);
  EXPECT_STREQ(NomRacineXML(), "Hote");
}

TEST_F(FluxXml, refuses_missing_files_undeclared_and_truncated_documents) {
  EXPECT_EQ(ConvertirParEnXML((dossier_ / "absent.par").c_str()), 0);
  EXPECT_FALSE(existe(dossier_ / "absent.xml"));
  EXPECT_EQ(ConvertirXMLEnPar((dossier_ / "absent.xml").c_str()), 0);

  const std::string sans = dossier_ / "Sans.xml";
  ecrire_fichier(sans, "<R>\r<S>\r<A>1</A>\r</S>\r</R>\r");
  EXPECT_EQ(ConvertirXMLEnPar(sans.c_str()), 0);

  const std::string coupe = dossier_ / "Coupe.xml";
  ecrire_fichier(coupe, "<?xml version=\"1.0\"?>\r<R>\r<S>\r<A>1</A>\r<B>2</B");
  EXPECT_EQ(ConvertirXMLEnPar(coupe.c_str()), 0);
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(lire("S", "A", dossier_ / "Coupe.par"), "1");  // values before the fault are kept
}

TEST_F(FluxXml, directory_answer_is_captured_from_its_first_section_line) {
  const std::string par = dossier_ / "Actes_AMC.par";
  const int32_t slot = Fichier_Ouvrir(par.c_str(), 0, 1);
  ASSERT_GE(slot, 0);
  ReponseAMC_Commencer(slot);
  const std::string reponse = "Bonjour\r\n   Reponse\n[AMC]\r\nA=1\r\n  B=2\r\n";
  Texte_ParcourirLignes(reponse.data(), reponse.size(), ReponseAMC_LigneVersPar);
  Fichier_Fermer(slot);
  EXPECT_EQ(ReponseAMC_OctetsIgnores(), 16);
  EXPECT_EQ(lire_fichier(par), "[AMC]\r\nA=1\r\nB=2\r\n");
  ASSERT_EQ(ConvertirParEnXML(par.c_str()), 1);
  EXPECT_NE(lire_fichier(dossier_ / "Actes_AMC.xml").find("<AMC>\r<A>1</A>\r<B>2</B>\r</AMC>\r"),
            std::string::npos);
}

TEST_F(FluxXml, beneficiary_request_line_names_the_beneficiary) {
  ecrire_fichier(dossier_ / "ThelvaneOSX.ini",
                 "[Bénéficiaire]\r\nNom=MARTIN\r\nPrénom=Léa\r\n"_w1252.c_str());
  ASSERT_EQ(Fen_Ouvrir(7), 0);
  EcrireDemandeBeneficiaire(7);
  char ligne[128];
  ASSERT_EQ(Fen_LireLigne(7, 0, ligne, sizeof ligne), 0);
  EXPECT_STREQ(ligne, "Demande effectuée pour le bénéficiaire : MARTIN Léa"_w1252.c_str());
}

}  // namespace
