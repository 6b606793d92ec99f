/*
 * Checks the beneficiaries' page, both birth date corrections and their entry in the bridge
 * services, on card zones built from text. The fixture sends profiles, tables and interface files
 * to one temporary folder, replaces the shell with one that has no screen and stops the clock in
 * June 2026, so that ages and centuries come out the same on any day. Since these settings are
 * global, TearDown has to undo them before the next test.
 */
#include "liste_beneficiaires.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "conteneurs.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "horloge_systeme.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::texte_carte;
using thelvane::test::vers_texte;

const std::string kBeneficiaire = "Bénéficiaire"_w1252.c_str();

// 15/06/2026 at noon (UTC).
timeval horloge_2026() { return timeval{1781524800, 0}; }

class ListeBeneficiaires : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
    thelvane::test::installer_norme_tab(dossier_.chemin(), {"Qualite"});
    avant_ = thelvane::coquille::installer(&coquille_);
    thelvane::plateforme::remplacer_horloge(horloge_2026);
    // Patient.par is therefore written in the temporary folder, where the tests read it back.
    principal(Ini_SectionRepertoires(), "Interface", dossier_.chemin().c_str());
    // Both profile dates name the same day as the fixed clock, so the results don't depend on
    // which of them is consulted.
    principal(kBeneficiaire, "Date_référence"_w1252.c_str(), "15/06/26");
    principal(Ini_SectionParametres(), "Date_du_jour", "15/06/26");
  }
  void TearDown() override {
    // The global zones may still point at buffers local to the test body, which are gone by now.
    ZoneCartePatient = ZoneGroupes{};
    ZoneDroitsPatient = ZoneGroupes{};
    thelvane::plateforme::remplacer_horloge(nullptr);
    // `coquille_` is a member of the fixture and dies with it, so the earlier shell must be back
    // in place first.
    thelvane::coquille::installer(avant_);
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  void principal(const std::string& section, const std::string& cle, const char* valeur) {
    WritePrivateProfileString(section.c_str(), cle.c_str(), valeur, Chemin_ProfilPrincipal());
  }
  std::string lire(const std::string& section, const std::string& cle, const std::string& fichier) {
    char t[128];
    // "-" stands for a missing key, which an empty default could not tell from an empty value.
    GetPrivateProfileString(section.c_str(), cle.c_str(), "-", t, sizeof t, fichier.c_str());
    return t;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ListeBeneficiaires, the_page_lists_each_beneficiary_escaped_and_reads_as_html) {
  std::string texte = texte_carte("trois_beneficiaires.patient");
  const std::size_t p = texte.find("MARTIN");
  // Markup characters and both kinds of quote go into the name before the text is turned into card
  // bytes.
  texte.replace(p, 6, "MAR<b>TIN & \"O'");
  Octets carte = depuis_texte(texte);
  ZoneCartePatient = ZoneGroupes{carte.data(), carte.size(), carte.size(), 0};
  Tampon* t = ListeBeneficiairesHtml();
  ASSERT_NE(t, nullptr);
  const std::string page(TexteTampon(t), LongueurTampon(t));
  LibererTampon(t);
  for (const char* valeur : {"value=\"1\"", "value=\"2\"", "value=\"3\""})
    EXPECT_NE(page.find(valeur), std::string::npos) << valeur;
  // The card has three beneficiaries, so a fourth button would mean that the loop ran past the
  // end.
  EXPECT_EQ(page.find("value=\"4\""), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("MAR&lt;b&gt;TIN &amp; "), std::string::npos) << page;
  EXPECT_NE(page.find("04/03/2010-1"), std::string::npos);
  EXPECT_EQ(page.find('\n'), std::string::npos);
  EXPECT_NE(page.back(), '\r');
  const std::string chemin = dossier_ / "page.html";
  thelvane::test::ecrire_fichier(chemin, page);
  // Needs `xmllint` on the machine: its messages are hidden and only the exit status counts, so a
  // missing tool also fails the test.
  EXPECT_EQ(std::system(("xmllint --html --noout '" + chemin + "' 2>/dev/null").c_str()), 0);
}

TEST_F(ListeBeneficiaires, undated_centuries_are_restored_from_the_current_year) {
  struct Cas {
    const char* date;
    const char* qualite;
    const char* correction;
    const char* attendu;
    const char* cle;  // Date_de_naissance_en_carte_1
  };
  // In 2026, "52" gives 2052, which is ahead, hence 1952. "15" gives 2015, kept for the child but
  // moved to 1915 for the adult, being only eleven years back. A date with its full century stays,
  // and so does everything when the option is off.
  const Cas cas[] = {
      {"11520301", "0", "O", "19520301", "11520301"},
      {"11150301", "6", "O", "20150301", "11150301"},
      {"11150301", "0", "O", "19150301", "11150301"},
      {"19600101", "0", "O", "19600101", "-"},
      {"11520301", "0", "N", "11520301", "-"},
  };
  for (const Cas& c : cas) {
    principal(Ini_SectionParametres(), "Correction_date_naissance", c.correction);
    // An old value is planted so that the fourth case proves its deletion. With the option off the
    // function returns before reaching the key, so the next line removes it by hand.
    principal(kBeneficiaire, "Date_de_naissance_en_carte_1", "ancienne");
    if (std::string(c.correction) == "N") principal(kBeneficiaire, "Date_de_naissance_en_carte_1", nullptr);
    // The empty fields place the date at 12 and the qualité at 14 of group 104.
    Octets zone = depuis_texte(std::string("104|A||B|||||||||") + c.date + "|1|" + c.qualite + "\n");
    const uint64_t n = zone.size();
    EXPECT_EQ(Beneficiaire_CorrigerDateNaissance(zone.data(), n), n);
    EXPECT_NE(vers_texte(zone.data(), n).find(std::string("|") + c.attendu + "|"), std::string::npos)
        << c.date << " " << c.qualite << ": " << vers_texte(zone.data(), n);
    EXPECT_EQ(lire(kBeneficiaire, "Date_de_naissance_en_carte_1", Chemin_ProfilPrincipal()), c.cle)
        << c.date;
  }
}

TEST_F(ListeBeneficiaires, a_centenarian_is_offered_the_date_a_hundred_years_later) {
  struct Cas {
    const char* naissance;
    const char* qualite;
    int32_t reponse;   // 2 Oui, 3 Non
    int32_t attendu;
    const char* apres;  // 104/12 afterwards
  };
  // The first two cases reach the question and differ only in the answer. The last two are turned
  // down before it, by age and by qualité.
  const Cas cas[] = {
      {"19200315", "0", 2, 1, "202003150000"},  // 106 years: accepted
      {"19200315", "0", 3, 1, "19200315"},      // declined
      {"19310315", "0", 2, 0, "19310315"},      // 95 years: refused
      {"19200315", "6", 2, 0, "19200315"},      // a child
  };
  for (const Cas& c : cas) {
    Octets droits = depuis_texte(std::string("104|A||B|||||||||") + c.naissance + "|1|" +
                                 c.qualite + "\n");
    Octets carte = depuis_texte(std::string("5|A||B||") + c.naissance + "|1|0\n");
    const uint64_t ld = droits.size(), lc = carte.size();
    // The date grows from eight to twelve characters and the room check wants four bytes more, so
    // the spare 32 let the replacement through.
    droits.resize(ld + 32);
    carte.resize(lc + 32);
    ZoneGroupes zd{droits.data(), droits.size(), ld, 0};
    ZoneGroupes zc{carte.data(), carte.size(), lc, 0};
    coquille_.ajouter_reponse(c.reponse);
    EXPECT_EQ(Beneficiaire_ModifierDateNaissance(0, zc, zd), c.attendu) << c.naissance;
    EXPECT_NE(vers_texte(zd.donnees, zd.utilise).find(std::string("|") + c.apres + "|"),
              std::string::npos)
        << vers_texte(zd.donnees, zd.utilise);
    // Only the accepted case expects twelve characters, so only there are the summary zone and
    // both sections of Patient.par checked.
    if (std::string(c.apres).size() == 12) {
      EXPECT_NE(vers_texte(zc.donnees, zc.utilise).find(c.apres), std::string::npos);
      EXPECT_EQ(lire(kBeneficiaire, "Date_de_naissance", dossier_ / "Patient.par"), "15/03/2020");
      EXPECT_EQ(lire(kBeneficiaire + "_1", "Date_de_naissance", dossier_ / "Patient.par"),
                "15/03/2020");
    }
  }
  const auto vus = coquille_.dialogues();
  ASSERT_GE(vus.size(), 2u);
  EXPECT_NE(vus[0].texte.find("Voulez-vous modifier la date : 15/03/1920 en : 15/03/2020 ?"),
            std::string::npos)
      << vus[0].texte;
}

}  // namespace

namespace {

TEST_F(ListeBeneficiaires, the_reading_correction_joins_the_bridge_services_in_place) {
  ServicesPont avant;
  // The answer 7 marks this service: getting it back after the installation shows that the
  // existing entry was kept.
  avant.boite_message = [](int64_t, const char*, const char*, int32_t) { return 7; };
  const ServicesPont origine = Pont_DefinirServices(avant);
  ListeBeneficiaires_InstallerCorrection();
  EXPECT_EQ(Pont_BoiteMessage(0, "x", "y", 0), 7);
  principal(Ini_SectionParametres(), "Correction_date_naissance", "O");
  Octets zone = depuis_texte("104|A||B|||||||||11520301|1|0\n");
  Pont_CorrigerDateNaissance(zone.data(), zone.size());
  // The bridge services are shared by the whole process, so the original set is put back for other
  // tests.
  Pont_DefinirServices(origine);
  EXPECT_NE(vers_texte(zone.data(), zone.size()).find("|19520301|"), std::string::npos);
}

}  // namespace
