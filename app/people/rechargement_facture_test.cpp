#include "rechargement_facture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "amc_determination.h"
#include "commande.h"
#include "commandes_facture.h"
#include "dialogue_essai_test.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "messages_postes.h"
#include "praticiens_essai_test.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;

constexpr const char* kId = "000000042";

std::vector<int32_t>& postes() {
  static std::vector<int32_t> p;
  return p;
}

struct Personnes {
  const char* ps;
  const char* nom;
  const char* prenom;
};

class RechargementFacture : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    FichiersMemoire_ReinitialiserPourTests();
    RechargementFacture_ReinitialiserPourTests();
    ecrire(Ini_SectionRepertoires(), "FSE", fse().c_str());
    thelvane::test::creer_dossiers(fse());
    thelvane::test::creer_dossiers(fse() + "bak");
    postes().clear();
    Messages_ReinitialiserPourTests();
    Messages_DefinirGestionnaire([](int64_t, int32_t commande) { postes().push_back(commande); });
    vider();
  }
  void TearDown() override {
    vider();
    Messages_ReinitialiserPourTests();
    FactureCourante_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    RechargementFacture_ReinitialiserPourTests();
    PosteEssai::TearDown();
  }
  static void vider() {
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
    ZonesFacture_SelectionnerPrincipales();
  }
  std::string fse() const { return dossier_ / "FSE"; }

  // The main workspace shows these people (state 1 when given).
  static void montrer(const Personnes& p) {
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Definir(z.ps.num, p.ps);
    z.ps.etat = p.ps[0] != '\0' ? kEtatValide : kEtatVide;
    ZonesFacture_Definir(z.benef.nom, p.nom);
    ZonesFacture_Definir(z.benef.prenom, p.prenom);
    ZonesFacture_Definir(z.benef.date_naissance, "01/02/1960");
    z.benef.etat = kEtatValide;
  }
  // Stores invoice kId of these people in `dossier`, then empties the main workspace.
  static void stocker(const std::string& dossier, const Personnes& p) {
    vider();
    montrer(p);
    ZonesFacture_Definir(ZonesFacture_Principales().fse.fact_num, kId);
    ASSERT_EQ(FichierInf_Ecrire(dossier.c_str()), 1);
    vider();
  }
  int32_t executer(const std::string& reponses, const std::function<int32_t()>& travail) {
    for (auto& [titre, rep] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(titre, rep);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
    return essai_dialogue::sur_travailleur(coquille_, travail);
  }
};

// The practitioner and the patient shown are cleared as the stored invoice needs: nothing for
// the same people, the patient (21) for another patient of the same practitioner, both (20) for
// another practitioner or when none is shown; the stored invoice ends in the main workspace.
TEST_F(RechargementFacture, the_reload_clears_what_differs_from_the_stored_invoice) {
  const Personnes stockee{"PS1", "MARTIN", "JEAN"};
  struct Cas {
    const char* nom;
    Personnes montree;
    std::vector<int32_t> postes;
    int32_t etat_ps, etat_benef;
  } cas[] = {
      {"same_people", {"PS1", "MARTIN", "JEAN"}, {}, kEtatValide, kEtatValide},
      {"another_patient", {"PS1", "MARTIN", "JEANNE"}, {21}, kEtatValide, kEtatRestaure},
      {"another_practitioner", {"PS2", "MARTIN", "JEAN"}, {20}, kEtatRestaure, kEtatRestaure},
      {"no_practitioner", {"", "MARTIN", "JEAN"}, {20}, kEtatRestaure, kEtatRestaure},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    stocker(fse(), stockee);
    montrer(c.montree);
    postes().clear();
    EXPECT_EQ(FichierInf_Recharger(fse().c_str(), kId), 1);
    EXPECT_EQ(postes(), c.postes);
    const ZonesFacture& m = ZonesFacture_Principales();
    EXPECT_EQ(ZonesFacture_Texte(m.fse.fact_num), kId);
    EXPECT_EQ(ZonesFacture_Texte(m.benef.prenom), "JEAN");
    EXPECT_EQ(m.ps.etat, c.etat_ps);
    EXPECT_EQ(m.benef.etat, c.etat_benef);
    char id[10] = {};
    IdFactureCourante_Lire(id);
    EXPECT_STREQ(id, kId);
  }
  // A missing image answers 0 (the practitioner is cleared as for any other).
  EXPECT_EQ(FichierInf_Recharger(fse().c_str(), "000000043"), 0);
}

// The OCT mode of the settings: none without [Fichiers] OCT "O" (either case), else the first
// letter of Type_OCT in either case.
TEST_F(RechargementFacture, the_oct_mode_follows_the_settings) {
  struct Cas {
    const char* oct;
    const char* type;
    int32_t transmission, mode;
  } cas[] = {{nullptr, "Composite", 0, 0}, {"N", "Composite", 0, 0}, {"o", "c", 1, 6},
             {"O", "Composite", 1, 6},    {"O", "Enrichi", 1, 4},    {"O", "unique", 1, 2},
             {"O", "Normal", 1, 1},       {"O", nullptr, 1, 1}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.oct ? c.oct : "-") + "/" + (c.type ? c.type : "-"));
    ecrire("Fichiers", "OCT", c.oct);
    ecrire("Fichiers", "Type_OCT", c.type);
    EXPECT_EQ(TransmissionOCT(), c.transmission);
    EXPECT_EQ(TypeOCT(), c.mode);
  }
}

