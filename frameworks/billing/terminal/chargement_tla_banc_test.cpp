// The software and data loads against the portable-terminal simulator (tools/terminalsim): the
// terminal reached through our reader-access manager (platform/trelm, resource TLA1 under a
// temporary root) or as a PC/SC reader named with " TL " (the PC/SC test double, no manager
// bound; there a patients' unload too, its request carrying the product code of TL mode). What
// the terminal received is read back from the simulator's journal, byte for byte; what the load
// asked of the manager from the manager's call journal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "chargement_tla.h"
#include "dechargement_tla.h"
#include "chargeur_tables.h"
#include "configuration_torval.h"
#include "essai_kob.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "support_test.h"
#include "terminal_kob.h"
#include "transfert_factures_pdt.h"

namespace {

using kob::essai_terminal::groupe;
using kob::essai_terminal::Octets;

// The simulator of the build with the fixtures' scenarios.
class Simulateur : public kob::essai_terminal::Simulateur {
 public:
  Simulateur() : kob::essai_terminal::Simulateur(TERMINALSIM, TERMINAUX_SIMULES) {}
};

Octets texte(const std::string& t) { return Octets(t.begin(), t.end()); }
// Bytes that differ from one block to the next, so that a block sent twice or cut wrong shows.
Octets image(std::size_t n) {
  Octets o(n);
  // The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0 but byte
  // 256 is 1 (1792 + 1, modulo 256). A block taken 256 bytes too far therefore shows in the
  // comparisons.
  for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return o;
}
// The image goes in field 3 of group 51, where GROUPE_LOGICIEL and CHAMP_LOGICIEL place it. The
// two fields before it come back in the messages: APP and 0100 in the request, APP again in front
// of each block.
Octets zone_logiciel(const Octets& img) { return groupe(51, {texte("APP"), texte("0100"), img}); }
Octets zone_donnees(const Octets& donnees) { return groupe(200, {donnees}); }

// The load's single input zone.
struct Entree {
  explicit Entree(Octets o) : octets(std::move(o)), bloc(octets.data()), taille(octets.size()) {}
  // Must stay the first member: members are initialised in declaration order, and bloc and taille
  // read this vector once the constructor's argument has been moved from. A copied Entree would
  // keep a bloc that points into the source's buffer.
  Octets octets;
  uint8_t* bloc;
  uint64_t taille;
};
uint16_t charger_appli(const char* nom, const Octets& zone) {
  Entree e(zone);
  return KOB_ChargerAppli(nom, 1, &e.bloc, &e.taille);
}
uint16_t charger_donnees(const char* nom, const Octets& zone) {
  Entree e(zone);
  return KOB_ChargerDonneesTLA(nom, 1, &e.bloc, &e.taille);
}

// Gives the same reader whatever name is asked, and leaves the last two output parameters
// untouched. Mode 3 goes with the resource served by the manager, mode 1 in infos_pcsc with the
// PC/SC reader.
uint16_t infos_tla1(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "TLA1");
  infos->mode_acces = 3;
  return 0;
}
const kob::ServicesLecteur TERMINAL_TRELM{&infos_tla1, nullptr};

uint16_t infos_pcsc(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "Lecteur TL 01 01");
  infos->mode_acces = 1;
  return 0;
}
const kob::ServicesLecteur TERMINAL_PCSC{&infos_pcsc, nullptr};

// Returns void because the ASSERT macros need it. A fatal failure here only leaves this function,
// so both fixtures call it under ASSERT_NO_FATAL_FAILURE to stop their own set-up as well.
void charger_norme() {
  VersionsPdT versions{"0812", "                ", "0800"};
  ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions), 0);
  ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
  // One unit of wait and no repetition for exclusivity. BancTransfert::SetUp passes these same two
  // values to L_Init.
  carte::etat_mgc().tempoExcluOT = 1;
  carte::etat_mgc().repetitionExcluOT = 0;
}

