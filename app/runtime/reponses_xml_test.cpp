/*
 * Runs XML answers through the collector, the extractors and the rewriter, then checks text
 * windows and the saving of embedded documents. The extraction tests follow one order: a begin
 * call names the target path, the parser feeds a tag and a text callback, the shared result is
 * read, and an end call clears it. Because the two sample answers differ in prefixes, expected
 * slices are located by searching each document's own bytes. The fixture gives every test a
 * temporary application folder and resets the process-wide profile and window state around it.
 */
#include "reponses_xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "chemins.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

using thelvane::test::DossierTemporaire;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

// One answer written with two sets of namespace prefixes: same content, same results.
struct Reponse {
  const char* fichier;
  const char* prefixe;     // of the answer's own elements
  const char* signature;   // of the signature's elements
};
const Reponse kReponses[] = {{"reponse_soap.xml", "ns1", "ds"}, {"reponse_s.xml", "idb", "sig"}};

std::string document(const Reponse& r) {
  return lire_fichier(thelvane::test::dossier_sources() + "/fixtures/xml/" + r.fichier);
}

// Built from pointer and length, so the extracted bytes need no terminator. A null pointer reads
// as "<null>", which keeps a missing result distinct from an empty one.
std::string resultat() {
  const ResultatExtractionXML* r = ExtraitXML_Resultat();
  return r->octets ? std::string(r->octets, static_cast<std::size_t>(r->taille)) : "<null>";
}

class ReponsesXml : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
  }
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
  }
  // Destroyed with the fixture object, after TearDown has run, so the folder still exists during
  // the resets.
  DossierTemporaire dossier_;
};

TEST_F(ReponsesXml, records_answers_whatever_their_namespace_prefixes) {
  for (const Reponse& r : kReponses) {
    SCOPED_TRACE(r.fichier);
    CollecteXML* c = CollecteXML_Creer();
    // In a path, a single bar separates levels, a double bar introduces an attribute name, and a
    // final star stands for the occurrences of the element before it.
    for (const char* chemin :
         {"soap:Envelope|soap:Body|ReponseIdb||Id", "Envelope|Body|ReponseIdb|*",
          "Envelope|Body|ReponseIdb|Statut", "Envelope|Body|ReponseIdb|Ligne|*",
          "Envelope|Body|ReponseIdb|Ligne||code", "Envelope|Header|Jeton||valeur"})
      CollecteXML_AjouterCheminSansPrefixe(c, chemin);
    // The parser receives only the two callbacks, so the collector is handed over here, once its
    // paths are registered and before the parse starts.
    ReponseXML_Debut(c);
    const std::string d = document(r);
    ASSERT_EQ(ParcourirTexteXML(d.data(), d.size(), 0, ReponseXML_Balise, ReponseXML_Texte), 1);
    // The path was registered with soap: and is asked for with S:, env: and x:, so prefixes are
    // ignored on both sides of the match.
    EXPECT_STREQ(CollecteXML_ValeurSansPrefixe(c, "S:Envelope|env:Body|x:ReponseIdb||Id", 1), "R-42");
    // Elements with attributes still count as occurrences.
    EXPECT_EQ(CollecteXML_NombreSansPrefixe(c, "Envelope|Body|ReponseIdb|*"), 1);
    EXPECT_EQ(CollecteXML_NombreSansPrefixe(c, "Envelope|Body|ReponseIdb|Ligne|*"), 2);
    // Occurrences are numbered from 1: the two Ligne elements carry codes A and B, so number 2
    // gives "B".
    EXPECT_STREQ(CollecteXML_ValeurSansPrefixe(c, "Envelope|Body|ReponseIdb|Ligne||code", 2), "B");
    EXPECT_STREQ(CollecteXML_ValeurSansPrefixe(c, "a:Envelope|b:Body|c:ReponseIdb|d:Statut", 1), "OK");
    EXPECT_STREQ(CollecteXML_ValeurSansPrefixe(c, "Envelope|Header|Jeton||valeur", 1), "T1");
    CollecteXML_Detruire(c);
  }
}

