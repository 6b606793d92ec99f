/*
 * Checks the receipt and voucher texts against golden files, then against variations of one
 * invoice, and last their hand-over to the result window. The fixture fills the main invoice
 * workspace with a complete invoice and writes the lookup tables; a test changes a few fields and
 * builds the text again. Workspace and result window outlive a test, so SetUp and TearDown both
 * empty them. Accented letters are single Windows-1252 bytes, written as hex escapes.
 */
#include "quittance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "espace_facture.h"
#include "praticiens_essai_test.h"
#include "resultat_fenetre.h"

namespace {

using essai_praticiens::boites;

// Zeroes the whole field first, so that nothing of a longer earlier value remains. A text of N
// bytes or more is cut at N and leaves no terminating zero.
template <std::size_t N>
void mettre(char (&champ)[N], const char* texte) {
  std::memset(champ, 0, N);
  std::memcpy(champ, texte, std::min(N, std::strlen(texte)));
}

// The golden texts of fixtures/quittances; THELVANE_ECRIRE_ATTENDUS=1 writes them afresh.
std::string attendu(const std::string& nom, const std::string& obtenu) {
  // With the variable set, the obtained text is written and then read back, so the comparison
  // passes whatever the text is.
  const std::string chemin = thelvane::test::dossier_sources() + "/fixtures/quittances/" + nom;
  if (const char* e = std::getenv("THELVANE_ECRIRE_ATTENDUS"); e != nullptr && *e == '1')
    thelvane::test::ecrire_fichier(chemin, obtenu);
  return thelvane::test::lire_fichier(chemin);
}

class Quittance : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    // `lignes` must end each row with its own CR LF, because #FIN is appended straight after it.
    const auto tab = [&](const char* nom, const char* lignes) {
      thelvane::test::ecrire_fichier(
          dossier_ / (std::string("Tables/") + nom + ".tab"),
          std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
    };
    // The literals are split after \xe9 because a hex escape takes in every hex digit that
    // follows: the d, e and c of "decin" would become part of the number.
    tab("SitPdS",
        "11,M\xe9"
        "decin traitant\r\n12,Nouveau m\xe9"
        "decin traitant\r\n"
        "21,Acc\xe8s direct sp\xe9"
        "cifique\r\n");
    tab("Qualite", "00,Assur\xe9\r\n02,Conjoint\r\n06,Enfant\r\n");
    tab("Mutuelle", "12345678,Mutuelle du parc,75,AMC,Tiers payant sur part compl\xe9mentaire\r\n");
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Vider(z);
    z.fse.etat = kEtatValide;
    mettre(z.ps.civilite, "Docteur");
    mettre(z.ps.nom, "DUPONT");
    mettre(z.ps.prenom, "Jean");
    mettre(z.ps.specialite,
           "M\xe9"
           "decine g\xe9n\xe9rale");
    mettre(z.ps.num, "751234567");
    mettre(z.fse.fact_date, "14/12/26");
    mettre(z.fse.fact_num, "000000123");
    mettre(z.fse.presc_date, "10/12/2026");
    mettre(z.fse.presc_num, "751111112");
    mettre(z.fse.code_assurance, "M");
    mettre(z.fse.acc_date, "01/12/26");
    mettre(z.fse.code_TP_O, "O");
    mettre(z.fse.code_TP_C, "O");
    mettre(z.fse.actes, "G+K+ATM");
    mettre(z.fse.taux, "70+100");
    mettre(z.benef.nom, "MARTIN");
    mettre(z.benef.prenom, "Claire");
    mettre(z.benef.qualite, "Conjoint");
    mettre(z.benef.adresse, "3 rue des Lilas 75012 PARIS");
    mettre(z.benef.date_naissance, "12/05/1980");
    mettre(z.benef.num, "2800575112345");
    mettre(z.benef.NIR_indiv, "2800575112346");
    mettre(z.benef.situation, "0100");
    mettre(z.benef.ald, "O");
    mettre(z.benef.mutuelle, "AMC-012345678-01");
    mettre(z.benef.adressage, "HOTE-DOMAINE-R1");
    mettre(z.benef.adherent, "A998877");
    mettre(z.benef.idAMC, "ID-55");
    mettre(z.benef.garanties, "OOOO");
    mettre(z.benef.formules, "F12");
    mettre(z.assu.nom, "MARTIN");
    mettre(z.assu.prenom, "Paul");
    mettre(z.assu.num, "1790575112345");
    mettre(z.assu.regime, "01");
    mettre(z.assu.caisse, "751");
    mettre(z.assu.centre, "0001");
    mettre(z.mt.code_PdS, "11");
    mettre(z.mt.nom, "DURAND");
    mettre(z.mt.prenom, "Anne");
    mettre(z.hon.montant, "50.00");
    mettre(z.hon.remb_AMO, "30.00");
    mettre(z.hon.paye_assu, "5.00");
    Resultat_Effacer();
  }
  void TearDown() override {
    Resultat_Effacer();
    ZonesFacture_Vider(ZonesFacture_Principales());
    PosteEssai::TearDown();
  }
  // Equals the announced line count only if the last line ends with a line feed too.
  static int compter(const std::string& t) {
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
  }
};

