// The reader layer's work with a reader terminal's session, through the real card access layer
// over a reader-access manager given function by function (the terminal and its manager
// simulated; what they answer is the test's): the status conversions, the resource check before
// a terminal operation, exclusivity asked again while another session holds the reader, the card
// context carried out to the terminal and brought back, the card counter asked of the terminal,
// and fleet tracking's invoice article; and the binding of our reader-access manager
// (platform/trelm, with its variants) and the version record it fills.
#include "lecteur_parc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "api_lecteurs.h"
#include "client_trelm.h"
#include "configuration_torval.h"
#include "contexte_cps.h"
#include "essai_kob.h"
#include "essai_terminal.h"
#include "initialisation_kob.h"
#include "message_lecteur.h"
#include "recherches/recherches_lecteur.h"
#include "support_test.h"

namespace {

using Octets = std::vector<uint8_t>;

using kob::test::terminal_simule;
inline kob::test::TerminalSimule& terminal() { return terminal_simule(); }

class LecteurTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("TLA1", 1, 0, 0, &lecteur_), 0);
    GEST_GestionExterne();
    uint8_t octet = 0;
    ASSERT_EQ(GEST_OuvrirSession(lecteur_, "KOB_Essai", &session_, &octet), 0);
    kob::etat_kob().usEtatTRELM = 0;
  }
  void TearDown() override {
    GEST_FermerSession(lecteur_, session_);
    carte::FinTORVAL();
    kob::etat_kob() = {};
  }
  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  kob::test::ManagerSimule manager_;
  uint16_t lecteur_ = 0;
  uint16_t session_ = 0;
};

TEST(ConversionTorval, converts_the_card_layer_results) {
  struct Cas {
    uint16_t code;
    kob::Statut attendu;
  } const cas[] = {{0, 0}, {0x41, 0xF030}, {0xB1, 0xFF24}, {0xB5, 0xF101}, {0x40, 0xFFFF},
                   {0x65, 0xFFFF}};
  for (const Cas& c : cas) EXPECT_EQ(kob::usConverCodeRetourTorval(c.code, 1), c.attendu) << c.code;
  EXPECT_TRUE(kob::isWarningPCSC(0xFE03));
  EXPECT_FALSE(kob::isWarningPCSC(0xFF03));
}

// Our reader-access manager under a temporary root of its own: its client library, the
// information library given (the built one or a variant of it), and trelm.ini.
class Gestionnaire {
 public:
  Gestionnaire(const std::string& information, const std::string& trelm_ini) {
    namespace fs = std::filesystem;
    const std::string frameworks = racine_ / "Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks + "/trelminosx.framework");
    fs::create_directory_symlink(std::string(TRELM_DOSSIER) + "/trelmclosx.framework",
                                 frameworks + "/trelmclosx.framework");
    fs::create_symlink(information == "trelminosx"
                           ? std::string(TRELM_DOSSIER) + "/trelminosx.framework/trelminosx"
                           : std::string(TRELM_DOSSIER) + "/variantes/" + information + ".framework/" + information,
                       frameworks + "/trelminosx.framework/trelminosx");
    thelvane::test::ecrire_fichier(racine_ / "Library/Preferences/trelm.ini", trelm_ini);
  }
  ~Gestionnaire() { kob::usLECLibererTrelm(); }

 private:
  thelvane::test::RacineTemporaire racine_;
};

TEST(Liaison, binds_without_the_optional_version_never_without_the_resource_table) {
  kob::test::Lie lie;
  struct Cas {
    const char* information;
    kob::Statut attendu;
    bool version_information;
  } const cas[] = {{"trelminosx", 0, true}, {"trelminosx_sans_version", 0, false},
                   {"trelminosx_sans_table", 0x8FFF, false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.information);
    Gestionnaire g(c.information, "[TRELM]\r\nVersion=0401\r\n");
    EXPECT_EQ(kob::usLECChargerTrelm(), c.attendu);
    EXPECT_EQ(carte::trelm_ouvert(), c.attendu == 0) << "nothing stays open after a failure";
    EXPECT_EQ(carte::procedures_trelm().Tin_LireVersion != nullptr, c.version_information);
  }
  // Asked again while bound: 0xFFFF, and both libraries released.
  Gestionnaire g("trelminosx", "[TRELM]\r\nVersion=0401\r\n");
  ASSERT_EQ(kob::usLECChargerTrelm(), 0);
  EXPECT_EQ(kob::usLECChargerTrelm(), 0xFFFF);
  EXPECT_FALSE(carte::trelm_ouvert());
  EXPECT_EQ(carte::procedures_trelm().LireVersion, nullptr);
}

