// End to end: the built kobosx, opened as the application opens it, on an installation of the
// test norm whose korum.ini switches its traces on and whose log4crc.xml routes "KOB" to
// KOB.log. An invoice formatted by KOB_FormaterFactures is translated back by KOB_TraduireFSE;
// KOB.log is then read line by line: every translation lookup over the group dictionary and the
// translation tables writes its entry and exit lines under module 10, as the search over the
// conditions does, so that a reader of the trace follows the translation table by table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chargement.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

using Octets = std::vector<uint8_t>;

// An installation under a temporary system root: the norm's tables and signed scripts, a
// PKCS#11 module, korum.ini switching kobosx's traces on, and "KOB" routed to traces/KOB.log.
class Installation {
 public:
  Installation() {
    tables_ = racine_ / "tables";
    travail_ = racine_ / "travail";
    traces_ = racine_ / "traces";
    for (const std::string& d : {tables_, travail_, traces_}) creer_dossiers(d);
    thelvane::test::installer_module_pkcs11(racine_.chemin());
    const std::string fixtures = thelvane::test::dossier_fixtures() + "/";
    for (const auto& [source, nom] : std::vector<std::pair<std::string, std::string>>{
             {"norme/tablebin.kob", "tablebin.kob"},
             {"norme/tablebin.smc", "tablebin.smc"},
             {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
             {"scripts/installation/scripts.sms", "scripts.sms"},
             {"scripts/metier/scripts.kob", "scripts.kob"}})
      ecrire_fichier(tables_ + "/" + nom, lire_fichier(fixtures + source));
    ecrire_fichier(traces_ + "/log4crc.xml",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
                   "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize>"
                   "</config>\n"
                   "  <category name=\"KOB\" priority=\"TRACE\" appender=\"" + traces_ +
                       "/KOB.log\"/>\n"
                   "  <appender name=\"" + traces_ +
                       "/KOB.log\" type=\"stream\" layout=\"dated\"/>\n</log4c>\n");
    korum_ = racine_ / "korum.ini";
    ecrire_fichier(korum_, "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" +
                               travail_ + "\r\nFichierCleSignature=" + fixtures +
                               "cles/essai.pub\r\nActivationTracesLog4c=1\r\nRepertoireConfigTrace=" +
                               traces_ + "\r\n[kob]\r\nrepertoiretable=" + tables_ +
                               "\r\n[mgc]\r\nRepertoireConfigTrace=" + traces_ + "\r\n");
  }

  const std::string& korum() const { return korum_; }
  std::string kob_log() const { return traces_ + "/KOB.log"; }

 private:
  thelvane::test::RacineTemporaire racine_;
  std::string tables_;
  std::string travail_;
  std::string traces_;
  std::string korum_;
};

void ajouter_groupe(Octets& zone, uint16_t id, const std::vector<std::string>& champs) {
  Octets contenu;
  for (const std::string& c : champs) {
    contenu.push_back(static_cast<uint8_t>(c.size()));
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  zone.push_back(static_cast<uint8_t>(id >> 8));
  zone.push_back(static_cast<uint8_t>(id));
  zone.push_back(static_cast<uint8_t>(contenu.size()));
  zone.insert(zone.end(), contenu.begin(), contenu.end());
}

// The messages of KOB.log's dated lines ("[pid:tid] date time.ms PRIORITY category message",
// the priority on 8 columns and the category on 10), with their priority and category.
struct Ligne {
  std::string priorite;
  std::string categorie;
  std::string message;
};

std::vector<Ligne> lignes_kob(const std::string& fichier) {
  std::vector<Ligne> lignes;
  if (!existe(fichier)) return lignes;
  const std::string texte = lire_fichier(fichier);
  auto sans_blancs = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
  std::size_t debut = 0;
  for (std::size_t fin = texte.find('\n'); fin != std::string::npos;
       debut = fin + 1, fin = texte.find('\n', debut)) {
    const std::string l = texte.substr(debut, fin - debut);
    // After "[pid:tid] " come the date (10), a space, the time (12) and a space.
    const std::size_t entete = l.find("] ");
    if (entete == std::string::npos || l.size() < entete + 2 + 24 + 20) continue;
    const std::string reste = l.substr(entete + 2 + 24);
    lignes.push_back({sans_blancs(reste.substr(0, 8)), sans_blancs(reste.substr(9, 10)),
                      reste.substr(20)});
  }
  return lignes;
}

int compte(const std::vector<Ligne>& lignes, const std::string& message) {
  int n = 0;
  for (const Ligne& l : lignes)
    if (l.priorite == "INFO" && l.categorie == "KOB" && l.message == message) ++n;
  return n;
}

TEST(TracesTraductionKobosx, every_translation_lookup_writes_its_entry_and_exit_under_module_10) {
  Installation installation;
  std::string erreur;
  void* kobosx = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::test::dossier_sortie() + "/lib/kobosx.framework/kobosx", &erreur);
  ASSERT_NE(kobosx, nullptr) << erreur;
  using Init = uint16_t (*)(const char*);
  using Term = uint16_t (*)();
  using Formater = uint16_t (*)(char, char, char, const uint8_t*, uint64_t, uint8_t**, uint64_t*);
  using Traduire = uint16_t (*)(const uint8_t*, uint64_t, uint8_t**, uint64_t*);
  using Liberer = uint16_t (*)(void*);
  const auto symbole = [&](const char* nom) { return thelvane::plateforme::symbole(kobosx, nom); };
  const auto init = reinterpret_cast<Init>(symbole("KOB_InitLIB2"));
  const auto term = reinterpret_cast<Term>(symbole("KOB_TermLIB"));
  const auto formater = reinterpret_cast<Formater>(symbole("KOB_FormaterFactures"));
  const auto traduire = reinterpret_cast<Traduire>(symbole("KOB_TraduireFSE"));
  const auto liberer = reinterpret_cast<Liberer>(symbole("KOB_LibererZoneMem"));
  ASSERT_TRUE(init && term && formater && traduire && liberer);
  ASSERT_EQ(init(installation.korum().c_str()), 0);

  // The demonstration's invoice: a physician, a patient, two acts, formatted as an FSE.
  Octets entree;
  ajouter_groupe(entree, 101, {"123456789", "DURAND", ""});
  ajouter_groupe(entree, 102, {"1", "01"});
  ajouter_groupe(entree, 110, {"1234567890123", "MARTIN", "19800101"});
  ajouter_groupe(entree, 120, {"987654321", "20261214", "1"});
  ajouter_groupe(entree, 130, {"C", "2500", ""});
  ajouter_groupe(entree, 130, {"K15", "1200", ""});
  uint8_t* facture = nullptr;
  uint64_t taille_facture = 0;
  ASSERT_EQ(formater('1', '0', ' ', entree.data(), entree.size(), &facture, &taille_facture), 0);
  uint8_t* groupes = nullptr;
  uint64_t taille_groupes = 0;
  EXPECT_EQ(traduire(facture, taille_facture, &groupes, &taille_groupes), 0);
  EXPECT_GT(taille_groupes, 0u);
  liberer(groupes);
  liberer(facture);
  term();
  thelvane::plateforme::fermer_bibliotheque(kobosx);

  const std::vector<Ligne> kob = lignes_kob(installation.kob_log());
  ASSERT_GT(compte(kob, "[Module 10] usTrdGetInfoCond >> IN"), 0) << installation.kob_log();
  // The lookups by index that the translation makes for each group it builds: the group's field
  // count in the dictionary, the translation group's assignments and each assignment, each line
  // pair written as often as the lookup was called.
  for (const char* nom : {"usGTGetTRDGrpNbChp", "usGTGetTrdGrp", "usGTGetTrdAffectation"}) {
    const int entrees = compte(kob, std::string("[Module 10] ") + nom + " >> IN");
    EXPECT_GT(entrees, 0) << nom;
    EXPECT_EQ(compte(kob, std::string("[Module 10] ") + nom + " << OUT"), entrees) << nom;
  }
}

}  // namespace
