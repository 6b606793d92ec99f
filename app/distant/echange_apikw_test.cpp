// The card services of the teleservices (functions 20 to 23), requesting side, against a fake
// reader peer on the other end of a socket pair registered as the peer: what the answers carry,
// an answer that comes in pieces, silence and refusals; and the readers both sides use on
// records that lie about their lengths.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "echange_apikw.h"
#include "fenetres_texte.h"
#include "lecteur_pair.h"
#include "protocole_apikw.h"
#include "nuage_pair_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

RecordApiKW record_de(const std::string& message, std::string_view prefixe) {
  RecordApiKW r;
  std::string corps = message.substr(prefixe.size());
  corps.resize(corps.size() - kApiKWFin.size());
  EXPECT_TRUE(r.lire(reinterpret_cast<const uint8_t*>(corps.data()), corps.size())) << message;
  return r;
}

// A request record: group 1 with the function, group 2 with the fields.
RecordApiKW requete(int32_t fonction, const std::vector<ChampApiKW>& g2) {
  return record_de(ApiKW_Requete(fonction, g2, true), kApiKWPrefixeRequete);
}

TEST(CartesDistantes, an_attribute_count_is_read_only_when_its_entries_fit_in_the_table_received) {
  const std::string table = ApiKW_TableAttributs({"identifiantFacturation=123456789",
                                                  "codeSpecialiteAMO=80", "sansValeur"});
  ASSERT_EQ(table.size(), 3 * kApiKWTailleAttribut);
  // A name or a value that fills its whole room is still read within it.
  const std::string long_nom(1500, 'n');
  const std::string pleine = ApiKW_TableAttributs({long_nom + "=" + std::string(3000, 'v')});
  struct Cas {
    const char* nom;
    std::string nombre;
    std::string table;
    bool lu;
    std::vector<std::string> attributs;
  } cas[] = {
      {"three entries", "3", table, true,
       {"identifiantFacturation=123456789", "codeSpecialiteAMO=80", "sansValeur="}},
      {"fewer entries than the table holds", "1", table, true,
       {"identifiantFacturation=123456789"}},
      {"no count", "", "", true, {}},
      {"count 0", "0", table, true, {}},
      {"one entry too many", "4", table, false, {}},
      {"a table one byte short", "3", table.substr(0, table.size() - 1), false, {}},
      {"the largest count", "99999999999", table, false, {}},
      {"a count that is no number", "3x", table, false, {}},
      {"entries without a table", "1", "", false, {}},
      {"full rooms", "1", pleine, true,
       {std::string(1023, 'n') + "=" + std::string(1023, 'v')}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Function 21 carries the count in field 2 and the table in field 3; 23 in fields 1 and 2.
    const RecordApiKW r21 = requete(kApiKWAssertionCPS, {ChampApiKW(), ChampApiKW::texte(c.nombre),
                                                         ChampApiKW::texte(c.table)});
    const RecordApiKW r23 =
        requete(kApiKWAssertionOrbile, {ChampApiKW::texte(c.nombre), ChampApiKW::texte(c.table)});
    for (const auto& [r, nombre, champ_table] :
         {std::tuple{&r21, 2, 3}, std::tuple{&r23, 1, 2}}) {
      std::vector<std::string> lus{"avant"};
      EXPECT_EQ(ApiKW_LireAttributs(*r, nombre, champ_table, lus), c.lu);
      EXPECT_EQ(lus, c.attributs);
    }
  }
}

TEST(CartesDistantes, an_answer_gives_its_assertion_as_long_as_the_field_really_is) {
  const std::string serie_longue(40, '7');
  struct Cas {
    const char* nom;
    std::vector<ChampApiKW> g2;
    uint16_t statut;
    std::string serie;
    std::optional<std::string> assertion;
  } cas[] = {
      {"an assertion", {ChampApiKW::texte("1234567890"), ChampApiKW::texte("9"),
                        ChampApiKW::texte("<A>x</A>!")},
       0, "1234567890", "<A>x</A>!"},
      {"status 0 without field 3", {ChampApiKW::texte("1234567890"), ChampApiKW::texte("12")}, 0,
       "1234567890", std::nullopt},
      {"an empty field 3", {ChampApiKW::texte("1"), ChampApiKW(), ChampApiKW()}, 0, "1",
       std::nullopt},
      {"a length beyond the text", {ChampApiKW(), ChampApiKW::texte("4000000000"),
                                    ChampApiKW::texte("<A/>")},
       0, "", "<A/>"},
      {"a serial number too long", {ChampApiKW::texte(serie_longue)}, 0,
       std::string(31, '7'), std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const RecordApiKW r = record_de(ApiKW_Reponse(kApiKWAssertionOrbile, c.statut, &c.g2),
                                    kApiKWPrefixeReponse);
    const CarteDistante d = ApiKW_LireCarteDistante(r, true);
    EXPECT_EQ(d.statut, c.statut);
    EXPECT_EQ(d.serie, c.serie);
    EXPECT_EQ(d.assertion, c.assertion);
  }
  // The answers of the card-holding side carry length and text only with status 0.
  const RecordApiKW ok = record_de(ApiKW_ReponseAssertion(21, 0, "S1", "<A/>"), kApiKWPrefixeReponse);
  EXPECT_EQ(ok.texte(2, 2, 11), "4");
  EXPECT_EQ(ApiKW_LireCarteDistante(ok, true).assertion, "<A/>");
  const RecordApiKW ko = record_de(ApiKW_ReponseAssertion(21, 0xA00E, "S1", "<A/>"), kApiKWPrefixeReponse);
  EXPECT_EQ(ApiKW_LireCarteDistante(ko, true).assertion, std::nullopt);
  EXPECT_EQ(ko.texte(2, 2, 11), "");
  // A card state is the byte's decimal.
  const RecordApiKW etat = record_de(ApiKW_ReponseEtatCarte(20, 0, "S2", 0xFF), kApiKWPrefixeReponse);
  EXPECT_EQ(ApiKW_LireCarteDistante(etat, false).etat, 0xFF);
}

// The reader peer: the far end of a socket pair registered as the peer, answering each request
// with its script (pieces sent apart; none: silence).
class PairFactice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd_), 0);
    Lecteur_Enregistrer(fd_[0], "127.0.0.1");
    Lecteur_DefinirEchellePourTests(100);
    Fen_Ouvrir(Fen_Trace());
    Fen_Vider(Fen_Trace());
  }
  void TearDown() override {
    if (pair_.joinable()) pair_.join();
    Lecteur_ClientChange(-1);
    Lecteur_DefinirEchellePourTests(0);
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  // Answers the next request with these pieces.
  void repondre(std::vector<std::string> morceaux) {
    pair_ = std::thread([this, morceaux = std::move(morceaux)] {
      std::string r;
      char bloc[4096];
      while (!r.ends_with(kApiKWFin)) {
        pollfd p{fd_[1], POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        const ssize_t n = ::recv(fd_[1], bloc, sizeof bloc, 0);
        if (n <= 0) return;
        r.append(bloc, static_cast<std::size_t>(n));
      }
      requete_ = r;
      for (const std::string& m : morceaux) {
        ::send(fd_[1], m.data(), m.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(30ms);
      }
    });
  }
  std::string requete() {
    if (pair_.joinable()) pair_.join();
    return requete_;
  }

  int fd_[2] = {-1, -1};
  std::thread pair_;
  std::string requete_;
};

TEST_F(PairFactice, an_answer_split_over_several_reads_is_joined_at_its_end_marker) {
  const std::string assertion = "<Assertion>" + std::string(5000, 'a') + "</Assertion>";
  const std::string reponse = ApiKW_ReponseAssertion(kApiKWAssertionCPS, 0, "00000000000000012345", assertion);
  repondre({reponse.substr(0, 7), reponse.substr(7, 3000), reponse.substr(3007, reponse.size() - 3009),
            reponse.substr(reponse.size() - 2)});
  std::optional<std::string> recue;
  char serie[32] = "avant";
  EXPECT_EQ(Lecteur_GenererAssertionCPS("", {"identifiantFacturation=123456789"}, &recue, serie), 0);
  EXPECT_EQ(recue, assertion);
  EXPECT_STREQ(serie, "00000000000000012345");
  // The request carries an empty first field, the count and the table of 2048-byte entries.
  const RecordApiKW r = record_de(requete(), kApiKWPrefixeRequete);
  EXPECT_EQ(r.nombre(1, 1), 21u);
  EXPECT_EQ(r.texte(2, 1, 10), "");
  EXPECT_EQ(r.nombre(2, 2), 1u);
  EXPECT_EQ(r.champ(2, 3)->longueur, kApiKWTailleAttribut);
  // The trace shows the answer without the assertion, a bearer credential.
  const std::string trace = thelvane::test::texte_fenetre(Fen_Trace());
  EXPECT_NE(trace.find("Retour API KW :"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("aaaa"), std::string::npos) << trace;
}

// The card services share the peer socket with the card-system and profile calls: an answer
// that comes after its call gave up is owed, dropped before the next call's answer is read.
TEST_F(PairFactice, a_late_answer_is_not_taken_for_the_next_calls) {
  repondre({});
  char serie[32] = "";
  uint8_t etat = 9;
  EXPECT_EQ(ApiKW_PresenceCarteOrbile(serie, &etat), kApiKWCarteSansReponse);
  requete();
  const std::string tardive = ApiKW_ReponseEtatCarte(22, 0xA007, "", 0);
  ASSERT_EQ(::send(fd_[1], tardive.data(), tardive.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(tardive.size()));
  repondre({ApiKW_ReponseEtatCarte(20, 0, "00000000000000012345", 1)});
  EXPECT_EQ(ApiKW_EtatCarteCPS(serie, &etat), 0);
  EXPECT_STREQ(serie, "00000000000000012345");
  EXPECT_EQ(etat, 1);
}

TEST_F(PairFactice, what_each_answer_gives_the_requester) {
  struct Cas {
    const char* nom;
    int32_t fonction;
    std::vector<std::string> reponse;
    uint16_t statut;
    std::string serie;
    uint8_t etat;
    std::optional<std::string> assertion;
  } cas[] = {
      {"the CPS card's state", 20, {ApiKW_ReponseEtatCarte(20, 0, "00000000000000012345", 1)}, 0,
       "00000000000000012345", 1, std::nullopt},
      {"no patient card", 22, {ApiKW_ReponseEtatCarte(22, 0xA007, "", 0)}, 0xA007, "", 0,
       std::nullopt},
      {"status 0 without an assertion", 23, {ApiKW_ReponseAssertion(23, 0, "1234567890", "")}, 0,
       "1234567890", 0, std::nullopt},
      {"a patient-card assertion", 23, {ApiKW_ReponseAssertion(23, 0, "1234567890", "<A/>")}, 0,
       "1234567890", 0, "<A/>"},
      {"a refusal", 21, {ApiKW_Refus()}, 1, "", 0, std::nullopt},
      {"a malformed record", 20, {"OK/\x00\x01\x85zzzzz\r\n.\r\n"s}, 1, "", 0, std::nullopt},
      {"silence", 22, {}, kApiKWCarteSansReponse, "", 0, std::nullopt},
      // Begun but never ended: no answer to read, as for the card-system calls (1), the rest
      // still owed.
      {"an answer broken off", 20, {"OK/\x00\x01\x05"s}, 1, "", 0, std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    repondre(c.reponse);
    char serie[32] = "avant";
    uint8_t etat = 9;
    std::optional<std::string> assertion{"avant"};
    uint16_t statut = 0;
    switch (c.fonction) {
      case 20: statut = ApiKW_EtatCarteCPS(serie, &etat); break;
      case 22: statut = ApiKW_PresenceCarteOrbile(serie, &etat); break;
      case 21: statut = Lecteur_GenererAssertionCPS("", {}, &assertion, serie); break;
      default: statut = Lecteur_GenererAssertionOrbile({}, &assertion, serie); break;
    }
    EXPECT_EQ(statut, c.statut);
    EXPECT_EQ(serie, c.serie);
    if (c.fonction == 20 || c.fonction == 22) EXPECT_EQ(etat, c.etat);
    else EXPECT_EQ(assertion, c.assertion);
    const RecordApiKW r = record_de(requete(), kApiKWPrefixeRequete);
    EXPECT_EQ(r.nombre(1, 1), static_cast<uint64_t>(c.fonction));
  }
}

TEST(CartesDistantes, without_a_reader_peer_nothing_is_sent) {
  Lecteur_ClientChange(-1);
  char serie[32] = "avant";
  uint8_t etat = 9;
  std::optional<std::string> assertion{"avant"};
  EXPECT_EQ(ApiKW_EtatCarteCPS(serie, &etat), 1);
  EXPECT_STREQ(serie, "");
  EXPECT_EQ(Lecteur_GenererAssertionOrbile({}, &assertion, serie), 1);
  EXPECT_EQ(assertion, std::nullopt);
}

}  // namespace
