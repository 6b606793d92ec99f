#pragma once
// What the codec's unit tests share: a fixture that binds the guard, switches traces off and
// lets every allocation succeed around each test, reading the trace lines recorded, and the
// block cuts every layout is tried in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadre_essai.h"
#include "zone_essai.h"

namespace kob::essai {

class EssaiCodec : public ::testing::Test {
 protected:
  void SetUp() override { remettre(); }
  void TearDown() override { remettre(); }

 private:
  static void remettre() {
    fixer_garde(KOB_OK);
    activer_traces(false);
    faire_echouer_allocation(0);
  }
};

// True when a line with that text was traced (at that level and module when they are given).
inline bool trace_contient(const std::string& texte, int niveau = -1, int module = -1) {
  for (const LigneTrace& l : lignes())
    if (l.texte == texte && (niveau < 0 || l.niveau == niveau) &&
        (module < 0 || l.module == module))
      return true;
  return false;
}

inline std::vector<std::string> textes_traces() {
  std::vector<std::string> t;
  for (const LigneTrace& l : lignes()) t.push_back(l.texte);
  return t;
}

// One block; every cut into two blocks; blocks of 1, 2, 3 and 7 bytes.
inline std::vector<std::vector<uint64_t>> toutes_les_coupes(uint64_t total) {
  std::vector<std::vector<uint64_t>> c{{total}};
  for (uint64_t o = 1; o < total; ++o) c.push_back(coupes(total, {o}));
  for (uint64_t t : {1, 2, 3, 7}) c.push_back(blocs_de(total, t));
  return c;
}

}  // namespace kob::essai
