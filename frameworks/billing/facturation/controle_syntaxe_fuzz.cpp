// libFuzzer harness of the input-zone syntax control. The input's first byte chooses the
// function (31 or 50), the conditional-field mode and how many block cuts follow (one byte each:
// a block of 1 to 256 bytes, the last block taking the rest); the rest is the zone, each block its
// own exact allocation, so that a read one byte past a block is caught. A fixed dictionary with
// every field type is in place during the run. The control and each of its steps must answer a
// status, never read past a block; a zone the whole control accepts must pass the format walk.
// The unit tests drive the same function over damaged zones (controle_syntaxe_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "controle_syntaxe.h"
#include "dictionnaire_kob.h"
#include "tables_reference.h"
#include "zone_essai.h"

namespace controle_syntaxe_fuzz {

namespace {

// Function 31: groups 100 (once) and 200; function 50: group 100 (any number of times) and 300.
ComGrp groupes[] = {{100, 31, 1, 2, 0}, {200, 31, 0, 4, 2}, {100, 50, 0, 2, 0}, {300, 50, 0, 3, 6},
                    {400, 50, 0, 0, 9}};
ComChpGrp champs[] = {
    {3, 1, 10, 1, 0, 0, 0, 0},  {8, 0, 4, 0, 0, 0, 0, 0},  {1, 1, 5, 1, 0, 3, 0, 0},
    {9, 8, 8, 2, 0, 0, 0, 0},   {5, 12, 12, 0, 0, 0, 0, 0}, {14, 0, 0, 0, 0, 0, 0, 0},
    {3, 0, 0, 1, 0, 2, 0, 3},   {2, 0, 10, 0, 0, 0, 0, 0},  {6, 0, 200, 2, 0, 0, 0, 0},
};
ComLgValElem valeurs[] = {{1, 0}, {1, 1}, {2, 2}, {2, 4}, {4, 6}};
int8_t caracteres[] = {'1', '2', '4', '2', 'A', 'B', 'W', 'X', 'Y', 'Z'};

template <class T, std::size_t N>
void installer(T*& tableau, uint16_t& nombre, T (&lignes)[N]) {
  tableau = lignes;
  nombre = static_cast<uint16_t>(N);
}

void exiger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const uint8_t choix = data[0];
  const uint8_t fonction = (choix & 1) != 0 ? kob::FONCTION_CHARGER_APPLI : 50;
  const uint8_t mode = (choix >> 1) & 1;
  std::size_t n = (choix >> 2) & 7;
  ++data;
  --size;
  const std::vector<uint64_t> blocs = kob::essai::coupes_du_harnais(n, data, size);
  kob::essai::ZoneEssai z =
      kob::essai::ZoneEssai::decoupee(kob::essai::Octets(data, data + size), blocs);

  installer(g_stComGrp, g_usNbComGrp, groupes);
  installer(g_stComChpGrp, g_usNbComChpGrp, champs);
  installer(g_stComLgValElem, g_usNbComLgValElem, valeurs);
  installer(g_cComValElem, g_usNbComValElem, caracteres);
  const kob::Statut tout = kob::usCTControleDataIn(fonction, mode, z.zdata());
  const kob::Statut format = kob::usCTCtrlFormat(z.zdata());
  kob::usCTTousGrpInPresents(fonction, z.zdata());
  kob::usCTCtrlGrpEtTLChp(fonction, mode, z.zdata());
  exiger(tout != 0 || format == 0);
  g_stComGrp = nullptr;
  g_stComChpGrp = nullptr;
  g_stComLgValElem = nullptr;
  g_cComValElem = nullptr;
  g_usNbComGrp = g_usNbComChpGrp = g_usNbComLgValElem = g_usNbComValElem = 0;
}

}  // namespace controle_syntaxe_fuzz

#ifndef CONTROLE_SYNTAXE_FUZZ_DANS_LES_TESTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controle_syntaxe_fuzz::exercer(data, size);
  return 0;
}
#endif
