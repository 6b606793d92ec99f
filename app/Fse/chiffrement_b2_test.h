#pragma once
// Test support of the B2 file encryption: the test authority's recipients and the insurers'
// authorities as DER files in the certificates folder of a RacineLots root (key `Certificats`
// of "Répertoires"), Certificats.tab naming the recipients of "amo" and "amc", and the openssl
// and sha256sum readers the checks use.
#include <filesystem>
#include <string>

#include "chemins.h"
#include "profils.h"
#include "racine_lots_test.h"
#include "support_test.h"

namespace thelvane::test {

inline std::string autorite_chiffrement(const std::string& nom) {
  return dossier_fixtures() + "/autorite_chiffrement/" + nom;
}

// The output of a shell line, or "ECHEC <status>".
inline std::string sortie_commande(const std::string& ligne) {
  std::string sortie;
  const int statut = executer_commande(ligne + " 2>/dev/null", &sortie);
  return statut == 0 ? sortie : "ECHEC " + std::to_string(statut);
}

struct RacineCertificatsB2 : RacineLots {
  std::string certificats;

  // The DER forms, made once for the program.
  static const std::string& dossier_der() {
    static DossierTemporaire d;
    return d.chemin();
  }
  static void SetUpTestSuite() {
    for (const char* nom : {"amo-essai", "amc-essai", "expire", "pas_encore_valide", "etranger",
                            "racine_chiffrement", "acint"}) {
      const std::string der = dossier_der() + "/" + nom + ".cer";
      if (thelvane::test::existe(der)) continue;
      std::string sortie;
      ASSERT_EQ(executer_commande("openssl x509 -in " +
                                      entre_apostrophes(autorite_chiffrement(std::string(nom) + ".pem")) +
                                      " -outform DER -out " + entre_apostrophes(der),
                                  &sortie),
                0)
          << nom << ": " << sortie;
    }
  }

  void SetUp() override {
    RacineLots::SetUp();
    certificats = racine / "Certificats";
    creer_dossiers(certificats);
    std::filesystem::copy_file(dossier_der() + "/racine_chiffrement.cer", certificats + "/RootAMC.cer");
    std::filesystem::copy_file(dossier_der() + "/acint.cer", certificats + "/ACAMC.cer");
    destinataires("amo-essai", "amc-essai");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Certificats", certificats.c_str(),
                              Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }

  // Certificats.tab naming these recipients (test authority names without ".pem").
  void destinataires(const std::string& amo, const std::string& amc) {
    for (const std::string& n : {amo, amc}) {
      const std::string der = certificats + "/" + n + ".cer";
      if (!existe(der)) std::filesystem::copy_file(dossier_der() + "/" + n + ".cer", der);
    }
    ecrire_fichier(certificats + "/Certificats.tab",
                   "Certificats\r\nVersion: 1\r\n#DEBUT\r\namo," + amo + ".cer\r\namc," + amc +
                       ".cer\r\n#FIN\r\n");
  }

  // The file deciphered for a recipient of the test authority, then unpacked when `zcat`.
  std::string dechiffrer(const std::string& fichier, const std::string& destinataire,
                         bool zcat = true) {
    return sortie_commande("openssl cms -decrypt -inform DER -binary -in " +
                           entre_apostrophes(fichier) + " -recip " +
                           entre_apostrophes(autorite_chiffrement(destinataire + ".pem")) +
                           " -inkey " +
                           entre_apostrophes(autorite_chiffrement(destinataire + ".key")) +
                           (zcat ? " | zcat" : ""));
  }
};

}  // namespace thelvane::test
