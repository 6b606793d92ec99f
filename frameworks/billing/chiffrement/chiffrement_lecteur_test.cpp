// The cipher for the reader terminal's load (usCHIFFacture, usCHIFDialLecteur) with a terminal of
// the test in place of the card layer's and the reader layer's services: chunking, the answers
// written back, the terminal's errors and refusals, sessions and exclusivity released on every
// path, the local path, and the traces.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "essai_chiffrement.h"
#include "reponse_terminal.h"

#define FUZZ_EXERCER_SEUL
#include "reponse_terminal_fuzz.cpp"

namespace {

using kob::test::Octets;
using kob::test::concat;
using kob::test::enregistrement;
using kob::test::tables_essai;

// Three bytes of header put the chunk flag at index 3 of a request, the key number at 4 and the
// chunk from 5, which is where the tests read them.
constexpr uint8_t ENTETE[] = {0xA1, 52, 0x00};

// Holds what the fake services saw (requests, call counts, states) and what they have to return. A
// test scripts the statuses and repondre before the call, then reads the counters.
struct Terminal {
  std::vector<Octets> requetes;
  int sessions = 0, fermetures = 0, exclusivites = 0, fins_exclu = 0, verifications = 0, contextes = 0;
  std::vector<std::string> etats;
  uint16_t statut_session = 0, statut_exclusivite = 0, statut_verification = 0;
  // The answer to the i-th request (from 0): the card layer's result and the bytes.
  std::function<std::pair<uint16_t, Octets>(const Octets&, int)> repondre;
};
// One shared instance, because the table below holds captureless lambdas that can reach their
// state only through a function or a global.
Terminal& terminal() {
  static Terminal t;
  return t;
}

// The terminal's own cipher: every byte XOR 0x20; the last chunk's value "VAL!".
std::pair<uint16_t, Octets> chiffrer_morceau(const Octets& requete, int) {
  Octets r{0};
  // A chunk flagged 2 gets the longer form: status, 4-byte value, then one byte (0xEE) that
  // belongs to neither, so that the ciphered bytes begin at 6.
  if (requete[3] == 2) r = {0, 'V', 'A', 'L', '!', 0xEE};
  for (std::size_t i = 5; i < requete.size(); ++i) r.push_back(requete[i] ^ 0x20);
  return {0, r};
}

// Entries follow the order of ServicesTerminal's members. They check the arguments they receive,
// count the call and return the scripted status.
const kob::ServicesTerminal SERVICES{
    [] {},
    [](uint16_t, const char* application, uint16_t* session, uint8_t*) -> uint16_t {
      EXPECT_STREQ(application, "KOB_CertifFSE");
      // Counted before the status is known, so a refused opening also counts as a session asked
      // for.
      ++terminal().sessions;
      *session = 9;
      return terminal().statut_session;
    },
    [](uint16_t session, uint8_t mode, uint16_t, uint8_t) -> kob::Statut {
      EXPECT_EQ(session, 9);
      EXPECT_EQ(mode, 2);
      ++terminal().exclusivites;
      return terminal().statut_exclusivite;
    },
    [](uint16_t, uint16_t session, uint16_t attente, const uint8_t* m, uint16_t lg, uint8_t* r,
       uint16_t* lr) -> uint16_t {
      EXPECT_EQ(session, 9);
      EXPECT_EQ(attente, 0xFFFF);
      Terminal& t = terminal();
      // The bytes are copied because the caller clears and refills one request buffer for all
      // chunks.
      t.requetes.emplace_back(m, m + lg);
      auto [statut, reponse] = t.repondre(t.requetes.back(), static_cast<int>(t.requetes.size()) - 1);
      // The room offered has to cover the fake answer exactly as sized below: 1 + 1000 bytes for a
      // full chunk, 6 + 10 for the last one of key 6.
      EXPECT_LE(reponse.size(), *lr) << "the answer fits the room given";
      *lr = static_cast<uint16_t>(std::min<std::size_t>(reponse.size(), *lr));
      if (*lr > 0) std::memcpy(r, reponse.data(), *lr);
      return statut;
    },
    [](uint16_t) -> uint16_t { return static_cast<uint16_t>(++terminal().fins_exclu, 0); },
    [](uint16_t, uint16_t) -> uint16_t { return static_cast<uint16_t>(++terminal().fermetures, 0); },
    [](uint8_t fonction, uint16_t* taille) -> kob::Statut {
      EXPECT_EQ(fonction, 52);
      *taille = sizeof ENTETE;
      return 0;
    },
    [](uint8_t, uint8_t* m, uint16_t* p) -> kob::Statut {
      // Writes at *p and moves it forward, as the caller relies on the position to place the flag
      // and the key after the header.
      std::memcpy(m + *p, ENTETE, sizeof ENTETE);
      *p = static_cast<uint16_t>(*p + sizeof ENTETE);
      return 0;
    },
    [](uint8_t fonction, uint16_t* taille) -> uint16_t {
      *taille = fonction == 53 ? 6 : 1;
      return 0;
    },
    [](uint8_t fonction, uint64_t) -> kob::Statut {
      EXPECT_EQ(fonction, 52);
      ++terminal().verifications;
      return terminal().statut_verification;
    },
    [](uint16_t, const uint8_t*, uint64_t, uint16_t mode, uint16_t) -> kob::Statut {
      EXPECT_EQ(mode, 2);
      ++terminal().contextes;
      return 0;
    },
    [](uint16_t code, uint16_t) -> kob::Statut { return code; },
    [](const char* ressource, const char* etat) -> kob::Statut {
      terminal().etats.push_back(std::string(ressource) + "=" + etat);
      return 0;
    },
};

// Key 3 over 125 bytes of every 4A record (1 to 34 and 36 to 126, its complement kept), key 4 over a type no record has, key 6 over 10 bytes
// of the 2A record; the terminal's update row copies 8 bytes of its last answer.
kob::test::TablesEssai tables_terminal(bool avec_cle_6 = true) {
  kob::test::TablesEssai t;
  // The ranges are start and length: {1, 34} and {36, 91} select 34 + 91 = 125 bytes and leave out
  // byte 35.
  t.cles = {{3, 3, 0, 1, {"amo-essai.pem", "AMO", "amo-essai.pem"}, 0, '1', {{"4A", {{1, 34}, {36, 91}}}}},
            {4, 3, 0, 1, {"amo-essai.pem", "AMO", "amo-essai.pem"}, 0, '1', {{"9Z", {{1, 2}}}}}};
  // With key 6 present the last chunk belongs to it; without it the last chunk moves back to key
  // 3, although key 4 comes later in the list.
  if (avec_cle_6)
    t.cles.push_back({6, 3, 0, 2, {"amc-essai.pem", "AMC", "amc-essai.pem"}, 0, '1', {{"2A", {{1, 10}}}}});
  t.selecteur = 1;
  t.maj = {{1, 0, '2', "5A", 102, 8, {' ', ' '}, 1}};
  return t;
}

// A part of one 2A, twenty 4A (2500 bytes for key 3) and a 5A.
Octets partie_terminal() {
  // The field at 1 is 10 bytes long, exactly the range of key 6, so it is sent in clear to the
  // terminal when that key is in the tables.
  Octets p = enregistrement("2A", {{1, "SECRET-NIR"}, {36, "T"}});
  for (int i = 0; i < 20; ++i) {
    Octets e = enregistrement("4A");
    // The letter depends on i + j, so a ciphered byte written one place or one record away from
    // its own would differ from the expected one.
    for (int j = 1; j <= 126; ++j)
      if (j != 35) e[j] = static_cast<uint8_t>('a' + (i + j) % 26);
    p.insert(p.end(), e.begin(), e.end());
  }
  const Octets e5 = enregistrement("5A");
  p.insert(p.end(), e5.begin(), e5.end());
  return p;
}

// Puts the fake terminal and the test's lookups in place before each test, and owns the buffer
// returned by the last call.
class ChiffrementLecteur : public kob::test::BancChiffrement {
 protected:
  void SetUp() override {
    BancChiffrement::SetUp();
    // The instance is static and would otherwise carry requests and counters over from the
    // previous test.
    terminal() = Terminal{};
    terminal().repondre = chiffrer_morceau;
    kob::essai::remplacer_services_terminal(&SERVICES);
    kob::essai::remplacer_recherches_chiffrement(&kob::test::recherches_essai());
    tables_essai() = tables_terminal();
  }
  void TearDown() override {
    std::free(chiffree_);
    tables_essai() = {};
    BancChiffrement::TearDown();
  }
  // Calls usCHIFFacture with selector 1 and reader 2. The previous buffer is freed and the value
  // zeroed first, so that a test can call it repeatedly and an old result cannot satisfy a check.
  uint16_t chiffrer(const Octets& p, uint8_t local = 0, char flux = 'T') {
    std::free(chiffree_);
    chiffree_ = nullptr;
    lg_ = 0;
    std::memset(valeur_, 0, sizeof valeur_);
    return kob::usCHIFFacture("Lecteur TLA", 1, p.data(), p.size(), &chiffree_, &lg_, 1, 0, valeur_, local, flux, 2,
                              1);
  }
  Octets chiffree() const { return Octets(chiffree_, chiffree_ + lg_); }
  uint8_t* chiffree_ = nullptr;
  uint64_t lg_ = 0;
  uint8_t valeur_[4] = {};
};

TEST_F(ChiffrementLecteur, MorceauxEtRemiseEnPlace) {
  // Both tables are run in one test, hence the reset of the terminal inside the loop.
  for (const bool avec_cle_6 : {true, false}) {
    SCOPED_TRACE(avec_cle_6 ? "key 6 last" : "key 3 last");
    terminal() = Terminal{};
    terminal().repondre = chiffrer_morceau;
    tables_essai() = tables_terminal(avec_cle_6);
    const Octets p = partie_terminal();
    ASSERT_EQ(chiffrer(p), 0);
    // 2500 bytes of key 3 in chunks of 1000, 1000, 500; nothing for key 4; the last chunk of the
    // last key with bytes flagged 2.
    std::vector<std::tuple<uint8_t, uint8_t, std::size_t>> morceaux;
    for (const Octets& r : terminal().requetes) {
      EXPECT_EQ(Octets(r.begin(), r.begin() + 3), Octets(ENTETE, ENTETE + 3));
      morceaux.emplace_back(r[3], r[4], r.size() - 5);
    }
    std::vector<std::tuple<uint8_t, uint8_t, std::size_t>> attendus = {
        {1, 3, 1000}, {1, 3, 1000}, {avec_cle_6 ? 1 : 2, 3, 500}};
    if (avec_cle_6) attendus.emplace_back(2, 6, 10);
    EXPECT_EQ(morceaux, attendus);
    // The selected bytes hold the terminal's in zone order; nothing appended, no mark.
    const Octets c = chiffree();
    ASSERT_EQ(c.size(), p.size());
    // Record 0 is the 2A and the twenty 4A follow, so their offsets run from 128 to 2560.
    for (std::size_t r = 128; r < 128 * 21; r += 128) {
      for (std::size_t j = 1; j <= 126; ++j) {
        if (j != 35) {
          ASSERT_EQ(c[r + j], p[r + j] ^ 0x20) << r << " " << j;
        }
      }
      EXPECT_EQ(c[r + 35], 'A');
      EXPECT_EQ(c[r + 127], ' ');
    }
    // XOR 0x20 flips the case of the letters and turns '-' (0x2D) into a carriage return (0x0D).
    // Without key 6 the field keeps its clear text.
    EXPECT_EQ(kob::test::texte(c, 1, 10), avec_cle_6 ? std::string("secret\rnir") : std::string("SECRET-NIR"));
    const std::size_t e5 = c.size() - 128;
    EXPECT_EQ(c[e5 + 125], ' ');
    EXPECT_EQ(std::string(valeur_, valeur_ + 4), "VAL!");
    // The update row copied 8 bytes of the last answer from its byte 1.
    EXPECT_EQ(kob::test::texte(c, e5 + 102, 5), "VAL!\xEE");
    // One session and one exclusivity serve all the chunks, three or four of them.
    EXPECT_EQ(terminal().sessions, 1);
    EXPECT_EQ(terminal().fermetures, 1);
    EXPECT_EQ(terminal().exclusivites, 1);
    EXPECT_EQ(terminal().fins_exclu, 1);
  }
}

TEST_F(ChiffrementLecteur, ReponsesEtRefusDuLecteur) {
  // Scripts the first answer and leaves later ones normal, so a dialogue that wrongly went on
  // would show up as extra requests.
  const auto au_premier = [](uint16_t statut, Octets reponse) {
    return [=](const Octets& r, int i) {
      return i == 0 ? std::pair<uint16_t, Octets>{statut, reponse} : chiffrer_morceau(r, i);
    };
  };
  const struct {
    const char* cas;
    std::function<std::pair<uint16_t, Octets>(const Octets&, int)> repondre;
    uint16_t statut_session, statut_exclusivite, statut_verification;
    uint16_t statut;
    int echanges, verifications, contextes;
  } cas[] = {
      {"erreur 0x12 du lecteur", au_premier(0, {1, 0x12}), 0, 0, 0, 0xF012, 1, 1, 1},
      {"longueur de l'erreur refusee", au_premier(0, {1, 0x12}), 0, 0, 0x77, 0x77, 1, 1, 0},
      {"erreur sans son code", au_premier(0, {1}), 0, 0, 0, 0xF0FF, 1, 1, 1},
      {"reponse vide", au_premier(0, {}), 0, 0, 0, 0xF0FF, 1, 0, 0},
      {"premier octet inconnu", au_premier(0, {7, 1, 2}), 0, 0, 0, 0xF0FF, 1, 0, 0},
      {"reponse plus courte que le morceau", au_premier(0, Octets(500, 0)), 0, 0, 0, 0xF0FF, 1, 0, 0},
      {"dernier morceau sans la valeur",
       [](const Octets& r, int i) {
         // The fourth request is key 6's last chunk of 10 bytes. An answer of 11 bytes would do
         // for an ordinary chunk (1 + 10) but not for the last (6 + 10).
         return i < 3 ? chiffrer_morceau(r, i) : std::pair<uint16_t, Octets>{0, Octets(11, 0)};
       },
       0, 0, 0, 0xF0FF, 4, 0, 0},
      {"echec de l'echange", au_premier(0x1234, {0}), 0, 0, 0, 0x1234, 1, 0, 0},
      {"session refusee", chiffrer_morceau, 0xB2, 0, 0, 0xB2, 0, 0, 0},
      {"exclusivite refusee", chiffrer_morceau, 0, 0xB1, 0, 0xB1, 0, 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    terminal() = Terminal{};
    terminal().repondre = c.repondre;
    terminal().statut_session = c.statut_session;
    terminal().statut_exclusivite = c.statut_exclusivite;
    terminal().statut_verification = c.statut_verification;
    EXPECT_EQ(chiffrer(partie_terminal()), c.statut);
    // The terminal path fails without handing out a buffer, even where chunks had already been
    // ciphered.
    EXPECT_EQ(chiffree_, nullptr);
    EXPECT_EQ(static_cast<int>(terminal().requetes.size()), c.echanges);
    EXPECT_EQ(terminal().verifications, c.verifications);
    EXPECT_EQ(terminal().contextes, c.contextes);
    // What was obtained is released.
    const bool session = c.statut_session == 0;
    // A refused session must not be closed, while a refused exclusivity still leaves a session to
    // close.
    EXPECT_EQ(terminal().fermetures, session ? 1 : 0);
    // Exclusivity is ended only where both the session and the exclusivity itself were granted.
    EXPECT_EQ(terminal().fins_exclu, session && c.statut_exclusivite == 0 ? 1 : 0);
  }
}

TEST_F(ChiffrementLecteur, SessionARenouveler) {
  terminal().repondre = [](const Octets& r, int i) {
    // Status 0x40 comes with an empty answer: the status is looked at before the length, so this
    // leads to a repeat and not to a refusal.
    return i == 0 ? std::pair<uint16_t, Octets>{0x40, {}} : chiffrer_morceau(r, i);
  };
  ASSERT_EQ(chiffrer(partie_terminal()), 0);
  EXPECT_EQ(terminal().etats, std::vector<std::string>{"Lecteur TLA=1"});
  // Four chunks (three of key 3, one of key 6) and one repeat.
  EXPECT_EQ(terminal().requetes.size(), 5u);
  EXPECT_EQ(terminal().requetes[0], terminal().requetes[1]) << "the same request once more";
}

TEST_F(ChiffrementLecteur, RienAChiffrer) {
  // Drops key 6, and the next line moves key 3 to a type the part does not contain, so no key
  // selects a byte.
  tables_essai().cles.resize(2);
  tables_essai().cles[0].types = {{"9Z", {{1, 2}}}};
  const Octets p = partie_terminal();
  ASSERT_EQ(chiffrer(p), 0);
  EXPECT_EQ(chiffree(), p);
  // An empty selection must end before the reader is involved.
  EXPECT_EQ(terminal().sessions, 0);
  EXPECT_TRUE(terminal().requetes.empty());
}

TEST_F(ChiffrementLecteur, StatutDuScriptDeVersion) {
  // The version script of fixtures/scripts/kobosx fails with 42 for the selector 7.
  tables_essai().selecteur = 7;
  const Octets p = partie_terminal();
  // Called directly because chiffrer always passes selector 1. The script's 42 has to come out as
  // it is, not as a general error.
  EXPECT_EQ(kob::usCHIFFacture("Lecteur TLA", 7, p.data(), p.size(), &chiffree_, &lg_, 1, 0, valeur_, 0, 'T', 2, 1),
            42);
  EXPECT_EQ(chiffree_, nullptr);
}

TEST_F(ChiffrementLecteur, CheminLocal) {
  // The norm's tables and the test authority: 'C' runs appended, clear bytes blanked, no mark.
  kob::essai::remplacer_recherches_chiffrement(nullptr);
  // The norm's records: the professional's billing number at 1, the registration number at 11,
  // the flux type at 36 and the beneficiary's name at 37.
  Octets p = concat({enregistrement("2A", {{1, "01234567"}, {11, "1850575123456"}, {36, "T"},
                                           {37, "MARTIN PAUL              "}}),
                     enregistrement("5A", {{1, "01234567"}})});
  ASSERT_EQ(chiffrer(p, 1), 0);
  const Octets c = chiffree();
  // Unlike the terminal path, which keeps the part's length, the local one returns a longer
  // buffer.
  EXPECT_GT(c.size(), p.size());
  EXPECT_EQ(c[p.size()], 'C');
  EXPECT_EQ(kob::test::texte(c, 37, 25), std::string(25, ' '));
  EXPECT_EQ(kob::test::texte(c, 11, 13), "1850575123456") << "read by the patient card's signature";
  EXPECT_EQ(kob::test::texte(c, 1, 8), "01234567");
  // The 5A is the second record, so its bytes start at 128.
  EXPECT_EQ(c[128 + 125], ' ');
  EXPECT_EQ(c[128 + 101], 'P') << "the update row of selector 1 in 618";
  EXPECT_TRUE(terminal().requetes.empty());
}

TEST_F(ChiffrementLecteur, AucuneTraceNeContientDeChampEnClair) {
  // Has to exist before the call, since it collects the traces made during it.
  kob::test::CaptureTraces traces;
  ASSERT_EQ(chiffrer(partie_terminal()), 0);
  // Without this check an empty capture would let the loop pass without testing anything.
  ASSERT_FALSE(traces.lignes().empty());
  for (const auto& l : traces.lignes()) {
    // This text is in the clear bytes sent with key 6, so a dump of the request would contain it.
    EXPECT_EQ(l.texte.find("SECRET"), std::string::npos) << l.texte;
    EXPECT_EQ(l.texte.find("0x53"), std::string::npos) << l.texte;  // 'S' dumped as a byte
  }
}

TEST(ReponseTerminal, LectureDesReponses) {
  const Octets morceau = {0, 'x', 'y', 'z'};
  auto r = kob::lire_reponse_terminal(morceau, false, 3);
  ASSERT_EQ(r.sorte, kob::SorteReponse::chiffres);
  EXPECT_EQ(Octets(r.chiffres.begin(), r.chiffres.end()), Octets({'x', 'y', 'z'}));
  // Three ciphered bytes are there but four are asked for.
  EXPECT_EQ(kob::lire_reponse_terminal(morceau, false, 4).sorte, kob::SorteReponse::invalide);
  // As a last answer these 4 bytes end before the value does, so they are refused even with no
  // ciphered byte expected.
  EXPECT_EQ(kob::lire_reponse_terminal(morceau, true, 0).sorte, kob::SorteReponse::invalide);
  // The value is at 1 to 4, byte 5 is skipped and the single ciphered byte is at 6.
  const Octets dernier = {0, 'V', 'A', 'L', '!', 0, 'q'};
  r = kob::lire_reponse_terminal(dernier, true, 1);
  ASSERT_EQ(r.sorte, kob::SorteReponse::chiffres);
  EXPECT_EQ(Octets(r.valeur.begin(), r.valeur.end()), Octets({'V', 'A', 'L', '!'}));
  EXPECT_EQ(r.chiffres[0], 'q');
  // An error answer is recognised from its two bytes; the 9 ciphered bytes expected do not make it
  // invalid.
  r = kob::lire_reponse_terminal(Octets{1, 0x12}, false, 9);
  EXPECT_EQ(r.sorte, kob::SorteReponse::erreur_terminal);
  EXPECT_EQ(r.code, 0x12);
}

TEST(ReponseTerminal, LesGrainesPassentParLeHarnais) {
  const auto graines = thelvane::test::graines_du_dossier(std::string(GRAINES_CHIFFREMENT) + "/reponse_terminal_fuzz");
  // An empty seed folder would otherwise make the test pass without running the harness on
  // anything.
  ASSERT_GE(graines.size(), 4u);
  // The explicit length 4 is needed because the string starts with a zero byte, at which a plain
  // literal would end.
  thelvane::test::exercer_graines_et_variantes(graines, 35, 400, std::string("\x00\x01\x80\x03", 4),
                                               [](const std::string& g) {
                                                 reponse_terminal_fuzz::exercer(
                                                     reinterpret_cast<const uint8_t*>(g.data()), g.size());
                                               });
}

}  // namespace
