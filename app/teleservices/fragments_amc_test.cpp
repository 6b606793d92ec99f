/*
 * Checks the fragment writers through the files they leave behind. A test turns group lines of
 * text into the bytes of the invoice and rights zones, points the global zones at them, calls a
 * writer and compares the file it made with the exact text expected. xmllint then reads many of
 * these files as an independent parser, to show that escaped values leave the markup well formed
 * and come back unchanged. The writers take no arguments, so the zones and the main profile must
 * be in place before a call.
 */
#include "fragments_amc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

namespace {

// An invoice of two acts: a 1610 (coefficient 150, two units, its own executing practitioner in
// group 1870) and a 1620; codes holding '&' and '<'; paid 1000 less 250.
constexpr char kFacture[] =
    "1100|0|0|0|2\n"
    "1110|000000123|F|202406150000\n"
    "1120|12345678|9\n"
    "1180|S|O\n"
    "1310|01|7\"5|0751\n"
    "1321||8765&4321\n"
    "1511||\n"
    "1600|1|1610|1\n"
    "1610|1|202406150000|0|C&S||2500|AB|150|1|2|2500|2500|7000|1750\n"
    "1870||23456789|1|21|24\n"
    "1600|2|1620|1\n"
    "1620|1|202406160000|PH<4|990|1|990|990|6500|644|0|N\n"
    "1910||3490||1000||250\n";

// Two beneficiaries; the first has a complementary period (109/5, 109/6) over the reference date
// 15/06/2024, the second one that ended before it.
constexpr char kDroits[] =
    "101\n"
    "104|||Jean\n"
    "109|87654321||||20240101|20241231\n"
    "104|||Zoé\n"
    "109|87654321||||20230101|20231231\n";

// Gives a test its own application folder, main profile and rights zone. The invoice zone is left
// for the test to fill with facture().
class FragmentsAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is set before the profile is written, so that the profile and interface paths
    // asked for afterwards belong to this test's temporary directory.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // Rang=1 with the reference date 15/06/24 selects the first beneficiary of kDroits, whose
    // period covers that day. DateRefCLC has the ten characters that EcrirePrestationCLC copies
    // into its date buffer.
    thelvane::test::ecrire_fichier(
        Chemin_ProfilPrincipal(),
        "[Paramètres]\nDate_du_jour=15/06/24\n[Bénéficiaire]\nRang=1\nDate_référence=15/06/24\n"
        "[Standard]\nDateRefCLC=15/06/2024\n"_w1252.c_str());
    droits(kDroits);
  }
  // The zones are globals holding pointers into this object's buffers. They are emptied here,
  // before those buffers are destroyed, so that a later test cannot read freed memory.
  void TearDown() override {
    ZoneFacture = {};
    ZoneDroitsPatient = {};
    Ini_ReinitialiserPourTests();
  }
  // The bytes are kept in facture_ because the zone stores a pointer to them. A second call in the
  // same test replaces the buffer and points the zone at the new one, so the two assignments must
  // stay in this order.
  void facture(const std::string& texte) {
    facture_ = thelvane::test::depuis_texte(texte);
    ZoneFacture = {facture_.data(), facture_.size(), facture_.size(), 0};
  }
  void droits(const std::string& texte) {
    droits_ = thelvane::test::depuis_texte(texte);
    ZoneDroitsPatient = {droits_.data(), droits_.size(), droits_.size(), 0};
  }
  // A null valeur removes the key, which is how the coefficient test gets a profile without
  // DateRefCLC.
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  static std::string fichier(const char* nom) {
    return thelvane::test::lire_fichier(Chemin_FichierInterfaceTexte(nom));
  }
  // xmllint's answer over the file, wrapped in a root binding the prefix urn1 when `envelopper`
  // (as the request templates embed the fragments); empty when it finds the file well formed.
  std::string xmllint(const char* nom, bool envelopper, const std::string& xpath = "") {
    // A fragment with urn1: names does not bind that prefix itself, and Contexte.xml is four
    // sibling elements without a root. The wrapped copy supplies both and goes to another file, so
    // the fragment under test stays as the writer left it.
    std::string chemin = Chemin_FichierInterfaceTexte(nom);
    if (envelopper) {
      chemin = dossier_ / (std::string("enveloppe_") + nom);
      thelvane::test::ecrire_fichier(chemin, "<r xmlns:urn1=\"urn:essai\">" + fichier(nom) + "</r>");
    }
    std::string sortie;
    // With --noout xmllint prints nothing for a well-formed file, hence the empty answer on
    // success. With --xpath it prints the value found.
    const std::string options =
        xpath.empty() ? "--noout " : "--xpath " + thelvane::test::entre_apostrophes(xpath) + " ";
    const int statut = thelvane::test::executer_commande(
        "xmllint " + options + thelvane::test::entre_apostrophes(chemin) + " 2>&1", &sortie);
    // A failure becomes a non-empty text carrying xmllint's own message, brought in by 2>&1, so a
    // comparison with "" or with an expected value fails and shows the cause.
    if (statut != 0) return "status " + std::to_string(statut) + ": " + sortie;
    if (!sortie.empty() && sortie.back() == '\n') sortie.pop_back();
    return sortie;
  }
  thelvane::test::DossierTemporaire dossier_;
  Octets facture_, droits_;
};

