/*
 * Checks the XML layer from the outside: small documents are scanned, read through '|'-separated
 * paths, rewritten, collected and put into canonical form, and the results are compared with
 * literals. The scan tests share the global list evenements, which the noter_ handlers append to,
 * so it has to be cleared before each scan whose events are compared. The path tests go through
 * lire and lire_dans, on a fixture file or on one written to the test's own folder. Tests that
 * modify a document do so on such a written file, which leaves the fixtures as they are.
 */
#include "xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "support_test.h"

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

namespace {

std::string fixture(const char* nom) {
  return thelvane::test::dossier_sources() + "/fixtures/xml/" + nom;
}

// Latin-1 bytes of the accented letters the fixtures hold.
const std::string kE_grave = "\xE8";

// The events of a scan, one string each: "<name|attributes" for a start tag, "</name" for an
// end tag, "'text'" for a text.
std::vector<std::string> evenements;

// Names and attributes are appended by length because they point into the scanned text and have no
// terminator. The bar is written only for a non-empty attribute list, so a bare start tag is noted
// as "<c". Returning 0 lets the scan go on.
int noter_balise(int debut, const char* nom, uint16_t ln, const char* attributs, uint16_t la) {
  std::string e = debut ? "<" : "</";
  e.append(nom, ln);
  if (debut && la) e.append("|").append(attributs, la);
  evenements.push_back(e);
  return 0;
}
int noter_texte(const char* texte, uint32_t longueur) {
  evenements.push_back(std::string("'").append(texte, longueur).append("'"));
  return 0;
}

// Each read also checks that the returned length is that of the terminated string left in the
// buffer. "def" marks a path that was not found, as opposed to "", a value that was found and is
// empty.
std::string lire(const char* chemin, int32_t n, const std::string& fichier,
                 const char* defaut = "def") {
  char sortie[256];
  const int32_t longueur = LireValeurXML(chemin, n, defaut, sortie, sizeof sortie, fichier.c_str());
  EXPECT_EQ(longueur, static_cast<int32_t>(std::strlen(sortie)));
  return sortie;
}

// n picks the occurrence of the parent, m the occurrence of the path inside that parent.
std::string lire_dans(const char* parent, int32_t n, const char* chemin, int32_t m,
                      const std::string& fichier) {
  char sortie[256];
  LireValeurXMLOccurrence(parent, n, chemin, m, "def", sortie, sizeof sortie, fichier.c_str());
  return sortie;
}

// Gives each test its own folder and resets the in-memory files and text windows first, so that no
// state of one test reaches the next.
class Xml : public ::testing::Test {
 protected:
  void SetUp() override {
    FichiersMemoire_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
  }
  void TearDown() override { FenetresTexte_ReinitialiserPourTests(); }
  std::string fichier(const char* nom, const std::string& contenu) {
    const std::string chemin = dossier_ / nom;
    ecrire_fichier(chemin, contenu);
    return chemin;
  }
  DossierTemporaire dossier_;
};

TEST_F(Xml, scan_reports_tags_attributes_and_texts_in_document_order) {
  const std::string texte = "<?xml version=\"1.0\"?>\r\n<a x=\"1\" y='2'>\n  t \n<b/><c></c>u</a>\n";
  evenements.clear();
  EXPECT_EQ(ParcourirTexteXML(texte.data(), texte.size(), 1, noter_balise, noter_texte), 1);
  // Leading blanks and line feeds of a text are dropped and trailing ones kept: "\n  t \n" gives
  // "t \n". Between two tags an empty text is still reported, and the last "\n" after "</a>"
  // shrinks to one. "<b/>" gives both a start and an end; the declaration gives no event.
  const std::vector<std::string> attendus = {"<a|x=\"1\" y='2'", "'t \n'", "<b", "</b", "''",
                                             "<c",  "''",  "</c", "'u'", "</a", "''"};
  EXPECT_EQ(evenements, attendus);

  // Without declaration handling, empty texts are left out and "<?...?>" is an element.
  evenements.clear();
  EXPECT_EQ(ParcourirTexteBalises(texte.data(), texte.size(), noter_balise, noter_texte), 1);
  // The '?' before the '>' is not split off: it stays at the end of the attributes.
  EXPECT_EQ(evenements.front(), "<?xml|version=\"1.0\"?");
  EXPECT_EQ(std::count(evenements.begin(), evenements.end(), "''"), 0);
}

TEST_F(Xml, scan_refuses_texts_it_cannot_read) {
  const std::string longue = "<a " + std::string(70000, 'x') + ">";
  const struct {
    std::string texte;
    int declarationRequise;
  } cas[] = {
      {"<a>t</a", 0},                  // no '>' for the last tag
      {"t<a/>", 0},                    // a text before the first tag
      {"<?xml version=\"1.0\">", 0},   // a declaration not ended by "?>"
      {"<?xml version=\"1.0\"", 0},    // a declaration without '>'
      {"<a/>", 1},                     // declaration required
      {longue, 0},                     // attributes beyond the handlers' 16-bit lengths
  };
  for (const auto& c : cas) {
    evenements.clear();
    EXPECT_EQ(ParcourirTexteXML(c.texte.data(), c.texte.size(), c.declarationRequise, noter_balise,
                                noter_texte),
              0)
        << c.texte.substr(0, 40);
  }
  // Both handlers may be null: the scan then only tells whether the text can be read. A missing
  // file is answered with 0, like an unreadable text.
  const std::string bon = "<a/>";
  EXPECT_EQ(ParcourirTexteXML(bon.data(), bon.size(), 0, nullptr, nullptr), 1);
  EXPECT_EQ(ParcourirFichierXML((dossier_ / "absent.xml").c_str(), 0, nullptr, nullptr), 0);
}

TEST_F(Xml, a_scan_that_stops_short_says_where_and_nesting_is_bounded) {
  // 4096 nested elements are exactly the bound and must still pass.
  std::string profond;
  for (int i = 0; i < 4096; ++i) profond += "<a>";
  profond += "t";
  for (int i = 0; i < 4096; ++i) profond += "</a>";
  // Comments, declarations and empty elements open nothing; closed elements give their level
  // back.
  std::string plat = "<?xml version=\"1.0\"?><r>";
  // Each round opens and closes two elements beside a comment; a level not given back would pass
  // the bound of 4096 long before the last round.
  for (int i = 0; i < 10000; ++i) plat += "<!-- c --><v/><b>x</b>";
  plat += "</r>";
  // One "<e>" and 4095 "<a>" fill the 4096 levels, so the scan fails at "<z>", whose '<' lies 3
  // bytes before the end.
  const std::string trop = "<e>" + profond.substr(0, 4095 * 3) + "<z>";
  const std::string non_ferme = "<r>" + std::string(800000, 'x') + "<a";
  const struct {
    std::string texte;
    int attendu;
    // Offset of the place the scan stopped at, -1 after a full scan: in "<a>t</a" the unended tag
    // starts at byte 4.
    int64_t position;
  } cas[] = {
      {"<a>t</a>", 1, -1},
      {profond, 1, -1},
      {plat, 1, -1},
      {trop, 0, static_cast<int64_t>(trop.size() - 3)},  // the 4 097th open element
      {"<a>t</a", 0, 4},
      {"t<a/>", 0, 0},
      {"<a/>", 0, 0},  // declaration required
      {non_ferme, 0, static_cast<int64_t>(non_ferme.size() - 2)},
  };
  for (const auto& c : cas) {
    const int declaration = c.texte == "<a/>" ? 1 : 0;
    EXPECT_EQ(ParcourirTexteXML(c.texte.data(), c.texte.size(), declaration, nullptr, nullptr),
              c.attendu)
        << c.texte.substr(0, 40);
    EXPECT_EQ(ParcoursXML_PositionEchec(), c.position) << c.texte.substr(0, 40);
  }
  // A document nested two million deep is refused at its bound, before its handlers have seen
  // more than the bound's elements.
  std::string enorme;
  enorme.reserve(2000000 * 3);
  for (int i = 0; i < 2000000; ++i) enorme += "<a>";
  evenements.clear();
  // The start tag after the bound is refused before its handler is called: 4096 events are noted
  // and the failure lies at 4096 * 3 = 12288.
  EXPECT_EQ(ParcourirTexteBalises(enorme.data(), enorme.size(), noter_balise, nullptr), 0);
  EXPECT_EQ(evenements.size(), 4096u);
  EXPECT_EQ(ParcoursXML_PositionEchec(), 4096 * 3);
}

// The length includes the line feed after the declaration: 21 bytes up to and including "?>" and
// one more give 22.
TEST_F(Xml, declaration_length_table) {
  const struct {
    std::string texte;
    int64_t attendu;
  } cas[] = {
      {"<?xml version=\"1.0\"?>\n<a/>", 22},
      {"<?xml?>", 7},          // nothing follows: the size
      {"<a/>", -1},            // no declaration
      {"<?xml version>", -1},  // not ended by "?>"
      {"<?xml", -1},
  };
  for (const auto& c : cas)
    EXPECT_EQ(LongueurDeclarationXML(c.texte.data(), c.texte.size()), c.attendu) << c.texte;
}

// Targets for sauter_balise, since a handler receives no argument of the test's own. They point
// into strings local to the test and are valid only while it runs.
const char* g_saut = nullptr;
const char* g_hors = nullptr;
// The tag is noted before the jump, so "<saut" is among the events although the rest of its
// element is not.
int sauter_balise(int debut, const char* nom, uint16_t ln, const char* a, uint16_t la) {
  noter_balise(debut, nom, ln, a, la);
  if (debut && std::string(nom, ln) == "saut") {
    ParcoursXML_Positionner(g_hors);  // outside the text: ignored
    ParcoursXML_Positionner(g_saut);
  }
  return 0;
}
// A non-zero answer stops the scan, which then returns 0. The text is noted first, so it is the
// last event.
int arreter_texte(const char* texte, uint32_t longueur) {
  noter_texte(texte, longueur);
  return std::string(texte, longueur) == "stop";
}

TEST_F(Xml, handlers_move_the_scan_or_stop_it) {
  const std::string texte = "<r><saut><x>1</x></saut><y>2</y></r>";
  g_saut = texte.data() + texte.find("<y>");
  const std::string autre = "ailleurs";
  g_hors = autre.data();
  evenements.clear();
  EXPECT_EQ(ParcourirTexteBalises(texte.data(), texte.size(), sauter_balise, noter_texte), 1);
  // The jump lands on "<y>", past "</saut>": neither x nor the end of saut is reported, and the
  // scan still ends with 1.
  const std::vector<std::string> attendus = {"<r", "<saut", "<y", "'2'", "</y", "</r"};
  EXPECT_EQ(evenements, attendus);

  const std::string arret = "<r>a<b>stop</b>c</r>";
  evenements.clear();
  EXPECT_EQ(ParcourirTexteBalises(arret.data(), arret.size(), noter_balise, arreter_texte), 0);
  EXPECT_EQ(evenements.back(), "'stop'");
}

// A path names elements from the root; "||" introduces an attribute, and a final "*" counts the
// elements that carry no attributes and reads as an empty value.
TEST_F(Xml, reads_values_attributes_and_occurrences_by_path) {
  const std::string f = fixture("entete.xml");
  const struct {
    const char* chemin;
    int32_t n;
    std::string attendu;
  } cas[] = {
      {"Entete|Emetteur", 1, "Cabinet &amp; associ\xE9s"},  // entities are not decoded
      {"Entete|Emetteur||code", 1, "AB12"},
      {"Entete|Emetteur||type", 1, "PS"},
      {"Entete|Document|Titre", 3, "Troisi" + kE_grave + "me"},
      {"Entete|Document|Titre", 0, "Premier"},               // below 1 counts as 1
      {"Entete|Document|Lien|Identification", 4, "L2-B"},
      {"Entete|Document||statut", 1, "annule"},
      {"Entete|Document|*", 2, ""},                          // two Documents without attributes
      {"Entete|Document|*", 3, "def"},
      {"Entete|Blanc", 1, "x "},                             // trailing blank kept
      {"Entete|Saut", 1, "x"},                               // line feed and blanks skipped
      {"Entete|Inconnu", 1, "def"},
      {"entete|Emetteur", 1, "def"},                         // names match exactly
      {"Emetteur", 1, "def"},                                // from the root
  };
  for (const auto& c : cas) EXPECT_EQ(lire(c.chemin, c.n, f), c.attendu) << c.chemin << " " << c.n;

  // Three bytes and the terminator fill the buffer; the returned length is that of the cut text,
  // not of the whole value.
  char petit[4];
  EXPECT_EQ(LireValeurXML("Entete|Emetteur", 1, "", petit, sizeof petit, f.c_str()), 3);
  EXPECT_STREQ(petit, "Cab");
  EXPECT_EQ(lire("Entete|Emetteur", 1, (dossier_ / "absent.xml"), "par défaut"), "par défaut");
}

TEST_F(Xml, reads_within_one_occurrence_of_a_parent) {
  const std::string f = fixture("entete.xml");
  const char* parent = "Entete|Document|*";
  const char* lien = "Entete|Document|Lien|Identification";
  EXPECT_EQ(lire_dans(parent, 1, lien, 2, f), "L1-B");
  EXPECT_EQ(lire_dans(parent, 1, lien, 3, f), "def");  // the first Document has two
  EXPECT_EQ(lire_dans(parent, 2, lien, 1, f), "L2-A");
  EXPECT_EQ(lire_dans(parent, 2, lien, 3, f), "L2-C");
  EXPECT_EQ(lire_dans(parent, 3, lien, 1, f), "def");  // the third carries an attribute
  // Numbers now run over the whole document: two identifications in the first Document and three
  // in the second make the sixth the first one of the third.
  EXPECT_EQ(lire_dans("", 1, lien, 6, f), "L3-A");     // no parent: the whole document
}

// A child splits its parent's text: "t" follows <B/> and is read as occurrence 2 of A. B has an
// occurrence but no text, so "A|B" gives the default.
TEST_F(Xml, an_empty_element_counts_as_an_occurrence_and_the_text_after_it_goes_to_the_parent) {
  const std::string f = fichier("vide.xml", "<A><B/>t</A>");
  EXPECT_EQ(lire("A|B|*", 1, f), "");
  EXPECT_EQ(lire("A|B", 1, f), "def");
  EXPECT_EQ(lire("A", 2, f), "t");
}

// The innermost C lies at level 22. Coming back up from there must leave the path at A, or D would
// not be found as A|D.
TEST_F(Xml, paths_past_sixteen_levels_leave_the_shallower_paths_intact) {
  std::string profond = "<A><B>";
  for (int i = 0; i < 20; ++i) profond += "<C>";
  profond += "x";
  for (int i = 0; i < 20; ++i) profond += "</C>";
  profond += "</B><D>y</D></A>";
  const std::string f = fichier("profond.xml", profond);
  EXPECT_EQ(lire("A|D", 1, f), "y");
  // A, B and 14 C make the 16 recorded levels. Had the six deeper C been counted under this path,
  // occurrence 2 would exist.
  std::string seize = "A|B";
  for (int i = 0; i < 14; ++i) seize += "|C";
  EXPECT_EQ(lire((seize + "|*").c_str(), 1, f), "");
  EXPECT_EQ(lire((seize + "|*").c_str(), 2, f), "def");  // deeper levels are not recorded
}

TEST_F(Xml, replaces_a_value_with_its_special_characters_escaped) {
  const std::string original = lire_fichier(fixture("entete.xml"));
  const std::string f = fichier("entete.xml", original);
  // In an element's text the double quote stays as it is; in an attribute, as with code below, it
  // becomes &quot; because it would otherwise end the value.
  EXPECT_EQ(EcrireValeurXML("Entete|Document|Titre", 2, "A & <B> \"q\"", f.c_str()), 1);
  std::string attendu = original;
  attendu.replace(attendu.find("Second"), 6, "A &amp; &lt;B&gt; \"q\"");
  EXPECT_EQ(lire_fichier(f), attendu);
  EXPECT_EQ(lire("Entete|Document|Titre", 2, f), "A &amp; &lt;B&gt; \"q\"");

  EXPECT_EQ(EcrireValeurXML("Entete|Emetteur||code", 1, "x\"y&", f.c_str()), 1);
  EXPECT_NE(lire_fichier(f).find("code=\"x&quot;y&amp;\""), std::string::npos);
  EXPECT_EQ(lire("Entete|Emetteur||type", 1, f), "PS");

  // Nothing to replace: the file stays as it is.
  const std::string avant = lire_fichier(f);
  // A missing occurrence answers 1 just like a successful write, and so does an element without
  // text, so the result does not tell whether a value was replaced.
  EXPECT_EQ(EcrireValeurXML("Entete|Document|Titre", 9, "x", f.c_str()), 1);
  EXPECT_EQ(lire_fichier(f), avant);
  const std::string vide = fichier("vide.xml", "<A><B></B></A>");
  EXPECT_EQ(EcrireValeurXML("A|B", 1, "x", vide.c_str()), 1);
  EXPECT_EQ(lire_fichier(vide), "<A><B></B></A>");
}

// An '=' inside the value must not be taken for the one after the name, and the document's own
// kind of quote is kept around the new value.
TEST_F(Xml, an_attribute_is_replaced_between_its_quotes) {
  const struct {
    const char* document;
    const char* attendu;
  } cas[] = {
      {"<A><B x=\"k=v\" y=\"1\">t</B></A>", "<A><B x=\"neuf\" y=\"1\">t</B></A>"},
      {"<A><B x=\"a==b=\"/></A>", "<A><B x=\"neuf\"/></A>"},
      {"<A><B x='v'/></A>", "<A><B x='neuf'/></A>"},
  };
  for (const auto& c : cas) {
    // The same file name is rewritten in each round, so text left over from the round before would
    // fail the comparison.
    const std::string f = fichier("attribut.xml", c.document);
    EXPECT_EQ(EcrireValeurXML("A|B||x", 1, "neuf", f.c_str()), 1);
    EXPECT_EQ(lire_fichier(f), c.attendu) << c.document;
  }
}

TEST_F(Xml, collection_keeps_values_and_positions_per_watched_path) {
  CollecteXML* c = CollecteXML_Creer();
  ASSERT_NE(c, nullptr);
  CollecteXML_AjouterChemin(c, "A|B");
  // Prefixes are dropped from each step, the attribute included: this watches "A|C||id", which is
  // then reached below under other prefixes.
  CollecteXML_AjouterCheminSansPrefixe(c, "s:A|t:C||u:id");
  // A|X is not watched, so this value is dropped and its count stays 0.
  CollecteXML_AjouterValeur(c, "A|X", "ignored", 1);
  CollecteXML_AjouterValeur(c, "A|B", "un", 2);
  CollecteXML_AjouterValeur(c, "A|B", "deux", 123456789);
  CollecteXML_AjouterValeurSansPrefixe(c, "z:A|C||id", "7", 4);
  EXPECT_EQ(CollecteXML_Nombre(c, "A|X"), 0);
  EXPECT_EQ(CollecteXML_Nombre(c, "A|B"), 2);
  EXPECT_STREQ(CollecteXML_ValeurSansPrefixe(c, "q:A|r:C||id", 1), "7");
  EXPECT_EQ(CollecteXML_NombreSansPrefixe(c, "A|C||x:id"), 1);
  EXPECT_EQ(CollecteXML_Valeur(c, "A|B", 3), nullptr);

  // Positions beyond 8 digits read as 0: the second value falls before any scope start.
  CollecteXML_InitialiserPortee(c);
  // EntrerPortee takes no path: the scope starts at the value read last, here "un" at position 2,
  // so this read has to come just before it.
  EXPECT_STREQ(CollecteXML_Valeur(c, "A|B", 1), "un");
  CollecteXML_EntrerPortee(c);  // from position 2 to the next value's position (0: open)
  EXPECT_EQ(CollecteXML_ValeurDansPortee(c, "A|B", 1), nullptr);  // at the start: not inside
  EXPECT_EQ(CollecteXML_ValeurDansPortee(c, "A|B", 2), nullptr);
  // Position 4 lies after the start at 2, and the scope has no end, so this value is inside.
  EXPECT_STREQ(CollecteXML_ValeurDansPorteeSansPrefixe(c, "n:A|C||id", 1), "7");

  // Number 3 is one past the two values held; the replacement is then found as the second.
  CollecteXML_RemplacerValeur(c, "A|B", 3, "trois", 9);
  EXPECT_STREQ(CollecteXML_Valeur(c, "A|B", 2), "trois");
  CollecteXML_Detruire(c);
}

TEST_F(Xml, decodes_and_encodes_entities) {
  const struct {
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"a &amp; b", "a & b"},
      {"&quot;x&gt;&lt;", "\"x><"},
      {"&amp;lt;", "<"},                       // doubly escaped bracket or quote
      {"&amp;quot;&amp;gt;", "\">"},
      // Only a bracket or a quote escaped twice comes out once unescaped; any other "&amp;"
      // is one '&' and what follows it stays.
      {"&amp;amp;", "&amp;"},
      {"&amp;amp;lt;", "&amp;lt;"},
      {"&amp;#233;", "&#233;"},
      {"&amp;", "&"},
      {"&#224;&#232;&#233;&#234;", "\xE0\xE8\xE9\xEA"},
      {"&#65;", "&#65;"},                      // other numeric entities copied unchanged
      {"a&b; &", "a&b; &"},
  };
  for (const auto& c : cas) {
    char sortie[64];
    const int64_t n = Xml_DecoderEntites(sortie, sizeof sortie, c.entree.data(), c.entree.size());
    EXPECT_EQ(std::string(sortie, static_cast<std::size_t>(n)), c.attendu) << c.entree;
  }
  // A result that does not fit is answered with 0 instead of being cut, unlike a value read by
  // path.
  char petit[2];
  EXPECT_EQ(Xml_DecoderEntites(petit, sizeof petit, "abc", 3), 0);

