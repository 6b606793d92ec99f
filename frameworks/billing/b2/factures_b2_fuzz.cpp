// libFuzzer harness of what kobosx reads of a caller's invoice and input zones through b2/: the
// location of the FSE and DRE, the controls before a cipher or a signature, the integrity check,
// the record searches and the completion passes over the parts found; the framing and removal of
// the groups not processed, the exclusive sets and the structure walk of an input zone, and the
// fill of a blank part from it. The input's first byte gives up to 7 block cuts (one byte each,
// a block of 1 to 256 bytes, the last block taking the rest); the rest is the zone, each block
// its own exact allocation. Fixed tables are in place; no table row calls a business script.
// Every operation must answer a status and stay inside the blocks.
// The unit tests drive the same function over chosen zones (factures_b2_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "champs_restants.h"
#include "controles_facture.h"
#include "recherches_b2.h"
#include "enregistrements_b2.h"
#include "remplissage_b2.h"
#include "codec_zone.h"
#include "cadre_kob.h"
#include "tables_reference.h"
#include "zone_essai.h"

namespace factures_b2_fuzz {

namespace {

ComGrp t100[] = {{101, 3, 1, 2, 0}, {102, 3, 1, 1, 2}, {130, 3, 0, 1, 3}, {150, 3, 0, 0, 4}};
ComChpGrp t101[] = {{1, 0, 0, 0, 1, 0, 0, 0}, {3, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 2, 0},
                    {3, 0, 0, 0, 1, 0, 3, 0}};
MefDefTypeB2 t210[] = {{{'1', 'A'}, 0, 0, 1, {' ', ' '}, 0, 2, 0},
                       {{'2', 'A'}, 0, 0, 1, {' ', ' '}, 2, 1, 2},
                       {{'2', 'A'}, 0, 0, 1, {' ', ' '}, 0, 1, 3},
                       {{'4', 'D'}, 0, 2, 2, {'4', 'X'}, 1, 1, 4}};
MefDefChpB2 t211[] = {{0x99, 0x99, 3, 5, 1, 0, ' ', 0, 0, 0, 0},
                      {0x99, 0x99, 10, 6, 4, 0, ' ', 0, 1, 0, 0},
                      {0x99, 0x99, 20, 2, 26, 7, ' ', 2, 2, 1, 0},
                      {0x99, 0x99, 120, 9, 3, 0, '0', 0, 0, 0, 0},
                      {0x99, 0x99, 2, 127, 3, 0, ' ', 0, 0, 1, 0}};
ValChpB2 t293[] = {{'1', {'C', '1'}}, {'2', {'C', '2'}}};
char egal[] = "2", sinon[] = "NONNONNON";
MefDefChpB2Cond t213[] = {{102, 1, 0, 1, egal, 0, sinon}, {101, 2, 3, 4, egal, 1, sinon}};
MefResteB2 t260[] = {{{'1', 'A'}, 0, 1, 1, 0}, {{'2', 'A'}, 1, 1, 0, 1}, {{'4', 'D'}, 1, 1, 1, 2},
                     {{'5', 'A'}, 0, 0, 1, 3}};
MefResteChpB2 t261[] = {{0x99, 0x99, 40, 6, 4, 'X'}, {0x99, 0x99, 120, 7, 2, '0'},
                        {0x99, 0x99, 1, 8, 3, 'Y'}};
ChpB2MajSecur t262[] = {{'1', 'S', 1, 100}};
MefChpActeDet t280[] = {{0x99, {'1', 'A'}, 2, 9, {'4', 'D'}, 2, 5, 40, ' ', 3, 30, 0}};
ComGrpNonTrt t102[] = {{900, 999}};
CtlFamillePS t240[] = {{1, 1, 1, 0, 0}};
CtlHyperGrp t241[] = {{101, 1, 1, 2, 0}};
CtlSuperGrp t242[] = {{101, 1, 1, 2, 0}, {130, 0, 9, 2, 2}};
CtlGrp t243[] = {{101, 1, 1, 0}, {102, 0, 1, 0}, {130, 1, 1, 0}, {150, 0, 1, 0}};
CtlGrpExcl t244[] = {{139, 1, 2, 1, 0}};
uint16_t t245[] = {102, 0};
CtlGrpIncomp t256[] = {{140, 0}, {141, 0}};
CtlGrpDetObl t257[] = {{150, 130, 0}};

bool g_retirer = false;

// Puts the rows in place, or (g_retirer) takes the table away again.
template <class T, std::size_t N>
void installer(T*& tableau, uint16_t& nombre, T (&lignes)[N]) {
  tableau = g_retirer ? nullptr : lignes;
  nombre = g_retirer ? 0 : static_cast<uint16_t>(N);
}

void installer_tables() {
  installer(g_stComGrp, g_usNbComGrp, t100);
  installer(g_stComChpGrp, g_usNbComChpGrp, t101);
  installer(g_stMefDefTypeB2, g_usNbMefDefTypeB2, t210);
  installer(g_stMefDefChpB2, g_usNbMefDefChpB2, t211);
  installer(g_stMefCRL2Val, g_usNbMefCRL2Val, t293);
  installer(g_stMefDefChpB2Cond, g_usNbMefDefChpB2Cond, t213);
  installer(g_stMefResteB2, g_usNbResteB2, t260);
  installer(g_stMefResteChpB2, g_usNbResteChpB2, t261);
  installer(g_stChpB2MajSecur, g_usNbChpB2MajSecur, t262);
  installer(g_stMefChpActeDet, g_usNbChpActeDet, t280);
  installer(g_stComGrpNonTrt, g_usNbComGrpNonTrt, t102);
  installer(g_stCtlFamillePS, g_usNbCtlFamillePS, t240);
  installer(g_stCtlHyperGrp, g_usNbCtlHyperGrp, t241);
  installer(g_stCtlSuperGrp, g_usNbCtlSuperGrp, t242);
  installer(g_stCtlGrp, g_usNbCtlGrp, t243);
  installer(g_stCtlGrpExcl, g_usNbCtlGrpExcl, t244);
  installer(g_usCtlGrpObl, g_usNbCtlGrpObl, t245);
  installer(g_stCtlGrpIncomp, g_usNbCtlGrpIncomp, t256);
  installer(g_stCtlGrpDetObl, g_usNbCtlGrpDetObl, t257);
  g_stTypesB2ACreer = nullptr;
  g_usNbTypesB2ACreer = 0;
}

// The parts of one invoice group: controls, integrity, searches and the completion passes over
// a copy of its records.
void exercer_partie(kob::ZData z, uint16_t groupe, kob::PositionZData champ2, uint64_t lg) {
  kob::PositionZData pg{};
  uint16_t rang = 0;
  if (usMANGetCompteurGroupe(groupe, 1, z, &pg, &rang) == 0)
    for (uint8_t usage = 1; usage <= 3; ++usage) {
      uint8_t* copie = nullptr;
      uint64_t l = 0;
      kob::usControleGpeFact_Chif_AjSig(usage, z, pg, &copie, &l);
      std::free(copie);
    }
  kob::usEstFactIntegre(groupe == kob::GROUPE_FSE ? '1' : '2', z, champ2, lg);
  kob::PositionZData p = champ2;
  kob::usRechercheTypeB2(z, lg, "5A", &p);
  p = champ2;
  kob::usRechercheTypeB2SansCompl(z, lg, '4', &p);
  uint8_t flux = 0;
  kob::usCS_lireTypeFluxFact(z, champ2, &flux);
  kob::usFSEMajChampsB2Restants(1, '1', '1', champ2, lg, z);
  kob::usFSEMajChampB2ActeDet(champ2, lg, 1, z);
}

}  // namespace

void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::size_t n = data[0] & 7;
  ++data;
  --size;
  const std::vector<uint64_t> blocs = kob::essai::coupes_du_harnais(n, data, size);
  const kob::essai::Octets octets(data, data + size);
  installer_tables();