// "Fichier unique" ticked fills the addressee and application types with "OT" and "TO" and makes
// the addressee number required; cleared, the three are emptied and the number optional. The
// splitting and enriched boxes stay opposite.
TEST_F(RechargementFacture, the_single_file_box_drives_the_addressee_fields) {
  ecrire("Fichiers", "Type_destinataire", "AB");
  ecrire("Fichiers", "Numero_destinataire", "12345678901234");
  ecrire("Fichiers", "Message_OCT1", "MSG");
  ParametrerOCT_Construire();
  auto changer = [](int32_t controle) {
    char sortie[64];
    return ParametrerOCT_Changement(controle, 1, 500, nullptr, 5, 1, 600, nullptr, 4, 0, 0,
                                    nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, sortie,
                                    sizeof sortie);
  };
  auto texte = [](int32_t i) {
    char t[64] = {};
    Dlg_LireSaisie(i, t, sizeof t);
    return std::string(t);
  };
  auto coche = [](int32_t i) {
    int32_t v = -1;
    Dlg_LireCase(i, &v);
    return v;
  };
  struct Cas {
    int32_t boite, coche;
    const char *type, *numero, *application;
    int32_t eclatement, enrichie;
  } cas[] = {
      {2, 1, "OT", "12345678901234", "TO", 0, 0},
      {1, 1, "OT", "12345678901234", "TO", 1, 0},
      {3, 1, "OT", "12345678901234", "TO", 0, 1},
      {2, 0, "", "", "", 0, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::to_string(c.boite) + "=" + std::to_string(c.coche));
    Dlg_Case(c.boite, c.coche);
    // The box, the other box it changed and the four texts are redrawn.
    EXPECT_EQ(changer(600 + c.boite), c.boite == 2 && c.coche == 0 ? 5 : 6);
    EXPECT_EQ(texte(0), c.type);
    EXPECT_EQ(texte(1), c.numero);
    EXPECT_EQ(texte(2), c.application);
    EXPECT_EQ(texte(3), "");
    EXPECT_EQ(coche(1), c.eclatement);
    EXPECT_EQ(coche(3), c.enrichie);
  }
  EXPECT_EQ(changer(600), 0) << "the recording box changes nothing";
  EXPECT_EQ(changer(500), 0);
  Dlg_Effacer();
}

// The typed codes are checked all at once, each failure reported under its title.
TEST_F(RechargementFacture, the_oct_values_are_checked_under_their_titles) {
  struct Cas {
    const char *type, *numero, *application;
    std::vector<std::string> boites;
  };
  const std::vector<Cas> cas = {
      {"OT", "12345678901234", "TO", {}},
      {"", "", "", {}},
      {"O", "", "", {"Type de destinataire|Erreur de saisie du type (2 caractères requis)|8"}},
      {"o1", "", "", {"Type de destinataire|Erreur de saisie du type|8"}},
      {"", "1234567890123", "",
       {"Numéro de destinataire|Erreur de saisie du numéro (14 caractères requis)|8"}},
      {"", "1234567890123A", "t", {"Numéro de destinataire|Erreur de saisie du numéro|8",
                                   "Type d'application|Erreur de saisie du type (2 caractères requis)|8"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.numero + "/" + c.application);
    boites().clear();
    std::string textes[5] = {c.type, c.numero, c.application, "", "bal"};
    char* valeurs[5];
    for (int i = 0; i < 5; ++i) valeurs[i] = textes[i].data();
    int32_t cases[4] = {1, 0, 1, 0};
    EXPECT_EQ(ParametrerOCT_Controler(0, 1, valeurs, 5, 1, cases, 4, 0, nullptr, 0, 0, nullptr, 0,
                                      0, nullptr, 0),
              c.boites.empty() ? 1 : 0);
    std::vector<std::string> attendues;
    for (const std::string& b : c.boites) attendues.push_back(thelvane::test::utf8_vers_w1252(b));
    EXPECT_EQ(boites(), attendues);
  }
}

// The dialog writes the OCT settings upper-cased and its mode; cleared, the OCT settings go.
TEST_F(RechargementFacture, the_oct_dialog_writes_and_clears_the_settings) {
  ecrire("Fichiers", "Message_OCT2", "DEUX");
  ASSERT_EQ(executer("Paramétrage d'un OCT|600=1|601=0|602=1|603=1|500=OT|501=12345678901234|"
                     "502=TO|503=pec amc|504=bal@oct|OK\n",
                     [] { return ParametrerOCT(0); }),
            1);
  EXPECT_EQ(lire("Fichiers", "OCT"), "O");
  EXPECT_EQ(lire("Fichiers", "Type_OCT"), "Composite");
  EXPECT_EQ(lire("Fichiers", "Numero_destinataire"), "12345678901234");
  EXPECT_EQ(lire("Fichiers", "Message_OCT1"), "PEC AMC");
  EXPECT_EQ(lire("COM", "Adresse"), "bal@oct");
  EXPECT_EQ(TypeOCT(), 6);

  ASSERT_EQ(executer("Paramétrage d'un OCT|600=0|504=bal@oct|OK\n", [] { return ParametrerOCT(0); }), 1);
  for (const char* cle : {"OCT", "Type_OCT", "Type_destinataire", "Numero_destinataire",
                          "Application", "Message_OCT1", "Message_OCT2"})
    EXPECT_EQ(lire("Fichiers", cle), "(none)") << cle;
  EXPECT_EQ(lire("COM", "Adresse"), "(none)");
  EXPECT_EQ(executer("Paramétrage d'un OCT|Annuler\n", [] { return ParametrerOCT(0); }), 0);
}

// The scanner's address is written, or deleted when emptied.
TEST_F(RechargementFacture, the_scanner_address_is_written_or_deleted) {
  const std::string titre = "Définir une connexion scanner sur le réseau local";
  ASSERT_EQ(executer(titre + "|500=192.0.2.7|OK\n", [] { return DefinirScannerHote(0); }), 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "Scanner_Host"), "192.0.2.7");
  ASSERT_EQ(executer(titre + "|500=|OK\n", [] { return DefinirScannerHote(0); }), 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "Scanner_Host"), "(none)");
}

