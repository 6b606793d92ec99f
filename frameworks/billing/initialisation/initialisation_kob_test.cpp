// The start and end of kobosx over a whole installation made by our builders: korum.ini, the
// norm's dictionary and tables, the signed scripts, our CPS card's PKCS#11 module stand-in, and
// our reader-access manager when the case installs it. The framework's objects run in this
// process; its siblings are the built ones of out/lib.
#include "initialisation_kob.h"
#include "cle_integrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cadre_operation.h"
#include "chargement.h"
#include "client_trelm.h"
#include "essai_kob.h"
#include "gestion_cartes.h"
#include "lecteur_parc.h"
#include "liaison_kob.h"
#include "module_pkcs11_essai.h"
#include "pont_script.h"
#include "reglages_carte.h"
#include "recherches/recherches_lecteur.h"
#include "scripts_kob.h"
#include "support_test.h"
#include "trelm_kob.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Builds the path under the fixtures folder without checking it; a missing file shows only when
// the caller reads it.
std::string genere(const std::string& chemin) {
  return thelvane::test::dossier_fixtures() + "/" + chemin;
}

// One installation under a temporary system root.
class Installation {
 public:
  // Lays out a complete tables folder, an empty working folder and the PKCS#11 module under one
  // root, so a test spoils only what it is about. The argument swaps the source of scripts.kob
  // alone; the dictionary, the tables and the installation scripts stay the same.
  explicit Installation(const std::string& scripts = "scripts/metier/scripts.kob") {
    tables_ = racine_ / "tables";
    travail_ = racine_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    thelvane::test::installer_module_pkcs11(racine_.chemin());
    // The pairs are source and destination: sources sit in several fixture subfolders but all land
    // flat in the tables folder, under the names on the right.
    for (const auto& [source, nom] :
         std::vector<std::pair<std::string, std::string>>{
             {"norme/tablebin.kob", "tablebin.kob"},
             {"norme/tablebin.smc", "tablebin.smc"},
             {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
             {"scripts/installation/scripts.sms", "scripts.sms"},
             {scripts, "scripts.kob"}})
      ecrire_fichier(tables_ + "/" + nom, lire_fichier(genere(source)));
  }

  // korum.ini: the common keys, then `kob` keys and further sections as given.
  std::string korum(const std::string& cles_kob = "", const std::string& autres = "",
                    bool repertoire_table = true, bool repertoire_travail = true) const {
    // The section order matters to the tests that edit this text later: inserting before "[kob]"
    // adds a key to [commun], inserting before "[mgc]" adds one to [kob], and appending adds one
    // to [mgc] as long as `autres` is empty. RepertoireTable in [commun] is written whatever the
    // flags say; `repertoire_table` governs only the key in [kob].
    std::string texte = "[commun]\r\nRepertoireTable=" + tables_ + "\r\n";
    if (repertoire_travail) texte += "RepertoireTravail=" + travail_ + "\r\n";
    texte += "FichierCleSignature=" + genere("cles/essai.pub") + "\r\n[kob]\r\n";
    if (repertoire_table) texte += "repertoiretable=" + tables_ + "\r\n";
    texte += cles_kob + "[mgc]\r\nRepertoireConfigTrace=" + racine_.chemin() + "\r\n" + autres;
    const std::string chemin = racine_ / "korum.ini";
    ecrire_fichier(chemin, texte);
    return chemin;
  }

  // Links the two built manager frameworks into the temporary root and writes `table` as its
  // trelm.ini. Call it before KOB_InitLIB2, and once per installation, since creating a link that
  // already exists throws.
  void installer_trelm(const std::string& table) const {
    thelvane::test::creer_dossiers(racine_ / "Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_DOSSIER) + "/" + nom + ".framework",
                                   racine_ / "Library/Frameworks" + "/" + nom + ".framework");
    ecrire_fichier(racine_ / "Library/Preferences/trelm.ini", table);
  }

  const std::string& travail() const { return travail_; }
  std::string scripts() const { return tables_ + "/scripts.kob"; }

 private:
  thelvane::test::RacineTemporaire racine_;
  std::string tables_;
  std::string travail_;
};

// The live bytes of the common allocator, read in the bound kobcommonosx.
uint64_t memoire_allouee() {
  // Reads the counter as a data symbol of the library, so the figure is that of the copy bound in
  // this process. Tests compare two readings, one before and one after a start, rather than
  // expecting an absolute value.
  void* commun = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::plateforme::chemin_framework(kob::test::dossier_frameworks(), "kobcommonosx"));
  const auto* compteur =
      static_cast<const uint64_t*>(thelvane::plateforme::symbole(commun, "ulMemAllouee"));
  // The value is copied out before the library is closed, because the pointer leads into the
  // library's own data. A symbol that is not found reads as 0.
  const uint64_t valeur = compteur != nullptr ? *compteur : 0;
  thelvane::plateforme::fermer_bibliotheque(commun);
  return valeur;
}

