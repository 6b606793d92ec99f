#pragma once
// Test support of the complementary tariff requests: the test double of tarifosx
// (tests/frameworks/tarif_essai) placed as <API>/lib/tarifosx.framework/tarifosx and loaded by the
// application's loader, its script and call record reached by name, over the act-coding
// fixture's setting (kobosx double, trace window, invoice and card zones kept and restored, the
// zone decoder frameworks/actrules/decodeur_zone.py).
//
//   class MonTest : public essai_zuv::EssaiZUV {};
//   repondre("Tarification", 0, {{3750, {"10001", "texte"}}, {1610, {...}}});
//   echec_allocation(1, 0x0301);           // the first allocation fails
//   EXPECT_EQ(zones_en_cours(), 0);        // every zone handed out was given back
//   appel_zuv(0).requete                   // the request decoded, one line per group
#include <filesystem>
#include <string>
#include <vector>

#include "requetes_vod_essai_test.h"

namespace essai_zuv {

struct AppelZUV {
  std::string fonction;  // "Tarification" or "Assistance"
  char motif = 0;
  int32_t selection = 0;
  std::string octets;   // the request as sent
  std::string requete;  // decoded (one line per group)
};

class EssaiZUV : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    essai_vod::EssaiVOD::SetUp();
    const std::string binaire =
        thelvane::test::dossier_sortie() + "/essais/lib/tarif_essai.framework/Versions/A/tarif_essai";
    thelvane::test::creer_dossiers(kob_.api() + "/lib/tarifosx.framework");
    std::filesystem::create_symlink(binaire, kob_.api() + "/lib/tarifosx.framework/tarifosx");
    zuv_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(zuv_, nullptr);
    zuv<void (*)()>("TarifEssai_Reinitialiser")();
    script_zuv_ = zuv<void (*)(const char*, uint16_t, const uint8_t*, uint64_t)>("TarifEssai_DefinirReponse");
    ASSERT_EQ(Charger_ZUV(), 1);
  }
  void TearDown() override {
    Terminer_ZUV();
    if (zuv_ != nullptr) {
      zuv<void (*)()>("TarifEssai_Reinitialiser")();
      thelvane::plateforme::fermer_bibliotheque(zuv_);
    }
    essai_vod::EssaiVOD::TearDown();
  }

  template <typename F>
  F zuv(const char* nom) const {
    return reinterpret_cast<F>(thelvane::plateforme::symbole(zuv_, nom));
  }

  // Queues an answer of `fonction` ("Tarification", "Assistance"): its groups, or no zone.
  void repondre_zuv(const char* fonction, uint16_t statut, std::initializer_list<thelvane::test::GroupeEssai> g) {
    const std::vector<uint8_t> z = thelvane::test::zone_essai(g);
    static const uint8_t vide = 0;
    script_zuv_(fonction, statut, z.empty() ? &vide : z.data(), z.size());
  }
  void repondre_zuv_octets(const char* fonction, uint16_t statut, const std::string& octets) {
    static const uint8_t vide = 0;
    script_zuv_(fonction, statut,
                octets.empty() ? &vide : reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
  }
  void sans_reponse_zuv(const char* fonction, uint16_t statut) { script_zuv_(fonction, statut, nullptr, 0); }
  // The `rang`-th allocation from the start of the test (from 1) fails with `statut`.
  void echec_allocation(int32_t rang, uint16_t statut) {
    zuv<void (*)(int32_t, uint16_t)>("TarifEssai_EchecAllocation")(rang, statut);
  }
  // Zones handed out and not given back; allocations made; releases of unknown zones (twice).
  int32_t zones_en_cours_zuv() const { return zuv<int32_t (*)()>("TarifEssai_ZonesEnCours")(); }
  int32_t zones_allouees_zuv() const { return zuv<int32_t (*)()>("TarifEssai_ZonesAllouees")(); }
  int32_t liberations_inconnues_zuv() const { return zuv<int32_t (*)()>("TarifEssai_LiberationsInconnues")(); }
  int32_t nombre_appels_zuv() const { return zuv<int32_t (*)()>("TarifEssai_NombreAppels")(); }
  // Call i (from 0) with its request decoded when `decoder_requete`.
  AppelZUV appel_zuv(int32_t i, bool decoder_requete = true) const {
    AppelZUV a;
    const char* f = zuv<const char* (*)(int32_t)>("TarifEssai_AppelFonction")(i);
    if (f == nullptr) return a;
    a.fonction = f;
    a.motif = zuv<char (*)(int32_t)>("TarifEssai_AppelMotif")(i);
    a.selection = zuv<int32_t (*)(int32_t)>("TarifEssai_AppelSelection")(i);
    uint64_t taille = 0;
    const uint8_t* z = zuv<const uint8_t* (*)(int32_t, uint64_t*)>("TarifEssai_AppelZone")(i, &taille);
    a.octets.assign(reinterpret_cast<const char*>(z), taille);
    if (decoder_requete) a.requete = decoder(a.octets);
    return a;
  }

  void* zuv_ = nullptr;

 private:
  void (*script_zuv_)(const char*, uint16_t, const uint8_t*, uint64_t) = nullptr;
};

}  // namespace essai_zuv
