/*
 * Checks that the zone readers give the same status, position and length however the bytes are
 * split into memory blocks. The tests write bytes by hand or build them with groupe and texte,
 * wrap them in a ZoneEssai with a list of block sizes, and compare the results with tables. The
 * layout behind those tables is a two-byte id, high byte first, then a coded length, then the
 * fields, each with its own coded length. Where a table runs over many cuts, positions are
 * compared through absolu, because the same byte has a different block and offset in each cut.
 * Tests that look at trace lines switch traces on first.
 */
#include <string>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "essai_codec.h"

namespace {

using namespace kob::essai;
using kob::PositionZData;

using LectureZone = EssaiCodec;

TEST_F(LectureZone, decodes_every_form_of_a_coded_length_across_block_cuts) {
  struct Cas {
    Octets octets;
    kob::Statut statut;
    uint64_t longueur;
    uint8_t taille;
  };
  // A first byte up to 0x80 is the length itself. Above that, its low seven bits count the length
  // bytes that follow, high byte first: 0x82 0x00 0xFF gives 255 in 1 + 2 = 3 bytes. A length cut
  // by the zone's end still reports the size it announced, 5 for 0x84. More than four length bytes
  // gives 0xF810 and reports the announced count without the prefix byte: 5 for 0x85, 0x7F for
  // 0xFF.
  const Cas cas[] = {
      {{0x00}, 0, 0, 0},  // no length coded yet
      {{0x01}, 0, 1, 1},
      {{0x7F}, 0, 127, 1},
      {{0x80}, 0, 128, 1},
      {{0x81, 0x80}, 0, 128, 2},
      {{0x82, 0x00, 0xFF}, 0, 255, 3},
      {{0x84, 0x00, 0x00, 0x01, 0x00}, 0, 256, 5},
      {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0xFFFFFFFF, 5},
      {{0x84, 0x00, 0x00, 0x01}, 0xFFFF, 0, 5},  // cut by the end of the zone
      {{0x85, 0, 0, 0, 0, 0}, 0xF810, 0, 5},
      {{0xFF}, 0xF810, 0, 0x7F},
  };
  for (const Cas& c : cas) {
    for (const auto& t : toutes_les_coupes(c.octets.size())) {
      ZoneEssai z = ZoneEssai::decoupee(c.octets, t);
      // 99 is no expected length or size in the table, so a call that left an output unwritten
      // would fail, in the error rows too.
      uint64_t l = 99;
      uint8_t n = 99;
      EXPECT_EQ(usMANRechercheLgEtNbOctetsDejaCodes(z.zdata(), {}, &l, &n), c.statut)
          << int(c.octets[0]) << " in " << t.size() << " blocks";
      EXPECT_EQ(l, c.longueur);
      EXPECT_EQ(n, c.taille);
    }
  }
  // Offset 0 of block 1 is just behind the only block, so there is no first byte to read; both
  // outputs may be null.
  ZoneEssai z({2});
  EXPECT_EQ(usMANRechercheLgEtNbOctetsDejaCodes(z.zdata(), {0, 1}, nullptr, nullptr), 0xFFFF);
}

TEST_F(LectureZone, an_over_long_length_prefix_writes_its_own_line) {
  activer_traces(true);
  // The zone holds the prefix alone, so the error has to come from that byte, before a length byte
  // is looked for.
  ZoneEssai z = ZoneEssai::decoupee({0x85}, {1});
  usMANRechercheLgEtNbOctetsDejaCodes(z.zdata(), {}, nullptr, nullptr);
  ASSERT_EQ(lignes().size(), 1u);
  EXPECT_EQ(lignes()[0].texte, "Nombre d'octets pour coder la longueur (5) > 4 => ERREUR");
  EXPECT_EQ(lignes()[0].module, kob::MODULE_CODEC);
  EXPECT_EQ(lignes()[0].niveau, kob::NIVEAU_DEBUG);
}

TEST_F(LectureZone, advances_and_moves_back_across_blocks) {
  // Blocks of 3, 0 and 4 bytes: 7 bytes, the empty block is crossed like a boundary.
  ZoneEssai z({3, 0, 4});
  struct Avance {
    PositionZData depuis;
    uint64_t n;
    kob::Statut statut;
    PositionZData arrivee;
  };
  // Positions are written {offset, block}. Landing exactly on a block's end gives offset 0 of the
  // next block, even an empty one: 3 bytes from {0, 0} give {0, 1}, not {0, 2}. An advance that is
  // too long returns 1 and leaves the position at the zone's end, {0, 3}.
  const Avance avances[] = {
      {{0, 0}, 0, 0, {0, 0}}, {{0, 0}, 2, 0, {2, 0}},
      {{0, 0}, 3, 0, {0, 1}},                          // exactly the rest of block 0
      {{2, 0}, 2, 0, {1, 2}}, {{0, 0}, 7, 0, {0, 3}},  // the very end of the zone
      {{0, 0}, 8, 1, {0, 3}},                          // one byte past it
      {{0, 3}, 1, 1, {0, 3}},
  };
  for (const Avance& a : avances) {
    PositionZData p = a.depuis;
    EXPECT_EQ(usMANAvanceDansZone(z.zdata(), &p, a.n), a.statut) << a.n;
    EXPECT_EQ(p.szPosDansMatrice, a.arrivee.szPosDansMatrice) << a.n;
    EXPECT_EQ(p.usIndiceMatrice, a.arrivee.usIndiceMatrice) << a.n;
  }
  struct Recul {
    PositionZData depuis;
    int64_t n;
    kob::Statut statut;
    PositionZData arrivee;
  };
  // Unlike an advance, a move back that fails leaves the position where it was. Going back 3 from
  // {1, 2} takes one byte from block 2 and two from block 0, which ends at offset 1. The start
  // must be on an existing byte, so even the zone's end is refused.
  const Recul reculs[] = {
      {{3, 2}, 2, 0, {1, 2}},
      {{0, 2}, 1, 0, {2, 0}},  // into the previous block, over the empty one
      {{1, 2}, 3, 0, {1, 0}},
      {{1, 2}, 4, 0, {0, 0}},
      {{1, 2}, 5, 1, {1, 2}},  // before the zone's first byte: nothing moves
      {{1, 2}, 0, 0, {1, 2}},
      {{1, 2}, -3, 0, {1, 2}},
      {{0, 3}, 1, 1, {0, 3}},  // past the end
      {{4, 2}, 1, 1, {4, 2}},  // offset at its block's size
  };
  for (const Recul& r : reculs) {
    PositionZData p = r.depuis;
    EXPECT_EQ(usMANReculeDansZone(z.zdata(), &p, r.n), r.statut) << r.n;
    EXPECT_EQ(p.szPosDansMatrice, r.arrivee.szPosDansMatrice) << r.n;
    EXPECT_EQ(p.usIndiceMatrice, r.arrivee.usIndiceMatrice) << r.n;
  }
  // Offset 2 is the last byte of block 0. The next position is the start of block 1 although that
  // block holds nothing: this step does not search for a block with data.
  uint64_t offset = 2;
  uint16_t bloc = 0;
  vMANGetCoordonneesOctetSuivant(&offset, &bloc, z.zdata());
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(bloc, 1u);
}

// Groups 150 ("A"), 160 ("BC", ""), 150 ("XYZ"), 170 (a 200-byte field).
Octets zone_exemple() {
  // The groups start at 0, 5, 12 and 19. The 200-byte field needs a two-byte length, and so does
  // the 202-byte content around it, so its data starts at 19 + 2 + 2 + 2 = 25.
  return groupe(150, {texte("A")}) + groupe(160, {texte("BC"), {}}) + groupe(150, {texte("XYZ")}) +
         groupe(170, {Octets(200, 'Q')});
}

TEST_F(LectureZone, finds_fields_by_group_occurrence_and_number_whatever_the_block_cuts) {
  const Octets o = zone_exemple();
  struct Cas {
    uint16_t id, occurrence;
    uint8_t champ;
    kob::Statut statut;
    uint64_t offset, longueur;  // of the data, from the zone's start
  };
  // The code for an absent group is 0xB000 plus the id: 150 is 0x96, hence 0xB096. For id 0x5000
  // the sum is 0x10000, which is 0 in 16 bits and would pass for success.
  const Cas cas[] = {
      {150, 1, 1, 0, 4, 1},
      {160, 1, 1, 0, 9, 2},
      {160, 1, 2, 0, 12, 0},      // empty field: the single byte 0 stepped over
      {160, 1, 0, 0, 8, 4},       // field 0: the whole content and the group length
      {160, 1, 3, 0xFFFF, 0, 0},  // no third field
      {150, 2, 1, 0, 16, 3},
      {150, 3, 1, 0xB096, 0, 0},  // occurrence 3 of a group present twice
      {150, 0, 1, 0xB096, 0, 0},  // occurrence 0 is never found
      {170, 1, 1, 0, 25, 200},
      {0x5000, 1, 1, 0xFFFF, 0, 0},  // its absent code would read 0: reported as 0xFFFF
  };
  for (const auto& t : toutes_les_coupes(o.size())) {
    ZoneEssai z = ZoneEssai::decoupee(o, t);
    for (const Cas& c : cas) {
      PositionZData p{77, 77};
      uint64_t l = 77;
      EXPECT_EQ(usMANGetAdresseChamp(c.id, c.occurrence, c.champ, z.zdata(), &p, &l), c.statut)
          << c.id << "/" << c.occurrence << "/" << int(c.champ) << " in " << t.size() << " blocks";
      if (c.statut == 0) {
        EXPECT_EQ(z.absolu(p), c.offset);
        EXPECT_EQ(l, c.longueur);
      } else {
        EXPECT_EQ(p.szPosDansMatrice, 77u);  // outputs written only on success
        EXPECT_EQ(l, 77u);
      }
    }
    PositionZData debut{};
    uint16_t rang = 0;
    // The rank counts groups of every id: the second 150 is the third group of the zone. The start
    // found here is what the search inside the current group takes below.
    ASSERT_EQ(usMANGetCompteurGroupe(150, 2, z.zdata(), &debut, &rang), 0);
    EXPECT_EQ(z.absolu(debut), 12u);
    EXPECT_EQ(rang, 3u);
    PositionZData p{};
    uint64_t l = 0;
    ASSERT_EQ(usMANGetAdresseChampGroupeCourant(1, z.zdata(), debut, &p, &l), 0);
    EXPECT_EQ(z.absolu(p), 16u);
    EXPECT_EQ(l, 3u);
    // The position returned is that of the group's id, not of its content.
    ASSERT_EQ(usMANGetPosGroupe(170, 1, &p, z.zdata()), 0);
    EXPECT_EQ(z.absolu(p), 19u);
  }
}

TEST_F(LectureZone, walks_a_zero_tail_two_bytes_at_a_time_to_the_absent_code) {
  // A group, then a group added with no length coded yet, then the zero-filled tail (odd length).
  for (uint64_t queue : {0u, 1u, 2u, 7u}) {
    // 0x00 0xD2 is the id 210 with nothing behind it but the tail.
    Octets o = groupe(200, {texte("AB")}) + Octets{0x00, 0xD2};
    // A zero where a length should be means that none is coded, so each pair of zeros passes for
    // an id without content. With 7 zeros the walk takes three such ids and one byte is left over,
    // which must end it quietly.
    o.resize(o.size() + queue, 0);
    for (const auto& t : toutes_les_coupes(o.size())) {
      ZoneEssai z = ZoneEssai::decoupee(o, t);
      PositionZData p{};
      uint64_t l = 0;
      EXPECT_EQ(usMANGetAdresseChamp(150, 1, 1, z.zdata(), &p, &l), 0xB096) << queue;
      EXPECT_EQ(usMANGetPosGroupe(150, 1, &p, z.zdata()), 0xB096) << queue;
      uint16_t n = 99;
      EXPECT_EQ(usMANGetNbChampsAvantGroupe(150, 1, z.zdata(), &n), 0);
      EXPECT_EQ(n, 1u);
      // The group added last has no coded length: its content starts right behind its id.
      EXPECT_EQ(usMANGetAdresseChamp(210, 1, 0, z.zdata(), &p, &l), queue == 0 ? 0xB0D2 : 0);
    }
  }
}

TEST_F(LectureZone, counts_the_fields_in_front_of_a_group_occurrence) {
  const Octets o = zone_exemple();
  struct Cas {
    uint16_t id, occurrence, compte;
  };
  // The empty field of group 160 counts, so 1 + 2 = 3 fields precede the second 150. An occurrence
  // that does not exist gives the zone's total, 5, with status 0.
  const Cas cas[] = {{150, 1, 0}, {160, 1, 1}, {150, 2, 3}, {170, 1, 4}, {170, 2, 5}, {999, 1, 5}};
  for (const auto& t : toutes_les_coupes(o.size())) {
    ZoneEssai z = ZoneEssai::decoupee(o, t);
    for (const Cas& c : cas) {
      uint16_t n = 99;
      EXPECT_EQ(usMANGetNbChampsAvantGroupe(c.id, c.occurrence, z.zdata(), &n), 0);
      EXPECT_EQ(n, c.compte) << c.id << "/" << c.occurrence;
    }
  }
}

// Malformed zones stop the walks with an error, never a read past the last block (the blocks are
// separate allocations: the address sanitizer would catch one byte too many).
TEST_F(LectureZone, malformed_zones_end_the_walks_with_an_error) {
  struct Cas {
    const char* quoi;
    Octets octets;
    kob::Statut nb_champs;  // usMANGetNbChampsAvantGroupe for an absent group
    uint16_t compte;
    kob::Statut suivant;  // usMANAvanceDebutGroupeSuivant from the first group
  };
  // Counting reads the fields, stepping reads only the group lengths. A field of 5 bytes in a
  // group of 2 therefore stops the count, while the step still reaches group 2. Fields counted
  // before the error are kept in the output. A single byte left where an id should start ends the
  // count with 0 but the step with 1.
  const Cas cas[] = {
      {"field longer than its group",
       {0x00, 0x01, 0x02, 0x05, 'A', 0x00, 0x02, 0x00},
       0xFFFF,
       0,
       0},
      {"five length bytes", {0x00, 0x01, 0x85, 0, 0, 0, 0, 0}, 0xF810, 0, 0xF810},
      {"length cut by the end", {0x00, 0x01, 0x82, 0x01}, 0xFFFF, 0, 0xFFFF},
      {"group running past the end", {0x00, 0x01, 0x05, 0x01, 'A', 0x01}, 1, 1, 1},
      {"field length cut in its group",
       {0x00, 0x01, 0x02, 0x01, 'A', 0x00, 0x02, 0x01, 0x83},
       0xFFFF,
       1,
       0},
      {"id cut by the end", {0x00, 0x01, 0x01, 0x00, 0x00}, 0, 1, 1},
  };
  for (const Cas& c : cas) {
    for (const auto& t : toutes_les_coupes(c.octets.size())) {
      ZoneEssai z = ZoneEssai::decoupee(c.octets, t);
      uint16_t n = 99;
      EXPECT_EQ(usMANGetNbChampsAvantGroupe(999, 1, z.zdata(), &n), c.nb_champs) << c.quoi;
      EXPECT_EQ(n, c.compte) << c.quoi;
      PositionZData p{};
      uint16_t id = 0;
      // With the flag at 1 the call reads the group at the position itself; with 0, as below, it
      // moves on to the following one.
      ASSERT_EQ(usMANAvanceDebutGroupeSuivant(z.zdata(), 1, &p, &id), 0) << c.quoi;
      EXPECT_EQ(id, 1u);
      EXPECT_EQ(usMANAvanceDebutGroupeSuivant(z.zdata(), 0, &p, &id), c.suivant) << c.quoi;
      uint64_t l = 0;
      // The status is ignored on purpose: the call is there to run the field search over the
      // damaged bytes.
      usMANGetAdresseChamp(1, 1, 3, z.zdata(), &p, &l);
      // The second position starts one byte later, so it leaves the zone before all the bytes are
      // compared, and the result is 1 even if the bytes before that are equal.
      EXPECT_EQ(usMANCompare2Champs(z.zdata(), {}, z.position(1), c.octets.size()), 1) << c.quoi;
    }
  }
}

TEST_F(LectureZone, steps_from_group_to_group_until_the_end) {
  const Octets o = zone_exemple();
  for (const auto& t : toutes_les_coupes(o.size())) {
    ZoneEssai z = ZoneEssai::decoupee(o, t);
    std::vector<uint16_t> ids;
    PositionZData p{};
    uint16_t id = 0;
    // The position must be carried from one call to the next, and only the first call passes 1. A
    // non-zero status is the loop's only exit.
    for (uint8_t premier = 1; usMANAvanceDebutGroupeSuivant(z.zdata(), premier, &p, &id) == 0;
         premier = 0)
      ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{150, 160, 150, 170}));
  }
  ZoneEssai vide({});
  PositionZData p{};
  uint16_t id = 0;
  EXPECT_EQ(usMANAvanceDebutGroupeSuivant(vide.zdata(), 1, &p, &id), 1);
  EXPECT_EQ(usMANGetAdresseChampGroupeCourant(1, vide.zdata(), {}, &p, nullptr), 1);
}

