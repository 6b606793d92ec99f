// libFuzzer harness of the invoice translation's engine over the B2 records it reads. The
// input's first 199 bytes are the complement block, the rest the records (not cut to whole
// records). A small norm of translation tables is in place during the run (no script
// assignment): the sizing scan, the skeleton in a block of exactly the size it gives, and the
// filling; a success must leave the data inside the block and every group decodable. The unit
// tests drive the same function over their seeds (traduction_fse_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_zone.h"
#include "tables_reference.h"
#include "traduction_fse.h"

namespace traduction_fse_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

// Groups 50 (CRL, 1 field of 71), 51 (3 fields), 1600, 1720, 1700 (3 fields), 1900 (2 fields);
// tests on "1A" (once), "4A" (an act whose code is not blank: 1600 and 1720) and "4S" (1700
// appended, and once a 1720 inserted before the first); 1700 of kind 6 moves the record cursor,
// 1720 takes sub-indexes; assignments of types 0, 1, 3, 4 and 9 from the blocks and the records.
struct Norme {
  std::vector<ComGrp> t100 = {{50, 9, 1, 1, 0},   {51, 9, 1, 3, 1},    {1600, 9, 0, 3, 4},
                              {1720, 9, 0, 3, 7}, {1700, 9, 0, 3, 10}, {1900, 9, 1, 2, 13}};
  std::vector<ComChpGrp> t101 = std::vector<ComChpGrp>(15, ComChpGrp{6, 0, 12, 2, 0, 0, 0, 0});
  std::vector<TrdGrp> t600 = {{50, 1, 1, 1, 1, 0},   {51, 1, 2, 0, 3, 1},   {1600, 1, 3, 0, 2, 4},
                              {1720, 1, 3, 0, 1, 6}, {1720, 2, 3, 0, 1, 7}, {1700, 1, 6, 0, 1, 8},
                              {1900, 1, 1, 3, 1, 9}};
  std::vector<TrdTst> t601 = {{{'1', 'A'}, 51, 0, 0, 1, 0, 1, 0},
                              {{'4', 'A'}, 1600, 0, 0, 0, 0, 1, 1},
                              {{'4', 'A'}, 1720, 0, 0, 0, 0, 1, 1},
                              {{'4', 'S'}, 1700, 0, 0, 0, 0, 1, 2},
                              {{'4', 'S'}, 1720, 0, 1, 1, 0, 0, 3}};
  std::vector<uint8_t> t602 = {0, 1, 2};
  std::vector<TrdCond> t603 = {{0, 1, 1, 0, 1}, {1, 5, 1, 1, 0}, {35, 1, 3, 6, 1}};
  std::vector<uint8_t> t604 = {'1', ' ', ' ', ' ', ' ', ' ', 'A', 'S', 'M'};
  std::vector<TrdAff> t605 = {{1, 1, {' ', ' '}, 0, 71, 0},   {1, 1, {' ', ' '}, 72, 9, 1},
                              {4, 1, {' ', ' '}, 81, 6, 2},   {9, 1, {' ', ' '}, 150, 8, 3},
                              {1, 3, {'4', 'A'}, 1, 5, 2},    {3, 3, {'4', 'A'}, 6, 8, 3},
                              {1, 3, {'4', 'A'}, 100, 12, 2}, {0, 3, {'4', 'S'}, 0, 3, 2},
                              {1, 3, {'4', 'A'}, 119, 9, 3},  {1, 3, {'5', 'A'}, 99, 1, 1}};

