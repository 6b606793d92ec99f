/*
 * Builds answers in memory and checks their raw bytes: header order, declared length, charset and
 * the site's own header lines. No connection is opened. The test class supplies a temporary
 * application folder, so the site's header file exists only in the test that writes it.
 */
#include "reponses_web.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chaines.h"
#include "commande_essai_test.h"

using thelvane::test::ecrire_fichier;

namespace {

// Frees the buffer after copying it by length; the buffer must not be null.
std::string texte(Tampon* t) {
  std::string s(TexteTampon(t), LongueurTampon(t));
  LibererTampon(t);
  return s;
}

// Keeps the headers with their closing blank line, so a body cannot influence a search.
std::string entetes(const std::string& reponse) {
  return reponse.substr(0, reponse.find("\r\n\r\n") + 4);
}

class ReponsesWeb : public essai_commande::CommandeEssai {};

TEST_F(ReponsesWeb, an_answer_carries_length_type_and_no_open_cors_by_default) {
  // The body is 4 bytes in CP1252, and the length expected below counts those bytes.
  std::string r = texte(Http_Reponse(NouveauTamponChaine("abc\xE9"), "404 Not Found", "text/css"));
  EXPECT_EQ(r.rfind("HTTP/1.1 404 Not Found\r\nServer: ", 0), 0u);
  EXPECT_NE(r.find("\r\nContent-Length: 4\r\nContent-Type: text/css\r\n"
                   "Cache-Control: no-cache, must-revalidate\r\n\r\nabc\xE9"),
            std::string::npos);
  EXPECT_EQ(r.find("Access-Control-Allow-Origin"), std::string::npos);
  EXPECT_EQ(entetes(texte(Http_ReponseOptions(nullptr))).find("Access-Control-Allow-Origin"),
            std::string::npos);
  EXPECT_EQ(texte(Http_ReponseXml(NouveauTamponChaine("<a/>"))).find("Access-Control"),
            std::string::npos);
}

TEST_F(ReponsesWeb, the_sites_header_file_is_inserted_in_every_answer) {
  // Saved with a final line end, which must not close the header block early.
  ecrire_fichier(dossier_ / "Entete_HTTP.par", "Access-Control-Allow-Origin: http://poste\r\n");
  // Null bodies are used on purpose: each answer is then headers only, and its blank line must be
  // its last four bytes.
  for (std::string r : {texte(Http_Reponse200Html(nullptr)), texte(Http_ReponseOptions(nullptr)),
                        texte(Http_ReponseXml(nullptr))})
  {
    EXPECT_NE(r.find("\r\nAccess-Control-Allow-Origin: http://poste\r\n"), std::string::npos) << r;
    // find gives the first blank line. If the file's own line end were kept, it would appear
    // earlier than the end.
    EXPECT_EQ(r.find("\r\n\r\n"), r.size() - 4) << "the header block ends once, at the end";
  }
}

TEST_F(ReponsesWeb, xml_answers_name_their_charset_from_the_declaration) {
  std::string utf8 = texte(Http_ReponseXml(
      NouveauTamponChaine("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>")));
  EXPECT_NE(utf8.find("Content-Type: text/xml; charset=\"UTF-8\"\r\n\r\n<?xml"),
            std::string::npos);
  // The declaration takes 38 bytes and "<a/>" 4, which makes 42.
  EXPECT_NE(utf8.find("Content-Length: 42\r\n"), std::string::npos);
  std::string autre = texte(Http_ReponseXml(NouveauTamponChaine("<a/>")));
  EXPECT_NE(autre.find("Content-Type: text/xml\r\n\r\n<a/>"), std::string::npos);
}

TEST_F(ReponsesWeb, the_download_header_reader_finds_status_length_and_body) {
  const std::string reponse =
      "HTTP/1.1 206 Partial\r\nContent-Length: 5\r\nX: y\r\n\r\nhello";
  // A new structure removes the results of an earlier scan, which the reset flag alone would leave
  // in place.
  Http_EnteteReponse = EnteteReponseHttp{};
  Http_EnteteReponse.reinitialiser = 1;
  Texte_ParcourirLignes(reponse.data(), reponse.size(), Http_LigneEnteteReponse);
  EXPECT_EQ(Http_EnteteReponse.statut, 206);
  EXPECT_EQ(Http_EnteteReponse.longueur_declaree, 5);
  ASSERT_NE(Http_EnteteReponse.debut_corps, nullptr);
  // The body pointer has no length of its own, so exactly the five declared bytes are read.
  EXPECT_EQ(std::string(Http_EnteteReponse.debut_corps, 5), "hello");
}

TEST_F(ReponsesWeb, the_error_page_shows_the_text_in_red) {
  std::string p = texte(Web_PageErreur("non"));
  EXPECT_NE(p.find("<TITLE>Commentaire</TITLE>"), std::string::npos);
  EXPECT_NE(p.find("stop.gif"), std::string::npos);
  EXPECT_NE(p.find("<FONT COLOR=\"#FF0000\" SIZE=\"6\"><B>non</B></FONT>"), std::string::npos);
  // The host name and the time vary, so only the text before them is compared.
  EXPECT_NE(texte(Web_PageReponseServeur("x")).find("R\xE9ponse x depuis "), std::string::npos);
}

}  // namespace
