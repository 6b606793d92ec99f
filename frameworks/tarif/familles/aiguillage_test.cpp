// The routing of an invoice: family and package, regime, operating mode and tariff logic, card
// type, activation byte and link code, each decision seen in the traces and the missing data as
// the invoice's diagnostics "0212".
#include <memory>

#include "cp1252.h"
#include "essai_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles::essai {
namespace {

using namespace thelvane::cp1252;

// Each test starts with families A and M as the only ones given a package. The family cases that
// reach D or C count on this to get STSA8_ERR_PACKAGE_FAMILLE, so adding a package here changes
// what they expect.
class RoutageFamilles : public BancFamilles {
 protected:
  void SetUp() override {
    BancFamilles::SetUp();
    poser_package('A');
    poser_package('M');
    tracer();
    initialiser();
  }
  // A fresh invoice of family A (its package chosen), changed by `preparer`.
  struct Facture {
    // A new record carries no family or package by itself. Tests of the later routing steps call
    // famille_a on it, while the family test leaves it bare so that it can see the family being
    // found.
    std::unique_ptr<FactureA8> f = std::make_unique<FactureA8>();
    Facture() { usSTSA8_InitFacture(f.get()); }
    // The destructor body runs before the members are destroyed, so what the record owns is
    // released while the record still exists. This also holds when an ASSERT leaves a test early.
    ~Facture() { usSTSA8_LibererFacture(f.get()); }
    FactureA8* operator->() { return f.get(); }
    FactureA8* get() { return f.get(); }
  };
  // Sets the family and its package directly, so the tests of the regime, the tariff logic and the
  // link code do not depend on usSTSA8_DeterminerFamillePS.
  static void famille_a(FactureA8* f) {
    f->FamillePS = ParametreC{1, 'A'};
    f->pPackageFamille = etat().GPackage[0];
  }
  // The invoice's diagnostics, "<code> <label>" each.
  static std::string diagnostics(const FactureA8* f) {
    // Entries are joined in order, one per line, so comparing with a single expected line also
    // fails on an extra or repeated diagnostic, and an empty text means none was raised.
    std::string t;
    for (uint8_t i = 0; i < f->Diagnostics.NbreDiag; ++i)
      t += std::string(f->Diagnostics.Entrees[i].CodeDiagnostic) + " " + f->Diagnostics.Entrees[i].Libelle + "\n";
    return t;
  }
  // Matches part of a line anywhere in the text collected so far. The checks placed after a loop
  // rely on this to find what an earlier case wrote.
  bool trace(const std::string& ligne) { return traces().find(ligne) != std::string::npos; }
};

// The code, a blank and the start of the label, in the form diagnostics() builds. A case adds the
// name of the missing data and the closing newline.
const std::string ABSENTE = "2R0212 Donnee d'aiguillage absente : ";

TEST_F(RoutageFamilles, PractitionerFamilyAndPackage) {
  // Three outcomes are kept apart. A family without a package returns an error but keeps its
  // letter, a specialty pair outside T7 returns 0 with no family, and a missing specialty returns
  // 0 with no family but with a diagnostic.
  struct Cas {
    int cps, facture;  // -1 absent
    uint16_t statut;
    char famille;  // 0: none
    std::string diagnostic;
  } cas[] = {
      {99, 19, STSA8_ERR_PACKAGE_FAMILLE, 'D', ""},  // health centre, dental: D, not loaded
      {99, 50, STSA8_ERR_PACKAGE_FAMILLE, 'C', ""},
      {99, 46, STSA8_ERR_PACKAGE_FAMILLE, 'C', ""},
      {10, 26, 0, 'A', ""},
      {10, 1, 0, 'M', ""},
      {10, 33, 0, 0, ""},                          // not in T7: no family, no diagnostic
      {10, 40, STSA8_ERR_INTERNE, 'X', ""},        // a letter without package
      {-1, 26, 0, 0, ABSENTE + "Code sp\xe9" "cialit\xe9 (CPS)\n"},
      {10, -1, 0, 0, ABSENTE + "Code sp\xe9" "cialit\xe9 (facture)\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.cps) + "/" + std::to_string(c.facture));
    Facture f;
    // A negative number leaves the parameter as the initialisation set it, so the case tests an
    // absent specialty and not a present one of value 0.
    if (c.cps >= 0) f->CodeSpecialiteCPS = ParametreUC{1, uint8_t(c.cps)};
    if (c.facture >= 0) f->CodeSpecialiteFacture = ParametreUC{1, uint8_t(c.facture)};
    EXPECT_EQ(usSTSA8_DeterminerFamillePS(f.get()), c.statut);
    EXPECT_EQ(f->FamillePS.bPresent, c.famille != 0);
    // The letter has a meaning only when the family is present, so it is not compared otherwise.
    if (c.famille != 0) {
      EXPECT_EQ(f->FamillePS.Valeur, c.famille);
    }
    EXPECT_EQ(diagnostics(f.get()), c.diagnostic);
    // The package is checked only when the call succeeded with a family. For CPS 10 and invoice 1
    // that is M, at the slot given by indice_famille('M').
    if (c.statut == 0 && c.famille != 0) {
      EXPECT_EQ(f->pPackageFamille, etat().GPackage[indice_famille(c.famille)]);
    }
  }
  // Left by the first case: CPS specialty 99 sends the search through the health centre path,
  // which works on the invoice specialty 19 and gives D.
  EXPECT_TRUE(trace("usSTSA8_FamillePS_CentreSante >> IN : code=19"));
  EXPECT_TRUE(trace("FamillePS=D"));
  // The literal is cut after \xe9 because a hexadecimal escape takes in every hex digit that
  // follows, and the next letter, e, is one. The expected labels are cut for the same reason.
  EXPECT_TRUE(trace("FamillePS non trouv\xe9" "e"));
  EXPECT_TRUE(trace("ERREUR Famille de PS inconnue! (X)"));
}

TEST_F(RoutageFamilles, RegimeIdentifier) {
  // An empty ident means that no identifier was found, which still returns 0. groupe107 changes
  // which data the diagnostic names when a CANAM fund is missing: without that group, the services
  // text is named.
  struct Cas {
    const char* nom;
    int regime;  // -1 absent
    const char* caisse;
    int centre;
    bool groupe107;
    const char* ident;
    uint8_t gamex;
    std::string diagnostic;
  } cas[] = {
      {"general regime from T3", 1, nullptr, -1, true, "01", 0, ""},
      {"general regime T3 does not list", 5, nullptr, -1, true, "", 0, ""},
      {"MSA", 2, "011", -1, true, "MSA", 0, ""},
      {"GAMEX: a fund ending in 2", 2, "012", -1, true, "GAMEX", 1, ""},
      {"MSA without fund", 2, nullptr, -1, true, "", 0, ABSENTE + "Caisse gestionnaire\n"},
      {"CANAM fund and centre", 3, "123", 4567, true, "CAN1", 0, ""},
      {"CANAM any fund of the centre", 3, "999", 4567, true, "CAN2", 0, ""},
      {"CANAM any fund and centre", 3, "999", 1, true, "CAN3", 0, ""},
      {"SLM", 99, "1", 1, true, "SLM", 0, ""},
      {"CANAM without centre", 3, "123", -1, true, "", 0, ABSENTE + "Centre gestionnaire\n"},
      {"CANAM without fund, from 109", 3, nullptr, 4567, false, "", 0,
       ABSENTE + "Services associ\xe9s au contrat (donn\xe9" "es compl\xe9mentaires)\n"},
      {"no regime", -1, nullptr, -1, true, "", 0, ABSENTE + "Code r\xe9gime\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Facture f;
    famille_a(f.get());
    f->bGroupe107 = c.groupe107;
    if (c.regime >= 0) f->CodeRegime = ParametreUC{1, uint8_t(c.regime)};
    if (c.caisse != nullptr) {
      // The presence flag is set by hand next to the text, as the input analysis does for a fund
      // that is not empty.
      f->CodeCaisse.bPresent = 1;
      std::snprintf(f->CodeCaisse.Valeur, sizeof f->CodeCaisse.Valeur, "%s", c.caisse);
    }
    if (c.centre >= 0) f->CodeCentre = ParametreU{1, uint16_t(c.centre)};
    // The CANAM cases go from the narrowest match to the widest: 123 with centre 4567 gives CAN1,
    // 999 with the same centre gives CAN2, and 999 with centre 1 gives CAN3.
    EXPECT_EQ(usSTSA8_IdentifierRegime(f.get()), 0);
    EXPECT_STREQ(f->IdentRegime, c.ident);
    // Checked in every case, so the flag must also stay 0 for fund 011, which differs from the
    // GAMEX fund 012 only by its last digit.
    EXPECT_EQ(f->bGamex, c.gamex);
    EXPECT_EQ(diagnostics(f.get()), c.diagnostic);
  }
  EXPECT_TRUE(trace("IdentRegime=CAN2"));
}

TEST_F(RoutageFamilles, OperatingModeAndTariffLogic) {
  {
    Facture f;
    famille_a(f.get());
    // Written directly in place of the result of usSTSA8_IdentifierRegime, whose own test is
    // separate.
    std::strcpy(f->IdentRegime, "01");
    EXPECT_EQ(usSTSA8_ModeFonctionnement(f.get()), 0);
    EXPECT_EQ(f->bModeAutomatique, 1);
    // The T5 name carries the family letter and the regime, T5 + A + 01, while the T8 name carries
    // the regime alone, T8 + 01.
    EXPECT_STREQ(f->NomT5, "T5A01");
    EXPECT_STREQ(f->NomT8, "T801");
    EXPECT_EQ(f->usVersionT5, 0x0302);
    EXPECT_TRUE(trace("Version de T5=0302"));
    Facture g;
    famille_a(g.get());
    std::strcpy(g->IdentRegime, "ZZ");
    // An unknown regime is no error: the status stays 0 and only the mode tells the difference.
    EXPECT_EQ(usSTSA8_ModeFonctionnement(g.get()), 0);
    EXPECT_EQ(g->bModeAutomatique, 0) << "a regime T3 does not know stays semi-manual";
  }
  // In these cases card logic needs a TC, a card type other than 0 and group 111. When one of them
  // is lacking, a T5 gives table logic, and without a T5 the act is semi-manual. So MSA with card
  // 1 and group 111 gives 1, MSA with card 0 gives 0, and regime 10 with card 0 gives 2.
  struct Cas {
    const char* regime;  // 01: T5 only; MSA: both; 10: TC only; ZZ: none
    uint8_t carte;
    uint8_t groupe111;
    int logique;  // 0 table, 1 card, 2 semi-manual
    const char* nom_tc;
  } cas[] = {
      {"01", 1, 1, 0, "TCA01"}, {"01", 2, 0, 0, "TCA01"}, {"MSA", 1, 1, 1, "TCAMSA"},
      {"MSA", 2, 0, 0, "TCAMSA"}, {"ZZ", 1, 1, 2, "TCAZZ"}, {"10", 1, 0, 2, "TCAG1"},
      {"10", 2, 1, 1, "TCAG1"},   {"10", 0, 1, 2, "TCAG1"}, {"MSA", 0, 1, 0, "TCAMSA"},
  };
  // In the order of the values of `logique`, which is used as the index.
  const char* traces_logique[] = {"Logique tarification table", "Logique tarification carte",
                                  "Logique tarification semi-manuelle"};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.regime) + " card " + std::to_string(c.carte) + " 111 " +
                 std::to_string(c.groupe111));
    Facture f;
    famille_a(f.get());
    std::strcpy(f->IdentRegime, c.regime);
    // Starts in automatic mode because usSTSA8_ModeFonctionnement is not called here. The
    // semi-manual cases then show that the tariff logic itself clears the flag.
    f->bModeAutomatique = 1;
    f->TypeCarte = c.carte;
    f->bGroupe111 = c.groupe111;
    EXPECT_EQ(usSTSA8_LogiqueTarification(f.get()), 0);
    EXPECT_EQ(f->bLogiqueCarte, c.logique == 1);
    EXPECT_EQ(f->bModeAutomatique, c.logique != 2);
    EXPECT_STREQ(f->NomTC, c.nom_tc);
    EXPECT_TRUE(trace(traces_logique[c.logique]));
  }
}

