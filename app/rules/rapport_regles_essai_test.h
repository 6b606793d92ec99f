#pragma once
// Test support of the rules' reports: an application folder of its own (main profile, interface
// directory, tables directory with the chosen tables of the .tab test norm), the interaction
// flags and the message boxes at the bridge (boxes recorded, answers taken from a queue, "OK"
// when it is empty), warnings captured into Erreurs.par, and Erreurs.par read back by python3's
// configparser (cp1252) as "section/key" -> value in UTF-8.
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace essai_regles {

struct Boite {
  std::string texte, titre;
  int32_t drapeaux;
};

struct Monde {
  uint64_t mode = 0;
  std::vector<Boite> boites;
  std::deque<int32_t> reponses;
};
inline Monde& monde() {
  static Monde m;
  return m;
}

// A UTF-8 text of Latin-1 characters (the accented letters of the messages) as Windows-1252.
inline std::string vers_w1252(const std::string& utf8) {
  std::string t;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      t += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      t += static_cast<char>(c);
    }
  }
  return t;
}

// Several files of the Erreurs.par form in one run of python3 (its start is what costs).
inline std::vector<std::map<std::string, std::string>> relire_erreurs(const std::vector<std::string>& fichiers) {
  std::vector<std::map<std::string, std::string>> cles(fichiers.size());
  const std::string script =
      "import configparser, os, sys\n"
      "for i, f in enumerate(sys.argv[1:]):\n"
      "    if not os.path.exists(f): continue\n"
      "    p = configparser.RawConfigParser(delimiters=('=',), interpolation=None, strict=False)\n"
      "    p.optionxform = str\n"
      "    p.read(f, encoding='cp1252')\n"
      "    for s in p.sections():\n"
      "        for k, v in p[s].items():\n"
      "            sys.stdout.buffer.write(('%d\\t%s/%s\\t%s\\n' % (i, s, k, v.replace('\\n', ' '))).encode())\n";
  std::string commande = "python3 -c " + thelvane::test::entre_apostrophes(script);
  for (const std::string& f : fichiers) commande += " " + thelvane::test::entre_apostrophes(f);
  std::string sortie;
  EXPECT_EQ(thelvane::test::executer_commande(commande, &sortie), 0) << sortie;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    std::size_t fin = sortie.find('\n', debut);
    if (fin == std::string::npos) fin = sortie.size();
    const std::string ligne = sortie.substr(debut, fin - debut);
    const std::size_t t1 = ligne.find('\t'), t2 = ligne.find('\t', t1 + 1);
    if (t1 != std::string::npos && t2 != std::string::npos) {
      const std::size_t i = std::stoul(ligne.substr(0, t1));
      if (i < cles.size()) cles[i][ligne.substr(t1 + 1, t2 - t1 - 1)] = ligne.substr(t2 + 1);
    }
    debut = fin + 1;
  }
  return cles;
}

class EssaiRegles : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    for (const std::string& t : tables()) thelvane::test::installer_norme_tab(dossier_ / "Tables", {t});
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    monde() = Monde{};
    ServicesPont s;
    s.mode_kob = [] { return monde().mode; };
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      monde().boites.push_back({texte, titre, drapeaux});
      if (monde().reponses.empty()) return int32_t{1};
      const int32_t r = monde().reponses.front();
      monde().reponses.pop_front();
      return r;
    };
    s.capturer_signalement = ErreursKOB_CapturerSignalement;
    pont_avant_ = Pont_DefinirServices(s);
    ErreursKOB_ReinitialiserPourTests();
    zone_avant_ = ZoneFacture;
  }
  void TearDown() override {
    ZoneFacture = zone_avant_;
    Pont_DefinirServices(pont_avant_);
    ErreursKOB_ReinitialiserPourTests();
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  // The norm's tables the test lays in its tables directory.
  virtual std::vector<std::string> tables() const { return {"Qualite"}; }

  static std::string w(const char* texte) { return texte; }
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string actes_par() const { return Chemin_FichierInterfaceTexte("Actes.par"); }
  std::string ob_actes_par() const { return Chemin_FichierInterfaceTexte("OBActes.par"); }
  void flux(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, actes_par().c_str());
  }
  // The invoice zone `ZoneFacture`: these groups in a buffer of `capacite` bytes.
  void facture(std::initializer_list<thelvane::test::GroupeEssai> g, uint64_t capacite = 65536) {
    facture(std::vector<thelvane::test::GroupeEssai>(g), capacite);
  }
  void facture(const std::vector<thelvane::test::GroupeEssai>& g, uint64_t capacite = 65536) {
    std::vector<uint8_t> z;
    for (const auto& groupe : g) {
      const std::vector<uint8_t> o = thelvane::test::zone_essai({groupe});
      z.insert(z.end(), o.begin(), o.end());
    }
    facture_.assign(capacite, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), capacite, z.size(), 0};
  }
  std::string champ(int32_t g, int32_t o, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0)
      return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  // Erreurs.par as python3's configparser reads it: "section/key" -> value (UTF-8).
  std::map<std::string, std::string> erreurs() const {
    return relire({Chemin_FichierInterfaceTexte("Erreurs.par")})[0];
  }
  // Keeps the current Erreurs.par aside (then deleted), for one reading of them all by relire.
  std::string garder_erreurs() {
    const std::string copie = dossier_ / ("Erreurs_" + std::to_string(gardes_++) + ".par");
    const std::string fichier = Chemin_FichierInterfaceTexte("Erreurs.par");
    thelvane::test::ecrire_fichier(copie, thelvane::test::existe(fichier) ? thelvane::test::lire_fichier(fichier) : "");
    EffacerErreurs();
    return copie;
  }
  static std::vector<std::map<std::string, std::string>> relire(const std::vector<std::string>& fichiers) {
    return relire_erreurs(fichiers);
  }
  // Every Message_<n> of [Signalements], in order, joined by "\n" (UTF-8).
  std::string signalements() const { return signalements(erreurs()); }
  static std::string signalements(const std::map<std::string, std::string>& e) {
    std::string t;
    for (int32_t i = 1;; ++i) {
      const auto it = e.find("Signalements/Message_" + std::to_string(i));
      if (it == e.end()) break;
      t += (t.empty() ? "" : "\n") + it->second;
    }
    return t;
  }
  void effacer_erreurs() { EffacerErreurs(); }

  thelvane::test::DossierTemporaire dossier_;
  std::vector<uint8_t> facture_;
  int32_t gardes_ = 0;

 private:
  ServicesPont pont_avant_;
  ZoneGroupes zone_avant_;
};

}  // namespace essai_regles