TEST(Liaison, the_version_record_holds_the_versions_at_their_offsets) {
  kob::test::Lie lie;
  const std::string ini =
      "[TRELM]\r\nVersion=12\r\nVersionInformation=0402\r\n"
      "Protocoles=0:0300,100:0101,102:1020,5:05,7:0700,9:0900,11:1100\r\n";
  for (const std::string information : {"trelminosx", "trelminosx_sans_version"}) {
    SCOPED_TRACE(information);
    Gestionnaire g(information, ini);
    ASSERT_EQ(kob::usLECChargerTrelm(), 0);
    kob::VersionsProduit v{};
    std::memcpy(v.szTrelm[kob::VERSION_PROTOCOLE_101], "AVNT", 5);
    ASSERT_EQ(kob::usLECLireVersionTrelmVRM(&v), 0);
    const auto* o = reinterpret_cast<const char*>(&v);
    EXPECT_STREQ(o + 40, "12") << "the manager's version without its blanks";
    EXPECT_STREQ(o + 45, "0101");
    EXPECT_STREQ(o + 50, "AVNT") << "no protocol 101: the text stays";
    // Protocol 102's place: the information library's version when it gives one.
    EXPECT_STREQ(o + 55, information == "trelminosx" ? "0402" : "1020");
    EXPECT_STREQ(o + 60, "0300");
    // Protocol 0 and the types without a place, four at most: 11 is left out.
    ASSERT_EQ(static_cast<uint8_t>(o[65]), 4);
    const std::pair<uint16_t, const char*> autres[] = {{0, "0300"}, {5, "05"}, {7, "0700"}, {9, "0900"}};
    for (std::size_t n = 0; n < 4; ++n) {
      uint16_t type = 0;
      std::memcpy(&type, o + 66 + 8 * n, 2);
      EXPECT_EQ(type, autres[n].first) << n;
      EXPECT_STREQ(o + 68 + 8 * n, autres[n].second) << n;
    }
  }
}

TEST_F(LecteurTerminal, a_manager_error_is_converted_from_its_last_error) {
  // The manager's own codes come back as the card layer's 0xC0 with the last error kept: a busy
  // reader (0xB1) is 0xFF24, 0x800C passes as it is, another code as the card layer's table.
  struct Cas {
    uint16_t code;
    kob::Statut attendu;
  } const cas[] = {{0xB1, 0xFF24}, {0x800C, 0x800C}, {0xB5, 0xF101}, {0x77, 0xFFFF}};
  for (const Cas& c : cas) {
    terminal().exclusivites = {c.code};
    const uint16_t s = GEST_DebutExclu(lecteur_, session_, 3);
    ASSERT_EQ(s, 0xC0) << c.code;
    EXPECT_EQ(kob::usConverCodeRetourTorval(s, lecteur_), c.attendu) << c.code;
  }
}

TEST_F(LecteurTerminal, exclusivity_is_asked_again_while_the_reader_is_busy) {
  kob::EtatKOB& k = kob::etat_kob();
  k.usTempoExclusivite = 1;
  struct Cas {
    uint16_t repetitions;
    std::deque<uint16_t> codes;
    kob::Statut attendu;
    int demandes;
  } const cas[] = {
      {0, {0xB1, 0xB1}, 0xFF24, 1},         // no count: one attempt
      {3, {0xB1, 0xB1, 0xB1, 0xB1}, 0xFF24, 3},
      {3, {0xB1}, 0, 2},                    // freed at the second attempt
      {5, {0x77}, 0xFFFF, 1},               // another failure ends at once
  };
  for (const Cas& c : cas) {
    k.usRepeteExclusivite = c.repetitions;
    terminal().exclusivites = c.codes;
    terminal().demandes_exclusivite = 0;
    EXPECT_EQ(kob::usLECPoseExclusivite(session_, 2, lecteur_, 0), c.attendu) << c.repetitions;
    EXPECT_EQ(terminal().demandes_exclusivite, c.demandes) << c.repetitions;
    GEST_FinExclu(lecteur_);
  }
  // A session or a mode of 0 is refused before the manager is asked; outside a terminal reached
  // through PC/SC the manager must be bound, a terminal on PC/SC does without it.
  terminal().demandes_exclusivite = 0;
  EXPECT_EQ(kob::usLECPoseExclusivite(0, 2, lecteur_, 1), 0xFFFF);
  EXPECT_EQ(kob::usLECPoseExclusivite(session_, 0, lecteur_, 1), 0xFFFF);
  k.usEtatTRELM = 0x8FFF;
  EXPECT_EQ(kob::usLECPoseExclusivite(session_, 2, lecteur_, 0), 0x8FFF);
  EXPECT_EQ(terminal().demandes_exclusivite, 0);
  EXPECT_EQ(kob::usLECPoseExclusivite(session_, 2, lecteur_, 1), 0);
  EXPECT_EQ(terminal().demandes_exclusivite, 1);
}

