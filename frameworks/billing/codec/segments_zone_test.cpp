/*
 * Runs codec routines on short texts and pins down their statuses, outputs and, in places, their
 * exact trace lines. The zone tests cut a text into small blocks with ZoneEssai, so that fields
 * straddle block ends, then pass its descriptor together with a position computed from an absolute
 * offset. The descriptor points into the ZoneEssai object, which therefore has to stay alive
 * during the calls. Many outputs start from a filler, dots or the value 7, so that a check can
 * tell what was written from what was left alone.
 */
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "essai_codec.h"

namespace {

using namespace kob::essai;
using kob::PositionZData;
using kob::Statut;

using SegmentsZone = EssaiCodec;

TEST_F(SegmentsZone, copies_bytes_out_of_a_zone_across_blocks) {
  const Octets o = texte("ABCDEFGHIJKL");
  // Twelve bytes in blocks of 5, 5 and 2. Position 3 is block 0, offset 3, so the 8 bytes come as
  // DE, then FGHIJ, then K, crossing two block ends.
  ZoneEssai z = ZoneEssai::decoupee(o, blocs_de(o.size(), 5));
  Octets d(8, '.');
  EXPECT_EQ(usMANExtraitDonneesZDataDansSegment(z.zdata(), z.position(3), 8, d.data()), 0);
  EXPECT_EQ(d, texte("DEFGHIJK"));
  // A length of 0 succeeds with a null destination, so the routine may not refuse that pointer
  // before looking at the length.
  EXPECT_EQ(usMANExtraitDonneesZDataDansSegment(z.zdata(), z.position(3), 0, nullptr), 0);

  activer_traces(true);
  Octets e(10, '.');
  EXPECT_EQ(usMANExtraitDonneesZDataDansSegment(z.zdata(), z.position(6), 10, e.data()), 1);
  EXPECT_EQ(e, texte("GHIJKL...."));  // what lay in the zone is copied
  EXPECT_TRUE(
      trace_contient("usMANExtraitDonneesZDataDansSegment : tpPosDebut.usIndiceMatrice hors limite "
                     "par rapport a t_ZData.sNbZData => sortie de la boucle",
                     kob::NIVEAU_ERREUR, kob::MODULE_OPERATIONS));

  Octets segment(12, '.');
  // The index is both input and output: writing starts at segment[2], and the index moves on by
  // the bytes copied, 2 + 4 = 6. The second call then appends at 6.
  uint64_t index = 2;
  EXPECT_EQ(usMANCopieDonneesZDataDansSegment(z.zdata(), z.position(4), 4, segment.data(), &index),
            0);
  EXPECT_EQ(index, 6u);
  EXPECT_EQ(usMANCopieDonneesZDataDansSegment(z.zdata(), z.position(10), 4, segment.data(), &index),
            1);
  EXPECT_EQ(index, 8u);  // the two bytes the zone still held
  EXPECT_EQ(segment, texte("..EFGHKL...."));
}

TEST_F(SegmentsZone, allocates_a_segment_for_the_bytes_or_says_memory_lacks) {
  const Octets o = texte("0123456789");
  ZoneEssai z = ZoneEssai::decoupee(o, blocs_de(o.size(), 4));
  activer_traces(true);
  uint8_t* segment = nullptr;
  ASSERT_EQ(usMANAlloueSegmentEtCopieDonneesDeZData(z.zdata(), z.position(2), 5, &segment), 0);
  EXPECT_EQ(Octets(segment, segment + 5), texte("23456"));
  kob::liberer(segment);
  // The whole trace is compared, in order. The allocating routine adds no line under its own name;
  // these name the two copy routines, one nested in the other.
  EXPECT_EQ(textes_traces(), (std::vector<std::string>{
                                 "usMANCopieDonneesZDataDansSegment >> IN",
                                 "usMANCopieDonneesDataInDansSegment >> IN",
                                 "usMANCopieDonneesDataInDansSegment << OUT", "usResultat = 0x0000",
                                 "usMANCopieDonneesZDataDansSegment << OUT"}));
  effacer_lignes();
  faire_echouer_allocation(1);
  // The pointer is given a non-null value so that the null found after the failed allocation can
  // only have been stored by the routine.
  segment = reinterpret_cast<uint8_t*>(&segment);
  EXPECT_EQ(usMANAlloueSegmentEtCopieDonneesDeZData(z.zdata(), z.position(2), 5, &segment), 0xF800);
  EXPECT_EQ(segment, nullptr);
  EXPECT_TRUE(trace_contient("*pcAdrSegment = NULL", kob::NIVEAU_ERREUR, kob::MODULE_CODEC));
  // The zone ends first: 1, and the segment is still the caller's to free.
  ASSERT_EQ(usMANAlloueSegmentEtCopieDonneesDeZData(z.zdata(), z.position(8), 5, &segment), 1);
  EXPECT_NE(segment, nullptr);
  kob::liberer(segment);
}

TEST_F(SegmentsZone, compares_two_fields_inside_the_zone_only) {
  const Octets o = texte("ABCxABCyAB");
  ZoneEssai z = ZoneEssai::decoupee(o, blocs_de(o.size(), 3));
  // Blocks are ABC, xAB, CyA and B, so the field at offset 4 runs over a block end. Three bytes
  // match; the fourth pair, x against y, gives 1.
  EXPECT_EQ(usMANCompare2Champs(z.zdata(), z.position(0), z.position(4), 3), 0);
  EXPECT_EQ(usMANCompare2Champs(z.zdata(), z.position(0), z.position(4), 4), 1);
  EXPECT_EQ(usMANCompare2Champs(z.zdata(), z.position(0), z.position(4), 0), 0);
  // "AB" at 8 is followed by the end of the zone: comparing 3 bytes would read past it.
  EXPECT_EQ(usMANCompare2Champs(z.zdata(), z.position(0), z.position(8), 3), 1);
  EXPECT_EQ(usMANCompare2Champs(z.zdata(), z.position(0), z.position(8), 2), 0);
}

TEST_F(SegmentsZone, reads_a_field_as_a_16_bit_number_and_refuses_what_does_not_fit) {
  struct Cas {
    const char* champ;
    Statut statut;
    uint16_t valeur;
  };
  // 65535 is the largest value accepted and 65536 the first refused. An empty field reads as 0
  // with success, while a leading blank is refused, not skipped. The 7 of the refused cases is the
  // initial value, left untouched.
  const Cas cas[] = {
      {"00042", 0, 42},      {"00000", 0, 0},        {"65535", 0, 65535},  {"", 0, 0},
      {"123456", 0xFFFF, 7}, {"0123456", 0xFFFF, 7}, {"70000", 0xFFFF, 7}, {"65536", 0xFFFF, 7},
      {"1A", 0xFFFF, 7},     {" 42", 0xFFFF, 7},
  };
  for (const Cas& c : cas) {
    // Both groups carry the same id and the tested text is the second field of the second one, so
    // the search has to pass over X and Y.
    const Octets o = groupe(300, {texte("X")}) + groupe(300, {texte("Y"), texte(c.champ)});
    // One whole block, then blocks of 1 and of 3 bytes, so that ids and coded lengths are split
    // across blocks too.
    for (uint64_t bloc : {o.size(), uint64_t{1}, uint64_t{3}}) {
      ZoneEssai z = ZoneEssai::decoupee(o, blocs_de(o.size(), bloc));
      uint16_t v = 7;
      EXPECT_EQ(usMANGetValeurChampEnUShort(300, 2, 2, &v, z.zdata()), c.statut) << c.champ;
      EXPECT_EQ(v, c.valeur) << c.champ;
    }
  }
  // The group takes 5 bytes (two of id, two one-byte lengths, one of data), so the 8-byte block
  // ends in three zeros. An absent group and an absent field give different statuses.
  ZoneEssai z = ZoneEssai::decoupee(groupe(300, {texte("1")}), {8});
  uint16_t v = 7;
  EXPECT_EQ(usMANGetValeurChampEnUShort(301, 1, 1, &v, z.zdata()), 0xB12D);
  EXPECT_EQ(usMANGetValeurChampEnUShort(300, 1, 2, &v, z.zdata()), 0xFFFF);
}

TEST_F(SegmentsZone, reads_up_to_ten_digits_at_a_position) {
  const Octets o = texte("4294967296x12345678901");
  ZoneEssai z = ZoneEssai::decoupee(o, blocs_de(o.size(), 4));
  uint64_t v = 7;
  EXPECT_EQ(usMANGetValeurChampCourantEnULong(z.zdata(), z.position(0), 10, &v), 0);
  EXPECT_EQ(v, 4294967296u);
  // Eleven digits are refused for their number: 12345678901 itself would fit in 64 bits.
  EXPECT_EQ(usMANGetValeurChampCourantEnULong(z.zdata(), z.position(11), 11, &v), 0xFFFF);
  EXPECT_EQ(usMANGetValeurChampCourantEnULong(z.zdata(), z.position(6), 6, &v),
            0xFFFF);  // "296x12"
  EXPECT_EQ(usMANGetValeurChampCourantEnULong(z.zdata(), z.position(20), 4, &v), 1);
  EXPECT_EQ(v, 4294967296u);
}

TEST_F(SegmentsZone, converts_decimal_text_and_refuses_letters_and_overflow) {
  struct Cas {
    const char* texte;
    bool accepte;
    uint64_t valeur;  // 0 when refused
  };
  const Cas courts[] = {
      {"", true, 0},       {"0", true, 0},   {"65535", true, 65535}, {"00065535", true, 65535},
      {"65536", false, 0}, {"1A", false, 0}, {"-1", false, 0}};
  for (const Cas& c : courts) {
    activer_traces(true);
    // Starting from 7 shows that a refusal stores 0 here, unlike the field readers above, which
    // leave their output alone.
    uint16_t v = 7;
    vMANChaineEnUShort(c.texte, static_cast<uint8_t>(std::strlen(c.texte)), &v);
    EXPECT_EQ(v, c.valeur) << c.texte;
    bool refus = false;
    // The converter returns nothing and stores 0 for a refused text as for a valid zero, so an
    // error-level line is what tells them apart.
    for (const LigneTrace& l : lignes()) refus |= l.niveau == kob::NIVEAU_ERREUR;
    EXPECT_EQ(refus, !c.accepte) << c.texte;
    EXPECT_EQ(lignes().back().texte, "Sortie : *pusValeur = " + std::to_string(c.valeur));
  }
  // 2^64 - 1 is accepted and the next number refused, so an overflow must be noticed and not wrap
  // round.
  const Cas longs[] = {{"18446744073709551615", true, 18446744073709551615u},
                       {"18446744073709551616", false, 0},
                       {"4294967296", true, 4294967296u},
                       {"12 3", false, 0}};
  for (const Cas& c : longs) {
    uint64_t a = 7, b = 7;
    vMANChaineEnULong(c.texte, static_cast<uint8_t>(std::strlen(c.texte)), &a);
    vMANChaineEnSize_t(c.texte, static_cast<uint8_t>(std::strlen(c.texte)), &b);
    EXPECT_EQ(a, c.valeur) << c.texte;
    EXPECT_EQ(b, c.valeur) << c.texte;
  }
}

TEST_F(SegmentsZone, writes_every_digit_of_a_number_when_they_fit) {
  struct Cas {
    uint64_t valeur;
    uint8_t capacite;
    Statut statut;
    std::string texte;
  };
  // The capacity is held against the number of digits: 9999999999 fills 10 places exactly,
  // 10000000000 needs 11.
  const Cas cas[] = {
      {0, 1, 0, "0"},
      {1234, 3, 0xFFFF, ""},
      {1234, 8, 0, "1234"},
      {9999999999, 10, 0, "9999999999"},
      {10000000000, 10, 0xFFFF, ""},
      {10000000000, 11, 0, "10000000000"},
      {18446744073709551615u, 20, 0, "18446744073709551615"},
  };
  for (const Cas& c : cas) {
    char d[24];
    std::memset(d, '.', sizeof d);
    // n carries the capacity in and the digit count out; after a refusal it still holds the
    // capacity.
    uint8_t n = c.capacite;
    EXPECT_EQ(usMANLongEnChaine(d, c.valeur, &n), c.statut) << c.valeur;
    if (c.statut == 0) {
      EXPECT_EQ(std::string(d, n), c.texte);
      EXPECT_EQ(d[n], '.');  // no terminator
    } else {
      EXPECT_EQ(n, c.capacite);
      EXPECT_EQ(d[0], '.');  // nothing written
    }
  }
}

TEST_F(SegmentsZone, fills_text_to_a_width_by_type) {
  struct Cas {
    uint8_t type;
    const char* texte;
    uint64_t attendue;
    Statut statut;
    const char* resultat;
  };
  // Numbers are padded with zeros on the left, alphanumeric text with blanks on the right, and
  // TYPE_DATE12 text is left unpadded with status 0. Text longer than the width is refused, not
  // cut.
  const Cas cas[] = {
      {kob::TYPE_NUMERIQUE, "42", 5, 0, "00042"},
      {kob::TYPE_ALPHANUMERIQUE, "AB", 4, 0, "AB  "},
      {kob::TYPE_DATE12, "AB", 4, 0, "AB.."},
      {kob::TYPE_NUMERIQUE, "12345", 3, 0xFFFF, "12345"},
      {kob::TYPE_NUMERIQUE, "42", 2, 0, "42"},
  };
  for (const Cas& c : cas) {
    char b[16];
    std::memset(b, '.', sizeof b);
    std::memcpy(b, c.texte, std::strlen(c.texte));
    EXPECT_EQ(usMANFormaterChaine(c.type, b, std::strlen(c.texte), c.attendue), c.statut);
    EXPECT_EQ(std::string(b, std::strlen(c.resultat)), c.resultat);
  }
  activer_traces(true);
  char b[8] = "42";
  usMANFormaterChaine(kob::TYPE_NUMERIQUE, b, 2, 5);
  EXPECT_EQ(textes_traces(),
            (std::vector<std::string>{"usMANFormaterChaine >> IN",
                                      "szTailleAttendue = 5, szTailleDepart = 2",
                                      "usMANFormaterChaine << OUT", "cr = 0x0000"}));
}

TEST_F(SegmentsZone, trims_zeros_and_blanks_of_fixed_widths) {
  struct Cas {
    const char* texte;
    uint8_t type;
    const char* reste;
  };
  // A number loses its leading zeros but keeps its last digit, so 000 becomes 0, whereas
  // alphanumeric blanks shrink to nothing. Leading blanks stay, and type 2 is left as it is.
  const Cas cas[] = {
      {"   ", kob::TYPE_ALPHANUMERIQUE, ""},
      {"0", kob::TYPE_NUMERIQUE, "0"},
      {"000", kob::TYPE_NUMERIQUE, "0"},
      {"00120", kob::TYPE_NUMERIQUE, "120"},
      {"AB  ", kob::TYPE_ALPHANUMERIQUE, "AB"},
      {" A ", kob::TYPE_ALPHANUMERIQUE, " A"},
      {"00A ", 2, "00A "},
  };
  for (const Cas& c : cas) {
    const uint8_t n = static_cast<uint8_t>(std::strlen(c.texte));
    // In place in the buffer.
    Octets local = texte(c.texte);
    uint8_t l = n;
    vMANReduireTailleSegmentLocal(local.data(), &l, c.type);
    EXPECT_EQ(std::string(local.begin(), local.begin() + l), c.reste) << c.texte;
    // By moving the segment's pointer.
    Octets segment = texte(c.texte);
    uint8_t* p = segment.data();
    l = n;
    vMANReduireTailleSegment(&p, &l, c.type);
    EXPECT_EQ(std::string(p, p + l), c.reste) << c.texte;
    // In the zone, across blocks of 2 bytes.
    ZoneEssai z = ZoneEssai::decoupee(texte(c.texte), blocs_de(n, 2));
    // A zeroed position is the first byte of block 0. The call updates position and length, and
    // the extraction below needs both.
    PositionZData pos{};
    uint64_t lz = n;
    vMANReduireTailleChampDataIn(z.zdata(), &pos, &lz, c.type);
    Octets lu(lz);
    ASSERT_EQ(usMANExtraitDonneesZDataDansSegment(z.zdata(), pos, lz, lu.data()), 0);
    EXPECT_EQ(std::string(lu.begin(), lu.end()), c.reste) << c.texte;
  }
  // Type 5 drops trailing blanks of a segment, not in place in a buffer.
  Octets d = texte("2024  ");
  uint8_t* p = d.data();
  uint8_t l = 6;
  vMANReduireTailleSegment(&p, &l, kob::TYPE_DATE12);
  EXPECT_EQ(l, 4u);
  l = 6;
  vMANReduireTailleSegmentLocal(d.data(), &l, kob::TYPE_DATE12);
  EXPECT_EQ(l, 6u);
}

TEST_F(SegmentsZone, takes_bytes_of_a_buffer_only_when_they_lie_inside) {
  const Octets source = texte("ABCDEF");
  Octets d(4, '.');
  EXPECT_TRUE(bMANGetSegment(source.data(), 6, 2, 4, d.data()));
  EXPECT_EQ(d, texte("CDEF"));
  EXPECT_FALSE(bMANGetSegment(source.data(), 6, 3, 4, d.data()));
  // UINT64_MAX + 2 wraps round to 1, so a bounds test on the plain sum would accept this offset.
  EXPECT_FALSE(bMANGetSegment(source.data(), 6, UINT64_MAX, 2, d.data()));
  activer_traces(true);
  bMANGetSegment(source.data(), 6, 7, 0, d.data());
  EXPECT_EQ(textes_traces(), (std::vector<std::string>{"bMANGetSegment >> IN", "Sortie FAUX",
                                                       "bMANGetSegment << OUT"}));
}

}  // namespace
