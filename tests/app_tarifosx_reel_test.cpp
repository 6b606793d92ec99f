// End to end: the headless application started on a generated application folder whose "lib"
// folder holds the built tariff front tarifosx with its siblings and its five modules, with a
// korum.ini whose working folder is empty.
// The front answers its initialisation with the warning 0xF6F1 and stays initialised: the
// application takes it as loaded, keeps its handle (its trace start goes through it) and starts.
// A tariff request through the front of that same folder answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application_test.h"
#include "chargement.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::attendre_texte;
using thelvane::test::contenu_ou_vide;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::terminaison;

std::string genere(const std::string& chemin) {
  return thelvane::test::dossier_fixtures() + "/" + chemin;
}

// "<lib>/<name>.framework/<name>" linked to a built binary.
void poser_framework(const std::string& lib, const std::string& nom, const std::string& binaire) {
  creer_dossiers(lib + "/" + nom + ".framework");
  fs::create_symlink(binaire, lib + "/" + nom + ".framework/" + nom);
}

// The application folder of an installation with the tariff front: the bundle, the working
// directories the installation check wants, "lib" with the frameworks (kobosx among them, by
// which the application knows that its own folder holds them; it is not loaded here), the
// front's tables, packages and signed scripts in "Tables", and korum.ini beside the profile with
// an empty working folder. The profile loads the front alone and starts its traces into
// "traces", whose log4crc.xml routes the front's category to "traces/ZUV.log".
class DossierTarifosx : public thelvane::test::DossierApplication {
 public:
  DossierTarifosx()
      : thelvane::test::DossierApplication({"Tables", "FSE", "Lots", "B2", "ARL", "lib",
                                            "traces"}) {
    const std::string sortie = thelvane::test::dossier_sortie(), lib = chemin("lib");
    for (const char* nom : {"tarifosx", "tarifuosx", "tarif4osx", "tarifmosx", "tarif8osx",
                            "tarifrosx", "sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx",
                            "kobosx"})
      poser_framework(lib, nom, sortie + "/lib/" + nom + ".framework/" + nom);
    for (const auto& [source, nom] : std::vector<std::pair<std::string, std::string>>{
             {"norme/tablebin.smc", "tablebin.smc"},
             {"scripts/installation/scripts.sms", "scripts.sms"},
             {"zuv/front/tablesi.zuv", "tablesi.zuv"},
             {"zuv/front/scriptsi.zuv", "scriptsi.zuv"},
             {"zuv/modules/tablesu.zuv", "tablesu.zuv"},
             {"zuv/modules/tables4.zuv", "tables4.zuv"},
             {"zuv/modules/tables8.zuv", "tables8.zuv"},
             {"zuv/modules/tablesr.zuv", "tablesr.zuv"},
             {"zuv/modules/tablesm.zuv", "tablesm.zuv"},
             {"zuv/modules/scriptsm.zuv", "scriptsm.zuv"}})
      ecrire_fichier(chemin("Tables/" + nom), lire_fichier(genere(source)));
    ecrire_fichier(chemin("korum.ini"),
                   "[commun]\r\nRepertoireTable=" + chemin("Tables") +
                       "\r\nRepertoireTravail=\r\nFichierCleSignature=" +
                       genere("cles/essai.pub") + "\r\n[zuv]\r\nrepertoiretable=" +
                       chemin("Tables") + "\r\n");
    ecrire_fichier(chemin("traces/log4crc.xml"),
                   "<?xml version=\"1.0\"?>\n<log4c>\n"
                   "  <category name=\"ZUV\" priority=\"DEBUG\" appender=\"" +
                       chemin("traces/ZUV.log") + "\"/>\n  <appender name=\"" +
                       chemin("traces/ZUV.log") +
                       "\" type=\"stream\" layout=\"basic\"/>\n</log4c>\n");
    profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=O\r\nTraceZUVNiveau=1\r\n"
           "TraceZUVFichier=" +
           chemin("traces") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
  }
};


// A zone of groups: the group number on two bytes, the coded length of its content, then each
// field with its coded length (all lengths here below 128).
std::string zone(const std::vector<std::pair<uint16_t, std::vector<std::string>>>& groupes) {
  std::string z;
  for (const auto& [numero, champs] : groupes) {
    std::string c;
    for (const auto& champ : champs) c += static_cast<char>(champ.size()) + champ;
    z += static_cast<char>(numero >> 8);
    z += static_cast<char>(numero & 0xFF);
    z += static_cast<char>(c.size()) + c;
  }
  return z;
}

// The group numbers of an answer zone; an empty list when its lengths do not fit its bytes.
std::vector<uint16_t> groupes(const uint8_t* z, std::size_t n) {
  std::vector<uint16_t> numeros;
  std::size_t p = 0;
  while (p < n) {
    if (n - p < 3) return {};
    const uint16_t numero = static_cast<uint16_t>(z[p] << 8 | z[p + 1]);
    p += 2;
    std::size_t longueur = z[p++];
    if (longueur > 0x80) {
      const std::size_t octets = longueur - 0x80;
      if (octets > 4 || n - p < octets) return {};
      longueur = 0;
      for (std::size_t i = 0; i < octets; ++i) longueur = longueur << 8 | z[p++];
    }
    if (n - p < longueur) return {};
    p += longueur;
    numeros.push_back(numero);
  }
  return numeros;
}