TEST_F(ReponsesXml, content_of_the_body_is_its_child_and_line_break_measured_from_the_root) {
  for (const Reponse& r : kReponses) {
    SCOPED_TRACE(r.fichier);
    const std::string d = document(r);
    ExtraitXML_ContenuDebut("Envelope|Body");
    ASSERT_EQ(ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ContenuBalise,
                                ExtraitXML_ContenuTexte),
              1);
    // Adding 5 passes over "Body>" whatever prefix stands before it. The next '<' opens the child,
    // so white space between the two is left out of the expected content.
    const std::size_t debut = d.find('<', d.find("Body>") + 5);
    // The second "Body>" is inside the closing tag, and searching backwards from it finds that
    // tag's '<'. The slice stops just before it and so keeps the line break that follows the
    // child.
    const std::size_t fin = d.rfind('<', d.find("Body>", debut));
    EXPECT_EQ(resultat(), d.substr(debut, fin - debut));
    EXPECT_EQ(resultat().back(), '\n');
    EXPECT_EQ(resultat().find("Body"), std::string::npos);
    // Starting at 1 passes over the '<' that opens the document; the next one opens the root, from
    // which decalage is counted.
    const std::size_t racine = d.find('<', 1);
    EXPECT_EQ(ExtraitXML_Resultat()->decalage, static_cast<int32_t>(debut - racine));
    ExtraitXML_ContenuFin();
    // The end call drops the result, so anything needed later has to be copied before it.
    EXPECT_EQ(ExtraitXML_Resultat()->octets, nullptr);

    ExtraitXML_ContenuDebut("Envelope|Absent");
    ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ContenuBalise, ExtraitXML_ContenuTexte);
    EXPECT_EQ(ExtraitXML_Resultat()->octets, nullptr);
    EXPECT_EQ(ExtraitXML_Resultat()->taille, 0);
  }
}

// The result's offset always locates the result's own bytes in the document, also when a later
// occurrence of the target is opened and never closed (a cut answer).
TEST_F(ReponsesXml, an_extraction_offset_is_that_of_the_extracted_bytes) {
  // With element true the result includes the target's own tags; otherwise it is what lies between
  // them, from the first child on. The last occurrence that was closed wins. In the final case the
  // first B gives way to the second, and the space before <y/> is skipped: offset 19, size 4.
  const struct {
    bool element;
    const char* document;
    const char* attendu;
  } cas[] = {
      {true, "<R><S>a</S><S>b", "<S>a</S>"},
      {true, "<R><S/><S>b<T>", "<S/>"},
      {true, "<R><S>a</S><S>b</R>", "<S>b</R>"},  // the end tag closes the open path
      {false, "<R><B><x/> </B><B> <y/>", "<x/> "},
      {false, "<R><B><x/> </B><B>", "<x/> "},
      {false, "<R><B><x/> </B><B> <y/></R>", "<y/>"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.document);
    const std::string d = c.document;
    if (c.element) {
      ExtraitXML_ElementDebut("R|S");
      ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ElementBalise, ExtraitXML_ElementTexte);
    } else {
      ExtraitXML_ContenuDebut("R|B");
      ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ContenuBalise, ExtraitXML_ContenuTexte);
    }
    const ResultatExtractionXML* r = ExtraitXML_Resultat();
    EXPECT_EQ(resultat(), c.attendu);
    // These documents begin with their root, so decalage indexes d directly. In the first case
    // "<R>" takes 3 bytes and "<S>a</S>" 8, hence offset 3 and size 8.
    EXPECT_EQ(d.substr(static_cast<std::size_t>(r->decalage), static_cast<std::size_t>(r->taille)),
              c.attendu);
    if (c.element) ExtraitXML_ElementFin();
    else ExtraitXML_ContenuFin();
  }
}