  void installer() {
    g_stComGrp = t100.data();
    g_usNbComGrp = static_cast<uint16_t>(t100.size());
    g_stComChpGrp = t101.data();
    g_usNbComChpGrp = static_cast<uint16_t>(t101.size());
    g_stTrdGrp = t600.data();
    g_usNbTrdGrp = static_cast<uint16_t>(t600.size());
    g_stTrdTst = t601.data();
    g_usNbTrdTst = static_cast<uint16_t>(t601.size());
    g_aucTrdNumCond = t602.data();
    g_usNbTrdNumCond = static_cast<uint16_t>(t602.size());
    g_stTrdCond = t603.data();
    g_usNbTrdCond = static_cast<uint16_t>(t603.size());
    g_aucTrdValElem = t604.data();
    g_usNbTrdValElem = static_cast<uint16_t>(t604.size());
    g_stTrdAff = t605.data();
    g_usNbTrdAff = static_cast<uint16_t>(t605.size());
  }
  static void retirer() {
    g_stComGrp = nullptr;
    g_stComChpGrp = nullptr;
    g_stTrdGrp = nullptr;
    g_stTrdTst = nullptr;
    g_aucTrdNumCond = nullptr;
    g_stTrdCond = nullptr;
    g_aucTrdValElem = nullptr;
    g_stTrdAff = nullptr;
    g_usNbComGrp = g_usNbComChpGrp = g_usNbTrdGrp = g_usNbTrdTst = 0;
    g_usNbTrdNumCond = g_usNbTrdCond = g_usNbTrdValElem = g_usNbTrdAff = 0;
  }
};

std::vector<uint8_t> champ(const std::vector<uint8_t>& v) {
  std::vector<uint8_t> c;
  uint8_t code[8];
  uint8_t n = 0;
  usMANCodeLongueur(v.size(), code, &n);
  c.assign(code, code + n);
  c.insert(c.end(), v.begin(), v.end());
  return c;
}

}  // namespace

// The status of the translation (0xFFFF when it could not be sized).
kob::Statut exercer(const uint8_t* data, std::size_t size) {
  constexpr std::size_t LG_COMPLEMENT = 199;
  std::vector<uint8_t> complement(LG_COMPLEMENT, ' ');
  const std::size_t tete = size < LG_COMPLEMENT ? size : LG_COMPLEMENT;
  std::copy(data, data + tete, complement.begin());
  const std::vector<uint8_t> enr(data + tete, data + size);
  std::vector<uint8_t> contenu = champ(complement);
  const std::vector<uint8_t> org = champ(std::vector<uint8_t>(9, ' ')), b2 = champ(enr);
  contenu.insert(contenu.end(), org.begin(), org.end());
  contenu.insert(contenu.end(), b2.begin(), b2.end());
  std::vector<uint8_t> travail = {0, 150};
  const std::vector<uint8_t> groupe = champ(contenu);
  travail.insert(travail.end(), groupe.begin(), groupe.end());
  uint8_t* bloc = travail.data();
  uint64_t taille = travail.size();
  const kob::ZData entree{1, &bloc, &taille};

  Norme norme;
  norme.installer();
  kob::parametres_trd() = {150, 1, 2, 3, 50, 71};
  uint64_t capacite = 0;
  const kob::Statut s = kob::usMEMCalculeTailleSortieTRD(entree, &capacite);
  kob::Statut r = s != kob::KOB_OK ? s : kob::KOB_ERR_ZONE;
  if (s == kob::KOB_OK && capacite > 0 && capacite < (1u << 20)) {
    std::vector<uint8_t> sortie(capacite);
    kob::SortieTRD o{sortie.data(), capacite, 0};
    r = kob::usTRDCreerSqueletteGroupesOut(entree, o);
    if (r == kob::KOB_OK) r = kob::usTRDRenseignerGroupesZeroUn(entree, o);
    if (r == kob::KOB_OK) r = kob::usTRDRenseignerSuperGroupes(entree, o);
    exiger(o.fin <= capacite);
    if (r == kob::KOB_OK && o.fin > 0) {
      uint8_t* b = sortie.data();
      uint64_t fin = o.fin;
      const kob::ZData vue{1, &b, &fin};
      kob::PositionZData p{};
      uint16_t id = 0;
      uint64_t parcourus = 0;
      for (uint8_t premier = 1; usMANAvanceDebutGroupeSuivant(vue, premier, &p, &id) == 0;
           premier = 0)
        ++parcourus;
      exiger(parcourus > 0);
    }
  }
  Norme::retirer();
  return r;
}

}  // namespace traduction_fse_fuzz

#ifndef TRADUCTION_FSE_FUZZ_DANS_LES_TESTS
// The norm of the harness has no script assignment.
kob::Statut kob::usSCRIPT_TRDAffectSpecif(uint16_t, uint8_t, uint8_t, uint8_t, const uint8_t*,
                                          uint8_t, std::string*) {
  return kob::KOB_ERR_ZONE;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  traduction_fse_fuzz::exercer(data, size);
  return 0;
}
#endif
