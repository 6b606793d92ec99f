// The portable terminal's identity and date against the portable-terminal simulator
// (tools/terminalsim) in a reader terminal of our reader-access manager (platform/trelm, access
// mode 3): the manager's libraries installed under a temporary root, trelm.ini holding the
// terminal's resource TLA1, the simulator listening for it with a scenario of
// fixtures/terminaux_simules, the test norm's tables loaded. What the terminal received is read
// in the simulator's journal, what callers asked of the manager in its call journal; a second
// process holds the reader's exclusivity where a test needs it.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allocation_kob.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "chargement.h"
#include "chargeur_tables.h"
#include "configuration_torval.h"
#include "essai_kob.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "racine_systeme.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "sessions_kob.h"
#include "sgd.h"
#include "support_test.h"
#include "terminal_kob.h"
#include "trace_kob.h"
#include "trelm_api.h"

namespace {

namespace essai_terminal = kob::essai_terminal;
namespace fs = std::filesystem;
using essai_terminal::attendre;
using Octets = std::vector<uint8_t>;
using Horloge = std::chrono::steady_clock;

// Answers for the card management whatever resource name is asked. Access mode 3 sends
// resoudre_terminal to its default branch, so t->mode_tl is 0 and the operations go through the
// manager.
uint16_t infos_tla1(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "TLA1");
  infos->mode_acces = 3;
  return 0;
}
const kob::ServicesLecteur TERMINAL_TRELM{&infos_tla1, nullptr};

// Turns a hexadecimal text fixture into bytes, one per blank-separated word: "2F 30" gives the two
// bytes 0x2F and 0x30. A word that does not begin with a hexadecimal number makes std::stoul
// throw, which fails the test instead of shortening the expected zone.
Octets octets_hexa(const std::string& texte) {
  Octets o;
  std::istringstream lignes(texte);
  std::string ligne;
  while (std::getline(lignes, ligne)) {
    // Only a '#' in the first column makes a comment line; after a leading blank it would be
    // parsed as a byte and throw.
    if (ligne.empty() || ligne[0] == '#') continue;
    std::istringstream mots(ligne);
    std::string mot;
    while (mots >> mot) o.push_back(static_cast<uint8_t>(std::stoul(mot, nullptr, 16)));
  }
  return o;
}

// The same expected zone serves both benches, so a terminal reached through the manager and one on
// PC/SC must give identical bytes.
Octets zone_attendue() {
  return octets_hexa(thelvane::test::lire_fichier(std::string(TERMINAUX_SIMULES) + "/tla_identite.zone.hex"));
}

