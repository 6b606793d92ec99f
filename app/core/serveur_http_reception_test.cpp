/*
 * Drives the HTTP server's receiving side through a shared gtest fixture. The first test asks only
 * whether a raw buffer holds a whole request. The others push full requests through traiter, then
 * judge them by the reply read with recu or by the files left under interface(). Some tests send
 * several requests in a row and depend on state kept between them, so the order of calls inside a
 * test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "profils.h"
#include "serveur_http.h"
#include "serveur_http_essai_test.h"

namespace {

using essai_web::ServeurHttpTest;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

TEST_F(ServeurHttpTest, a_request_is_whole_once_its_headers_and_declared_body_have_arrived) {
  struct Cas {
    const char* nom;
    std::string requete;
    // 1 means reception can stop, not that the request is acceptable: the DELETE row is complete
    // after its request line alone, without an empty line. In the GET row declaring 4 bytes, only
    // "ab" has come, so 2 of 4 gives 0.
    int32_t complete;
    std::string reponse;  // what the peer receives
  };
  const Cas cas[] = {
      {"GET without its empty line", "GET / HTTP/1.1\r\nHost: x\r\n", 0, ""},
      {"GET whole", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 1, ""},
      {"method still arriving", "PO", 0, ""},
      {"other method at once", "DELETE /x HTTP/1.1\r\n", 1, ""},
      {"HEAD without its empty line", "HEAD / HTTP/1.1\r\nHost: x\r\n", 0, ""},
      {"HEAD whole", "HEAD / HTTP/1.1\r\n\r\n", 1, ""},
      {"OPTIONS without its empty line", "OPTIONS / HTTP/1.1\r\nOrigin: x\r\n", 0, ""},
      {"GET followed by the start of the next request",
       "GET / HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nHo", 1, ""},
      {"GET with a body still arriving", "GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", 0, ""},
      {"POST without length, headers ended", "POST /x HTTP/1.1\r\nHost: x\r\n\r\n", 1, ""},
      {"POST headers not ended", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n", 0, ""},
      {"POST short body", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", 0, ""},
      {"PUT whole body, LF line ends", "PUT /x HTTP/1.1\nContent-Length: 3\n\nabc", 1, ""},
      {"POST awaiting 100-continue",
       "POST /x HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", 0,
       "HTTP/1.1 100 Continue\r\n\r\n"},
      {"POST with another expectation",
       "POST /x HTTP/1.1\r\nContent-Length: 5\r\nExpect: autre\r\n\r\n", 0,
       "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"POST expectation met by its body",
       "POST /x HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\nab", 1, ""},
      // Header names are read whatever their case (some clients send them in lower case).
      {"POST short body, lower-case length",
       "POST /x HTTP/1.1\r\ncontent-length: 5\r\n\r\nabc", 0, ""},
      {"PUT whole body, lower-case length", "PUT /x HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc", 1,
       ""},
      {"POST awaiting 100-continue, lower-case names",
       "POST /x HTTP/1.1\r\ncontent-length: 5\r\nexpect: 100-continue\r\n\r\n", 0,
       "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Only completeness is asked here and traiter is not called, so any bytes the peer gets come
    // from this check itself: the interim 100 or the 400 for another expectation, both with a
    // result of 0.
    EXPECT_EQ(Web_RequeteComplete(serveur_, c.requete.data(),
                                  static_cast<int32_t>(c.requete.size())),
              c.complete);
    // Read on every row, even when nothing is expected. The rows share one connection, and the 400
    // row directly follows a 100 Continue row, so each read must return only what that row
    // produced.
    EXPECT_EQ(recu(), c.reponse);
  }
}

TEST_F(ServeurHttpTest, query_keys_rewrite_the_flux_file_and_keep_flux_and_section) {
  // Ancienne is seeded so that its disappearance proves the first request replaced the old content
  // instead of adding to it.
  ecrire_fichier(interface("P.par"), "[S]\r\nAncienne=1\r\n");
  // A plain key goes to the section named by section, while T/J names its own section: J lands in
  // [T]. In the query string, + stands for a space.
  traiter("GET /x?flux=P.par&section=S&K=v&T/J=deux+mots&L= HTTP/1.1\r\n\r\n");
  EXPECT_NE(recu().find("serveur Web Brastoln"), std::string::npos);
  char valeur[64];
  const std::string p = interface("P.par");
  GetPrivateProfileString("S", "Ancienne", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "");
  GetPrivateProfileString("S", "K", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "v");
  GetPrivateProfileString("T", "J", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "deux mots");
  // The next request writes into the same file and section without naming them.
  traiter("GET /y?M=3&K= HTTP/1.1\r\n\r\n");
  GetPrivateProfileString("S", "M", "", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "3");
  // The default differs from an empty string on purpose: getting "absente" back shows that K= left
  // no K entry at all, where a "" default could not tell a missing key from an empty one.
  GetPrivateProfileString("S", "K", "absente", valeur, sizeof valeur, p.c_str());
  EXPECT_STREQ(valeur, "absente");
  // A flux name that would leave the interface directory is refused.
  traiter("GET /z?flux=..%2FQ.par&K=v HTTP/1.1\r\n\r\n");
  // The same path is tried percent-encoded and plain, so a check made only on the undecoded text
  // would not pass both.
  traiter("GET /z?flux=../Q.par&K=v HTTP/1.1\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(interface("../Q.par")));
}

TEST_F(ServeurHttpTest, form_fields_of_a_post_body_are_written_into_the_flux_file) {
  // %2B and a bare + both end up as + in the stored value, unlike the query string above where +
  // becomes a space.
  const std::string corps = "flux=F.par&section=S&A=b%2Bc+d&code_porteur=1234";
  traiter("POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" +
          corps);
  char valeur[64];
  GetPrivateProfileString("S", "A", "", valeur, sizeof valeur, interface("F.par").c_str());
  EXPECT_STREQ(valeur, "b+c+d");
  // The whole file is searched, not one key, so the code_porteur value may not appear under any
  // name or section.
  EXPECT_EQ(lire_fichier(interface("F.par")).find("1234"), std::string::npos);
}

TEST_F(ServeurHttpTest, an_xml_body_is_traced_and_its_decoding_error_only_when_it_fails) {
  struct Cas {
    const char* nom;
    std::string corps;
    bool erreur;
  };
  const Cas cas[] = {
      {"well formed", "<?xml version=\"1.0\"?><a><b>texte</b></a>", false},
      {"not well formed", "<?xml version=\"1.0\"?><a><b>texte</a", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Removing the trace before each row keeps text from an earlier row from satisfying or
    // spoiling the checks.
    std::filesystem::remove(interface("Analyse.txt"));
    traiter("POST /x HTTP/1.1\r\nContent-Length: " + std::to_string(c.corps.size()) +
            "\r\n\r\n" + c.corps);
    recu();
    const std::string trace = lire_fichier(interface("Analyse.txt"));
    // The literal is split after \xE9 because a hex escape takes every hex digit that follows, and
    // the c of "codage" would be read as part of it.
    EXPECT_NE(trace.find("\nD\xE9" "codage XML :\n"), std::string::npos) << trace;
    // Comparing the two booleans checks both directions: the error text must be present for the
    // malformed body and absent for the well-formed one.
    EXPECT_EQ(trace.find("Erreur de d\xE9" "codage de flux XML") != std::string::npos, c.erreur)
        << trace;
  }
}

TEST_F(ServeurHttpTest, a_body_sent_in_chunks_is_refused_and_writes_nothing) {
  // Bodies are delimited by their declared length only: a chunked body would otherwise be
  // written with its chunk sizes, or cut, and answered as written.
  struct Cas {
    const char* nom;
    std::string requete;
  };
  // In the last row the declared 8 bytes match what follows exactly ("3\r\n" is 3, "neu\r\n" is
  // 5), so the body is whole by its length and the refusal can only come from Transfer-Encoding.
  const Cas cas[] = {
      {"chunks whole in the buffer",
       "PUT /write?Flux=c.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nneu\r\n0\r\n\r\n"},
      {"headers only, lower-case name",
       "POST /writebinary?Flux=c.txt HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n"},
      {"with a declared length too",
       "PUT /write?Flux=c.txt HTTP/1.1\r\nContent-Length: 8\r\nTransfer-Encoding: chunked\r\n"
       "\r\n3\r\nneu\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The file is rewritten for each row so that finding "ancien" afterwards shows this very
    // request left it alone.
    ecrire_fichier(interface("c.txt"), "ancien");
    connecter();
    traiter(c.requete);
    const std::string r = recu();
    // rfind with position 0 can match only at the start, which makes this a prefix test on the
    // status line.
    EXPECT_EQ(r.rfind("HTTP/1.1 501 Not Implemented\r\n", 0), 0u) << r;
    EXPECT_EQ(lire_fichier(interface("c.txt")), "ancien");
  }
}

TEST_F(ServeurHttpTest, device_verbs_are_answered_bad_request_and_other_methods_not_served) {
  // The two reader verbs are sent in different letter case and must get the same refusal.
  for (const char* requete :
       {"GET /READER_READ?a HTTP/1.1\r\n\r\n", "GET /reader_write?a HTTP/1.1\r\n\r\n",
        "GET /exec?x HTTP/1.1\r\n\r\n", "GET /kill?x HTTP/1.1\r\n\r\n"}) {
    connecter();
    traiter(requete);
    const std::string r = recu();
    EXPECT_EQ(r.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << requete << r;
    // The surrounding line breaks make the match cover a full header line, not part of another
    // one.
    EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos) << r;
  }
  for (const char* requete : {"DELETE /x HTTP/1.1\r\n\r\n", "PATCH /x HTTP/1.1\r\n\r\n"}) {
    connecter();
    traiter(requete);
    const std::string r = recu();
    EXPECT_EQ(r.rfind("HTTP/1.1 501 Not Implemented\r\n", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos) << r;
  }
}

TEST_F(ServeurHttpTest, the_https_relay_answers_that_it_is_not_available) {
  traiter("GET /proxy?https://hote/page HTTP/1.1\r\n\r\n");
  const std::string r = recu();
  // Only the version and status code are fixed here; the reason phrase may change without breaking
  // the test.
  EXPECT_EQ(r.rfind("HTTP/1.1 502", 0), 0u) << r;
  EXPECT_NE(r.find("Relais HTTPS non disponible"), std::string::npos) << r;
}

}  // namespace
