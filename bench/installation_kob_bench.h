#pragma once
// kobosx started for a bench over the test norm, as an installation holds it: the norm's tables,
// the installation and business scripts copied into a tables folder of a temporary root,
// korum.ini naming them, the working folder and the scripts' signature key, and the PKCS#11
// module stand-in installed. KOB_BENCH_FIXTURES and KOB_BENCH_LIB are the bench's fixtures and
// built frameworks.
#include <string>
#include <utility>

#include "initialisation_kob.h"
#include "liaison_kob.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace banc {

// True when KOB_InitLIB2 started the framework.
inline bool demarrer_kob(const thelvane::test::RacineTemporaire& racine, const std::string& tables,
                         const std::string& travail) {
  thelvane::test::creer_dossiers(tables);
  thelvane::test::creer_dossiers(travail);
  thelvane::test::installer_module_pkcs11(racine.chemin());
  const std::string f = KOB_BENCH_FIXTURES;
  for (const auto& [source, nom] : {std::pair{"/norme/tablebin.kob", "tablebin.kob"},
                                    {"/norme/tablebin.smc", "tablebin.smc"},
                                    {"/norme/ssp/tablebin.ssp", "tablebin.ssp"},
                                    {"/scripts/installation/scripts.sms", "scripts.sms"},
                                    {"/scripts/metier/scripts.kob", "scripts.kob"}})
    thelvane::test::ecrire_fichier(tables + "/" + nom, thelvane::test::lire_fichier(f + source));
  const std::string korum = racine / "korum.ini";
  thelvane::test::ecrire_fichier(
      korum, "[commun]\r\nRepertoireTable=" + tables + "\r\nRepertoireTravail=" + travail +
                 "\r\nFichierCleSignature=" + f + "/cles/essai.pub\r\n[kob]\r\nrepertoiretable=" +
                 tables + "\r\n[mgc]\r\nRepertoireConfigTrace=" + racine.chemin() + "\r\n");
  KOB_set_dllPath(KOB_BENCH_LIB);
  return KOB_InitLIB2(korum.c_str()) == 0;
}

}  // namespace banc