Octets bloc_de(const Octets& message, uint16_t debut) {
  return Octets(message.begin() + debut, message.begin() + debut + kob::TAILLE_BLOC_CONTEXTE);
}

TEST_F(LecteurTerminal, a_session_without_context_sends_the_default_block) {
  Octets m(60, 0xEE);
  uint16_t position = 5;
  ASSERT_EQ(kob::usLECInsereCtxMsgIn(session_, m.data(), &position, lecteur_, 0), 0);
  EXPECT_EQ(position, 5 + 43);
  Octets attendu{0x00, 0xAF, 0x37, 0x00};
  attendu.resize(43, 0);
  EXPECT_EQ(bloc_de(m, 5), attendu);
  EXPECT_EQ(m[4], 0xEE);
  EXPECT_EQ(m[48], 0xEE);
}

TEST_F(LecteurTerminal, the_context_goes_out_and_comes_back_with_the_sessions_tries) {
  // The session's context: one try left (0x1_), the initial-code flag set (bit 2), an ATR, the
  // issuer number and suffix.
  carte::mgc_stContexteCPS c = carte::mgc_stCtxDefaut();
  c.usEtatCarte = 0x5A14;
  c.usCpt = 0x0306;
  c.usLgAtr = 4;
  std::memcpy(c.Atr, "\x3B\x02\x14\x50", 4);
  std::memcpy(c.IIN, "\x80\x25\x00\x00\x01", 5);
  std::memcpy(c.PIX, "\x00\x07", 2);
  c.usLgInfo = 7;
  const auto* octets = reinterpret_cast<const uint8_t*>(&c);
  terminal().contexte.assign(octets, octets + sizeof c);
  terminal().sans_contexte = false;

  Octets m(43, 0);
  uint16_t position = 0;
  ASSERT_EQ(kob::usLECInsereCtxMsgIn(session_, m.data(), &position, lecteur_, 0), 0);
  Octets attendu{0x06, 0x5A, 0x37, 0x04, 0x3B, 0x02, 0x14, 0x50};
  attendu.resize(36, 0);
  attendu.insert(attendu.end(), {0x80, 0x25, 0x00, 0x00, 0x01, 0x00, 0x07});
  EXPECT_EQ(m, attendu);

  // The terminal's answer: status, code, then the block: counter 9, the state with three tries and
  // the initial-code flag cleared, no information bytes 5-6. The session's one try and its flag
  // come back; the counter's high byte is kept.
  Octets reponse{0x00, 0x00, 0x09, 0x5B, 0x30, 0x04, 0x3B, 0x02, 0x14, 0x51};
  reponse.resize(2 + 36, 0);
  reponse.insert(reponse.end(), {0x80, 0x25, 0x00, 0x00, 0x02, 0x00, 0x00});
  ASSERT_EQ(kob::usLECEcritContexte(session_, reponse.data(), reponse.size(), 2, lecteur_), 0);
  ASSERT_EQ(terminal().contexte.size(), sizeof c);
  carte::mgc_stContexteCPS apres{};
  std::memcpy(&apres, terminal().contexte.data(), sizeof apres);
  EXPECT_EQ(apres.usEtatCarte, 0x5B14);
  EXPECT_EQ(apres.usCpt, 0x0309);
  EXPECT_EQ(apres.Atr[3], 0x51);
  EXPECT_EQ(apres.IIN[4], 0x02);
  EXPECT_EQ(apres.usLgInfo, 0);
  EXPECT_EQ(std::memcmp(apres.pcDenomination, "APICPS", 6), 0);

  // An answer too short for the block leaves the context as it was.
  terminal().contexte.clear();
  EXPECT_EQ(kob::usLECEcritContexte(session_, reponse.data(), 44, 2, lecteur_), 0xF0FF);
  EXPECT_TRUE(terminal().contexte.empty());
  EXPECT_EQ(kob::usLECEcritContexte(session_, reponse.data(), 45, 2, lecteur_), 0);
}

