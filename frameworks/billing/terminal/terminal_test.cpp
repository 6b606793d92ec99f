// The reader-terminal operations over the real card access layer, the reader-access manager
// given function by function (initialisation/essai_terminal.h: a terminal "TLA1" whose answers,
// exclusivity answers and context the test sets) and the reading tables laid out in memory: the
// dialogue's order and its journal on every path, the answer's status byte, exclusivity asked
// again while busy, the portable terminal's identity and date, and the answer readers over the
// harness's seeds.
#include "terminal_kob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "api_lecteurs.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "configuration_torval.h"
#include "contexte_cps.h"
#include "essai_facturation.h"
#include "essai_terminal.h"
#include "etat_carte.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "support_test.h"
#include "zone_essai.h"

namespace {

using kob::essai::Octets;
using kob::test::TableEnPlace;
using kob::test::terminal_simule;
inline kob::test::TerminalSimule& terminal() { return terminal_simule(); }

// The resource the card management resolves, and its access mode, for every name asked.
struct Resolution {
  std::string nom = "TLA1";
  uint8_t mode = 3;
  int appels = 0;
};
Resolution& resolution() {
  static Resolution r;
  return r;
}
uint16_t infos_essai(const char*, uint16_t type, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  ++resolution().appels;
  EXPECT_EQ(type, 4) << "a reader terminal is asked for, no card";
  std::strncpy(infos->nom_ressource, resolution().nom.c_str(), sizeof infos->nom_ressource - 1);
  infos->mode_acces = resolution().mode;
  return 0;
}
const kob::ServicesLecteur SERVICES_ESSAI{&infos_essai, nullptr};

// The terminal's date answer: status, terminal status, 100 bytes, the date, 8 bytes.
Octets reponse_date(const std::string& date, std::size_t taille = 122) {
  Octets r(taille, 0x20);
  r[0] = 0;
  r[1] = 0;
  for (std::size_t i = 0; i < date.size() && 102 + i < r.size(); ++i) r[102 + i] = static_cast<uint8_t>(date[i]);
  return r;
}

class Terminal : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    kob::etat_kob().usEtatTRELM = 0;
    std::memcpy(kob::etat_kob().g_stVersionsPdT.tables.szVersionKOB, "0812", 5);
    kob::etat_initialisation().usEtatInitialisation = 0;
    resolution() = {};
    kob::essai::remplacer_services_lecteur(&SERVICES_ESSAI);
    g_stCurseursLecteur = {};
    ASSERT_EQ(usGTAddLAD("TLA1", 0, 4, 1, 1), 0);
  }
  void TearDown() override {
    kob::essai::remplacer_services_lecteur(nullptr);
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    kob::etat_kob() = {};
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  }
  // Runs one dialogue of the function with a 4-byte message; the answer's room is 200.
  kob::Statut dialogue(uint8_t fonction, uint8_t tl = 0, uint64_t* recu = nullptr) {
    uint8_t message[4] = {1, 2, 3, fonction};
    uint8_t reponse[200] = {};
    uint64_t taille = sizeof reponse;
    const kob::Statut r = kob::usLECDialogue("KOB_Essai", "TLA1", 2, fonction, message, 4, reponse, &taille, tl);
    if (recu != nullptr) *recu = taille;
    return r;
  }

  thelvane::test::RacineTemporaire racine_;
  kob::test::ManagerSimule manager_;
  // Headers of the date functions; answer sizes; function 30's identification tables: one
  // super-group of two occurrences, its group 2301 with a 10-character serial number and a field
  // of three occurrences of two sub-fields (a 2-digit number, a 3-character text).
  TableEnPlace<EnteteLect, uint16_t> entetes_{
      g_stEnteteLect, g_usNbPosteTabEnteteLect, {{17, 1, 2, 3, 17, 0}, {18, 1, 2, 3, 18, 0}}};
  TableEnPlace<LectMsgOut, uint16_t> tailles_{g_stLectMsgOut, g_usNbPosteTabLectMsgOut, {{17, 55}, {18, 122}, {30, 2}}};
  TableEnPlace<SuperGrpOutLect, uint16_t> super_groupes_{g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect,
                                                         {{30, 1, 2, 0, 0}}};
  TableEnPlace<GrpOutLect, uint16_t> groupes_{g_stGrpOutLect, g_usNbPosteTabGrpOutLect, {{2301, 1, 2, 0}}};
  TableEnPlace<ChampCfg, uint16_t> champs_{g_stChampCfg, g_usNbPosteTabChampCfg,
                                           {{10, 3, 0, 1, 0, 0}, {5, 1, 2, 3, 0, 0}}};
  TableEnPlace<SsChampCfg, uint16_t> sous_champs_{g_stSsChampCfg, g_usNbPosteTabSsChampCfg, {{2, 1}, {3, 3}}};
};