class Initialisation : public ::testing::Test {
 protected:
  // The framework's state belongs to the process, not to the fixture, so a case that ends while
  // still initialised, by design or after a failed ASSERT, is ended here. The state test avoids a
  // termination that would only answer 0xF690.
  void TearDown() override {
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    // The framework's trace switch outlives a termination; each case starts with it off.
    kob::activer_trace(false);
  }
  // Built before the test body and destroyed after TearDown, so the siblings are still held when
  // TearDown ends the framework.
  kob::test::Lie lie_;
};

// Each row is a fresh installation with one korum.ini setting changed. The rows bracket the
// limits: a delay of 999 with 99 repetitions is accepted, while 0, 1000 and 100 repetitions are
// refused. With neither directory the answer is 0xF680, so the tables directory's error wins over
// the working directory's 0xF6F1.
TEST_F(Initialisation, gives_the_status_of_each_korum_case) {
  struct Cas {
    const char* nom;
    std::string kob;
    bool table;
    bool travail;
    uint16_t attendu;
  } const cas[] = {
      {"complete", "", true, true, 0},
      {"no_tables_directory", "", false, true, 0xF680},
      {"no_directory_at_all", "", false, false, 0xF680},
      {"no_working_directory", "", true, false, 0xF6F1},
      {"delay_0", "tempoaccesfichier=0\r\n", true, true, 0xFF2A},
      {"delay_1000", "tempoaccesfichier=1000\r\n", true, true, 0xFF2A},
      {"repetitions_100", "repetitionaccesfichier=100\r\n", true, true, 0xFF2A},
      {"delay_with_a_letter", "tempoaccesfichier=8a0\r\n", true, true, 0xFF2A},
      {"delay_999_repetitions_99", "tempoaccesfichier=999\r\nrepetitionaccesfichier=99\r\n", true,
       true, 0},
      {"test_certificates_2", "CertificatsDebug=2\r\n", true, true, 0xFFFF},
      {"test_certificates_0", "CertificatsDebug=0\r\n", true, true, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Installation installation;
    const std::string korum = installation.korum(c.kob, "", c.table, c.travail);
    EXPECT_EQ(KOB_InitLIB2(korum.c_str()), c.attendu);
    // A refused start must put the state back to 0xF600, the value for "not initialised", whatever
    // status it returned.
    EXPECT_EQ(kob::etat_initialisation().usEtatInitialisation, c.attendu == 0 ? 0 : 0xF600);
    if (c.attendu == 0) {
      EXPECT_EQ(KOB_TermLIB(), 0);
    }
    // An ASSERT, unlike the EXPECTs above, stops the remaining rows: they would start from a
    // binding that is already in error.
    ASSERT_EQ(KOB_getStatuslibrairieExtern(), 0);
  }
}

// The 64 digits give 32 bytes, 00 first and 1F last, which is what the two ends are checked
// against; the digits mix lower and upper case, and both are accepted. A value that is too short
// or not hexadecimal fails the start and leaves the default key in place. The default row follows
// the configured one, so it also shows that a configured key does not survive into the next start.
TEST_F(Initialisation, reads_the_invoice_integrity_key) {
  const std::string cle = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";
  struct Cas {
    const char* nom;
    std::string kob;
    uint16_t attendu;
    uint8_t premier, dernier;
  } const cas[] = {
      {"set", "CleIntegriteFactures=" + cle + "\r\n", 0, 0x00, 0x1F},
      {"default", "", 0, 0xDF, 0x27},
      {"too_short", "CleIntegriteFactures=0001\r\n", 0xFFFF, 0xDF, 0x27},
      {"not_hexadecimal", "CleIntegriteFactures=" + std::string(64, 'g') + "\r\n", 0xFFFF, 0xDF,
       0x27},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Installation installation;
    EXPECT_EQ(KOB_InitLIB2(installation.korum(c.kob).c_str()), c.attendu);
    EXPECT_EQ(kob::cle_integrite()[0], c.premier);
    EXPECT_EQ(kob::cle_integrite()[kob::LG_CLE_INTEGRITE - 1], c.dernier);
    if (c.attendu == 0) {
      EXPECT_EQ(KOB_TermLIB(), 0);
    }
  }
}

// The card layer's settings from korum.ini's [mgc] section: the test authority's anchors
// (tools/autorite_cartes) from the file FichierAncres names, the test mode, the fixed keys of key
// type 5. A file that cannot be read or holds a bad line leaves no anchor and the start goes on;
// a bad fixed key keeps the default; the traces name the file, never a key's value.
TEST_F(Initialisation, takes_the_card_layers_anchors_test_mode_and_fixed_keys_from_korum) {
  const std::string ancres = lire_fichier(genere("cartes_authentifiees/ancres.txt"));
  // Takes 32 characters from the test anchor's line as a sample to look for in the traces: 13
  // skips the searched name with its space, and 17 more characters are passed over before the
  // sample begins.
  const std::string modulus_test = ancres.substr(ancres.find("CarteAESTest ") + 13 + 17, 32);
  // The defaults are copied before the loop, since a row may replace the fixed keys and later rows
  // expect these values back.
  const std::vector<uint8_t> defaut(carte::cle_fixe_v1(0).begin(), carte::cle_fixe_v1(0).end());
  const std::vector<uint8_t> defaut_14(carte::cle_fixe_v1(14).begin(), carte::cle_fixe_v1(14).end());
  thelvane::test::DossierTemporaire dossier;
  const std::string bon = dossier / "ancres.txt", mauvais = dossier / "mauvaises.txt";
  ecrire_fichier(bon, ancres);
  // The authority's file with one modulus a digit short.
  std::string faux = ancres;
  // Searching from size - 2 steps over the final newline and finds the one ending the line before
  // last; the character just before it is removed. With "ab\ncd\nef\n" (9 characters) the newline
  // found is at 5 and the "d" at 4 goes.
  faux.erase(faux.rfind('\n', faux.size() - 2) - 1, 1);
  ecrire_fichier(mauvais, faux);
  struct Cas {
    const char* nom;
    std::string mgc;
    bool ancres, essai;
    std::vector<uint8_t> cle, cle_14;
    const char* trace;
  } const cas[] = {
      {"nothing_set", "", false, false, defaut, defaut_14, nullptr},
      {"anchors_and_test_mode",
       "FichierAncres=" + bon + "\r\nModeEssaiAuthentification=1\r\nCleFixeType5=0102030405060708\r\n"
       "CleFixeType5Masque14=0A0B0C0D\r\n",
       true, true, {1, 2, 3, 4, 5, 6, 7, 8}, {10, 11, 12, 13}, "Ancres lues de "},
      {"test_mode_off", "FichierAncres=" + bon + "\r\nModeEssaiAuthentification=0\r\n", true, false, defaut,
       defaut_14, nullptr},
      {"bad_anchor_line", "FichierAncres=" + mauvais + "\r\nModeEssaiAuthentification=1\r\n", false, true, defaut,
       defaut_14, " invalide : aucune ancre"},
      {"unreadable_file", "FichierAncres=" + dossier / "absent.txt" + "\r\n", false, false, defaut,
       defaut_14, " illisible : aucune ancre"},
      {"bad_fixed_keys", "CleFixeType5=01020304050607\r\nCleFixeType5Masque14=0A0B0C0G\r\n", false, false, defaut,
       defaut_14, "Cle CleFixeType5 de la section mgc invalide : cle par defaut"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The siblings bound again (the last termination let them go) before the trace slot is taken.
    kob::test::Lie lie;
    // Each row begins from reset settings, so the keys and anchors set by one row cannot pass for
    // the result of the next.
    carte::retablir_reglages_carte();
    Installation installation;
    const std::string korum = installation.korum();
    // [mgc] is the last section of this korum.ini, so the appended keys belong to it.
    ecrire_fichier(korum, lire_fichier(korum) + c.mgc);
    {
      kob::test::CaptureTraces traces;
      const uint16_t statut = KOB_InitLIB2(korum.c_str());
      // 0xFF22 is a warning about the card-management traces, not a failure: the framework is up
      // and the checks below hold in either case.
      EXPECT_TRUE(statut == 0 || statut == 0xFF22) << std::hex << statut;
      bool trace = false;
      for (const auto& l : traces.lignes()) {
        // Every captured line is searched, not just the expected one, so a value written by any
        // step of the start is caught.
        EXPECT_EQ(l.texte.find(modulus_test), std::string::npos) << "an anchor's modulus traced: " << l.texte;
        EXPECT_EQ(l.texte.find("0102030405060708"), std::string::npos) << "a fixed key traced: " << l.texte;
        if (c.trace != nullptr && l.texte.find(c.trace) != std::string::npos) trace = true;
      }
      if (c.trace != nullptr) {
        EXPECT_TRUE(trace) << c.trace;
      }
    }
    // The anchors are all or nothing: mauvaises.txt spoils a single line, yet all five roles must
    // come out undefined.
    for (const carte::RoleAncre r : {carte::RoleAncre::carte_valid, carte::RoleAncre::carte_reelle,
                                     carte::RoleAncre::carte_test, carte::RoleAncre::carte_aes_reelle,
                                     carte::RoleAncre::carte_aes_test})
      EXPECT_EQ(carte::ancre(r).definie, c.ancres) << static_cast<int>(r);
    EXPECT_EQ(carte::mode_essai_authentification(), c.essai);
    // In bad_fixed_keys the first key has 7 bytes where 8 are expected and the other holds a G;
    // each must leave its own default untouched.
    EXPECT_EQ(std::vector<uint8_t>(carte::cle_fixe_v1(0).begin(), carte::cle_fixe_v1(0).end()), c.cle);
    EXPECT_EQ(std::vector<uint8_t>(carte::cle_fixe_v1(14).begin(), carte::cle_fixe_v1(14).end()), c.cle_14);
    EXPECT_EQ(KOB_TermLIB(), 0);
  }
  // The last row's settings would otherwise carry over to the tests that follow in this process.
  carte::retablir_reglages_carte();
}

// Two refusals are told apart: 0xF623 for scripts whose version is too low and 0xF6F4 for scripts
// that give none. After any refusal the script context and the first script slot must be null
// again, as the start undoes what it had loaded.
TEST_F(Initialisation, refuses_business_scripts_that_are_too_old_or_give_no_version) {
  struct Cas {
    const char* scripts;
    uint16_t attendu;
  } const cas[] = {{"scripts/metier_0799/scripts.kob", 0xF623},
                   {"scripts/metier_sans_version/scripts.kob", 0xF6F4},
                   {"scripts/kobosx/scripts.kob", 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.scripts);
    Installation installation(c.scripts);
    const uint16_t statut = KOB_InitLIB2(installation.korum().c_str());
    // In this table an `attendu` of 0 does not mean success: it marks the row where any failing
    // status will do.
    if (c.attendu == 0)
      EXPECT_NE(statut, 0);  // a file without the business modules: the script host's status
    else
      EXPECT_EQ(statut, c.attendu);
    EXPECT_EQ(kob::etat_scripts().jsScriptKOB[0], nullptr);
    EXPECT_EQ(kob::environnement_scripts().contextJS, nullptr);
  }
}

// The descriptors open in this process.
std::size_t descripteurs_ouverts() {
  // The listing itself opens a descriptor and counts it. That extra one is in every reading, so
  // comparing two readings still works.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Each row damages scripts.kob in one way and expects its own refusal; a file cut in half and a
// file with one changed byte share 0xF633. Memory and descriptors must return to their earlier
// figures, and the same korum.ini must start again once the file is restored.
TEST_F(Initialisation, a_damaged_scripts_file_fails_the_start_and_leaves_nothing_open) {
  Installation installation;
  const std::string korum = installation.korum();
  const std::string intact = lire_fichier(installation.scripts());
  // The rows cut at byte 20 and at the middle; a very short file would make those cuts fall in the
  // same region and blur the statuses.
  ASSERT_GT(intact.size(), 1000u);
  std::string forge = intact;
  // One bit in the middle changes while the length stays the same, so only a check of the content
  // can notice it.
  forge[forge.size() / 2] ^= 0x01;
  std::string mal_nomme = intact;
  // The replacement has the same 11 characters, so nothing after the name moves and only the name
  // recorded inside the file differs from the file's own.
  mal_nomme.replace(mal_nomme.find("scripts.kob"), 11, "scripts.kox");
  struct Cas {
    const char* nom;
    bool present;
    std::string contenu;
    uint16_t attendu;
  } const cas[] = {
      {"missing", false, "", 0xF613},
      {"header_cut", true, intact.substr(0, 20), 0xF643},
      {"cut_in_half", true, intact.substr(0, intact.size() / 2), 0xF633},
      {"one_byte_forged", true, forge, 0xF633},
      {"misnamed", true, mal_nomme, 0xF663},
  };
  // A first start and end, so that what the first start keeps for the process is counted.
  ASSERT_EQ(KOB_InitLIB2(korum.c_str()), 0);
  ASSERT_EQ(KOB_TermLIB(), 0);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    fs::remove(installation.scripts());
    if (c.present) ecrire_fichier(installation.scripts(), c.contenu);
    // Both readings are taken after the damaged file is written and right before the start, so
    // that they measure the start alone.
    const uint64_t memoire = memoire_allouee();
    const std::size_t descripteurs = descripteurs_ouverts();
    EXPECT_EQ(KOB_InitLIB2(korum.c_str()), c.attendu);
    EXPECT_EQ(kob::etat_initialisation().usEtatInitialisation, 0xF600);
    EXPECT_EQ(kob::environnement_scripts().contextJS, nullptr);
    EXPECT_EQ(memoire_allouee(), memoire);
    EXPECT_EQ(descripteurs_ouverts(), descripteurs);
    // Nothing was left to end; a new start with the file mended is a whole one.
    EXPECT_EQ(KOB_TermLIB(), 0xF690);
    ecrire_fichier(installation.scripts(), intact);
    EXPECT_EQ(KOB_InitLIB2(korum.c_str()), 0);
    EXPECT_EQ(KOB_TermLIB(), 0);
  }
}

// The path of the sequence file comes from korum.ini, so a call can write a line only while that
// path is known. This decides which beginnings and ends appear below.
TEST_F(Initialisation, the_call_sequence_file_shows_which_ends_were_reached) {
  Installation installation;
  const std::string fichier = installation.travail() + "/cinematique.txt";
  const std::string korum = installation.korum();
  std::string texte = lire_fichier(korum);
  // Placed before "[kob]", the key becomes the last one of [commun].
  texte.insert(texte.find("[kob]"), "fichiertrace=" + fichier + "\r\n");
  ecrire_fichier(korum, texte);
  // The kind and name of kobosx's own lines (the exchange sessions write theirs into the same
  // file), without their time stamps.
  auto lignes = [&] {
    std::vector<std::string> v;
    // A missing file reads as empty and gives no lines, so the last check holds whether the failed
    // start created the file or not.
    std::string contenu = existe(fichier) ? lire_fichier(fichier) : "";
    for (std::size_t debut = 0; debut < contenu.size();) {
      const std::size_t fin = contenu.find('\n', debut);
      const std::string ligne = contenu.substr(debut, fin - debut);
      // Drops everything up to the first tab, the time stamp, and keeps the rest: "FIN
      // \tKOB_InitLIB2". The filter below then wants a tab right before "KOB_", which leaves out
      // the other writers' lines.
      const std::string sans_heure = ligne.substr(ligne.find('\t') + 1);
      if (sans_heure.find("\tKOB_") != std::string::npos) v.push_back(sans_heure);
      debut = fin + 1;
    }
    return v;
  };
  using V = std::vector<std::string>;
  ASSERT_EQ(KOB_InitLIB2(korum.c_str()), 0);
  // The first start has no beginning line, since it had not yet read the path when it was entered.
  EXPECT_EQ(lignes(), (V{"FIN  \tKOB_InitLIB2"}));
  EXPECT_EQ(KOB_InitLIB2(korum.c_str()), 0xF670);
  EXPECT_EQ(KOB_TermLIB(), 0);
  // The refused second start leaves both its lines, because the path was already known when it was
  // entered. The termination leaves only its beginning.
  EXPECT_EQ(lignes(), (V{"FIN  \tKOB_InitLIB2", "DEBUT\tKOB_InitLIB2", "FIN  \tKOB_InitLIB2",
                         "DEBUT\tKOB_TermLIB"}));
  // A start that fails after naming the file writes no end line.
  fs::remove(fichier);
  std::string echec = lire_fichier(korum);
  // Inserted before "[mgc]", the bad value lands in [kob] and makes the start fail after [commun]
  // has named the file.
  echec.insert(echec.find("[mgc]"), "CertificatsDebug=2\r\n");
  ecrire_fichier(korum, echec);
  EXPECT_EQ(KOB_InitLIB2(korum.c_str()), 0xFFFF);
  EXPECT_EQ(lignes(), V{});
}

// The value is compared whole: "1 " with a trailing space and "11" leave the traces off, with no
// error. The start succeeds in each case, so the switch itself has to be checked.
TEST_F(Initialisation, only_exactly_1_switches_the_traces_on) {
  struct Cas {
    const char* valeur;
    bool active;
  } const cas[] = {{"1 ", false}, {"11", false}, {"0", false}, {"1", true}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.valeur);
    // A start that does not ask for traces need not turn them off, so the switch is cleared before
    // each row.
    kob::activer_trace(false);
    Installation installation;
    const std::string korum = installation.korum();
    std::string texte = lire_fichier(korum);
    texte.insert(texte.find("[kob]"), std::string("ActivationTracesLog4c=") + c.valeur + "\r\n");
    ecrire_fichier(korum, texte);
    const uint16_t statut = KOB_InitLIB2(korum.c_str());
    EXPECT_TRUE(statut == 0 || statut == 0xFF22) << std::hex << statut;
    EXPECT_EQ(kob::trace_active(), c.active);
    EXPECT_EQ(KOB_TermLIB(), 0);
  }
}

// The size is the key times 102400: 2 gives 204800, and 41943 gives 4294963200, which is 4096
// short of 2^32. 41954 would give 4296089600, which wraps to 1122304 in 32 bits, so it must be
// refused with 0xF6F3, as a negative number is.
TEST_F(Initialisation, sizes_the_script_runtime_from_korum_in_units_of_102400_bytes) {
  struct Cas {
    const char* cle;
    uint16_t attendu;
    uint32_t octets;
  } const cas[] = {
      {"tailleruntime=2\r\n", 0, 204800},
      {"tailleruntime=41943\r\n", 0, 41943u * 102400u},  // the largest that 32 bits hold
      {"tailleruntime=41954\r\n", 0xF6F3, 0},            // would wrap to about 1 MB
      {"tailleruntime=-5\r\n", 0xF6F3, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cle);
    // Cleared first, because the size persists between starts; the refused rows then show that no
    // size was stored.
    kob::etat_scripts().ulTailleRuntime = 0;
    Installation installation;
    EXPECT_EQ(KOB_InitLIB2(installation.korum(c.cle).c_str()), c.attendu);
    EXPECT_EQ(kob::etat_scripts().ulTailleRuntime, c.octets);
    if (c.attendu == 0) {
      EXPECT_EQ(KOB_TermLIB(), 0);
    }
  }
}

TEST_F(Initialisation, init_init_term_term_term_gives_the_counted_results) {
  Installation installation;
  const std::string korum = installation.korum();
  EXPECT_EQ(KOB_InitLIB2(korum.c_str()), 0);
  kob::setAjoutSigCPSAppele(1);
  {
    // The second start changes nothing but the signature flag, and its end lines say so.
    kob::test::CaptureTraces capture;
    EXPECT_EQ(KOB_InitLIB2(korum.c_str()), 0xF670);
    EXPECT_TRUE(capture.contient(
        "usEtatInitialisation = 0x0000, usEtatTRELM = 0x8FFF, usResultat = 0xF670"));
    EXPECT_TRUE(capture.contient("usIAInitialisation << OUT"));
  }
  EXPECT_EQ(kob::getAjoutSigCPSAppele(), 0);
  EXPECT_EQ(kob::etat_initialisation().usEtatInitialisation, 0);
  // One termination is enough after two starts: the refused start took no extra hold on the
  // framework, and the next termination finds nothing to end.
  EXPECT_EQ(KOB_TermLIB(), 0);
  EXPECT_EQ(KOB_TermLIB(), 0xF690);
  EXPECT_EQ(KOB_TermLIB(), 0xF690);
}

// The comparison is exact, so each file holds the bare version with no newline or terminating
// zero. 11.adm reads "0000" here, where the reader-access manager is not installed; with it
// installed, the session test further down expects the manager's own version.
TEST_F(Initialisation, writes_the_component_version_files) {
  Installation installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  struct Cas {
    const char* fichier;
    const char* version;
  } const cas[] = {{"44.adm", "0812"}, {"91.adm", "0800"}, {"29.adm", "0812"},
                   {"11.adm", "0000"}, {"92.adm", "0304"},
                   {"157.adm", "5.0"}};  // the PKCS#11 module's own version
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.fichier);
    ASSERT_TRUE(existe(installation.travail() + "/" + c.fichier));
    EXPECT_EQ(lire_fichier(installation.travail() + "/" + c.fichier), c.version);
  }
  // Only the presence of this file is checked, not what it holds.
  EXPECT_TRUE(existe(installation.travail() + "/9.adm"));
}

