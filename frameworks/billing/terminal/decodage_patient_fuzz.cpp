// libFuzzer harness of the patient record decoder (usLECDecoderPatient) over reading tables of
// function 38: a header group with a number, a date and a period count announcing a sub-group
// of a text and a coverage code, a group under a presence field, and a structure-presence field
// before a sub-group. The input is the answer, in its own exact allocation; each input is
// decoded twice into one zone (the period count carries over). Every call answers a status and
// stays inside the answer and the zone. The context group (and its script) is not part of these
// tables.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decodage_patient.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SuperGrpOutLect super_groupes[] = {{38, 3, 2, 0, 0}};
  static GrpOutLect groupes[] = {{101, 1, 4, 0}, {110, 0, 2, 4}, {120, 1, 3, 6}};
  static ChampCfg champs[] = {{4, 1, 0, 1, 0, 0},    {12, 5, 0, 1, 0, 0}, {1, 7, 0, 1, 102, 0},
                              {0, 3, 2, 9, 0, 0},    {1, 0x13, 0, 1, 0, 0}, {3, 3, 0, 1, 0, 0},
                              {1, 0x1E, 3, 1, 0, 2}, {0, 3, 1, 9, 0, 5},  {2, 3, 0, 1, 0, 0}};
  static SsChampCfg sous_champs[] = {{2, 3}, {4, 0x18}, {1, 1}, {1, 1}, {1, 1}, {2, 3}};
  static char lecteur[] = "ZZZZ", poste[] = "0009";
  static LectCodCouv couvertures[] = {{lecteur, poste}};
  g_stSuperGrpOutLect = super_groupes;
  g_usNbPosteTabSuperGrpOutLect = 1;
  g_stGrpOutLect = groupes;
  g_usNbPosteTabGrpOutLect = 3;
  g_stChampCfg = champs;
  g_usNbPosteTabChampCfg = 9;
  g_stSsChampCfg = sous_champs;
  g_usNbPosteTabSsChampCfg = 6;
  g_stLectCodeCouverture = couvertures;
  g_usNbPosteTabLectCodeCouverture = 1;
  g_stCurseursLecteur = {};

  auto reponse = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(reponse.get(), data, size);
  std::vector<uint8_t> sortie(8192, 0);
  uint8_t* bloc = sortie.data();
  uint64_t taille = sortie.size();
  kob::DecodagePatients e;
  e.zone = kob::ZData{1, &bloc, &taille};
  for (int i = 0; i < 2; ++i)
    if (kob::usLECDecoderPatient(&e, reponse.get(), size) != kob::KOB_OK) break;
  if (e.fin.szPosDansMatrice > sortie.size()) __builtin_trap();
  return 0;
}