TEST_F(Terminal, the_answers_status_byte_decides_the_result) {
  struct Cas {
    uint8_t fonction;
    Octets reponse;
    kob::Statut attendu;
  } const cas[] = {
      {13, {0x01, 0x2A}, 0xF02A},      // a refusal of an allowed length: the terminal's reason
      {8, {0x01, 0x2A}, 0xF0FF},       // function 8 allows only 44 bytes
      {5, {0x01, 0x2A}, 0xFFFF},       // no length rule for function 5
      {34, {0x01}, 0xF0FF},            // an allowed length that holds no reason
      {13, {0x00}, 0},                 // accepted, whatever its length
      {13, {0x00, 0x07, 0x08}, 0},
      {13, {0x02, 0x00}, 0xF0FF},      // neither accepted nor refused
      {13, {}, 0xF0FF},                // nothing received
  };
  for (const Cas& c : cas) {
    terminal().reponses = {c.reponse};
    terminal().fins = terminal().fermetures = 0;
    uint64_t recu = 0;
    EXPECT_EQ(dialogue(c.fonction, 0, &recu), c.attendu) << int(c.fonction) << " " << c.reponse.size();
    EXPECT_EQ(recu, c.reponse.size());
    EXPECT_EQ(terminal().fins, 1) << "exclusivity released on every path that took it";
    EXPECT_EQ(terminal().fermetures, 1) << "the session closed on every path that opened it";
  }
  ASSERT_FALSE(terminal().messages.empty());
  EXPECT_EQ(terminal().messages.back(), (Octets{1, 2, 3, 13}));
}

TEST_F(Terminal, refuses_missing_buffers_and_unknown_resources_before_any_call) {
  uint8_t m[4] = {}, r[4] = {};
  uint64_t place = 4, rien = 0;
  EXPECT_EQ(kob::usLECDialogue("KOB_Essai", "TLA1", 2, 13, m, 0, r, &place, 0), 0xFFFF);
  EXPECT_EQ(kob::usLECDialogue("KOB_Essai", "TLA1", 2, 13, nullptr, 4, r, &place, 0), 0xFFFF);
  EXPECT_EQ(kob::usLECDialogue("KOB_Essai", "TLA1", 2, 13, m, 4, nullptr, &place, 0), 0xFFFF);
  EXPECT_EQ(kob::usLECDialogue("KOB_Essai", "TLA1", 2, 13, m, 4, r, nullptr, 0), 0xFFFF);
  EXPECT_EQ(kob::usLECDialogue("KOB_Essai", "TLA1", 2, 13, m, 4, r, &rien, 0), 0xFFFF);
  // Through the manager the resource must be one of its readers' (either LAD).
  EXPECT_EQ(kob::usLECDialogue("KOB_Essai", "AUTRE", 2, 13, m, 4, r, &place, 0), 0xF101);
  EXPECT_TRUE(terminal().messages.empty());
  EXPECT_EQ(terminal().demandes_exclusivite, 0);
  EXPECT_EQ(terminal().fermetures, 0);
}

