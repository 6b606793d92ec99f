/*
 * Checks that the incremental HTTP reader gives one result for a message however its bytes are cut
 * into blocks. The tests go through `lire`, which feeds the blocks in order to a fresh message and
 * output buffer, optionally signals the end of the connection, and returns copies in a `Resultat`.
 * Complete answers come from fixtures and are replayed at many cut positions; truncated, bodiless
 * and malformed messages are mostly built inline. Multipart bodies take a second step: the decoded
 * body goes back into a buffer and is split with `Http_PartieCorps`.
 */
#include "analyse_http.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support_test.h"

namespace {

using thelvane::test::dossier_sources;
using thelvane::test::lire_fichier;

std::string fixture(const std::string& nom) {
  return lire_fichier(dossier_sources() + "/fixtures/http/" + nom);
}

// Holds values only, so it outlives the output buffer that `lire` frees. `complet` is the verdict
// of the last call made: the final block, or `Http_FinConnexion` when `fin` is set.
struct Resultat {
  int32_t complet_avant_fin = 0;  // a block before the last one reported the message whole
  int32_t complet = 0;
  MessageHttp message{};
  std::string corps;
};

// Feeds `octets` cut at each position of `coupes` (each block copied into the same receive
// buffer, as the transport does), then reports the end of the connection when asked.
Resultat lire(const std::string& octets, const std::vector<std::size_t>& coupes, bool fin) {
  Resultat r;
  Http_InitMessage(&r.message);
  Tampon* sortie = NouveauTampon();
  // Sized for the whole message at the start, so that the later `assign` calls fit its capacity
  // and each block overwrites the one before.
  std::string reception(octets.size() + 1, '\0');
  std::size_t debut = 0;
  // One pass more than there are cuts: the last takes the tail. Cutting 10 bytes at {3} gives 0-3
  // then 3-10. Cuts must ascend and stay within the message, or `bout - debut` wraps; equal cuts
  // give an empty block.
  for (std::size_t i = 0; i <= coupes.size(); ++i) {
    const std::size_t bout = i < coupes.size() ? coupes[i] : octets.size();
    reception.assign(octets, debut, bout - debut);
    const int32_t complet = Http_AjouterRecu(
        reception.data(), static_cast<uint32_t>(bout - debut), &r.message, sortie);
    // A cut at the very end leaves only an empty block to feed, so a message already whole there
    // is not early.
    if (i < coupes.size() && complet != 0 && bout < octets.size()) r.complet_avant_fin = 1;
    r.complet = complet;
    debut = bout;
  }
  if (fin) r.complet = Http_FinConnexion(&r.message);
  // Copied by length, because a body may contain NUL bytes.
  r.corps.assign(sortie->texte, sortie->longueur);
  LibererTampon(sortie);
  return r;
}

struct CasReponse {
  const char* fichier;
  uint32_t statut;
  bool jusqua_fin;  // no length: whole only at the end of the connection
  std::string corps;
};

// The chunked body carries "\r\n0\r\n" as data: a reader that searched for the last chunk instead
// of counting bytes would stop after the alphabet. Other tests use this entry as `kReponses[1]`,
// so its position matters.
const CasReponse kReponses[] = {
    {"reponse_simple.http", 200, false, "0123456789"},
    {"reponse_morceaux.http", 200, false,
     std::string("abcdefghijklmnopqrstuvwxyz") + "\r\n0\r\n" + "0123456789ABCDEF0123456789ABCDE"},
    {"reponse_sans_longueur.http", 404, true, "<p>absent</p>\r\n"},
};

TEST(AnalyseHttp, yields_the_same_answer_at_every_split_point) {
  for (const CasReponse& cas : kReponses) {
    const std::string octets = fixture(cas.fichier);
    ASSERT_FALSE(octets.empty()) << cas.fichier;
    for (std::size_t coupe = 0; coupe <= octets.size(); ++coupe) {
      SCOPED_TRACE(std::string(cas.fichier) + " cut at " + std::to_string(coupe));
      const Resultat r = lire(octets, {coupe}, cas.jusqua_fin);
      EXPECT_EQ(r.complet_avant_fin, 0);
      EXPECT_EQ(r.complet, 1);
      EXPECT_EQ(r.message.erreur, 0);
      EXPECT_EQ(r.message.genre, 'H');
      EXPECT_EQ(r.message.statut, cas.statut);
      EXPECT_EQ(r.corps, cas.corps);
    }
  }
}

TEST(AnalyseHttp, yields_the_same_answer_fed_byte_by_byte_and_at_every_pair_of_cuts) {
  const std::string octets = fixture("reponse_morceaux.http");
  std::vector<std::size_t> un_a_un;
  for (std::size_t i = 1; i < octets.size(); ++i) un_a_un.push_back(i);
  EXPECT_EQ(lire(octets, un_a_un, false).corps, kReponses[1].corps);
  for (std::size_t a = 0; a <= octets.size(); ++a) {
    // Starting at `a` includes an empty middle block; the step of 7 samples the second cut (a,
    // a+7, a+14...) to limit the quadratic number of runs.
    for (std::size_t b = a; b <= octets.size(); b += 7) {
      const Resultat r = lire(octets, {a, b}, false);
      ASSERT_EQ(r.complet, 1) << a << "," << b;
      ASSERT_EQ(r.corps, kReponses[1].corps) << a << "," << b;
    }
  }
}

TEST(AnalyseHttp, cuts_a_multipart_body_by_its_boundary_at_every_split_point) {
  const std::string octets = fixture("reponse_multipart.http");
  for (std::size_t coupe = 0; coupe <= octets.size(); ++coupe) {
    SCOPED_TRACE("cut at " + std::to_string(coupe));
    Resultat r = lire(octets, {coupe}, false);
    ASSERT_EQ(r.complet, 1);
    ASSERT_EQ(r.complet_avant_fin, 0);
    EXPECT_EQ(r.message.multipart, 1u);
    // The boundary itself contains "=", so the parameter's value must run past the second one.
    EXPECT_STREQ(r.message.frontiere, "frontiere=42");
    Tampon* corps = NouveauTamponTaille(static_cast<uint32_t>(r.corps.size()));
    AffecterTamponN(corps, r.corps.data(), static_cast<uint32_t>(r.corps.size()));
    Tampon* premiere = Http_PartieCorps(&r.message, corps, 1);
    Tampon* deuxieme = Http_PartieCorps(&r.message, corps, 2);
    ASSERT_NE(premiere, nullptr);
    ASSERT_NE(deuxieme, nullptr);
    // The CR LF and "--" inside this part resemble a delimiter but lack the boundary, so they must
    // stay in the content.
    EXPECT_EQ(std::string(premiere->texte, premiere->longueur),
              "<a>premiere</a>\r\n-- pas une frontiere");
    // The explicit length 6 is needed: built from the literal alone, the string would end at its
    // leading NUL.
    EXPECT_EQ(std::string(deuxieme->texte, deuxieme->longueur), std::string("\0\1deux", 6));
    EXPECT_EQ(Http_PartieCorps(&r.message, corps, 3), nullptr);
    LibererTampon(premiere);
    LibererTampon(deuxieme);
    LibererTampon(corps);
  }
}

TEST(AnalyseHttp, a_body_that_is_not_multipart_is_its_own_single_part) {
  Resultat r = lire(fixture("reponse_simple.http"), {}, false);
  Tampon* corps = NouveauTamponChaine(r.corps.c_str());
  // Part 1 is the same pointer as `corps`, hence a single free below.
  EXPECT_EQ(Http_PartieCorps(&r.message, corps, 1), corps);
  EXPECT_EQ(Http_PartieCorps(&r.message, corps, 2), nullptr);
  LibererTampon(corps);
}

TEST(AnalyseHttp, is_whole_only_once_the_headers_and_the_declared_body_have_arrived) {
  struct Cas {
    const char* nom;
    std::string octets;
    char genre;
    int32_t complet;
  };
  // A result of 1 does not promise a body: the Expect case returns it with 5 declared bytes still
  // unsent, and the non-HTTP case with `genre` 0 and no error.
  const Cas cas[] = {
      {"GET without its empty line", "GET / HTTP/1.1\r\nHost: x\r\n", 'G', 0},
      {"GET whole", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 'G', 1},
      {"POST without length, headers ended", "POST /a HTTP/1.1\r\nHost: x\r\n\r\n", 'P', 1},
      {"POST headers cut", "POST /a HTTP/1.1\r\nContent-Length: 0\r\n", 'P', 0},
      {"POST short body", "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", 'P', 0},
      {"POST awaiting 100-continue",
       "POST /a HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", 'P', 1},
      {"answer headers cut", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", 'H', 0},
      {"answer Content-Length 0", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", 'H', 1},
      {"answer chunked, last chunk without its CR LF",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", 'H', 0},
      {"answer without length", "HTTP/1.1 200 OK\r\n\r\nsome", 'H', 0},
      {"not HTTP", "SSH-2.0-x\r\n", 0, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const Resultat r = lire(c.octets, {}, false);
    EXPECT_EQ(r.message.genre, c.genre);
    EXPECT_EQ(r.complet, c.complet);
    EXPECT_EQ(r.message.erreur, 0);
  }
}

TEST(AnalyseHttp, a_cut_answer_is_reported_at_the_end_of_the_connection) {
  const std::string simple = fixture("reponse_simple.http");
  EXPECT_EQ(lire(simple.substr(0, simple.size() - 1), {}, true).complet, 0);
  EXPECT_EQ(lire("HTTP/1.1 200 OK\r\nContent-", {}, true).complet, 0);
  const std::string morceaux = fixture("reponse_morceaux.http");
  // Removes the CR LF that closes the message after the last chunk; all the data has arrived, yet
  // the answer counts as cut.
  EXPECT_EQ(lire(morceaux.substr(0, morceaux.size() - 2), {}, true).complet, 0);
}

TEST(AnalyseHttp, refuses_a_malformed_chunk) {
  const std::string tete = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 100000000 is 2^32: truncated to 32 bits it would read as 0, the last chunk.
  const char* cas[] = {
      "zz\r\nabc\r\n0\r\n\r\n",                                  // not hexadecimal
      "\r\nabc\r\n0\r\n\r\n",                                    // empty size line
      "1g\r\na\r\n0\r\n\r\n",                                    // trailing junk
      "100000000\r\n",                                           // beyond 32 bits
      "000000000000000000000000000000001\r\nx\r\n0\r\n\r\n",     // over 31 bytes
      "3\r\nabcX\r\n0\r\n\r\n",                                  // data longer than its size
  };
  for (const char* corps : cas) {
    // The headers always fit in the first block, so the cut moves only through the chunk text.
    // When the first block already holds the fault, the second must still return 1 and leave
    // `erreur` set.
    for (std::size_t coupe = tete.size(); coupe <= tete.size() + std::strlen(corps); ++coupe) {
      const Resultat r = lire(tete + corps, {coupe}, false);
      EXPECT_EQ(r.complet, 1) << corps;
      EXPECT_EQ(r.message.erreur, 1) << corps << " cut at " << coupe;
    }
  }
}

}  // namespace
