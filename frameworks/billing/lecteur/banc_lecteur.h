#pragma once
// Test support of the card reads: kobosx's installation as the field has it (the norm's tables,
// the business scripts of fixtures/scripts/metier, korum.ini in a folder of the test), and the
// patient cards of both generations carrying rights zones (frameworks/card/banc_orbile.h): a
// first-generation chip, or a second-generation card of the test authority (tools/autorite_cartes),
// whose anchors the card layer is given, trusted in test mode.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "banc_orbile.h"
#include "initialisation_kob.h"
#include "reglages_carte.h"
#include "support_test.h"

namespace kob::test {

inline std::string genere(const std::string& chemin) { return thelvane::test::dossier_fixtures() + "/" + chemin; }

enum class Generation { premiere, seconde };
inline const char* nom(Generation g) { return g == Generation::premiere ? "first generation" : "second generation"; }

// The model text of a patient card of the options: a first-generation chip, or a second-generation
// card of the test authority (`authentifie` one of its models).
inline std::string modele_vitale(const carte::essai::OptionsCarte& o, Generation g,
                                 const std::string& authentifie = "sha256_essai.modele") {
  const std::vector<carte::essai::ZoneModele> zones = carte::essai::zones_carte(o);
  if (g == Generation::premiere) return carte::essai::modele_scot(zones);
  return carte::essai::modele_orbile(zones,
                                     thelvane::test::lire_fichier(genere("cartes_authentifiees/" + authentifie)));
}

// The test authority's anchors, trusted in test mode, as a workstation configured for test cards
// has them; back to the project's defaults at the end.
class AncresEssai {
 public:
  ::testing::AssertionResult charger() {
    if (!carte::ChargerAncres(thelvane::test::lire_fichier(genere("cartes_authentifiees/ancres.txt"))))
      return ::testing::AssertionFailure() << "the test authority's anchors do not read";
    carte::definir_mode_essai_authentification(true);
    return ::testing::AssertionSuccess();
  }
  ~AncresEssai() { carte::retablir_reglages_carte(); }
};

// The installation in the folder `maison`: tables and work folders, korum.ini.
class InstallationKob {
 public:
  explicit InstallationKob(std::string maison) : maison_(std::move(maison)) {
    tables_ = maison_ + "/tables";
    travail_ = maison_ + "/travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    for (const auto& [source, nom] : std::vector<std::pair<std::string, std::string>>{
             {"norme/tablebin.kob", "tablebin.kob"},
             {"norme/tablebin.smc", "tablebin.smc"},
             {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
             {"scripts/installation/scripts.sms", "scripts.sms"},
             {"scripts/metier/scripts.kob", "scripts.kob"}})
      thelvane::test::ecrire_fichier(tables_ + "/" + nom, thelvane::test::lire_fichier(genere(source)));
    ecrire_korum("");
  }
  std::string korum() const { return maison_ + "/korum.ini"; }
  const std::string& travail() const { return travail_; }
  // korum.ini with its common settings and the given sections after them.
  void ecrire_korum(const std::string& autres) const {
    thelvane::test::ecrire_fichier(korum(), "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" +
                                                travail_ + "\r\nFichierCleSignature=" + genere("cles/essai.pub") +
                                                "\r\n[kob]\r\nrepertoiretable=" + tables_ +
                                                "\r\n[mgc]\r\nRepertoireConfigTrace=" + maison_ + "\r\n" + autres);
  }

 private:
  std::string maison_, tables_, travail_;
};

}  // namespace kob::test