class BancChargement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    // The manager's folder has to exist under the temporary root before usLECChargerTrelm is
    // called on the next line. The path is kept because the terminal's socket and the manager's
    // call journal are both found from it.
    dossier_trelm_ = kob::essai_terminal::installer_trelm(racine_, TRELM_DOSSIER);
    ASSERT_EQ(kob::usLECChargerTrelm(), 0);
    kob::etat_kob().usEtatTRELM = 0;
    ASSERT_NO_FATAL_FAILURE(charger_norme());
    ASSERT_EQ(usGTAddLAD("TLA1", 0, 4, 1, 1), 0);
    kob::essai::remplacer_services_lecteur(&TERMINAL_TRELM);
    // Declares the library initialised without going through its initialisation. This state
    // outlives the fixture, so TearDown puts KOB_ERR_NON_INITIALISE back.
    kob::etat_initialisation().usEtatInitialisation = 0;
  }
  // GoogleTest calls this even when SetUp stopped at a fatal failure. What it resets is shared by
  // the whole process, so anything left behind would reach the next test.
  void TearDown() override {
    simulateur_.arreter();
    // Covers a test that leaves before restoring the allocator itself; otherwise PETIT would go on
    // refusing blocks of more than 64 bytes in later tests.
    kob::essai::remplacer_allocateur(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    usGTSupprTables();
    kob::usLECLibererTrelm();
    kob::etat_kob() = {};
  }
  // May be called again within a test to change scenario. The simulator's messages then count from
  // zero again, while the manager's call journal goes on: after two starts a test can expect 3
  // messages but 4 releases.
  void demarrer(const char* scenario) {
    ASSERT_TRUE(simulateur_.demarrer(dossier_trelm_ + "/TLA1.terminal", scenario, racine_ / "terminal.journal"))
        << "the simulator listens";
  }
  // The manager's call journal of this process: how many lines start with `debut`.
  int appels(const std::string& debut) const {
    return kob::essai_terminal::appels_gestionnaire(dossier_trelm_, debut);
  }

  kob::test::Lie lie_;
  // Declared before simulateur_ and so destroyed after it: the simulator's journal lies under this
  // root.
  thelvane::test::RacineTemporaire racine_;
  std::string dossier_trelm_;
  Simulateur simulateur_;
};

// The software request: FF 01 03 01, "APP", "0100", the image's length on 8 digits.
Octets demande_logiciel(std::size_t taille) {
  // Eight digits and the terminating zero, which the insertion below leaves out. A size of 10000
  // gives 00010000, and the whole request takes 4 + 3 + 4 + 8 = 19 bytes.
  char chiffres[9];
  std::snprintf(chiffres, sizeof chiffres, "%08zu", taille);
  Octets m{0xFF, 0x01, 0x03, 0x01, 'A', 'P', 'P', '0', '1', '0', '0'};
  m.insert(m.end(), chiffres, chiffres + 8);
  return m;
}

