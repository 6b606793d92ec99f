// KOB_DechargerFSETLA on the unloads' rig (banc_dechargement_essai.h) with fleet tracking on: the
// terminal's configuration answered by the simulator so that its configuration article exists;
// the test norm's constant-field rows of function 41 (the complement text of the business script
// HOMOL_DFT as a new field, then the invoice number, the practitioner, the scheme, the fund and
// the centre copied out of it, each a field of its own). The invoice configuration article that
// ends the first invoice is read back by the outside reader tools/suivi_parc/lire_article.py; the
// approval characters go to the test norm's version file of component type 18, "18.adm".
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_dechargement_essai.h"
#include "codec_zone.h"
#include "support_test.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai_dechargement;
using kob::essai::groupe;
using kob::essai::texte;
using kob::essai::operator+;

class DechargementFSEChiffrees : public BancDechargement {
 protected:
  void SetUp() override {
    BancDechargement::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    relire_lecteur();
  }
  // Function 41's constant-field rows replaced by `lignes`.
  static Modification lignes_41(std::string lignes) {
    return {"kob/lecteur.txt", [lignes = std::move(lignes)](std::string& texte) {
              const std::string table = "TABLE 550 ConstChampDechargement\n";
              const std::size_t debut = texte.find(table);
              ASSERT_NE(debut, std::string::npos);
              const std::size_t corps = debut + table.size();
              std::string rangees = texte.substr(corps, texte.find("FIN\n", corps) - corps);
              for (std::size_t p; (p = rangees.find("LIGNE 41 ")) != std::string::npos;)
                rangees.erase(p, rangees.find('\n', p) + 1 - p);
              texte.replace(corps, texte.find("FIN\n", corps) - corps, lignes + rangees);
            }};
  }
  // What the outside reader makes of an article: its item lines, or its fault.
  static std::string lire_article(const Octets& article, const std::string& dossier) {
    const std::string fichier = dossier + "/article.bin";
    thelvane::test::ecrire_fichier(fichier, std::string(article.begin(), article.end()));
    std::string sortie;
    const int code = thelvane::test::executer_commande(
        "python3 " + thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) + " " +
            thelvane::test::entre_apostrophes(fichier),
        &sortie);
    return code == 0 ? sortie : "fault " + sortie;
  }
  std::string travail() const { return installation_->travail(); }
};

TEST_F(DechargementFSEChiffrees, unloads_each_invoice_as_group_72_the_first_ending_with_the_invoice_article) {
  ASSERT_TRUE(demarrer("fse_tla.txt"));
  Sortie s;
  ASSERT_EQ(KOB_DechargerFSETLA(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), 0);
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  const Octets sortie(s.blocs[0], s.blocs[0] + s.tailles[0]);

  // The first invoice's data field: its one block, then the invoice configuration article.
  uint8_t* bloc = s.blocs[0];
  uint64_t taille = s.tailles[0];
  kob::PositionZData p{};
  uint64_t lg = 0;
  ASSERT_EQ(usMANGetAdresseChamp(72, 1, 1, kob::ZData{1, &bloc, &taille}, &p, &lg), 0);
  const Octets donnees = texte("FACTURE001ABCDEFGHIJ");
  ASSERT_GT(lg, donnees.size());
  const Octets champ(s.blocs[0] + p.szPosDansMatrice, s.blocs[0] + p.szPosDansMatrice + lg);
  ASSERT_EQ(Octets(champ.begin(), champ.begin() + donnees.size()), donnees);
  const Octets article(champ.begin() + donnees.size(), champ.end());
  EXPECT_EQ(article.size() % 128, 0u);
  const std::string items = lire_article(article, maison_.chemin());
  EXPECT_EQ(items.rfind("fault", 0), std::string::npos) << items;
  EXPECT_FALSE(items.empty());

  // The whole output against its golden: the second invoice's three blocks joined, no article;
  // the constant fields of each invoice from its own data and complement.
  const Octets attendu =
      groupe(72, {donnees + article, texte("N00000004212345678010110042"), texte("000000042"), texte("12345678"),
                  texte("01"), texte("011"), texte("0042")}) +
      groupe(72, {texte("AUTRE-0002MILIEUFIN"), texte("N00000004312345678010210043"), texte("000000043"),
                  texte("12345678"), texte("01"), texte("021"), texte("0043")});
  EXPECT_EQ(sortie, attendu);
  EXPECT_EQ(thelvane::test::lire_fichier(travail() + "/18.adm"), "AGR-TLA-0042");
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x04, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x04, 0x02},
                                        {0x01, 0x04, 0x00, 0x00, 0x04, 0x03}, {0x01, 0x04, 0x00, 0x00, 0x04, 0x03},
                                        {0x01, 0x04, 0x00, 0x00, 0x04, 0x03}, {0x01, 0x04, 0x00, 0x02}};
  EXPECT_EQ(messages_dechargement(), attendus);
}

