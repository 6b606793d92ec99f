// The workstation identity shared by the installations under the installation root, the
// component version files read back into the list, and the PC/SC reader's fictitious serial
// checked against openssl.
#include <regex>
#include <string>
#include <vector>

#include "recherches/recherches_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/essai_parc.h"

namespace {

using kob::test::composant;
using kob::test::InstallationParc;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Each test builds its own InstallationParc instead of sharing one, because the result depends on
// which files exist before KOB_InitLIB2 runs.
class IdentitePoste : public kob::test::SuiviParc {};

constexpr const char* UUID_A = "11111111-2222-4333-8444-555555555555";
constexpr const char* UUID_B = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// regex_match has to cover the whole text, so a trailing line feed or any byte beyond the 36
// characters makes it fail.
bool uuid_minuscule(const std::string& s) {
  return std::regex_match(s, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
}

TEST_F(IdentitePoste, gives_every_installation_the_same_workstation_uuid) {
  struct Poste {
    const char* version;
    const char* uuid;  // null: no 151.adm
  };
  struct Cas {
    const char* nom;
    std::vector<Poste> postes;
    // The four-character "1234" is read as no UUID at all, so that case is a missing one and not a
    // conflict.
    const char* attendu;  // null: a new UUID, the same everywhere
  } const cas[] = {
      {"the_highest_version_wins", {{"1.40.9", UUID_A}, {"1.40.12", UUID_B}}, UUID_B},
      {"one_without_receives_it", {{"1.40.9", UUID_A}, {"1.40.12", nullptr}}, UUID_A},
      {"a_short_file_counts_as_missing", {{"1.40.9", "1234"}, {"1.40.12", UUID_A}}, UUID_A},
      {"none_anywhere", {{"1.40.9", nullptr}, {"1.40.12", nullptr}}, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    InstallationParc installation;
    std::vector<std::string> travaux;
    for (const Poste& p : c.postes) {
      const std::string racine = installation.racine() + "/Library/Preferences/calvenor/fkw/" + p.version;
      const std::string travail = installation.racine() + "/adm/" + p.version;
      creer_dossiers(racine + "/conf");
      // The working directory has to exist before the library starts, since installations() skips
      // an entry whose directory it cannot find.
      creer_dossiers(travail);
      ecrire_fichier(racine + "/conf/korum.ini", "[commun]\r\nRepertoireTravail=" + travail + "\r\n");
      if (p.uuid != nullptr) ecrire_fichier(travail + "/151.adm", p.uuid);
      travaux.push_back(travail);
    }
    ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
    // The first installation serves as the reference; the loop below holds all of them to it,
    // which also covers the case where the new UUID cannot be known in advance.
    const std::string premier = lire_fichier(travaux[0] + "/151.adm");
    if (c.attendu != nullptr) {
      EXPECT_EQ(premier, c.attendu);
    }
    EXPECT_TRUE(uuid_minuscule(premier)) << premier;
    for (const std::string& t : travaux) {
      EXPECT_EQ(lire_fichier(t + "/151.adm"), premier) << t;
      EXPECT_EQ(kob::test::droits(t + "/151.adm"), 0644u);
    }
    EXPECT_EQ(KOB_TermLIB(), 0);
  }
}

// usSPInitConfig first creates 151.adm and then copies its text into 3.adm, so the two files and
// component 3 of the list must all agree.
TEST_F(IdentitePoste, creates_the_uuid_of_a_lone_workstation_and_copies_it_into_3_adm) {
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  const std::string uuid = lire_fichier(installation.fichier("151.adm"));
  EXPECT_TRUE(uuid_minuscule(uuid)) << uuid;
  EXPECT_EQ(lire_fichier(installation.fichier("3.adm")), uuid);
  EXPECT_EQ(composant("3"), uuid);
  for (const char* n : {"151.adm", "3.adm"}) EXPECT_EQ(kob::test::droits(installation.fichier(n)), 0644u) << n;
  // Kept at the next start.
  ASSERT_EQ(KOB_TermLIB(), 0);
  // The second start finds a readable 151.adm and therefore must not generate another UUID.
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  EXPECT_EQ(lire_fichier(installation.fichier("151.adm")), uuid);
}

// The serial is the first 20 hexadecimal digits, in upper case, of the SHA-1 over the content of
// identPDT.PCSC followed by the reader's name. It stays the same as long as that file does.
TEST_F(IdentitePoste, derives_a_stable_serial_for_a_pcsc_reader) {
  InstallationParc installation;
  ecrire_fichier(installation.fichier("identPDT.PCSC"), "");  // left empty by an earlier failure
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  const char* lecteur = "Gemalto PC Twin Reader 00 00";
  // Room for 20 digits and the terminating zero.
  char serie[21] = {};
  ASSERT_EQ(kob::calculer_numero_serie_fictif(lecteur, serie), 0);
  const std::string ident = lire_fichier(installation.fichier("identPDT.PCSC"));
  EXPECT_TRUE(std::regex_match(ident, std::regex("[0-9A-F]{32}"))) << ident;
  EXPECT_EQ(kob::test::droits(installation.fichier("identPDT.PCSC")), 0644u);

  std::string sortie;
  // printf %s adds no line feed, which would otherwise be hashed too and change the digest.
  ASSERT_EQ(thelvane::test::executer_commande(
                "printf %s " + thelvane::test::entre_apostrophes(ident + lecteur) + " | openssl dgst -sha1 -r",
                &sortie),
            0);
  std::string attendu = sortie.substr(0, 20);
  for (char& c : attendu) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(serie), attendu);

  kob::InfoLecteurPCSC info;
  // The second entry point must find the identifier already in the file; drawing a new one would
  // give another serial.
  EXPECT_EQ(kob::usCalculNumSerFictifPCSC(lecteur, &info, nullptr), 0);
  EXPECT_STREQ(info.szNumSerie, serie) << "stable across calls";
  char autre[21] = {};
  ASSERT_EQ(kob::calculer_numero_serie_fictif("Autre lecteur", autre), 0);
  EXPECT_STRNE(autre, serie);
}

// Only names made of digits followed by exactly .adm are read, and an empty file yields no
// component.
TEST_F(IdentitePoste, reads_version_files_from_their_folders) {
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  const std::string un = installation.racine() + "/un", deux = installation.racine() + "/deux";
  creer_dossiers(un);
  creer_dossiers(deux);
  ecrire_fichier(un + "/151.adm", "premier");
  // The leading empty line is skipped and the carriage returns are stripped: the first line with
  // text is the version, the next one the component's name.
  ecrire_fichier(un + "/201.adm", "\r\n2.1\r\nComposant deux cent un\r\n");
  ecrire_fichier(un + "/202.admx", "suite");
  ecrire_fichier(un + "/2a3.adm", "lettre");
  ecrire_fichier(un + "/204.adm", "");
  ecrire_fichier(un + "/notes.txt", "autre");
  ecrire_fichier(deux + "/151.adm", "second");
  EXPECT_EQ(kob::usLireVersionFichiers(un.c_str()), 0);
  EXPECT_EQ(composant("151"), "premier");
  EXPECT_EQ(composant("201"), "2.1");
  const char* nom = nullptr;
  EXPECT_EQ(usGetNomComposant(201, &nom), 0);
  EXPECT_STREQ(nom, "Composant deux cent un");
  for (const char* absent : {"202", "2a3", "204"}) EXPECT_EQ(composant(absent), "<absent>") << absent;
  EXPECT_EQ(kob::usLireVersionFichiers(deux.c_str()), 0);
  EXPECT_EQ(composant("151"), "second") << "the folder read last wins";
  // A folder that does not exist counts as having no version files and is not an error.
  EXPECT_EQ(kob::usLireVersionFichiers((installation.racine() + "/manquant").c_str()), 0);

  // Deletion matches more loosely than reading: 202.admx was ignored above but is removed here.
  EXPECT_EQ(kob::usSupprimerFichiersAdm(un.c_str()), 0);
  EXPECT_FALSE(existe(un + "/151.adm"));
  EXPECT_FALSE(existe(un + "/201.adm"));
  EXPECT_FALSE(existe(un + "/202.admx")) << "the pattern selects every name holding .adm";
  EXPECT_TRUE(existe(un + "/notes.txt"));
}

}  // namespace