TEST_F(Terminal, exclusivity_is_asked_again_while_another_session_holds_the_reader) {
  kob::EtatKOB& k = kob::etat_kob();
  k.usTempoExclusivite = 20;
  struct Cas {
    uint16_t repetitions;
    std::deque<uint16_t> codes;
    kob::Statut attendu;
    int demandes;
    int fins;
  } const cas[] = {
      {3, {0xB1, 0xB1, 0xB1, 0xB1}, 0xFF24, 3, 0},  // busy at each attempt: nothing released
      {3, {0xB1}, 0, 2, 1},                         // freed at the second attempt
      {0, {0xB1}, 0xFF24, 1, 0},                    // no count: one attempt
  };
  for (const Cas& c : cas) {
    k.usRepeteExclusivite = c.repetitions;
    terminal().exclusivites = c.codes;
    terminal().demandes_exclusivite = terminal().fins = terminal().fermetures = 0;
    terminal().messages.clear();
    terminal().reponses = {{0x00}};
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(dialogue(13), c.attendu) << c.repetitions;
    const auto duree = std::chrono::steady_clock::now() - debut;
    const int pauses = c.attendu == 0 ? c.demandes - 1 : c.demandes;
    EXPECT_GE(duree, std::chrono::milliseconds(20 * pauses)) << "a pause after each busy attempt";
    EXPECT_EQ(terminal().demandes_exclusivite, c.demandes);
    EXPECT_EQ(terminal().fins, c.fins);
    EXPECT_EQ(terminal().fermetures, 1);
    EXPECT_EQ(terminal().messages.size(), c.attendu == 0 ? 1u : 0u);
  }
}

TEST_F(Terminal, a_session_that_cannot_be_opened_takes_no_exclusivity_and_closes_nothing) {
  std::vector<carte::essai::FonctionTrelm> fonctions(std::begin(kob::test::terminal_essai::FONCTIONS),
                                                     std::end(kob::test::terminal_essai::FONCTIONS));
  for (auto& f : fonctions)
    if (std::strcmp(f.nom, "OuvrirSession") == 0)
      f.fonction = reinterpret_cast<void*>(+[](const char*, const char*, uint16_t*, uint8_t*) -> uint16_t {
        return 0xB5;
      });
  carte::essai::remplacer_trelm(fonctions.data(), fonctions.size());
  EXPECT_EQ(dialogue(13), 0xF101);
  EXPECT_EQ(terminal().demandes_exclusivite, 0);
  EXPECT_EQ(terminal().fins, 0);
  EXPECT_EQ(terminal().fermetures, 0);
  EXPECT_TRUE(terminal().messages.empty());
  carte::essai::remplacer_trelm(kob::test::terminal_essai::FONCTIONS, std::size(kob::test::terminal_essai::FONCTIONS));
}

TEST_F(Terminal, reads_and_sets_the_terminals_date) {
  char date[13] = {};
  terminal().reponses = {reponse_date("202612152359")};
  ASSERT_EQ(KOB_LireDateLecteur("TLA", date), 0);
  EXPECT_STREQ(date, "202612152359");
  EXPECT_EQ(terminal().messages.back(), (Octets{1, 2, 3, 18}));

  struct Cas {
    Octets reponse;
    kob::Statut attendu;
  } const lectures[] = {
      {reponse_date("202612152359", 121), 0xF0FF},
      {reponse_date("202612152360"), 0xF0FF},  // minute 60
      {reponse_date("20261315 000"), 0xF0FF},
      {Octets{0x00, 0x05}, 0xF005},             // the terminal's own status first
      {Octets{0x00}, 0xF0FF},
  };
  for (const Cas& c : lectures) {
    terminal().reponses = {c.reponse};
    std::memcpy(date, "inchange....", 13);
    EXPECT_EQ(KOB_LireDateLecteur("TLA", date), c.attendu) << c.reponse.size();
    EXPECT_STREQ(date, "inchange....");
  }
  EXPECT_EQ(KOB_LireDateLecteur("TLA", nullptr), 0xF802);

  // A terminal already used in the session comes back from the card management with access
  // mode 0: its name decides, and a manager's resource is reached through the manager.
  resolution().mode = 0;
  terminal().reponses = {reponse_date("202701010000")};
  ASSERT_EQ(KOB_LireDateLecteur("TLA", date), 0);
  EXPECT_STREQ(date, "202701010000");
  resolution().mode = 3;

  char nouvelle[] = "202702281030";
  terminal().reponses = {{0x00, 0x00}};
  ASSERT_EQ(KOB_MajDateLecteur("TLA", nouvelle), 0);
  Octets attendu{1, 2, 3, 17};
  attendu.insert(attendu.end(), nouvelle, nouvelle + 12);
  EXPECT_EQ(terminal().messages.back(), attendu);
  terminal().reponses = {{0x00, 0x09}};
  EXPECT_EQ(KOB_MajDateLecteur("TLA", nouvelle), 0xF009);

  // A date that is not a date and time of 12 characters is refused before any exchange.
  const std::size_t echanges = terminal().messages.size();
  for (const char* d : {"20270230 000", "20270228103", "2027022810300", "202702281060"}) {
    std::string copie = d;
    EXPECT_EQ(KOB_MajDateLecteur("TLA", copie.data()), 0xF802) << d;
  }
  EXPECT_EQ(KOB_MajDateLecteur("TLA", nullptr), 0xF802);
  EXPECT_EQ(terminal().messages.size(), echanges);
}