TEST_F(DechargementFSEChiffrees, refuses_what_it_cannot_take) {
  const Octets demande{0x01, 0x04, 0x00, 0x00, 0x04, 0x01};
  const Octets premier{0x01, 0x04, 0x00, 0x00, 0x04, 0x02};
  const Octets echec{0x01, 0x04, 0x00, 0x01};
  struct Cas {
    const char* scenario;
    const char* numfact;
    uint16_t attendu;
    std::vector<Octets> messages;
    bool agrement = false;  // the first invoice was read: its approval characters were kept
  } const cas[] = {
      // The approval block cannot hold characters 6 to 17, or its length does not fit one byte.
      {"fse_tla_homologation_courte.txt", NUMFACT, 0xF0FF, {demande}},
      {"fse_tla_homologation_longue.txt", NUMFACT, 0xF0FF, {demande}},
      // An empty complement cannot be shown to the scripts, once the invoice's article is written.
      {"fse_tla_sans_complement.txt", NUMFACT, 0xF802, {demande, premier, echec}, true},
      // The identifier script's refusal, and an identifier it accepts but the request cannot hold.
      {"fse_tla.txt", "X23450000", 12, {}},
      {"fse_tla.txt", "2345000012", 0xF802, {}},
  };
  for (const Cas& c : cas) {
    ASSERT_TRUE(demarrer(c.scenario));
    relire_lecteur();
    Sortie s;
    EXPECT_EQ(KOB_DechargerFSETLA(CPS, LECTEUR, CODE, c.numfact, &s.nb, s.blocs, s.tailles), c.attendu)
        << c.scenario;
    EXPECT_EQ(s.nb, 0) << c.scenario;
    EXPECT_EQ(s.blocs[0], nullptr) << c.scenario;
    EXPECT_EQ(messages_dechargement(), c.messages) << c.scenario;
    EXPECT_EQ(thelvane::test::existe(travail() + "/18.adm"), c.agrement) << c.scenario;
    std::remove((travail() + "/18.adm").c_str());
  }
}

// Every constant field is copied within its source: at most 64 bytes of a field of the output,
// inside that field, or the complement script's text from an offset inside it.
TEST_F(DechargementFSEChiffrees, copies_no_constant_field_from_outside_its_source) {
  struct Cas {
    const char* pourquoi;
    const char* lignes;
    uint16_t attendu;
  } const cas[] = {
      {"the 19 bytes of the second invoice's field, inside it", "LIGNE 41 0 72 1 0 0 19 \"\"\n", 0},
      {"65 bytes: more than the copy holds", "LIGNE 41 0 72 1 0 0 65 \"\"\n", 0xFFFF},
      {"past the end of the second invoice's field", "LIGNE 41 0 72 1 0 15 9 \"\"\n", 0xFFFF},
      {"the script's text, as long as it says", "LIGNE 41 0 0 0 0 0 0 \"\"\n", 0},
      {"the script's length from an offset, past the text's end", "LIGNE 41 0 0 0 0 1 0 \"\"\n", 0xFFFF},
      {"no row for the function", "", 1},
  };
  for (const Cas& c : cas) {
    ASSERT_NO_FATAL_FAILURE(relancer_avec_norme({lignes_41(c.lignes)})) << c.pourquoi;
    ASSERT_TRUE(demarrer("fse_tla.txt"));
    Sortie s;
    EXPECT_EQ(KOB_DechargerFSETLA(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), c.attendu)
        << c.pourquoi;
    EXPECT_EQ(s.nb, c.attendu == 0 ? 1 : 0) << c.pourquoi;
  }
}

}  // namespace
