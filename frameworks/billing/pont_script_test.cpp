// The script bridge against the real script host and engine: the business scripts of
// fixtures/scripts/kobosx (built into scripts.kob, signed with the test key) answer the sizes the
// framework asks for.
#include "pont_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadre_kob.h"
#include "essai_kob.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "jsapi.h"
#include "korum.h"
#include "support_test.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

namespace {

// The framework's script environment as its initialisation makes it: the script host started
// from korum.ini, one environment, the module "taille" of scripts.kob run in it.
class PontScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, "taille"));
  }
  void TearDown() override {
    scripts_.arreter();
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
};

TEST_F(PontScript, the_script_answers_the_size_or_the_status_asked_for) {
  struct Cas {
    const char* nom;
    uint64_t indication;
    kob::Statut attendu;
    uint64_t taille;  // 77: left as it was
  };
  for (const Cas& c : {
           Cas{"a size", 1, 0, 4096},
           Cas{"the script's status", 3, 3, 77},
           Cas{"a script that throws", 5, 0xFFFF, 77},
           Cas{"a size that is no integer", 7, 0xFFFF, 77},
           Cas{"a status that is no integer", 9, 0xFFFF, 77},
           // The script receives the code and the whole hint.
           Cas{"the largest hint", 65535, 0, 24 * 100000 + 65535},
           Cas{"a hint that does not fit 16 bits", 65536, 0xF802, 77},
           Cas{"a hint of 70000", 70000, 0xF802, 77},
       }) {
    SCOPED_TRACE(c.nom);
    uint64_t taille = 77;
    EXPECT_EQ(kob::usScriptCalculerTailleSortie(24, c.indication, &taille), c.attendu);
    EXPECT_EQ(taille, c.taille);
  }
}

TEST_F(PontScript, sizes_and_allocates_an_output_through_the_script) {
  uint8_t* blocs[1] = {};
  uint64_t tailles[1] = {};
  kob::ZData zone{1, blocs, tailles};
  ASSERT_EQ(kob::usMEMCalculeEtAlloueZoneSortie(24, 1, &zone), 0);
  EXPECT_EQ(tailles[0], 4096u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blocs[0]), 4096), std::string(4096, '\0'));
  kob::usMEMLibererZone(&zone);
  // A script failure is not a size of 0: its status comes back.
  zone.sNbZData = 1;
  EXPECT_EQ(kob::usMEMCalculeEtAlloueZoneSortie(24, 5, &zone), 0xFFFF);
  EXPECT_EQ(kob::usMEMCalculeEtAlloueZoneSortie(24, 3, &zone), 3);
  EXPECT_EQ(blocs[0], nullptr);
}

TEST_F(PontScript, an_environment_without_the_function_gives_an_error_status) {
  JSRuntime* rt = nullptr;
  JSContext* cx = nullptr;
  JSObject* global = nullptr;
  ASSERT_EQ(KOB_LIE(MS_usInitialiserEnvironnement)(1 << 20, &rt, &cx, &global), 0);
  kob::environnement_scripts() = {cx, global};
  uint64_t taille = 77;
  EXPECT_EQ(kob::usScriptCalculerTailleSortie(24, 1, &taille), 0xFFFF);
  EXPECT_EQ(taille, 77u);
  KOB_LIE(MS_usLibererEnvironnement)(rt, cx, global);
}

TEST_F(PontScript, registers_a_buffer_as_a_script_zone_and_gives_back_a_number_it_cannot_use) {
  uint8_t facture[] = {'F', 'S', 'E'};
  uint16_t numero = 0;
  JSObject* objet = nullptr;
  ASSERT_EQ(kob::usScriptInitialiserZoneMemoire(facture, sizeof facture, 1, "Facture", &numero,
                                                &objet),
            0);
  EXPECT_LT(numero, 100);
  EXPECT_NE(objet, nullptr);
  size_t taille = 0;
  uint8_t* tampon = nullptr;
  EXPECT_EQ(KOB_LIE(MC_pucLireBuffer)(numero, &taille, &tampon), 0);
  EXPECT_EQ(tampon, facture);
  EXPECT_EQ(taille, sizeof facture);
  EXPECT_EQ(KOB_LIE(MC_usLibererZoneMemoire)(numero), 0);

  // A null buffer makes neither a zone nor an object.
  objet = nullptr;
  EXPECT_EQ(kob::usScriptInitialiserZoneMemoire(nullptr, 3, 1, "Facture", &numero, &objet),
            0xF802);
  EXPECT_EQ(objet, nullptr);

  // A definition that fails releases its zone: 150 failures leave the 100 numbers free.
  for (int i = 0; i < 150; ++i) {
    numero = 0;
    ASSERT_EQ(kob::usScriptInitialiserZoneMemoire(facture, sizeof facture, 1, nullptr, &numero,
                                                  &objet),
              0xF802);
    EXPECT_EQ(numero, 0xFF);
  }
  ASSERT_EQ(kob::usScriptInitialiserZoneMemoire(facture, sizeof facture, 0, "ZoneEntree", &numero,
                                                &objet),
            0);
  EXPECT_EQ(KOB_LIE(MC_usLibererZoneMemoire)(numero), 0);
}

}  // namespace
