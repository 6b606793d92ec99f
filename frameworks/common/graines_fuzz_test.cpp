// The common services' ini reader and trace configuration fuzz harnesses, driven over their
// seed folders (graines_fuzz/<harness>) so that every test run compiles and exercises them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "korum_fuzz.cpp"
#include "trace/configuration_trace_fuzz.cpp"

namespace {

template <class F>
size_t pour_chaque_graine(const char* harnais, F&& exercer) {
  const std::string dossier =
      thelvane::test::dossier_sources() + "/frameworks/common/graines_fuzz/" + harnais;
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dossier)) {
    std::FILE* f = std::fopen(e.path().c_str(), "rb");
    if (f == nullptr) continue;
    std::string octets;
    char bloc[4096];
    for (size_t lu; (lu = std::fread(bloc, 1, sizeof bloc, f)) > 0;) octets.append(bloc, lu);
    std::fclose(f);
    exercer(reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
    ++n;
  }
  return n;
}

TEST(GrainesFuzz, korum_fuzz) { EXPECT_GT(pour_chaque_graine("korum_fuzz", korum_fuzz::exercer), 2u); }

TEST(GrainesFuzz, configuration_trace_fuzz) {
  EXPECT_GT(pour_chaque_graine("configuration_trace_fuzz", configuration_trace_fuzz::exercer), 2u);
}

}  // namespace