// Each test gets its own temporary root, manager and tables, but the library's state is global to
// the process: whatever SetUp changes there, TearDown has to put back, or the next test inherits
// it.
class BancTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    dossier_trelm_ = essai_terminal::installer_trelm(racine_, TRELM_DOSSIER);
    // Comes after installer_trelm, which puts the manager's files under the temporary root.
    ASSERT_EQ(kob::usLECChargerTrelm(), 0);
    // In TL mode 0, etat_gestionnaire returns this field as the operation's status, so any value
    // other than 0 would end each operation before its exchange.
    kob::etat_kob().usEtatTRELM = 0;
    VersionsPdT versions{"0812", "                ", "0800"};
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions), 0);
    // Five bytes copy the final zero too. The identification request carries the first four at
    // offset 6, hence the 30 38 31 32 the first test looks for in the journal.
    std::memcpy(kob::etat_kob().g_stVersionsPdT.tables.szVersionKOB, "0812", 5);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    // The card layer's own retries of a busy reader kept to one short attempt: the retries seen
    // are the dialogue's.
    carte::etat_mgc().tempoExcluOT = 1;
    carte::etat_mgc().repetitionExcluOT = 0;
    // Declares TLA1 as a resource, because in TL mode 0 controler_ressource submits the name to
    // usLECCtrlLAD before any dialogue.
    ASSERT_EQ(usGTAddLAD("TLA1", 0, 4, 1, 1), 0);
    kob::essai::remplacer_services_lecteur(&TERMINAL_TRELM);
    // Set last, once the rest is ready: the public entry points work only while this state is 0.
    // KOB_MajDateLecteur, for one, returns any other value as it stands without resolving the
    // terminal.
    kob::etat_initialisation().usEtatInitialisation = 0;
  }
  void TearDown() override {
    arreter_simulateur();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    usGTSupprTables();
    kob::usLECLibererTrelm();
    // Resets the whole structure, which also undoes the exclusivity delays and repeat counts that
    // a test may have set.
    kob::etat_kob() = {};
  }

  // A failed ASSERT leaves only this helper, not the test that called it; callers therefore wrap
  // it in ASSERT_NO_FATAL_FAILURE.
  void demarrer_simulateur(const char* scenario) {
    ASSERT_TRUE(simulateur_.demarrer(dossier_trelm_ + "/TLA1.terminal", scenario, racine_ / "terminal.journal"))
        << "the simulator listens";
  }
  // May run twice in one test, once in its body and again in TearDown.
  void arreter_simulateur() { simulateur_.arreter(); }
  std::string journal_terminal() const { return simulateur_.journal(); }
  // The call journal's lines of this process, without their process id.
  std::vector<std::string> appels() const {
    std::vector<std::string> lignes;
    const std::string chemin = dossier_trelm_ + "/appels.journal";
    // A missing journal counts as no calls: the manager may not have written yet, or a test may
    // have removed the file to start its counts afresh.
    if (!thelvane::test::existe(chemin)) return lignes;
    std::istringstream texte(thelvane::test::lire_fichier(chemin));
    // The blank after the process id is part of the prefix: without it, process 123 would also
    // take the lines of process 1234.
    const std::string moi = std::to_string(::getpid()) + " ";
    std::string ligne;
    while (std::getline(texte, ligne))
      if (ligne.rfind(moi, 0) == 0) lignes.push_back(ligne.substr(moi.size()));
    return lignes;
  }
  // The lines that start with `debut` (and end with `fin`).
  static int compter(const std::vector<std::string>& lignes, const std::string& debut, const std::string& fin = "") {
    int n = 0;
    // The length is compared before the subtraction because l.size() - fin.size() is unsigned and
    // would wrap for a line shorter than `fin`. With "DebutExclu" and " 4", a line counts if it
    // begins with the first and ends with the second.
    for (const auto& l : lignes)
      n += l.rfind(debut, 0) == 0 && l.size() >= fin.size() && l.compare(l.size() - fin.size(), fin.size(), fin) == 0
               ? 1
               : 0;
    return n;
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  std::string dossier_trelm_;
  // Declared after racine_, so it is destroyed before the temporary root that holds its socket and
  // journal.
  essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
};

TEST_F(BancTerminal, identifies_reads_and_sets_the_date_of_the_simulated_terminal) {
  ASSERT_NO_FATAL_FAILURE(demarrer_simulateur("tla.txt"));
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(KOB_IdentifierTLA("TLA1", "1.40", &zone, &taille), 0);
  EXPECT_EQ(Octets(zone, zone + taille), zone_attendue());
  KOB_LibererZoneMem(zone);
  // 01 04 00 00 07 01, "0812", "1.40" and four zero bytes.
  EXPECT_NE(journal_terminal().find("> 01 04 00 00 07 01 30 38 31 32 31 2E 34 30 00 00 00 00\n"), std::string::npos)
      << journal_terminal();

  // Twelve digits, year to minute, and the final zero.
  char date[13] = {};
  ASSERT_EQ(KOB_LireDateLecteur("TLA1", date), 0);
  EXPECT_STREQ(date, "202612151030");
  char nouvelle[] = "202612160215";
  ASSERT_EQ(KOB_MajDateLecteur("TLA1", nouvelle), 0);
  // The four header bytes are followed by the twelve digits as characters, 32 30 32 36 being
  // "2026"; the final zero of the caller's string is not sent.
  EXPECT_NE(journal_terminal().find("> 01 02 03 11 32 30 32 36 31 32 31 36 30 32 31 35\n"), std::string::npos);

  // Each operation opened a session, took exclusivity once, released it and closed the session.
  const auto a = appels();
  EXPECT_EQ(compter(a, "OuvrirSession TLA1"), 3);
  EXPECT_EQ(compter(a, "DebutExclu"), 3);
  EXPECT_EQ(compter(a, "FinExclu"), 3);
  EXPECT_EQ(compter(a, "FermerSession"), 3);
  EXPECT_EQ(compter(a, "Echange"), 3);
}