// Four loads share one simulator. The sizes stand around the block limit: 10000 leaves a remainder
// of 1824 after two full blocks, 4088 fills exactly one, 4089 spills a single byte into a second.
// An empty image sends the request alone and still succeeds.
TEST_F(BancChargement, sends_the_software_in_blocks_of_the_announced_size_with_their_positions) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_logiciel.txt"));
  struct Cas {
    std::size_t taille;
    std::vector<std::size_t> blocs;
    std::vector<uint8_t> positions;
  };
  // k = 4: blocks of 4088 bytes.
  const Cas cas[] = {{10000, {4088, 4088, 1824}, {0x01, 0x00, 0x10}},
                     {4088, {4088}, {0x11}},
                     {4089, {4088, 1}, {0x01, 0x10}},
                     {0, {}, {}}};
  int sessions = 0;
  // Messages already checked. The journal accumulates over the loads of one simulator, so each
  // load is read from this index: the first leaves 4 messages (request and 3 blocks), and the
  // second load's request is m[4].
  std::size_t vus = 0;
  for (const Cas& c : cas) {
    const Octets img = image(c.taille);
    ASSERT_EQ(charger_appli("TLA1", zone_logiciel(img)), 0) << c.taille;
    ++sessions;
    const auto m = simulateur_.messages();
    // An ASSERT, since the lines below index m up to this size.
    ASSERT_EQ(m.size(), vus + 1 + c.blocs.size()) << c.taille;
    EXPECT_EQ(m[vus], demande_logiciel(c.taille));
    std::size_t debut = 0;
    for (std::size_t b = 0; b < c.blocs.size(); ++b) {
      const Octets& bloc = m[vus + 1 + b];
      ASSERT_EQ(bloc.size(), 8 + c.blocs[b]) << c.taille << " block " << b;
      // Offsets 4 to 6 repeat the APP field and offset 7 holds the position, which tells a lone
      // block (11) from a first (01) or last one (10).
      EXPECT_EQ(Octets(bloc.begin(), bloc.begin() + 8),
                (Octets{0xFF, 0x01, 0x03, 0x02, 'A', 'P', 'P', c.positions[b]}));
      EXPECT_TRUE(std::equal(bloc.begin() + 8, bloc.end(), img.begin() + debut)) << c.taille << " block " << b;
      debut += c.blocs[b];
    }
    vus = m.size();
  }
  // One session, one release of exclusivity and one closing for each of the four loads, the empty
  // image included.
  EXPECT_EQ(appels("OuvrirSession TLA1"), sessions);
  EXPECT_EQ(appels("FinExclu"), sessions);
  EXPECT_EQ(appels("FermerSession"), sessions);
}

// The image of 10000 bytes matters: at k = 4 it needs three blocks, so an end of dialogue after
// the first is too early. With a one-block image the same answer would be the correct one.
TEST_F(BancChargement, a_software_dialogue_ended_early_or_a_block_size_out_of_range_fails_and_releases) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_logiciel_fin_hative.txt"));
  EXPECT_EQ(charger_appli("TLA1", zone_logiciel(image(10000))), kob::KOB_ERR_NATURE_DIALOGUE);
  EXPECT_EQ(simulateur_.messages().size(), 2u) << "the request and the first block only";
  EXPECT_EQ(appels("FinExclu"), 1);
  EXPECT_EQ(appels("FermerSession"), 1);

  // k = 0, then k = 0x80: no block size; then a 52-byte refusal: its reason.
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_logiciel_k.txt"));
  EXPECT_EQ(charger_appli("TLA1", zone_logiciel(image(100))), 0xF0FF);
  // 0x80 would mean 128 kilobytes, or 131072 bytes, which is 0 on 16 bits; taking off the 8 bytes
  // would then give a false block size of 65528.
  EXPECT_EQ(charger_appli("TLA1", zone_logiciel(image(100))), 0xF0FF);
  // The reason is byte 1 of the terminal's answer added to 0xF000, here 0x31.
  EXPECT_EQ(charger_appli("TLA1", zone_logiciel(image(100))), 0xF031);
  EXPECT_EQ(simulateur_.messages().size(), 3u) << "no block after any of the three requests";
  // One release from the first scenario and three from this one: a load refused at the request
  // still gives up exclusivity and its session.
  EXPECT_EQ(appels("FinExclu"), 4);
  EXPECT_EQ(appels("FermerSession"), 4);
}

TEST_F(BancChargement, refuses_a_bad_input_before_any_session) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_logiciel.txt"));
  // Both zones are valid software inputs, so for KOB_ChargerAppli the count of two is the sole
  // reason to refuse.
  Entree a(zone_logiciel(image(10))), b(zone_logiciel(image(10)));
  uint8_t* blocs[] = {a.bloc, b.bloc};
  uint64_t tailles[] = {a.taille, b.taille};
  EXPECT_EQ(KOB_ChargerAppli("TLA1", 2, blocs, tailles), kob::KOB_ERR_ARGUMENT);
  EXPECT_EQ(KOB_ChargerDonneesTLA("TLA1", 2, blocs, tailles), kob::KOB_ERR_ARGUMENT);
  // Another function's group, or data of the software's group: the input description refuses.
  EXPECT_NE(charger_appli("TLA1", zone_donnees(image(10))), 0);
  EXPECT_NE(charger_donnees("TLA1", zone_logiciel(image(10))), 0);
  EXPECT_EQ(KOB_ChargerAppli("TLA1", 1, nullptr, tailles), kob::KOB_ERR_ARGUMENT);
  // The prefix carries no resource name, so a session opened on any resource would be counted.
  EXPECT_EQ(appels("OuvrirSession"), 0);
  EXPECT_TRUE(simulateur_.messages().empty());
}