TEST_F(RoutageFamilles, CardTypeAndActivationByte) {
  // Group 109 gives type 2 even when group 107 is there too. Group 107 gives type 1 only with a
  // services text, a services type or a processing indicator, and alone it gives 0.
  struct Carte {
    bool g107, g109, services, type, indicateur;
    uint8_t attendu;
  } cartes[] = {{false, true, false, false, false, 2}, {true, true, false, false, false, 2},
                {true, false, true, false, false, 1}, {true, false, false, true, false, 1},
                {true, false, false, false, true, 1}, {true, false, false, false, false, 0},
                {false, false, false, false, false, 0}};
  for (const auto& c : cartes) {
    Facture f;
    f->bGroupe107 = c.g107;
    f->bGroupe109 = c.g109;
    if (c.services) std::strcpy(f->cServicesAssocies, "X");
    f->TypeServicesAssocies.bPresent = c.type;
    f->IndicateurTraitementMutuelle.bPresent = c.indicateur;
    EXPECT_EQ(usSTSA8_TypeCarteOrbile(f.get()), 0);
    EXPECT_EQ(f->TypeCarte, c.attendu);
  }
  EXPECT_TRUE(trace("Type de Carte : V1TER 109"));
  EXPECT_TRUE(trace("Type de Carte : V1BIS"));
  // The first pair is spelled out because it gives the list its element type, and the braced pairs
  // after it are converted to that type.
  for (const auto& [regime, octet] : {std::pair{"01", 0x20}, {"MSA", 0xC0}, {"CAN1", 0x80}, {"08", 0x00}}) {
    Facture f;
    std::strcpy(f->IdentRegime, regime);
    EXPECT_EQ(usSTSA8_TesterCaractereTiersPayant(f.get()), 0);
    EXPECT_EQ(f->ucValeurActivation, octet) << regime;
    // A second invoice, so that the byte read by the first function cannot pass for the result of
    // the second.
    Facture g;
    std::strcpy(g->IdentRegime, regime);
    EXPECT_EQ(usSTSA8_TesterActivationControles(g.get()), 0);
    EXPECT_EQ(g->ucValeurActivation, octet) << regime;
  }
  EXPECT_TRUE(trace("Regime MSA trouv\xe9 dans T1 => lecture du caractere tiers payant"));
  EXPECT_TRUE(trace("Valeur d'activation TIERS PAYANT lue=0xC0"));
  EXPECT_TRUE(trace("Valeur d'activation lue=0x80"));
}

