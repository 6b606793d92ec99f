// KOB_TraduireARL over hand-made acknowledgements and the acknowledgement norm of essai_arl.h,
// through the real frame with the built siblings bound.
#include "traduction_arl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "essai_arl.h"
#include "essai_facturation.h"
#include "support_test.h"
#include "zone_essai.h"

#define TRADUCTION_ARL_FUZZ_DANS_LES_TESTS
#include "traduction_arl_fuzz.cpp"

namespace {

using kob::essai::Octets;
using kob::essai_arl::Arl;
using kob::essai_arl::Lot;
using kob::essai_arl::Message;
using kob::essai_arl::texte_message;
using Groupe = std::vector<std::string>;

// The groups of an output zone: each one's id must be 31 with ten fields.
std::vector<Groupe> groupes_sortie(const uint8_t* p, uint64_t n) {
  // Walks the zone with one index that the length reader moves forward, so the order of reads is
  // the order of the bytes: id, group length, then a length and its bytes for each field. An empty
  // field still yields an empty string, which keeps a field's index equal to its number minus 1.
  std::vector<Groupe> g;
  const auto longueur = [&](uint64_t& i) {
    uint64_t v = p[i++];
    // Up to 0x80 the byte is the length itself. Above, it gives how many bytes of length follow,
    // high byte first: 0x82 0x01 0x2C reads as 1 * 256 + 44 = 300.
    if (v > 0x80) {
      const unsigned k = static_cast<unsigned>(v - 0x80);
      v = 0;
      for (unsigned j = 0; j < k; ++j) v = (v << 8) | p[i++];
    }
    return v;
  };
  for (uint64_t i = 0; i < n;) {
    // The id is two bytes, high byte first: 0x00 0x1F is 31.
    EXPECT_EQ(p[i] * 256 + p[i + 1], 31);
    i += 2;
    const uint64_t fin = longueur(i) + i;
    Groupe champs;
    while (i < fin) {
      const uint64_t l = longueur(i);
      champs.emplace_back(reinterpret_cast<const char*>(p + i), l);
      i += l;
    }
    EXPECT_EQ(champs.size(), 10u);
    g.push_back(champs);
  }
  return g;
}

// What the default message of texte_message must give, field 1 at index 0. Several tests compare
// whole groups with it, so a change to the defaults in essai_arl.h has to be carried over here.
const Groupe kAttendu = {"", "202612150000", "2", "12345678901234", "ORGANISME00001",
                         "7", "199701010000", "3", "AB", "Rejet de la facture"};

// Each test gets its own norm, which it may alter before or between calls, and one output zone
// that stays owned by the fixture until the next translation or the teardown.
class TraductionArl : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    // Set by hand instead of starting the library: KOB_TraduireARL answers KOB_ERR_NON_INITIALISE
    // while this state holds that value.
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_OK;
    norme_.installer();
  }
  void TearDown() override {
    kob::essai_arl::NormeArl::retirer();
    // The state outlives the test object, so it is put back for the tests that follow.
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    KOB_LibererZoneMem(sortie_);
  }

  // The text as field 1 of group 30, translated; the groups written are kept in groupes_.
  uint16_t traduire(const std::string& texte) {
    zone_ = kob::essai::groupe(30, {Octets(texte.begin(), texte.end())});
    uint8_t* bloc = zone_.data();
    uint64_t taille = zone_.size();
    // The output of the call before is released first, which lets a test translate many texts in a
    // row. The strings in groupes_ are copies and do not point into it.
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    taille_ = 0;
    const uint16_t s = KOB_TraduireARL(1, &bloc, &taille, &sortie_, &taille_);
    // Depends on the output pointer and not on the status: a text that fails at its second
    // acknowledgement returns 0xFD02 and still hands over the first group.
    groupes_ = sortie_ != nullptr ? groupes_sortie(sortie_, taille_) : std::vector<Groupe>{};
    return s;
  }

  kob::essai_arl::NormeArl norme_;
  kob::test::DictionnaireEnPlace dictionnaire_{{{30, 4, 1, {{6, 1, 0, 1}}}}};
  Octets zone_;
  uint8_t* sortie_ = nullptr;
  uint64_t taille_ = 0;
  std::vector<Groupe> groupes_;
};