// The data request: 01 04 00 00 0B 01, the data's length on 8 digits.
Octets demande_donnees(std::size_t taille) {
  // Same eight-digit form as in demande_logiciel, but with no field in front of the length: 14
  // bytes in all.
  char chiffres[9];
  std::snprintf(chiffres, sizeof chiffres, "%08zu", taille);
  Octets m{0x01, 0x04, 0x00, 0x00, 0x0B, 0x01};
  m.insert(m.end(), chiffres, chiffres + 8);
  return m;
}

TEST_F(BancChargement, sends_the_data_in_blocks_one_byte_longer_with_the_last_mark_on_the_last) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_donnees.txt"));
  struct Cas {
    std::size_t taille;
    std::vector<std::size_t> blocs;
  };
  // At k = 4 a block holds 4096 - 7 = 4089 bytes, so 10000 is cut into 4089 + 4089 + 1822. The
  // size 4089, which took two blocks as software, fits in one here.
  const Cas cas[] = {{10000, {4089, 4089, 1822}}, {4089, {4089}}, {4090, {4089, 1}}};
  std::size_t vus = 0;
  for (const Cas& c : cas) {
    const Octets donnees = image(c.taille);
    ASSERT_EQ(charger_donnees("TLA1", zone_donnees(donnees)), 0) << c.taille;
    const auto m = simulateur_.messages();
    ASSERT_EQ(m.size(), vus + 1 + c.blocs.size()) << c.taille;
    EXPECT_EQ(m[vus], demande_donnees(c.taille));
    std::size_t debut = 0;
    for (std::size_t b = 0; b < c.blocs.size(); ++b) {
      const Octets& bloc = m[vus + 1 + b];
      ASSERT_EQ(bloc.size(), 7 + c.blocs[b]);
      // Unlike the software's four positions, the mark only tells the last block from the others:
      // a first block that is not the last carries 0, as a middle one does.
      const uint8_t marque = b + 1 == c.blocs.size() ? 1 : 0;
      EXPECT_EQ(Octets(bloc.begin(), bloc.begin() + 7), (Octets{0x01, 0x04, 0x00, 0x00, 0x0B, 0x02, marque}));
      EXPECT_TRUE(std::equal(bloc.begin() + 7, bloc.end(), donnees.begin() + debut));
      debut += c.blocs[b];
    }
    vus = m.size();
  }
  EXPECT_EQ(appels("OuvrirSession TLA1"), 3);
  EXPECT_EQ(appels("FermerSession"), 3);
}

TEST_F(BancChargement, a_data_block_answered_otherwise_or_a_one_byte_request_answer_fails) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_donnees_refus.txt"));
  // The answer's byte 1 is 00 here, so the status is 0xF000 itself. It is still a failure, and
  // must not be read as a success because nothing was added.
  EXPECT_EQ(charger_donnees("TLA1", zone_donnees(image(10))), 0xF000);
  EXPECT_EQ(charger_donnees("TLA1", zone_donnees(image(10))), 0xF007);
  EXPECT_EQ(charger_donnees("TLA1", zone_donnees(image(10))), 0xF0FF);
  // Ten bytes make one block, so two loads sent a request and a block, and the one whose request
  // got a one-byte answer stopped there: 2 + 2 + 1.
  EXPECT_EQ(simulateur_.messages().size(), 5u);
  EXPECT_EQ(appels("FinExclu"), 3);
}