TEST_F(RoutageFamilles, LinkCode) {
  struct Cas {
    const char* nom;
    uint8_t regime;
    // Runs after the common settings of the loop, so a case may override group 107, the family or
    // any other field set there.
    std::function<void(FactureA8*)> preparer;
    // 'O' comes with a code and 'E' with none. The function returns 0 in both, so a caller has to
    // look at cCalcule to see a failure.
    char calcule;
    const char* code;  // null: none
    std::string diagnostic;
  } cas[] = {
      {"CNAMTS: the identification right-aligned over zeros", 1,
       [](FactureA8* f) { std::strcpy(f->IdentificationMutuelle, "1234"); }, 'O', "00001234", ""},
      {"CNAMTS regime 8 in a health centre", 8,
       [](FactureA8* f) {
         std::strcpy(f->IdentificationMutuelle, "1234");
         // Specialty 99 adds the suffix CS to the padded number: 1234 becomes 00001234, then
         // 00001234CS.
         f->CodeSpecialiteCPS = ParametreUC{1, 99};
       },
       'O', "00001234CS", ""},
      {"CNAMTS without identification", 1, [](FactureA8*) {}, 'E', nullptr,
       ABSENTE + "Identification Mutuelle\n"},
      {"CNAMTS from group 109: position 3", 1,
       [](FactureA8* f) {
         f->bGroupe107 = 0;
         // Two characters are skipped and the next eight are taken: 01 | 12345678 | 901.
         std::strcpy(f->cServicesAssocies, "0112345678901");
       },
       'O', "12345678", ""},
      {"CNAMTS from a group 109 too short", 1,
       [](FactureA8* f) {
         f->bGroupe107 = 0;
         // After the first two characters only 1234567 is left, seven characters where eight are
         // needed, so no code is made.
         std::strcpy(f->cServicesAssocies, "011234567");
       },
       'E', nullptr, ABSENTE + "Services associ\xe9s au contrat (donn\xe9" "es compl\xe9mentaires)\n"},
      {"GAMEX with group 107: the whole services text", 2,
       [](FactureA8* f) {
         f->bGamex = 1;
         std::strcpy(f->cServicesAssocies, "ABCDEFGH12");
       },
       'O', "ABCDEFGH12", ""},
      {"GAMEX with group 109: position 4", 2,
       [](FactureA8* f) {
         f->bGamex = 1;
         f->bGroupe107 = 0;
         // Three characters are skipped here, against two for CNAMTS: 022 | 12345678.
         std::strcpy(f->cServicesAssocies, "02212345678");
       },
       'O', "12345678", ""},
      {"MSA card 109 services type 7, family P: position 7", 2,
       [](FactureA8* f) {
         f->bGroupe107 = 0;
         f->bGroupe109 = 1;
         f->TypeCarte = 2;
         f->FamillePS.Valeur = 'P';
         f->TypeServicesAssocies = ParametreC{1, '7'};
         // Counting from 0, the code is the two characters at index 7: 0211234 | 56 | 7890.
         std::strcpy(f->cServicesAssocies, "0211234567890");
       },
       'O', "56", ""},
      {"MSA card 109 another services type", 2,
       [](FactureA8* f) {
         f->bGroupe107 = 0;
         f->TypeCarte = 2;
       },
       'O', "GENERIQUE", ""},
      {"MSA card 107 type 7, family A, text of 11", 2,
       [](FactureA8* f) {
         f->TypeCarte = 1;
         f->TypeServicesAssocies = ParametreC{1, '7'};
         // For family A this text gives no code, and the diagnostic names the Mutuelle data, not
         // the complementary data named when group 107 is missing.
         std::strcpy(f->cServicesAssocies, "12345678901");
       },
       'E', nullptr, ABSENTE + "Services associ\xe9s au contrat (donn\xe9" "es Mutuelle)\n"},
      {"MSA card 107 type 7, family C", 2,
       [](FactureA8* f) {
         f->TypeCarte = 1;
         f->FamillePS.Valeur = 'C';
         // No services text is set: with the same card and services type as the case above, family
         // C gets the generic code without it.
         f->TypeServicesAssocies = ParametreC{1, '7'};
       },
       'O', "GENERIQUE", ""},
      {"MSA V1bis: a mutual number of T5", 2,
       [](FactureA8* f) { std::strcpy(f->IdentificationMutuelle, "1234"); }, 'O', "00001234", ""},
      {"MSA V1bis: a mutual number T5 does not know", 2,
       [](FactureA8* f) { std::strcpy(f->IdentificationMutuelle, "9999"); }, 'O', "GENERIQUE", ""},
      {"CANAM fund and centre", 3,
       [](FactureA8* f) {
         std::strcpy(f->IdentificationMutuelle, "1234");
         f->CodeCaisse.bPresent = 1;
         std::strcpy(f->CodeCaisse.Valeur, "123");
         f->CodeCentre = ParametreU{1, 4567};
       },
       'O', "LIEN-CAISSE", ""},
      {"CANAM any fund", 3,
       [](FactureA8* f) {
         std::strcpy(f->IdentificationMutuelle, "1234");
         f->CodeCaisse.bPresent = 1;
         std::strcpy(f->CodeCaisse.Valeur, "999");
         // T8 has no line for fund 999, so the second step of the search matches on centre 4567
         // alone. This case accounts for the "Cran 2" trace checked below.
         f->CodeCentre = ParametreU{1, 4567};
       },
       'O', "LIEN-CENTRE", ""},
      {"CANAM from group 109", 3,
       [](FactureA8* f) {
         f->bGroupe107 = 0;
         f->bGroupe109 = 1;
         // One text holds the three keys: 03 | fund 123 | centre 4567 | mutual number 00001234. It
         // must reach the same line as the case that gives them as separate fields.
         std::strcpy(f->cServicesAssocies, "03123456700001234");
       },
       'O', "LIEN-CAISSE", ""},
      {"CANAM without line", 3,
       [](FactureA8* f) {
         std::strcpy(f->IdentificationMutuelle, "1234");
         f->CodeCentre = ParametreU{1, 1};
       },
       'O', "DEFAUT", ""},
      {"SLM: the mutual number from position 10", 99,
       [](FactureA8* f) {
         f->bGroupe107 = 0;
         // Nine characters are skipped and the last eight are the code: 991234567 | 87654321.
         std::strcpy(f->cServicesAssocies, "99123456787654321");
       },
       'O', "87654321", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Facture f;
    famille_a(f.get());
    f->bGroupe107 = 1;
    f->CodeRegime = ParametreUC{1, c.regime};
    // The T5 and T8 names are set by hand because the steps that choose them are not run here. The
    // MSA cases look their mutual number up in T5AMSA.
    std::strcpy(f->NomT5, c.regime == 2 ? "T5AMSA" : "T5A01");
    std::strcpy(f->NomT8, "T8CAN1");
    c.preparer(f.get());
    EXPECT_EQ(usSTSA8_DeterminerCodeLien(f.get()), 0);
    EXPECT_EQ(f->CodeLien.cCalcule, c.calcule);
    if (c.code == nullptr) {
      EXPECT_EQ(f->CodeLien.cVal, nullptr);
      EXPECT_EQ(f->CodeLien.ulLgCodeLien, 0u);
    } else {
      // A null code ends the whole test here and not just this case, since the length check below
      // calls std::strlen on the expected text only for a code that exists.
      ASSERT_NE(f->CodeLien.cVal, nullptr);
      EXPECT_STREQ(f->CodeLien.cVal, c.code);
      EXPECT_EQ(f->CodeLien.ulLgCodeLien, std::strlen(c.code));
    }
    EXPECT_EQ(diagnostics(f.get()), c.diagnostic);
  }
  EXPECT_TRUE(trace("Code lien determin\xe9 avec succ\xe8s=00001234CS"));
  EXPECT_TRUE(trace("Recherche dans T8 - Cran 2"));
  // The number 9999 is padded to eight digits before it is looked up, so the trace shows the
  // padded form.
  EXPECT_TRUE(trace("Numero de mutuelle 00009999 non trouv\xe9 dans T5"));
  EXPECT_TRUE(trace("ECHEC de determination du code lien => Abandon du traitement de l'acte"));
  // Must stay after the loop: by then each invoice has gone out of scope and released its link
  // code.
  EXPECT_EQ(cadre().nb_alloc, 0u) << "mutual numbers and codes are released with their invoice";
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
