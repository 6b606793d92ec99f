// The patient record decoder over reading tables of function 38 laid out in memory: one
// super-group of three groups (a header group with a number, a date and a period count that
// announces sub-group 102 of a text and a coverage code; a group present only when its presence
// field says so; a header group whose structure-presence field decides the sub-group after it).
#include "decodage_patient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "essai_facturation.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"
#include "support_test.h"
#include "zone_essai.h"

namespace {

using kob::essai::groupe;
using kob::essai::Octets;
using kob::essai::texte;
using kob::test::TableEnPlace;

// Fixture that puts small reading tables behind the global pointers and counts the getters use,
// then decodes records into a local zone. The tables refer to each other by row index, so adding
// or removing a row means adjusting the indexes of the rows that point past it.
class DecodagePatient : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    // The cursors are global, so a position left by an earlier test must not reach this one.
    g_stCurseursLecteur = {};
  }
  // Decodes the records one after the other into one zone; the bytes written, or the first
  // failure's status in *statut.
  Octets decoder(const std::vector<std::string>& enregistrements, uint16_t* statut) {
    std::vector<uint8_t> sortie(4096, 0);
    uint8_t* bloc = sortie.data();
    uint64_t taille = sortie.size();
    // One state serves all the records, so the write positions and the period count carry over as
    // in a real unload.
    kob::DecodagePatients e;
    e.zone = kob::ZData{1, &bloc, &taille};
    *statut = 0;
    for (const std::string& corps : enregistrements) {
      // The fields start at offset 3, so three filler bytes go in front. The explicit length is
      // needed because the literal consists of zero bytes.
      const std::string reponse = std::string("\x00\x00\x00", 3) + corps;
      // The copy holds the answer's bytes and nothing more, so a read past the end leaves the
      // buffer.
      Octets exacte(reponse.begin(), reponse.end());
      *statut = kob::usLECDecoderPatient(&e, exacte.data(), exacte.size());
      if (*statut != 0) break;
    }
    // The used length comes from the decoder's end position, so what a failing record wrote before
    // it stopped is returned too.
    return Octets(sortie.begin(), sortie.begin() + static_cast<long>(e.fin.szPosDansMatrice));
  }

  TableEnPlace<SuperGrpOutLect, uint16_t> super_groupes_{g_stSuperGrpOutLect, g_usNbPosteTabSuperGrpOutLect,
                                                         {{38, 3, 1, 0, 0}}};
  // The last number is the row of the group's first field: 4 fields from row 0, 2 from row 4, 3
  // from row 6, nine rows in all.
  TableEnPlace<GrpOutLect, uint16_t> groupes_{g_stGrpOutLect, g_usNbPosteTabGrpOutLect,
                                              {{101, 1, 4, 0}, {110, 0, 2, 4}, {120, 1, 3, 6}}};
  // Rows with length 0 take their bytes through their sub-fields; their last number is the first
  // sub-field row. The period count in the third row announces sub-group 102.
  TableEnPlace<ChampCfg, uint16_t> champs_{g_stChampCfg, g_usNbPosteTabChampCfg,
                                           {{4, 1, 0, 1, 0, 0},
                                            {12, 5, 0, 1, 0, 0},
                                            {1, 7, 0, 1, 102, 0},
                                            {0, 3, 2, 9, 0, 0},
                                            {1, 0x13, 0, 1, 0, 0},
                                            {3, 3, 0, 1, 0, 0},
                                            {1, 0x1E, 3, 1, 0, 2},
                                            {0, 3, 1, 9, 0, 5},
                                            {2, 3, 0, 1, 0, 0}}};
  // Rows 0 and 1 form one period of 6 bytes. Rows 2 to 4 serve the structure-presence field, which
  // uses only their number, for its empty fields. Row 5 is the two-character sub-field after it.
  TableEnPlace<SsChampCfg, uint16_t> sous_champs_{g_stSsChampCfg, g_usNbPosteTabSsChampCfg,
                                                  {{2, 3}, {4, 0x18}, {1, 1}, {1, 1}, {1, 1}, {2, 3}}};
  // The coverage table points at these two arrays, so they are declared before it and outlive it.
  char lecteur_[5] = "ZZZZ", poste_[5] = "0009";
  TableEnPlace<LectCodCouv, uint16_t> couvertures_{g_stLectCodeCouverture, g_usNbPosteTabLectCodeCouverture,
                                                   {{lecteur_, poste_}}};
};