// Follows the amounts and the escaping from zone to file: 3490 hundredths give 34.90, and the paid
// amount is 1000 - 250 = 750, written 7.50. The quote in the fund code becomes an entity inside an
// attribute, the '&' and '<' of the act codes inside elements.
TEST_F(FragmentsAMC, the_invoice_summary_and_organisms_are_written_escaped_and_well_formed) {
  facture(kFacture);
  EXPECT_EQ(EcrireOrgAMO(), 0);
  EXPECT_EQ(EcrireOrgAMC(), 0);
  EXPECT_EQ(EcrireResumeFacture(), 0);
  EXPECT_EQ(fichier("OrgAMO.xml"),
            "<OrganismeAMO codeRegime=\"01\" codeCaisse=\"7&quot;5\" codeCentre=\"0751\"/>\r\n");
  EXPECT_EQ(fichier("OrgAMC.xml"), "<OrganismeAMC numeroAMC=\"8765&amp;4321\"/>\r\n");
  EXPECT_EQ(fichier("Prestation.xml"),
            "<Resume>\r\n"
            "<DateFacture>2024-06-15</DateFacture>\r\n"
            "<NumeroFacture>000000123</NumeroFacture>\r\n"
            "<MontantTotalFacture>34.90</MontantTotalFacture>\r\n"
            "<MontantPaye>7.50</MontantPaye>\r\n"
            "<ListePrestation>\r\n"
            "<Prestation>\r\n<DateExecution>2024-06-15</DateExecution>\r\n"
            "<CodeActe>C&amp;S</CodeActe>\r\n<Montant>25.00</Montant>\r\n</Prestation>\r\n"
            "<Prestation>\r\n<DateExecution>2024-06-16</DateExecution>\r\n"
            "<CodeActe>PH&lt;4</CodeActe>\r\n<Montant>9.90</Montant>\r\n</Prestation>\r\n"
            "</ListePrestation>\r\n"
            "</Resume>");
  for (const char* nom : {"OrgAMO.xml", "OrgAMC.xml", "Prestation.xml"}) {
    EXPECT_EQ(xmllint(nom, false), "") << nom;
    struct stat st {};
    ASSERT_EQ(::stat(Chemin_FichierInterfaceTexte(nom).c_str(), &st), 0);
    // The fragments describe a patient's invoice, so group and others must get no access to them.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << nom;
  }
  // An outside reader gets the invoice's values back.
  EXPECT_EQ(xmllint("Prestation.xml", false, "string(//Prestation[1]/CodeActe)"), "C&S");
  EXPECT_EQ(xmllint("OrgAMO.xml", false, "string(/OrganismeAMO/@codeCaisse)"), "7\"5");

  // Paid amount without the deducted field; every field of 1910 missing.
  facture("1110|000000124||20240617\n1910||100||1000\n");
  // Field 6 of group 1910 is absent, so nothing is taken from the 1000 paid and the result is
  // 10.00. The date has just the eight characters date_iso needs, without the time that kFacture
  // carries. With no act lines the list is opened and closed empty.
  EcrireResumeFacture();
  EXPECT_NE(fichier("Prestation.xml").find("<DateFacture>2024-06-17</DateFacture>\r\n"
                                           "<NumeroFacture>000000124</NumeroFacture>\r\n"
                                           "<MontantTotalFacture>1.00</MontantTotalFacture>\r\n"
                                           "<MontantPaye>10.00</MontantPaye>\r\n"
                                           "<ListePrestation>\r\n</ListePrestation>"),
            std::string::npos)
      << fichier("Prestation.xml");
  facture("1110\n1910\n");
  // A missing amount gives an empty element, not 0.00, and the element itself is still written.
  EcrireResumeFacture();
  EXPECT_EQ(fichier("Prestation.xml"),
            "<Resume>\r\n<DateFacture></DateFacture>\r\n<NumeroFacture></NumeroFacture>\r\n"
            "<MontantTotalFacture></MontantTotalFacture>\r\n<MontantPaye></MontantPaye>\r\n"
            "<ListePrestation>\r\n</ListePrestation>\r\n</Resume>");
}