// In the 0xFD statuses the low byte is the rank of the acknowledgement that failed, one more than
// the groups completed: two good messages then "abc" give 0xFD03 with 2 groups. 0xFD00 means that
// no acknowledgement was met at all.
TEST_F(TraductionArl, texts_give_their_groups_and_statuses) {
  const std::string un = texte_message({});
  Message trois;
  // The first batch holds one acknowledgement and the second two, so the second batch's number and
  // date must appear in two groups.
  trois.lots = {Lot{"012", "020202", {Arl{"1"}}}, Lot{"000", "030303", {Arl{"2"}, Arl{"4"}}}};
  Message autre;
  autre.reference = "931";
  std::string sans_fin_2 = un;
  // The level-1 entity takes 64 bytes, so this is index 19 of the entity that follows it.
  sans_fin_2[64 + 19] = ' ';  // the level-2 opening entity loses its "@"
  struct Cas {
    const char* nom;
    std::string texte;
    uint16_t statut;
    std::size_t groupes;
  };
  for (const Cas& c : {
           Cas{"one acknowledgement", un, 0, 1},
           Cas{"one byte", "0", 0xFD01, 0},
           Cas{"four bytes", "0000", 0xFD01, 0},
           Cas{"only a message of another reference", texte_message(autre), 0xFD00, 0},
           Cas{"another reference, then an acknowledgement", texte_message(autre) + un, 0, 1},
           Cas{"two messages and 3 stray bytes", un + un + "abc", 0xFD03, 2},
           Cas{"two messages and an unknown entity", un + un + "77700", 0xFD03, 2},
           Cas{"a level-2 entity without its end character", sans_fin_2, 0xFD01, 0},
           Cas{"a text that starts with another valid entity", un.substr(64), 0xFD00, 0},
           Cas{"a message cut short", un.substr(0, un.size() - 3), 0xFD02, 1},
           Cas{"three acknowledgements in one message", texte_message(trois), 0, 3},
       }) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(traduire(c.texte), c.statut);
    EXPECT_EQ(groupes_.size(), c.groupes);
    // Without a group no zone is handed over at all, not even an empty one.
    EXPECT_EQ(sortie_ == nullptr, c.groupes == 0);
  }
  // The message cut inside its closing entity keeps the acknowledgement completed before.
  traduire(un.substr(0, un.size() - 3));
  ASSERT_EQ(groupes_.size(), 1u);
  EXPECT_EQ(groupes_[0], kAttendu);

  // Three acknowledgements in text order, the enclosing entities' fields in each.
  EXPECT_EQ(traduire(texte_message(trois)), 0);
  ASSERT_EQ(groupes_.size(), 3u);
  // Fields 6, 7 and 8 of each group. Batch "012" loses its leading zero, "000" keeps one, and
  // 020202 becomes 2 February 2002 followed by 0000.
  const std::vector<std::vector<std::string>> propres = {
      {"12", "200202020000", "1"}, {"0", "200303030000", "2"}, {"0", "200303030000", "4"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(groupes_[i][1], kAttendu[1]);
    EXPECT_EQ(groupes_[i][4], kAttendu[4]);
    EXPECT_EQ(std::vector<std::string>({groupes_[i][5], groupes_[i][6], groupes_[i][7]}), propres[i]);
  }
  // The size is the end of the groups written: id, one length byte and ten fields each.
  uint64_t attendue = 0;
  for (const Groupe& g : groupes_) {
    // Two bytes of id, one of group length and one of length per field. One byte is enough for the
    // group length while the content stays short: kAttendu has 76 characters, so 10 + 76 = 86
    // bytes of content and 89 for the whole group.
    attendue += 2 + 1 + 10;
    for (const std::string& f : g) attendue += f.size();
  }
  EXPECT_EQ(taille_, attendue);
}

