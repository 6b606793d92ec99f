#pragma once
// Test support of the dental and LPP rules: an application folder with its main profile (working
// date 14/12/26), the test norm's tables (fixtures/norme_tab) in a tables directory of its own,
// the invoice zone built from its text form (zone_essai_test.h) with room to grow, and every
// report caught at the bridge's message box as "title|text".
//
//   EnvironnementRegles env;                 // its own application folder
//   EnvironnementRegles env(false);          // inside the application folder set already
//   env.facture("1120||||||19\n1600|1|1610|1\n1610|1|202612140000|...");
//   env.texte()                               // the invoice zone back in text form
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fichiers_memoire.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace essai_regles {

inline std::vector<std::string>& boites() {
  static std::vector<std::string> b;
  return b;
}

class EnvironnementRegles {
 public:
  explicit EnvironnementRegles(bool dossier_propre = true) {
    if (dossier_propre) {
      Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
      Ini_ReinitialiserPourTests();
    }
    profil("[Param\xE8tres]\r\nDate_du_jour=14/12/26\r\n");
    tables_ = dossier_ / "Tables";
    thelvane::test::installer_norme_tab(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
    Table_DefinirFichier("");
    FichiersMemoire_ReinitialiserPourTests();
    ErreursKOB_ReinitialiserPourTests();
    boites().clear();
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      boites().push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    pont_avant_ = Pont_DefinirServices(pont);
    facture_avant_ = ZoneFacture;
  }
  ~EnvironnementRegles() {
    ZoneFacture = facture_avant_;
    Pont_DefinirServices(pont_avant_);
    Table_DefinirFichier("");
    RepertoireCharge_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  EnvironnementRegles(const EnvironnementRegles&) = delete;
  EnvironnementRegles& operator=(const EnvironnementRegles&) = delete;

  // Replaces the main profile (Windows-1252 text).
  void profil(const std::string& texte) const {
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(), texte);
    Ini_ReinitialiserPourTests();
  }
  // The invoice zone of the text form, with `place` bytes of room past it.
  void facture(const std::string& texte, uint64_t place = 4096) {
    const auto z = thelvane::test::depuis_texte(texte);
    octets_.assign(z.size() + place, 0);
    std::copy(z.begin(), z.end(), octets_.begin());
    ZoneFacture = ZoneGroupes{octets_.data(), octets_.size(), z.size(), 0};
  }
  static std::string texte() {
    return thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  }
  // Field n of occurrence o of group g in the invoice zone; none when absent.
  static std::optional<std::string> champ(int32_t g, int32_t o, int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0)
      return std::nullopt;
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  const std::string& tables() const { return tables_; }

 private:
  thelvane::test::DossierTemporaire dossier_;
  std::string tables_;
  std::vector<uint8_t> octets_;
  ServicesPont pont_avant_;
  ZoneGroupes facture_avant_;
};

}  // namespace essai_regles
