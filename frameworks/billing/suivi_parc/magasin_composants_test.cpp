// The component store over a whole installation of the test norm: lookups, the component list,
// the locked writes of version files and the delays of a flux.
#include <unistd.h>

#include <string>
#include <vector>

#include "services_attendus.h"
#include "suivi_parc/essai_parc.h"

namespace {

using kob::test::InstallationParc;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

class Magasin : public kob::test::SuiviParc {};

TEST_F(Magasin, looks_up_the_fleet_tracking_tables) {
  InstallationParc installation;
  // The operations called below return the guard's status when it is not 0, so a failed
  // initialisation has to stop the test here.
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  const char* texte = nullptr;
  EXPECT_EQ(kob::usGetNomFichier(kob::FICHIER_IDENTITE_POSTE, &texte), 0);
  EXPECT_STREQ(texte, "ident.pdt");
  EXPECT_EQ(kob::usGetNomFichier(99, &texte), 1);
  EXPECT_EQ(kob::usGetComposantNomFichier(kob::COMPOSANT_MACHINE, &texte), 0);
  EXPECT_STREQ(texte, "19.adm");
  uint16_t id = 0;
  EXPECT_EQ(kob::usGetIdxTypeComposant(kob::COMPOSANT_CPS, &id), 0);
  // The component type 12 and its article id 120 are different numbers: the type selects the
  // record, and the article id keys the component list.
  EXPECT_EQ(id, 120);
  EXPECT_EQ(kob::usGetIdxTypeComposant(17, &id), 1);
  EXPECT_EQ(kob::usGetSSPSectionClef(4, &texte), 0);
  EXPECT_STREQ(texte, "delais.ini");
  EXPECT_TRUE(kob::bIsSSPCaracIdentifiant('B'));
  EXPECT_FALSE(kob::bIsSSPCaracIdentifiant('Z'));
  EXPECT_EQ(kob::usEstGrpLotFacture(150), 1);
  EXPECT_EQ(kob::usEstGrpLotFacture(12), 0);
  uint16_t nombre = 0;
  uint16_t* types = nullptr;
  ASSERT_EQ(kob::getIdxTypeComposantClef(&nombre, &types), 0);
  EXPECT_EQ(std::vector<uint16_t>(types, types + nombre), (std::vector<uint16_t>{3, 4, 5, 9, 11}));
  // The array comes from the common allocator and belongs to the caller, unlike the lookup texts,
  // which stay with the loaded tables.
  kob::liberer(types);

  struct Cas {
    const char* texte;
    std::size_t debut, fin;
    // The range is [debut, fin). "12a" over 0..3 fails on the letter, "12" over 3..3 fails because
    // its bounds pass the text although the range is empty, and 1..1 is a valid empty range giving
    // 0.
    uint16_t statut, valeur;
  } const chiffres[] = {{"12a", 0, 2, 0, 12}, {"12a", 0, 3, 1, 0}, {"12", 3, 3, 1, 0}, {"12", 1, 1, 0, 0}};
  for (const Cas& c : chiffres) {
    uint16_t v = 0;
    EXPECT_EQ(kob::usChaineToShort(c.texte, c.debut, c.fin, std::strlen(c.texte), &v), c.statut) << c.texte;
    if (c.statut == 0) {
      EXPECT_EQ(v, c.valeur) << c.texte;
    }
  }
}

TEST_F(Magasin, keeps_one_element_per_key_in_key_text_order) {
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  // The list is shared state that outlives a call, so it is emptied for the comparison to see just
  // the three additions below.
  kob::usSupprimerTous(&kob::etat_magasin().listeInfoVersionSSP);
  kob::ajouterComposant(9, "ancienne");
  kob::ajouterComposant(10, "dix");
  kob::ajouterComposant(9, "nouvelle");
  // Keys compare as text, so "10" comes before "9". The second 9 removes the first element before
  // adding its own, which leaves one element with the later value.
  EXPECT_EQ(kob::test::composants(),
            (std::vector<std::pair<std::string, std::string>>{{"10", "dix"}, {"9", "nouvelle"}}));
}

TEST_F(Magasin, writes_a_version_file_whole_and_never_through_a_link) {
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum("tempoaccesfichier=1\r\nrepetitionaccesfichier=1\r\n").c_str()), 0);
  const std::string fichier = installation.fichier("77.adm");
  // The old content has 23 characters and the new one 4: without the emptying under the lock, 19
  // old characters would remain after "0800".
  ecrire_fichier(fichier, "une version plus longue");
  EXPECT_EQ(kob::usEcrireComposantVerrouillage(installation.travail().c_str(), "77.adm", "0800"), 0);
  EXPECT_EQ(lire_fichier(fichier), "0800");
  EXPECT_EQ(kob::test::droits(fichier), 0644u);

  const std::string autre = installation.racine() + "/autre.txt";
  ecrire_fichier(autre, "intact");
  ASSERT_EQ(::symlink(autre.c_str(), installation.fichier("78.adm").c_str()), 0);
  EXPECT_NE(kob::usEcrireComposantVerrouillage(installation.travail().c_str(), "78.adm", "0800"), 0);
  EXPECT_EQ(kob::usEcrireComposant(installation.travail().c_str(), "78.adm", "0800"), kob::KOB_ERR_FICHIER);
  // Checking the target as well as the statuses shows that neither refused opening emptied or
  // wrote it through the link.
  EXPECT_EQ(lire_fichier(autre), "intact");

  // Type 17 has no file name, so status 1 comes back before a path is built; a failed write would
  // give 0xF6F2 instead.
  EXPECT_EQ(kob::usEcrireComposantNomFichier(17, "x", installation.travail().c_str()), 1)
      << "a type missing from the table writes nothing";
  EXPECT_EQ(kob::usSPEcrireComposants(nullptr), kob::KOB_ERR_ARGUMENT);
}