TEST_F(LectureZone, the_group_position_search_reports_a_damaged_zone_where_it_met_it) {
  activer_traces(true);
  // The damaged group 160 starts at offset 5, right behind the five bytes of group 150, and that
  // is the position expected back.
  const Octets o = groupe(150, {texte("A")}) + Octets{0x00, 0xA0, 0x85, 0, 0, 0, 0, 0};
  ZoneEssai z = ZoneEssai::decoupee(o, blocs_de(o.size(), 3));
  PositionZData p{};
  EXPECT_EQ(usMANGetPosGroupe(160, 1, &p, z.zdata()), 0xF810);
  EXPECT_EQ(z.absolu(p), 5u);
  EXPECT_TRUE(trace_contient("Nombre d'octets pour coder la longueur (5) > 4 => ERREUR",
                             kob::NIVEAU_ERREUR));
  // The single block holds five of the group's eight bytes, so its announced content runs past the
  // end.
  ZoneEssai coupee = ZoneEssai::decoupee(groupe(150, {texte("ABCD")}), {5});  // content cut
  EXPECT_EQ(usMANGetPosGroupe(160, 1, &p, coupee.zdata()), 1);
  // The position still held the result of the previous search; 0 shows that it was set to the
  // start of the cut group.
  EXPECT_EQ(p.szPosDansMatrice, 0u);
}

