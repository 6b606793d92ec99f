// End to end, the card management's trace as its reader finds it: the headless application with
// the built kobosx, the CPS card (LECT1) and a first-generation patient card (VIT0) in their card
// simulators behind our reader-access manager, and a trace configuration (log4crc.xml) that
// routes the card management's category "MGC" to a file of its own. A host reads both cards over
// TCP; python3 then reads that file line by line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// The road's workstation whose korum.ini switches the traces on, the card management's among
// them ([mgc] RepertoireConfigTrace), into traces/ of the installation: category MGC in MGC.log.
class PosteTracesMGC : public thelvane::test::PosteRouteCartes {
 protected:
  void avant_demarrage() override {
    const std::string traces = dossier_.chemin("traces");
    thelvane::test::creer_dossiers(traces);
    ecrire_fichier(traces + "/log4crc.xml",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
                   "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize></config>\n"
                   "  <category name=\"MGC\" priority=\"DEBUG\" appender=\"" + traces + "/MGC.log\"/>\n"
                   "  <appender name=\"" + traces + "/MGC.log\" type=\"stream\" layout=\"dated\"/>\n"
                   "</log4c>\n");
    std::string korum = lire_fichier(dossier_.chemin("korum.ini"));
    const std::size_t commun = korum.find("[commun]\r\n");
    ASSERT_NE(commun, std::string::npos) << korum;
    korum.insert(commun + 10, "ActivationTracesLog4c=1\r\nRepertoireConfigTrace=" + traces + "\r\n");
    const std::size_t mgc = korum.find("[mgc]\r\n");
    if (mgc == std::string::npos) korum += "[mgc]\r\nRepertoireConfigTrace=" + traces + "\r\n";
    else korum.insert(mgc + 7, "RepertoireConfigTrace=" + traces + "\r\n");
    ecrire_fichier(dossier_.chemin("korum.ini"), korum);
  }

  // What the python script `script` prints reading MGC.log.
  void lire_mgc_log(const std::string& script, std::string* sortie) const {
    ASSERT_EQ(thelvane::test::executer_commande(
                  "python3 " + thelvane::test::entre_apostrophes(script) + " " +
                      thelvane::test::entre_apostrophes(dossier_.chemin("traces/MGC.log")),
                  sortie),
              0)
        << *sortie;
  }
};

// Each entry point of the card management that the two card reads call opens with its entry text
// through the function-entry trace (the facade marks it "=> IN") and closes with its exit text
// through the function-exit trace ("<= OUT"), so that the reader of MGC.log pairs every call.
TEST_F(PosteTracesMGC, every_entry_point_s_lines_are_the_function_entry_and_exit_traces) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/V", 0), 0u) << v;

  const std::string script = dossier_.chemin("lignes_api.py");
  ecrire_fichier(script,
                 "import re, sys\n"
                 "vus = set()\n"
                 "for ligne in open(sys.argv[1], encoding='latin-1'):\n"
                 "    m = re.search(r'(\\[API ?= ?MGC_\\w+[^\\]]*\\])(.*)$', ligne.rstrip('\\n'))\n"
                 "    if not m: continue\n"
                 "    texte, marque = m.group(1), m.group(2).strip()\n"
                 "    nom = re.match(r'\\[API ?= ?(MGC_\\w+)', texte).group(1)\n"
                 "    genre = 'sortie' if 'code retour' in texte else 'entree'\n"
                 "    vus.add(nom)\n"
                 "    attendu = '<= OUT' if genre == 'sortie' else '=> IN'\n"
                 "    if marque != attendu: print('%s %s: %r' % (genre, nom, ligne.rstrip('\\n')))\n"
                 "print('VUS ' + ' '.join(sorted(vus)))\n");
  std::string sortie;
  ASSERT_NO_FATAL_FAILURE(lire_mgc_log(script, &sortie));
  const std::size_t vus = sortie.find("VUS ");
  ASSERT_NE(vus, std::string::npos) << sortie;
  EXPECT_EQ(vus, 0u) << "lines without their call mark:\n" << sortie;
  for (const char* nom : {"MGC_LireCPS", "MGC_LireOrbile", "MGC_LibererRessource", "MGC_InfosLecteur"})
    EXPECT_NE(sortie.find(nom, vus), std::string::npos) << nom << " not called: " << sortie;
}

// The card management starts the CPS card's PKCS#11 module ("initialisation cryptolib"); the
// module answers C_Initialize, and CKR_CRYPTOKI_ALREADY_INITIALIZED (0x191), which a module another
// part of the process started answers, is its success: MGC.log traces the call's start and end and
// no error for it.
TEST_F(PosteTracesMGC, an_already_initialised_pkcs11_module_is_not_traced_as_an_error) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  const std::string script = dossier_.chemin("c_initialize.py");
  ecrire_fichier(script,
                 "import sys\n"
                 "lignes = [l.rstrip('\\n') for l in open(sys.argv[1], encoding='latin-1')]\n"
                 "print('APPELS %d' % sum(1 for l in lignes if l.endswith('C_Initialize end ...')))\n"
                 "for l in lignes:\n"
                 "    if 'C_Initialize' in l and ('ERROR' in l or 'Erreur' in l): print('ERREUR ' + l)\n");
  std::string sortie;
  ASSERT_NO_FATAL_FAILURE(lire_mgc_log(script, &sortie));
  EXPECT_EQ(sortie.find("APPELS 0"), std::string::npos) << "C_Initialize was not called: " << sortie;
  EXPECT_EQ(sortie.find("ERREUR "), std::string::npos) << sortie;
}

}  // namespace