  char sortie[64];
  const std::string brut = "a&<>\"'";
  const int64_t n = Xml_EncoderEntites(sortie, sizeof sortie, brut.data(), brut.size());
  EXPECT_EQ(std::string(sortie, static_cast<std::size_t>(n)), "a&amp;&lt;&gt;\"'");
  // Two "&amp;" need 10 bytes. The 5 given would hold exactly one, yet no partial length is
  // returned.
  EXPECT_EQ(Xml_EncoderEntites(sortie, 5, "&&", 2), 0);
}

TEST_F(Xml, canonical_text_sorts_attributes_and_writes_end_tags) {
  // Covers what the canonical form changes: the declaration and the blanks before tags go,
  // attributes are sorted by name, and <e/> becomes a start and an end tag. Quotes stay as
  // written, and nu stays without a value.
  const std::string f = fichier(
      "c.xml", "<?xml version=\"1.0\"?>\n<r b=\"2\" a=\"1\">\n <e z=\"x y\" c='q' nu/>t</r>");
  Tampon* t = Xml_LireFichierTexte(f.c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(TexteTampon(t), "<r a=\"1\" b=\"2\"><e c='q' nu z=\"x y\"></e>t</r>");
  LibererTampon(t);

  // The trace window has to be open before the bad document is read, since the message is looked
  // for there.
  ASSERT_EQ(Fen_Ouvrir(Fen_Trace()), 0);
  const std::string mauvais = fichier("m.xml", "<r><a>x</a><b");
  t = Xml_LireFichierTexte(mauvais.c_str());
  ASSERT_NE(t, nullptr);
  // An unended tag does not give a null result: the text built up to it is returned, and it has to
  // be freed like a complete one.
  EXPECT_STREQ(TexteTampon(t), "<r><a>x</a>");
  LibererTampon(t);
  char ligne[128];
  // The message is expected on the last line but one, so the index is the line count less 2.
  const int32_t lignes = Fen_NombreLignes(Fen_Trace());
  ASSERT_EQ(Fen_LireLigne(Fen_Trace(), lignes - 2, ligne, sizeof ligne), 0);
  EXPECT_STREQ(ligne, ">>> Invalid XML document");
}

}  // namespace
