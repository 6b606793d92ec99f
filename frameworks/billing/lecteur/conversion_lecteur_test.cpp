// The table conversion of a CPS card's record by reader function 20 of the norm's tables: the
// occurrences the record holds, the zone made of it field by field, and the records the tables do
// not describe, refused before a byte past them is read (with the harness run over its seeds).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "codec_zone.h"
#include "essai_lecteur.h"
#include "essai_recherches.h"
#include "lecteur_kob.h"
#include "services_attendus.h"

#define FUZZ_EXERCER_SEUL
#include "conversion_lecteur_fuzz.cpp"

namespace {

using kob::test::IdentiteCPS;
using kob::test::Octets;
using kob::test::SituationCPS;
using kob::test::TablesNorme;

// The single part of function 20 (90 characters of identity and the card type) and one couple.
constexpr int64_t MONO = 91, MULTIPLE = 117;

TEST_F(TablesNorme, the_record_holds_a_whole_number_of_couples_beside_the_identity) {
  struct Cas {
    int64_t restant;
    kob::Statut statut;
    uint8_t occurrences;
  } const cas[] = {
      {MONO, 0, 0},
      {MONO + MULTIPLE, 0, 1},
      {MONO + 3 * MULTIPLE, 0, 3},
      {MONO + MULTIPLE + 1, 0xF0FF, 0},  // one byte more than k couples
      {MONO + MULTIPLE - 1, 0xF0FF, 0},
      // Fewer bytes than the identity is a record too short, never a negative count.
      {MONO - MULTIPLE, 0xF0FF, 0},
      {MONO - 1, 0xF0FF, 0},
      {0, 0xF0FF, 0},
  };
  for (const Cas& c : cas) {
    uint8_t n = 0xEE;
    EXPECT_EQ(kob::usLECCalculerNbOccurences(kob::FONCTION_LECTURE_CPS, c.restant, &n), c.statut) << c.restant;
    if (c.statut == 0) {
      EXPECT_EQ(n, c.occurrences) << c.restant;
    }
  }
  // A function whose tables repeat nothing (13, reading the configuration).
  uint8_t n = 0;
  EXPECT_EQ(kob::usLECCalculerNbOccurences(13, 100, &n), 0xFFFF);
}

struct Sortie {
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  kob::ZData zone{1, &bloc, &taille};
  ~Sortie() { kob::liberer(bloc); }
  Octets octets() const { return bloc == nullptr ? Octets{} : Octets(bloc, bloc + taille); }
};

TEST_F(TablesNorme, converts_the_identity_and_each_couple_field_by_field) {
  IdentiteCPS identite;
  identite.categorie = "00";
  SituationCPS premiere, seconde;
  seconde.numero = 2;
  seconde.remplacant = "";  // not a replacement: 30 blanks, an empty field
  seconde.raison_sociale = std::string(40, ' ');
  const std::string r = identite.texte() + premiere.texte() + seconde.texte();
  ASSERT_EQ(r.size(), 95u + 2 * 117u);
  Sortie s;
  ASSERT_EQ(kob::usLECConverMsgLecteurDataOut(kob::FONCTION_LECTURE_CPS, reinterpret_cast<const uint8_t*>(r.data()),
                                              r.size(), &s.zone),
            0);
  const Octets attendu = kob::test::concat({identite.zone(), premiere.zone(), seconde.zone()});
  EXPECT_EQ(s.octets(), attendu);
  EXPECT_EQ(s.taille, attendu.size()) << "the bytes written, not the zone allocated";
  // The golden values spelled out: "000" is 0, the replacement's 30 characters are one text field
  // (its billing identifier, blanks dropped), the card type comes from offset 0 and the serial
  // number's bytes are nowhere.
  const std::string t = kob::test::texte(s.octets(), 0, s.octets().size());
  EXPECT_NE(t.find("20261231"), std::string::npos);
  EXPECT_EQ(t.find("20261231 "), std::string::npos);
  EXPECT_EQ(t.find(std::string(1, '\xBF')), std::string::npos);
}

// A DATE12 takes 8 characters of the record and is completed with "0" to its 12; 8 blanks give
// twelve "0". Tables of a DATE12 in each part: the identity's (group 1, with the card type from
// offset 0) and a repeated one (group 2). No field is trimmed, so the zone is filled to its last
// byte: its size is still every byte written.
TEST_F(TablesNorme, a_date12_takes_8_characters_and_is_completed_with_zeros) {
  std::vector<SuperGrpOutLect> super_groupes{{kob::FONCTION_LECTURE_CPS, 1, 1, 0, 0},
                                             {kob::FONCTION_LECTURE_CPS, 1, 16, 0, 1}};
  std::vector<GrpOutLect> groupes{{1, 1, 2, 0}, {2, 1, 1, 2}};
  std::vector<LectChampLg> champs{{12, kob::TYPE_DATE12}, {1, 2}, {12, kob::TYPE_DATE12}};
  kob::Statut statut = 0;
  Sortie s;
  {
    const conversion_lecteur_fuzz::TablesLecture tables(super_groupes, groupes, champs);
    const std::string message = std::string("T\x00\xBF\xC5\x52", 5) + "20261231" + "        ";
    statut = kob::usLECConverMsgLecteurDataOut(
        kob::FONCTION_LECTURE_CPS, reinterpret_cast<const uint8_t*>(message.data()), message.size(), &s.zone);
  }
  ASSERT_EQ(statut, 0);
  EXPECT_EQ(s.octets(), kob::test::concat({kob::test::groupe(1, {kob::test::octets("202612310000"),
                                                                  kob::test::octets("T")}),
                                           kob::test::groupe(2, {kob::test::octets("000000000000")})}));
}

TEST_F(TablesNorme, a_record_the_tables_do_not_describe_leaves_no_size) {
  const std::string r = IdentiteCPS{}.texte() + SituationCPS{}.texte();
  for (const std::string& mauvais : {r + "X", r.substr(0, r.size() - 1), r.substr(0, 3), std::string()}) {
    Sortie s;
    EXPECT_EQ(kob::usLECConverMsgLecteurDataOut(kob::FONCTION_LECTURE_CPS,
                                                reinterpret_cast<const uint8_t*>(mauvais.data()), mauvais.size(),
                                                &s.zone),
              0xF0FF)
        << mauvais.size();
    EXPECT_EQ(s.taille, 0u);
  }
}

// Tables of one identity field and one repeated DATE12 shorter than the 4 characters it leaves
// out: no record can follow them.
uint16_t super_groupe(uint8_t mode, uint8_t, uint8_t* groupes, uint8_t* occ, uint8_t* info) {
  *groupes = 1;
  *occ = mode == 1 ? 1 : 2;
  *info = 0;
  return mode <= 2 ? 0 : 1;
}
uint16_t groupe(uint8_t, uint16_t* id, uint8_t* mode, uint8_t* champs) {
  *id = 7;
  *mode = 1;
  *champs = 1;
  return 0;
}
uint16_t type_lg(uint8_t, uint8_t, uint16_t* lg, uint8_t* type) {
  *lg = 3;
  *type = kob::TYPE_DATE12;
  return 0;
}

TEST_F(TablesNorme, a_date12_shorter_than_4_is_refused) {
  kob::RecherchesTailles r = kob::recherches_tailles();
  r.lect_super_groupe = &super_groupe;
  r.lect_groupe = &groupe;
  r.lect_type_lg = &type_lg;
  kob::essai::remplacer_recherches_tailles(&r);
  uint8_t n = 0;
  EXPECT_EQ(kob::usLECCalculerNbOccurences(kob::FONCTION_LECTURE_CPS, 40, &n), 0xF0FF);
  const std::string message(40, '1');
  Sortie s;
  EXPECT_EQ(kob::usLECConverMsgLecteurDataOut(kob::FONCTION_LECTURE_CPS,
                                              reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                              &s.zone),
            0xF0FF);
  kob::essai::remplacer_recherches_tailles(nullptr);
}

TEST_F(TablesNorme, the_conversion_harness_runs_its_seeds_and_damaged_records) {
  std::vector<Octets> graines = conversion_lecteur_fuzz::graines();
  for (const auto& f : std::filesystem::directory_iterator(std::string(GRAINES_LECTEUR) + "/conversion_lecteur_fuzz")) {
    const std::string t = thelvane::test::lire_fichier(f.path().string());
    graines.emplace_back(t.begin(), t.end());
  }
  EXPECT_EQ(graines.size(), 2 * conversion_lecteur_fuzz::graines().size()) << "a file per seed";
  for (const Octets& graine : graines) {
    conversion_lecteur_fuzz::exercer(graine.data(), graine.size());
    for (std::size_t n = 0; n < graine.size(); ++n) {
      conversion_lecteur_fuzz::exercer(graine.data(), n);
      Octets g = graine;
      g[n] ^= 0xA5;
      conversion_lecteur_fuzz::exercer(g.data(), g.size());
    }
  }
  // The norm's tables are back in place.
  uint8_t n = 0;
  EXPECT_EQ(kob::usLECCalculerNbOccurences(kob::FONCTION_LECTURE_CPS, MONO + MULTIPLE, &n), 0);
  EXPECT_EQ(n, 1);
}

}  // namespace
