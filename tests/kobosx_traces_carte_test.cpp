// End to end: the built kobosx started and stopped on a whole installation whose trace
// configuration (one log4crc.xml for the common services and for kobosx) routes each category
// to its own file. The card layer compiled into kobosx writes through kobosx's own trace facade:
// the card access layer's lines land in "tortrace.txt" in the layer's own format (TAB, reader
// number on two columns, TAB, text; call start and end marked by the facade), the card
// management's in "mgc.log", and neither carries the "[Module n] " prefix that the common
// services' trace front gives kobosx's own lines in "KOB.log".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "chargement.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

std::string genere(const std::string& chemin) {
  return thelvane::test::dossier_fixtures() + "/" + chemin;
}

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> resultat;
  std::size_t debut = 0;
  for (auto fin = texte.find('\n'); fin != std::string::npos; fin = texte.find('\n', debut)) {
    resultat.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return resultat;
}

// A line of the dated layout: "[pid:tid] date time.ms PRIORITY category message", the priority
// on 8 columns and the category on 10.
struct Ligne {
  std::string priorite;
  std::string categorie;
  std::string message;
};

std::vector<Ligne> lignes_datees(const std::string& fichier) {
  char pid[32];
  std::snprintf(pid, sizeof pid, "%X", static_cast<unsigned>(::getpid()));
  const std::regex entete(std::string(R"(\[)") + pid +
                          R"(:[0-9A-F]+\] \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3} )");
  auto sans_blancs = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
  std::vector<Ligne> resultat;
  for (const std::string& l : lignes(existe(fichier) ? lire_fichier(fichier) : "")) {
    std::smatch m;
    const std::string reste = std::regex_search(l, m, entete, std::regex_constants::match_continuous)
                                  ? l.substr(static_cast<std::size_t>(m.length()))
                                  : std::string();
    if (reste.size() < 20 || reste[8] != ' ' || reste[19] != ' ') {
      ADD_FAILURE() << "not a dated line of " << fichier << ": " << l;
      continue;
    }
    resultat.push_back({sans_blancs(reste.substr(0, 8)), sans_blancs(reste.substr(9, 10)),
                        reste.substr(20)});
  }
  return resultat;
}

bool contient(const std::vector<Ligne>& l, const Ligne& attendue) {
  for (const Ligne& x : l)
    if (x.priorite == attendue.priorite && x.categorie == attendue.categorie &&
        x.message == attendue.message)
      return true;
  return false;
}

std::string texte(const std::vector<Ligne>& l) {
  std::string t;
  for (const Ligne& x : l) t += x.priorite + "|" + x.categorie + "|" + x.message + "\n";
  return t;
}