TEST_F(BancTerminal, the_session_twin_hands_the_same_zone_to_its_session) {
  ASSERT_NO_FATAL_FAILURE(demarrer_simulateur("tla.txt"));
  uint16_t session = 0;
  ASSERT_EQ(KOB_LIE(SGD_ReserverSession)(4096, &session), 0);
  ASSERT_EQ(SIS_IdentifierTLA("TLA1", "1.40", session), 0);
  // The session's output zone holds groups 65 and 66 as KOB_IdentifierTLA makes them: the
  // terminal once, then each practitioner it knows in the answer's order.
  struct Attendu {
    uint16_t groupe, occurrence, champ;
    const char* valeur;
  };
  // Not every field is listed: group 66 is checked on chosen fields of the first practitioner, and
  // on two of the second to prove that occurrences follow the answer's order.
  const Attendu attendus[] = {{65, 1, 1, "KW140200"}, {65, 1, 2, "0812"}, {65, 1, 3, "TLA0000042"},
                              {65, 1, 4, "3"},        {65, 1, 5, "5"},    {66, 1, 1, "12345678"},
                              {66, 1, 2, "2"},        {66, 1, 4, "12"},   {66, 1, 9, "5"},
                              {66, 1, 11, "0"},       {66, 2, 1, "87654321"}, {66, 2, 2, "7"}};
  for (const Attendu& a : attendus) {
    char champ[64] = {};
    // Goes in as the room available and comes back as the field's length, which is why the string
    // below is built from `t` and not from a final zero.
    uint64_t t = sizeof champ;
    ASSERT_EQ(KOB_LIE(SGD_LireChampBin)(session, a.groupe, a.occurrence, a.champ, reinterpret_cast<uint8_t*>(champ), &t),
              0)
        << a.groupe << "/" << a.occurrence << "/" << a.champ;
    EXPECT_EQ(std::string(champ, t), a.valeur) << a.groupe << "/" << a.occurrence << "/" << a.champ;
  }
  KOB_LIE(SGD_LibererSession)(session);
}

// The identification answer's bounds under the test norm: the terminal alone gives group 65 only;
// 99 practitioners, as many groups 66, and a practitioner beyond the 99 is not converted; an answer
// cut inside a field is refused, never read past.
TEST_F(BancTerminal, the_identification_holds_the_terminal_then_up_to_99_practitioners) {
  // The simulator answers in the order of its scenario, so the cases below must stay in that same
  // order.
  ASSERT_NO_FATAL_FAILURE(demarrer_simulateur("tla_identites_limites.txt"));
  using essai_terminal::groupe;
  auto texte = [](const char* t) { return Octets(t, t + std::strlen(t)); };
  const Octets terminal =
      groupe(65, {texte("KW140200"), texte("0812"), texte("TLA0000042"), texte("3"), texte("5")});
  Octets pleine = terminal;
  // Eleven fields, each filled with ones: an eight-character number, a single character, then nine
  // counters of four characters.
  const Octets praticien = groupe(66, {texte("11111111"), texte("1"), texte("1111"), texte("1111"), texte("1111"),
                                       texte("1111"), texte("1111"), texte("1111"), texte("1111"), texte("1111"),
                                       texte("1111")});
  for (int i = 0; i < 99; ++i) pleine.insert(pleine.end(), praticien.begin(), praticien.end());
  // The last case expects the same zone as 99 practitioners: the hundredth is dropped without an
  // error, while a cut answer refuses the whole identification.
  struct Cas {
    const char* nom;
    uint16_t statut;
    Octets zone;
  } const cas[] = {{"the terminal alone", 0, terminal},
                   {"99 practitioners", 0, pleine},
                   {"a practitioner cut after his first counter", 0xF0FF, {}},
                   {"a serial number cut", 0xF0FF, {}},
                   {"100 practitioners", 0, pleine}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    uint8_t* zone = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(KOB_IdentifierTLA("TLA1", "1.40", &zone, &taille), c.statut);
    if (c.statut == 0) {
      ASSERT_NE(zone, nullptr);
      EXPECT_EQ(Octets(zone, zone + taille), c.zone);
    }
    if (zone != nullptr) KOB_LibererZoneMem(zone);
  }
  // Five requests for five cases: the cut answers were really received, and their refusal comes
  // from reading them, not from a check made before the dialogue.
  EXPECT_EQ(simulateur_.messages().size(), 5u) << journal_terminal();
}

