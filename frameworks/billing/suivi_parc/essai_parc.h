#pragma once
// Test support of fleet tracking: a whole installation made by the builders under a temporary
// system root (korum.ini, the norm's tables, the signed scripts, our PKCS#11 module stand-in),
// with our reader-access manager, our CPS cryptography library stand-in and the insurer
// certificate when a case installs them; the framework's objects run in the test process. Also:
// the items of an article as the outside reader (tools/suivi_parc/lire_article.py) sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cadre_operation.h"
#include "essai_kob.h"
#include "facturation/liste_clefs.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"
#include "suivi_parc/suivi_parc.h"

namespace kob::test {

namespace fs = std::filesystem;

inline std::string genere(const std::string& chemin) {
  return thelvane::test::dossier_fixtures() + "/" + chemin;
}

class InstallationParc {
 public:
  InstallationParc() {
    tables_ = racine_ / "tables";
    travail_ = racine_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    thelvane::test::installer_module_pkcs11(racine_.chemin());
    for (const auto& [source, nom] : std::vector<std::pair<std::string, std::string>>{
             {"norme/tablebin.kob", "tablebin.kob"},
             {"norme/tablebin.smc", "tablebin.smc"},
             {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
             {"scripts/installation/scripts.sms", "scripts.sms"},
             {"scripts/metier/scripts.kob", "scripts.kob"}})
      thelvane::test::ecrire_fichier(tables_ + "/" + nom, thelvane::test::lire_fichier(genere(source)));
  }

  // korum.ini with the common keys, then the `kob` keys given.
  std::string korum(const std::string& cles_kob = "") const {
    std::string texte = "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" + travail_ +
                        "\r\nFichierCleSignature=" + genere("cles/essai.pub") + "\r\n[kob]\r\n" +
                        "repertoiretable=" + tables_ + "\r\n" + cles_kob + "[mgc]\r\nRepertoireConfigTrace=" +
                        racine_.chemin() + "\r\n";
    const std::string chemin = racine_ / "korum.ini";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }

  void installer_trelm() const {
    thelvane::test::creer_dossiers(racine_ / "Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_DOSSIER) + "/" + nom + ".framework",
                                   racine_ / "Library/Frameworks" + "/" + nom + ".framework");
    thelvane::test::ecrire_fichier(
        racine_ / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nNom=PCSC1\r\nLAD=2\r\nPAD=0\r\nCoupleur=1\r\nType=3\r\n");
  }

  // Our CPS library (or its variant without CPS_InformationPoste) at its place; its entries file
  // when `entrees` is given.
  void installer_cpsosx(const std::vector<std::string>* entrees, bool sans_information = false) const {
    const std::string dossier = racine_ / "Library/Frameworks/cpsosx.framework";
    thelvane::test::creer_dossiers(dossier);
    const std::string cible = sans_information
                                  ? std::string(CPSOSX_DOSSIER) +
                                        "/variantes/cpsosx_sans_information.framework/cpsosx_sans_information"
                                  : std::string(CPSOSX_DOSSIER) + "/cpsosx.framework/cpsosx";
    fs::create_symlink(cible, dossier + "/cpsosx");
    if (entrees == nullptr) return;
    std::string texte;
    for (const std::string& e : *entrees) texte += e + "\n";
    thelvane::test::ecrire_fichier(racine_ / "Library/Preferences/cpsosx.txt", texte);
  }

  std::string certificat() const { return genere("autorite_chiffrement/amo-essai.pem"); }
  void installer_certificat() const {
    thelvane::test::ecrire_fichier(tables_ + "/certamor.pem", thelvane::test::lire_fichier(certificat()));
  }

  const std::string& racine() const { return racine_.chemin(); }
  const std::string& travail() const { return travail_; }
  const std::string& tables() const { return tables_; }
  std::string fichier(const std::string& nom) const { return travail_ + "/" + nom; }

 private:
  thelvane::test::RacineTemporaire racine_;
  std::string tables_;
  std::string travail_;
};

// The frame every case of fleet tracking runs in: the siblings bound, the framework terminated
// at the end.
class SuiviParc : public ::testing::Test {
 protected:
  void TearDown() override {
    if (etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    activer_trace(false);
  }
  Lie lie_;
};

// The component list as (key, value) texts, in list order.
inline std::vector<std::pair<std::string, std::string>> composants() {
  std::vector<std::pair<std::string, std::string>> v;
  for (const ListeElement* e = etat_magasin().listeInfoVersionSSP; e != nullptr; e = e->pSuivant)
    v.emplace_back(std::string(reinterpret_cast<const char*>(e->pObjet->pCle->pucDonnees),
                               e->pObjet->pCle->usLongueur),
                   std::string(reinterpret_cast<const char*>(e->pObjet->pValeur->pucDonnees),
                               e->pObjet->pValeur->usLongueur));
  return v;
}

inline std::string composant(const std::string& cle) {
  for (const auto& [k, v] : composants())
    if (k == cle) return v;
  return "<absent>";
}

inline mode_t droits(const std::string& chemin) {
  struct stat s {};
  if (::stat(chemin.c_str(), &s) != 0) return 0;
  return s.st_mode & 07777;
}

// What the outside reader says of the articles, read in one run: its exit status (0 when every
// article reads without fault) and, for each article, its lines "id<TAB>HEX" or its fault.
inline int lire_articles(const std::string& dossier, const std::vector<std::vector<uint8_t>>& articles,
                         std::vector<std::vector<std::string>>* lignes) {
  std::string fichiers;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    const std::string fichier = dossier + "/article" + std::to_string(i) + ".bin";
    thelvane::test::ecrire_fichier(fichier, std::string(articles[i].begin(), articles[i].end()));
    fichiers += " " + thelvane::test::entre_apostrophes(fichier);
  }
  std::string sortie;
  const int statut = thelvane::test::executer_commande(
      "python3 " + thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) + " --type-a A --type-b B" + fichiers,
      &sortie);
  lignes->assign(1, {});
  for (std::size_t debut = 0, fin; (fin = sortie.find('\n', debut)) != std::string::npos; debut = fin + 1) {
    const std::string ligne = sortie.substr(debut, fin - debut);
    if (ligne == "--")
      lignes->emplace_back();
    else
      lignes->back().push_back(ligne);
  }
  return statut;
}

// A configuration article of the given items (id, value) over `enregistrements` records of 128
// bytes: a type A record, then type B records; the CRC-16 of bytes 3 on at 1 and 2, low byte first.
inline std::vector<uint8_t> article_parc(const std::vector<std::pair<uint8_t, std::string>>& items,
                                         std::size_t enregistrements = 1) {
  std::vector<uint8_t> a(128 * enregistrements, 0);
  a[0] = 'A';
  for (std::size_t k = 1; k < enregistrements; ++k) a[128 * k] = 'B';
  std::size_t p = 3;
  for (const auto& [id, v] : items) {
    a[p] = id;
    a[p + 1] = static_cast<uint8_t>(v.size());
    std::copy(v.begin(), v.end(), a.begin() + static_cast<long>(p) + 2);
    p += 2 + v.size();
  }
  uint16_t crc = 0;
  usSSPCalculerCRC16(a.data() + 3, a.size() - 3, &crc);
  a[1] = static_cast<uint8_t>(crc & 0xFF);
  a[2] = static_cast<uint8_t>(crc >> 8);
  return a;
}

// A moment as the history writes its dates: the 12 digits AAAAMMJJHHMM of local time.
inline std::string date_historique(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char s[16] = {};
  std::strftime(s, sizeof s, "%Y%m%d%H%M", &tm);
  return s;
}

}  // namespace kob::test
