// The patient card's administrative data check when no card is present, over the test double of
// libpelv (tests/frameworks/pelv_essai) at the application folder's libpelv.dylib answering the
// presence status 0x8001, which no card on the reader rig gives. Whatever is stored and whatever
// the test mode, nothing passes. The checks with a card, over the real library, are in
// carte_virtuelle_banc_test.cpp.
#include <string>

#include "assertions_cps.h"
#include "carte_virtuelle_essai_test.h"

namespace {

class CarteVirtuelle : public essai_carte_virtuelle::EssaiCarteVirtuelle {
 protected:
  void SetUp() override {
    const std::string binaire =
        thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/Versions/A/pelv_essai";
    handle_ = thelvane::plateforme::ouvrir_bibliotheque(binaire);
    ASSERT_NE(handle_, nullptr) << "target pelv_essai";
    presence_ = reinterpret_cast<void (*)(uint16_t, const char*, uint8_t)>(
        thelvane::plateforme::symbole(handle_, "PelvEssai_DefinirPresence"));
    charger(binaire);
  }
  void TearDown() override {
    EssaiCarteVirtuelle::TearDown();
    thelvane::plateforme::fermer_bibliotheque(handle_);
  }

  void* handle_ = nullptr;
  void (*presence_)(uint16_t, const char*, uint8_t) = nullptr;
};

TEST_F(CarteVirtuelle, without_a_card_present_nothing_passes_the_serial_number_check) {
  struct Cas {
    const char* stockee;  // Numéro_série
    bool virtuelle;       // card-system test mode with a virtual card named
  };
  for (const Cas& c : {Cas{"7890", false}, Cas{"7890", true}}) {
    SCOPED_TRACE(c.virtuelle ? "virtuelle" : "carte");
    presence_(0x8001, "1234567890", 0);
    serie_stockee(c.stockee);
    mode_test(c.virtuelle);
    EXPECT_EQ(ControlerCarteOrbileMedicoAdm(), 0);
  }
}

}  // namespace