TEST_F(Terminal, a_reader_that_is_no_terminal_is_refused_without_exchange) {
  struct Cas {
    const char* nom;
    uint8_t mode;
    kob::Statut attendu;
  } const cas[] = {
      {"Lecteur PCSC 00", 1, 0xFF23},  // a PC/SC reader without " TL "
      {"TLA1", 2, 0xFF23},             // a PC/SC reader reached through the manager
  };
  for (const Cas& c : cas) {
    resolution() = {c.nom, c.mode};
    char date[13] = {};
    char nouvelle[] = "202702281030";
    uint8_t* zone = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(KOB_LireDateLecteur("X", date), c.attendu) << c.nom;
    EXPECT_EQ(KOB_MajDateLecteur("X", nouvelle), c.attendu) << c.nom;
    EXPECT_EQ(KOB_IdentifierTLA("X", "1.40", &zone, &taille), c.attendu) << c.nom;
    EXPECT_EQ(zone, nullptr);
  }
  EXPECT_TRUE(terminal().messages.empty());
  EXPECT_EQ(terminal().demandes_exclusivite, 0);
  // Through the manager, a name of more than 8 characters, or the manager not bound.
  resolution() = {"TLA1TLA1X", 3};
  char date[13] = {};
  EXPECT_EQ(KOB_LireDateLecteur("X", date), 0xF802);
  resolution() = {};
  kob::etat_kob().usEtatTRELM = 0x8FFF;
  EXPECT_EQ(KOB_LireDateLecteur("X", date), 0x8FFF);
  EXPECT_TRUE(terminal().messages.empty());
}

TEST_F(Terminal, identifies_the_terminal_into_its_output_zone) {
  // The answer: status, terminal status, then two occurrences of the group: serial number, and
  // three (number, text) pairs, of which the second occurrence sends only one.
  const std::string premier = "TLA0000042" "07ABC" "08DE " "10   ";
  const std::string second = "TLB0000043" "01XYZ";
  Octets reponse{0x00, 0x00};
  reponse.insert(reponse.end(), premier.begin(), premier.end());
  reponse.insert(reponse.end(), second.begin(), second.end());
  terminal().reponses = {reponse};
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(KOB_IdentifierTLA("TLA", "1.40", &zone, &taille), 0);
  Octets message{0x01, 0x04, 0x00, 0x00, 0x07, 0x01, '0', '8', '1', '2', '1', '.', '4', '0', 0, 0, 0, 0};
  EXPECT_EQ(terminal().messages.back(), message);
  using kob::essai::groupe;
  using kob::essai::texte;
  using kob::essai::operator+;
  const Octets attendu = groupe(2301, {texte("TLA0000042"), texte("7"), texte("ABC"), texte("8"), texte("DE"),
                                       texte("10"), Octets{}}) +
                         groupe(2301, {texte("TLB0000043"), texte("1"), texte("XYZ")});
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(Octets(zone, zone + taille), attendu);
  KOB_LibererZoneMem(zone);

  // A field that would end past the answer refuses it; an answer of the two status bytes alone
  // is an empty zone; the terminal's status; a version of 9 characters.
  struct Cas {
    Octets reponse;
    const char* version;
    kob::Statut attendu;
    uint64_t taille;
  } const cas[] = {
      {Octets{0x00, 0x00, 'T', 'L', 'A'}, "1.40", 0xF0FF, 3},
      {Octets{0x00, 0x00}, "1.40", 0, 0},
      {Octets{0x00, 0x11}, "1.40", 0xF011, 0},
      {Octets{0x00}, "1.40", 0xF0FF, 0},
      {Octets{0x00, 0x00}, "123456789", 0xF802, 0},
  };
  for (const Cas& c : cas) {
    terminal().reponses = {c.reponse};
    zone = nullptr;
    taille = 99;
    EXPECT_EQ(KOB_IdentifierTLA("TLA", c.version, &zone, &taille), c.attendu) << c.reponse.size();
    if (c.attendu == 0) {
      EXPECT_EQ(taille, c.taille);
      KOB_LibererZoneMem(zone);
    } else {
      EXPECT_EQ(zone, nullptr) << "the zone is released on failure";
    }
  }
  EXPECT_EQ(KOB_IdentifierTLA("TLA", "1.40", nullptr, &taille), 0xF800);
}