TEST_F(Magasin, turns_delay_texts_into_seconds) {
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  struct Cas {
    // Each two-character field stands alone. "xx0130" takes 30 days for its unreadable days and
    // still adds 5400 seconds, while "01x" is too short for an hours field and keeps its one day.
    const char* texte;
    uint64_t secondes;
  } const cas[] = {{"000130", 5400},        {"01", 86400},           {"", 2592000},
                   {"xx0130", 2592000 + 5400}, {"010203", 86400 + 7200 + 180}, {"01x", 86400}};
  for (const Cas& c : cas) EXPECT_EQ(kob::donneDelaiSeconde(c.texte), c.secondes) << c.texte;
}

TEST_F(Magasin, bounds_the_configured_delays_of_each_flux) {
  // Norm: code 1 (flux 'A') from 1 to 7 days, code 2 (flux 'B') from 1 to 2 hours, the default
  // record (flux 'Z') up to 30 days.
  struct Cas {
    const char* nom;
    std::string ini;
    // A text of exactly six characters is clamped: 000130 is 5400 seconds, raised to the one-day
    // minimum. Another length gives the maximum unparsed; the 8-byte buffer holds all seven
    // characters of "0500000", so it is not mistaken for "050000".
    uint64_t reel, test;
  } const cas[] = {
      {"in_bounds", "DelaiReel=050000\r\nDelaiTest=000130\r\n", 5 * 86400, 5400},
      {"below_the_minimum", "DelaiReel=000130\r\nDelaiTest=000000\r\n", 86400, 3600},
      {"above_the_maximum", "DelaiReel=090000\r\nDelaiTest=010000\r\n", 7 * 86400, 7200},
      {"five_characters", "DelaiReel=05000\r\nDelaiTest=00013\r\n", 7 * 86400, 7200},
      {"seven_characters", "DelaiReel=0500000\r\n", 7 * 86400, 7200},
      {"missing", "", 7 * 86400, 7200},
  };
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(installation.fichier("delais.ini"), "[SUIVI]\r\n" + c.ini);
    // The production delay is kept in gulDelaiReel and must be reloaded after the file changes,
    // whereas flux 'B' reads its key from the file at each call.
    kob::chargeIniDelai();
    EXPECT_EQ(kob::etat_magasin().gulDelaiReel, c.reel);
    EXPECT_EQ(kob::donneDelaiAppliquer('A'), c.reel);
    EXPECT_EQ(kob::donneDelaiAppliquer('B'), c.test);
    EXPECT_EQ(kob::donneDelaiAppliquer('Z'), c.reel) << "the default record is never matched";
    EXPECT_EQ(kob::donneDelaiAppliquer('Q'), c.reel);
  }
}

}  // namespace
