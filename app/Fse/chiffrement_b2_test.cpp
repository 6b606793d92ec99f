#include "chiffrement_b2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "chiffrement_b2_test.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "index_lots.h"
#include "profils.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::boites_vues;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
namespace fse = thelvane::fse;

struct ChiffrementB2 : thelvane::test::RacineCertificatsB2 {
  std::string b2_fichier(const std::string& nom, const std::string& contenu,
                         const char* type) {
    const std::string chemin = b2() + "/" + nom + ".b2";
    ecrire_fichier(chemin, contenu);
    const std::string section = fse::section_b2(nom);
    if (type != nullptr) {
      EXPECT_TRUE(fse::index_ecrire(section, "Type", type, b2() + "/" + nom + ".hib"));
    }
    return chemin;
  }
};

// Mode 2 ciphers for the "amc" line, any other mode for "amo"; the file is replaced by its
// enveloped form and its `Type` marked.
TEST_F(ChiffrementB2, each_mode_ciphers_for_its_recipient_and_marks_the_type) {
  struct Cas {
    const char* nom;
    int32_t mode;
    const char* destinataire;
    const char* type;
    const char* marque;
  };
  const Cas cas[] = {
      {"TTER001", 1, "amo-essai", "FSE/B2", "FSE/B2/K"},
      {"TTER002", 1, "amo-essai", "FSE/B2/Z", "FSE/B2/ZK"},
      {"CTER003", 2, "amc-essai", "DRE/DR/Z", "DRE/DR/ZK"},
      {"TTER004", 7, "amo-essai", nullptr, "/K"},
  };
  // The shell reader stops at a NUL byte: the content keeps to text bytes.
  const std::string contenu = "clair\r\n\xE9" + std::string(3000, 'x');
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string chemin = b2_fichier(c.nom, contenu, c.type);
    EXPECT_EQ(B2_Chiffrer(0, chemin.c_str(), c.mode), 0);
    EXPECT_EQ(dechiffrer(chemin, c.destinataire, false), contenu);
    EXPECT_EQ(cle(b2() + "/" + c.nom + ".hib", fse::section_b2(c.nom), "Type"), c.marque);
  }
  EXPECT_TRUE(boites_vues().empty());
  EXPECT_EQ(fse::type_chiffre(std::string(31, 'Z')), std::string(31, 'Z'));
  EXPECT_EQ(fse::type_chiffre(std::string(30, 'A')), std::string(30, 'A') + "/");
}

// A recipient that cannot receive the file: the file and its `Type` stay as they were, the
// trace line and the message say why.
TEST_F(ChiffrementB2, a_recipient_refused_leaves_the_file_as_it_was) {
  struct Cas {
    const char* nom;
    std::string table;  // Certificats.tab's data lines
    std::string trace;
    bool obsolete;
  };
  const Cas cas[] = {
      {"expired", "amo,expire.cer", " qui est expiré"_w1252.c_str(), true},
      {"not yet valid", "amo,pas_encore_valide.cer", " qui n'est pas encore valide", false},
      {"another authority", "amo,etranger.cer", "", false},
      {"no line", "amc,amc-essai.cer", "", false},
      {"a name leading out", "amo,../Certificats/amo-essai.cer", "", false},
  };
  destinataires("expire", "pas_encore_valide");
  destinataires("etranger", "amc-essai");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(certificats + "/Certificats.tab",
                   "Certificats\r\nVersion: 1\r\n#DEBUT\r\n" + c.table + "\r\n#FIN\r\n");
    const std::string chemin = b2_fichier("TTER001", "clair", "FSE/B2/Z");
    boites_vues().clear();
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    EXPECT_EQ(B2_Chiffrer(0, chemin.c_str(), 1), 1);
    EXPECT_EQ(lire_fichier(chemin), "clair");
    EXPECT_EQ(cle(b2() + "/TTER001.hib", "001", "Type"), "FSE/B2/Z");
    ASSERT_EQ(boites_vues().size(), 1u);
    EXPECT_EQ(boites_vues()[0].texte,
              c.obsolete ? "Chiffrement des fichiers impossible\nLe certificat utilisé est "
                           "obsolète et doit être mis à jour"_w1252.c_str()
                         : "Chiffrement des fichiers impossible");
    std::string texte;
    for (int32_t n = 0; n < Fen_NombreLignes(Fen_Trace()); ++n) {
      char ligne[512] = {};
      Fen_LireLigne(Fen_Trace(), n, ligne, sizeof ligne);
      texte += ligne;
    }
    EXPECT_NE(texte.find("Erreur chiffrement de fichier : "), std::string::npos) << texte;
    if (!c.trace.empty()) {
      EXPECT_NE(texte.find(c.trace), std::string::npos) << texte;
    }
  }
}

// The system's trust anchors vouch for no recipient: with the folder's root replaced by a
// stranger and the insurers' real root trusted by the system instead, nothing is ciphered.
TEST_F(ChiffrementB2, a_recipient_vouched_for_only_by_the_system_anchors_is_refused) {
  std::filesystem::copy_file(dossier_der() + "/etranger.cer", certificats + "/RootAMC.cer",
                             std::filesystem::copy_options::overwrite_existing);
  const char* avant = std::getenv("SSL_CERT_FILE");
  const std::string ancien = avant != nullptr ? avant : "";
  ::setenv("SSL_CERT_FILE", thelvane::test::autorite_chiffrement("racine_chiffrement.pem").c_str(), 1);
  const std::string chemin = b2_fichier("TTER001", "clair", "FSE/B2/Z");
  boites_vues().clear();
  const int32_t r = B2_Chiffrer(0, chemin.c_str(), 1);
  if (avant != nullptr)
    ::setenv("SSL_CERT_FILE", ancien.c_str(), 1);
  else
    ::unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(lire_fichier(chemin), "clair");
  EXPECT_EQ(cle(b2() + "/TTER001.hib", "001", "Type"), "FSE/B2/Z");
}

}  // namespace
