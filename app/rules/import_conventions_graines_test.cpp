// The harness of the conventions import driven over its seed folder and variants of the seeds,
// so that every test run compiles and exercises it: conventions and groupings of each action,
// lines for other practitioners, refused values, a table without "#FIN", a missing table, CR LF
// and LF line ends, UTF-8 labels cut inside a character, and nothing.
#include <gtest/gtest.h>

#include <string>

#include "../runtime/banc_fuzz.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "import_conventions_fuzz.cpp"

namespace {

TEST(GrainesFuzzImportConventions, import_conventions_fuzz) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/app/rules/graines_fuzz/import_conventions_fuzz";
  EXPECT_GE(banc_fuzz::pour_chaque_graine(dossier, import_conventions_fuzz::exercer), 6u);
  thelvane::test::exercer_graines_et_variantes(
      thelvane::test::graines_du_dossier(dossier), 91, 150, std::string("ICMS;,+#\r\n\0\xC3", 12),
      [](const std::string& s) {
        import_conventions_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