TEST_F(TraductionArl, fields_are_checked_and_converted) {
  struct Cas {
    const char* nom;
    Message m;
    std::size_t champ;  // index in the group (field number - 1)
    std::string attendu;
    uint16_t statut;
  };
  // Starts from the default message and changes one thing, so the status expected can only come
  // from the field under test.
  const auto avec = [](auto modifier) {
    Message m;
    modifier(m);
    return m;
  };
  const auto date = [&](const char* d) { return avec([d](Message& m) { m.date = d; }); };
  const auto lot = [&](const char* n) { return avec([n](Message& m) { m.lots[0].numero = n; }); };
  const auto code = [&](const char* c, const char* c10) {
    return avec([c, c10](Message& m) { m.lots[0].arl[0] = Arl{c, c10, "x"}; });
  };
  const auto texte = [&](std::string t) { return avec([t](Message& m) { m.lots[0].arl[0].texte = t; }); };
  // A field that fails its check becomes "?" and turns the status into 0xFE00, but its group is
  // still written. For the code character, a digit is kept, a capital letter gives "9", and a
  // blank gives "9" or nothing depending on whether a code follows.
  for (const Cas& c : {
           Cas{"year 96 is 2096", date("311296"), 1, "209612310000", 0},
           Cas{"year 97 is 1997", date("010197"), 1, "199701010000", 0},
           Cas{"29 February 2000", date("290200"), 1, "200002290000", 0},
           Cas{"31 February", date("310201"), 1, "?", 0xFE00},
           Cas{"a letter in a date", date("3112A6"), 1, "?", 0xFE00},
           Cas{"batch 007", lot("007"), 5, "7", 0},
           Cas{"batch 000", lot("000"), 5, "0", 0},
           Cas{"batch 0A7", lot("0A7"), 5, "A7", 0},
           Cas{"batch in lower case", lot("0a7"), 5, "?", 0xFE00},
           Cas{"code: a digit", code("5", "          "), 7, "5", 0},
           Cas{"code: a letter", code("B", "          "), 7, "9", 0},
           Cas{"code: lower case", code("b", "          "), 7, "?", 0xFE00},
           Cas{"code: blank, no code", code(" ", "          "), 7, "", 0},
           Cas{"code: blank, a code", code(" ", "AB        "), 7, "9", 0},
           Cas{"code of 10 characters", code("1", "ABCDEFGHIJ"), 8, "ABCDEFGHIJ", 0},
           Cas{"code in lower case", code("1", "ab        "), 8, "?", 0xFE00},
           Cas{"issuer in lower case", avec([](Message& m) { m.emetteur = " 1234567890123x"; }), 3,
               "?", 0xFE00},
           Cas{"body: a control character", texte("Rejet\tmotif"), 9, "?", 0xFE00},
           Cas{"body: accented bytes pass", texte("Refus\xe9 \xe0 tort"), 9, "Refus\xe9 \xe0 tort", 0},
           Cas{"body: all blanks", texte(""), 9, "", 0},
       }) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(traduire(texte_message(c.m)), c.statut);
    ASSERT_EQ(groupes_.size(), 1u);
    EXPECT_EQ(groupes_[0][c.champ], c.attendu);
  }
}

// A field that a call does not copy reads as absent, never as the value of an earlier call.
TEST_F(TraductionArl, slots_do_not_carry_over_between_calls) {
  // This call fills every slot with valid values, which is what makes a leftover visible in the
  // next one.
  ASSERT_EQ(traduire(texte_message({})), 0);
  ASSERT_EQ(groupes_[0], kAttendu);
  norme_.compo[2].ucNbChampEntite = 0;  // the level-3 entity no longer gives batch and date
  EXPECT_EQ(traduire(texte_message({})), 0xFE00);
  ASSERT_EQ(groupes_.size(), 1u);
  EXPECT_EQ(groupes_[0][5], "?");
  EXPECT_EQ(groupes_[0][6], "?");
  // The destination comes from another entity, so losing the level-3 fields must leave it as it
  // was.
  EXPECT_EQ(groupes_[0][4], kAttendu[4]);
}

TEST_F(TraductionArl, rows_outside_the_entity_the_slots_or_their_size_are_refused) {
  struct Cas {
    const char* nom;
    std::size_t ligne;
    ::ChampEntite champ;
  };
  // Each row reads as offset from 0, length, slot. The last case ends at 60 + 5 = 65, one byte
  // past the 64 of the level-1 entity; slots run from 1 to 10.
  for (const Cas& c : {Cas{"past the level-4 entity", 7, {16, 85, 10}},
                       Cas{"81 bytes", 7, {16, 81, 10}},
                       Cas{"slot 0", 5, {5, 1, 0}},
                       Cas{"slot 11", 5, {5, 1, 11}},
                       Cas{"past the level-1 entity", 1, {60, 5, 4}}}) {
    SCOPED_TRACE(c.nom);
    // The row is put back after the call, so each case has a single bad row in an otherwise valid
    // norm.
    const ::ChampEntite avant = norme_.champs[c.ligne];
    norme_.champs[c.ligne] = c.champ;
    EXPECT_EQ(traduire(texte_message({})), 0xFFFF);
    norme_.champs[c.ligne] = avant;
  }
  norme_.entites[0].ucLgEntite = 63;  // too short to hold the reference
  // Dropping the first byte of the text leaves 63 bytes up to the end of the first entity, in line
  // with the shortened row.
  EXPECT_EQ(traduire(texte_message({}).substr(1)), 0xFFFF);
  norme_.entites[0].ucLgEntite = 64;
  norme_.compo.pop_back();  // the level-4 entity without its fields
  // Installed again because the table has lost a row; the edits above change rows in place and
  // need no such call.
  norme_.installer();
  EXPECT_EQ(traduire(texte_message({})), 0xFFFF);
  EXPECT_EQ(sortie_, nullptr);
}

