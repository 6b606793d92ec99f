// End to end: a workstation without the folder locks (Fast_lock), whose invoice folder another
// station may change at any time. The host sends the B2 file of a batch, lists the invoice
// history (its cache made), another station takes an invoice away, and the centre's
// acknowledgement comes back by POP3 (loopback mail servers). After the reception the history
// the host lists shows the state of the folders, not the cache kept from before: the
// acknowledged invoice in its new state, the invoice taken away no more.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "dossiers_factures_test.h"
#include "poste_cartes_test.h"
#include "route_retours_test.h"
#include "serveurs_courrier_test.h"
#include "support_test.h"

#ifndef LOT_FORMATE
#error "the test program defines LOT_FORMATE, the batch zone kobosx formatted for the returns"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace thelvane::test;
using namespace thelvane::test::route;

const std::string kAutreFacture = "987654322";

class CachesVerrouRapide : public ::testing::Test {
 protected:
  CachesVerrouRapide()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "Certificats",
                  "lib", "travail", "mgc", "PJ"}),
        port_(port_libre()) {
    lot_.zone = LOT_FORMATE;
  }

  void installer() {
    ASSERT_TRUE(serveurs_.pret()) << serveurs_.journaux();
    installer_kobosx(dossier_, dossier_.chemin("kobosx.trace"));
    installer_cartes_poste(dossier_);
    ecrire_cas_carte_ps(dossier_);
    dossier_.profil(profil_poste_retours(dossier_, port_, serveurs_.port_smtp(),
                                         serveurs_.port_pop(),
                                         "Fast_lock=O\r\nCache=O\r\n"));
    ecrire_boite_praticien(dossier_);
    // The batch in its B2 file, and another invoice of the practitioner, not batched.
    std::string source = source_lot_en_b2(lot_);
    const std::size_t lot = source.find("lot " + lot_.numero);
    ASSERT_NE(lot, std::string::npos);
    source.insert(lot, "facture " + kAutreFacture + "\n");
    construire_dossiers(source, dossier_.racine().chemin());
    demarrage_ = demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) arreter_application(demarrage_.pid);
  }

  // The host lists the invoice history (letter R of the invoice history), answered once the
  // listing is made; the listing is read back from the folder's cache file.
  std::string historique(ClientBoucleLocale& hote) {
    const std::string reponse = hote.demander("EXEC://HR");
    EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
    std::string texte;
    if (executer_commande(dossier_sortie() + "/bin/lire_brouille " +
                              entre_apostrophes(chemin("FSE/cache")),
                          &texte) != 0)
      return "lire_brouille: " + texte;
    return texte;
  }
  static std::string ligne(const std::string& texte, const std::string& facture) {
    std::size_t debut = 0;
    while (debut < texte.size()) {
      const std::size_t fin = texte.find('\n', debut);
      const std::string l = texte.substr(debut, fin - debut);
      if (l.rfind(facture + "  ", 0) == 0) return l;
      if (fin == std::string::npos) break;
      debut = fin + 1;
    }
    return {};
  }

  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }
  std::string journaux() const {
    return contenu_ou_vide(chemin("sortie.txt")) + "\n--- Analyse.txt\n" +
           contenu_ou_vide(chemin("Analyse.txt")) + "\n--- serveurs\n" + serveurs_.journaux();
  }

  DossierTemporaire dossier_serveurs_;
  ServeursCourrier serveurs_{dossier_serveurs_.chemin(), kBoite, kMotDePasseBoite};
  DossierApplication dossier_;
  int port_;
  LotFormate lot_;
  Demarrage demarrage_;
};

TEST_F(CachesVerrouRapide, a_history_listed_after_a_reception_shows_the_folders_as_they_are) {
  ASSERT_NO_FATAL_FAILURE(installer());
  ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(lire_carte_ps(hote).rfind("OK/P", 0), 0u) << journaux();
  const std::string configuration = hote.demander("EXEC://O");
  ASSERT_EQ(configuration.rfind("OK/", 0), 0u) << configuration << journaux();
  const std::string envoi = teletransmettre(hote, '1');
  ASSERT_EQ(envoi.rfind("OK/", 0), 0u) << envoi << journaux();
  ASSERT_EQ(serveurs_.nombre_courriers(), 1) << journaux();
  retirer_courriers(serveurs_.maildir(), dossier_serveurs_ / "envoyes");

  const std::string avant = historique(hote);
  const std::string envoyee = ligne(avant, lot_.facture);
  ASSERT_FALSE(envoyee.empty()) << avant << journaux();
  ASSERT_FALSE(ligne(avant, kAutreFacture).empty()) << avant;
  ASSERT_TRUE(fs::exists(chemin("FSE/cache")));

  // Another station takes the other invoice away while this one is not looking.
  for (const char* ext : {".fse", ".hif"}) fs::remove(chemin("FSE/File" + kAutreFacture + ext));

  std::string erreur;
  const std::string arl = ecrire_arl(lot_, "accepte", &erreur);
  ASSERT_FALSE(arl.empty()) << erreur;
  deposer_retour(serveurs_.maildir(), "KW/ARL/" + lot_.numero, "ARL", "ARL" + lot_.numero, arl);
  const std::string reception = recevoir(hote);
  ASSERT_EQ(reception.rfind("OK/R", 0), 0u) << reception << journaux();
  ASSERT_EQ(cle_ini(chemin("FSE/File" + lot_.facture + ".hif"), lot_.facture, "ErreurFSE"), "0")
      << journaux();

  const std::string apres = historique(hote);
  const std::string acquittee = ligne(apres, lot_.facture);
  ASSERT_FALSE(acquittee.empty()) << apres;
  EXPECT_NE(acquittee.substr(0, 14), envoyee.substr(0, 14))
      << "the acknowledged invoice's state: " << entre_apostrophes(acquittee);
  EXPECT_EQ(ligne(apres, kAutreFacture), "") << apres;
}

}  // namespace