TEST_F(Quittance, receipt_and_voucher_equal_their_golden_texts) {
  int32_t n = 0;
  const std::string q = Quittance_Texte(&n);
  EXPECT_EQ(q, attendu("quittance.txt", q));
  // L = 21 (accident date, care pathway), A = 2 (two rates), F = 29: F + 11 lines.
  EXPECT_EQ(n, 40);
  EXPECT_EQ(compter(q), 40);
  const std::string b = BonExamen_Texte(&n);
  EXPECT_EQ(b, attendu("bon_examen.txt", b));
  // B = 19 + 1 accident + 3 optional AMC lines + 2 guarantees.
  EXPECT_EQ(n, 26);
  EXPECT_EQ(compter(b), 26);
}

TEST_F(Quittance, edge_cases_of_the_receipt) {
  struct Cas {
    const char* nom;
    const char* actes;
    const char* taux;
    const char* tpc;
    const char* pds;
    int32_t lignes;
    std::string present, absent;
  };
  // A table row needs both an act and a rate: with the pathway line present, one pair gives 39
  // lines and an empty list 38. The last byte of a searched position is the column plus 32, so
  // \x34 is half character 20 and \x59 is 57. The 15.00 is 50.00 less the 30.00 of remb_AMO and
  // the 5.00 of paye_assu.
  const std::vector<Cas> cas = {
      // No rates: the header stays and the framed table is empty (F = L + 6 = 27).
      {"no_rates", "G+K", "", "O", "11", 38, "Taux", "\xff\x80\x34G"},
      {"no_acts", "", "70", "O", "11", 38, "Acte",
       "\xff\x80\x59"
       "70"},
      {"no_tpc", "G", "70", "N", "11", 39, "Montant Assur\xe9", "15.00 E "},
      {"tpc_gives_total_less_amo_and_share", "G", "70", "O", "11", 39, "15.00 E ", ""},
      {"pathway_code_missing_from_the_table", "G", "70", "O", "99", 39,
       "Situation dans le parcours de soins \xff\x80\x64?", "DURAND"},
      {"no_pathway_code", "G", "70", "O", "", 38, "Mode de R\xe8glement", "parcours"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The four varied fields are all set for every case, so none inherits a value from the case
    // before.
    ZonesFacture& z = ZonesFacture_Principales();
    mettre(z.fse.actes, c.actes);
    mettre(z.fse.taux, c.taux);
    mettre(z.fse.code_TP_C, c.tpc);
    mettre(z.mt.code_PdS, c.pds);
    int32_t n = 0;
    const std::string q = Quittance_Texte(&n);
    EXPECT_EQ(n, c.lignes);
    EXPECT_EQ(compter(q), c.lignes);
    EXPECT_NE(q.find(c.present), std::string::npos);
    // An empty text is found at position 0 of any string, so a case with nothing to exclude must
    // skip this check.
    if (!c.absent.empty()) {
      EXPECT_EQ(q.find(c.absent), std::string::npos);
    }
  }
}

TEST_F(Quittance, the_insured_person_is_named_on_the_voucher_only_for_another_beneficiary) {
  struct Cas {
    const char* qualite;
    bool nomme;
  };
  // "Inconnue" is not in the Qualite table; such a quality is handled like the insured person,
  // without the added name.
  for (const Cas& c : {Cas{"Conjoint", true}, Cas{"Assur\xe9", false}, Cas{"Inconnue", false}}) {
    SCOPED_TRACE(c.qualite);
    mettre(ZonesFacture_Principales().benef.qualite, c.qualite);
    int32_t n = 0;
    const std::string b = BonExamen_Texte(&n);
    EXPECT_EQ(b.find("2800575112345 (MARTIN Paul )") != std::string::npos, c.nomme);
  }
  // Guarantees not granted: the two lines stay, without names.
  mettre(ZonesFacture_Principales().benef.garanties, "NNNN");
  // The quality is still "Inconnue" from the loop, so the count of 26 also shows that leaving out
  // the insured person's name removes no line.
  int32_t n = 0;
  const std::string b = BonExamen_Texte(&n);
  EXPECT_EQ(n, 26);
  EXPECT_EQ(b.find("Honoraires"), std::string::npos);
}

TEST_F(Quittance, the_result_window_receives_the_lines_and_its_title) {
  ASSERT_EQ(EditerQuittance(0), 0);
  EXPECT_EQ(Resultat_Titre(), "Edition de la quittance");
  const std::vector<std::string> l = Resultat_Lignes();
  ASSERT_EQ(l.size(), 40u);
  EXPECT_EQ(l[8].substr(l[8].size() - 9), "QUITTANCE");
  ASSERT_EQ(EditerBonExamen(0), 0);
  EXPECT_EQ(Resultat_Titre(), "Edition du bon d'examen");
  EXPECT_EQ(Resultat_Lignes().size(), 26u);

  // The window is emptied before the two calls, so the empty line list below proves that neither
  // refusal delivered a text.
  ZonesFacture_Principales().fse.etat = kEtatVide;
  Resultat_Effacer();
  EXPECT_EQ(EditerQuittance(0), 1);
  EXPECT_EQ(EditerBonExamen(0), 1);
  EXPECT_TRUE(Resultat_Lignes().empty());
  ASSERT_EQ(boites().size(), 2u);
  EXPECT_EQ(boites()[0], "Edition Quittance|Il manque la facture correspondante|8");
  EXPECT_EQ(boites()[1], "Edition du bon d'examen|Il manque la facture correspondante|8");
}

}  // namespace
