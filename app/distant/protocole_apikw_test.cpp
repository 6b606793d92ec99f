/*
 * Checks the message format in both directions, against bytes written out by hand and by reading
 * back what the builders wrote. Since lire takes the groups alone, tests that read a whole message
 * first skip its prefix and leave out the 5-byte end marker. Others build a bare groups record, or
 * feed in a malformed one that must be refused.
 */
#include "protocole_apikw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string octets(std::initializer_list<int> liste) {
  std::string s;
  for (int b : liste) s.push_back(static_cast<char>(b));
  return s;
}

const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(ProtocoleApiKW, LaRequeteDeLaFonction0EstCelleDuFormat) {
  // After the 8 prefix bytes come id 00 01, content length 2, field length 1 and the digit 0x30;
  // no group 2 follows.
  EXPECT_EQ(ApiKW_Requete(0, {}, false),
            octets({0x41, 0x50, 0x49, 0x4B, 0x57, 0x3A, 0x2F, 0x2F, 0x00, 0x01, 0x02, 0x01, 0x30,
                    0x0D, 0x0A, 0x2E, 0x0D, 0x0A}));
}

TEST(ProtocoleApiKW, UneReponseResultat1024ChampsVides) {
  const std::vector<ChampApiKW> vides{ChampApiKW(), ChampApiKW()};
  const std::string r = ApiKW_Reponse(0, 1024, &vides);
  // Group 1 holds 7 bytes: 1 + 1 for "0" and 1 + 4 for "1024". Group 2 holds 2, a zero length for
  // each empty field.
  EXPECT_EQ(r, octets({0x4F, 0x4B, 0x2F, 0x00, 0x01, 0x07, 0x01, 0x30, 0x04, 0x31, 0x30, 0x32,
                       0x34, 0x00, 0x02, 0x02, 0x00, 0x00, 0x0D, 0x0A, 0x2E, 0x0D, 0x0A}));
  RecordApiKW rec;
  // 8 is the 3 bytes of "OK/" plus the 5 of the end marker.
  ASSERT_TRUE(rec.lire(u(r) + 3, r.size() - 8));
  EXPECT_EQ(rec.nombre(1, 2), 1024u);
  EXPECT_FALSE(rec.nombre(2, 1).has_value());  // empty: absent
}

TEST(ProtocoleApiKW, LongueursCodees) {
  struct Cas {
    uint64_t valeur;
    std::string code;
  };
  // The values sit on or near the points where the coded form grows by a byte, such as 127 and
  // 128.
  const Cas cas[] = {{0, octets({0})},
                     {127, octets({0x7F})},
                     {128, octets({0x81, 0x80})},
                     {200, octets({0x81, 0xC8})},
                     {255, octets({0x81, 0xFF})},
                     {300, octets({0x82, 0x01, 0x2C})},
                     {65536, octets({0x83, 0x01, 0x00, 0x00})},
                     {16777216, octets({0x84, 0x01, 0x00, 0x00, 0x00})}};
  for (const Cas& c : cas) {
    std::string s;
    ApiKW_AjouterLongueur(s, c.valeur);
    EXPECT_EQ(s, c.code) << c.valeur;
    const auto lu = ApiKW_LireLongueur(u(s), s.size());
    ASSERT_TRUE(lu.has_value());
    EXPECT_EQ(lu->first, c.valeur);
    EXPECT_EQ(lu->second, s.size());
  }
  // A lone 0x80 reads as 0.
  const std::string seul = octets({0x80});
  // The writer codes 0 as a single 0x00, so this form can only be tested on the reader.
  EXPECT_EQ(ApiKW_LireLongueur(u(seul), 1)->first, 0u);
}

TEST(ProtocoleApiKW, UneZoneDe200OctetsEstAnnonceeEtCodee) {
  const std::string zone(200, 'z');
  const std::string m = ApiKW_Requete(5, {ChampApiKW::texte("200"), ChampApiKW::texte(zone)}, true);
  // Group 2: id, content length 0x81 0xCE (1 + 3 + 2 + 200 = 206), "200", then 0x81 0xC8.
  const std::string attendu = octets({0x00, 0x02, 0x81, 0xCE, 0x03}) + "200" + octets({0x81, 0xC8});
  EXPECT_NE(m.find(attendu), std::string::npos);
  RecordApiKW r;
  // 13 is the 8-byte prefix plus the end marker.
  ASSERT_TRUE(r.lire(u(m) + 8, m.size() - 13));
  EXPECT_EQ(r.nombre(1, 1), 5u);
  EXPECT_EQ(r.champ(2, 2)->vue(), zone);
  // A group content of 300 bytes.
  std::string g;
  // The field takes 3 length bytes and 297 of text, so the content is 300, or 0x012C.
  ApiKW_AjouterGroupe(g, 2, {ChampApiKW::texte(std::string(297, 'a'))});
  EXPECT_EQ(g.substr(0, 5), octets({0x00, 0x02, 0x82, 0x01, 0x2C}));
}