TEST_F(Initialisation, a_failed_start_leaves_nothing_allocated_nor_started) {
  Installation installation;
  // Read after the installation is laid out and before the start, so the comparison covers the
  // failed start alone.
  const uint64_t avant = memoire_allouee();
  EXPECT_EQ(KOB_InitLIB2(installation.korum("CertificatsDebug=2\r\n").c_str()), 0xFFFF);
  EXPECT_EQ(memoire_allouee(), avant);
  EXPECT_EQ(kob::etat_initialisation().pcRepertoireTravail, nullptr);
  EXPECT_EQ(kob::etat_kob().pcRepertoireTables, nullptr);
  EXPECT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 0);
  EXPECT_FALSE(carte::trelm_ouvert());
  // And it can simply be repeated.
  EXPECT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
}

// The list has 4 pairs without traces and 5 with them. The additional pair goes first, not last,
// so the position of the other pairs depends on the trace switch and code should look them up by
// key.
TEST_F(Initialisation, hands_the_card_management_4_or_5_pairs) {
  Installation installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  EXPECT_EQ(kob::etat_kob().init_liste.lNombre, 4);
  EXPECT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 1);
  ASSERT_EQ(KOB_TermLIB(), 0);
  EXPECT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 0);

  Installation avec_traces;
  const std::string korum = avec_traces.korum();
  std::string texte = lire_fichier(korum);
  texte.insert(texte.find("[kob]"), "ActivationTracesLog4c=1\r\n");
  ecrire_fichier(korum, texte);
  const uint16_t avec = KOB_InitLIB2(korum.c_str());
  EXPECT_TRUE(avec == 0 || avec == 0xFF22) << std::hex << avec;
  EXPECT_EQ(kob::etat_kob().init_liste.lNombre, 5);
  EXPECT_STREQ(kob::etat_kob().init_liste.paires[0].cle, "log4c_config");
}