// An allocator that refuses any block of more than 64 bytes: the block message cannot be had.
void* allouer_petit(uint64_t n) { return n > 64 ? nullptr : std::malloc(n == 0 ? 1 : n); }
void liberer_petit(void* p) { std::free(p); }
const kob::Allocateur PETIT{&allouer_petit, &liberer_petit, nullptr};

TEST_F(BancChargement, without_memory_for_a_block_the_terminal_gets_a_closing_message_and_the_load_fails) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_donnees.txt"));
  // The limit of 64 bytes lets the 14-byte request through and refuses a full block message of 7 +
  // 4089 bytes. The test's own vectors do not use this allocator.
  kob::essai::remplacer_allocateur(&PETIT);
  EXPECT_EQ(charger_donnees("TLA1", zone_donnees(image(10000))), kob::KOB_ERR_MEMOIRE);
  kob::essai::remplacer_allocateur(nullptr);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 2u);
  // Seven bytes, with the last-block mark set and no data: the terminal sees its dialogue closed
  // although none of the 10000 bytes was sent.
  EXPECT_EQ(m[1], (Octets{0x01, 0x04, 0x00, 0x00, 0x0B, 0x02, 0x01}));
  EXPECT_EQ(appels("FinExclu"), 1);
}

// ---- The transfer of prepared invoices -----------------------------------------------------------

// A terminal record: field 1 its header, field 2 its body (byte 46 given).
Octets corps(std::size_t n, uint8_t octet46) {
  // Spaces are replaced so that byte 46 is the one place where a blank can stand, and only when
  // the caller asks for it. A body of 46 bytes or fewer has no byte 46 and keeps its length.
  Octets c = image(n);
  for (auto& o : c) o = static_cast<uint8_t>(o == ' ' ? '!' : o);
  if (c.size() > 46) c[46] = octet46;
  return c;
}
// The ten header bytes repeat one letter, by which the tests recognise the invoice in the
// messages. Group 152 is counted as an FSE and group 162 as a DRE in the calls below.
Octets facture(uint16_t id, char marque, std::size_t n, uint8_t octet46) {
  return groupe(id, {Octets(10, static_cast<uint8_t>(marque)), corps(n, octet46)});
}

class BancTransfert : public BancChargement {
 protected:
  void SetUp() override {
    BancChargement::SetUp();
    const auto& mgc = carte::etat_mgc();
    // Comes after the base set-up, which loads the manager and sets the exclusivity values read
    // here. The same lecteur_ serves several transfers in a test, and the closings counted there
    // are the transfer's own, as the fixture makes none.
    ASSERT_EQ(L_Init("TLA1", 1, mgc.tempoExcluOT, mgc.repetitionExcluOT, &lecteur_), 0);
  }
  uint16_t transferer(Octets zone, uint16_t fse, uint16_t dre, uint8_t modele140, uint64_t taille_fse = 0) {
    // The zone is kept in a member because tTravail holds pointers to bloc_ and taille_, not the
    // bytes. Each call starts again from its own copy, so a zone can be passed to several
    // transfers.
    travail_ = std::move(zone);
    bloc_ = travail_.data();
    taille_ = travail_.size();
    kob::TransfertFactures t;
    t.pcIdentifiant = "123456789";
    t.usNbFSE = fse;
    t.usNbDRE = dre;
    t.ulTailleFSE = taille_fse;
    t.bModele140 = modele140;
    t.tTravail = kob::ZData{1, &bloc_, &taille_};
    return kob::usTLATransfererFactures(lecteur_, 0, t);
  }
  uint16_t lecteur_ = 0;
  Octets travail_;
  uint8_t* bloc_ = nullptr;
  uint64_t taille_ = 0;
};

// The digits are a size on six and the number of invoices on two: 00057603 is 3 x 192 = 576 bytes
// and 03 invoices. The mode byte is 08 when bModele140 is 1 and 02 when it is 0.
Octets demande_factures(uint8_t mode, const std::string& chiffres) {
  Octets m{0x01, 0x04, 0x00, 0x00, mode, 0x01};
  for (char c : std::string("123456789") + chiffres) m.push_back(static_cast<uint8_t>(c));
  return m;
}

