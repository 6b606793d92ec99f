// libFuzzer harness of the table conversion of a card record (usLECConverMsgLecteurDataOut,
// reader function 20), with the reading tables taken from the input as well. Input:
//
//   0      fields of group 1 (the card's identity, taken once): byte % 9
//   1      fields of group 2 (a situation, repeated): byte % 9
//   2      the repeated super-group's largest number of occurrences
//   3..    2 bytes per field, group 1's then group 2's: its table length, its type (byte % 6)
//   rest   the card's record
//
// The record is its own exact allocation: every call must answer a status, stay inside it and
// leave no zone behind. The unit tests drive the same function over its seeds
// (conversion_lecteur_test.cpp); the files of graines_fuzz/conversion_lecteur_fuzz are the same
// seeds for the fuzzer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cadre_kob.h"
#include "lecteur_kob.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"

namespace conversion_lecteur_fuzz {

// The reading tables of function 20 replaced by the given ones while it lives (the reader's
// cursors emptied), the installed ones given back at its end.
class TablesLecture {
 public:
  TablesLecture(std::vector<SuperGrpOutLect>& super_groupes, std::vector<GrpOutLect>& groupes,
                std::vector<LectChampLg>& champs)
      : super_groupes_(g_stSuperGrpOutLect), nb_super_groupes_(g_usNbPosteTabSuperGrpOutLect),
        groupes_(g_stGrpOutLect), nb_groupes_(g_usNbPosteTabGrpOutLect), champs_(g_stLectChampLg),
        nb_champs_(g_usNbPosteTabLectChampLg) {
    g_stSuperGrpOutLect = super_groupes.data();
    g_usNbPosteTabSuperGrpOutLect = static_cast<uint16_t>(super_groupes.size());
    g_stGrpOutLect = groupes.data();
    g_usNbPosteTabGrpOutLect = static_cast<uint16_t>(groupes.size());
    g_stLectChampLg = champs.empty() ? nullptr : champs.data();
    g_usNbPosteTabLectChampLg = static_cast<uint16_t>(champs.size());
    g_stCurseursLecteur = {};
  }
  ~TablesLecture() {
    g_stSuperGrpOutLect = super_groupes_;
    g_usNbPosteTabSuperGrpOutLect = nb_super_groupes_;
    g_stGrpOutLect = groupes_;
    g_usNbPosteTabGrpOutLect = nb_groupes_;
    g_stLectChampLg = champs_;
    g_usNbPosteTabLectChampLg = nb_champs_;
    g_stCurseursLecteur = {};
  }
  TablesLecture(const TablesLecture&) = delete;
  TablesLecture& operator=(const TablesLecture&) = delete;

 private:
  decltype(g_stSuperGrpOutLect) super_groupes_;
  decltype(g_usNbPosteTabSuperGrpOutLect) nb_super_groupes_;
  decltype(g_stGrpOutLect) groupes_;
  decltype(g_usNbPosteTabGrpOutLect) nb_groupes_;
  decltype(g_stLectChampLg) champs_;
  decltype(g_usNbPosteTabLectChampLg) nb_champs_;
};

inline void exercer(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const uint8_t n1 = data[0] % 9, n2 = data[1] % 9, occurrences = data[2];
  std::size_t pos = 3;
  std::vector<LectChampLg> champs;
  for (unsigned i = 0; i < n1 + n2 && pos + 2 <= size; ++i, pos += 2)
    champs.push_back({data[pos], static_cast<uint8_t>(data[pos + 1] % 6)});
  if (champs.size() < static_cast<std::size_t>(n1 + n2)) return;
  std::vector<SuperGrpOutLect> super_groupes{{kob::FONCTION_LECTURE_CPS, 1, 1, 0, 0},
                                             {kob::FONCTION_LECTURE_CPS, 1, occurrences, 0, 1}};
  std::vector<GrpOutLect> groupes{{1, 1, n1, 0}, {2, 1, n2, n1}};
  const std::size_t lg = size - pos;
  auto record = std::make_unique<uint8_t[]>(lg == 0 ? 1 : lg);
  if (lg != 0) std::memcpy(record.get(), data + pos, lg);

  const TablesLecture tables(super_groupes, groupes, champs);

  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  kob::ZData zone{1, &sortie, &taille};
  const kob::Statut s = kob::usLECConverMsgLecteurDataOut(kob::FONCTION_LECTURE_CPS, record.get(), lg, &zone);
  if (s != kob::KOB_OK && taille != 0) __builtin_trap();
  kob::liberer(sortie);
}

// Seeds: a record of the identity and two situations (a DATE12 and a numeric among them), the
// same one byte short, a DATE12 shorter than the 4 bytes it leaves out, a record shorter than its
// header.
inline std::vector<std::vector<uint8_t>> graines() {
  auto record = [](std::size_t corps, char remplissage) {
    std::vector<uint8_t> r{'T', 0x00, 0x01, 0xE2, 0x40};
    r.insert(r.end(), corps, static_cast<uint8_t>(remplissage));
    return r;
  };
  auto joindre = [](std::vector<uint8_t> tables, const std::vector<uint8_t>& r) {
    tables.insert(tables.end(), r.begin(), r.end());
    return tables;
  };
  // Group 1: 3 numeric, 10 text, card type (1, from offset 0); group 2: 3 numeric, DATE12 of 12.
  const std::vector<uint8_t> tables{3, 2, 4, 3, 1, 10, 3, 1, 3, 3, 1, 12, 5};
  return {
      joindre(tables, record(13 + 2 * 11, '0')),
      joindre(tables, record(13 + 2 * 11 - 1, '0')),
      joindre({1, 1, 2, 4, 1, 3, 5}, record(4, '1')),
      joindre(tables, {'T', 0x00}),
  };
}

}  // namespace conversion_lecteur_fuzz

#ifndef FUZZ_EXERCER_SEUL
// The tables' test frame gives the common allocator; the output zones want their blocks zeroed.
void* kob::allouer_zero(uint64_t taille) {
  void* bloc = allouer(taille);
  if (bloc != nullptr) std::memset(bloc, 0, taille);
  return bloc;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  conversion_lecteur_fuzz::exercer(data, size);
  return 0;
}
#endif
