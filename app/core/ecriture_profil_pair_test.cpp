#include "ecriture_profil_pair.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "chemins.h"
#include "dossier_application.h"
#include "support_test.h"

namespace {

using thelvane::serveur::ecriture_profil_admise;
using thelvane::serveur::est_profil_principal;

struct EcritureProfilPair : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string principal;
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
    principal = Chemin_ProfilPrincipal();
    thelvane::test::ecrire_fichier(principal, "[Param\xE8tres]\r\nServeur_TCP=O\r\n");
    thelvane::test::ecrire_fichier(dossier / "x.par", "[S]\r\nK=1\r\n");
  }
};

// The main profile however a peer names it: as the engine would find it (another case of its
// last component), through a link, or before it exists; any other file is not it.
TEST_F(EcritureProfilPair, the_main_profile_is_known_under_every_name_the_engine_takes_for_it) {
  ASSERT_EQ(::symlink(principal.c_str(), (dossier / "lien.ini").c_str()), 0);
  const std::string dossier_ = dossier.chemin() + "/";
  EXPECT_TRUE(est_profil_principal(principal));
  EXPECT_TRUE(est_profil_principal(dossier_ + "./ThelvaneOSX.ini"));
  EXPECT_TRUE(est_profil_principal(dossier_ + "THELVANEOSX.INI"));
  EXPECT_TRUE(est_profil_principal(dossier_ + "thelvaneosx.ini"));
  EXPECT_TRUE(est_profil_principal(dossier / "lien.ini"));
  EXPECT_FALSE(est_profil_principal(dossier / "x.par"));
  EXPECT_FALSE(est_profil_principal(dossier / "autre.ini"));
  EXPECT_FALSE(est_profil_principal(""));
  ASSERT_EQ(::unlink(principal.c_str()), 0);
  EXPECT_TRUE(est_profil_principal(dossier_ + "./thelvaneOSX.ini"));
  EXPECT_FALSE(est_profil_principal(dossier / "autre.ini"));
}

TEST_F(EcritureProfilPair, peers_write_one_key_and_one_value_and_never_the_servers_settings_nor_paths) {
  const std::string x = dossier / "x.par";
  const std::string param = "Param\xE8tres";
  struct Cas {
    std::string section, cle, valeur, fichier;
    bool admis;
  } cas[] = {
      {"S", "K", "v", x, true},
      {"S", "K", "", x, true},
      {param, "Serveur_adresse", "0.0.0.0", x, true},  // not the main profile: a peer's file
      {"S", "K", "v\r\n[T]\r\nL=2", x, false},
      {"S", "K", "v\nL=2", x, false},
      {"S", "K", std::string("v\0w", 3), x, false},
      {"S", "K=L", "v", x, false},
      {"S]\r\n[T", "K", "v", x, false},
      {param, "FluxXML", "O", principal, true},
      {"PS", "Nom", "DUPONT", principal, true},
      {param, "Serveur_adresse", "0.0.0.0", principal, false},
      {param, "Serveur_clients", "192.0.2.2", principal, false},
      {param, "Serveur_port", "8050", principal, false},
      {param, "Serveur_TCP", "O", principal, false},
      {param, "Web_serveur_adresse", "0.0.0.0", principal, false},
      {param, "Web_serveur_clients", "", principal, false},
      {param, "Web_serveur_keep_alive", "O", principal, false},
      {param, "Web_serveur_port", "80", principal, false},
      {"Autre", "Serveur_adresse", "0.0.0.0", principal, false},
      {param, "TLS_certificat", "x.pem", principal, false},
      // Settings that name a folder, a file or a program, in any case or accent.
      {"R\xE9pertoires", "Interface", "/etc", principal, false},
      {"R\xE9pertoires", "Fichiers", "/etc", principal, false},
      {"R\xE9pertoires", "ARL", "/etc", principal, false},
      {"R\xE9pertoires", "R\xE9" "ception", "/etc", principal, false},
      {"R\xE9pertoires", "Pages", "/", principal, false},
      {"r\xE9pertoires", "Interface", "/etc", principal, false},
      {"REPERTOIRES", "Interface", "/etc", principal, false},
      {param, "Log", "/etc/profile.d/x.sh", principal, false},
      {param, "Application_t\xE9l\xE9transmission", "/etc/x", principal, false},
      {param, "Display_command", "sh -c x", principal, false},
      {"KORUM-Orbile", "Fichier_B2", "../../x", principal, false},
      {"KORUM-Orbile", "Fichier_RSP", "../", principal, false},
      {"Transmission", "Emission", "../x", principal, false},
      {"COMMUN", "fichiertrace", "/etc/x", principal, false},
      {"TESTKOB", "NomFichierOrbile3", "../x", principal, false},
      {"COMMUN", "fichiertrace", "/etc/x", dossier / "korum.ini", false},
      {"commun", "RepertoireTravail", "/etc", dossier / "Korum.INI", false},
      // Ordinary settings stay writable, and so does a peer's own file.
      {"KORUM-Orbile", "Garder_pendant", "120", principal, true},
      {param, "Type_log", "D", principal, true},
      {"Fen\xEAtre", "ARL", "N", principal, true},
      {"R\xE9pertoires", "Interface", "/etc", x, true},
      {param, "Log", "x.log", x, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.section + "/" + c.cle + " in " + c.fichier);
    EXPECT_EQ(ecriture_profil_admise(c.section, c.cle, c.valeur, c.fichier), c.admis);
  }
}

}  // namespace
