#pragma once
// Test fixture of the command core: a temporary application folder (which is also the
// interface directory), the trace window open, the headless shell in place recording panels
// and message boxes, posted messages handled by the dispatcher, the bridge reading the
// dispatcher's command state, and the journal and the trace window's output recorded.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "messages_postes.h"
#include "mode_commande.h"
#include "profils.h"
#include "retour.h"
#include "services_commande.h"
#include "services_pont.h"
#include "support_test.h"

namespace essai_commande {

struct Entree {
  std::string etiquette, texte, suite;
  bool operator==(const Entree&) const = default;
};

struct Enregistrement {
  std::vector<Entree> journal;
  std::vector<std::string> sortie;  // lines of the trace window flushed at each command's end
  std::vector<std::string> boites;  // bridge message boxes: "title|text"
  std::vector<std::string> tcp;     // answers sent to the TCP client
  int32_t tcp_actif = 0;
};
inline Enregistrement g;

class CommandeEssai : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    g = Enregistrement{};
    Commande_ReinitialiserPourTests();
    ErreursKOB_ReinitialiserPourTests();
    Messages_ReinitialiserPourTests();
    Retour_ReinitialiserPourTests();
    Messages_DefinirGestionnaire(KOB_Command);
    avant_coquille_ = thelvane::coquille::installer(&coquille_);

    ServicesPont pont;
    pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      g.boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    avant_pont_ = Pont_DefinirServices(pont);
    Commande_InstallerServicesPont();

    ServicesCommande s;
    s.journal_ecrire_date = [](int64_t, const char* e, const char* t, const char* suite) {
      g.journal.push_back({e, t, suite});
    };
    // The output comes as one text an answer: kept line by line.
    s.ecrire_sortie = [](const char* lignes) {
      const std::string_view t(lignes);
      std::size_t debut = 0;
      for (;;) {
        const std::size_t fin = t.find('\n', debut);
        g.sortie.emplace_back(t.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
        if (fin == std::string_view::npos) break;
        debut = fin + 1;
      }
    };
    s.serveur_tcp_actif = [] { return g.tcp_actif; };
    s.envoyer_reponse_tcp = [](const char* o, std::size_t n) { g.tcp.emplace_back(o, n); };
    avant_services_ = Commande_DefinirServices(s);
  }

  void TearDown() override {
    Commande_DefinirServices(avant_services_);
    Pont_DefinirServices(avant_pont_);
    thelvane::coquille::installer(avant_coquille_);
    Messages_ReinitialiserPourTests();
    Commande_ReinitialiserPourTests();
    ErreursKOB_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }

  // Sets a key of section "Paramètres" of the application profile.
  void parametre(const char* cle, const char* valeur) {
    using namespace thelvane::cp1252;
    WritePrivateProfileString("Paramètres"_w1252.c_str(), cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string interface(const char* nom) const { return dossier_ / nom; }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_coquille_ = nullptr;
  ServicesPont avant_pont_;
  ServicesCommande avant_services_;
};

}  // namespace essai_commande