TEST_F(LecteurTerminal, the_counter_byte_is_asked_of_the_terminal_when_wanted) {
  terminal().reponses = {{0x00, 0x01, 0x2A}};
  Octets m(43, 0);
  uint16_t position = 0;
  ASSERT_EQ(kob::usLECInsereCtxMsgIn(session_, m.data(), &position, lecteur_, 1), 0);
  ASSERT_EQ(terminal().messages.size(), 1u);
  EXPECT_EQ(terminal().messages[0], (Octets{0x00, 0x01, 0x16}));
  EXPECT_EQ(m[0], 0x2A);
  // An answer that is not three bytes starting with 0 is refused, and nothing is written.
  for (const Octets& r : {Octets{0x01, 0x01, 0x2A}, Octets{0x00, 0x01}, Octets{}}) {
    terminal().reponses = {r};
    Octets n(43, 0xEE);
    position = 0;
    EXPECT_EQ(kob::usLECInsereCtxMsgIn(session_, n.data(), &position, lecteur_, 1), 0xFFFF);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(n, Octets(43, 0xEE));
  }
  uint16_t compteur = 0;
  terminal().reponses = {{0x00, 0x01, 0xFE}};
  ASSERT_EQ(kob::usGetCompteurCarte(lecteur_, session_, &compteur), 0);
  EXPECT_EQ(compteur, 0xFFFE);  // a signed byte
}

TEST_F(LecteurTerminal, checks_the_two_resources_of_a_terminal_session) {
  ASSERT_EQ(usGTAddLAD("PS1", 1, 4, 1, 0), 0);
  ASSERT_EQ(usGTAddLAD("VIT1", 0, 4, 1, 0), 0);
  ASSERT_EQ(usGTAddLAD("VIT2", 0, 5, 1, 0), 0);
  ASSERT_EQ(usGTAddLAD("VIT3", 0, 4, 1, 1), 0);
  struct Cas {
    const char* ps;
    const char* lecteur;
    const char* libelle;
    kob::Statut attendu;
  } const cas[] = {
      {"PS1", "VIT1", "KOB_SecurFacture", 0},
      {"VIT1", "VIT1", "KOB_SecurFacture", 0xF101},      // a patient-card resource as the CPS's
      {"PS1", "PS1", "KOB_SecurFacture", 0xF101},
      {"PS1", "INCONNU", "KOB_SecurFacture", 0xF101},
      {"PS1", "VIT2", "KOB_SecurFacture", 0xF101},        // another reader
      {"PS1", "VIT3", "KOB_SecurFacture", 0xF101},        // another channel
      {"PS1NEUF12", "VIT1", "KOB_SecurFacture", 0xF802},  // 9 characters
      {"PS1", nullptr, "KOB_SecurFacture", 0xF802},
      {"PS1", "VIT1", "KOB_SecurFactureXX", 0xF802},      // a label of 18
  };
  for (const Cas& c : cas)
    EXPECT_EQ(kob::usLECControleTrelmEtParametres(c.ps, c.lecteur, c.libelle), c.attendu)
        << c.ps << " " << (c.lecteur ? c.lecteur : "null");
  kob::etat_kob().usEtatTRELM = 0x8FFF;
  EXPECT_EQ(kob::usLECControleTrelmEtParametres("PS1", "VIT1", "KOB_SecurFacture"), 0x8FFF);
  usGTSupprTabConfigPdt();
}

TEST_F(LecteurTerminal, fleet_tracking_gives_an_invoice_no_records_while_inactive) {
  kob::EtatSuiviParc& e = kob::etat_suivi_parc();
  e.bClefDejaUtilisee = 1;
  uint8_t* enr = reinterpret_cast<uint8_t*>(1);
  uint32_t lg = 99;
  EXPECT_EQ(kob::usSSP_DonneArticleConfiguration(nullptr, 0, &enr, &lg), 0);
  EXPECT_EQ(enr, nullptr);
  EXPECT_EQ(lg, 0u);
  e.bSSPActif = 1;
  // Active with its tables loaded: the reader already reported holds back one article.
  const kob::Statut etat_tables = e.usSSPEtatInitialisation;
  e.usSSPEtatInitialisation = 0;
  EXPECT_EQ(kob::usSSP_DonneArticleConfiguration(nullptr, 0, &enr, &lg), 0);
  EXPECT_EQ(lg, 0u);
  EXPECT_EQ(e.bClefDejaUtilisee, 0) << "one article only is held back";
  e.usSSPEtatInitialisation = etat_tables;
  e.bSSPActif = 0;

  // The last article sent is kept as a copy; an empty one keeps the previous copy.
  const Octets article{0xA0, 0x02, 'T', 'L'};
  ASSERT_EQ(kob::usSSP_ReinitArticleConfiguration(article.data(), article.size()), 0);
  ASSERT_EQ(e.stTailleDataKOBOld, article.size());
  EXPECT_EQ(Octets(e.pcDataKOBOld, e.pcDataKOBOld + e.stTailleDataKOBOld), article);
  EXPECT_EQ(kob::usSSP_ReinitArticleConfiguration(article.data(), 0), 0);
  EXPECT_EQ(e.stTailleDataKOBOld, article.size());
  kob::usSSPLibererConfig();
  EXPECT_EQ(e.pcDataKOBOld, nullptr);
}

}  // namespace