TEST_F(BancTerminal, no_trace_file_holds_a_carrier_code) {
  ASSERT_NO_FATAL_FAILURE(demarrer_simulateur("tla.txt"));
  const std::string traces = racine_ / "traces";
  thelvane::test::creer_dossiers(traces);
  thelvane::test::ecrire_fichier(traces + "/log4crc.xml",
                                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE log4c SYSTEM \"\">\n"
                                 "<log4c>\n  <config>\n    <bufsize>0</bufsize>\n  </config>\n"
                                 "  <category name=\"KOB\" priority=\"DEBUG\" appender=\"" + traces + "/KOB.log\"/>\n"
                                 "  <appender name=\"" + traces + "/KOB.log\" type=\"stream\" layout=\"dated\"/>\n"
                                 "</log4c>\n");
  ASSERT_EQ(KOB_InitTrace(traces.c_str(), "a", 0, 0), 0);
  kob::activer_trace(true);
  // A message carrying the carrier code's field at offset 5.
  uint8_t message[17] = {0x01, 0x04, 0x00, 0x00, 0x2F};
  // Writes the code into the message at offset 5. It leaves as 34 33 32 31 20 20, the four digits
  // followed by two spaces, which is what the terminal's journal is searched for.
  ASSERT_EQ(kob::usLECCtrlEtMajCodePS(message + 5, "4321"), 0);
  uint8_t reponse[8] = {};
  uint64_t place = sizeof reponse;
  // The returned status is left aside: this test is about what was sent and what was traced.
  kob::usLECDialogue("KOB_Essai", "TLA1", 2, 47, message, sizeof message, reponse, &place, 0);
  kob::activer_trace(false);
  // Opens the common library just to call MC_ArretTraces, so that tracing is stopped before the
  // log is read.
  void* commun = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::plateforme::chemin_framework(kob::test::dossier_frameworks(), "kobcommonosx"));
  reinterpret_cast<void (*)()>(thelvane::plateforme::symbole(commun, "MC_ArretTraces"))();
  thelvane::plateforme::fermer_bibliotheque(commun);

  // Without this check the test could pass with a code that was never sent, and its absence from
  // the traces would prove nothing.
  EXPECT_NE(journal_terminal().find("34 33 32 31 20 20"), std::string::npos) << "the terminal got the code";
  const std::string kob_log = thelvane::test::lire_fichier(traces + "/KOB.log");
  EXPECT_NE(kob_log.find("pcMsgIn [5] = **"), std::string::npos) << "the message was dumped, its code masked";
  // The byte just before the field stays readable (0x2f is function 47): the mask begins at the
  // code and does not hide the whole message.
  EXPECT_NE(kob_log.find("pcMsgIn [4] = 0x2f"), std::string::npos);
  std::string sortie;
  // grep exits with 0 when it finds something, so any other status is expected here. The two
  // patterns cover the code as text and its first digit as a dumped byte, in every file of the
  // directory.
  EXPECT_NE(thelvane::test::executer_commande("grep -rn -e 4321 -e '\\[5\\] = 0x34' " +
                                                  thelvane::test::entre_apostrophes(traces),
                                              &sortie),
            0)
      << sortie;
}

