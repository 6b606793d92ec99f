/*
 * Tests the object unwrapping with a table of texts, then runs both fuzz harnesses on fixed seeds.
 * The harness sources are included directly, and the macro defined before them leaves out their
 * LLVMFuzzerTestOneInput, which would otherwise be defined twice here.
 */
#include "objet_json.h"

#include <gtest/gtest.h>

#include <string>

#define THELVANE_FUZZ_DANS_TEST
#include "information_module_fuzz.cpp"
#include "objet_json_fuzz.cpp"

namespace {

// What the handler saw, and the answer it must give back.
struct Recu {
  std::string contenu;
  int appels = 0;
  int32_t reponse = 0;
};

// Copies exactly `longueur` bytes, as the content is a slice of the text and has no final zero.
int32_t noter(const char* contenu, int32_t longueur, void* c) {
  auto& r = *static_cast<Recu*>(c);
  r.contenu.assign(contenu, static_cast<std::size_t>(longueur));
  ++r.appels;
  return r.reponse;
}

TEST(ObjetJson, the_content_between_the_braces_goes_to_the_handler_trimmed) {
  struct Cas {
    std::string texte;
    int32_t attendu;
    const char* contenu;  // null: the handler is not called
    int32_t reponse = 0;
  };
  // Braces inside strings do not count, and text after the closing brace is ignored. An object
  // with only blanks succeeds without a call. In the last case the handler is called but answers
  // 5, and the result is 0.
  for (const Cas& c : {
           Cas{"{\"a\":1}", 1, "\"a\":1"},
           Cas{"{ \r\n \"a\":1,\r\n, }", 1, "\"a\":1"},
           Cas{"{\"a\":{\"b\":2}} reste", 1, "\"a\":{\"b\":2}"},
           Cas{"{\"t\":\"}{\\\"}\",\"u\":2}", 1, "\"t\":\"}{\\\"}\",\"u\":2"},
           Cas{"{ \r\n }", 1, nullptr},
           Cas{"{}", 1, nullptr},
           Cas{"[1,2]", 0, nullptr},
           Cas{" {\"a\":1}", 0, nullptr},
           Cas{"{\"a\":1", 0, nullptr},
           Cas{"{\"a\":\"}", 0, nullptr},
           Cas{"{\"a\":1}", 0, "\"a\":1", 5},
       }) {
    Recu r;
    r.reponse = c.reponse;
    EXPECT_EQ(Json_ExtraireObjet(c.texte.data(), static_cast<int32_t>(c.texte.size()), noter, &r),
              c.attendu)
        << c.texte;
    EXPECT_EQ(r.appels, c.contenu != nullptr ? 1 : 0) << c.texte;
    if (c.contenu != nullptr) {
      EXPECT_EQ(r.contenu, c.contenu) << c.texte;
    }
  }
}

TEST(ObjetJson, only_the_length_given_is_read) {
  // The closing brace lies past the length given: not an object.
  const std::string texte = "{\"a\":1}";
  Recu r;
  // The text has 7 bytes, so a length of 6 stops just before the brace.
  EXPECT_EQ(Json_ExtraireObjet(texte.data(), 6, noter, &r), 0);
  EXPECT_EQ(Json_ExtraireObjet(texte.data(), 0, noter, &r), 0);
  EXPECT_EQ(Json_ExtraireObjet(nullptr, 5, noter, &r), 0);
  EXPECT_EQ(r.appels, 0);
}

// The harnesses abort on a broken rule, so reaching the end is the check.
TEST(ObjetJson, the_harnesses_hold_on_their_seeds) {
  for (const std::string& graine :
       {std::string("{\"a\":\"\\\\\"}"), std::string("{{{{"), std::string("{\"x\":1,}"),
        std::string("}{"), std::string(1, '{') + std::string(1000, '"'), std::string()}) {
    objet_json_fuzz::exercer(reinterpret_cast<const uint8_t*>(graine.data()), graine.size());
  }
  // Lengths are explicit because some seeds contain a zero byte. In the last seed the first byte,
  // 255, exceeds the 4 bytes left, so all 4 become the template and the zone is empty.
  for (const std::string& graine :
       {std::string("\x05%S%M%\x00\x3C\x04" "0140", 10), std::string("\x03%%%", 4),
        std::string("\x02%V\x00\x3D\x02\x81", 7), std::string("\xFF%A%D", 5)}) {
    information_module_fuzz::exercer(reinterpret_cast<const uint8_t*>(graine.data()),
                                     graine.size());
  }
}

}  // namespace