// An installation under a temporary system root: the norm's tables, the signed scripts, a
// PKCS#11 module, korum.ini switching the traces on, and the trace folder with its log4crc.xml.
class Installation {
 public:
  Installation() {
    tables_ = racine_ / "tables";
    travail_ = racine_ / "travail";
    traces_ = racine_ / "traces";
    for (const std::string& d : {tables_, travail_, traces_}) creer_dossiers(d);
    thelvane::test::installer_module_pkcs11(racine_.chemin());
    for (const auto& [source, nom] : std::vector<std::pair<std::string, std::string>>{
             {"norme/tablebin.kob", "tablebin.kob"},
             {"norme/tablebin.smc", "tablebin.smc"},
             {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
             {"scripts/installation/scripts.sms", "scripts.sms"},
             {"scripts/metier/scripts.kob", "scripts.kob"}})
      ecrire_fichier(tables_ + "/" + nom, lire_fichier(genere(source)));
    std::string config =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<log4c>\n"
        "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize></config>\n";
    for (const auto& [categorie, fichier] : std::vector<std::pair<std::string, std::string>>{
             {"KOB", "KOB.log"}, {"MGC", "mgc.log"}, {"TORVAL", "tortrace.txt"},
             {"TORPCSC", "tortrace.txt"}})
      config += "  <category name=\"" + categorie + "\" priority=\"TRACE\" appender=\"" +
                traces_ + "/" + fichier + "\"/>\n";
    for (const char* fichier : {"KOB.log", "mgc.log", "tortrace.txt"})
      config += "  <appender name=\"" + traces_ + "/" + fichier +
                "\" type=\"stream\" layout=\"dated\"/>\n";
    ecrire_fichier(traces_ + "/log4crc.xml", config + "</log4c>\n");
    korum_ = racine_ / "korum.ini";
    ecrire_fichier(korum_, "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" +
                               travail_ + "\r\nFichierCleSignature=" + genere("cles/essai.pub") +
                               "\r\nActivationTracesLog4c=1\r\nRepertoireConfigTrace=" + traces_ +
                               "\r\n[kob]\r\nrepertoiretable=" + tables_ +
                               "\r\n[mgc]\r\nRepertoireConfigTrace=" + traces_ + "\r\n");
  }

  const std::string& korum() const { return korum_; }
  std::string trace(const std::string& fichier) const { return traces_ + "/" + fichier; }

 private:
  thelvane::test::RacineTemporaire racine_;
  std::string tables_;
  std::string travail_;
  std::string traces_;
  std::string korum_;
};

TEST(TracesCarteKobosx, the_card_layer_writes_its_own_lines_through_the_facade_of_kobosx) {
  Installation installation;
  std::string erreur;
  void* kobosx = thelvane::plateforme::ouvrir_bibliotheque(
      thelvane::test::dossier_sortie() + "/lib/kobosx.framework/kobosx", &erreur);
  ASSERT_NE(kobosx, nullptr) << erreur;
  const auto init = reinterpret_cast<uint16_t (*)(const char*)>(
      thelvane::plateforme::symbole(kobosx, "KOB_InitLIB2"));
  const auto term =
      reinterpret_cast<uint16_t (*)()>(thelvane::plateforme::symbole(kobosx, "KOB_TermLIB"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(term, nullptr);
  // The card management's trace start succeeded: no 0xFF22 warning.
  ASSERT_EQ(init(installation.korum().c_str()), 0);
  EXPECT_EQ(term(), 0);
  thelvane::plateforme::fermer_bibliotheque(kobosx);

  // The card access layer: its start and end lines as the layer writes them, at debug level in
  // "TORVAL", marked as the start and the end of the call by the facade.
  const auto torval = lignes_datees(installation.trace("tortrace.txt"));
  for (const Ligne& attendue :
       {Ligne{"DEBUG", "TORVAL", "\t 0\tAPI = ConfigTORVAL => IN"},
        Ligne{"DEBUG", "TORVAL", "\t 0\tConfigTORVAL (ret = 0x0000) <= OUT"},
        Ligne{"DEBUG", "TORVAL", "\t 0\tAPI = FinTORVAL => IN"},
        Ligne{"DEBUG", "TORVAL", "\t 0\tFinTORVAL (ret = 0x0000) <= OUT"}})
    EXPECT_TRUE(contient(torval, attendue)) << attendue.message << "\n" << texte(torval);
  // Every line of the layer's file is one of its two categories; each "TORVAL" line starts
  // with a TAB, the reader number on two columns and a TAB.
  const std::regex forme_torval("\t[ 0-9][0-9]\t.*");
  for (const Ligne& l : torval) {
    EXPECT_TRUE(l.categorie == "TORVAL" || l.categorie == "TORPCSC") << texte(torval);
    if (l.categorie == "TORVAL") {
      EXPECT_TRUE(std::regex_match(l.message, forme_torval)) << l.message;
    }
    EXPECT_EQ(l.message.find("[Module "), std::string::npos) << l.message;
  }

  // The card management, started by kobosx's initialisation, in its own file and format.
  const auto mgc = lignes_datees(installation.trace("mgc.log"));
  EXPECT_TRUE(contient(mgc, {"INFO", "MGC", "MGC Version = 5.03.05"})) << texte(mgc);
  EXPECT_TRUE(contient(mgc, {"DEBUG", "MGC", "API = ConfigTORVAL start ... "})) << texte(mgc);
  for (const Ligne& l : mgc) {
    EXPECT_EQ(l.categorie, "MGC") << texte(mgc);
    EXPECT_EQ(l.message.find("[Module "), std::string::npos) << l.message;
  }

  // kobosx's own lines still go through the common services' trace front, with their prefix.
  const auto kob = lignes_datees(installation.trace("KOB.log"));
  bool prefixe = false;
  for (const Ligne& l : kob) {
    EXPECT_EQ(l.categorie, "KOB");
    prefixe = prefixe || l.message.rfind("[Module ", 0) == 0;
  }
  EXPECT_TRUE(prefixe) << texte(kob);
}

}  // namespace