// The rank comes from the profile and the period from the rights zone, while the number written
// comes from group 1321 of the invoice. That invoice stays the same in all the cases, so the
// period test alone decides whether the organism appears.
TEST_F(FragmentsAMC, the_complementary_organism_needs_the_beneficiarys_period_at_the_reference_date) {
  facture(kFacture);
  const struct {
    const char* rang;
    const char* droits;
    bool organisme;
  } cas[] = {
      {"1", kDroits, true},
      {"2", kDroits, false},                       // the second one's period has ended
      {"1", "101\n104|||Jean\n107|87654321\n", false},  // no group 109
      {"3", kDroits, false},                       // no such beneficiary
  };
  for (const auto& c : cas) {
    droits(c.droits);
    profil("Bénéficiaire"_w1252.c_str(), "Rang", c.rang);
    // Old content is planted first, so an empty result shows that the writer replaced the file and
    // did not just skip writing it.
    thelvane::test::ecrire_fichier(Chemin_FichierInterfaceTexte("OrgAMC.xml"), "ancien");
    EXPECT_EQ(EcrireOrgAMC(), 0);
    EXPECT_EQ(fichier("OrgAMC.xml"),
              c.organisme ? "<OrganismeAMC numeroAMC=\"8765&amp;4321\"/>\r\n" : "")
        << c.rang << " " << c.droits;
    EXPECT_TRUE(thelvane::test::existe(Chemin_FichierInterfaceTexte("OrgAMC.xml")));
  }
}

// The first act has a group 1870, so its practitioner is number 23456789 followed by key 1, and
// its zone and speciality are written. The second has none: it falls back on 12345678 and 9 from
// group 1120, and both elements are left out. Coefficient 150 gives 1.5, while the second act,
// having neither coefficient nor unit count, gets 1 for both.
TEST_F(FragmentsAMC, the_commitment_act_list_carries_each_act_and_its_executing_practitioner) {
  facture(kFacture);
  EXPECT_EQ(EcrirePrestationCLC(), 0);
  EXPECT_EQ(fichier("Prestation.xml"),
            "<urn1:Prestation>\r\n"
            "<urn1:DateDebut>2024-06-15</urn1:DateDebut>\r\n"
            "<urn1:ListeActesFactures>\r\n"
            "<urn1:ActeFacture>\r\n"
            "<urn1:Ligne>1</urn1:Ligne>\r\n"
            "<urn1:CodeActe>C&amp;S</urn1:CodeActe>\r\n"
            "<urn1:DateActe>2024-06-15</urn1:DateActe>\r\n"
            "<urn1:NbActes>1</urn1:NbActes>\r\n"
            "<urn1:CoeffActe>1.5</urn1:CoeffActe>\r\n"
            "<urn1:NbUnites>2</urn1:NbUnites>\r\n"
            "<urn1:PrixUnitActe>25.00</urn1:PrixUnitActe>\r\n"
            "<urn1:BrRo>25.00</urn1:BrRo>\r\n"
            "<urn1:TauxRo>70.00</urn1:TauxRo>\r\n"
            "<urn1:MrRo>17.50</urn1:MrRo>\r\n"
            "<urn1:MontantTotal>25.00</urn1:MontantTotal>\r\n"
            "<urn1:NatureDep>AB</urn1:NatureDep>\r\n"
            "<urn1:IdentExe>234567891</urn1:IdentExe>\r\n"
            "<urn1:ZoneExe>24</urn1:ZoneExe>\r\n"
            "<urn1:CodeSpe>21</urn1:CodeSpe>\r\n"
            "</urn1:ActeFacture>\r\n"
            "<urn1:ActeFacture>\r\n"
            "<urn1:Ligne>2</urn1:Ligne>\r\n"
            "<urn1:CodeActe>PH&lt;4</urn1:CodeActe>\r\n"
            "<urn1:DateActe>2024-06-16</urn1:DateActe>\r\n"
            "<urn1:NbActes>1</urn1:NbActes>\r\n"
            "<urn1:CoeffActe>1</urn1:CoeffActe>\r\n"
            "<urn1:NbUnites>1</urn1:NbUnites>\r\n"
            "<urn1:PrixUnitActe>9.90</urn1:PrixUnitActe>\r\n"
            "<urn1:BrRo>9.90</urn1:BrRo>\r\n"
            "<urn1:TauxRo>65.00</urn1:TauxRo>\r\n"
            "<urn1:MrRo>6.44</urn1:MrRo>\r\n"
            "<urn1:MontantTotal>9.90</urn1:MontantTotal>\r\n"
            "<urn1:NatureDep>N</urn1:NatureDep>\r\n"
            "<urn1:IdentExe>123456789</urn1:IdentExe>\r\n"
            "</urn1:ActeFacture>\r\n"
            "</urn1:ListeActesFactures>\r\n"
            "</urn1:Prestation>");
  EXPECT_EQ(xmllint("Prestation.xml", true), "");
  // local-name() avoids having to declare the urn1 prefix to xmllint. The outer parentheses make
  // [2] count over the whole document; without them it would look for a second CodeActe inside one
  // act and find nothing.
  EXPECT_EQ(xmllint("Prestation.xml", true, "string((//*[local-name()=\"CodeActe\"])[2])"), "PH<4");
}

