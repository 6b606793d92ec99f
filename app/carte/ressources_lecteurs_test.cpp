// The check that swaps the two reader resources when the CPS card sits in the patient-card
// reader, over the PKCS#11 module stand-in with two readers.
#include <gtest/gtest.h>

#include <string>

#include "configuration_demarrage.h"
#include "cps_pkcs11.h"
#include "essai_cps_test.h"
#include "fenetres_texte.h"
#include "profils.h"

namespace {

class RessourcesLecteurs : public essai_cps::ModuleCps {
 protected:
  static void ecrire(const char* cle, const char* valeur) {
    WritePrivateProfileString("KORUM-Orbile", cle, valeur, Chemin_ProfilPrincipal());
  }
  static std::string lire(const char* cle) {
    char t[64];
    GetPrivateProfileString("KORUM-Orbile", cle, "", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
};

TEST_F(RessourcesLecteurs, the_cps_card_in_the_patient_card_reader_swaps_the_two_names) {
  // "Lecteur Essai" holds the card; "Lecteur Vide" never does.
  installer("lecteur = Lecteur Vide | " + (racine_ / "jamais") + "\n");
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  Fen_Ouvrir(Fen_Trace());
  struct Cas {
    const char* ps;
    const char* lecteur;
    int32_t attendu;
    const char* ps_apres;
    const char* lecteur_apres;
  };
  for (const Cas& c : {Cas{"Lecteur Essai", "Lecteur Vide", 1, "Lecteur Essai", "Lecteur Vide"},
                       Cas{"Lecteur Vide", "Lecteur Essai", 1, "Lecteur Essai", "Lecteur Vide"},
                       Cas{"Lecteur Vide", "Lecteur Vide", 0, "Lecteur Vide", "Lecteur Vide"}}) {
    SCOPED_TRACE(std::string(c.ps) + " / " + c.lecteur);
    ecrire("NomRessourcePS", c.ps);
    ecrire("NomRessourceLecteur", c.lecteur);
    EXPECT_EQ(Pcsc_ControlerRessources(), c.attendu);
    EXPECT_EQ(lire("NomRessourcePS"), c.ps_apres);
    EXPECT_EQ(lire("NomRessourceLecteur"), c.lecteur_apres);
  }
}

}  // namespace
