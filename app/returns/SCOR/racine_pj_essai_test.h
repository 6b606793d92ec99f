#pragma once
// Test support of the attachment batches' formation and their CD-ROM export: the application
// folder of racine_lots_test.h with the attachment directory "PJ" declared in the main profile,
// the clock standing still at 2026-12-16 10:20:30 UTC, the attachment histories' cache writing
// through the histories, and the invoice image written into the invoice folder.
#include <cstdint>
#include <string>

#include "espace_facture.h"
#include "heure_fixe_test.h"
#include "historique_pj.h"
#include "pieces_jointes_historique.h"
#include "racine_lots_test.h"

namespace thelvane::test {

// 2026-12-16 10:20:30 UTC.
inline constexpr int64_t kInstantPJ = 1797416430;
// The batch formed at that instant.
inline constexpr char kLotScans[] = "123456789-ENTSCANORDO-2026121610203000001";
// Practitioner 12345678 (identifier), scheme 01, fund 123 in characters 12 to 16.
inline constexpr char kRegroupPJ[] = "12345678XXX01123";

struct RacinePJ : RacineLots {
  HeureFixeUtc heure{kInstantPJ};
  std::string pj;
  CacheHistoriquePJ_Fonction cache_avant_ = nullptr;

  void SetUp() override {
    RacineLots::SetUp();
    pj = racine / "PJ";
    creer_dossiers(pj);
    ecrire("R\xE9pertoires", "PJ", pj.c_str());
    cache_avant_ = CacheHistoriquePJ_Installer(CacheHistoriquePJ_Remplacer);
  }
  void TearDown() override {
    CacheHistoriquePJ_Installer(cache_avant_);
    RacineLots::TearDown();
  }

  void ecrire(const char* section, const char* cle, const char* v,
              const char* fichier = Chemin_ProfilPrincipal()) {
    WritePrivateProfileString(section, cle, v, fichier);
    Ini_ViderSiModifie(fichier);
  }

  // The invoice image that `remplir` fills, written into the invoice folder; the zones are
  // emptied again and the main ones selected.
  template <class Remplir>
  void image_facture(Remplir remplir) {
    ZonesFacture_SelectionnerSecondaires();
    ZonesFacture& z = ZonesFacture_Courantes();
    ZonesFacture_Vider(z);
    remplir(z);
    ASSERT_EQ(FichierInf_Ecrire(fse().c_str()), 1);
    ZonesFacture_Vider(z);
    ZonesFacture_SelectionnerPrincipales();
  }
};

}  // namespace thelvane::test
