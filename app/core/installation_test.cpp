// Installation of received files: the version order, the version readers, the tables, pages
// and framework files installed by version with their reload, trust anchors refused, and the
// received settings merged through their allow-list.
#include "installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande_essai_test.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "deplacement_fichiers.h"
#include "dossiers.h"
#include "fichier_binaire_format.h"
#include "profils.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Most pairs are run in both directions, so a comparison by text, which puts "1.75.10" before
// "1.75.9", fails on one of them. "01.5" against "1.4" shows that leading zeros carry no weight:
// 01 equals 1, then 5 beats 4. An empty component, as in "1..2" or "2.", makes the whole version
// invalid and gives 0. The first component of "99999999999999999999.1" does not fit in 64 bits, so
// the order must hold without overflowing an integer.
TEST(VersionEstPlusRecente, compares_each_component_as_a_number) {
  struct Cas {
    const char* recue;
    const char* installee;
    int attendu;
  } cas[] = {
      {"1.75.10", "1.75.9", 1}, {"1.75.9", "1.75.10", 0}, {"2.10", "2.9", 1},
      {"2.9", "2.10", 0},       {"1.2", "1.2", 0},        {"1.2.0", "1.2", 0},
      {"1.2.1", "1.2", 1},      {"0102", "0101", 1},      {"01.5", "1.4", 1},
      {"1.a", "1.0", 0},        {"1.0", "1.a", 0},        {"", "1", 0},
      {"1..2", "1.1", 0},       {"2.", "1", 0},           {"99999999999999999999.1", "9.1", 1},
      // Only the first 31 characters count.
      {"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.09", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.08", 0},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(Version_EstPlusRecente(c.recue, c.installee), c.attendu)
        << c.recue << " / " << c.installee;
}

// The pairs sit on the edges: one minute apart, equal, and one minute apart across a change of
// year. The last moment has eight characters instead of twelve, without hour and minute, and must
// not come out as later.
TEST(DateHeureEstPlusRecente, counts_minutes) {
  EXPECT_EQ(DateHeure_EstPlusRecente("202612151201", "202612151200"), 1);
  EXPECT_EQ(DateHeure_EstPlusRecente("202612151200", "202612151200"), 0);
  EXPECT_EQ(DateHeure_EstPlusRecente("202601010000", "202512312359"), 1);
  EXPECT_EQ(DateHeure_EstPlusRecente("19970101", "202512312359"), 0);
}

// "PPPP <name 12> VVVV 00000 20260101 ..." with a CRC protection (or "0000" when signed).
std::string fichier_binaire(const char* version, bool signe = false, const char* corps = "data") {
  // The fields land where the header readers look: protection at 0 to 3, the 12-character name at
  // 5 to 16, the version at 18 to 21 and "00000" at 23 to 27. The version must therefore be
  // exactly four characters, or the later offsets move. The name inside stays "tablebin.kob"
  // whatever name the file is saved under.
  std::string s = std::string("0000 tablebin.kob ") + version + " 00000 20260101 0000 00000 " +
                  "0000000000 libelle\r\n\x1A" + corps;
  // The CRC covers the bytes from offset 4, so writing it over the first four afterwards does not
  // change what it protects. A signed file keeps "0000" and skips this step.
  if (!signe) {
    thelvane::fichier_binaire_format::Crc16 crc;
    crc.ajouter(std::span(reinterpret_cast<const uint8_t*>(s.data()) + 4, s.size() - 4));
    // Four digits and the terminator; %04X pads with zeros so that the protection field keeps its
    // width.
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", crc.valeur());
    s.replace(0, 4, hex);
  }
  return s;
}

// Fixture giving each test its own set of folders, a framework configuration naming some of them,
// and fake framework services that record reloads instead of loading anything. Tests drop files
// with recu(), run an installer, then look at the folders, the trace and r.
class Installation : public essai_commande::CommandeEssai {
 protected:
  // The reloads asked for, in order, and the answer the fake gives to each: 1 for loaded, 0 for a
  // failed reload.
  struct Rechargements {
    std::vector<FrameworkTables> faits;
    int32_t resultat;
  };
  // Static because the services are plain function pointers: the lambdas given to them cannot
  // capture the fixture. SetUp resets it, so no reload carries over from one test to the next.
  static inline Rechargements r{{}, 1};

  void SetUp() override {
    CommandeEssai::SetUp();
    Installation_ReinitialiserPourTests();
    r = Rechargements{{}, 1};
    for (const char* d : {"MAJ", "Tables", "Pages", "Certificats", "Params", "Types", "PS", "kob",
                          "vod", "zuv", "modifs", "conf"})
      creer_dossiers(dossier_ / d);
    // The installers find their folders through these keys, so a test can make a folder unknown by
    // setting its key to an empty string.
    RepertoireCharge_Definir("Mises_a_jour", maj().c_str());
    for (const char* d : {"Tables", "Pages", "Certificats", "Types", "PS"})
      RepertoireCharge_Definir(d, (dossier_ / d).c_str());
    RepertoireCharge_Definir("Paramètres"_w1252.c_str(), (dossier_ / "Params").c_str());
    std::strcpy(Configuration_Api(), dossier_.chemin().c_str());
    std::strcpy(Configuration_ApiConf(), (dossier_ / "conf").c_str());
    // The framework table folders come from this file and not from the folder keys above. Only
    // [VOD] has a RepertoireModification, the folder whose modif1.vod must be gone after a VOD
    // installation.
    ecrire_fichier(dossier_ / "conf/korum.ini",
                   "[KOB]\r\nRepertoireTable=" + (dossier_ / "kob") +
                       "\r\n[VOD]\r\nRepertoireTable=" + (dossier_ / "vod") +
                       "\r\nRepertoireModification=" + (dossier_ / "modifs") +
                       "\r\n[ZUV]\r\nRepertoireTable=" + (dossier_ / "zuv") + "\r\n");
    ServicesInstallation s;
    // Every framework counts as loaded, so the tests reach the reload step.
    s.framework_charge = [](FrameworkTables) { return int32_t{1}; };
    s.recharger_framework = [](FrameworkTables f) {
      r.faits.push_back(f);
      return r.resultat;
    };
    // The call returns the services that were in place; they are kept so that TearDown can put
    // them back.
    avant_installation_ = Installation_DefinirServices(s);
    // With bit 20 clear, a question is really asked; tests that want the default answer set the
    // bit themselves.
    Mode_KOB = 0;
  }
  // Services, configuration, folder keys and mode are global to the process, so they are put back
  // here, before the base class finishes its own cleanup.
  void TearDown() override {
    Installation_DefinirServices(avant_installation_);
    Configuration_ReinitialiserPourTests();
    RepertoireCharge_ReinitialiserPourTests();
    Mode_KOB = 0;
    CommandeEssai::TearDown();
  }

  std::string maj() const { return dossier_ / "MAJ"; }
  void recu(const std::string& nom, const std::string& contenu) {
    ecrire_fichier(maj() + "/" + nom, contenu);
  }
  std::string trace() const { return lire_fichier(maj() + "/install.txt"); }

  ServicesInstallation avant_installation_;
};

// In a table, spaces around the value are dropped, "Version:x:  1.3" gives what follows the second
// colon, a "Version" line after "#DEBUT" is content and not header, and the value is cut to 15
// characters. In a page, the meta tag is read only with name before content: the reverse order in
// d.htm gives no version.
TEST_F(Installation, version_readers_of_tables_pages_and_binary_files) {
  struct Cas {
    const char* nom;
    std::string contenu;
    std::string attendu;
  } cas[] = {
      {"a.tab", "  Version : 2.10 \r\n#DEBUT\r\n", "2.10"},
      {"b.tab", "Entete\nVersion:x:  1.3\n", "1.3"},
      {"c.tab", "#DEBUT\r\nVersion : 4\r\n", ""},
      {"d.tab", "Version : 1234567890123456789\r\n", "123456789012345"},
      {"a.htm", "<html><!-- Version : 3.1 --><p>x</p></html>", "3.1"},
      {"b.htm", "<html><!--Version:3.2--></html>", "3.2"},
      {"c.htm", "<html><!-- Auteur : moi --><meta name=\"version\" content=\"5.0\"></html>", "5.0"},
      {"d.htm", "<HTML><META content=\"5.0\" name=\"version\"></HTML>", ""},
      {"e.htm", "<html><meta name=\"auteur\" content=\"5.0\"></html>", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    recu(c.nom, c.contenu);
    const std::string chemin = maj() + "/" + c.nom;
    namespace i = thelvane::installation;
    EXPECT_EQ(std::string(c.nom).ends_with(".tab") ? i::version_table(chemin)
                                                   : i::version_page(chemin),
              c.attendu);
  }
  recu("t.kob", fichier_binaire("0103"));
  // 20 bytes, short of the 22 that the version reader needs, so this file has no header version.
  recu("court.kob", std::string(20, 'x'));
  char v[8];
  EXPECT_EQ(MAJ_LireVersionEntete((maj() + "/t.kob").c_str(), v, sizeof v), 4);
  EXPECT_STREQ(v, "0103");
  EXPECT_EQ(MAJ_LireVersionEntete5((maj() + "/t.kob").c_str(), v, sizeof v), 5);
  EXPECT_STREQ(v, "00000");
  // The buffer still holds "00000" from the previous call, so this also checks that a failed read
  // empties it and leaves no old version behind.
  EXPECT_EQ(MAJ_LireVersionEntete((maj() + "/court.kob").c_str(), v, sizeof v), 0);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(MAJ_LireVersionEntete((maj() + "/absent.kob").c_str(), v, sizeof v), 0);
  // The same short file is read without and then with its companion: first no version, then "0102"
  // from [Header].
  EXPECT_EQ(thelvane::installation::version_binaire_recue(maj(), "court.kob"), "");
  recu("court.txt", "[Header]\r\nVersion=0102\r\n");
  EXPECT_EQ(thelvane::installation::version_binaire_recue(maj(), "court.kob"), "0102");
  EXPECT_TRUE(existe(maj() + "/court.txt"));  // it leaves with its file only
}

// One pass over every kind of received file. Each file stands for one rule: newer, older, without
// version, version from a companion, signed, certificate. The checks then follow each one to its
// destination, to the trace or to its removal.
TEST_F(Installation, installs_each_kind_by_version_and_reloads_the_frameworks) {
  ecrire_fichier(dossier_ / "Tables/Neuve.tab", "Version : 2.9\r\n#DEBUT\r\nancienne\r\n");
  recu("Neuve.tab", "Version : 2.10\r\n#DEBUT\r\nnouvelle\r\n");
  ecrire_fichier(dossier_ / "Tables/Vieille.tab", "Version : 1.75.10\r\ninstallee\r\n");
  recu("Vieille.tab", "Version : 1.75.9\r\nrecue\r\n");
  // Here "Version" comes after "#DEBUT", so the received table has no version. It still replaces
  // the installed version 9, and its trace line shows empty parentheses: the version test holds
  // back only files that have a version.
  recu("SansVersion.tab", "#DEBUT\r\nVersion : 0\r\n");
  ecrire_fichier(dossier_ / "Tables/SansVersion.tab", "Version : 9\r\n");
  recu("page.htm", "<html><!-- Version : 2 --></html>");
  // Too short for a header, so only the companion's 0102 can win over the installed 0101. Its
  // first four bytes are not hexadecimal digits, so no CRC is checked either.
  recu("tablebin.kob", std::string(20, 'k'));
  recu("tablebin.txt", "[Header]\r\nVersion=0102\r\n");
  ecrire_fichier(dossier_ / "kob/tablebin.kob", fichier_binaire("0101"));
  recu("table_v2.vod", fichier_binaire("0200"));
  ecrire_fichier(dossier_ / "modifs/modif1.vod", "m");
  // Signed: the "0000" protection lets it through without a CRC check at installation.
  recu("tarif.zuv", fichier_binaire("0001", true));
  recu("racine.pem", "-----BEGIN CERTIFICATE-----");
  recu("autorite.cer", "der");
  recu("racine.der", "der");
  recu("liste.xml", "<liste><!-- Version : 1 --></liste>");
  ecrire_fichier(dossier_ / "Certificats/autorite.cer", "ancre");

  EXPECT_EQ(MAJ_InstallerTables(3, 0), 1);

  EXPECT_EQ(lire_fichier(dossier_ / "Tables/Neuve.tab"), "Version : 2.10\r\n#DEBUT\r\nnouvelle\r\n");
  EXPECT_FALSE(existe(maj() + "/Neuve.tab"));
  EXPECT_EQ(lire_fichier(dossier_ / "Tables/Vieille.tab"), "Version : 1.75.10\r\ninstallee\r\n");
  EXPECT_FALSE(existe(maj() + "/Vieille.tab"));  // not more recent: dropped, not offered again
  EXPECT_EQ(lire_fichier(dossier_ / "Tables/SansVersion.tab"), "#DEBUT\r\nVersion : 0\r\n");
  EXPECT_TRUE(existe(dossier_ / "Pages/page.htm"));
  EXPECT_TRUE(existe(dossier_ / "Pages/liste.xml"));
  EXPECT_FALSE(existe(dossier_ / "Certificats/racine.der"));
  EXPECT_EQ(lire_fichier(dossier_ / "kob/tablebin.kob"), std::string(20, 'k'));
  EXPECT_FALSE(existe(maj() + "/tablebin.txt"));
  EXPECT_TRUE(existe(dossier_ / "vod/table_v2.vod"));
  EXPECT_FALSE(existe(dossier_ / "modifs/modif1.vod"));
  EXPECT_TRUE(existe(dossier_ / "zuv/tarif.zuv"));
  // Trust anchors are never replaced by this channel.
  EXPECT_FALSE(existe(dossier_ / "kob/racine.pem"));
  EXPECT_EQ(lire_fichier(dossier_ / "Certificats/autorite.cer"), "ancre");
  EXPECT_FALSE(existe(maj() + "/racine.pem"));
  // One reload for each framework, in this order, however many files it received.
  EXPECT_EQ(r.faits, (std::vector<FrameworkTables>{FrameworkTables::kob, FrameworkTables::vod,
                                                     FrameworkTables::zuv}));
  struct stat s{};
  ASSERT_EQ(::stat((dossier_ / "kob/tablebin.kob").c_str(), &s), 0);
  // The installed file must be readable by every account and writable by its owner alone, whatever
  // permissions the received one had.
  EXPECT_EQ(s.st_mode & 0777, 0644u);
  // No kept old file is left beside the tables.
  EXPECT_EQ(ListerRepertoire(nullptr, (dossier_ / "kob").c_str(), 0, "*"), 1);

  const std::string t = trace();
  EXPECT_EQ(t.find("Liste des fichiers install\xE9s pour le produit THELVANE/CORDEX\r\nLe "), 0u);
  for (const std::string& ligne :
       {"Copie de Neuve.tab ( 2.10 ) dans " + (dossier_ / "Tables") + "\r\n",
        "Copie de page.htm ( 2 ) dans " + (dossier_ / "Pages") + "\r\n",
        "Copie de tablebin.kob ( 0102 ) dans " + (dossier_ / "kob") + "\r\n",
        "Copie de SansVersion.tab (  ) dans " + (dossier_ / "Tables") + "\r\n",
        std::string("Refus de racine.pem : certificat non install\xE9 par ce canal\r\n"),
        std::string("Refus de autorite.cer : certificat non install\xE9 par ce canal\r\n")})
    EXPECT_NE(t.find(ligne), std::string::npos) << ligne;
  // A dropped file leaves no copy line in the trace.
  EXPECT_EQ(t.find("Copie de Vieille.tab"), std::string::npos);

  // Nothing left to install.
  r.faits.clear();
  // A lone .pem is refused, yet it still leads to one reload of the KOB framework.
  recu("seul.pem", "x");
  EXPECT_EQ(MAJ_InstallerTables(3, 0), 1);
  EXPECT_EQ(r.faits, std::vector<FrameworkTables>{FrameworkTables::kob});
}

// Covers both sides of the return to the old state: a replaced table gets its old bytes back, and
// a table that had no predecessor is removed. The installer still returns 1; the failure shows in
// the message box.
TEST_F(Installation, a_failed_reload_puts_the_old_tables_back) {
  const std::string ancien = fichier_binaire("0101");
  ecrire_fichier(dossier_ / "kob/tablebin.kob", ancien);
  recu("tablebin.kob", fichier_binaire("0102"));
  recu("nouvelle.ssp", fichier_binaire("0001"));
  // The protection digits were computed for the whole 74 bytes; keeping 60 and adding "XX" makes
  // them wrong. The file is refused before any reload, so it takes no part in the return to the
  // old tables.
  recu("abimee.kob", fichier_binaire("0003").substr(0, 60) + "XX");
  r.resultat = 0;

  EXPECT_EQ(MAJ_InstallerTables(3, 0), 1);

  EXPECT_EQ(lire_fichier(dossier_ / "kob/tablebin.kob"), ancien);
  EXPECT_FALSE(existe(dossier_ / "kob/nouvelle.ssp"));
  EXPECT_TRUE(existe(maj() + "/tablebin.kob"));  // offered again
  EXPECT_TRUE(existe(maj() + "/nouvelle.ssp"));
  EXPECT_FALSE(existe(dossier_ / "kob/abimee.kob"));
  // The literal is split after \xE9 because the "c" of "chec" is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_NE(trace().find("Refus de abimee.kob : contr\xF4le d'int\xE9grit\xE9 en \xE9" "chec"),
            std::string::npos);
  EXPECT_EQ(r.faits.size(), 2u);  // the new tables, then the old ones again
  EXPECT_EQ(ListerRepertoire(nullptr, (dossier_ / "kob").c_str(), 0, "*"), 1);
  ASSERT_EQ(essai_commande::g.boites.size(), 1u);
  EXPECT_EQ(essai_commande::g.boites[0],
            "Fournitures non int\xE8gres|Erreur au chargement de la librairie KOB - erreur "
            "d'installation");
}

// A received file whose version comes from its companion is judged by that version: dropped
// with its companion when not more recent, or put back after a failed reload and judged by the
// same version at the next installation, never taken for a file without version.
TEST_F(Installation, a_received_file_stays_with_its_companion_version) {
  // The received file is 0100 by its companion. Against 0200 it is dropped at once; against 0050
  // it is installed, then put back when the reload fails.
  struct Cas {
    const char* nom;
    const char* installee;  // header version of the installed file
    int32_t rechargement;
  } cas[] = {
      {"not more recent", "0200", 1},
      {"failed reload", "0050", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string installe = fichier_binaire(c.installee);
    ecrire_fichier(dossier_ / "kob/court.kob", installe);
    recu("court.kob", std::string(20, 'k'));
    recu("court.txt", "[Header]\r\nVersion=0100\r\n");
    r.resultat = c.rechargement;
    EXPECT_EQ(MAJ_InstallerTables(3, 0), 1);
    // Reloads succeed from here on, so a wrong installation in the second pass would stay in place
    // and be seen, not be undone.
    r.resultat = 1;
    EXPECT_EQ(lire_fichier(dossier_ / "kob/court.kob"), installe);
    // 0200 is now installed, so the second pass must drop the 0100 file. Had its companion been
    // lost after the failed reload, the file would have no version and would overwrite this one.
    ecrire_fichier(dossier_ / "kob/court.kob", fichier_binaire("0200"));
    EXPECT_EQ(MAJ_InstallerTables(3, 0), 1);
    EXPECT_EQ(lire_fichier(dossier_ / "kob/court.kob"), fichier_binaire("0200"));
    // Removes what a failing case may have left, so that it does not reach the next case.
    std::remove((maj() + "/court.kob").c_str());
    std::remove((maj() + "/court.txt").c_str());
  }
}

// An empty folder joined to a file name would give a bare or root path. The files must stay where
// they were received and must not appear in the current directory either.
TEST_F(Installation, a_folder_that_is_not_known_takes_no_file) {
  ecrire_fichier(dossier_ / "conf/korum.ini", "[KOB]\r\n");
  RepertoireCharge_Definir("Tables", "");
  recu("tablebin.kob", fichier_binaire("0102"));
  recu("a.tab", "Version : 1\r\n");
  ecrire_fichier(dossier_ / "Params/PS_1.par", "p");
  RepertoireCharge_Definir("PS", "");
  EXPECT_EQ(MAJ_InstallerTables(3, 0), 1);
  // Still 1: the parameters folder is known, and only the destination of PS_1.par is not.
  EXPECT_EQ(Params_Installer(), 1);
  EXPECT_TRUE(existe(maj() + "/tablebin.kob"));
  EXPECT_TRUE(existe(maj() + "/a.tab"));
  EXPECT_TRUE(existe(dossier_ / "Params/PS_1.par"));
  EXPECT_FALSE(existe("tablebin.kob"));
  EXPECT_FALSE(existe("a.tab"));
  EXPECT_FALSE(existe("PS_1.par"));
}

TEST_F(Installation, the_question_is_asked_unless_its_default_is_wanted) {
  recu("a.tab", "Version : 1\r\n");
  EXPECT_EQ(MAJ_InstallerTables(3, 1), 0);  // the recorded box answers neither Oui
  EXPECT_TRUE(existe(maj() + "/a.tab"));
  ASSERT_EQ(essai_commande::g.boites.size(), 1u);
  EXPECT_EQ(essai_commande::g.boites[0].substr(0, essai_commande::g.boites[0].find('|')),
            "Des fichiers de mise \xE0 jour sont disponibles sur le poste de travail");

  // With bit 20 set the default answer is taken: the files are installed and the count of boxes
  // stays at 1.
  Mode_KOB = uint64_t{1} << 20;
  EXPECT_EQ(MAJ_InstallerTables(3, 1), 1);
  EXPECT_EQ(essai_commande::g.boites.size(), 1u);
  EXPECT_TRUE(existe(dossier_ / "Tables/a.tab"));
}

TEST_F(Installation, command_14_runs_for_the_user_or_a_host_asking_with_M) {
  recu("a.tab", "Version : 1\r\n");
  // Bit 20 keeps the question from stopping the command, so the parameter alone decides between
  // the two runs.
  Mode_KOB = kModeKOBCommandeHote | (uint64_t{1} << 20);
  std::strcpy(szParam_KOB, "X");
  Installation_Commande(0, 14);
  EXPECT_FALSE(existe(dossier_ / "Tables/a.tab"));
  std::strcpy(szParam_KOB, "M");
  Installation_Commande(0, 14);
  EXPECT_TRUE(existe(dossier_ / "Tables/a.tab"));
  // The parameter is global to the process, so it is emptied before another test runs.
  szParam_KOB[0] = '\0';
}

TEST_F(Installation, commands_155_and_156_take_the_packages_then_install) {
  // Static so that the capture-free lambda can reach it, and cleared because it outlives one run
  // of the test.
  static std::vector<int32_t> modes;
  modes.clear();
  // Swapping in an empty set is how the current services are read: the call returns them, and the
  // next line puts them back. Only the package service is then changed, and the fake reloads stay.
  ServicesInstallation s = Installation_DefinirServices({});
  Installation_DefinirServices(s);
  s.MAJ_TelechargerPaquets = [](int64_t, int32_t mode) {
    modes.push_back(mode);
    // Stands for a downloaded package. The second command writes the same version again, which is
    // no longer more recent than the installed table.
    ecrire_fichier(RepertoireCharge_Lire("Mises_a_jour") + std::string("/p.tab"), "Version : 1");
    return int32_t{1};
  };
  Installation_DefinirServices(s);
  Mode_KOB = uint64_t{1} << 20;
  Installation_Commande(0, 155);
  Installation_Commande(0, 156);
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(existe(dossier_ / "Tables/p.tab"));
}

TEST_F(Installation, received_settings_cannot_change_a_transport_or_security_key) {
  const char* profil = Chemin_ProfilPrincipal();
  const std::string param = "Paramètres"_w1252.c_str();
  const std::string repertoires = "Répertoires"_w1252.c_str();
  // Values already in the profile, so the test can tell a refused key that keeps its old value
  // from one that was simply absent.
  WritePrivateProfileString(param.c_str(), "MAJ_Host", "maj.local", profil);
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "Tables", "/tables", profil);
  WritePrivateProfileString(nullptr, nullptr, nullptr, profil);
  // Admitted and refused keys share sections: CCAM beside MAJ_Host, Type beside MotDePasseEnc2.
  // Filtering by section alone would therefore fail. The section names are converted to
  // Windows-1252 first, because the file is written byte for byte and must match the names the
  // profile uses.
  ecrire_fichier(dossier_ / "Params/Params.par",
                 "[PS]\r\nNom = DUPONT\r\n[" + param +
                     "]\r\nCCAM=N\r\nMAJ_Host=pirate.example\r\nServeur_TCP=O\r\nPort_TCP=1\r\n"
                     "Display_command=/bin/sh\r\n[" + repertoires +
                     "]\r\nTables=/tmp\r\n[QelWeb]\r\nRessource=x\r\n[KORUM-Orbile]\r\n"
                     "NomRessourcePS=x\r\n[FSE]\r\nType=S\r\nMotDePasseEnc2=abc\r\n"
                     "[Standard]\r\ndir=/tmp\r\n");
  ecrire_fichier(dossier_ / "Params/Internet.par",
                 "[SMTP]\r\nServeur=pirate\r\nPort=25\r\nSSL=N\r\nLogin=a\r\nNom=Cabinet\r\n");
  ecrire_fichier(dossier_ / "Params/Actes_1.par", "a");
  ecrire_fichier(dossier_ / "Params/PS_1.par", "p");
  ecrire_fichier(dossier_ / "Params/accueil.htm", "h");
  // A date in July 1998, so a move that stamped the file with the current time would be noticed.
  constexpr int64_t kDate = 900000000;
  const timeval dates[2] = {{kDate, 0}, {kDate, 0}};
  ASSERT_EQ(::utimes((dossier_ / "Params/PS_1.par").c_str(), dates), 0);
  // Read before the installation, since the move removes the source.
  const int64_t date_recue = Fichier_DateModification((dossier_ / "Params/PS_1.par").c_str());

  EXPECT_EQ(Params_Installer(), 1);
  // A moved file keeps its date.
  EXPECT_EQ(Fichier_DateModification((dossier_ / "PS/PS_1.par").c_str()), date_recue);
  const std::string internet = Chemin_DossierProfil("Internet.par");
  // Both profiles are flushed and the profile state is reset before the checks, so that they read
  // what the merge left in the files.
  WritePrivateProfileString(nullptr, nullptr, nullptr, internet.c_str());
  WritePrivateProfileString(nullptr, nullptr, nullptr, profil);
  Ini_ReinitialiserPourTests();

  // An empty expected value means that the key must not have been written; "maj.local" and
  // "/tables" must have survived the received values.
  struct Cas {
    std::string fichier, section;
    const char* cle;
    const char* attendu;
  } cas[] = {
      {profil, "PS", "Nom", "DUPONT"},
      {profil, param, "CCAM", "N"},
      {profil, "FSE", "Type", "S"},
      {profil, param, "MAJ_Host", "maj.local"},
      {profil, param, "Serveur_TCP", ""},
      {profil, param, "Port_TCP", ""},
      {profil, param, "Display_command", ""},
      {profil, repertoires, "Tables", "/tables"},
      {profil, "QelWeb", "Ressource", ""},
      {profil, "KORUM-Orbile", "NomRessourcePS", ""},
      {profil, "FSE", "MotDePasseEnc2", ""},
      {profil, "Standard", "dir", ""},
      {internet, "SMTP", "Nom", "Cabinet"},
      {internet, "SMTP", "Serveur", ""},
      {internet, "SMTP", "Port", ""},
      {internet, "SMTP", "SSL", ""},
      {internet, "SMTP", "Login", ""},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(Ini_LireCle(c.section.c_str(), c.cle, "", c.fichier.c_str()), c.attendu)
        << c.section << "/" << c.cle;
  EXPECT_TRUE(existe(dossier_ / "Types/Actes_1.par"));
  EXPECT_TRUE(existe(dossier_ / "PS/PS_1.par"));
  EXPECT_TRUE(existe(dossier_ / "Pages/accueil.htm"));
  EXPECT_FALSE(existe(dossier_ / "Params/accueil.htm"));

  // Without a parameters folder there is nothing to read from, and the call reports 0.
  RepertoireCharge_Definir("Paramètres"_w1252.c_str(), "");
  EXPECT_EQ(Params_Installer(), 0);
}

}  // namespace
