// The configuration article over the norm's tables (record characters "A" and "B", date format
// "%Y%m%d%H%M%S", article ids of table 700), every built article read back by the outside reader
// tools/suivi_parc/lire_article.py.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "suivi_parc/essai_parc.h"
#include "suivi_parc/lecture_article_essai.h"

namespace {

using kob::ListeElement;

// The framework initialised once for the suite: the cases only read its tables.
class Article : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lie_ = std::make_unique<kob::test::Lie>();
    installation_ = std::make_unique<kob::test::InstallationParc>();
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  // The framework is terminated while its installation still exists, then the objects go in the
  // reverse order of their creation in SetUpTestSuite.
  static void TearDownTestSuite() {
    KOB_TermLIB();
    installation_.reset();
    lie_.reset();
  }
  // Each case runs on a new fixture object, so the list its components were added to has to be
  // emptied here or its elements would leak.
  void TearDown() override { kob::usSupprimerTous(&liste_); }

  // A failed ASSERT in this helper ends only the helper: the case goes on with the component
  // missing.
  void ajouter(const std::string& cle, const std::string& valeur) {
    ASSERT_EQ(kob::ajouter_composant_cle_liste(&liste_, cle, valeur), 0);
  }

  // The initial values are ones that no case expects. The build sets the flags to 0 before it
  // looks at the list, so 0xEE left in drapeaux means that the call never got that far.
  struct Construit {
    uint16_t statut = 0xFFFF;
    std::vector<uint8_t> octets;
    uint8_t drapeaux = 0xEE;
  };
  // Copies the article into a vector and releases the framework's block at once, so cases own no
  // raw memory. When the build yields no article, octets stays empty and statut tells why; a case
  // must check statut before indexing octets.
  Construit construire(const std::vector<uint8_t>& items = {}) {
    Construit c;
    uint8_t* article = nullptr;
    uint32_t lg = 0;
    c.statut = kob::usConstruireTypeAB(&liste_, items.empty() ? nullptr : items.data(),
                                       static_cast<uint32_t>(items.size()), &article, &lg, &c.drapeaux);
    if (article != nullptr) c.octets.assign(article, article + lg);
    kob::liberer(article);
    return c;
  }

  // The reader's lines for each article; fails the case when it finds a fault.
  std::vector<std::vector<std::string>> lues(const std::vector<std::vector<uint8_t>>& articles) {
    std::vector<std::vector<std::string>> lignes;
    EXPECT_EQ(kob::test::lire_articles(installation_->racine(), articles, &lignes), 0);
    EXPECT_EQ(lignes.size(), articles.size());
    // A reader that failed may return fewer entries than articles. The padding keeps every index
    // valid for the callers, including the [0] of the overload below.
    lignes.resize(articles.size());
    return lignes;
  }
  std::vector<std::string> lues(const std::vector<uint8_t>& article) {
    return lues(std::vector<std::vector<uint8_t>>{article})[0];
  }

  static std::string hexa(const std::string& s) {
    static const char* c = "0123456789ABCDEF";
    std::string h;
    // The loop variable is an unsigned char so that bytes from 0x80 up cannot give a negative
    // index. Each byte adds two upper-case digits: 'x' gives "78".
    for (unsigned char o : s) h += {c[o >> 4], c[o & 15]};
    return h;
  }

  ListeElement* liste_ = nullptr;
  static std::unique_ptr<kob::test::Lie> lie_;
  static std::unique_ptr<kob::test::InstallationParc> installation_;
};
std::unique_ptr<kob::test::Lie> Article::lie_;
std::unique_ptr<kob::test::InstallationParc> Article::installation_;

TEST_F(Article, computes_the_fleet_tracking_crc) {
  struct Cas {
    const char* texte;
    // The register before its bytes are exchanged: 0x11ED for "abc", which the function returns as
    // 0xED11. It starts at 0, so an empty text leaves 0.
    uint16_t registre;
  } const cas[] = {{"abc", 0x11ED}, {"123456789", 0x507F}, {"", 0}};
  for (const Cas& c : cas) {
    uint16_t mot = 0;
    EXPECT_EQ(kob::usSSPCalculerCRC16(reinterpret_cast<const uint8_t*>(c.texte), std::strlen(c.texte), &mot), 0);
    // The word is the register with its bytes exchanged.
    EXPECT_EQ(mot, static_cast<uint16_t>((c.registre >> 8) | (c.registre << 8))) << c.texte;
  }
  // The outside reader's own CRC, which checks every article below, gives the same registers.
  std::string sortie;
  // The third command asks for the id of key 300, which must be cut to one byte as the builder
  // does: 300 - 256 = 44. The && stops at the first command that fails.
  ASSERT_EQ(thelvane::test::executer_commande("python3 " + thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) +
                                                  " --crc abc && python3 " +
                                                  thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) +
                                                  " --crc 123456789 && python3 " +
                                                  thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) + " --id 300",
                                              &sortie),
            0);
  EXPECT_EQ(sortie, "11ED\n507F\n44\n");
}

