// KOB_DechargerFacturesPdT on the unloads' rig (banc_dechargement_essai.h) with fleet tracking
// on, the terminal's configuration answered by the simulator so that its configuration article
// exists. The business module DCHFACT_DF of the test norm turns each block into a group 157 of
// the working zone, then writes the output's capacity into group 158, one group per invoice (153
// an FSE, 163 a DRE: the terminal's invoice, the input's grouping value, an empty field, the
// input's invoice number), then the invoice configuration article as group 159, which the outside reader
// tools/suivi_parc/lire_article.py reads back.
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_dechargement_essai.h"
#include "support_test.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai_dechargement;
using kob::essai::groupe;
using kob::essai::texte;
using kob::essai::operator+;

class DechargementFacturesPdT : public BancDechargement {
 protected:
  void SetUp() override {
    BancDechargement::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    relire_lecteur();
  }
  uint16_t decharger(Octets entree, Sortie* s, int16_t nb_entree = 1) {
    uint8_t* blocs[2] = {entree.data(), entree.data()};
    uint64_t tailles[2] = {entree.size(), entree.size()};
    return KOB_DechargerFacturesPdT(CPS, LECTEUR, CODE, NUMFACT, nb_entree, blocs, tailles, &s->nb, s->blocs,
                                    s->tailles);
  }
  // One FSE (group 156) and one DRE (group 166): the terminal's image of 128 bytes, the grouping
  // value, the invoice number.
  static Octets entree() {
    const Octets image(128, '1');
    return groupe(156, {image, texte("F1"), texte("000000042")}) +
           groupe(166, {image, texte("D1"), texte("000000043")});
  }
};

TEST_F(DechargementFacturesPdT, converts_each_block_then_merges_into_an_output_sized_for_the_input_and_the_article) {
  ASSERT_TRUE(demarrer("factures_pdt.txt"));
  Sortie s;
  ASSERT_EQ(decharger(entree(), &s), 0);
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  const Octets sortie(s.blocs[0], s.blocs[0] + s.tailles[0]);

  // Three blocks, three conversions: the first exchange asks 02, every later one 03.
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x09, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x09, 0x02},
                                        {0x01, 0x04, 0x00, 0x00, 0x09, 0x03}, {0x01, 0x04, 0x00, 0x00, 0x09, 0x03},
                                        {0x01, 0x04, 0x00, 0x00, 0x09, 0x03}, {0x01, 0x04, 0x00, 0x02}};
  EXPECT_EQ(messages_dechargement(), attendus);

  // Group 158 first: its number (2 bytes), the group's and the field's one-byte lengths, the
  // capacity's digits. The capacity is both input totals, 104 bytes per input invoice and the
  // invoice configuration article, which group 159 holds last.
  ASSERT_GT(sortie.size(), 4u);
  const std::string capacite(sortie.begin() + 4, sortie.begin() + 4 + sortie[3]);
  ASSERT_EQ(capacite.find_first_not_of("0123456789"), std::string::npos) << capacite;
  const std::size_t lg_article = std::stoul(capacite) - (128 + 128 + 2 * 104);
  ASSERT_LE(lg_article, sortie.size());
  const Octets article(sortie.end() - lg_article, sortie.end());
  const Octets factures = groupe(153, {texte("PART1PART2PART3"), texte("F1"), texte(""), texte("000000042")}) +
                          groupe(163, {texte("SECONDE"), texte("D1"), texte(""), texte("000000043")});
  EXPECT_EQ(sortie, groupe(158, {texte(capacite.c_str())}) + factures + groupe(159, {article}));
  EXPECT_GT(article.size(), 0u);
  EXPECT_EQ(article.size() % 128, 0u);
  thelvane::test::ecrire_fichier(maison_ / "article.bin", std::string(article.begin(), article.end()));
  std::string items;
  EXPECT_EQ(thelvane::test::executer_commande("python3 " + thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) + " " +
                                                  thelvane::test::entre_apostrophes(maison_ / "article.bin"),
                                              &items),
            0)
      << items;
}

TEST_F(DechargementFacturesPdT, refuses_before_any_exchange_or_ends_with_nothing_to_unload) {
  const Octets demande{0x01, 0x04, 0x00, 0x00, 0x09, 0x01};
  struct Cas {
    const char* scenario;
    Octets entree;
    int16_t nb_entree;
    uint16_t attendu;  // 0xFFFF: any refusal
    std::vector<Octets> messages;
    int16_t nb_sortie;
  } const cas[] = {
      // Two input blocks; an input without any of function 23's groups.
      {"factures_pdt.txt", entree(), 2, 0xF802, {}, 0},
      {"factures_pdt.txt", groupe(152, {texte("F1"), Octets(128, '1')}), 1, 0xFFFF, {}, 0},
      {"factures_pdt_refus.txt", entree(), 1, 0xF022, {demande}, 0},
      // Nothing to unload: no record exchange, the caller's count left as it was.
      {"factures_pdt_vide.txt", entree(), 1, 0, {demande}, 2},
  };
  for (const Cas& c : cas) {
    ASSERT_TRUE(demarrer(c.scenario));
    Sortie s;
    const uint16_t r = decharger(c.entree, &s, c.nb_entree);
    if (c.attendu == 0xFFFF)
      EXPECT_NE(r, 0) << c.scenario;
    else
      EXPECT_EQ(r, c.attendu) << c.scenario;
    EXPECT_EQ(s.nb, c.nb_sortie) << c.scenario;
    EXPECT_EQ(s.blocs[0], nullptr) << c.scenario;
    EXPECT_EQ(s.tailles[0], 0u) << c.scenario;
    EXPECT_EQ(messages_dechargement(), c.messages) << c.scenario;
  }
}

}  // namespace
