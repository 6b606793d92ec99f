#pragma once
// Test support: the invoice road's workstation with both cards at the reader. The headless
// application with its TCP command server and the built kobosx (PosteFactureReelle of
// facture_reelle_test.h), one reader terminal holding the professional's CPS card on coupler 1
// (LECT1) and a first-generation patient card on coupler 2 (VIT0), each played by its card
// simulator (tools/cardsim) behind our reader-access manager. Both cards are read for real: no
// recorded case, no test-card file in place of the card's rights.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace thelvane::test {

// The road's CPS card model, written to `chemin`: the rig's CPS card as the workstation takes it
// (modele_cps_poste) with a first billing situation of a general practitioner under the
// convention: specialty 01, convention 1, tariff zone 24, mileage zone 0 (the rig's card is a
// specialist 12 outside the convention, 3). False when the rig's model is not the one expected.
inline bool ecrire_modele_cps_route(const std::string& chemin) {
  std::string texte = lire_fichier(dossier_sources() + "/fixtures/cartes_simulees/cps.modele");
  const auto remplacer = [&texte](const std::string& avant, const std::string& apres) {
    const std::size_t p = texte.find(avant);
    if (p == std::string::npos) return false;
    texte.replace(p, avant.size(), apres);
    return true;
  };
  if (!modele_cps_poste(texte)) return false;
  // The billing situation's element 82: specialty, convention, tariff zone, mileage zone.
  if (!remplacer("A0 16 80 01 01 81 05 12 34 56 78 9F 82 03 12 34 56",
                 "A0 16 80 01 01 81 05 12 34 56 78 9F 82 03 01 12 40"))
    return false;
  ecrire_fichier(chemin, texte);
  return true;
}

// The workstation whose reader terminal holds both cards: the road's CPS card on coupler 1 (LECT1,
// the profile's PS resource) read by EXEC://P, and a first-generation patient card on coupler 2
// (VIT0, the profile's patient-card resource) read by EXEC://V, the beneficiary of the chooser's
// first row chosen; invoices of type G (the CPS card alone signs). A derived fixture may give
// another patient card (modele_patient) or complete the installation (avant_demarrage).
class PosteRouteCartes : public PosteFactureReelle {
 protected:
  ReglagesPosteFacture reglages() const override {
    ReglagesPosteFacture r = reglages_cps_au_lecteur();
    r.zone_patient_texte.clear();
    r.profil_en_plus = "NomRessourceLecteur=VIT0\r\n";
    r.dialogues = "Choisir un patient dans la liste|ligne=0|Entree\n";
    return r;
  }

  void SetUp() override {
    const ReglagesPosteFacture r = reglages();
    installer_poste_facture_reelle(dossier_, port_, r);
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    // Both cards are read at the reader: neither recorded case stays.
    for (const std::string cas : {"Cas_OB=1\r\n", "Cas_PS=3\r\n"}) {
      const auto p = profil.find(cas);
      ASSERT_NE(p, std::string::npos) << cas;
      profil.erase(p, cas.size());
    }
    ecrire_fichier(ini, profil);
    // One reader terminal, one channel: the CPS card's resource on coupler 1, the patient card's
    // on coupler 2, as the reader-access manager's check of a read under the CPS card wants them.
    ecrire_fichier(dossier_.chemin("racine/Library/Preferences/trelm.ini"),
                   "[TRELM]\r\nVersion=0401\r\n"
                   "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
                   "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n");
    const std::string trelm = dossier_.chemin("racine/Library/Application Support/trelm/");
    ASSERT_TRUE(ecrire_modele_cps_route(dossier_.chemin("cps.modele"))) << "the rig's CPS card model";
    ASSERT_TRUE(carte_ps_.inserer(trelm + "LECT1.carte", dossier_.chemin("cps.modele"), dossier_.chemin("cps.journal")))
        << "CPS card simulator";
    ASSERT_TRUE(carte_patient_.inserer(trelm + "VIT0.carte", modele_patient(), dossier_.chemin("patient.journal")))
        << "patient card simulator";
    avant_demarrage();
    if (HasFatalFailure()) return;
    demarrage_ = demarrer_avec_dialogues(dossier_, r.dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    PosteFactureReelle::TearDown();
    carte_patient_.retirer();
    carte_ps_.retirer();
  }

  // The patient card's model (tools/cardsim): a household of two beneficiaries, MARTIN PAUL and
  // MARTIN LEA, a test card.
  virtual std::string modele_patient() const { return dossier_sources() + "/fixtures/route_facture/scot_foyer.modele"; }

  // The commands a card simulator's journal holds ("> " lines).
  std::size_t commandes(const std::string& journal) const {
    const std::string texte = contenu_ou_vide(dossier_.chemin(journal));
    std::size_t n = 0;
    for (std::size_t p = texte.find("> "); p != std::string::npos; p = texte.find("\n> ", p + 1)) ++n;
    return n;
  }

  CarteAuLecteur carte_ps_;
  CarteAuLecteur carte_patient_;
};


}  // namespace thelvane::test
