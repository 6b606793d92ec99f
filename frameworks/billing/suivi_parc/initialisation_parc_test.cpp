// Fleet tracking's initialisation through KOB_InitLIB2 over a whole installation: the components
// it records (their files checked against openssl and uname), the CPS library's variants, the
// certificate, the tables' state, the activation switch, and a version file held locked by
// another process.
#include <sys/file.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "suivi_parc/essai_parc.h"

namespace {

using kob::test::composant;
using kob::test::InstallationParc;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// The derived name gives these tests their own suite while the setup stays that of the shared
// fixture.
class InitialisationParc : public kob::test::SuiviParc {};

// A start with the traces captured may add the card management's warning on its traces.
bool demarre(uint16_t statut) { return statut == 0 || statut == kob::KOB_AVERT_TRACES_MGC; }

// What openssl says of the certificate: `option` of x509, the text after "=".
std::string openssl_x509(const std::string& certificat, const std::string& options) {
  std::string sortie;
  EXPECT_EQ(thelvane::test::executer_commande(
                "openssl x509 -noout " + options + " -in " + thelvane::test::entre_apostrophes(certificat),
                &sortie),
            0);
  while (!sortie.empty() && (sortie.back() == '\n' || sortie.back() == '\r')) sortie.pop_back();
  // Only the first "=" is a separator: "issuer=/C=FR" gives "/C=FR". Without one, find returns
  // npos, npos + 1 wraps to 0 and the whole text is returned.
  return sortie.substr(sortie.find('=') + 1);
}

// "2126-12-14 13:48:10Z" as 21261214.
std::string date_8(const std::string& iso) {
  std::string d;
  // The cut to 10 characters comes first, otherwise the digits of the time would follow those of
  // the date.
  for (char c : iso.substr(0, 10))
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  return d;
}

// Runs a complete start and compares each recorded file, and its entry in the list, with a value
// obtained independently from uname or openssl, or fixed by the installation.
TEST_F(InitialisationParc, records_every_component_it_learns) {
  InstallationParc installation;
  installation.installer_trelm();
  // The first two entries start with the prefixes composants_cps skips, so the third must land on
  // 120 and 121 must stay unused.
  const std::vector<std::string> entrees{"TRELM 4.01", "VRM 2.0", "Cryptolib CPS 5.1.3"};
  installation.installer_cpsosx(&entrees);
  installation.installer_certificat();
  kob::test::CaptureTraces capture;
  ASSERT_TRUE(demarre(KOB_InitLIB2(installation.korum().c_str())));
  EXPECT_EQ(kob::etat_kob().usEtatTRELM, 0);

  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  // Dates, serial number and issuer are asked of openssl on the installed certificate, so the test
  // holds whichever certificate the installation provides.
  const std::string certificat = installation.certificat();
  struct Cas {
    const char* fichier;
    std::string valeur;
  } const cas[] = {
      {"24.adm", "0800"},
      {"4.adm", "UNIX " + std::string(u.sysname).substr(0, 26)},
      {"19.adm", std::string(u.machine).substr(0, 31)},
      {"120.adm", "Cryptolib CPS 5.1.3"},
      {"166.adm", date_8(openssl_x509(certificat, "-enddate -dateopt iso_8601"))},
      {"167.adm", date_8(openssl_x509(certificat, "-startdate -dateopt iso_8601"))},
      {"168.adm", openssl_x509(certificat, "-serial")},
      {"169.adm", openssl_x509(certificat, "-issuer -nameopt compat")},
      {"11.adm", "0401"},
  };
  // Each component is checked for content, for access rights 0644 and for presence in the list,
  // since file and list are filled by separate calls.
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.fichier);
    ASSERT_TRUE(existe(installation.fichier(c.fichier)));
    EXPECT_EQ(lire_fichier(installation.fichier(c.fichier)), c.valeur);
    EXPECT_EQ(kob::test::droits(installation.fichier(c.fichier)), 0644u);
    // The list is keyed by the number alone: "24.adm" is looked up as "24".
    const std::string cle = std::string(c.fichier).substr(0, std::string(c.fichier).find('.'));
    EXPECT_EQ(composant(cle), c.valeur) << "in the component list";
  }
  // Guards against an empty comparison passing: a date must really have its 8 digits.
  EXPECT_EQ(lire_fichier(installation.fichier("166.adm")).size(), 8u);
  EXPECT_FALSE(existe(installation.fichier("121.adm"))) << "the manager's and driver's entries take no id";
  EXPECT_TRUE(existe(installation.fichier("5.adm")));
  // The manager's protocols at 12 to 14, and the workstation identity loaded under 25.
  for (const char* n : {"12.adm", "13.adm", "14.adm", "ident.pdt"}) EXPECT_TRUE(existe(installation.fichier(n))) << n;
  EXPECT_EQ(composant("25"), lire_fichier(installation.fichier("ident.pdt")));
  for (const auto& l : capture.lignes())
    EXPECT_FALSE(l.module == kob::MODULE_PARC && l.texte.find("non disponible") != std::string::npos) << l.texte;

  // The next start loads the same workstation identity.
  const std::string identite = composant("25");
  // The list is released by the stop, so the identity found after the second start must come from
  // ident.pdt and not from memory.
  ASSERT_EQ(KOB_TermLIB(), 0);
  ASSERT_TRUE(demarre(KOB_InitLIB2(installation.korum().c_str())));
  EXPECT_EQ(composant("25"), identite);
}

