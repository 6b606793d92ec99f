#include "flux_xml.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "chaines.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"
#include "verification_pdf_test.h"

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::executer_outil;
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

// xmllint's verdict on a flux: its exit status (0 well formed) and what it said.
thelvane::test::ResultatOutil xmllint(const std::string& chemin) {
  return executer_outil({"xmllint", "--noout", chemin});
}

// The flux as python's ElementTree reads it (its expat parser, with namespaces), every element
// name decoded by the standard rule of XML name encoding ("_xHHHH_" is the character HHHH, taken
// left to right): one line "root/section[/item]/key=value" per element without children, in
// ISO-8859-1 as the flux declares. Empty when the document is refused.
std::string feuilles_lues_par_python(const std::string& chemin) {
  const auto r = executer_outil(
      {"python3", "-c",
       "import re,sys,xml.etree.ElementTree as E\n"
       "d=lambda t:re.sub(r'_x([0-9A-Fa-f]{4})_',lambda m:chr(int(m.group(1),16)),t)\n"
       "def w(e,p):\n"
       " for c in e:\n"
       "  n=p+'/'+d(c.tag)\n"
       "  if len(c):w(c,n)\n"
       "  else:sys.stdout.buffer.write((n+'='+(c.text or '')+'\\n').encode('latin-1'))\n"
       "r=E.parse(sys.argv[1]).getroot()\n"
       "w(r,d(r.tag))\n",
       chemin});
  return r.statut == 0 ? r.sortie : std::string();
}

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

// Names that are not XML names (a blank, a leading digit, a byte that is no name character in
// ISO-8859-1, a ':') are written in the XML name encoding; outside parsers read the flux and
// find the same names, and it converts back to the same sections, keys and values. Valid names,
// accents included, are written as they stand.
TEST_F(FluxXml, names_that_are_not_xml_names_are_escaped_so_that_outside_parsers_read_them_back) {
  const std::string par = dossier_ / "Mon flux.par";
  const std::string texte =
      "[PS]\r\nNom=Dupont\r\nCode Postal=75001\r\n1er=oui\r\nPrénom=Élodie\r\n"
      "[Cabinet 2]\r\nN°=3\r\na:b=c\r\n_x0041_=lettre\r\n_x0041=court\r\n"
      "[Acte libre_1]\r\nCode=C\r\n[Acte libre_2]\r\nCode=V\r\n"_w1252.c_str();
  ecrire_fichier(par, texte);
  ASSERT_EQ(ConvertirParEnXML(par.c_str()), 1);
  const std::string xml = dossier_ / "Mon flux.xml";
  EXPECT_EQ(lire_fichier(xml),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r<Mon_x0020_flux.par>\r"
            "<PS>\r<Nom>Dupont</Nom>\r<Code_x0020_Postal>75001</Code_x0020_Postal>\r"
            "<_x0031_er>oui</_x0031_er>\r<Prénom>Élodie</Prénom>\r</PS>\r"
            "<Cabinet_x0020_2>\r<N_x00B0_>3</N_x00B0_>\r<a_x003A_b>c</a_x003A_b>\r"
            "<_x005F_x0041_>lettre</_x005F_x0041_>\r<_x0041>court</_x0041>\r</Cabinet_x0020_2>\r"
            "<Acte_x0020_libres>\r<Acte_x0020_libre id=\"1\">\r<Code>C</Code>\r</Acte_x0020_libre>\r"
            "<Acte_x0020_libre id=\"2\">\r<Code>V</Code>\r</Acte_x0020_libre>\r</Acte_x0020_libres>\r"
            "</Mon_x0020_flux.par>\r"_w1252.c_str());

  const auto verdict = xmllint(xml);
  EXPECT_EQ(verdict.statut, 0) << verdict.sortie;
  EXPECT_EQ(verdict.sortie, "");
  EXPECT_EQ(feuilles_lues_par_python(xml),
            "Mon flux.par/PS/Nom=Dupont\nMon flux.par/PS/Code Postal=75001\n"
            "Mon flux.par/PS/1er=oui\nMon flux.par/PS/Prénom=Élodie\n"
            "Mon flux.par/Cabinet 2/N°=3\nMon flux.par/Cabinet 2/a:b=c\n"
            "Mon flux.par/Cabinet 2/_x0041_=lettre\nMon flux.par/Cabinet 2/_x0041=court\n"
            "Mon flux.par/Acte libres/Acte libre/Code=C\n"
            "Mon flux.par/Acte libres/Acte libre/Code=V\n"_w1252.c_str());

  ASSERT_EQ(::unlink(par.c_str()), 0);
  Ini_ReinitialiserPourTests();
  ASSERT_EQ(ConvertirXMLEnPar(xml.c_str()), 1);
  EXPECT_STREQ(NomRacineXML(), "Mon flux.par");
  EXPECT_EQ(lire_fichier(par),
            "[PS]\r\nNom=Dupont\r\nCode Postal=75001\r\n1er=oui\r\nPrénom=Élodie\r\n"
            "[Cabinet 2]\r\nN°=3\r\na:b=c\r\n_x0041_=lettre\r\n_x0041=court\r\n"
            "[Acte libre_1]\r\nCode=C\r\n[Acte libre_2]\r\nCode=V"_w1252.c_str());
}