// Records from the network are read within their bounds or refused whole.
TEST(ProtocoleApiKW, LesRecordsMalFormesSontRefuses) {
  const std::string cas[] = {
      octets({0x00}),                                  // a group head cut short
      octets({0x00, 0x01, 0x85, 0, 0, 0, 0, 1, 0x30}), // five length bytes
      octets({0x00, 0x01, 0x05, 0x01, 0x30}),          // group longer than the record
      octets({0x00, 0x01, 0x02, 0x05, 0x30}),          // field longer than its group
      octets({0x00, 0x01, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}),
      octets({0x00, 0x01, 0x02, 0x81}),                // coded length cut short
  };
  for (const std::string& c : cas) {
    // A new record each time, so vide shows what the refused read itself left.
    RecordApiKW r;
    EXPECT_FALSE(r.lire(u(c), c.size())) << testing::PrintToString(c);
    EXPECT_TRUE(r.vide());
    EXPECT_EQ(Requete_NumeroFonction(u(c), c.size()), 0);
  }
}

TEST(ProtocoleApiKW, NombresDesChamps) {
  struct Cas {
    std::string champ;
    std::optional<uint64_t> nombre;
  };
  // 99999999999 has the full 11 digits allowed and 123456789012 one too many; "12a" is refused
  // whole, not read as 12.
  const Cas cas[] = {{"0", 0},           {"61441", 61441}, {"99999999999", 99999999999ULL},
                     {"", std::nullopt}, {"-1", std::nullopt}, {"12a", std::nullopt},
                     {"123456789012", std::nullopt}};
  for (const Cas& c : cas) {
    std::string rec;
    ApiKW_AjouterGroupe(rec, 1, {ChampApiKW::texte(c.champ)});
    RecordApiKW r;
    ASSERT_TRUE(r.lire(u(rec), rec.size()));
    EXPECT_EQ(r.nombre(1, 1), c.nombre) << c.champ;
  }
}

TEST(ProtocoleApiKW, NumeroDeFonctionDUneRequete) {
  std::string sans_groupe1;
  ApiKW_AjouterGroupe(sans_groupe1, 2, {ChampApiKW::texte("7")});
  EXPECT_EQ(Requete_NumeroFonction(u(sans_groupe1), sans_groupe1.size()), 0);
  // With no arguments, group 2 is still written with a zero length, and the reader must accept it.
  const std::string r = ApiKW_Requete(33, {}, true);
  EXPECT_EQ(Requete_NumeroFonction(u(r) + 8, r.size() - 13), 33);
  // Null with length 0 reads as an empty record, so the 0 comes from the missing group 1.
  EXPECT_EQ(Requete_NumeroFonction(nullptr, 0), 0);
  EXPECT_EQ(ApiKW_Refus(), std::string("KO/Code fonction incorrect\r\n.\r\n"));
}

TEST(ProtocoleApiKW, TextesCoupesEtCaracteres) {
  std::string rec;
  // The explicit 5 keeps the bytes after the zero, which a plain literal would lose. The temporary
  // string lives until the call has copied them.
  ApiKW_AjouterGroupe(rec, 2, {ChampApiKW::texte("123456"), ChampApiKW(std::string("ab\0cd", 5).data(), 5),
                               ChampApiKW()});
  RecordApiKW r;
  ASSERT_TRUE(r.lire(u(rec), rec.size()));
  EXPECT_EQ(r.texte(2, 1, 4), "1234");
  EXPECT_EQ(r.texte(2, 2, 31), "ab");
  // The group has three fields, so number 9 is absent.
  EXPECT_EQ(r.texte(2, 9, 31), "");
  EXPECT_EQ(r.caractere(2, 1), '1');
  EXPECT_EQ(r.caractere(2, 3), '\0');
}

}  // namespace