TEST_F(Terminal, a_carrier_code_never_reaches_the_trace) {
  kob::test::CaptureTraces traces;
  uint8_t message[16] = {0x01, 0x04, 0x00, 0x2F};
  ASSERT_EQ(kob::usLECCtrlEtMajCodePS(message + 4, "4321"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(message + 4), 12), "4321        ");
  terminal().reponses = {{0x00}};
  uint8_t reponse[8] = {};
  uint64_t place = sizeof reponse;
  ASSERT_EQ(kob::usLECDialogue("KOB_Essai", "TLA1", 2, 13, message, sizeof message, reponse, &place, 0), 0);
  EXPECT_EQ(terminal().messages.back(), Octets(message, message + sizeof message)) << "sent whole";
  bool masque = false;
  for (const auto& l : traces.lignes()) {
    EXPECT_EQ(l.texte.find("4321"), std::string::npos) << l.texte;
    EXPECT_NE(l.texte, "pcMsgIn [4] = 0x34") << "no byte of the code in the message dump";
    EXPECT_NE(l.texte, "pcMsgIn [7] = 0x31");
    masque = masque || l.texte == "pcMsgIn [4] = **";
  }
  EXPECT_TRUE(masque);
  EXPECT_TRUE(traces.contient("pcMsgIn [3] = 0x2f")) << "the rest of the message is dumped";

  // A code of more than 12 characters is refused and the field holds none of it; a buffer is
  // zeroed before it is released.
  uint8_t champ[12];
  EXPECT_EQ(kob::usLECCtrlEtMajCodePS(champ, "1234567890123"), 0xF802);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(champ), 12), std::string(12, ' '));
  EXPECT_EQ(kob::usLECCtrlEtMajCodePS(champ, nullptr), 0);
  kob::vLECNettoyerMessage(message, sizeof message);
  EXPECT_EQ(Octets(message, message + sizeof message), Octets(sizeof message, 0));
}