TEST_F(ReponsesXml, signature_cut_out_by_offsets_leaves_the_rest_byte_for_byte) {
  for (const Reponse& r : kReponses) {
    SCOPED_TRACE(r.fichier);
    const std::string d = document(r);
    ExtraitXML_ContenuDebut("Envelope|Body|ReponseIdb");
    ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ContenuBalise, ExtraitXML_ContenuTexte);
    // Text and offset are copied out now, because the end call clears the shared result and the
    // next extraction reuses it.
    const std::string contenu = resultat();
    const int32_t decalageContenu = ExtraitXML_Resultat()->decalage;
    ExtraitXML_ContenuFin();

    ExtraitXML_ElementDebut("Envelope|Body|ReponseIdb|Signature");
    ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ElementBalise, ExtraitXML_ElementTexte);
    const std::string element = resultat();
    const int32_t decalageElement = ExtraitXML_Resultat()->decalage;
    const int32_t tailleElement = ExtraitXML_Resultat()->taille;
    ExtraitXML_ElementFin();
    ExtraitXML_ElementDebut("Envelope|Header|Jeton");  // an empty element, attributes included
    ParcourirTexteXML(d.data(), d.size(), 0, ExtraitXML_ElementBalise, ExtraitXML_ElementTexte);
    const std::size_t jeton = d.find('<', d.find("Header>"));
    // The added 2 keeps the closing "/>" in the expected slice.
    EXPECT_EQ(resultat(), d.substr(jeton, d.find("/>", jeton) + 2 - jeton));
    ExtraitXML_ElementFin();
    const std::string s = r.signature;
    // A backward search limited to position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(element.rfind("<" + s + ":Signature xmlns:" + s + "=", 0), 0u);
    // 13 is the fixed part of the closing tag: 2 for "</" and 11 for ":Signature>". With prefix ds
    // the last 15 characters are compared, with sig the last 16.
    EXPECT_EQ(element.substr(element.size() - s.size() - 13), "</" + s + ":Signature>");

    Tampon* reste = NouveauTampon();
    // Both offsets are counted from the same root, so their difference is the element's position
    // inside contenu. Offsets taken from two different documents could not be combined this way.
    ASSERT_EQ(ExtraitXML_Retirer(contenu.data(), static_cast<int32_t>(contenu.size()),
                                 decalageContenu, decalageElement, tailleElement, reste),
              1);
    const std::string p = r.prefixe;
    EXPECT_EQ(std::string(TexteTampon(reste)),
              "<" + p + ":Statut>OK</" + p + ":Statut><" + p + ":Montant>12.50</" + p +
                  ":Montant><" + p + ":Ligne code=\"A\"/><" + p + ":Ligne code=\"B\"/>");

    // Offsets that do not put the element inside the content are refused.
    const int32_t t = static_cast<int32_t>(contenu.size());
    // In order: a start one byte before the content, a length one byte beyond it, a start at its
    // very end with a byte still to take, and a negative length.
    const struct {
      int32_t decalage;
      int32_t taille;
    } faux[] = {{decalageContenu - 1, 5}, {decalageContenu, t + 1}, {decalageContenu + t, 1},
                {decalageElement, -1}};
    for (const auto& f : faux)
      EXPECT_EQ(ExtraitXML_Retirer(contenu.data(), t, decalageContenu, f.decalage, f.taille, reste), 0);
    // The buffer held the successful result before these calls, so a length of zero shows that a
    // refusal also empties the output.
    EXPECT_EQ(LongueurTampon(reste), 0u);
    LibererTampon(reste);
  }
}

TEST_F(ReponsesXml, rewrite_declares_one_namespace_on_the_first_element_only) {
  const std::string fragment =
      "<ns1:ReponseIdb xmlns:ns1=\"urn:a\" Id=\"R-42\" xmlns:ds=\"urn:b\" xmlns=\"urn:c\">"
      "<!-- note --><ns1:Statut t=\"a b\">OK</ns1:Statut><ns1:Vide/></ns1:ReponseIdb>";
  // The new address replaces the value of xmlns:ns1, the element's own prefix. The ds declaration
  // and the comment disappear, the default xmlns stays, and the self-closed Vide comes out as a
  // start and end pair.
  ReecritureXML_Debut("urn:idb");
  ASSERT_EQ(ParcourirTexteBalises(fragment.data(), fragment.size(), ReecritureXML_Balise,
                                  ReecritureXML_Texte),
            1);
  EXPECT_STREQ(TexteTampon(ReecritureXML_Sortie()),
               "<ns1:ReponseIdb xmlns:ns1=\"urn:idb\" Id=\"R-42\" xmlns=\"urn:c\">"
               "<ns1:Statut t=\"a b\">OK</ns1:Statut><ns1:Vide></ns1:Vide></ns1:ReponseIdb>");
  ReecritureXML_Fin();
  // The output belongs to the rewrite and is gone after its end call, so it is compared before.
  EXPECT_EQ(ReecritureXML_Sortie(), nullptr);
}