// Every byte a key may hold (all but NUL, CR, LF and '='), at the start of a name and inside it,
// makes a flux that xmllint accepts, whose names python reads back decoded, and that converts
// back to the same keys.
TEST_F(FluxXml, every_byte_of_a_key_survives_the_flux_as_outside_parsers_read_it) {
  std::vector<std::string> cles;
  for (int c = 1; c < 256; ++c) {
    if (c == '\r' || c == '\n' || c == '=') continue;
    const char octet = static_cast<char>(c);
    if (c != ' ') cles.push_back(std::string(1, octet) + "k");  // blanks around a key are trimmed
    cles.push_back(std::string("k") + octet + "k");
  }
  std::string texte = "[Octets]\r\n";
  std::string attendu;
  for (std::size_t i = 0; i < cles.size(); ++i) {
    texte += cles[i] + "=" + std::to_string(i) + "\r\n";
    attendu += "Octets.par/Octets/" + cles[i] + "=" + std::to_string(i) + "\n";
  }
  const std::string par = dossier_ / "Octets.par";
  ecrire_fichier(par, texte);
  ASSERT_EQ(ConvertirParEnXML(par.c_str()), 1);
  const std::string xml = dossier_ / "Octets.xml";
  const auto verdict = xmllint(xml);
  EXPECT_EQ(verdict.statut, 0) << verdict.sortie;
  EXPECT_EQ(feuilles_lues_par_python(xml), attendu);

  const std::string relu = dossier_ / "Relu.par";
  ASSERT_EQ(ConvertirXMLEnParVers(xml.c_str(), relu.c_str()), 1);
  for (std::size_t i = 0; i < cles.size(); ++i)
    EXPECT_EQ(lire("Octets", cles[i].c_str(), relu), std::to_string(i)) << i;
}

// The name form itself: names that are XML names stay byte for byte, every other byte is
// "_xHHHH_", a '_' that would read as an escape is escaped, and what hosts write in either case
// of hexadecimal digit reads back; an escape above 00FF names no byte and stays as written.
TEST_F(FluxXml, name_form_is_a_bijection_that_keeps_xml_names_as_they_stand) {
  using thelvane::flux::nom_depuis_xml;
  using thelvane::flux::nom_vers_xml;
  const struct {
    std::string nom;
    std::string element;
  } cas[] = {
      {"Nom", "Nom"},
      {"Paramètres"_w1252.c_str(), "Paramètres"_w1252.c_str()},
      {"_a-b.c\xB7" "d9", "_a-b.c\xB7" "d9"},
      {"x0041_", "x0041_"},
      {"_x0041", "_x0041"},
      {"_x004G_", "_x004G_"},
      {"Code Postal", "Code_x0020_Postal"},
      {"1er", "_x0031_er"},
      {"-a", "_x002D_a"},
      {".a", "_x002E_a"},
      {"\xB7", "_x00B7_"},
      {"a:b", "a_x003A_b"},
      {"a\xD7" "b\xF7", "a_x00D7_b_x00F7_"},
      {"\x80\x9F\xA0\xBF", "_x0080__x009F__x00A0__x00BF_"},
      {"_x0041_", "_x005F_x0041_"},
      {"_x00e9_", "_x005F_x00e9_"},
      {"_x0041 ", "_x005F_x0041_x0020_"},
      {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
      {"", ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(nom_vers_xml(c.nom), c.element) << c.nom;
    EXPECT_EQ(nom_depuis_xml(c.element), c.nom) << c.element;
  }
  EXPECT_EQ(nom_depuis_xml("Code_x0020_Postal_x00e9_"), "Code Postal\xE9");
  EXPECT_EQ(nom_depuis_xml("a_x20AC_b"), "a_x20AC_b");

  // Every name of one or two bytes comes back from its form.
  for (int a = 0; a < 256; ++a) {
    const std::string un(1, static_cast<char>(a));
    ASSERT_EQ(nom_depuis_xml(nom_vers_xml(un)), un) << a;
    for (int b = 0; b < 256; ++b) {
      const std::string deux = un + static_cast<char>(b);
      ASSERT_EQ(nom_depuis_xml(nom_vers_xml(deux)), deux) << a << " " << b;
    }
  }
}

// Sections whose name no element can carry are left out with their keys, instead of making the
// whole flux unreadable.
TEST_F(FluxXml, sections_and_keys_without_a_name_are_left_out) {
  const std::string par = dossier_ / "Vides.par";
  ecrire_fichier(par, "[A]\r\n =rien\r\nB=1\r\n[]\r\nC=2\r\n[_1]\r\nD=3\r\n");
  ASSERT_EQ(ConvertirParEnXML(par.c_str()), 1);
  const std::string xml = dossier_ / "Vides.xml";
  EXPECT_EQ(lire_fichier(xml),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r<Vides.par>\r<A>\r<B>1</B>\r</A>\r"
            "<_1>\r<D>3</D>\r</_1>\r</Vides.par>\r");
  EXPECT_EQ(xmllint(xml).statut, 0);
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
