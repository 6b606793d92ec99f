#include "retours.h"

#include <gtest/gtest.h>

#include "commandes_lots.h"

namespace {

int32_t historique_installe(int64_t) { return 7; }

// The returns install their members over what the start-up put in place before them: the
// result writer and the history pages of other units stay installed.
TEST(RetoursInstaller, keeps_the_members_it_does_not_serve) {
  ServicesCommandesLots avant = CommandesLots_DefinirServices(ServicesCommandesLots{});
  ServicesCommandesLots autres;
  autres.DlgWeb_HistoriqueFactures = historique_installe;
  CommandesLots_DefinirServices(autres);

  Retours_Installer();
  const ServicesCommandesLots apres = CommandesLots_DefinirServices(avant);
  EXPECT_EQ(apres.DlgWeb_HistoriqueFactures, &historique_installe);
  EXPECT_NE(apres.ARL_Suivant, nullptr);
  EXPECT_NE(apres.Reclamation_TraiterARL, nullptr);
}

}  // namespace
