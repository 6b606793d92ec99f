#pragma once
// Test support of the practitioner units: practitioner-card zones written from their groups
// (group 1 the holder, one group 2 per situation, the situation number as one byte), and an
// application folder with its main profile, interface folder and the test norm's label tables,
// the message boxes and warnings recorded instead of shown.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "chemins.h"
#include "cles_numeros.h"
#include "commande.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace essai_praticiens {

using thelvane::test::Octets;

// One situation of practice; fields 1 to 21 of group 2 (the number is its rank).
struct Situation {
  std::string numero = "75112345";
  std::string cle = "2";
  std::string structure = "Cabinet du parc";
  std::string specialite = "01";
  std::string numero_rp;
  std::string cle_rp;
  std::string habilitation_facture = "1";
};

// The holder: card type, identifier type and identifier, civility, name, first name, category.
struct Titulaire {
  std::string type_carte = "0";
  std::string type_id = "8";
  std::string idnat = "00012345678";
  std::string civilite = "31";
  std::string nom = "Dupont";
  std::string prenom = "JEAN";
  std::string categorie = "R";
};

inline Octets carte_ps(const std::vector<Situation>& situations, const Titulaire& t = {}) {
  Octets z;
  thelvane::test::groupe(z, 1, {t.type_carte, t.type_id, t.idnat, "", t.civilite, t.nom,
                                t.prenom, t.categorie});
  int rang = 1;
  for (const Situation& s : situations) {
    thelvane::test::groupe(
        z, 2,
        {std::string(1, static_cast<char>(rang)), "0", "", "31", "4", "75123456700014", "0",
         s.structure, s.numero, s.cle, s.numero_rp, s.cle_rp, "1", s.specialite, "24", "01",
         "0", "0", "0", s.habilitation_facture, "1"});
    ++rang;
  }
  return z;
}

// The Luhn key of a number, found by the checker itself.
inline std::string cle_luhn(const std::string& numero) {
  for (char k = '0'; k <= '9'; ++k) {
    const std::string c(1, k);
    if (CleLuhn_Verifier(numero.c_str(), static_cast<int32_t>(numero.size()), c.c_str(), 1) != 0)
      return c;
  }
  return "?";
}

// The boxes shown, "title|text|flags" each; the warnings recorded, "title|text".
inline std::vector<std::string>& boites() {
  static std::vector<std::string> b;
  return b;
}
inline std::vector<std::string>& signalements() {
  static std::vector<std::string> s;
  return s;
}

class PosteEssai : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_ReinitialiserPourTests();
    // The label tables only: without "Specialx" the speciality classes are the built-in lists.
    thelvane::test::installer_norme_tab(dossier_ / "Tables", {"Special", "Civilite", "Codeconv",
                                                              "Codezntr", "Codeznik", "Codeagr1",
                                                              "CodZnTar"});
    RepertoireCharge_Definir("Tables", (dossier_ / "Tables").c_str());
    ecrire(Ini_SectionRepertoires(), "Interface", (dossier_ / "Interf").c_str());
    ecrire(Ini_SectionRepertoires(), "Tables", (dossier_ / "Tables").c_str());
    thelvane::test::creer_dossiers((dossier_ / "Interf"));
    Dlg_Effacer();
    boites().clear();
    signalements().clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      boites().push_back(std::string(titre) + "|" + texte + "|" + std::to_string(drapeaux));
      return 1;
    };
    s.capturer_signalement = [](int64_t, const char* message, const char* titre, int32_t,
                                int32_t) {
      signalements().push_back(std::string(titre) + "|" + message);
    };
    avant_pont_ = Pont_DefinirServices(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(avant_pont_);
    Dlg_Effacer();
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }

  static void ecrire(const std::string& section, const std::string& cle, const char* valeur,
                     const std::string& fichier = Chemin_ProfilPrincipal()) {
    WritePrivateProfileString(section.c_str(), cle.c_str(), valeur, fichier.c_str());
  }
  static std::string lire(const std::string& section, const std::string& cle,
                          const std::string& fichier = Chemin_ProfilPrincipal()) {
    char t[512];
    GetPrivateProfileString(section.c_str(), cle.c_str(), "(none)", t, sizeof t,
                            fichier.c_str());
    return t;
  }
  std::string interface(const std::string& nom) { return (dossier_ / ("Interf/" + nom)); }
  std::string fichier(const std::string& chemin) {
    Ini_ViderSiModifie(chemin.c_str());
    return thelvane::test::lire_fichier(chemin);
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
};

}  // namespace essai_praticiens
