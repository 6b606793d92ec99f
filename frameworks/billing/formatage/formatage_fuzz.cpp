// libFuzzer harness of what the batch and file formatting read of a caller's input zone: the
// batch output engine over the tables (input fields whole or in part, a name folded, calculated
// values, a portion past a short field) and the seal of the batch group; the CRF controls of a
// file of FSE and of DRE batches and the file output engine (defaults, parts of fields, record
// counts, the destination type through the regime table and the count of fields before its
// group). The input's first byte gives up to 7 block cuts (one byte each, a block of 1 to 256
// bytes, the last block taking the rest); the rest is the zone, each block its own exact
// allocation. Fixed tables are in place; no table row calls a business script. Every operation
// must answer a status and stay inside the blocks.
// The unit tests drive the same function over chosen zones (formatage_fuzz_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cadre_kob.h"
#include "codec_zone.h"
#include "formatage_fichier.h"
#include "formatage_lot.h"
#include "tables_reference.h"
#include "zone_essai.h"
#include "zone_sortie.h"

namespace formatage_fuzz {

namespace {

// Batch of FSE (51): group 11 = the invoices' field, field 2 = 32 bytes of group 13; group 13 =
// a folded name, two calculated values, a part of a field, a portion past a short field.
// File of FSE (2): group 20 = a default, then the destination type from group 12 field 1;
// group 21 = a volume in records plus 2; a file of DRE (46): the destination from group 92.
char defaut[] = "DEFAUTDEFAUT";
ConstGrpOut t300[] = {{51, 11, 3, 0, 1, 0},  {51, 11, 3, 32, 1, 1}, {51, 13, 3, 0, 5, 2},
                      {2, 20, 3, 8, 2, 7},   {2, 21, 1, 9, 2, 9},   {46, 20, 3, 8, 1, 11}};
ParamApp t301[] = {{10, 1, 0, 0, 0, 6, nullptr, 0, 0, 0, 0},
                   {13, 2, 0, 0, 0, 3, nullptr, 0, 0, 0, 32},
                   {13, 2, 0, 0, 0, 0x1B, nullptr, 0, 0, 0, 27},
                   {0, 0, 0, 0, 0, 1, nullptr, 1, 0, 0, 4},
                   {0, 0, 0, 0, 0, 1, nullptr, 1, 1, 0, 10},
                   {13, 1, 1, 3, 4, 3, nullptr, 0, 0, 0, 4},
                   {13, 1, 1, 200, 2, 3, nullptr, 0, 0, 0, 2},
                   {0, 0, 0, 0, 0, 3, defaut, 0, 0, 0, 6},
                   {12, 1, 0, 0, 0, 0x0B, nullptr, 0, 0, 0, 2},
                   {12, 2, 0, 0, 0, 1, defaut, 0, 0, 2, 9},
                   {0, 0, 0, 0, 0, 3, defaut, 0, 0, 0, 0},
                   {92, 1, 1, 0, 2, 0x0B, nullptr, 0, 0, 0, 2}};
DefChampCalc t310[] = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, -1}};
char cpam[] = "CPAM", msa[] = "MSA";
RegDest t320[] = {{1, cpam}, {2, msa}};
ControleCRF t321[] = {{11, 1, 1, 9, 13, 1, 1}, {12, 2, 0, 4, 13, 1, 1}};
ControleCRF t322[] = {{91, 1, 250, 9, 13, 1, 1}};

bool g_retirer = false;

template <class T, std::size_t N>
void installer(T*& tableau, uint16_t& nombre, T (&lignes)[N]) {
  tableau = g_retirer ? nullptr : lignes;
  nombre = g_retirer ? 0 : static_cast<uint16_t>(N);
}

void installer_tables() {
  installer(g_stConstGrpOut, g_usNbPosteTabGroupOut, t300);
  installer(g_stParamApp, g_usNbPosteTabParam, t301);
  installer(g_stDefChampCalc, g_usNbPosteTabCalcul, t310);
  installer(g_stRegDest, g_usNbPosteTabTypeDest, t320);
  installer(g_stControleCRF, g_usNbPosteTabCtrlCRF, t321);
  installer(g_stControleCRFDRE, g_usNbPosteTabCtrlCRFDRE, t322);
}

// An output of one block, freed after use.
struct Sortie {
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  kob::ZData z{1, &bloc, &taille};
  ~Sortie() { kob::usMEMLibererZone(&z); }
};

}  // namespace

void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::size_t n = data[0] & 7;
  ++data;
  --size;
  const std::vector<uint64_t> blocs = kob::essai::coupes_du_harnais(n, data, size);
  const kob::essai::Octets octets(data, data + size);
  installer_tables();
  kob::ParametresLot& lot = kob::parametres_lot();
  lot.ucCodeFonct = 51;
  lot.valeurs_calculees = {3, -7};

  kob::essai::ZoneEssai zone = kob::essai::ZoneEssai::decoupee(octets, blocs);
  const kob::ZData in = zone.zdata();
  {
    kob::PositionZData p{};
    uint64_t lg = 0;
    Sortie sortie;
    if (usMANGetAdresseChamp(10, 1, 1, in, &p, &lg) == 0 &&
        kob::usLOTMEFDataOut(lg, nullptr, 0, &sortie.z, in) == 0)
      kob::usLOTSceller(sortie.z, kob::GROUPE_LOT_FSE);
  }
  for (uint8_t type : {uint8_t{1}, uint8_t{2}}) {
    kob::usFICControleCRF(type, in);
    Sortie sortie;
    kob::usFICMEFParamOut(type, in, &sortie.z);
  }
  g_retirer = true;
  installer_tables();
  g_retirer = false;
}

}  // namespace formatage_fuzz

#ifndef FORMATAGE_FUZZ_DANS_LES_TESTS
// The tables' test frame gives the common allocator; the output zones want their blocks zeroed.
void* kob::allouer_zero(uint64_t taille) {
  void* bloc = allouer(taille);
  if (bloc != nullptr) std::memset(bloc, 0, taille);
  return bloc;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  formatage_fuzz::exercer(data, size);
  return 0;
}
#endif
