// The "KJSX" container: what it accepts, and every way a damaged one is refused, by the
// decoder and through the engine's compiled-script entry points.
#include "conteneur_script.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <functional>
#include <string>

#include "environnement_test.h"
#include "jsapi.h"

namespace thelvane::kobjs {
namespace {

// The view borrows the string's bytes, so the string must stay alive and unchanged while the view,
// or a container decoded from it, is in use.
std::span<const uint8_t> vue(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Conteneur, crc_is_the_ieee_crc32_of_name_then_source) {
  // 0xCBF43926 is the standard check value of CRC-32 for the text "123456789". The second line
  // splits the same text between name and source and must give the same value.
  EXPECT_EQ(crc_conteneur("", "123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_conteneur("1234", "56789"), 0xCBF43926u);
}

TEST(Conteneur, lays_out_header_name_source_and_pad_big_endian) {
  const auto c = encoder_conteneur("a.js", "x=1", false);  // 18 + 4 + 3 = 25: one pad byte
  ASSERT_TRUE(c);
  // The lengths 12 and 10 are passed because the literals hold zero bytes, which would otherwise
  // end them early. The four '?' fill the place of the CRC at offsets 12 to 15, which the
  // comparisons skip and which is tested separately.
  const std::string attendu = std::string("KJSX\0\1\0\0\0\0\0\3", 12) +
                              std::string(4, '?') + std::string("\0\4a.jsx=1\0", 10);
  ASSERT_EQ(c->size(), 26u);
  EXPECT_EQ(c->substr(0, 12), attendu.substr(0, 12));
  EXPECT_EQ(c->substr(16), attendu.substr(16));
  const uint32_t crc = crc_conteneur("a.js", "x=1");
  // Checking the highest byte at offset 12 and the lowest at 15 settles the byte order.
  EXPECT_EQ(static_cast<uint8_t>((*c)[12]), crc >> 24);
  EXPECT_EQ(static_cast<uint8_t>((*c)[15]), crc & 0xFF);

  const auto pair = encoder_conteneur("ab.js", "x=1", true);  // 26: no pad
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->size(), 26u);
  // Offset 7 is the low byte of the big-endian flags, where bit 0 marks UTF-8.
  EXPECT_EQ((*pair)[7], '\1');
  const auto decode = decoder_conteneur(vue(*pair));
  ASSERT_TRUE(decode);
  EXPECT_EQ(decode->nom_fichier, "ab.js");
  EXPECT_EQ(decode->source, "x=1");
  EXPECT_TRUE(decode->source_utf8);
}

// One way to damage a container: `abimer` changes a valid one in place, and `refus` is the reason
// the decoder must then give.
struct CasRefus {
  const char* nom;
  std::function<void(std::string&)> abimer;
  RefusConteneur refus;
};

// A valid container of odd useful length (so it carries a pad byte): 18 + 7 + 10 = 35.
std::string valide() { return *encoder_conteneur("test.js", "var a = 1;", true); }

// Writes the high byte first, as the container's integers are stored, without updating the CRC.
void poser_u16(std::string& s, std::size_t at, uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

// A case shows as its name in test listings.
void PrintTo(const CasRefus& c, std::ostream* os) { *os << c.nom; }

class Refus : public ::testing::TestWithParam<CasRefus> {};

// Each case goes through both paths: the decoder called directly must give the expected reason,
// and the engine must return no script and make exactly one report, carrying the text of that same
// reason.
TEST_P(Refus, a_damaged_container_is_refused_by_the_decoder_and_gives_no_script) {
  std::string octets = valide();
  ASSERT_EQ(octets.size(), 36u);
  GetParam().abimer(octets);
  RefusConteneur refus = RefusConteneur::aucun;
  EXPECT_FALSE(decoder_conteneur(vue(octets), &refus));
  EXPECT_EQ(refus, GetParam().refus);

  test::Environnement env;
  EXPECT_EQ(test::decoder(env.cx(), octets), nullptr);
  ASSERT_EQ(env.rapports().size(), 1u);
  EXPECT_EQ(env.rapports()[0].message, texte_refus(GetParam().refus));
}

// The decoder stops at its first failure, so a case may break later checks too. Offset 25 is the
// first source byte (18 + 7), so changing it leaves the lengths right and only the CRC wrong.
// Dropping one byte leaves 35 where 36 are due, which counts as truncated, while two extra make
// 38, a length mismatch. Setting byte 8 to 0x7F announces a source of 0x7F00000A bytes, again
// truncated. The names label the generated tests, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Conteneur, Refus,
    ::testing::Values(
        CasRefus{"magie", [](std::string& s) { s[3] = 'Y'; }, RefusConteneur::magie},
        CasRefus{"version", [](std::string& s) { poser_u16(s, 4, 2); }, RefusConteneur::version},
        CasRefus{"drapeaux", [](std::string& s) { poser_u16(s, 6, 0x0003); }, RefusConteneur::drapeaux},
        CasRefus{"crc", [](std::string& s) { s[12] ^= 0x01; }, RefusConteneur::crc},
        CasRefus{"source_changee", [](std::string& s) { s[25] = 'b'; }, RefusConteneur::crc},
        CasRefus{"tronque_entete", [](std::string& s) { s.resize(17); }, RefusConteneur::tronque},
        CasRefus{"tronque_source", [](std::string& s) { s.resize(30); }, RefusConteneur::tronque},
        CasRefus{"vide", [](std::string& s) { s.clear(); }, RefusConteneur::tronque},
        CasRefus{"longueur_impaire", [](std::string& s) { s.pop_back(); }, RefusConteneur::tronque},
        CasRefus{"octets_en_trop", [](std::string& s) { s += std::string(2, '\0'); }, RefusConteneur::longueur},
        CasRefus{"longueur_source_enorme", [](std::string& s) { s[8] = '\x7F'; }, RefusConteneur::tronque},
        CasRefus{"nom_vide", [](std::string& s) { poser_u16(s, 16, 0); }, RefusConteneur::nom},
        CasRefus{"remplissage", [](std::string& s) { s.back() = 'Z'; }, RefusConteneur::remplissage}),
    [](const ::testing::TestParamInfo<CasRefus>& info) { return std::string(info.param.nom); });

TEST(Conteneur, an_invalid_utf8_source_and_an_unprintable_name_are_refused) {
  // 0xC3 opens a two-byte UTF-8 sequence that '(' cannot continue. The encoder accepts it and
  // writes a matching CRC, so decoding gets as far as its last check.
  const auto mauvais_utf8 = encoder_conteneur("a.js", "'\xC3('", true);
  ASSERT_TRUE(mauvais_utf8);
  RefusConteneur refus = RefusConteneur::aucun;
  EXPECT_FALSE(decoder_conteneur(vue(*mauvais_utf8), &refus));
  EXPECT_EQ(refus, RefusConteneur::source);
  EXPECT_FALSE(encoder_conteneur("a\n.js", "1", true));
  EXPECT_FALSE(encoder_conteneur("", "1", true));
  // One byte over the limit of 255.
  EXPECT_FALSE(encoder_conteneur(std::string(256, 'a'), "1", true));
}

TEST(Conteneur, a_latin1_source_is_compiled_with_its_accents) {
  test::Environnement env;
  // 0xE9 alone is not valid UTF-8; with the flag clear the decoder skips that check, and the byte
  // must come back unchanged from the script's variable.
  const auto octets = encoder_conteneur("l1.js", "var t = 'caf\xE9';", false);
  JSScript* script = test::decoder(env.cx(), *octets);
  ASSERT_NE(script, nullptr);
  jsval r = JSVAL_VOID;
  ASSERT_TRUE(JS_ExecuteScript(env.cx(), env.global(), script, &r));
  ASSERT_TRUE(JS_GetProperty(env.cx(), env.global(), "t", &r));
  EXPECT_EQ(env.texte(r), "caf\xE9");
  JS_DestroyScript(env.cx(), script);
  JS_DestroyScript(env.cx(), script);  // a second destruction is ignored
}

// The script host hands the table's 16-bit units over as bytes: a container read back as a
// UC string decodes the same.
TEST(Conteneur, decodes_from_the_units_of_a_uc_string_as_the_script_host_reads_tables) {
  test::Environnement env;
  const std::string octets = valide();
  auto* unites = static_cast<jschar*>(JS_malloc(env.cx(), octets.size()));
  std::memcpy(unites, octets.data(), octets.size());
  // The 36 bytes make 18 units; an odd total would lose its last byte here, which is why
  // containers are padded.
  JSString* s = JS_NewUCString(env.cx(), unites, octets.size() / 2);
  JSXDRState* xdr = JS_XDRNewMem(env.cx(), JSXDR_DECODE);
  // The XDR size is in bytes, hence twice the string's length in units.
  JS_XDRMemSetData(xdr, JS_GetStringChars(s), static_cast<uint32>(JS_GetStringLength(s) * 2));
  JSScript* script = nullptr;
  ASSERT_TRUE(JS_XDRScript(xdr, &script));
  js_CallNewScriptHook(env.cx(), script, nullptr);
  // The characters belong to the string, so they are detached before the XDR state is destroyed.
  JS_XDRMemSetData(xdr, nullptr, 0);
  JS_XDRDestroy(xdr);
  jsval r = JSVAL_TRUE;
  EXPECT_TRUE(JS_ExecuteScript(env.cx(), env.global(), script, &r));
  // This script was decoded without `env.compiler`, so the environment does not hold it and the
  // test must destroy it.
  JS_DestroyScript(env.cx(), script);
}

}  // namespace
}  // namespace thelvane::kobjs