  {
    kob::essai::ZoneEssai zone = kob::essai::ZoneEssai::decoupee(octets, blocs);
    kob::ZData z = zone.zdata();
    uint8_t type = 0;
    kob::PositionZData pf{}, pd{};
    uint64_t lf = 0, ld = 0;
    if (kob::usRechercheFSE_DRE(z, &type, &pf, &lf, &pd, &ld) == 0) {
      if (type == '1' || type == '3') exercer_partie(z, kob::GROUPE_FSE, pf, lf);
      if (type == '2' || type == '3') exercer_partie(z, kob::GROUPE_DRE, pd, ld);
    }
  }
  {
    kob::essai::ZoneEssai zone = kob::essai::ZoneEssai::decoupee(octets, blocs);
    usGTMAZPresenceGrpIncomp();
    usGTMAZPresenceGrpDetObl();
    kob::usFSEControlerGrpExcl(0, zone.zdata());
    kob::usFSEControlerStructureFSE(0, zone.zdata());
    // A blank part of 1A, 2A, 4A, 4D, 4D, 5A filled from the zone.
    kob::essai::Octets vierge(6 * 128, ' ');
    const char* ids[] = {"1A", "2A", "4A", "4D", "4D", "5A"};
    for (int i = 0; i < 6; ++i) {
      vierge[i * 128] = static_cast<uint8_t>(ids[i][0]);
      vierge[i * 128 + 35] = static_cast<uint8_t>(ids[i][1]);
    }
    kob::essai::ZoneEssai part = kob::essai::ZoneEssai::decoupee(vierge, {200, 568});
    kob::usFSEMajB2AvecDataIn(0, 1, '1', {0, 0}, vierge.size(), zone.zdata(), part.zdata());
  }
  {
    std::vector<uint8_t> copie(octets);
    uint64_t lg = copie.size();
    if (kob::usCTRetirerGroupesNonTraites(copie.data(), &lg) == 0 && lg > copie.size()) std::abort();
  }
  g_retirer = true;
  installer_tables();
  g_retirer = false;
}

}  // namespace factures_b2_fuzz

#ifndef FACTURES_B2_FUZZ_DANS_LES_TESTS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  factures_b2_fuzz::exercer(data, size);
  return 0;
}
#endif