TEST_F(FragmentsAMC, coefficients_are_written_with_the_decimals_they_need) {
  // The remainders choose the decimals: 200 is a multiple of 100 and gives 2, 150 a multiple of 10
  // and gives 1.5, 125 neither and gives 1.25. An empty field reads as 1, but "x" is filled and
  // not a number, so it counts as 0.
  const struct {
    const char* coefficient;
    const char* unites;
    const char* attendu_coefficient;
    const char* attendu_unites;
  } cas[] = {
      {"150", "2", "1.5", "2"}, {"200", "", "2", "1"},  {"125", "3", "1.25", "3"},
      {"100", "1", "1", "1"},   {"", "", "1", "1"},     {"1000", "", "10", "1"},
      {"5", "", "0.05", "1"},   {"x", "", "0", "1"},
  };
  std::string texte;
  int n = 0;
  for (const auto& c : cas) {
    ++n;
    texte += "1600|" + std::to_string(n) + "|1610|" + std::to_string(n) + "\n1610|" +
             std::to_string(n) + "|202406150000|0|C||2500||" + c.coefficient + "|1|" + c.unites +
             "\n";
  }
  // A 1620 has neither field: both read 1.
  texte += "1600|99|1620|1\n1620|1|202406150000|PH4|990|1\n";
  facture(texte);
  EcrirePrestationCLC();
  const std::string xml = fichier("Prestation.xml");
  const auto valeurs = [&](const std::string& nom) {
    std::vector<std::string> v;
    // The pattern can stop at the first '<' because a value has its own '<' written as an entity.
    // Matches come in document order, which lets the lists be compared act by act.
    const std::regex motif("<urn1:" + nom + ">([^<]*)</urn1:" + nom + ">");
    for (std::sregex_iterator i(xml.begin(), xml.end(), motif), fin; i != fin; ++i)
      v.push_back((*i)[1]);
    return v;
  };
  std::vector<std::string> coefficients, unites;
  for (const auto& c : cas) {
    coefficients.push_back(c.attendu_coefficient);
    unites.push_back(c.attendu_unites);
  }
  coefficients.push_back("1");
  unites.push_back("1");
  EXPECT_EQ(valeurs("CoeffActe"), coefficients);
  EXPECT_EQ(valeurs("NbUnites"), unites);
  // No nature of expense: no element; no group 1870: the invoice's practitioner, no zone.
  EXPECT_EQ(xml.find("NatureDep"), std::string::npos);
  EXPECT_EQ(xml.find("ZoneExe"), std::string::npos);
  // This invoice has no group 1120 either, so number and key are both empty and the element has no
  // text.
  EXPECT_EQ(valeurs("IdentExe").front(), "");

  // The start date from [Standard] DateRefCLC; missing, it is empty.
  profil("Standard", "DateRefCLC", nullptr);
  EcrirePrestationCLC();
  // rfind with position 0 can match only at the very start of the text, so this checks the
  // beginning of the file without fixing the acts that follow.
  EXPECT_EQ(fichier("Prestation.xml").rfind(
                "<urn1:Prestation>\r\n<urn1:DateDebut></urn1:DateDebut>\r\n", 0),
            0u);
}