TEST_F(BancTransfert, cuts_each_invoice_to_the_block_and_marks_only_the_last_invoices_messages) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures.txt"));
  Octets zone = facture(152, 'a', 1500, ' ');
  for (const Octets& f : {facture(152, 'b', 1500, 'B'), facture(162, 'c', 1500, 'C')})
    zone.insert(zone.end(), f.begin(), f.end());
  ASSERT_EQ(transferer(zone, 2, 1, 1), 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 7u);
  // 3 invoices of the 192-byte record of the test norm.
  EXPECT_EQ(m[0], demande_factures(0x08, "00057603"));
  // k = 1: blocks of 1018; a first part of 1018 - 10 - 3 - 1 = 1004 body bytes, then 496.
  const struct {
    char entete;
    uint8_t extra;
    uint8_t dernier;
  } factures[] = {{'a', 'F', 0}, {'b', 'B', 0}, {'c', 'C', 1}};
  for (int f = 0; f < 3; ++f) {
    // The extra byte repeats byte 46 of the body, or is F when that byte is blank. The body itself
    // travels unchanged: the first invoice is expected with its blank still in place.
    const Octets attendu = corps(1500, f == 0 ? ' ' : factures[f].extra);
    // Each invoice takes two messages after the request, so invoice f is at 1 + 2f and 2 + 2f. The
    // first has the extra byte, the header's length, the header, then the last-invoice and
    // complete marks at 18 and 19; the second has those two marks at 6 and 7, straight before the
    // body.
    const Octets& premier = m[1 + 2 * f];
    const Octets& suite = m[2 + 2 * f];
    ASSERT_EQ(premier.size(), 6u + 1 + 1 + 10 + 2 + 1004) << f;
    EXPECT_EQ(Octets(premier.begin(), premier.begin() + 8),
              (Octets{0x01, 0x04, 0x00, 0x00, 0x08, 0x02, factures[f].extra, 10}));
    EXPECT_EQ(Octets(premier.begin() + 8, premier.begin() + 18), Octets(10, factures[f].entete));
    EXPECT_EQ(premier[18], factures[f].dernier) << f;
    EXPECT_EQ(premier[19], 0) << "not complete";
    ASSERT_EQ(suite.size(), 6u + 2 + 496) << f;
    EXPECT_EQ(Octets(suite.begin(), suite.begin() + 8),
              (Octets{0x01, 0x04, 0x00, 0x00, 0x08, 0x02, factures[f].dernier, 0x01}));
    EXPECT_EQ(Octets(premier.begin() + 20, premier.end()), Octets(attendu.begin(), attendu.begin() + 1004)) << f;
    EXPECT_EQ(Octets(suite.begin() + 8, suite.end()), Octets(attendu.begin() + 1004, attendu.end())) << f;
  }
  EXPECT_EQ(appels("OuvrirSession TLA1"), 1);
  EXPECT_EQ(appels("FinExclu"), 1);
  EXPECT_EQ(appels("FermerSession"), 1);
}

TEST_F(BancTransfert, a_terminal_that_does_not_cipher_takes_fse_only_without_extra_byte) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures.txt"));
  Octets zone;
  for (char c : {'a', 'b', 'c'}) {
    const Octets f = facture(152, c, 1500, 'X');
    zone.insert(zone.end(), f.begin(), f.end());
  }
  // For this model the request announces the size passed by the caller, 3 x 1500 = 4500, where the
  // other model announces 192 bytes per invoice.
  ASSERT_EQ(transferer(zone, 3, 0, 0, 4500), 0);
  auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0], demande_factures(0x02, "00450003"));
  // The byte saved by leaving out the extra one goes to the body: 1018 - 10 - 3 = 1005, and the
  // message still fills 1024 bytes.
  EXPECT_EQ(m[1].size(), 6u + 1 + 10 + 2 + 1005);
  EXPECT_EQ(m[1][6], 10) << "no extra byte";
  // A DRE, or no FSE at all, for such a terminal: nothing is sent.
  EXPECT_EQ(transferer(zone, 2, 1, 0), kob::KOB_ERR_MODELE_TERMINAL);
  EXPECT_EQ(transferer(zone, 0, 0, 0), kob::KOB_ERR_MODELE_TERMINAL);
  EXPECT_EQ(simulateur_.messages().size(), 7u);
  // The two refused transfers closed their session too, although they sent nothing.
  EXPECT_EQ(appels("FermerSession"), 3);
}

