// The web server's harness, driven over its seed folder (graines_fuzz/serveur_http_fuzz) so
// that every test run compiles and exercises it: whole requests of each verb and body, and
// requests pipelined in one write.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "serveur_http_fuzz.cpp"

TEST(GrainesFuzz, serveur_http_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/core/graines_fuzz/serveur_http_fuzz";
  EXPECT_GT(banc_fuzz::pour_chaque_graine(graines, serveur_http_fuzz::exercer), 24u);
  Ini_ReinitialiserPourTests();
}
