/*
 * Checks the XML node functions by round trip: a document is parsed from memory into a tree,
 * written back through a stream and compared as exact text. One helper turns a refused parse into
 * a null pointer, the other collects the writer's output in a string. The remaining tests work on
 * trees directly: nesting depth, search order, attribute replacement and removal, and storing to a
 * file then loading it again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log4c.h"
#include "support_test.h"

namespace {

// Any result but 0 becomes a null pointer, and the node that was being filled is destroyed with
// it.
std::unique_ptr<sd_domnode_t> lire(const std::string& texte) {
  auto noeud = std::make_unique<sd_domnode_t>();
  if (sd_domnode_read(noeud.get(), texte.data(), texte.size()) != 0) return nullptr;
  return noeud;
}

std::string ecrire(const sd_domnode_t& noeud) {
  char* texte = nullptr;
  size_t taille = 0;
  FILE* flux = open_memstream(&texte, &taille);
  EXPECT_EQ(sd_domnode_fwrite(&noeud, flux), 0);
  // The pointer and size given to open_memstream are only dependable after a flush or a close, so
  // the stream is closed before either is read.
  std::fclose(flux);
  std::string resultat(texte, taille);
  // The memory stream leaves its buffer to the caller; the string holds its own copy by now.
  std::free(texte);
  return resultat;
}

// Each document read and written back in the writer's form (after its declaration); an empty
// expectation means the document does not parse.
TEST(TraceXml, reads_the_subset_and_writes_the_fixed_form) {
  struct Cas {
    const char* nom;
    const char* entree;
    const char* sortie;
  };
  const Cas cas[] = {
      {"empty element", "<a/>", "<a/>\n"},
      {"declaration, doctype and blanks skipped",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n  <a x = \"1\" y=\"\"  z/>\n", "<a x=\"1\" y=\"\" z=\"\"/>\n"},
      {"nested with value", "<a><b>v</b></a>", "<a>\n    <b>\n        v\n    </b>\n</a>\n"},
      {"only the last piece of text", "<a>un\ndeux<b/>trois\n</a>",
       "<a>\n    trois\n    <b/>\n</a>\n"},
      {"comments inside kept, outside dropped", "<!-- hors --><a><!--   dedans --></a>",
       "<a>\n    <!-- dedans -->\n</a>\n"},
      {"cdata content lost", "<a><![CDATA[x>y]]></a>", "<a/>\n"},
      {"names with digits, dashes, dots, high bytes", "<_a.b-1 \xE9t=\"&lt;\"/>",
       "<_a.b-1 \xE9t=\"&lt;\"/>\n"},
      {"ampersand skipped in text", "<a>x&y</a>", "<a>\n    y\n</a>\n"},
      {"stray character in a tag skipped", "<a @ b=\"1\"/>", "<a b=\"1\"/>\n"},
      {"mismatched end tag", "<a><b></a></b>", ""},
      {"two roots", "<a/><b/>", ""},
      {"unclosed", "<a><b/>", ""},
      {"no root", "<?xml version=\"1.0\"?>", ""},
      {"unquoted value", "<a b=1/>", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto noeud = lire(c.entree);
    if (!*c.sortie) {
      EXPECT_EQ(noeud, nullptr);
      continue;
    }
    // The assertion leaves the whole test, not just this case, because the next line dereferences
    // the node.
    ASSERT_NE(noeud, nullptr);
    EXPECT_EQ(ecrire(*noeud), std::string("<?xml version=\"1.0\"?>\n\n") + c.sortie);
  }
}

TEST(TraceXml, nesting_is_bounded_by_the_parser_stack) {
  std::string profond;
  for (int i = 0; i < 10001; ++i) profond += "<a>";
  EXPECT_EQ(lire(profond), nullptr);
  std::string juste;
  for (int i = 0; i < 100; ++i) juste += "<a>";
  // As many end tags as start tags, since an unclosed element is enough to refuse the document.
  for (int i = 0; i < 100; ++i) juste += "</a>";
  EXPECT_NE(lire(juste), nullptr);
}

TEST(TraceXml, search_and_attribute_operations) {
  auto doc = lire("<r k=\"1\"><a><k>enfant</k></a><b k=\"2\"/></r>");
  ASSERT_NE(doc, nullptr);
  // Three nodes are named k: the root's attribute, the child of a and the attribute of b. No
  // direct child of the root has that name, so the root's attribute answers before the search goes
  // deeper.
  sd_domnode_t* k = sd_domnode_search(doc.get(), "k");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->value, "1");  // the children first, then the attributes, then depth first
  EXPECT_EQ(sd_domnode_search(doc->children[0].get(), "k")->value, "enfant");

  // Putting an existing name replaces its value, so the root goes from one attribute to one, then
  // to two with n, and back to one once k is removed.
  sd_domnode_attrs_put(doc.get(), sd_domnode_new("k", "3"));
  sd_domnode_attrs_put(doc.get(), sd_domnode_new("n", "4"));
  EXPECT_EQ(sd_domnode_attrs_get(doc.get(), "k")->value, "3");
  sd_domnode_t* retire = sd_domnode_attrs_remove(doc.get(), "k");
  ASSERT_NE(retire, nullptr);
  // A removed attribute belongs to the caller, who has to delete it.
  sd_domnode_delete(retire);
  EXPECT_EQ(sd_domnode_attrs_get(doc.get(), "k"), nullptr);
  EXPECT_EQ(doc->attrs.size(), 1u);

  char* tampon = nullptr;
  size_t taille = 0;
  // The buffer form is expected to answer -1 even for a valid tree.
  EXPECT_EQ(sd_domnode_write(doc.get(), &tampon, &taille), -1);
}

TEST(TraceXml, store_replaces_the_file_whole) {
  thelvane::test::DossierTemporaire d;
  const std::string f = d / "x.xml";
  // The old text has 44 bytes and the new one 28, so a store that overwrote without truncating
  // would leave a visible tail.
  thelvane::test::ecrire_fichier(f, "ancien contenu bien plus long que le nouveau");
  auto doc = lire("<a/>");
  ASSERT_EQ(sd_domnode_store(doc.get(), f.c_str()), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(f), "<?xml version=\"1.0\"?>\n\n<a/>\n");
  sd_domnode_t relu;
  EXPECT_EQ(sd_domnode_load(&relu, f.c_str()), 0);
  EXPECT_EQ(relu.name, "a");
  EXPECT_EQ(sd_domnode_store(doc.get(), (d / "absent/x.xml").c_str()), -1);
}

}  // namespace
