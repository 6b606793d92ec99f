// The workstation of route_amc_test.h with the tariff front's traces on (korum.ini's [commun]
// activationtraceslog4c and RepertoireConfigTrace): the log4crc.xml of "traces" routes the
// category "ZUV" of the front and its modules to "traces/ZUV.log".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "route_amc_test.h"
#include "support_test.h"

namespace thelvane::test::amc {

// The tariff front's traces on in the folder of `dossier` (its korum.ini already written): the
// category "ZUV" goes to "traces/ZUV.log".
inline void activer_traces_zuv(const thelvane::test::DossierApplication& dossier) {
  const std::string traces = dossier.chemin("traces");
  thelvane::test::creer_dossiers(traces);
  thelvane::test::ecrire_fichier(traces + "/log4crc.xml",
                                 "<?xml version=\"1.0\"?>\n<log4c>\n  <category name=\"ZUV\" priority=\"DEBUG\" appender=\"" +
                                     traces + "/ZUV.log\"/>\n  <appender name=\"" + traces +
                                     "/ZUV.log\" type=\"stream\" layout=\"basic\"/>\n</log4c>\n");
  const std::string korum = dossier.chemin("korum.ini");
  std::string cles = thelvane::test::lire_fichier(korum);
  const auto p = cles.find("[commun]");
  ASSERT_NE(p, std::string::npos);
  const auto fin = cles.find('\n', p);
  ASSERT_NE(fin, std::string::npos);
  cles.insert(fin + 1, "activationtraceslog4c=1\r\nRepertoireConfigTrace=" + traces + "\r\n");
  thelvane::test::ecrire_fichier(korum, cles);
}

class PosteRouteAMCTraces : public PosteRouteAMCModules {
 protected:
  void avant_demarrage() override {
    PosteRouteAMCModules::avant_demarrage();
    if (HasFatalFailure()) return;
    activer_traces_zuv(dossier_);
  }
};

}  // namespace thelvane::test::amc
