// libFuzzer harness of the portable terminal's answer readers: the date answer
// (usLECLireReponseDate) and the identification answer converted by the configuration tables
// (usLECConverMsgLecteurIdTlaDataOut, function 30: one super-group of two occurrences, a group
// of a 10-character text and a field of three occurrences of two sub-fields). The input is the
// answer, in its own exact allocation: every call answers a status and stays inside it. The unit
// tests run the seeds of graines_fuzz/ through the same readers (terminal_test.cpp).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "recherches_lecteur.h"
#include "tables_reference.h"
#include "terminal_kob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SuperGrpOutLect super_groupes[] = {{30, 1, 2, 0, 0}};
  static GrpOutLect groupes[] = {{2301, 1, 2, 0}};
  static ChampCfg champs[] = {{10, 3, 0, 1, 0, 0}, {5, 1, 2, 3, 0, 0}};
  static SsChampCfg sous_champs[] = {{2, 1}, {3, 3}};
  g_stSuperGrpOutLect = super_groupes;
  g_usNbPosteTabSuperGrpOutLect = 1;
  g_stGrpOutLect = groupes;
  g_usNbPosteTabGrpOutLect = 1;
  g_stChampCfg = champs;
  g_usNbPosteTabChampCfg = 2;
  g_stSsChampCfg = sous_champs;
  g_usNbPosteTabSsChampCfg = 2;
  g_stCurseursLecteur = {};

  auto reponse = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(reponse.get(), data, size);
  char date[13] = {};
  const kob::Statut d = kob::usLECLireReponseDate(reponse.get(), size, date);
  if (d == kob::KOB_OK && std::strlen(date) != 12) __builtin_trap();

  std::vector<uint8_t> sortie(4096, 0);
  uint8_t* bloc = sortie.data();
  uint64_t taille = sortie.size();
  const kob::ZData zone{1, &bloc, &taille};
  uint64_t ecrit = 0;
  kob::usLECConverMsgLecteurIdTlaDataOut(30, reponse.get(), size, 2, zone, &ecrit);
  if (ecrit > sortie.size()) __builtin_trap();
  return 0;
}