TEST_F(Article, places_one_component_then_the_date_in_one_record) {
  ajouter("4", "0123456789");
  // Byte 0 is the record character and bytes 1 and 2 the CRC, so the first item starts at 3: id,
  // length, then ten value bytes up to 14. The date item takes bytes 15 to 30, and the length is
  // rounded up to 128.
  const Construit a = construire();
  ASSERT_EQ(a.statut, 0);
  ASSERT_EQ(a.octets.size(), 128u);
  EXPECT_EQ(a.octets[0], 'A');
  EXPECT_EQ(a.octets[3], 4);
  EXPECT_EQ(a.octets[4], 10);
  EXPECT_EQ(std::string(a.octets.begin() + 5, a.octets.begin() + 15), "0123456789");
  EXPECT_EQ(a.octets[15], 26) << "the generation date follows";
  EXPECT_EQ(a.octets[16], 14);
  const std::vector<std::string> l = lues(a.octets);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "4\t" + hexa("0123456789"));
  // Only the id is compared, since the date's value changes from run to run.
  EXPECT_EQ(l[1].substr(0, 3), "26\t");
}

TEST_F(Article, never_lets_an_item_span_two_records) {
  // Value lengths of the components (keys 10, 11, ... in that order) and the record where the
  // date item lands.
  struct Cas {
    const char* nom;
    std::vector<std::size_t> longueurs;
    // The date is written last, so its record, counted from 1, is also the article's record count.
    // With 106 bytes the first item ends at 110 and the date at 126: one record. With 107 the date
    // would reach 127, the byte kept at 0, so it moves to record 1. With 123 the component itself
    // moves there, leaving record 0 without items, and the date goes on to a third record.
    std::size_t enregistrements;
  } const cas[] = {
      {"date_ends_on_126", {106}, 1},
      {"date_would_end_on_127", {107}, 2},
      {"first_item_fills_record_0", {122}, 2},
      {"first_item_too_long_for_record_0", {123}, 3},
      {"two_items_end_on_126", {60, 60}, 2},
      {"several_records", {100, 100, 100, 100}, 4},
  };
  std::vector<std::vector<uint8_t>> articles;
  std::vector<std::vector<std::string>> attendues;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    kob::usSupprimerTous(&liste_);
    attendues.emplace_back();
    for (std::size_t i = 0; i < c.longueurs.size(); ++i) {
      const std::string valeur(c.longueurs[i], static_cast<char>('a' + i));
      // Two-digit keys sort as text in the order they are added, so the expected lines can be
      // listed in that same order.
      ajouter(std::to_string(10 + i), valeur);
      attendues.back().push_back(std::to_string(10 + i) + "\t" + hexa(valeur));
    }
    const Construit a = construire();
    ASSERT_EQ(a.statut, 0);
    EXPECT_EQ(a.octets.size(), 128 * c.enregistrements);
    for (std::size_t k = 0; k < a.octets.size(); k += 128) {
      EXPECT_EQ(a.octets[k + 127], 0) << "record " << k / 128;
      if (k != 0) {
        EXPECT_EQ(a.octets[k], 'B');
      }
    }
    // The date is found wherever it landed, after any zero fill.
    const uint8_t* valeur = nullptr;
    uint16_t lg = 0;
    // In date_would_end_on_127 the search meets a zero id at byte 112 and jumps to 129, the first
    // item position of the next record.
    EXPECT_EQ(kob::usGetComposant(a.octets.data(), static_cast<uint16_t>(a.octets.size()),
                                  kob::COMPOSANT_DATE_GENERATION, &valeur, &lg), 0);
    EXPECT_EQ(lg, 14);
    articles.push_back(a.octets);
  }
  std::vector<std::vector<std::string>> l = lues(articles);
  for (std::size_t i = 0; i < l.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    ASSERT_EQ(l[i].size(), attendues[i].size() + 1);
    // The last line is the date, which has no fixed value; the size check above ensures that there
    // is a line to remove.
    l[i].pop_back();
    EXPECT_EQ(l[i], attendues[i]);
  }
}

