#pragma once
// Test support of the bridge: the test double of kobosx (tests/frameworks/kobosx_essai) placed
// as <API>/lib/kobosx.framework/kobosx in a temporary folder, with API and APIConf pointing
// there and the application folder set, and the double's controls looked up by name.
#include <filesystem>
#include <string>

#include "chargement.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "configuration_api.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"

namespace thelvane::test {

class KobosxEssai {
 public:
  KobosxEssai() {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    ChargementFrameworks_ReinitialiserPourTests();
    creer_dossiers(api() + "/lib/kobosx.framework");
    creer_dossiers(conf());
    std::filesystem::create_symlink(binaire(), api() + "/lib/kobosx.framework/kobosx");
    definir(Configuration_Api(), api());
    definir(Configuration_ApiConf(), conf());
    // The double stays mapped while a loader holds it (never closed): its state starts afresh.
    // This handle keeps it mapped until Charger_KOB opens it.
    handle_ = plateforme::ouvrir_bibliotheque(binaire());
    void* h = handle_;
    controle<void (*)()>(h, "KobosxEssai_Reinitialiser")();
    controle<void (*)(const char*)>(h, "KobosxEssai_DefinirReponses")(
        (dossier_sources() + "/fixtures/routes/kobosx").c_str());
    definir_statut_ = controle<void (*)(const char*, uint16_t)>(h, "KobosxEssai_DefinirStatut");
    journal_ = controle<const char* (*)()>(h, "KobosxEssai_Journal");
    dernier_code_ = controle<const char* (*)()>(h, "KobosxEssai_DernierCode");
    reponses_ = controle<void (*)(const char*)>(h, "KobosxEssai_DefinirReponses");
    effacements_ = controle<void (*)(const char*)>(h, "KobosxEssai_DefinirFichierEffacements");
    entree_ = controle<const uint8_t* (*)(const char*, uint64_t*)>(h, "KobosxEssai_DerniereEntree");
  }
  ~KobosxEssai() {
    plateforme::fermer_bibliotheque(handle_);
    ChargementFrameworks_ReinitialiserPourTests();
    Configuration_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }
  KobosxEssai(const KobosxEssai&) = delete;
  KobosxEssai& operator=(const KobosxEssai&) = delete;

  static std::string binaire() {
    return dossier_sortie() + "/essais/lib/kobosx_essai.framework/Versions/A/kobosx_essai";
  }
  const DossierTemporaire& dossier() const { return dossier_; }
  std::string api() const { return dossier_ / "api"; }
  std::string conf() const { return dossier_ / "conf"; }
  // korum.ini with or without the tables directory; the main profile's name under APIConf.
  void korum(bool repertoire_table) const {
    ecrire_fichier(conf() + "/korum.ini",
                   repertoire_table ? "[KOB]\r\nRepertoireTable=/t\r\n" : "[KOB]\r\n");
  }
  void profil_conf(bool repertoire_table) const {
    ecrire_fichier(conf() + "/ThelvaneOSX.ini",
                   repertoire_table ? "[KOB]\r\nRepertoireTable=/t\r\n" : "[KOB]\r\n");
  }
  void definir_statut(const char* fonction, uint16_t statut) const {
    definir_statut_(fonction, statut);
  }
  std::string journal() const { return journal_(); }
  // The card-holder code given to the last terminal unload call.
  std::string dernier_code() const { return dernier_code_(); }
  // The folder of the answers read from "<function>.zone" files.
  void reponses(const std::string& dossier) const { reponses_(dossier.c_str()); }
  // The file to which the terminal's erasures are appended (synced).
  void effacements(const std::string& chemin) const { effacements_(chemin.c_str()); }
  // The last input of a terminal call that keeps it.
  std::string derniere_entree(const char* fonction) const {
    uint64_t n = 0;
    const uint8_t* o = entree_(fonction, &n);
    return o == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(o), n);
  }
  std::string analyse() const { return lire_fichier(dossier_ / "Analyse.txt"); }

 private:
  static void definir(char* tampon, const std::string& valeur) {
    valeur.copy(tampon, kTailleCheminApi - 1);
    tampon[std::min(valeur.size(), kTailleCheminApi - 1)] = '\0';
  }
  template <typename F>
  static F controle(void* h, const char* nom) {
    return reinterpret_cast<F>(plateforme::symbole(h, nom));
  }

  DossierTemporaire dossier_;
  void* handle_ = nullptr;
  void (*definir_statut_)(const char*, uint16_t) = nullptr;
  const char* (*journal_)() = nullptr;
  const char* (*dernier_code_)() = nullptr;
  void (*reponses_)(const char*) = nullptr;
  void (*effacements_)(const char*) = nullptr;
  const uint8_t* (*entree_)(const char*, uint64_t*) = nullptr;
};

}  // namespace thelvane::test