TEST_F(TraductionArl, arguments_and_input_zone_are_checked_first) {
  const std::string t = texte_message({});
  Octets zone = kob::essai::groupe(30, {Octets(t.begin(), t.end())});
  Octets sans_30 = kob::essai::groupe(31, {Octets(t.begin(), t.end())});
  uint8_t* bloc = zone.data();
  uint8_t* autre = sans_30.data();
  uint8_t* nul = nullptr;
  uint64_t taille = zone.size(), zero = 0, taille_autre = sans_30.size();
  uint8_t* blocs[2] = {bloc, bloc};
  uint64_t tailles[2] = {taille, taille};
  uint8_t* sortie = reinterpret_cast<uint8_t*>(&taille);  // a stale pointer must not survive
  uint64_t lg = 5;
  EXPECT_EQ(KOB_TraduireARL(1, &bloc, &taille, nullptr, &lg), 0xF800);
  // Two blocks are refused although both are valid: the call takes exactly one. The outputs are
  // cleared even so.
  EXPECT_EQ(KOB_TraduireARL(2, blocs, tailles, &sortie, &lg), 0xF802);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(lg, 0u);
  EXPECT_EQ(KOB_TraduireARL(1, nullptr, &taille, &sortie, &lg), 0xF802);
  EXPECT_EQ(KOB_TraduireARL(1, &nul, &taille, &sortie, &lg), 0xF803);
  EXPECT_EQ(KOB_TraduireARL(1, &bloc, &zero, &sortie, &lg), 0xF803);
  // The status carries the number of the missing group: 0xB000 + 30 is 0xB01E.
  EXPECT_EQ(KOB_TraduireARL(1, &autre, &taille_autre, &sortie, &lg), 0xB000 + 30)
      << "the input zone lacks group 30";
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  EXPECT_EQ(KOB_TraduireARL(1, &bloc, &taille, &sortie, &lg), kob::KOB_ERR_NON_INITIALISE);
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_OK;
  // The same arguments now succeed, which shows that each refusal above came from its one altered
  // argument or state.
  ASSERT_EQ(KOB_TraduireARL(1, &bloc, &taille, &sortie, &lg), 0);
  EXPECT_EQ(groupes_sortie(sortie, lg), std::vector<Groupe>{kAttendu});
  KOB_LibererZoneMem(sortie);
}

// The text is read in place across the blocks of a zone, wherever they are cut.
TEST_F(TraductionArl, text_across_blocks) {
  Message deux;
  deux.lots.push_back(Lot{});
  const std::string t = texte_message(deux) + texte_message({});
  const Octets zone = kob::essai::groupe(30, {Octets(t.begin(), t.end())});
  // With blocks of 1 byte, everything longer than a byte spans several blocks; the other sizes cut
  // the text at varying places.
  for (uint64_t bloc : {1u, 7u, 64u, 100u}) {
    SCOPED_TRACE(bloc);
    kob::essai::ZoneEssai z = kob::essai::ZoneEssai::decoupee(zone, kob::essai::blocs_de(zone.size(), bloc));
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    kob::ZData out{1, &sortie, &taille};
    // The inner function is called directly because KOB_TraduireARL refuses more than one block.
    // Two batches in the first message and one in the second make the three groups.
    ASSERT_EQ(kob::usARLTraduireARL(z.zdata(), &out, &taille), 0);
    EXPECT_EQ(groupes_sortie(sortie, taille), std::vector<Groupe>(3, kAttendu));
    KOB_LibererZoneMem(sortie);
  }
}

// The harness's seeds, and damaged texts, through the harness on every test run.
TEST_F(TraductionArl, fuzz_seeds_run) {
  // The harness installs a norm of its own and removes it at the end of each run, so the fixture's
  // must not be in place.
  kob::essai_arl::NormeArl::retirer();
  const std::vector<std::string> graines =
      thelvane::test::graines_du_dossier(std::string(GRAINES_TRADUCTION_ARL) + "/traduction_arl_fuzz");
  // An empty or misplaced seed folder must fail here; otherwise the loop would pass without
  // running anything.
  ASSERT_GE(graines.size(), 3u);
  // A broken rule in the harness calls abort, which ends the whole test program instead of failing
  // this test alone.
  for (const std::string& g : graines)
    traduction_arl_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
  const std::string t = texte_message({});
  // The first byte's low 3 bits give the number of block cuts, and steps of 9 take it through 0,
  // 1, 2 up to 7 and round again. The same value places a stray end character "@" in the text, so
  // cuts and damage vary together.
  for (std::size_t coupe = 0; coupe < t.size(); coupe += 9) {
    std::string e = std::string(1, static_cast<char>(coupe)) + t;
    e[1 + coupe] = '@';
    traduction_arl_fuzz::exercer(reinterpret_cast<const uint8_t*>(e.data()), e.size());
  }
}

}  // namespace