TEST_F(Article, takes_ids_from_keys_and_flags_the_workstation_components) {
  ajouter("0151", "a");
  ajouter("300", "b");
  ajouter("3", "uuid");
  ajouter("25", "ident");
  // The caller's item is raw id, length and value. It repeats id 3 on purpose: both items must
  // appear, as the builder merges nothing.
  const Construit a = construire({3, 1, 'x'});
  ASSERT_EQ(a.statut, 0);
  EXPECT_EQ(a.drapeaux, kob::IDENT_POSTE_IDENTIFIANT | kob::IDENT_POSTE_IDENTITE);
  const std::vector<std::string> l = lues(a.octets);
  ASSERT_EQ(l.size(), 6u);
  // Key order: "0151" < "25" < "3" < "300"; the caller's item, then the date.
  EXPECT_EQ(l[0], "151\t61");
  EXPECT_EQ(l[1], "25\t" + hexa("ident"));
  EXPECT_EQ(l[2], "3\t" + hexa("uuid"));
  EXPECT_EQ(l[3], "44\t62") << "300 modulo 256";
  EXPECT_EQ(l[4], "3\t78");

  kob::usSupprimerTous(&liste_);
  // One component is needed, because an empty list makes the build return before it reads the
  // caller's items.
  ajouter("4", "x");
  EXPECT_EQ(construire({3, 1, 'x', 25, 1, 'y'}).drapeaux, 0) << "a caller's item sets no flag";
}

TEST_F(Article, leaves_out_a_value_too_long_for_a_record) {
  kob::test::CaptureTraces capture;
  ajouter("4", "UNIX Linux");
  ajouter("5", std::string(200, 'v'));
  // 124 is the longest value that fits: from byte 1 of a type B record, id, length and value end
  // at byte 126. After the first component it no longer fits in record 0 and goes to record 1.
  ajouter("6", std::string(124, 'w'));
  const Construit a = construire();
  ASSERT_EQ(a.statut, 0);
  const std::vector<std::string> l = lues(a.octets);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "4\t" + hexa("UNIX Linux"));
  EXPECT_EQ(l[1], "6\t" + hexa(std::string(124, 'w')));
  EXPECT_TRUE(capture.contient("composant 5 de 200 octets trop long pour un enregistrement : non transmis"));
}

TEST_F(Article, produces_nothing_from_an_empty_list) {
  // The fixture's address serves only as a recognisable non-null value, never dereferenced, to
  // show that the outputs are left unchanged.
  uint8_t* article = reinterpret_cast<uint8_t*>(this);
  uint32_t lg = 77;
  EXPECT_EQ(kob::usConstruireTypeAB(&liste_, nullptr, 0, &article, &lg, nullptr), 1);
  EXPECT_EQ(article, reinterpret_cast<uint8_t*>(this));
  EXPECT_EQ(lg, 77u);
}

TEST_F(Article, reads_and_compares_components_of_articles) {
  // An empty value is still written, as an id with length 0, so the component counts as present.
  ajouter("4", "");
  ajouter("9", "0812");
  const Construit avec = construire();
  kob::usSupprimerTous(&liste_);
  ajouter("9", "0812");
  const Construit sans = construire();
  const auto egaux = [&](uint16_t type) {
    return kob::typeComposantEgaux(avec.octets.data(), static_cast<uint16_t>(avec.octets.size()),
                                   sans.octets.data(), static_cast<uint16_t>(sans.octets.size()), type);
  };
  EXPECT_FALSE(egaux(kob::COMPOSANT_NOM_OS)) << "an empty value differs from no component";
  EXPECT_TRUE(egaux(kob::COMPOSANT_VERSION_OS)) << "both lack it";
  EXPECT_TRUE(egaux(kob::COMPOSANT_VERSION_TABLES_KOB));
  // Three bytes hold only the record character and the CRC. The search needs at least four, so it
  // answers not found without reading an item.
  const uint8_t trois[] = {'A', 0, 0};
  EXPECT_EQ(kob::usGetComposantByID(trois, 3, 9, nullptr, nullptr), 1);
  EXPECT_TRUE(kob::bEgalDataKOB(trois, 3, trois, 3));
  EXPECT_FALSE(kob::bEgalDataKOB(trois, 3, nullptr, 3));
}

TEST_F(Article, reads_no_byte_outside_any_input) {
  const auto graines = thelvane::test::graines_du_dossier(GRAINES_PARC);
  // Without seeds the run below would exercise nothing and still pass.
  ASSERT_FALSE(graines.empty());
  // The explicit length of 9 keeps the leading zero byte, at which a plain C string would end.
  thelvane::test::exercer_graines_et_variantes(graines, 118, 2000, std::string("\0\x01\x7f\x80\xff\r\nAB", 9),
                                               [](const std::string& s) {
                                                 // This is the routine the fuzz target calls, so both
                                                 // drive the same readers.
                                                 kob::test::exercer_lecture_article(
                                                     reinterpret_cast<const uint8_t*>(s.data()), s.size());
                                               });
}

}  // namespace
