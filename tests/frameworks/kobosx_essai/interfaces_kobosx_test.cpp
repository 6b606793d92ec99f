// The application binds kobosx's entry points by name and calls each through a pointer type of
// its own table (kobosx_fonctions.h); the compiler never sees both sides of such a call. Here it
// does: every entry point the application binds, as kobosx declares it, must be callable through
// the application's type. A difference there does not fail any build: the call passes its
// arguments in the wrong places (a zone's address read as a list of zones, a length read as an
// address) and the framework reads or writes memory it was never given. The rule of
// call-compatibility is in interfaces_kobosx.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "interfaces_kobosx.h"
#include "kobosx_fonctions.h"

// kobosx's public headers, one for each entry point the application binds.
#include "allocation_kob.h"
#include "chiffrement.h"
#include "formatage_factures.h"
#include "formatage_fichier.h"
#include "formatage_lot.h"
#include "initialisation_kob.h"
#include "securisation_facture.h"
#include "services_attendus.h"
#include "signature_facture_cps.h"
#include "signature_lot_cps.h"
#include "signature_orbile.h"
#include "trace_kob.h"
#include "traduction_arl.h"
#include "traduction_fse.h"

namespace {

using namespace interfaces_kobosx;

// The rule itself, on the shapes that matter.
using Lot_t = uint16_t (*)(int16_t, const uint8_t*, uint64_t, uint16_t*);
static_assert(appelable_v<Lot_t, uint16_t (*)(int16_t, const uint8_t*, uint64_t, uint16_t*)>);
static_assert(appelable_v<Lot_t, uint16_t (*)(uint16_t, uint8_t*, unsigned long, int16_t*)>);
// A zone given where a list of zones is taken, and a length where a list of lengths is taken.
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, uint8_t**, uint64_t*, uint16_t*)>);
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, uint8_t**, uint64_t, uint16_t*)>);
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, const uint8_t*, uint64_t*, uint16_t*)>);
// Sizes, counts, return types.
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, const uint8_t*, uint32_t, uint16_t*)>);
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, const uint8_t*, uint64_t, uint32_t*)>);
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, const uint8_t*, uint64_t)>);
static_assert(!appelable_v<Lot_t, uint16_t (*)(int16_t, const uint8_t*, uint64_t, uint16_t*, int)>);
static_assert(!appelable_v<Lot_t, void (*)(int16_t, const uint8_t*, uint64_t, uint16_t*)>);
static_assert(!appelable_v<Lot_t, uint32_t (*)(int16_t, const uint8_t*, uint64_t, uint16_t*)>);
static_assert(!appelable_v<uint16_t (*)(double), uint16_t (*)(uint64_t)>);
// The one-byte situation goes as char or as uint8_t; an address of a zone as void**.
static_assert(appelable_v<uint16_t (*)(char), uint16_t (*)(uint8_t)>);
static_assert(appelable_v<uint16_t (*)(void**, uint64_t), uint16_t (*)(uint8_t**, uint64_t)>);
static_assert(!appelable_v<uint16_t (*)(void**, uint64_t), uint16_t (*)(uint8_t*, uint64_t)>);

// Every entry point of kobosx that the application binds, with the type it binds it with (those
// of the outside signatures come from their own unit).
std::vector<Liaison> liaisons() {
  std::vector<Liaison> l = {
      LIAISON(KOB_InitLIB2, KOB_InitLIB2_t),
      LIAISON(KOB_TermLIB, KOB_TermLIB_t),
      LIAISON(KOB_InitTrace, KOB_InitTrace_t),
      LIAISON(KOB_AllouerZoneMem, KOB_AllouerZoneMem_t),
      LIAISON(KOB_LibererZoneMem, KOB_LibererZoneMem_t),
      LIAISON(KOB_LireConfig, KOB_LireConfig_t),
      LIAISON(KOB_LireCartePS, KOB_LireCartePS_t),
      LIAISON(KOB_LireDroitsOrbile, KOB_LireDroitsOrbile_t),
      LIAISON(KOB_FormaterFactures, KOB_FormaterFactures_t),
      LIAISON(KOB_ChiffrerFacture, KOB_ZoneVersZone_t),
      LIAISON(KOB_SignerFactureOrbile, KOB_SignerFactureOrbile_t),
      LIAISON(KOB_SignerFactureCPS, KOB_SignerFactureCPS_t),
      LIAISON(KOB_SecuriserFacture, KOB_SecuriserFacture_t),
      LIAISON(KOB_FormaterLot, KOB_FormaterLot_t),
      LIAISON(KOB_SignerLotCPS, KOB_SignerLotCPS_t),
      LIAISON(KOB_FormaterFichier, KOB_ZoneVersZone_t),
      LIAISON(KOB_TraduireARL, KOB_TraduireARL_t),
      LIAISON(KOB_LireDateLecteur, KOB_DateLecteur_t),
      LIAISON(KOB_MajDateLecteur, KOB_DateLecteur_t),
      LIAISON(KOB_IdentifierTLA, KOB_IdentifierTLA_t),
      LIAISON(KOB_ChargerDonneesTLA, KOB_ChargerTLA_t),
      LIAISON(KOB_ChargerAppli, KOB_ChargerTLA_t),
      LIAISON(KOB_ChargerFacturesPdT, KOB_ChargerFacturesPdT_t),
      LIAISON(KOB_DechargerFacturesPdT, KOB_DechargerFacturesPdT_t),
      LIAISON(KOB_DechargerBeneficiaires, KOB_DechargerTLA_t),
      LIAISON(KOB_DechargerFSETLA, KOB_DechargerTLA_t),
      LIAISON(KOB_TraduireFSE, KOB_ZoneVersZone_t),
      LIAISON(KOB_EffacerTLA, KOB_EffacerTLA_t),
  };
  const std::vector<Liaison> externes = liaisons_signature_externe();
  l.insert(l.end(), externes.begin(), externes.end());
  return l;
}

TEST(InterfacesKobosx, ChaqueFonctionLieeSAppelleParLeTypeDeLApplication) {
  for (const Liaison& l : liaisons())
    EXPECT_TRUE(l.appelable) << l.nom << ": kobosx's parameters differ from the application's type";
}

// The list above follows the entry points the application binds: the test double of kobosx
// exports exactly those (its export list), so a new one bound there and not checked here fails.
TEST(InterfacesKobosx, ToutesLesFonctionsLieesSontVerifiees) {
  std::ifstream exports(KOBOSX_ESSAI_EXPORTS);
  ASSERT_TRUE(exports) << KOBOSX_ESSAI_EXPORTS;
  std::set<std::string> verifiees;
  for (const Liaison& l : liaisons()) verifiees.insert(l.nom);
  std::set<std::string> liees;
  std::string ligne;
  while (std::getline(exports, ligne))
    if (ligne.rfind("KOB_", 0) == 0) liees.insert(ligne);
  EXPECT_EQ(liees, verifiees);
}

}  // namespace