TEST_F(FragmentsAMC, the_care_context_follows_the_invoice_or_defaults_for_the_rights_request) {
  // The arguments are pasted in as they are, so a case whose value needs escaping passes the
  // entity itself, as "&lt;" below.
  const auto contexte = [](const char* nature, const char* mt, const char* parcours,
                           const char* tp) {
    return std::string("<urn1:NatureAssurance>") + nature + "</urn1:NatureAssurance>" +
           "<urn1:IndicateurMt>" + mt + "</urn1:IndicateurMt>" + "<urn1:IndicateurParcoursSoins>" +
           parcours + "</urn1:IndicateurParcoursSoins>" + "<urn1:IndicateurTpRo>" + tp +
           "</urn1:IndicateurTpRo>";
  };
  // The pathway indicator is N for 'S' or a missing field and O for other values, the lower-case
  // 's' included. Third-party payment is O for flags 2 and 3, N for 1, 4 or no group 1100. The
  // treating-physician field is cut to its first character, so "M&" gives M.
  const struct {
    const char* facture;
    std::string attendu;
  } cas[] = {
      {"1100|0|0|0|2\n1180|S|O\n1511||\n", contexte("10", "O", "N", "O")},
      {"1100|0|0|0|1\n1180|L|\n1512|\n", contexte("30", "N", "O", "N")},
      {"1100|0|0|0|3\n1513|||\n", contexte("41", "N", "N", "O")},
      {"1100|0|0|0|4\n1180||M&\n1515|\n", contexte("22", "M", "N", "N")},
      {"1110|1\n1180|s|<\n", contexte("", "&lt;", "O", "N")},
      // The first nature in the order 1511, 1512, 1513, 1515 wins.
      {"1515|\n1512|\n", contexte("30", "N", "N", "N")},
  };
  for (const auto& c : cas) {
    facture(c.facture);
    for (int32_t (*ecrire)() : {EcrireContexteIDB, EcrireContexteCLC}) {
      // Both writers use the same file name. Removing it first keeps the second one from passing
      // on what the first one wrote.
      std::remove(Chemin_FichierInterfaceTexte("Contexte.xml").c_str());
      EXPECT_EQ(ecrire(), 0);
      EXPECT_EQ(fichier("Contexte.xml"), c.attendu) << c.facture;
      EXPECT_EQ(xmllint("Contexte.xml", true), "") << c.facture;
    }
  }
  // Without an invoice: the rights request's default context; the commitment's file empty.
  ZoneFacture = {};
  // The emptied zone has a null pointer and zero length, which facture_en_cours takes as no
  // invoice. This is where the two writers differ.
  EcrireContexteIDB();
  EXPECT_EQ(fichier("Contexte.xml"), contexte("10", "O", "O", "O"));
  EcrireContexteCLC();
  EXPECT_TRUE(thelvane::test::existe(Chemin_FichierInterfaceTexte("Contexte.xml")));
  EXPECT_EQ(fichier("Contexte.xml"), "");
}

// The limit counts bytes of the source value, so 127 ampersands become 635 characters in the file.
// Cutting after escaping would keep 25 whole entities and a broken "&a", which no parser accepts.
TEST_F(FragmentsAMC, long_values_are_cut_to_127_bytes_before_escaping) {
  const std::string code(200, '&');
  facture("1600|1|1610|1\n1610|1|202406150000|0|" + code + "\n");
  EcrireResumeFacture();
  std::string attendu;
  for (int i = 0; i < 127; ++i) attendu += "&amp;";
  EXPECT_NE(fichier("Prestation.xml").find("<CodeActe>" + attendu + "</CodeActe>"),
            std::string::npos);
  EXPECT_EQ(xmllint("Prestation.xml", false), "");
}

}  // namespace