TEST_F(BancTerminal, a_terminal_refusal_is_its_reason) {
  ASSERT_NO_FATAL_FAILURE(demarrer_simulateur("tla_refus.txt"));
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  // 0xF022 is 0xF000 plus the terminal's own reason, 0x22. All three operations must return it
  // unchanged.
  EXPECT_EQ(KOB_IdentifierTLA("TLA1", "1.40", &zone, &taille), 0xF022);
  // A refused identification hands out no buffer, so the caller has nothing to release.
  EXPECT_EQ(zone, nullptr);
  char date[13] = {};
  EXPECT_EQ(KOB_LireDateLecteur("TLA1", date), 0xF022);
  char nouvelle[] = "202612160215";
  EXPECT_EQ(KOB_MajDateLecteur("TLA1", nouvelle), 0xF022);
  // The next time the terminal accepts.
  ASSERT_EQ(KOB_IdentifierTLA("TLA1", "1.40", &zone, &taille), 0);
  KOB_LibererZoneMem(zone);
  // Without a simulator the exchange fails, and what was taken is still released.
  arreter_simulateur();
  EXPECT_NE(KOB_LireDateLecteur("TLA1", date), 0);
  const auto a = appels();
  // The counts are compared with each other and not with fixed numbers: what matters is that each
  // thing taken was given back, including in the operation whose exchange failed.
  EXPECT_EQ(compter(a, "FinExclu"), compter(a, "DebutExclu"));
  EXPECT_EQ(compter(a, "FermerSession"), compter(a, "OuvrirSession"));
}

// A second process holds the reader through the manager until the pipe says otherwise; with
// `apres_premier_refus` it lets go as soon as this process's first busy attempt is journaled.
pid_t tenir_le_lecteur(const std::string& dossier_trelm, int liberer_fd, bool apres_premier_refus, pid_t parent) {
  // The parent returns at once with the child's id. The child leaves only through _exit, so it
  // never returns into the test nor runs the fixture's TearDown and destructors, which would
  // remove the files the parent still uses.
  const pid_t p = ::fork();
  if (p != 0) return p;
  namespace pf = thelvane::plateforme;
  void* client = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_CLIENT));
  auto ouvrir = reinterpret_cast<OuvrirSession_t>(pf::symbole(client, "OuvrirSession"));
  auto debut = reinterpret_cast<DebutExclusivite_t>(pf::symbole(client, "DebutExclusivite"));
  uint16_t session = 0, poignee = 0;
  // The exit codes 2 and 3 tell a failed session from a failed exclusivity; the parent expects 0
  // where it checks the status.
  if (ouvrir("AUTRE", "TLA1", &session, nullptr) != 0) ::_exit(2);
  char liste[8];
  // Exactly fills the buffer: session 7 gives "00007:2", seven characters and the final zero. A
  // 16-bit session number has at most five digits, so the text cannot be longer.
  std::snprintf(liste, sizeof liste, "%05u:2", session);
  if (debut(liste, 0, 0, &poignee) != 0) ::_exit(3);
  // The empty file tells the parent that the reader is held. It must be created after the
  // exclusivity is obtained, or the parent could start its dialogue on a free reader.
  const int pret = ::open((dossier_trelm + "/tenu").c_str(), O_WRONLY | O_CREAT, 0644);
  ::close(pret);
  if (apres_premier_refus) {
    // The journal's lines begin with the caller's process id, so the child's own DebutExclu line
    // does not match and only an attempt by the parent releases the reader.
    const std::string attendu = std::to_string(parent) + " DebutExclu";
    attendre([&] {
      const std::string j = thelvane::test::existe(dossier_trelm + "/appels.journal")
                                ? thelvane::test::lire_fichier(dossier_trelm + "/appels.journal")
                                : "";
      return j.find(attendu) != std::string::npos;
    });
  } else {
    char c = 0;
    // Blocks until the parent writes one byte to the pipe.
    [[maybe_unused]] const ssize_t n = ::read(liberer_fd, &c, 1);
  }
  ::_exit(0);  // the lock goes with the process
}

