// libFuzzer harness of the CPS card's file parsers: the input is the content of a card file, read
// by every parser (card identification, update values, holder identification and name, practice
// situation, billing situation and its cutting into templates, health-insurance directory). Each
// record is checked to hold its fields' NULs: no parser may write past a field. The unit tests
// run the seeds through the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cps_fichiers.h"

namespace fichiers_cps_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

// Every field of a record ends within itself: a NUL at or before its last character.
template <typename R>
void champs_termines(const R& r, std::initializer_list<std::size_t> largeurs) {
  const char* p = reinterpret_cast<const char*>(&r);
  std::size_t total = 0;
  for (const std::size_t l : largeurs) {
    exiger(::strnlen(p + total, l) < l);
    total += l;
  }
  exiger(total == sizeof r);
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  // The parsers see what a file read gives them: at most the 512 bytes of the read buffer.
  const uint16_t n = static_cast<uint16_t>(taille > carte::TAILLE_LECTURE_CPS ? carte::TAILLE_LECTURE_CPS : taille);
  std::vector<uint8_t> d(octets, octets + n);
  const uint8_t* p = d.data();

  carte::T_TORVAL_InfoCarte info{};
  carte::LectureEfIdCarte(p, n, &info);
  carte::LectureEfActua(p, n, &info);
  champs_termines(info, {11, 5, 92, 11, 2, 11, 3, 9, 9, 15, 15});

  carte::T_TORVAL_IdentPS ident{};
  carte::LectureEfPsIdNat(p, n, &ident);
  carte::LectureEfNom(p, n, &ident);
  champs_termines(ident, {3, 3, 2, 31, 3, 3, 3, 28, 3, 28, 28, 28, 28, 28, 28});

  carte::T_TORVAL_SitExe sit{};
  carte::LectureEfPsSit(p, n, &sit);
  champs_termines(sit, {4, 3, 3, 4, 3, 2, 15, 3, 3, 3, 2, 10, 9, 9, 41});

  carte::T_TORVAL_DirAmo dir{};
  carte::LectureDirAmo(p, n, &dir);
  champs_termines(dir, {11, 5});

  uint16_t debuts[carte::MAX_SITUATIONS_CPS];
  uint16_t longueurs[carte::MAX_SITUATIONS_CPS];
  uint16_t nombre = 0;
  if (carte::DecouperSitFact(p, n, debuts, longueurs, carte::MAX_SITUATIONS_CPS, &nombre) == 0) {
    exiger(nombre <= carte::MAX_SITUATIONS_CPS);
    for (uint16_t i = 0; i < nombre; ++i) {
      exiger(static_cast<std::size_t>(debuts[i]) + longueurs[i] <= n);
      carte::T_TORVAL_SitFact f{};
      carte::LectureEfSitFact(p + debuts[i], longueurs[i], &f);
      champs_termines(f, {4, 2, 10, 3, 2, 3, 2, 3, 3, 3, 2, 2});
    }
  }
  carte::T_TORVAL_SitFact f{};
  carte::LectureEfSitFact(p, n, &f);
  champs_termines(f, {4, 2, 10, 3, 2, 3, 2, 3, 3, 3, 2, 2});
}

}  // namespace fichiers_cps_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fichiers_cps_fuzz::exercer(data, size);
  return 0;
}
#endif
