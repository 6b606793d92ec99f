/*
 * Exercises the writing side of the zone codec: coding lengths, opening groups, appending, padding
 * and extending fields, shifting bytes and inserting into a field. A group is a two-byte id, a
 * coded length, then fields that each carry their own coded length, so growing one field can widen
 * two lengths and push the bytes behind them. Sortie keeps the end, group and field positions
 * between calls, and a group has to be opened before fields go into it. Results are compared as
 * flat bytes, often over many block cuts, because a position is an offset plus a block index and
 * the layout must not depend on where blocks end.
 */
#include <string>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "essai_codec.h"

namespace {

using namespace kob::essai;
using kob::PositionZData;
using kob::Statut;

using EcritureZone = EssaiCodec;

// An output zone being built, with the writer's three positions.
struct Sortie {
  explicit Sortie(const std::vector<uint64_t>& blocs) : zone(blocs) {}
  ZoneEssai zone;
  PositionZData fin{}, groupe{}, champ{};

  // Opens a group at the end position. On success fin stands two bytes further, behind the id, and
  // groupe holds the start that ajouter hands to the writer.
  Statut ajouter_groupe(uint16_t id) {
    return usMANAddGroupeDataOut(id, &fin, &groupe, &champ, zone.zdata());
  }
  // Appends a new field when ajout is 0 and lengthens the last one when it is 1. An attendue of 0
  // asks for no padding.
  Statut ajouter(const Octets& d, uint64_t attendue = 0, uint8_t type = 0, uint8_t ajout = 0) {
    // Gives empty data a real address, so that an empty field is tested as zero bytes and not as a
    // null pointer.
    static const uint8_t rien = 0;
    return usMANAddSegmentDansDataOut(d.empty() ? &rien : d.data(), d.size(), attendue, type, ajout,
                                      &champ, zone.zdata(), groupe, &fin);
  }
  // The bytes written: from the zone's start to the end position.
  Octets ecrit() const {
    // The zone is flattened whole, then cut at the flat offset of fin, so unused bytes behind the
    // end do not take part in comparisons.
    Octets o = zone.octets();
    o.resize(zone.absolu(fin));
    return o;
  }
};

// The longer form starts one value before the shorter one is full: 254 still fits in 81 FE, but
// 255 already takes 82 00 FF. The same holds at 65535 and 0xFFFFFF, while 0xFFFFFFFF stays in the
// four-byte form, the longest there is.
TEST_F(EcritureZone, codes_lengths_at_128_255_65535_and_0xFFFFFF) {
  const std::pair<uint64_t, Octets> cas[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {254, {0x81, 0xFE}},
      {255, {0x82, 0x00, 0xFF}},
      {65534, {0x82, 0xFF, 0xFE}},
      {65535, {0x83, 0x00, 0xFF, 0xFF}},
      {0xFFFFFE, {0x83, 0xFF, 0xFF, 0xFE}},
      {0xFFFFFF, {0x84, 0x00, 0xFF, 0xFF, 0xFF}},
      {0xFFFFFFFF, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& [l, attendu] : cas) {
    uint8_t octets[5] = {};
    uint8_t n = 0;
    EXPECT_EQ(usMANCodeLongueur(l, octets, &n), 0);
    EXPECT_EQ(Octets(octets, octets + n), attendu) << l;
  }
  uint8_t octets[5] = {};
  // Starts at 9 so that the check below proves the refused call wrote 0 here.
  uint8_t n = 9;
  EXPECT_EQ(usMANCodeLongueur(1ull << 32, octets, &n), 0xFFFF);  // no coded form
  EXPECT_EQ(n, 0u);
  // Traces go on only now, so the three lines expected below come from the single call that
  // follows.
  activer_traces(true);
  usMANCodeLongueur(300, octets, &n);
  EXPECT_EQ(textes_traces(),
            (std::vector<std::string>{"usMANCodeLongueur >> IN", "usMANCodeLongueur << OUT",
                                      "Sortie de usMANCodeLongueur = OK"}));
}

TEST_F(EcritureZone, a_second_field_moves_the_first_when_the_group_length_grows) {
  const Octets de124(124, 'x');
  // The total is 2 id bytes, 2 length bytes and 129 bytes of fields, 133 in all.
  const Octets final = groupe(0x0102, {texte("ABC"), de124});
  ASSERT_EQ(Octets(final.begin(), final.begin() + 8),
            (Octets{0x01, 0x02, 0x81, 0x81, 0x03, 'A', 'B', 'C'}));  // 4 + 125 = 129
  for (const auto& t : toutes_les_coupes(final.size())) {
    Sortie s(t);
    ASSERT_EQ(s.ajouter_groupe(0x0102), 0);
    ASSERT_EQ(s.ajouter(texte("ABC")), 0);
    // With one field the group length is 04, one byte, and the field starts at offset 3. The
    // second field makes the length 81 81, so the first has to move to offset 4.
    EXPECT_EQ(s.ecrit(), (Octets{0x01, 0x02, 0x04, 0x03, 'A', 'B', 'C'}));
    ASSERT_EQ(s.ajouter(de124), 0);
    EXPECT_EQ(s.ecrit(), final) << t.size() << " blocks";
    // The zone had exactly the bytes needed: the end stands past the last block.
    EXPECT_EQ(s.fin.usIndiceMatrice, t.size());
    EXPECT_EQ(s.fin.szPosDansMatrice, 0u);
    // The field position names the coded length of the last field, not its data: 2 + 2 + 4 bytes
    // of the first field = 8.
    EXPECT_EQ(s.zone.absolu(s.champ), 8u);
    EXPECT_EQ(s.ajouter(texte("")), 0xFFFF);  // not one byte left
  }
}

// Numeric data is filled with zeros on the left, alphanumeric data with spaces on the right, and a
// 12-character date with zeros on the right. The coded length counts the padding, so one character
// padded to 200 is coded 81 C8.
TEST_F(EcritureZone, pads_a_field_to_its_expected_length_by_type) {
  struct Cas {
    Octets donnees;
    uint64_t attendue;
    uint8_t type;
    Octets champ;
  };
  const Cas cas[] = {
      {texte("12"), 5, kob::TYPE_NUMERIQUE, Octets{0x05} + texte("00012")},
      {texte("AB"), 4, kob::TYPE_ALPHANUMERIQUE, Octets{0x04} + texte("AB  ")},
      {texte("20240131"), 12, kob::TYPE_DATE12, Octets{0x0C} + texte("202401310000")},
      {texte("AB"), 2, 2, Octets{0x02} + texte("AB")},
      {texte("AB"), 0, kob::TYPE_NUMERIQUE, Octets{0x02} + texte("AB")},
      {{}, 3, kob::TYPE_NUMERIQUE, Octets{0x03} + texte("000")},
      {texte("7"), 200, kob::TYPE_ALPHANUMERIQUE,
       Octets{0x81, 0xC8} + texte("7") + Octets(199, ' ')},
  };
  for (const Cas& c : cas) {
    // The group length covers the field's own coded length too: the 200-byte case holds 2 + 200 =
    // 202 bytes, coded 81 CA.
    const Octets attendu = Octets{0x00, 0x07} + longueur_codee(c.champ.size()) + c.champ;
    // Both layouts have exactly the bytes needed, so padding that ran one byte too far would find
    // no room.
    for (const auto& t : {std::vector<uint64_t>{attendu.size()}, blocs_de(attendu.size(), 3)}) {
      Sortie s(t);
      ASSERT_EQ(s.ajouter_groupe(7), 0);
      ASSERT_EQ(s.ajouter(c.donnees, c.attendue, c.type), 0);
      EXPECT_EQ(s.ecrit(), attendu) << c.attendue;
    }
  }
}

TEST_F(EcritureZone, refuses_an_expected_length_below_the_data_length) {
  activer_traces(true);
  // The field would need 9 of these 16 bytes with its group, so the refusal can only come from the
  // expected length.
  Sortie s({16});
  ASSERT_EQ(s.ajouter_groupe(7), 0);
  const Octets avant = s.zone.octets();
  EXPECT_EQ(s.ajouter(texte("ABCDE"), 3, kob::TYPE_NUMERIQUE), 0xF802);
  // The refusal comes before any write: neither the zone nor the end position has changed.
  EXPECT_EQ(s.zone.octets(), avant);
  EXPECT_EQ(s.zone.absolu(s.fin), 2u);
  EXPECT_TRUE(trace_contient("Longueur attendue (3) inferieure a la longueur des donnees (5)",
                             kob::NIVEAU_ERREUR));
}

// A field built in pieces must equal one written in a single call. Z stands in front of it to show
// that extending touches only the last field, apart from shifts caused by a wider group length.
TEST_F(EcritureZone, extends_the_last_field_and_codes_its_length_again) {
  struct Cas {
    std::vector<Octets> morceaux;  // the first appended, the others extend it
  };
  const Cas cas[] = {
      {{Octets(127, 'a'), texte("b")}},                   // 7F -> 81 80, group + 2
      {{{}, texte("ABC")}},                               // an empty field extended
      {{Octets(200, 'c'), Octets(55, 'd'), texte("e")}},  // 81 C8 -> 82 00 FF -> 82 01 00
      {{texte("x"), {}, texte("y")}},
  };
  for (const Cas& c : cas) {
    Octets tout;
    for (const Octets& m : c.morceaux) tout = tout + m;
    const Octets attendu = groupe(9, {texte("Z"), tout});
    // The cuts are made for the final size, which is enough throughout because no intermediate
    // state is longer than the final one.
    for (const auto& t : toutes_les_coupes(attendu.size())) {
      Sortie s(t);
      ASSERT_EQ(s.ajouter_groupe(9), 0);
      ASSERT_EQ(s.ajouter(texte("Z")), 0);
      ASSERT_EQ(s.ajouter(c.morceaux[0]), 0);
      for (std::size_t i = 1; i < c.morceaux.size(); ++i)
        ASSERT_EQ(s.ajouter(c.morceaux[i], 0, 0, 1), 0);
      EXPECT_EQ(s.ecrit(), attendu) << tout.size() << " bytes in " << t.size() << " blocks";
    }
  }
}

// A group gets its length only with its first field. Opening two in a row therefore leaves four id
// bytes, and the field added next belongs to the second group, whose length becomes 02.
TEST_F(EcritureZone, a_group_without_fields_leaves_only_its_id) {
  Sortie s({8});
  ASSERT_EQ(s.ajouter_groupe(0x1234), 0);
  ASSERT_EQ(s.ajouter_groupe(0x0506), 0);
  EXPECT_EQ(s.ecrit(), (Octets{0x12, 0x34, 0x05, 0x06}));
  ASSERT_EQ(s.ajouter(texte("Q")), 0);
  EXPECT_EQ(s.ecrit(), (Octets{0x12, 0x34, 0x05, 0x06, 0x02, 0x01, 'Q'}));
}

TEST_F(EcritureZone, refuses_what_does_not_fit_and_positions_outside_the_zone) {
  activer_traces(true);
  Sortie s({3, 3});  // groupe(7, {"ABC"}) needs 7 bytes
  ASSERT_EQ(s.ajouter_groupe(7), 0);
  EXPECT_EQ(s.ajouter(texte("ABC")), 0xFFFF);
  EXPECT_TRUE(
      trace_contient("Pas assez de place pour ajouter les 3 octets a ajouter", kob::NIVEAU_ERREUR));
  EXPECT_EQ(s.zone.absolu(s.fin), 2u);  // the end passed in moves only on success

  Sortie pleine({2});
  ASSERT_EQ(pleine.ajouter_groupe(7), 0);
  // Clears the earlier lines so that the message checked below can only come from the refused
  // group.
  effacer_lignes();
  EXPECT_EQ(pleine.ajouter_groupe(8), 0xFFFF);
  EXPECT_TRUE(trace_contient("La zone de sortie est complete, impossible d'ajouter un groupe",
                             kob::NIVEAU_ERREUR));
  EXPECT_EQ(pleine.groupe.szPosDansMatrice, 0u);  // back at the zone's start
  EXPECT_EQ(pleine.groupe.usIndiceMatrice, 0u);

  Sortie egaree({4});
  // Offset 0 of block 3, in a zone whose only block is block 0. The end position is still valid
  // with room for an id, so the field position alone causes the refusal.
  egaree.champ = {0, 3};
  EXPECT_EQ(egaree.ajouter_groupe(7), 0xFFFF);
  EXPECT_TRUE(trace_contient("La position de debut de champ est erronee", kob::NIVEAU_ERREUR));
  // From offset 1 of a 4-byte block, 3 bytes remain. A position behind the last block is refused
  // even for 0 bytes.
  EXPECT_EQ(usMANVerifieTailleResteOK(egaree.zone.zdata(), {1, 0}, 3), 0);
  EXPECT_EQ(usMANVerifieTailleResteOK(egaree.zone.zdata(), {1, 0}, 4), 0xFFFF);
  EXPECT_EQ(usMANVerifieTailleResteOK(egaree.zone.zdata(), {0, 1}, 0), 0xFFFF);
}

// Shifting right across blocks of 7 bytes gives the bytes a plain memmove gives on the flat zone.
TEST_F(EcritureZone, shifts_data_right_across_blocks_like_a_flat_move) {
  const uint64_t total = 21;
  Octets depart(total);
  // The bytes 1 to 21 are all different, so a byte moved to the wrong place shows up.
  for (uint64_t i = 0; i < total; ++i) depart[i] = static_cast<uint8_t>(i + 1);
  // Distances below, equal to and above the block size of 7, so that a shifted byte may skip a
  // whole block.
  for (uint8_t d : {1, 2, 4, 7, 9}) {
    for (uint64_t fin = 0; fin + d <= total; ++fin) {
      for (uint64_t n = 0; n <= fin; ++n) {
        ZoneEssai z = ZoneEssai::decoupee(depart, blocs_de(total, 7));
        const PositionZData p = z.position(fin);
        uint64_t offset = p.szPosDansMatrice;
        uint16_t bloc = p.usIndiceMatrice;
        // The offset and block go in as the end of the data and come back as its new end, d bytes
        // further.
        ASSERT_EQ(usMANDeplaceDonneesDataOut(z.zdata(), &offset, &bloc, n, d), 0);
        // Copying out of the untouched original avoids overlap. The vacated bytes keep their old
        // values: with end 3, 2 bytes and a shift of 1, the bytes 1 2 3 4 5 become 1 2 2 3 5.
        Octets attendu = depart;
        std::copy(depart.begin() + (fin - n), depart.begin() + fin,
                  attendu.begin() + (fin - n + d));
        ASSERT_EQ(z.octets(), attendu) << "end " << fin << ", " << n << " bytes by " << int(d);
        EXPECT_EQ(z.absolu({offset, bloc}), fin + d);
      }
    }
  }
  ZoneEssai z = ZoneEssai::decoupee(depart, blocs_de(total, 7));
  uint64_t offset = 5;
  uint16_t bloc = 2;  // 2 bytes before the end: no room for 3
  EXPECT_EQ(usMANDeplaceDonneesDataOut(z.zdata(), &offset, &bloc, 4, 3), 0xFFFF);
  EXPECT_EQ(z.octets(), depart);
}

TEST_F(EcritureZone, a_shift_names_the_blocks_it_crosses) {
  activer_traces(true);
  ZoneEssai z = ZoneEssai::decoupee(Octets(12, 'a'), blocs_de(21, 7));
  uint64_t offset = 5;
  uint16_t bloc = 1;  // the end at byte 12, the data from byte 2: across block 0 and 1
  ASSERT_EQ(usMANDeplaceDonneesDataOut(z.zdata(), &offset, &bloc, 10, 4), 0);
  EXPECT_TRUE(
      trace_contient("La fin des donnees se trouvera dans la matrice suivante", kob::NIVEAU_DEBUG));
  EXPECT_TRUE(trace_contient("Le debut des donnees se trouve dans une des matrices precedentes",
                             kob::NIVEAU_DEBUG));
  EXPECT_TRUE(trace_contient("Nouvelle position de fin de donnees = 2 dans la matrice 2 ",
                             kob::NIVEAU_DEBUG));
  // The end moves from byte 12 to 16, which is 2 blocks of 7 plus 2.
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(bloc, 2u);
}

// Unlike the plain shift, this one clears what it vacates: a gap of 1 at offset 3 gives ABC, a
// zero byte, then DEFGHIJ. A gap at offset 10 has nothing to move and only advances the end.
TEST_F(EcritureZone, opens_a_gap_of_zero_bytes_up_to_the_end) {
  const Octets depart = texte("ABCDEFGHIJ");
  for (uint64_t a : {0u, 3u, 6u, 10u}) {
    for (uint8_t d : {0, 1, 5}) {
      ZoneEssai z = ZoneEssai::decoupee(depart, blocs_de(16, 3));
      PositionZData fin = z.position(10);
      ASSERT_EQ(usMANDecalerADroite(z.zdata(), z.position(a), d, &fin), 0);
      Octets attendu(depart.begin(), depart.begin() + a);
      attendu = attendu + Octets(d, 0) + Octets(depart.begin() + a, depart.end());
      attendu.resize(16, 0);
      EXPECT_EQ(z.octets(), attendu);
      EXPECT_EQ(z.absolu(fin), 10u + d);
    }
  }
  activer_traces(true);
  ZoneEssai z = ZoneEssai::decoupee(depart, {16});
  PositionZData fin = z.position(10);
  usMANDecalerADroite(z.zdata(), z.position(4), 2, &fin);
  EXPECT_TRUE(trace_contient("Nb d'octets deja codes a droite a decaler : 6 ", kob::NIVEAU_DEBUG));
  EXPECT_EQ(lignes().back().texte, "usMANDecalerADroite << OUT usResultat = 0x0000");
}

// Inserting 128 bytes behind the 100 data bytes of field 1: its length 100 (64) becomes 228
// (81 E4), one byte opens in front of its data, and the group grows by 129 (103 -> 232, 81 E8).
TEST_F(EcritureZone, inserts_a_segment_into_a_field_and_codes_both_lengths_again) {
  const Octets cent(100, 'a'), segment(128, 'b');
  const Octets avant = groupe(0x0F0F, {cent, texte("Z")});
  const Octets attendu = groupe(0x0F0F, {cent + segment, texte("Z")});
  ASSERT_EQ(Octets(attendu.begin() + 2, attendu.begin() + 6), (Octets{0x81, 0xE8, 0x81, 0xE4}));
  ASSERT_EQ(avant[3], 0x64);
  // Every cut, among them one between the field's coded length and its data: the length is
  // reached by moving back into the previous block.
  for (const auto& t : toutes_les_coupes(attendu.size())) {
    ZoneEssai z = ZoneEssai::decoupee(avant, t);
    PositionZData fin = z.position(avant.size());
    // The data of field 1 starts at 4, behind the id and two one-byte lengths, so 104 is the first
    // byte after it.
    const PositionZData insertion = z.position(4 + 100);
    ASSERT_EQ(
        usMANInsertSegmentDansDataOut(segment.data(), 128, 1, {}, 1, z.zdata(), insertion, &fin), 0)
        << t.size() << " blocks";
    EXPECT_EQ(z.octets(), attendu) << t.size() << " blocks";
    EXPECT_EQ(z.absolu(fin), attendu.size());
  }
  // Without the update flag the field keeps its length: the segment only lengthens the group.
  ZoneEssai z = ZoneEssai::decoupee(avant, {300});
  PositionZData fin = z.position(avant.size());
  ASSERT_EQ(usMANInsertSegmentDansDataOut(segment.data(), 128, 0, {}, 1, z.zdata(), z.position(104),
                                          &fin),
            0);
  // The group length is 103 + 128 = 231, coded 81 E7, while the field's 64 is left as it was.
  Octets seul = Octets{0x0F, 0x0F, 0x81, 0xE7, 0x64} + cent + segment + Octets{0x01, 'Z'};
  seul.resize(300, 0);
  EXPECT_EQ(z.octets(), seul);
  // A field that the group does not hold changes nothing.
  ZoneEssai intacte = ZoneEssai::decoupee(avant, {300});
  // The previous call moved fin, so it is set again for the new zone.
  fin = intacte.position(avant.size());
  EXPECT_EQ(usMANInsertSegmentDansDataOut(segment.data(), 128, 1, {}, 3, intacte.zdata(),
                                          intacte.position(104), &fin),
            0xFFFF);
  EXPECT_EQ(intacte.absolu(fin), avant.size());
}

TEST_F(EcritureZone, copies_fields_from_an_input_zone_across_both_zones_blocks) {
  const Octets entree = texte("0123456789ABCDEFGHIJ");
  ZoneEssai in = ZoneEssai::decoupee(entree, blocs_de(entree.size(), 3));
  Sortie s(blocs_de(30, 5));
  ASSERT_EQ(s.ajouter_groupe(4), 0);
  ASSERT_EQ(usMANAddChampDataInDansDataOut(in.position(2), 10, 12, kob::TYPE_NUMERIQUE, 0,
                                           in.zdata(), s.zone.zdata(), s.groupe, &s.champ, &s.fin),
            0);
  // Ten bytes are read from offset 2 and padded to 12, which puts two zeros in front.
  EXPECT_EQ(s.ecrit(), groupe(4, {texte("00") + texte("23456789AB")}));
  // Past the end of the input zone: refused.
  EXPECT_EQ(usMANAddChampDataInDansDataOut(in.position(15), 10, 0, 0, 0, in.zdata(), s.zone.zdata(),
                                           s.groupe, &s.champ, &s.fin),
            0xFFFF);
  uint64_t offset = 0;
  // Thirty bytes in blocks of 5 give blocks 0 to 5.
  uint16_t bloc = 6;  // past the end of the output: even 0 bytes are refused
  EXPECT_EQ(usMANCopieDonneesDataInFinDataOut(&offset, &bloc, {}, 0, s.zone.zdata(), in.zdata()),
            0xFFFF);
  // Inside the last block, copying nothing succeeds even from a null pointer.
  bloc = 5;
  EXPECT_EQ(usMANCopieSegmentDansDataOut(s.zone.zdata(), &offset, &bloc, nullptr, 0), 0);
}

}  // namespace