TEST_F(BancTransfert, refuses_what_the_terminal_must_not_be_sent) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures.txt"));
  // 100 invoices: refused before the request.
  EXPECT_EQ(transferer(facture(152, 'a', 100, 'A'), 60, 40, 1), 0xFFFF);
  // The count has two digits in the request, so 60 + 40 cannot be written. The zone holds a single
  // invoice: the refusal rests on the announced numbers.
  EXPECT_TRUE(simulateur_.messages().empty());
  // A body too short to hold its extra byte; a header leaving no room for the body.
  EXPECT_EQ(transferer(facture(152, 'a', 46, 'A'), 1, 0, 1), 0xF0FF);
  // A header of 1014 bytes with its 3 bytes of length and marks and the extra byte fills the 1018
  // of the block exactly, leaving 0 for the body. The body of 100 bytes is long enough to have its
  // byte 46, so that is not the reason.
  Octets longue = groupe(152, {Octets(1014, 'h'), image(100)});
  EXPECT_EQ(transferer(longue, 1, 0, 1), 0xF0FF);
  EXPECT_EQ(simulateur_.messages().size(), 2u) << "the two requests only";
  // An invoice whose header and body fit exactly: one message, complete.
  EXPECT_EQ(transferer(facture(152, 'a', 1004, 'A'), 1, 0, 1), 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 4u);
  // 6 + 1 + 1 + 10 + 2 + 1004 = 1024, the whole kilobyte. One more body byte would need a second
  // message.
  EXPECT_EQ(m[3].size(), 1024u);
  EXPECT_EQ(m[3][18], 1);
  EXPECT_EQ(m[3][19], 1);
  EXPECT_EQ(appels("FinExclu"), 4);
}

TEST_F(BancTransfert, an_end_of_dialogue_before_the_last_invoice_fails) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_fin.txt"));
  Octets zone = facture(152, 'a', 100, 'A');
  const Octets f = facture(152, 'b', 100, 'B');
  zone.insert(zone.end(), f.begin(), f.end());
  // Each of these invoices fits in one message, so the two messages expected are the request and
  // the first invoice. The second invoice is never sent.
  EXPECT_EQ(transferer(zone, 2, 0, 1), kob::KOB_ERR_NATURE_DIALOGUE);
  EXPECT_EQ(simulateur_.messages().size(), 2u);
  EXPECT_EQ(appels("FinExclu"), 1);
}

// 64 is the last k that fits: 65536 - 8 = 65528. With 65, the 66552 bytes would wrap to 1016 and
// look like a valid size. The size is compared on success only, so nothing is required of the
// output after a refusal.
TEST(BlocsChargement, the_block_arithmetic_refuses_what_16_bits_cannot_say) {
  struct Cas {
    uint8_t kilo;
    uint16_t retrait;
    kob::Statut attendu;
    uint16_t taille;
  };
  const Cas cas[] = {{1, 8, 0, 1016}, {4, 8, 0, 4088}, {4, 7, 0, 4089}, {64, 8, 0, 65528},
                     {0, 8, 0xF0FF, 0}, {65, 8, 0xF0FF, 0}, {0x80, 8, 0xF0FF, 0}, {0xFF, 6, 0xF0FF, 0}};
  for (const Cas& c : cas) {
    uint16_t taille = 0;
    EXPECT_EQ(kob::usLECTailleBloc(c.kilo, c.retrait, &taille), c.attendu) << int{c.kilo};
    if (c.attendu == 0) {
      EXPECT_EQ(taille, c.taille) << int{c.kilo};
    }
  }
  uint16_t nb = 0;
  EXPECT_EQ(kob::usLECNombreBlocs(10000, 4088, &nb), 0);
  EXPECT_EQ(nb, 3);
  EXPECT_EQ(kob::usLECNombreBlocs(0, 4088, &nb), 0);
  EXPECT_EQ(nb, 0);
  // The largest image that can be counted at this block size, 66583560 bytes. One byte more needs
  // block 65536, which 16 bits would turn into 0.
  EXPECT_EQ(kob::usLECNombreBlocs(65535ull * 1016, 1016, &nb), 0);
  EXPECT_EQ(nb, 65535);
  EXPECT_EQ(kob::usLECNombreBlocs(65535ull * 1016 + 1, 1016, &nb), kob::KOB_ERR_ARGUMENT);
}

