// The CPS card's file parsers on the files of the rig's CPS card and on the edge cases of their
// elements; the fuzz harness's seeds.
#include "cps_fichiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define FUZZ_EXERCER_SEUL
#include "fichiers_cps_fuzz.cpp"

namespace carte {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;

// Reads a whole seed file in binary mode, so no byte is translated. A name that cannot be opened
// gives an empty vector instead of a failure here; the error then only shows in what the caller
// checks next.
Octets graine(const char* nom) {
  std::ifstream f(std::string(GRAINES_CARTE) + "/fichiers_cps_fuzz/" + nom, std::ios::binary);
  return Octets(std::istreambuf_iterator<char>(f), {});
}

// A template of two-byte-tag elements: tag, then (element tag, value) pairs.
Octets tlv(uint8_t tag, const Octets& valeur) {
  // The length is written as one byte, which BER reads as a plain length only below 128, so longer
  // values cannot be built with this helper. Example: tag 0x81 with value {1, 2} gives 81 02 01
  // 02.
  Octets r(valeur.size() + 2);
  r[0] = tag;
  r[1] = static_cast<uint8_t>(valeur.size());
  std::copy(valeur.begin(), valeur.end(), r.begin() + 2);
  return r;
}
// Elements are laid down in the order given, without sorting or checks, so a case can leave one
// out or give it a wrong length on purpose. Example: tag 0xE8 with {0x80, {1}} gives E8 03 80 01
// 01.
Octets gabarit(uint8_t tag, std::initializer_list<std::pair<uint8_t, Octets>> elements) {
  Octets v;
  for (const auto& [t, e] : elements) {
    const Octets x = tlv(t, e);
    v.insert(v.end(), x.begin(), x.end());
  }
  return tlv(tag, v);
}

TEST(FichiersCPS, LesFichiersDeLaCarteDuBancDonnentLeursEnregistrements) {
  // Two files fill this one record: the checks below are on fields E3 and EC, read after the
  // identification file has been parsed into the same structure.
  T_TORVAL_InfoCarte info{};
  Octets f = graine("identification_carte");
  ASSERT_EQ(LectureEfIdCarte(f.data(), static_cast<uint16_t>(f.size()), &info), TOR_OK);
  f = graine("actualisation");
  ASSERT_EQ(LectureEfActua(f.data(), static_cast<uint16_t>(f.size()), &info), TOR_OK);
  EXPECT_STREQ(info.e380_debut, "8025000001");
  EXPECT_STREQ(info.e380_fin, "2");
  EXPECT_STREQ(info.e381, "1234567890");
  EXPECT_STREQ(info.e382, "00");
  EXPECT_STREQ(info.e383, "20240115");
  EXPECT_STREQ(info.e384, "20301231");
  EXPECT_STREQ(info.ec81, "20240101");
  EXPECT_STREQ(info.ec82, "20250630");

  T_TORVAL_IdentPS id{};
  f = graine("identification_ps");
  ASSERT_EQ(LectureEfPsIdNat(f.data(), static_cast<uint16_t>(f.size()), &id), TOR_OK);
  f = graine("nom");
  ASSERT_EQ(LectureEfNom(f.data(), static_cast<uint16_t>(f.size()), &id), TOR_OK);
  // The pairs hold pointers into the record, not copies of its texts, so the record must outlive
  // the loop that compares them.
  const std::vector<std::pair<const char*, const char*>> champs = {
      {id.type_carte, "00"}, {id.octet2_e680, "01"},   {id.e681_premier, "8"}, {id.e681_suite, "10001234567"},
      {id.e682, "10"},       {id.e683, "01"},          {id.e684, "02"},        {id.e685, "JEAN DUPONT"},
      {id.e480, "01"},       {id.e481, "DUPONT"},      {id.e482, "MARTIN"},    {id.e483_partie1, "AB"},
      {id.e483_partie2, "CD"}, {id.e483_partie3, ""},  {id.e484, "DOCTEUR"}};
  for (const auto& [lu, attendu] : champs) EXPECT_STREQ(lu, attendu);

  T_TORVAL_SitExe s{};
  f = graine("situation");
  ASSERT_EQ(LectureEfPsSit(f.data(), static_cast<uint16_t>(f.size()), &s), TOR_OK);
  const std::vector<std::pair<const char*, const char*>> sit = {
      {s.e884, "001"},  {s.e880_1, "01"},       {s.e880_2, "02"},         {s.e881_1, ""},         {s.e881_2, ""},
      {s.e881_chiffre, "1"}, {s.e881_suite, "2345"}, {s.e882_1, "03"},   {s.e882_2, "04"},       {s.e883, "AB"},
      {s.e885_chiffre, "1"}, {s.e885_suite, "234567890"}, {s.e886, "01020304"}, {s.e887, "05060708"},
      {s.e888, "CABINET DU CENTRE"}};
  for (const auto& [lu, attendu] : sit) EXPECT_STREQ(lu, attendu);
  // Ten bytes ending with the filler F fill field 7 to its last digit.
  f = graine("situation_14_chiffres");
  // The record of the previous file is reused without clearing it. Field e880_2 held "02" and must
  // now be empty, which shows that the parser resets the fields its file does not fill.
  ASSERT_EQ(LectureEfPsSit(f.data(), static_cast<uint16_t>(f.size()), &s), TOR_OK);
  EXPECT_STREQ(s.e881_1, "016");
  EXPECT_STREQ(s.e881_2, "32");
  EXPECT_STREQ(s.e881_chiffre, "1");
  // After the two bytes shown in e881_1 and e881_2, eight bytes give 16 digits: one for
  // e881_chiffre, 14 here and the filler F, which is dropped. Those 14 digits and the NUL take
  // exactly the field's 15 characters.
  EXPECT_STREQ(s.e881_suite, "23456789012345");
  EXPECT_STREQ(s.e880_2, "");

  T_TORVAL_DirAmo dir{};
  f = graine("repertoire_amo");
  ASSERT_EQ(LectureDirAmo(f.data(), static_cast<uint16_t>(f.size()), &dir), TOR_OK);
  // Byte 6 of the identifier appears in neither field: this one covers bytes 1-5 and the next one
  // bytes 7-8.
  EXPECT_STREQ(dir.identifiant, "A000000022");
  EXPECT_STREQ(dir.suite, "0005");

  f = graine("situations_facturation");
  uint16_t debuts[8], longueurs[8], nombre = 0;
  // The last size passed must match the two arrays, as it is the only bound the splitter has on
  // them. The offsets count from the start of the file and point at the A0 tag itself, which the
  // template parser expects to find.
  ASSERT_EQ(DecouperSitFact(f.data(), static_cast<uint16_t>(f.size()), debuts, longueurs, 8, &nombre), TOR_OK);
  ASSERT_EQ(nombre, 2);
  T_TORVAL_SitFact a{}, b{};
  ASSERT_EQ(LectureEfSitFact(f.data() + debuts[0], longueurs[0], &a), TOR_OK);
  ASSERT_EQ(LectureEfSitFact(f.data() + debuts[1], longueurs[1], &b), TOR_OK);
  // Unlike E8/81, the filler F of A0/81 is kept in the text. Element A0/82 is cut by digits: 12 34
  // 56 gives "12", "3", "45" and "6". The second template has an empty A0/81, which leaves both
  // its fields empty.
  const std::vector<std::pair<const char*, const char*>> fact = {
      {a.a080, "001"}, {a.a081_chiffre, "1"}, {a.a081_suite, "23456789F"}, {a.a082_12, "12"}, {a.a082_3, "3"},
      {a.a082_45, "45"}, {a.a082_6, "6"}, {a.a083_12, "AB"}, {a.a083_34, "CD"}, {a.a083_56, ""},
      {a.a084_1, "5"}, {a.a084_2, "A"}, {b.a080, ""}, {b.a081_chiffre, ""}, {b.a081_suite, ""},
      {b.a082_12, "65"}, {b.a084_2, "7"}};
  for (const auto& [lu, attendu] : fact) EXPECT_STREQ(lu, attendu);
}

TEST(FichiersCPS, LesElementsHorsDeLeurRegleSontRefuses) {
  struct Cas {
    const char* nom;
    Octets fichier;
    int parseur;  // 0 practice situation, 1 billing situation, 2 name, 3 update values, 4 directory
    Statut attendu;
  };
  // A valid A0/82, shared by the A0/81 cases so that the length of A0/81 alone decides their
  // result.
  const Octets a082{0x12, 0x34, 0x56};
  // Several limits come from field widths, NUL included: 15 digits of E8/81 without a filler need
  // 16 characters where 15 exist, a 28-character name part needs 29 where 28 exist, and eight
  // bytes of EC/81 give 16 digits for a field of 15 characters. EC/82 must also not come before
  // EC/81: 2025 followed by 2024 is refused.
  const std::vector<Cas> cas = {
      {"E8/81 de dix octets sans F", gabarit(0xE8, {{0x80, {1}}, {0x81, {1, 2, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}}}), 0, TOR_ERR_BER},
      {"E8/81 de onze octets", gabarit(0xE8, {{0x80, {1}}, {0x81, Octets(11, 0x11)}}), 0, TOR_ERR_BER},
      {"E8/80 absent", gabarit(0xE8, {{0x84, {1}}}), 0, TOR_ERR_BER},
      {"E8/86 de trois octets", gabarit(0xE8, {{0x80, {1}}, {0x86, {1, 2, 3}}}), 0, TOR_ERR_BER},
      {"E8/84 de deux octets ignore", gabarit(0xE8, {{0x80, {1}}, {0x84, {1, 2}}}), 0, TOR_OK},
      {"A0/81 de deux octets", gabarit(0xA0, {{0x81, {1, 2}}, {0x82, a082}, {0x84, {1}}}), 1, TOR_ERR_BER},
      {"A0/81 de trois octets", gabarit(0xA0, {{0x81, {1, 2, 3}}, {0x82, a082}, {0x84, {1}}}), 1, TOR_ERR_BER},
      {"A0/81 de quatre octets", gabarit(0xA0, {{0x81, {1, 2, 3, 4}}, {0x82, a082}, {0x84, {1}}}), 1, TOR_ERR_BER},
      {"A0/81 vide", gabarit(0xA0, {{0x81, {}}, {0x82, a082}, {0x84, {1}}}), 1, TOR_OK},
      {"A0/82 de deux octets", gabarit(0xA0, {{0x81, {}}, {0x82, {1, 2}}, {0x84, {1}}}), 1, TOR_ERR_BER},
      {"E4/83 partie de 28 octets", gabarit(0xE4, {{0x80, {1}}, {0x81, {}}, {0x83, Octets(28, 'A')}, {0x84, {}}}), 2, TOR_ERR_BER},
      {"EF_Actua vide", Octets{0x00, 0x00, 0x00}, 3, TOR_ERR_FICHIER_CPS},
      {"EC/82 avant EC/81", gabarit(0xEC, {{0x81, {0x20, 0x25}}, {0x82, {0x20, 0x24}}}), 3, TOR_ERR_FICHIER_CPS},
      {"EC/81 de huit octets", gabarit(0xEC, {{0x81, Octets(8, 0x11)}, {0x82, {0x20, 0x24}}}), 3, TOR_ERR_BER},
      {"EC/82 absent", gabarit(0xEC, {{0x81, {0x20}}}), 3, TOR_ERR_FICHIER_CPS},
      {"identifiant AMO non conforme", gabarit(0x79, {{0x4F, {0xA0, 0, 0, 0, 0x23, 1, 0, 5}}}), 4, TOR_AVERT_ANOMALIE},
      {"identifiant AMO dernier octet 10", gabarit(0x79, {{0x4F, {0xA0, 0, 0, 0, 0x22, 1, 0, 0x10}}}), 4, TOR_AVERT_ANOMALIE},
      {"identifiant AMO de sept octets", gabarit(0x79, {{0x4F, {0xA0, 0, 0, 0, 0x22, 1, 0}}}), 4, TOR_ERR_BER},
  };
  for (const Cas& c : cas) {
    const auto n = static_cast<uint16_t>(c.fichier.size());
    Statut s = 0xFFFF;
    T_TORVAL_SitExe sit{};
    T_TORVAL_SitFact fact{};
    T_TORVAL_IdentPS id{};
    T_TORVAL_InfoCarte info{};
    T_TORVAL_DirAmo dir{};
    // Filled with a visible character rather than zeros, so that a write made before a refusal can
    // be told from an untouched record.
    std::memset(&dir, 'x', sizeof dir);
    switch (c.parseur) {
      case 0: s = LectureEfPsSit(c.fichier.data(), n, &sit); break;
      case 1: s = LectureEfSitFact(c.fichier.data(), n, &fact); break;
      case 2: s = LectureEfNom(c.fichier.data(), n, &id); break;
      case 3: s = LectureEfActua(c.fichier.data(), n, &info); break;
      default:
        s = LectureDirAmo(c.fichier.data(), n, &dir);
        if (s != TOR_OK) {
          EXPECT_EQ(dir.identifiant[0], 'x') << c.nom;  // nothing stored
        }
    }
    EXPECT_EQ(s, c.attendu) << c.nom;
    // Whatever was refused, no field ran past its end.
    EXPECT_LT(::strnlen(sit.e881_suite, sizeof sit.e881_suite), sizeof sit.e881_suite) << c.nom;
  }
}

TEST(FichiersCPS, LePrenomSeCoupeAuxOctetsFF) {
  struct Cas {
    Octets e483;
    const char* parties[3];
  };
  // Two FF in a row give an empty middle part, and what follows a third FF is dropped: A, B, C, D
  // keeps only the first three.
  for (const Cas& c : {Cas{{0x41, 0x42, 0xFF, 0x43, 0x44}, {"AB", "CD", ""}},
                       Cas{{0x41, 0x42, 0xFF, 0xFF, 0x45, 0x46}, {"AB", "", "EF"}},
                       Cas{{0x41, 0xFF, 0x42, 0xFF, 0x43, 0xFF, 0x44}, {"A", "B", "C"}},
                       Cas{{}, {"", "", ""}}}) {
    const Octets f = gabarit(0xE4, {{0x80, {7}}, {0x81, {'N'}}, {0x83, c.e483}, {0x84, {'M'}}});
    T_TORVAL_IdentPS id{};
    ASSERT_EQ(LectureEfNom(f.data(), static_cast<uint16_t>(f.size()), &id), TOR_OK);
    EXPECT_STREQ(id.e483_partie1, c.parties[0]);
    EXPECT_STREQ(id.e483_partie2, c.parties[1]);
    EXPECT_STREQ(id.e483_partie3, c.parties[2]);
    // The neighbouring element must still be decoded whatever the split did, even with an empty
    // E4/83.
    EXPECT_STREQ(id.e480, "07");
  }
}

TEST(FichiersCPS, LeDecoupageDesSituationsDeFacturationResteDansLeFichier) {
  // An inner template announcing more than the outer element holds, an outer element announcing
  // more than the file, and more templates than the caller has room for.
  const Octets deborde{0xEA, 0x05, 0xA0, 0x10, 0x81, 0x00, 0x00};
  // The outer length announces 64 bytes where only two follow.
  const Octets externe{0xEA, 0x40, 0xA0, 0x00};
  Octets nombreux{0xEA, 0x00};
  for (int i = 0; i < 9; ++i) nombreux.insert(nombreux.end(), {0xA0, 0x00});
  // The length is set once the nine templates are in place: 18 bytes. One template more than the
  // eight places must give an error, not a shortened list.
  nombreux[1] = static_cast<uint8_t>(nombreux.size() - 2);
  uint16_t d[8], l[8], n = 0;
  EXPECT_EQ(DecouperSitFact(deborde.data(), static_cast<uint16_t>(deborde.size()), d, l, 8, &n), TOR_ERR_BER);
  EXPECT_EQ(DecouperSitFact(externe.data(), static_cast<uint16_t>(externe.size()), d, l, 8, &n), TOR_ERR_BER);
  EXPECT_EQ(DecouperSitFact(nombreux.data(), static_cast<uint16_t>(nombreux.size()), d, l, 8, &n), TOR_ERR_BER);
  // A zero byte ends the templates.
  const Octets fin{0xEA, 0x06, 0xA0, 0x01, 0x00, 0x00, 0xA0, 0x00};
  // The zero inside the first template is its value and is stepped over by its length; the next
  // zero stands where a tag is due and ends the list, so the last A0 is not counted.
  EXPECT_EQ(DecouperSitFact(fin.data(), static_cast<uint16_t>(fin.size()), d, l, 8, &n), TOR_OK);
  EXPECT_EQ(n, 1);
}

// No result is compared here: the test passes if the harness gets through each seed. A seed added
// to the directory is picked up without changing this code.
TEST(FichiersCPS, LesGrainesDuHarnaisPassent) {
  for (const auto& e : fs::directory_iterator(std::string(GRAINES_CARTE) + "/fichiers_cps_fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    const Octets v(std::istreambuf_iterator<char>(f), {});
    fichiers_cps_fuzz::exercer(v.data(), v.size());
  }
}

}  // namespace
}  // namespace carte