TEST_F(LectureZone, the_end_test_tells_inside_from_past_the_end) {
  activer_traces(true);
  ZoneEssai z({10});
  struct Cas {
    PositionZData p;
    bool dedans;
    const char* ligne;
    int niveau;
  };
  // {10, 0} and {0, 1} both mean the byte just behind the only block, a normal end traced at debug
  // level. Anything further is an error, measured from {0, 1}: block 3 is 2 blocks too far.
  const Cas cas[] = {
      {{9, 0}, true, nullptr, 0},
      {{10, 0}, false, "Fin de zone atteinte en fin du dernier bloc", kob::NIVEAU_DEBUG},
      {{0, 1},
       false,
       "Fin de zone atteinte en debut du prochain bloc a allouer",
       kob::NIVEAU_DEBUG},
      {{3, 1}, false, "Fin de zone depassee de 3 octets", kob::NIVEAU_ERREUR},
      {{0, 3}, false, "Fin de zone depassee de 2 blocs", kob::NIVEAU_ERREUR},
  };
  for (const Cas& c : cas) {
    // Lines must be cleared for each case, since the first and last lines are checked as those of
    // this one call.
    effacer_lignes();
    EXPECT_EQ(bMANEstAvantFinZone(c.p, z.zdata()), c.dedans);
    EXPECT_EQ(lignes().front().texte, "bMANEstAvantFinZone >> IN");
    EXPECT_EQ(lignes().back().texte, c.dedans ? "usResultat = 1" : "usResultat = 0");
    if (c.ligne != nullptr) {
      EXPECT_TRUE(trace_contient(c.ligne, c.niveau)) << c.ligne;
    }
  }
  ZoneEssai vide({});
  effacer_lignes();
  EXPECT_FALSE(bMANEstAvantFinZone({}, vide.zdata()));
  EXPECT_TRUE(trace_contient("Nombre de blocs tZm.sNbZData invalide (0)", kob::NIVEAU_ERREUR));
}