TEST_F(ReponsesXml, window_output_folds_utf8_and_decodes_entities) {
  ASSERT_EQ(Fen_Ouvrir(3), 0);
  Fen_AjouterUtf8(3, "Cl\xC3\xA9ment\n");
  Fen_AjouterUtf8(3, nullptr);
  // The literal is split after \xA9 because the following f would be read as one more hexadecimal
  // digit. The text &amp;lt; ends up as '<', since the '&' decoded first serves in a second
  // entity.
  Fen_AjouterUtf8Xml(3, "R\xC3\xA9" "f &amp;lt; 1 &quot;x&quot;\n");
  Fen_AjouterXml(3, "a &amp; b\n");
  Fen_AjouterUtf8Xml(3, std::string(1024, 'x').c_str());  // too long: nothing
  // Three line feeds give four lines: the last one is the empty line opened by the final feed. The
  // null text and the 1024-character text add nothing to it.
  const char* attendues[] = {"Cl\xE9ment", "R\xE9" "f < 1 \"x\"", "a & b", ""};
  ASSERT_EQ(Fen_NombreLignes(3), 4);
  for (int i = 0; i < 4; ++i) {
    char ligne[64];
    ASSERT_EQ(Fen_LireLigne(3, i, ligne, sizeof ligne), 0);
    EXPECT_STREQ(ligne, attendues[i]);
  }
}

TEST_F(ReponsesXml, embedded_document_is_saved_beside_the_answer_and_noted) {
  ASSERT_EQ(Fen_Ouvrir(4), 0);
  const std::string reference = dossier_ / "reponse.xml";
  const std::string attendu = dossier_ / "reponse.extract.pdf";
  // The saved name joins the answer's name without its extension to the given suffix: reponse.xml
  // and extract.pdf give reponse.extract.pdf. The last argument selects the profile key, 2 for
  // Inclus2 and 0 for plain Inclus.
  ASSERT_EQ(EnregistrerFichierInclus(4, reference.c_str(), "extract.pdf", "%PDF-1.7", 8, 2), 1);
  EXPECT_EQ(lire_fichier(attendu), "%PDF-1.7");
  struct stat s{};
  ASSERT_EQ(::stat(attendu.c_str(), &s), 0);
  // The mask 077 covers the group and other permission bits; none may be set, so only the owner
  // has access.
  EXPECT_EQ(s.st_mode & 077, 0u);
  char ligne[1024];
  ASSERT_EQ(Fen_LireLigne(4, 1, ligne, sizeof ligne), 0);
  EXPECT_EQ(std::string(ligne), "Fichier_inclus = " + attendu);
  ASSERT_EQ(EnregistrerFichierInclus(4, reference.c_str(), "extract.txt", "t", 1, 0), 1);
  char valeur[1024];
  GetPrivateProfileString("Output", "Inclus2", "", valeur, sizeof valeur, Chemin_ProfilPrincipal());
  EXPECT_EQ(std::string(valeur), attendu);
  GetPrivateProfileString("Output", "Inclus", "", valeur, sizeof valeur, Chemin_ProfilPrincipal());
  EXPECT_EQ(std::string(valeur), dossier_ / "reponse.extract.txt");

  // A name that would leave the answer's folder writes nothing.
  EXPECT_EQ(EnregistrerFichierInclus(4, reference.c_str(), "../x.pdf", "x", 1, 3), 0);
  EXPECT_FALSE(existe(dossier_.chemin() + "/../x.pdf"));
  // A separator is refused even when the path would stay below the answer's folder.
  EXPECT_EQ(EnregistrerFichierInclus(4, reference.c_str(), "a/b.pdf", "x", 1, 3), 0);
}

}  // namespace