// A portable terminal reached as a PC/SC reader named with " TL ": no manager bound at all.
class BancChargementTL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    ASSERT_TRUE(double_.pret());
    socket_ = double_.socket();
    ASSERT_NO_FATAL_FAILURE(charger_norme());
    // A non-zero state stands for a manager that is not bound, where BancChargement sets 0. The
    // loads then have to reach the terminal through the PC/SC double.
    kob::etat_kob().usEtatTRELM = 0x8FFF;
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
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  // Built from racine_, so it must stay declared after it. The reader name is the one infos_pcsc
  // gives, with the " TL " that marks a portable terminal.
  kob::essai_terminal::DoublePcscTL double_{racine_, PCSC_SORTIES, "Lecteur TL 01 01"};
  std::string socket_;
  Simulateur simulateur_;
};

// The CPS card lies in the portable terminal, which the PC/SC double does not hold: its read is
// taken as done.
uint16_t cps_lue(const char*, const char*, uint8_t, uint8_t, void**, uint64_t*, uint64_t* handle) {
  *handle = 0;
  return 0;
}

TEST_F(BancChargementTL, unloads_from_a_terminal_on_pcsc_with_the_product_code_of_tl_mode) {
  ASSERT_TRUE(simulateur_.demarrer(socket_, "patients_vide.txt", racine_ / "terminal.journal"));
  kob::dechargement::essai::remplacer_lecture_cps(&cps_lue);
  // One place offered on input; the call writes back the number of beneficiaries unloaded, 0 in
  // this scenario, which is a success and not an error.
  int16_t nb = 1;
  uint8_t* blocs[1] = {};
  uint64_t tailles[1] = {};
  const uint16_t r = KOB_DechargerBeneficiaires("TL", "", "1234", "234500001", &nb, blocs, tailles);
  // Put back before the first check, so that a failed assertion cannot leave the replaced card
  // reading in place for later tests.
  kob::dechargement::essai::remplacer_lecture_cps(nullptr);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(nb, 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 1u);
  // 63 bytes followed by the nine digits of 234500001, read back from offset 63 below.
  ASSERT_EQ(m[0].size(), 72u);
  EXPECT_EQ(m[0][4], 0x0C);
  EXPECT_EQ(m[0][6], 2) << "the reader product code of TL mode";
  EXPECT_EQ(std::string(m[0].begin() + 63, m[0].end()), "234500001");
}

TEST_F(BancChargementTL, loads_software_and_data_into_a_terminal_on_pcsc_without_the_manager) {
  ASSERT_TRUE(simulateur_.demarrer(socket_, "charge_logiciel.txt", racine_ / "terminal.journal"));
  ASSERT_EQ(charger_appli("TL", zone_logiciel(image(5000))), 0);
  auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], demande_logiciel(5000));
  EXPECT_EQ(m[2].size(), 8u + 5000 - 4088);
  // Starts the other scenario on the same socket and journal path. The messages start from zero
  // again, hence 3 and not 6 below: the request, a block of 4089 bytes and one of 911.
  ASSERT_TRUE(simulateur_.demarrer(socket_, "charge_donnees.txt", racine_ / "terminal.journal"));
  ASSERT_EQ(charger_donnees("TL", zone_donnees(image(5000))), 0);
  m = simulateur_.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2].size(), 7u + 5000 - 4089);
}

}  // namespace