TEST_F(Terminal, the_context_comes_back_with_the_tries_the_session_had) {
  uint16_t lecteur = 0, session = 0;
  uint8_t octet = 0;
  ASSERT_EQ(L_Init("TLA1", 1, 0, 0, &lecteur), 0);
  GEST_GestionExterne();
  ASSERT_EQ(GEST_OuvrirSession(lecteur, "KOB_Essai", &session, &octet), 0);
  // The terminal answers the block 05 AF 20 ...: it can only lower the tries the session had.
  Octets reponse{0x00, 0x00, 0x05, 0xAF, 0x20};
  reponse.resize(45, 0);
  struct Cas {
    uint16_t etat_session;
    uint16_t attendu;
  } const cas[] = {{0xAF30, 0xAF20}, {0xAF10, 0xAF00}};
  for (const Cas& c : cas) {
    carte::mgc_stContexteCPS ctx = carte::mgc_stCtxDefaut();
    ctx.usEtatCarte = c.etat_session;
    const auto* o = reinterpret_cast<const uint8_t*>(&ctx);
    terminal().contexte.assign(o, o + sizeof ctx);
    terminal().sans_contexte = false;
    Octets m(43, 0);
    uint16_t position = 0;
    ASSERT_EQ(kob::usLECInsereCtxMsgIn(session, m.data(), &position, lecteur, 0), 0);
    ASSERT_EQ(kob::usLECEcritContexte(session, reponse.data(), reponse.size(), 2, lecteur), 0);
    carte::mgc_stContexteCPS apres{};
    ASSERT_EQ(terminal().contexte.size(), sizeof apres);
    std::memcpy(&apres, terminal().contexte.data(), sizeof apres);
    EXPECT_EQ(apres.usEtatCarte, c.attendu) << std::hex << c.etat_session;
    EXPECT_EQ(apres.usCpt & 0xFF, 5);
  }
  GEST_FermerSession(lecteur, session);
}

TEST(ControleFacturesPdT, the_business_script_counts_the_groups_invoices) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  uint16_t nombre = 7;
  uint64_t taille = 9;
  // No script environment: the call cannot be made, the outputs stay.
  EXPECT_EQ(kob::usTLAControleFacturesPdT("123456789", 162, 2, &nombre, &taille), 0);
  EXPECT_EQ(nombre, 7);
  EXPECT_EQ(taille, 9u);

  thelvane::test::RacineTemporaire racine;
  kob::test::EnvironnementScripts scripts;
  ASSERT_NO_FATAL_FAILURE(scripts.demarrer(racine, "tla"));
  struct Cas {
    const char* identifiant;
    uint16_t groupe;
    uint8_t mode;
    kob::Statut attendu;
    uint16_t nombre;
    uint64_t taille;
  } const cas[] = {
      {"123456789", 162, 2, 0, 3, 384},  // the script's output parameters
      {"123456789", 152, 2, 7, 7, 9},    // its own status, outputs untouched
      {"123456789", 156, 1, 0, 7, 9},    // a script that fails to run: 0, outputs untouched
      {"987654321", 162, 2, 9, 7, 9},    // the identifier reaches the script as a text
  };
  for (const Cas& c : cas) {
    nombre = 7;
    taille = 9;
    EXPECT_EQ(kob::usTLAControleFacturesPdT(c.identifiant, c.groupe, c.mode, &nombre, &taille), c.attendu)
        << c.groupe;
    EXPECT_EQ(nombre, c.nombre) << c.groupe;
    EXPECT_EQ(taille, c.taille) << c.groupe;
  }
  scripts.arreter();
}

// The harness's seeds through the answer readers: the date answer, and the identification
// conversion over the test's function 30 tables.
TEST_F(Terminal, the_answer_readers_take_every_seed_without_reading_past_it) {
  namespace fs = std::filesystem;
  int graines = 0;
  for (const auto& e : fs::directory_iterator(GRAINES_TERMINAL)) {
    std::ifstream f(e.path(), std::ios::binary);
    const Octets octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ++graines;
    // Each reader gets an exact-size copy, so that a read past the answer is caught.
    auto copie = std::make_unique<uint8_t[]>(octets.empty() ? 1 : octets.size());
    if (!octets.empty()) std::memcpy(copie.get(), octets.data(), octets.size());
    char date[13] = {};
    const kob::Statut d = kob::usLECLireReponseDate(copie.get(), octets.size(), date);
    EXPECT_TRUE(d == 0 || d == 0xF0FF || (d & 0xFF00) == 0xF000) << e.path();
    kob::essai::ZoneEssai zone({4096});
    uint64_t ecrit = 0;
    g_stCurseursLecteur = {};
    const kob::Statut i = kob::usLECConverMsgLecteurIdTlaDataOut(30, copie.get(), octets.size(), 2, zone.zdata(), &ecrit);
    EXPECT_TRUE(i == 0 || i == 0xF0FF) << e.path() << " " << i;
    EXPECT_LE(ecrit, 4096u);
  }
  EXPECT_GE(graines, 4);
}

}  // namespace