TEST_F(BancTerminal, another_process_holding_the_reader_makes_the_dialogue_wait_then_give_up) {
  ASSERT_NO_FATAL_FAILURE(demarrer_simulateur("tla.txt"));
  kob::EtatKOB& k = kob::etat_kob();
  k.usTempoExclusivite = 50;
  k.usRepeteExclusivite = 3;
  int tube[2];
  // Created before the fork so that the child inherits the reading end.
  ASSERT_EQ(::pipe(tube), 0);
  const pid_t autre = tenir_le_lecteur(dossier_trelm_, tube[0], false, ::getpid());
  ASSERT_TRUE(attendre([&] { return fs::exists(dossier_trelm_ + "/tenu"); }));
  char date[13] = {};
  // Started once the reader is known to be held, so the child's start-up time does not count.
  // Three attempts with a pause of 50 ms after each give at least 150 ms.
  const auto debut = Horloge::now();
  EXPECT_EQ(KOB_LireDateLecteur("TLA1", date), 0xFF24);
  EXPECT_GE(Horloge::now() - debut, std::chrono::milliseconds(3 * 50)) << "a pause after each busy attempt";
  auto a = appels();
  EXPECT_EQ(compter(a, "DebutExclu", " 4"), 3) << "three attempts, each found the reader busy";
  EXPECT_EQ(compter(a, "FinExclu"), 0) << "nothing released that was not taken";
  EXPECT_EQ(compter(a, "FermerSession"), 1);
  EXPECT_EQ(journal_terminal(), "") << "nothing reached the terminal";
  // Lets the child go only after the counts and the terminal's journal have been checked.
  [[maybe_unused]] const ssize_t n = ::write(tube[1], "x", 1);
  int statut = 0;
  ::waitpid(autre, &statut, 0);
  ::close(tube[0]);
  ::close(tube[1]);
  // Status 0 confirms that the other process did hold the session and the exclusivity, and so that
  // the refusal above had the intended cause.
  EXPECT_EQ(WEXITSTATUS(statut), 0);

  // Freed after this process's first busy attempt: the dialogue goes on at a later attempt.
  fs::remove(dossier_trelm_ + "/tenu");
  // Both leftovers must go before the second fork: the old marker would end the wait too soon, and
  // the old journal already holds a DebutExclu line of this process, which would make the child
  // let go at once and falsify the counts.
  fs::remove(dossier_trelm_ + "/appels.journal");
  // Twenty attempts 300 ms apart leave about six seconds for the child to see the first refusal
  // and exit.
  k.usTempoExclusivite = 300;
  k.usRepeteExclusivite = 20;
  // No descriptor is needed: with `apres_premier_refus` the child watches the journal and does not
  // read the pipe.
  const pid_t second = tenir_le_lecteur(dossier_trelm_, -1, true, ::getpid());
  ASSERT_TRUE(attendre([&] { return fs::exists(dossier_trelm_ + "/tenu"); }));
  EXPECT_EQ(KOB_LireDateLecteur("TLA1", date), 0);
  EXPECT_STREQ(date, "202612151030");
  ::waitpid(second, &statut, 0);
  a = appels();
  // At least one busy attempt and the one that succeeded.
  EXPECT_GE(compter(a, "DebutExclu"), 2);
  EXPECT_EQ(compter(a, "DebutExclu", " 0"), 1) << "taken once, at a later attempt";
  EXPECT_EQ(compter(a, "FinExclu"), 1);
}

// A portable terminal reached as a PC/SC reader named with " TL " (access mode 1): the PC/SC
// test double under the temporary root hands its escapes to the simulator; the reader-access
// manager is not bound at all.
const char* g_nom_pcsc = "Lecteur TL 01 01";
// Reports whatever name g_nom_pcsc holds at the time of the call, so a test changes reader by
// changing that pointer. With access mode 1, resoudre_terminal accepts the name only if it
// contains " TL ", blanks included.
uint16_t infos_pcsc(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, g_nom_pcsc);
  infos->mode_acces = 1;
  return 0;
}
const kob::ServicesLecteur TERMINAL_PCSC{&infos_pcsc, nullptr};

