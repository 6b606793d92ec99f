#pragma once
// Test support of formatage/: the real frame with the built siblings bound, the norm's tables
// loaded, the norm's data dictionary in the common services, the scripts of modules "factb2"
// and "formatage" of fixtures/scripts/kobosx, and the framework marked initialised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadre_operation.h"
#include "codec_zone.h"
#include "cycle_vie.h"
#include "essai_b2.h"
#include "essai_recherches.h"
#include "jsapi.h"
#include "pont_script.h"
#include "support_test.h"

namespace kob::test {

class Formatage : public TablesNorme {
 protected:
  void SetUp() override {
    TablesNorme::SetUp();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, {"factb2", "formatage"}));
    thelvane::test::ecrire_fichier(
        (racine_ / "tables") + "/tablebin.smc",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/norme/tablebin.smc"));
    ASSERT_EQ(KOB_LIE(MC_usInitLIB)(nullptr, nullptr), 0);
    etat_initialisation().usEtatInitialisation = KOB_OK;
    ASSERT_EQ(appeler("EssaiFormatage", 0, 0), 0);
    ASSERT_EQ(appeler("EssaiRegler", 1, 0), 0);
  }
  void TearDown() override {
    etat_initialisation().usEtatInitialisation = KOB_ERR_NON_INITIALISE;
    KOB_LIE(MC_usTermLIB)();
    scripts_.arreter();
    TablesNorme::TearDown();
  }

  // A script function of the tests called with two integers; its integer result.
  int appeler(const char* nom, int a, int b) {
    const kob::EnvironnementScripts& env = environnement_scripts();
    jsval args[2] = {INT_TO_JSVAL(a), INT_TO_JSVAL(b)};
    jsval r = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, nom, 2, args, &r)) return -99;
    return JSVAL_IS_INT(r) ? JSVAL_TO_INT(r) : -98;
  }
  // Sets a steering value of the formatting scripts (its rank in ESSAI_CHAMPS, from 1).
  void regler(int quoi, int valeur) { ASSERT_EQ(appeler("EssaiFormatage", quoi, valeur), 0); }
  // Sets a text steering value (the skeleton text).
  void regler_texte(const std::string& texte) {
    const kob::EnvironnementScripts& env = environnement_scripts();
    jsval args[2] = {INT_TO_JSVAL(3),
                     STRING_TO_JSVAL(KOB_LIE(JS_NewStringCopyZ)(env.contextJS, texte.c_str()))};
    jsval r = JSVAL_VOID;
    ASSERT_TRUE(KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, "EssaiFormatage", 2,
                                             args, &r));
  }
  // What the scripts recorded, as integers (-1 past the end; texts are not integers: -98).
  int lu(int i) { return appeler("EssaiFormatageLu", i, 0); }

  thelvane::test::RacineTemporaire racine_;
  EnvironnementScripts scripts_;
};

// The steering values of fixtures/scripts/kobosx/formatage.js, by rank.
enum Reglage {
  STATUT_SQUELETTE = 1, ECART_TAILLE, TEXTE, NB_FSE, STATUT_MAJ, SANS_SORTIE_MAJ,
  STATUT_REMPLACANT, STATUT_CERTIF, STATUT_TYPE_LOT, LOT_FSE, CODE_LOT, NB_CALCULES,
  STATUT_CTRL_B2, STATUT_MEF_LOT, STATUT_ZONE_IN, TYPE_FICHIER, STATUT_VOLUME,
  STATUT_MEF_FICHIER, LANCE_SQUELETTE,
};

// The bytes of field `champ` of occurrence `occ` of a group of a zone; empty when absent.
inline bool lire_champ(const Octets& zone, uint16_t groupe, uint16_t occ, uint8_t champ,
                       Octets* valeur) {
  Octets copie = zone;
  uint8_t* bloc = copie.data();
  uint64_t taille = copie.size();
  const ZData z{1, &bloc, &taille};
  PositionZData p{};
  uint64_t n = 0;
  if (usMANGetAdresseChamp(groupe, occ, champ, z, &p, &n) != KOB_OK) return false;
  valeur->assign(copie.begin() + static_cast<long>(p.szPosDansMatrice),
                 copie.begin() + static_cast<long>(p.szPosDansMatrice + n));
  return true;
}

inline Octets champ_de(const Octets& zone, uint16_t groupe, uint8_t champ, uint16_t occ = 1) {
  Octets v;
  EXPECT_TRUE(lire_champ(zone, groupe, occ, champ, &v)) << groupe << "/" << int(champ);
  return v;
}

// The identifiers ("2A"...) of the records of a part.
inline std::vector<std::string> types_b2(const Octets& partie) {
  std::vector<std::string> t;
  for (std::size_t i = 0; i + LG_B2 <= partie.size(); i += LG_B2)
    t.push_back(std::string{static_cast<char>(partie[i]),
                            static_cast<char>(partie[i + POS_COMPLEMENT_B2])});
  return t;
}

// Rows of a table put in place of the loaded ones while it lives, which come back after.
template <class T>
class EnPlaceDuChargement {
 public:
  EnPlaceDuChargement(T*& tableau, uint16_t& nombre, std::vector<T> lignes)
      : tableau_(tableau), nombre_(nombre), avant_(tableau), nombre_avant_(nombre),
        lignes_(std::move(lignes)) {
    tableau_ = lignes_.data();
    nombre_ = static_cast<uint16_t>(lignes_.size());
  }
  ~EnPlaceDuChargement() {
    tableau_ = avant_;
    nombre_ = nombre_avant_;
  }
  EnPlaceDuChargement(const EnPlaceDuChargement&) = delete;
  EnPlaceDuChargement& operator=(const EnPlaceDuChargement&) = delete;

 private:
  T*& tableau_;
  uint16_t& nombre_;
  T* avant_;
  uint16_t nombre_avant_;
  std::vector<T> lignes_;
};

// The project's default integrity key, in hexadecimal.
inline const std::string CLE_DEFAUT =
    "dfe53f45664cd108649790366b04ad64f41a6966975cf2abdbc86951ed48a327";

}  // namespace kob::test