// The manager is optional: without it the start still returns 0, its state stays at 0x8FFF and the
// reader table is empty.
TEST_F(Initialisation, starts_without_the_reader_access_manager) {
  Installation installation;
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  EXPECT_EQ(kob::etat_kob().usEtatTRELM, 0x8FFF);
  EXPECT_EQ(g_usNbConfigPdt, 0);
}

TEST_F(Initialisation, holds_a_global_session_of_the_manager_from_start_to_end) {
  Installation installation;
  installation.installer_trelm(
      "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nNom=PCSC1\r\nLAD=2\r\nPAD=0\r\nCoupleur=1\r\n"
      "Type=3\r\n[Ressource2]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=0\r\n"
      "Type=1\r\n[Ressource3]\r\nNom=LECT2\r\nLAD=3\r\nPAD=0\r\nCoupleur=0\r\nType=1\r\n");
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  EXPECT_EQ(kob::etat_kob().usEtatTRELM, 0);
  ASSERT_EQ(g_usNbConfigPdt, 3);
  // The second resource has both a name, LECT1, and an alias, SESAM1; the table must carry the
  // alias.
  EXPECT_STREQ(g_stConfigPdt[1].szNomRessource, "SESAM1");
  uint16_t session = 0;
  EXPECT_TRUE(kob::session_globale_ouverte(&session));
  EXPECT_EQ(lire_fichier(installation.travail() + "/11.adm"), "0401");
  // Only the first reader of the manager gets the session: closing it succeeds exactly once.
  uint16_t non_lu = 0;
  // The procedure is fetched and used while the manager is loaded; the termination below closes
  // the libraries it points into.
  const auto fermer = carte::procedures_trelm().FermerSession;
  ASSERT_NE(fermer, nullptr);
  // One above the open session's number is not a session, so the manager must refuse it. The
  // global session stays open for KOB_TermLIB to close.
  EXPECT_NE(fermer(static_cast<uint16_t>(session + 1), &non_lu), 0);
  EXPECT_EQ(KOB_TermLIB(), 0);
  // A null argument asks only whether a session is open, without its number.
  EXPECT_FALSE(kob::session_globale_ouverte(nullptr));
  EXPECT_FALSE(carte::trelm_ouvert());
  EXPECT_EQ(kob::etat_kob().usEtatTRELM, 0x8FFF);
}