// Shows that these absences do not stop the start: first without the reader-access manager, then
// with it and three states of the CPS library. No certificate is installed in either part.
TEST_F(InitialisationParc, goes_on_without_the_cps_library_or_the_certificate) {
  const std::vector<std::string> entrees{"Cryptolib CPS 5.1.3"};
  {
    // Without the reader-access manager the library is not asked; without the certificate the
    // start says so and goes on.
    InstallationParc installation;
    installation.installer_cpsosx(&entrees);
    kob::test::CaptureTraces capture;
    ASSERT_TRUE(demarre(KOB_InitLIB2(installation.korum().c_str())));
    EXPECT_FALSE(existe(installation.fichier("120.adm")));
    // Component 11 is written even without the manager, with the version "0000".
    EXPECT_EQ(lire_fichier(installation.fichier("11.adm")), "0000");
    EXPECT_FALSE(existe(installation.fichier("166.adm")));
    EXPECT_TRUE(capture.contient("Impossible d ecrire les informations du certificat de chiffrement amo "));
    EXPECT_EQ(KOB_TermLIB(), 0);
  }
  // The three flags choose whether the library is installed, whether it lacks
  // CPS_InformationPoste, and whether it is given a file of entries.
  struct Cas {
    const char* nom;
    bool installee, sans_information, fichier_entrees;
  } const cas[] = {{"absent", false, false, false},
                   {"without_CPS_InformationPoste", true, true, true},
                   {"failing_to_open_a_session", true, false, false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    InstallationParc installation;
    installation.installer_trelm();
    if (c.installee) installation.installer_cpsosx(c.fichier_entrees ? &entrees : nullptr, c.sans_information);
    // Exactly 0 is expected, not the warning: a missing or failing CPS library and a missing
    // certificate are traced only. No traces are captured here, so demarre is not needed.
    EXPECT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
    EXPECT_FALSE(existe(installation.fichier("120.adm")));
    EXPECT_FALSE(existe(installation.fichier("166.adm")));
    EXPECT_EQ(lire_fichier(installation.fichier("11.adm")), "0401");
    EXPECT_EQ(KOB_TermLIB(), 0);
  }
}

// Calls usSSPInit again without stopping the framework, which goes through the unloading of tables
// already in memory, then replaces the file by one that fails to load.
TEST_F(InitialisationParc, reloads_its_tables_and_keeps_their_state) {
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  EXPECT_EQ(kob::etat_suivi_parc().usSSPEtatInitialisation, 0);
  // The header's label (offset 23, 16 characters) and version (offset 18) of the file loaded.
  const std::string entete = lire_fichier(installation.tables() + "/tablebin.ssp");
  // The expected texts are cut from the file itself, so the test follows the fixture if its label
  // or version changes.
  EXPECT_EQ(std::string(kob::versions_ssp().szLibelle), entete.substr(23, 16));
  EXPECT_EQ(std::string(kob::versions_ssp().szVersionTables), entete.substr(18, 4));
  // A marker under an id the start does not use: it can disappear only if the list is emptied.
  kob::ajouterComposant(250, "ancien");
  EXPECT_EQ(kob::usSSPInit(), 0);
  EXPECT_EQ(composant("250"), "<absent>") << "the list starts empty again";
  EXPECT_EQ(kob::etat_suivi_parc().usSSPEtatInitialisation, 0);

  ecrire_fichier(installation.tables() + "/tablebin.ssp",
                 lire_fichier(kob::test::genere("norme/ssp/table_manquante/tablebin.ssp")));
  EXPECT_EQ(kob::usSSPInit(), kob::KOB_ERR_TABLES_SSP);
  // The state must hold the loading error, not the "not initialised" left by the release of the
  // tables that follows a failed load.
  EXPECT_EQ(kob::etat_suivi_parc().usSSPEtatInitialisation, kob::KOB_ERR_TABLES_SSP);
  ASSERT_EQ(KOB_TermLIB(), 0);
  EXPECT_EQ(kob::etat_suivi_parc().usSSPEtatInitialisation, kob::KOB_ERR_NON_INITIALISE);
}

TEST_F(InitialisationParc, follows_the_activation_switch_of_its_tables) {
  // tablebin.ssp built by the norm's builder with the switch "1", "0" or empty.
  InstallationParc installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  // Works on a copy of the norm: changes the switch line, rebuilds the tables into the
  // installation and deletes the copy.
  const auto installer_interrupteur = [&](const std::string& valeur) {
    const std::string norme = installation.racine() + "/norme";
    std::string sortie;
    ASSERT_EQ(thelvane::test::executer_commande(
                  "cp -r " + thelvane::test::entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") +
                      " " + thelvane::test::entre_apostrophes(norme),
                  &sortie),
              0)
        << sortie;
    std::string suivi = lire_fichier(norme + "/ssp/suivi.txt");
    const std::size_t p = suivi.find("LIGNE 3 \"1\"");
    // The fixture must carry the switch at "1"; if its line were written otherwise, the test would
    // stop here instead of silently building unchanged tables.
    ASSERT_NE(p, std::string::npos);
    // 11 is the length of the searched text, quotes included: 8 characters up to the second space,
    // then 3 for the quoted digit.
    suivi.replace(p, 11, "LIGNE 3 \"" + valeur + "\"");
    ecrire_fichier(norme + "/ssp/suivi.txt", suivi);
    ASSERT_EQ(thelvane::test::executer_commande(
                  thelvane::test::entre_apostrophes(TABLESSP) + " " + thelvane::test::entre_apostrophes(norme) + " " +
                      thelvane::test::entre_apostrophes(installation.tables()),
                  &sortie),
              0)
        << sortie;
    // Removed before the next round, because cp -r into an existing directory would nest the copy
    // inside it.
    std::filesystem::remove_all(norme);
  };
  EXPECT_EQ(kob::etat_suivi_parc().bSSPActif, 1);
  struct Cas {
    const char* valeur;
    uint8_t actif;
  } const cas[] = {{"0", 0}, {"", 0}, {"1", 1}, {"", 1}, {"0", 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.valeur);
    // A failed ASSERT inside the lambda leaves only the lambda; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(installer_interrupteur(c.valeur));
    EXPECT_EQ(kob::usSSPInit(), 0);
    EXPECT_EQ(kob::etat_suivi_parc().bSSPActif, c.actif);
  }
}

// A child process locks 24.adm during the whole start. The start must end with the warning, leave
// that file alone and still record the others.
TEST_F(InitialisationParc, warns_when_another_process_holds_a_version_file) {
  InstallationParc installation;
  const std::string tenu = installation.fichier("24.adm");
  ecrire_fichier(tenu, "tenu");
  // Keeps the child alive: it reads here until the last write end is closed. It closes its own
  // copy of that end, without which it would wait for itself.
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  // Carries the opposite signal, from the child to the test: one byte once the lock is held.
  int pret[2];
  ASSERT_EQ(::pipe(pret), 0);
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  if (enfant == 0) {
    // Only system calls here: the child of a process with threads.
    const int fd = ::open(tenu.c_str(), O_RDWR);
    // flock locks belong to the open file, so a lock taken through the child's own descriptor
    // conflicts with one requested by the test's process.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::close(tube[1]);
    char c = 1;
    if (::write(pret[1], &c, 1) != 1) ::_exit(1);
    // Holds the lock until the test closes its end of the pipe.
    while (::read(tube[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(tube[0]);
  ::close(pret[1]);
  char c = 0;
  // Waits for the lock before starting the framework. If the child failed, its exit closes the
  // pipe, read returns 0 and the test stops instead of hanging.
  ASSERT_EQ(::read(pret[0], &c, 1), 1);
  const uint16_t statut =
      KOB_InitLIB2(installation.korum("tempoaccesfichier=1\r\nrepetitionaccesfichier=2\r\n").c_str());
  ::close(tube[1]);
  ::close(pret[0]);
  int etat = 0;
  ::waitpid(enfant, &etat, 0);
  EXPECT_EQ(statut, kob::KOB_AVERT_COMPOSANT);
  // The content written before the fork must survive, neither truncated nor replaced.
  EXPECT_EQ(lire_fichier(installation.fichier("24.adm")), "tenu");
  for (const char* n : {"4.adm", "5.adm", "19.adm", "11.adm", "151.adm"}) EXPECT_TRUE(existe(installation.fichier(n))) << n;
  // The operating system and the machine must be in the list too, not just in their files.
  EXPECT_NE(composant("4"), "<absent>");
  EXPECT_NE(composant("19"), "<absent>");
}

}  // namespace