Octets concat(std::initializer_list<Octets> morceaux) {
  Octets r;
  for (const Octets& m : morceaux) r.insert(r.end(), m.begin(), m.end());
  return r;
}

TEST_F(DecodagePatient, decodes_records_by_the_tables) {
  // In the second case the count "0" opens no sub-group inside group 101, and "O" before "QR" sets
  // the count to 1. "QR" then goes under 102, announced back in group 101, and "ZZ" follows in
  // that same group. In the date case 8 bytes are needed and 4 remain, hence 0xF0FF with "42"
  // already written.
  struct Cas {
    const char* nom;
    std::vector<std::string> enregistrements;
    uint16_t statut;
    Octets attendu;
  } const cas[] = {
      {"three periods under the announced sub-group, an absent group, an absent structure",
       {"0042" "20261215" "3" "AB" "ZZZZ" "C " "QQQQ" "DE" "ZZZZ" "N" "N" "XY"},
       0,
       concat({groupe(101, {texte("42"), texte("202612150000")}), groupe(102, {texte("AB"), texte("0009")}),
               groupe(102, {texte("C"), texte("QQQQ")}), groupe(102, {texte("DE"), texte("0009")}),
               groupe(120, {Octets(), Octets(), Octets(), texte("XY")})})},
      // A header with no field of its own is its identifier alone, as the zone writer leaves it.
      {"no period, a present group, a present structure runs its sub-group once",
       {"0007" "2026    " "0" "O" "abc" "O" "QR" "ZZ"},
       0,
       concat({groupe(101, {texte("7"), texte("202600000000")}), groupe(110, {texte("abc")}), Octets{0x00, 120},
               groupe(102, {texte("QR"), texte("ZZ")})})},
      {"a record that ends inside its groups is whole", {"0042"}, 0, groupe(101, {texte("42")})},
      {"a date cut short", {"0042" "2026"}, 0xF0FF, groupe(101, {texte("42")})},
      {"the period count goes on from one record to the next",
       {"0001" "20261215" "2", "0002" "20261216"},
       0,
       concat({groupe(101, {texte("1"), texte("202612150000")}), groupe(101, {texte("2"), texte("202612160000")})})},
  };
  for (const Cas& c : cas) {
    uint16_t statut = 0;
    const Octets sortie = decoder(c.enregistrements, &statut);
    EXPECT_EQ(statut, c.statut) << c.nom;
    // The bytes are compared for the failing case as well, which fixes what a partly decoded
    // record leaves behind.
    EXPECT_EQ(sortie, c.attendu) << c.nom;
  }
}

TEST_F(DecodagePatient, refuses_a_missing_answer_or_state) {
  kob::DecodagePatients e;
  const uint8_t r[4] = {};
  // 0xFFFF comes from the pointer checks, before a table or the empty zone of `e` is used.
  EXPECT_EQ(kob::usLECDecoderPatient(nullptr, r, 4), 0xFFFF);
  EXPECT_EQ(kob::usLECDecoderPatient(&e, nullptr, 4), 0xFFFF);
}

TEST_F(DecodagePatient, the_harness_seeds_decode_within_their_bytes) {
  const std::filesystem::path graines = std::filesystem::path(GRAINES_TERMINAL).parent_path() / "decodage_patient_fuzz";
  int n = 0;
  for (const auto& f : std::filesystem::directory_iterator(graines)) {
    const std::string octets = thelvane::test::lire_fichier(f.path().string());
    // `decoder` puts its own three leading bytes in place of the seed's, so a shorter seed has
    // nothing to offer.
    if (octets.size() < 3) continue;
    uint16_t statut = 0;
    const Octets sortie = decoder({octets.substr(3)}, &statut);
    // Seeds may be cut anywhere, so a record that is too short is as acceptable as a whole one;
    // another status means the tables or the zone writer failed.
    EXPECT_TRUE(statut == 0 || statut == 0xF0FF) << f.path() << " " << statut;
    EXPECT_LE(sortie.size(), 4096u);
    ++n;
  }
  // Without this minimum, an empty seed folder would let the test pass with nothing decoded.
  EXPECT_GE(n, 4);
}

}  // namespace