// The manager is loaded and its state is 0, but its single resource gives no session to hold. A
// loaded manager therefore does not imply an open session, and the termination must still answer
// 0.
TEST_F(Initialisation, closes_no_session_it_did_not_open) {
  Installation installation;
  // No reader of the manager: no global session is opened, and the end closes none.
  installation.installer_trelm(
      "[Ressource1]\r\nNom=PCSC1\r\nLAD=2\r\nPAD=0\r\nCoupleur=1\r\nType=3\r\n");
  ASSERT_EQ(KOB_InitLIB2(installation.korum().c_str()), 0);
  EXPECT_EQ(kob::etat_kob().usEtatTRELM, 0);
  EXPECT_FALSE(kob::session_globale_ouverte(nullptr));
  EXPECT_EQ(KOB_TermLIB(), 0);
}

// The conversion needs no started framework, hence no fixture. 0xA105 lies inside the range 0xA104
// to 0xA106 and gives 0xF802, while 0xA107 falls in the gap before 0xA108 and ends as 0xFFFF.
// 0x9012 becomes 0xFF12, and 0x8FFF, just under the limit, is returned as it is.
TEST(ConversionMGC, converts_by_table_then_by_family_and_marks_warnings) {
  // The table first (ranges included, warnings of type 3), then the families: 0x90xx keeps its
  // low byte, 0xBxxx, every other code from 0x9000 (a card-management code out of the table
  // too) 0xFFFF, and a code below 0x9000 as it is.
  struct Cas {
    uint16_t mgc;
    uint16_t attendu;
    uint8_t type;
  } const cas[] = {{0, 0, 0},           {0xA015, 0xFF22, 3}, {0xA20E, 0xFFFF, 0},
                   {0xA20F, 0xFFFF, 0}, {0xA013, 0xFF25, 0}, {0x9012, 0xFF12, 0},
                   {0xB001, 0xFF28, 0}, {0x0042, 0x0042, 0}, {0xA008, 0xF014, 0},
                   {0xA00A, 0xF014, 0}, {0xA00C, 0xFFFF, 0}, {0xA105, 0xF802, 0},
                   {0xA107, 0xFFFF, 0}, {0xA118, 0xF802, 0}, {0xA141, 0xFF30, 0},
                   {0xA205, 0xF026, 3}, {0xA211, 0xF032, 3}, {0xA209, 0xF030, 0},
                   {0xA300, 0xFFFF, 0}, {0x8FFF, 0x8FFF, 0}};
  for (const Cas& c : cas) {
    // 9 is a type no row expects, so a 0 afterwards proves that the function wrote it, even for
    // codes found in no table entry.
    uint8_t type = 9;
    EXPECT_EQ(kob::usConverCodeRetourMGC(c.mgc, &type), c.attendu) << std::hex << c.mgc;
    EXPECT_EQ(type, c.type) << std::hex << c.mgc;
  }
}

}  // namespace