// Command 9122 asks the number and reloads it; without a number it reports none selected.
TEST_F(RechargementFacture, command_9122_reloads_the_number_asked) {
  stocker(fse(), {"PS1", "MARTIN", "JEAN"});
  montrer({"PS1", "MARTIN", "JEAN"});
  const ServicesCommandesFacture avant = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(avant);
  RechargementFacture_Installer();
  const std::string titre = "Définir un numéro de facture à relire";
  executer(titre + "|500=42|OK\n", [] {
    Commande_Gestionnaire(9122)(0, 9122);
    return 0;
  });
  EXPECT_TRUE(boites().empty()) << boites().front();
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Principales().fse.fact_num), kId);
  executer(titre + "|Annuler\n", [] {
    Commande_Gestionnaire(9122)(0, 9122);
    return 0;
  });
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0], "Relecture facture|Facture non sélectionnée|8"_w1252.c_str());
  Commande_ReinitialiserPourTests();
  CommandesFacture_DefinirServices(avant);
}

// The state numbers of the status bytes; only the low 8 bits count.
TEST(EtatFacture, status_bytes_give_their_state_numbers) {
  const int32_t etats[] = {14, 5, 15, 6, 13, 4, 2, 0, 12, 3, 16, 17, 1, 19, 9, 10, 18, 11, 7, 8};
  ListeChaines* ligne = ListeChaines_Creer();
  ASSERT_NE(ligne, nullptr);
  for (int32_t octet = 148; octet <= 167; ++octet) AjouterEtatFacture(octet, ligne);
  for (int32_t octet : {0, 147, 168, 255, 0x100 + 148}) AjouterEtatFacture(octet, ligne);
  ASSERT_EQ(ListeChaines_Nombre(ligne), 25);
  for (int32_t i = 0; i < 20; ++i)
    EXPECT_EQ(std::string(ListeChaines_Element(ligne, i)), std::to_string(etats[i])) << 148 + i;
  for (int32_t i = 20; i < 24; ++i) EXPECT_STREQ(ListeChaines_Element(ligne, i), "0");
  EXPECT_STREQ(ListeChaines_Element(ligne, 24), "14");
  ListeChaines_Liberer(ligne);
}

// The code of a rule reference: its letter's base plus the number from its third character.
TEST(CodeRegleVOD, a_reference_gives_its_base_plus_its_number) {
  const std::pair<const char*, uint16_t> cas[] = {
      {"R 12", 0x2C0C}, {"X 5", 0xFF05}, {"B 1", 0x3C01}, {"C 7", 0x1C07}, {"T 300", 0x4D2C},
      {"R 1x", 0x2C00}, {"R1", 0},        {"", 0},        {"R  9 ", 0x2C09}};
  for (auto [reference, code] : cas) EXPECT_EQ(CodeRegleVOD(reference), code) << reference;
  EXPECT_EQ(CodeRegleVOD(nullptr), 0);
}

// Decimal points become commas only while the setting read last asks for them.
TEST_F(RechargementFacture, decimal_points_become_commas_when_asked) {
  char a[] = "1.2.3", b[] = "1.2.3";
  DecimalesVirgule_Charger();
  RemplacerPointsDecimaux(a);
  EXPECT_STREQ(a, "1.2.3");
  ecrire(Ini_SectionParametres(), "Dec_virgule", "O");
  DecimalesVirgule_Charger();
  RemplacerPointsDecimaux(a);
  RemplacerPointDecimal(b);
  EXPECT_STREQ(a, "1,2,3");
  EXPECT_STREQ(b, "1,2.3");
}

}  // namespace