// The counterpart of BancTerminal without a manager: the resolved TL mode is 1, so neither
// usEtatTRELM nor usLECCtrlLAD is consulted.
class BancTerminalTL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    const std::string dossier = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework", dossier + "/PCSC.framework");
    // Opened here to reach the test double's control functions, which set its readers, its
    // terminal's socket and its call counts.
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    fonction<void (*)()>("factice_raz")();
    // Each name ends with a zero byte, so the list has zeros inside it (16 + 1 + 15 + 1 = 33
    // bytes) and must be passed with its size; read as a plain string it would stop after the
    // first reader.
    const std::string lecteurs = std::string("Lecteur TL 01 01") + '\0' + "Lecteur PCSC 00" + '\0';
    fonction<void (*)(const char*, size_t)>("factice_lecteurs")(lecteurs.data(), lecteurs.size());
    socket_ = racine_ / "tl.terminal";
    fonction<void (*)(const char*)>("factice_terminal")(socket_.c_str());
    VersionsPdT versions{"0812", "                ", "0800"};
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions), 0);
    // Also a check: were the terminal resolved in TL mode 0, the operations would fail instead of
    // passing unnoticed through the manager's path.
    kob::etat_kob().usEtatTRELM = 0x8FFF;  // no manager: a terminal on PC/SC does without it
    std::memcpy(kob::etat_kob().g_stVersionsPdT.tables.szVersionKOB, "0812", 5);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    // Set again for each test because a test may leave the name of the other reader here.
    g_nom_pcsc = "Lecteur TL 01 01";
    kob::essai::remplacer_services_lecteur(&TERMINAL_PCSC);
    kob::etat_initialisation().usEtatInitialisation = 0;
  }
  void TearDown() override {
    simulateur_.arreter();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    carte::FinTORVAL();
    usGTSupprTables();
    kob::etat_kob() = {};
    // Closed last; the pointer is null if SetUp stopped before opening the library, since TearDown
    // runs even then.
    if (double_ != nullptr) ::dlclose(double_);
  }
  // F must be the function's exact signature, as nothing checks the cast. An unknown name gives a
  // null pointer, and the callers use the result directly.
  template <typename F>
  F fonction(const char* nom) {
    return reinterpret_cast<F>(::dlsym(double_, nom));
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  void* double_ = nullptr;
  std::string socket_;
  essai_terminal::Simulateur simulateur_{TERMINALSIM, TERMINAUX_SIMULES};
};

TEST_F(BancTerminalTL, identifies_reads_and_sets_the_date_of_a_terminal_on_pcsc) {
  ASSERT_TRUE(simulateur_.demarrer(socket_, "tla.txt", racine_ / "terminal.journal")) << "the simulator listens";
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  // The name asked for does not matter here, since infos_pcsc ignores it and gives the reader's
  // full name, which the dialogue then uses.
  ASSERT_EQ(KOB_IdentifierTLA("TL", "1.40", &zone, &taille), 0);
  EXPECT_EQ(Octets(zone, zone + taille), zone_attendue());
  KOB_LibererZoneMem(zone);
  zone = nullptr;
  EXPECT_NE(simulateur_.journal().find("> 01 04 00 00 07 01 30 38 31 32 31 2E 34 30 00 00 00 00\n"), std::string::npos)
      << simulateur_.journal();
  char date[13] = {};
  ASSERT_EQ(KOB_LireDateLecteur("TL", date), 0);
  EXPECT_STREQ(date, "202612151030");
  char nouvelle[] = "202612160215";
  ASSERT_EQ(KOB_MajDateLecteur("TL", nouvelle), 0);
  EXPECT_NE(simulateur_.journal().find("> 01 02 03 11 32 30 32 36 31 32 31 36 30 32 31 35\n"), std::string::npos);
  // One control call for each of the three operations, counted since factice_raz in SetUp.
  EXPECT_EQ(fonction<size_t (*)(const char*)>("factice_appels")("SCardControl132"), 3u);

  // A PC/SC reader without " TL " is no terminal: refused before any exchange.
  g_nom_pcsc = "Lecteur PCSC 00";
  EXPECT_EQ(KOB_LireDateLecteur("PCSC", date), 0xFF23);
  EXPECT_EQ(KOB_IdentifierTLA("PCSC", "1.40", &zone, &taille), 0xFF23);
  EXPECT_EQ(KOB_MajDateLecteur("PCSC", nouvelle), 0xFF23);
  // Still three after the three refusals: resoudre_terminal returned before any message was built
  // or sent.
  EXPECT_EQ(fonction<size_t (*)(const char*)>("factice_appels")("SCardControl132"), 3u);
}

}  // namespace
