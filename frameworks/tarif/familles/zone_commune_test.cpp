// The card's common zone: the encoder zone_commune.py pinned by known CRC values and one golden
// zone, then contracts it encodes checked and decoded by the module into structures, or refused.
#include <algorithm>

#include "essai_familles.h"

namespace thelvane::tarif::familles::essai {
namespace {

// The structures as one readable text: "class/code/formula/params;" each.
std::string decrire(const std::vector<StructureZoneCommune>& s, uint16_t n) {
  std::string t;
  for (uint16_t i = 0; i < n; ++i) {
    t += std::string(s[i].NumClasse) + "/" + std::to_string(s[i].CodeTraitement) + "/" + s[i].NumFormule + "/";
    for (uint16_t p = 0; p < s[i].NbParametres; ++p)
      t += (p ? "," : "") + std::to_string(s[i].Parametres[p].Valeur);
    t += ";";
  }
  return t;
}

class ZoneCommune : public BancFamilles {
 protected:
  void SetUp() override {
    BancFamilles::SetUp();
    initialiser();
  }
  // The control then, when it passes, the decoding: the structures, or the diagnostic given.
  std::string decoder(const std::string& zone) {
    TableOuverte* t11 = nullptr;
    ListeDiagnosticsA8 l;
    usSTSA8_InitDiagnostic(&l, &t11);
    std::vector<StructureZoneCommune> s(NB_MAX_STRUCTURES);
    uint16_t n = 0xFFFF;
    std::string r;
    uint16_t cr = usSTSA8_ControlerIntegriteZoneCommune(zone.c_str(), &l);
    if (cr == 0) cr = usSTSA8_DecoderZoneCommune(s.data(), zone.c_str(), &n, &l);
    if (cr == 0) {
      EXPECT_EQ(l.NbreDiag, 0);
      r = decrire(s, n);
    } else {
      EXPECT_EQ(cr, 1);
      EXPECT_EQ(n, 0xFFFF) << "the count is written only for a correct zone";
      r = l.NbreDiag == 1 ? std::string(l.Entrees[0].CodeDiagnostic + 2) : "?";
    }
    usSTSA8_LibererDiagnostic(&l);
    vSTSSIpkg_FermerTable(&t11);
    return r;
  }
};

TEST_F(ZoneCommune, TheEncoderIsPinnedByKnownValuesAndAGoldenZone) {
  const auto z = encoder_zones("crc 123456789\ncrc abc\nzone un A12C1E0\n");
  EXPECT_EQ(z.at("crc 123456789"), "7F50");
  EXPECT_EQ(z.at("crc abc"), "ED11");
  // The zone of the contract "A12C1E0" then zeros: 0xA12 0xC1E 0x000 ... and its CRC.
  EXPECT_EQ(z.at("un"), "H2P>" + std::string(108, ' ') + "$#9");
  EXPECT_EQ(crc_package(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x7F50);
}

TEST_F(ZoneCommune, ContractsDecodeIntoStructuresOrAreRefused) {
  // 12 classes priced by formula 001 with the practitioner's values, then 5 with a treatment
  // code: 167 characters, the 'E' being the 168th.
  std::string plein;
  for (int c = 1; c <= 12; ++c) plein += "A" + std::string(c < 10 ? "000" : "00") + std::to_string(c) + "B001C4";
  for (int c = 13; c <= 17; ++c) plein += "A00" + std::to_string(c) + "C1";
  plein += "E";
  ASSERT_EQ(plein.size(), 168u);
  std::string plein_attendu;
  for (int c = 1; c <= 17; ++c) {
    char classe[8];
    std::snprintf(classe, sizeof classe, "%04d", c);
    plein_attendu += std::string(classe) + (c <= 12 ? "/0/001/;" : "/1//;");
  }
  struct Cas {
    const char* nom;
    std::string contrat;
    std::string options;
    std::string attendu;
  } cas[] = {
      {"one class with a treatment code", "A12C1E0", "", "0012/1//;"},
      {"a generic formula, then a class", "D7C150C2500A3B42C10E0", "",
       "    /0/007/150,2500;0003/0/042/10;"},
      {"the data bits of character 112 are not the contract's", "A12C1E0", "bits=3", "0012/1//;"},
      {"a zone of 114 characters reads as padded", "A12C1E0", "courte", "0012/1//;"},
      {"the 168th character is the 'E'", plein, "", plein_attendu},
      {"'C' '4': the practitioner's values, no parameter", "A1B7C4E0", "", "0001/0/007/;"},
      {"eight parameters", "A1B1C10C11C12C13C14C15C16C17E0", "", "0001/0/001/10,11,12,13,14,15,16,17;"},
      {"codes 2, 3 and 5; class numbers of 4 digits kept", "A1C2A9999C3A20C5E0", "",
       "0001/2//;9999/3//;0020/5//;"},
      {"a flipped CRC", "A12C1E0", "faux", "0213"},
      {"nine parameters", "A1B1C10C11C12C13C14C15C16C17C18E0", "", "0214"},
      {"'12' and '012' are one class", "A12C1A012C2E0", "", "0214"},
      {"treatment code 4 after a class", "A1C4E0", "", "0214"},
      {"treatment code 0", "A1C0E0", "", "0214"},
      {"a one-digit parameter", "A1B1C5E0", "", "0214"},
      {"a four-digit formula", "A1B1234E0", "", "0214"},
      {"a five-digit class", "A12345C1E0", "", "0214"},
      {"a first token neither 'A' nor 'D'", "12C1E0", "", "0214"},
      {"no 'E' after the classes", "A12C1", "", "0214"},
      {"'E' not followed by '0'", "A12C1E1", "", "0214"},
      {"a generic formula without class", "D7E0", "", "    /0/007/;"},
      {"a 'D' without formula", "DE0", "", "0214"},
  };
  std::string description;
  for (std::size_t i = 0; i < std::size(cas); ++i)
    description += "zone z" + std::to_string(i) + " " + cas[i].contrat + " " + cas[i].options + "\n";
  const auto zones = encoder_zones(description);
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    SCOPED_TRACE(cas[i].nom);
    const std::string& z = zones.at("z" + std::to_string(i));
    EXPECT_EQ(z.size(), cas[i].options == "courte" ? 114u : 115u);
    EXPECT_EQ(decoder(z), cas[i].attendu);
  }
}

TEST_F(ZoneCommune, CharactersOutsideTheSixBitRangeAreRefusedNotReadPast) {
  // Bytes below 0x20 or above 0x5F give values outside 0..63: the CRC refuses them.
  std::string z = encoder_zones("zone z A12C1E0\n").at("z");
  for (char c : {'\x01', '\x7F', '\xFF', 'a'}) {
    std::string y = z;
    y[5] = c;
    EXPECT_EQ(decoder(y), "0213");
  }
  // An empty zone is 115 values 0: the CRC of zeros is 0, and the contract of zeros no zone.
  EXPECT_EQ(decoder(""), "0214");
}

TEST_F(ZoneCommune, TheContractIsTracedAsATerminatedText) {
  tracer();
  const std::string z = encoder_zones("zone z A12C1E0\n").at("z");
  EXPECT_EQ(decoder(z), "0012/1//;");
  const std::string t = traces();
  const std::string attendu = "Tableau transcod\xe9 = A12C1E0" + std::string(161, '0');
  const auto p = t.find(attendu);
  ASSERT_NE(p, std::string::npos) << t;
  EXPECT_EQ(t[p + attendu.size()], '\n');
  EXPECT_NE(t.find("Analyse Zone Commune OK"), std::string::npos);
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