TEST_F(LectureZone, sizes_coded_lengths_at_the_writer_thresholds) {
  // Each size stops one value short of what its bytes could hold: 254 takes 2 bytes but 255 takes
  // 3, and 65535 takes 4. The size stays at 5 above 32 bits.
  const std::pair<uint64_t, std::size_t> cas[] = {
      {0, 1},     {127, 1},      {128, 2},      {254, 2},        {255, 3},       {65534, 3},
      {65535, 4}, {16777214, 4}, {16777215, 5}, {0xFFFFFFFF, 5}, {1ull << 40, 5}};
  for (const auto& [l, n] : cas) EXPECT_EQ(stMANCalculerTailleLongueur(l), n) << l;
}

TEST_F(LectureZone, a_walk_writes_the_lines_of_each_advance_it_makes) {
  activer_traces(true);
  ZoneEssai z = ZoneEssai::decoupee(groupe(1, {texte("AB"), texte("C")}), {9});
  PositionZData p{};
  uint64_t l = 0;
  ASSERT_EQ(usMANGetAdresseChamp(1, 1, 2, z.zdata(), &p, &l), 0);
  // Four advances are expected: one before field 1 is read, then over its length, over its data,
  // and over the length of field 2. The data of field 2 is not crossed, because its start is the
  // answer.
  const std::vector<std::string> attendu{"usMANGetAdresseChamp >> IN",
                                         "usMANAvanceDansZone >> IN",
                                         "usMANAvanceDansZone << OUT",
                                         "usResultat = 0x0000",
                                         "Champ 1 : ulLongueur = 2, ucNbOctetsLongueur = 1",
                                         "Avance a la fin de la longueur du champ 1",
                                         "usMANAvanceDansZone >> IN",
                                         "usMANAvanceDansZone << OUT",
                                         "usResultat = 0x0000",
                                         "Avance a la fin du champ 1",
                                         "usMANAvanceDansZone >> IN",
                                         "usMANAvanceDansZone << OUT",
                                         "usResultat = 0x0000",
                                         "Champ 2 : ulLongueur = 1, ucNbOctetsLongueur = 1",
                                         "Avance a la fin de la longueur du champ 2",
                                         "usMANAvanceDansZone >> IN",
                                         "usMANAvanceDansZone << OUT",
                                         "usResultat = 0x0000",
                                         "usMANGetAdresseChamp << OUT",
                                         "usResultat = 0x0000"};
  EXPECT_EQ(textes_traces(), attendu);
  for (const LigneTrace& t : lignes()) {
    EXPECT_EQ(t.module, kob::MODULE_CODEC);
    EXPECT_EQ(t.niveau, kob::NIVEAU_DEBUG);
  }
}

}  // namespace