// A universal-coverage request of the test norm (routing 1): one act and its parts.
const std::string REQUETE = zone({
    {107, {"12345678", "", "01", "20240101", "20241231", "4"}},
    {1410, {"3"}},
    {1600, {"1", "1610", "1", "", "", "", "", "", "", "5000", "", ""}},
    {1610, {"1", "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70",
            "1750", "", ""}},
    {1810, {"1", "202401150000"}},
    {2020, {"1", "2500"}},
    {3710, {"1", "TM", "0"}},
    {3700, {"1", ""}},
});

TEST(ApplicationTarifosx, loads_the_front_with_an_empty_working_folder_and_starts) {
  DossierTarifosx dossier;
  const thelvane::test::Demarrage demarrage = thelvane::test::demarrer_application(dossier);
  ASSERT_TRUE(demarrage.echec.empty()) << demarrage.echec;
  const pid_t pid = demarrage.pid;
  const int entree = demarrage.entree;
  const std::string sortie = dossier.chemin("sortie.txt");
  const std::string analyse = contenu_ou_vide(dossier.chemin("Analyse.txt"));

  // Opened from the application's "lib" folder; its warning of an initialisation done without a
  // working folder taken as loaded; the configuration load went on to the end.
  EXPECT_NE(analyse.find("Chargement de " + dossier.chemin("lib/tarifosx.framework/tarifosx")),
            std::string::npos)
      << analyse;
  EXPECT_NE(analyse.find("Avertissement ZUV_InitLIB2(" + dossier.chemin("korum.ini") + ") = F6F1\n"),
            std::string::npos)
      << analyse;
  EXPECT_FALSE(thelvane::test::analyse_signale_erreur(analyse)) << analyse;
  EXPECT_EQ(contenu_ou_vide(sortie).find("Fournitures non int\xE8gres"), std::string::npos)
      << contenu_ou_vide(sortie);
  EXPECT_NE(contenu_ou_vide(sortie).find("App launched..."), std::string::npos) << contenu_ou_vide(sortie);
  // The handle was kept: the front's trace start, which the application makes through it once
  // the configuration is loaded, wrote the front's lines.
  EXPECT_TRUE(attendre_texte(dossier.chemin("traces/ZUV.log"), "STSI_InitTrace << OUT"))
      << contenu_ou_vide(dossier.chemin("traces/ZUV.log"));

  // A tariff request through the front of the same folder, initialised from the same korum.ini.
  {
    std::string erreur;
    void* front = thelvane::plateforme::ouvrir_bibliotheque(
        dossier.chemin("lib/tarifosx.framework/tarifosx"), &erreur);
    ASSERT_NE(front, nullptr) << erreur;
    auto lier = [&](const char* nom) { return thelvane::plateforme::symbole(front, nom); };
    const auto init = reinterpret_cast<uint16_t (*)(const char*)>(lier("ZUV_InitLIB2"));
    const auto tarifer =
        reinterpret_cast<uint16_t (*)(char, void*, int, void**, int*)>(lier("ZUV_Tarification"));
    const auto liberer = reinterpret_cast<void (*)(void*)>(lier("ZUV_LibererZoneMem"));
    const auto term = reinterpret_cast<uint16_t (*)()>(lier("ZUV_TermLIB"));
    ASSERT_TRUE(init != nullptr && tarifer != nullptr && liberer != nullptr && term != nullptr);
    EXPECT_EQ(init(dossier.chemin("korum.ini").c_str()), 0xF6F1);
    std::string requete = REQUETE;
    void* reponse = nullptr;
    int taille = 0;
    EXPECT_EQ(tarifer('P', requete.data(), static_cast<int>(requete.size()), &reponse, &taille), 0);
    ASSERT_NE(reponse, nullptr);
    const auto numeros =
        groupes(static_cast<const uint8_t*>(reponse), static_cast<std::size_t>(taille));
    // The module's amounts, each group followed by its tops (3790).
    ASSERT_FALSE(numeros.empty());
    EXPECT_NE(std::find(numeros.begin(), numeros.end(), 1610), numeros.end()) << ::testing::PrintToString(numeros);
    EXPECT_EQ(numeros.back(), 3790);
    liberer(reponse);
    EXPECT_EQ(term(), 0);
    thelvane::plateforme::fermer_bibliotheque(front);
  }

  const std::string quitter = "quitter\n";
  EXPECT_EQ(write(entree, quitter.data(), quitter.size()), static_cast<ssize_t>(quitter.size()));
  EXPECT_EQ(terminaison(pid), 0) << contenu_ou_vide(sortie);
  close(entree);
  EXPECT_NE(contenu_ou_vide(sortie).find("App Terminating..."), std::string::npos) << contenu_ou_vide(sortie);
}

}  // namespace
