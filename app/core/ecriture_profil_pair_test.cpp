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
      {"S", "Serveur_adresse_locale", "", x, false},  // a server's address, in any file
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
      // The frameworks' configuration takes nothing from a peer: test modes, trust anchors,
      // keys; nor do the frameworks' sections of the main profile standing in for it.
      {"mgc", "ModeEssaiAuthentification", "1", dossier / "korum.ini", false},
      {"kob", "RacinesAutoriteCPS", "/tmp/a.pem", dossier / "korum.ini", false},
      {"kob", "FichierAncres", "/tmp/a", dossier / "korum.ini", false},
      {"kob", "CleFixeType5", "00", dossier / "korum.ini", false},
      {"kob", "tempoaccesfichier", "1", dossier / "korum.ini", false},
      {"MGC", "ModeEssaiAuthentification", "1", principal, false},
      {"kob", "Niveau", "1", principal, false},
      // In every file: where the practice's data goes, with which account, within which bounds.
      {"800012345678", "SMTP_server", "127.0.0.2", dossier / "Internet.par", false},
      {"800012345678", "POP_server", "127.0.0.2", dossier / "Internet.par", false},
      {"800012345678", "POP_Login", "x", dossier / "Internet.par", false},
      {"800012345678", "ESMTP_Password", "x", dossier / "Internet.par", false},
      {"800012345678", "POP_PasswordEnc", "x", dossier / "Internet.par", false},
      {"800012345678", "Mail_Addr", "x@y", dossier / "Internet.par", false},
      {param, "SMTP_port", "25", x, false},
      {param, "SSL", "N", x, false},
      {param, "Delai_messagerie", "3600", principal, false},
      {param, "Delai_messagerie", "3600", x, false},
      {param, "QelcomClient_Timeout", "3600", principal, false},
      {param, "Application_QelcomClient", "none", principal, false},
      {param, "TailleMaxPJ", "999999999", x, false},
      {"RozArude", "Host", "192.0.2.1", x, false},
      {"RozArude", "Port_2", "1", x, false},
      {"EOB", "URLbis", "http://x", x, false},
      {"S", "SecretEnc2", "v", x, false},
      {"S", "Valeur_enc3", "v", x, false},
      {param, "Brouilleur_CleChaine", "00", principal, false},
      // A host's own keys and the invoice's and the patient's data stay writable anywhere.
      {"Assuré", "Adresse", "1 rue X", x, true},
      {"Assuré", "Tel_portable", "0600000000", x, true},
      {"Assuré", "Cle_patient", "12", x, true},
      {"Prestation", "Montant_honoraires", "25.00", x, true},
      {"KORUM-Orbile", "Numero_Lots_FSE", "3", x, true},
      {"Standard", "Essai", "oui", principal, true},
      {"KORUM-Orbile", "Outrepasse", "E670", x, true},
      {"Export", "Export_FSE", "O", x, true},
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

namespace {

// Secrets are known by their name alone, whatever their suffix, so that a whole file's lines
// can be filtered; data that only looks alike is not one.
TEST(CleSecrete, passwords_encoded_and_scrambled_settings_and_keys_whatever_their_suffix) {
  using thelvane::serveur::cle_secrete;
  for (const char* cle :
       {"POP_PasswordEnc", "ESMTP_PasswordEnc", "TokenEnc2", "InfoEnc2", "ValeurEnc17",
        "POP_Password", "POP_Password_2", "Mot_de_passe", "motdepasse", "C_Pwd", "Code_PIN",
        "Secret", "EOB_token", "Brouilleur_CleChaine", "Brouilleur_Cle", "brouilleur_ajout",
        "CleFixeType5", "RacinesAutoriteCPS", "FichierAncres", "ModeEssaiAuthentification"})
    EXPECT_TRUE(cle_secrete(cle)) << cle;
  for (const char* cle : {"Cle", "Cle_patient", "Cle_RPPS", "Encodage", "SMTP_port",
                          "QelcomClient_Host", "Outrepasse", "Nom", "Standard", "Essai"})
    EXPECT_FALSE(cle_secrete(cle)) << cle;
}

}  // namespace
