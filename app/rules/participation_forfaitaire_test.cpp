// The final amount adjustments on invoices built group by group: the flat participation taken
// from the act before each "PAV" line with its forcing letter, the local scheme and care-pathway
// exemptions, the amount from the table and the profile; the cleared CCAM bases; the stay
// adjustment and the participation by act header; the closing's places filled.
#include "participation_forfaitaire.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cloture_facture.h"
#include "majoration_parcours.h"
#include "rapport_regles_essai_test.h"

namespace {

using essai_regles::monde;
using thelvane::test::GroupeEssai;

// An act line of group 1610: its code, reduced amount (field 14), expense qualifier and the
// groups of its block.
struct Ligne {
  Ligne(std::string c, std::string m = "2500", std::string k = "", std::string q = "",
        std::vector<GroupeEssai> b = {})
      : code(std::move(c)), montant(std::move(m)), cas(std::move(k)), qualificatif(std::move(q)), bloc(std::move(b)) {}
  std::string code;
  std::string montant;
  std::string cas;  // 1820/2
  std::string qualificatif;
  std::vector<GroupeEssai> bloc;
};

class ParticipationForfaitaire : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"TablAlMo"}; }
  // The invoice: régime and service code, then the act lines with their headers.
  void facture(const std::vector<Ligne>& lignes, const std::string& regime = "01",
               const std::string& service = "0200") {
    std::vector<GroupeEssai> g = {{1100, {"0", "0", "", "0", "", "", "", "H", "", ""}},
                                  {1130, {"", "", "", "", "", "", "", service, ""}},
                                  {1310, {regime, "751", "0751", "", ""}}};
    int32_t n = 0;
    for (const Ligne& l : lignes) {
      const std::string k = std::to_string(++n);
      g.push_back({1600, {k, "1610", k, "", "", "", "", "", "", "", "", "", ""}});
      g.push_back({1610, {k, "202606150000", "0", l.code, "", "2500", l.qualificatif, "100", "1", "0",
                          "", "2500", "100", l.montant, "", ""}});
      g.push_back({1820, {"", l.cas}});
      for (const GroupeEssai& b : l.bloc) g.push_back(b);
      g.push_back({2020, {k, "2500"}});
    }
    std::vector<uint8_t> z;
    for (const auto& [id, champs] : g) thelvane::test::groupe(z, id, champs);
    facture_.assign(65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), z.size(), 0};
  }
  void appliquer(int64_t (*f)(uint8_t*, uint64_t, uint64_t)) {
    ZoneFacture.utilise += f(ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise);
    ASSERT_EQ(KOB_For_each_struct(ZoneFacture.donnees, ZoneFacture.utilise,
                                  [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; }),
              static_cast<int64_t>(ZoneFacture.utilise));
  }
  // "amount of line 1|rate of the last line|forcing of line 1 (number:letter)".
  std::string pav(const std::vector<Ligne>& lignes, const std::string& regime = "01",
                  const std::string& service = "0200") {
    facture(lignes, regime, service);
    appliquer(Facture_AppliquerPAV);
    const uint64_t debut = KOB_Find_struct(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise);
    const uint64_t fin = KOB_Find_struct(1600, 2, ZoneFacture.donnees, ZoneFacture.utilise);
    std::string forcage;
    const uint8_t *a = nullptr, *b = nullptr;
    uint64_t la = 0, lb = 0;
    if (KOB_Find_field(2000, 1, 1, ZoneFacture.donnees + debut, fin - debut, &a, &la) != 0 &&
        KOB_Find_field(2000, 1, 2, ZoneFacture.donnees + debut, fin - debut, &b, &lb) != 0)
      forcage = std::string(reinterpret_cast<const char*>(a), la) + ":" + std::string(reinterpret_cast<const char*>(b), lb);
    return champ(1610, 1, 14) + "|" + champ(1610, static_cast<int32_t>(lignes.size()), 13) + "|" + forcage;
  }
};

TEST_F(ParticipationForfaitaire, the_participation_is_taken_from_the_act_before_each_pav_line) {
  EXPECT_EQ(pav({{"C"}, {"PAV"}}), "700|0|1:5");  // 1800 without table or key
  EXPECT_EQ(pav({{"C", "1000"}, {"PAV"}}), "0|0|1:5");
  EXPECT_EQ(pav({{"C"}, {"C"}}), "2500|100|");
  // A "PAV" line first has nothing to deduct from; its rate is still cleared.
  EXPECT_EQ(pav({{"PAV"}}), "2500|0|");
  // The act's care-pathway case '3' does not exempt.
  EXPECT_EQ(pav({{"C", "2500", "3"}, {"PAV", "0", "3"}}), "700|0|1:5");
  // Régime 02 has an empty local-scheme list; 01 lists other services.
  EXPECT_EQ(pav({{"C"}, {"PAV"}}, "02", "0101"), "700|0|1:5");
  EXPECT_TRUE(monde().boites.empty());

  thelvane::test::installer_norme_tab(dossier_ / "Tables", {"Tarifs"});
  EXPECT_EQ(pav({{"C"}, {"PAV"}}), "700|0|1:5");
  profil("Tarifs", "PAV", "2400");
  EXPECT_EQ(pav({{"C"}, {"PAV"}}), "100|0|1:5");
  profil("Tarifs", "PAV", nullptr);
  thelvane::test::ecrire_fichier(dossier_ / "Tables/Tarifs.tab", "T\r\nVersion: 1\r\n#DEBUT\r\nPAV,1 800\r\n#FIN\r\n");
  EXPECT_EQ(Participation_Montant(), 0);
}

TEST_F(ParticipationForfaitaire, an_exempted_patient_keeps_his_amounts) {
  // Local scheme by table (régime 01, service 0101) and by the patient file, in any case.
  EXPECT_EQ(pav({{"C"}, {"PAV"}}, "01", "0101"), "2500|0|");
  WritePrivateProfileString("Assurance", "Alsace_Moselle", "o", Chemin_FichierInterfaceTexte("Patient.par").c_str());
  EXPECT_EQ(pav({{"C"}, {"PAV"}}), "2500|0|");
  EXPECT_TRUE(monde().boites.empty());
  std::filesystem::remove(Chemin_FichierInterfaceTexte("Patient.par"));

  // A care-pathway case beginning with '4', '5' or '9', on the "PAV" line or the act before it.
  const std::string message = "Participation assur\xE9" "e PAV non prise en compte";
  for (const auto& lignes : std::vector<std::vector<Ligne>>{{{"C"}, {"PAV", "0", "5"}},
                                                            {{"C", "2500", "4"}, {"PAV"}},
                                                            {{"C", "2500", "9"}, {"PAV"}},
                                                            {{"C"}, {"C"}, {"PAV", "0", "5"}}}) {
    monde().boites.clear();
    EXPECT_EQ(pav(lignes), "2500|0|");
    ASSERT_EQ(monde().boites.size(), 1u);
    EXPECT_EQ(monde().boites[0].texte, message);
    EXPECT_EQ(monde().boites[0].titre, "Patient exon\xE9r\xE9 par ailleurs");
    EXPECT_NE(monde().boites[0].drapeaux & 0x08, 0);
  }
  // The last report as a host program reads it.
  const auto e = erreurs();
  EXPECT_EQ(e.count("Erreur/Message") ? e.at("Erreur/Message") : "", "Participation assurée PAV non prise en compte");
  EXPECT_EQ(e.count("Erreur/Titre") ? e.at("Erreur/Titre") : "", "Patient exonéré par ailleurs");
}

TEST_F(ParticipationForfaitaire, works_on_the_zone_it_is_given_and_leaves_the_invoice_alone) {
  facture({{"C"}, {"PAV"}});
  std::vector<uint8_t> copie(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  const uint64_t utilise = copie.size();
  copie.resize(utilise + 64);
  const std::vector<uint8_t> facture(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  const int64_t change = Facture_AppliquerPAV(copie.data(), copie.size(), utilise);
  EXPECT_EQ(std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise), facture);
  EXPECT_EQ(ZoneFacture.utilise, facture.size());
  ZoneGroupes autre{copie.data(), copie.size(), utilise + change, 0};
  ZoneFacture = autre;
  EXPECT_EQ(champ(1610, 1, 14), "700");
  EXPECT_EQ(champ(2000, 1, 2), "5");
}

TEST_F(ParticipationForfaitaire, the_base_copy_of_a_non_reimbursable_ccam_act_is_cleared) {
  const GroupeEssai ccam{2100, {"", "AAFA001"}};
  facture({{"CCAM", "2500", "", "N", {ccam}}, {"CCAM", "2500", "", "", {ccam}}, {"C", "2500", "", "N"},
           {"CCAM", "2500", "", "NR", {ccam}}});
  appliquer(Facture_AnnulerBaseCCAMNonRemboursable);
  EXPECT_EQ(champ(2020, 1, 2) + " " + champ(2020, 2, 2) + " " + champ(2020, 3, 2) + " " + champ(2020, 4, 2),
            "0 2500 2500 0");
}

TEST_F(ParticipationForfaitaire, the_stay_adjustment_and_the_participation_by_act_header) {
  // GHS at 100 % over a base of 1000 euros, its stay ending 10 days after the act; FJA 20 euros a
  // day.
  facture({{"C"},
           {"GHS", "5", "", "", {{1700, {"", "202606250000", "", "123"}}}},
           {"FJA", "0", "", "", {{1700, {"", "", "", ""}}}}});
  ZoneFacture.utilise += KOB_Replace_field(1610, 2, 12, ZoneFacture.donnees, ZoneFacture.capacite,
                                           ZoneFacture.utilise, "100000", 6);
  ZoneFacture.utilise += KOB_Replace_field(1610, 3, 12, ZoneFacture.donnees, ZoneFacture.capacite,
                                           ZoneFacture.utilise, "2000", 4);
  appliquer(Facture_AjusterSejour);
  EXPECT_EQ(champ(1610, 2, 14), "80000");  // 100000 - 10 x 2000
  EXPECT_EQ(champ(1700, 2, 4), "123");
  EXPECT_EQ(champ(1610, 1, 14), "2500");

  // The header of act 2 marked 'A': the participation leaves act 1, never below 0.
  ZoneFacture.utilise += KOB_Replace_field(1600, 2, 11, ZoneFacture.donnees, ZoneFacture.capacite,
                                           ZoneFacture.utilise, "A", 1);
  appliquer(Facture_DeduirePAVParEntete);
  EXPECT_EQ(champ(1610, 1, 14), "700");
  appliquer(Facture_DeduirePAVParEntete);
  EXPECT_EQ(champ(1610, 1, 14), "0");
  EXPECT_EQ(champ(2000, 1, 2), "<absent>");  // no forcing
}

TEST_F(ParticipationForfaitaire, closing_gets_the_surcharge_the_cleared_bases_and_the_participation) {
  const ServicesClotureFacture avant = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  ServicesClotureFacture autre = avant;
  autre.CalculerSMG = [] { return int32_t{7}; };
  ClotureFacture_DefinirServices(autre);
  MontantsFinaux_Installer();
  const ServicesClotureFacture s = ClotureFacture_DefinirServices(avant);
  // What another owner installed stays in place.
  ASSERT_NE(s.CalculerSMG, nullptr);
  EXPECT_EQ(s.CalculerSMG(), 7);
  EXPECT_EQ(s.Acte_AppliquerMTM, &Acte_AppliquerMTM);
  EXPECT_EQ(s.Facture_AnnulerBasesNonRemboursables, &Facture_AnnulerBaseCCAMNonRemboursable);
  EXPECT_EQ(s.Facture_AppliquerPAV, &Facture_AjusterMontantsFinaux);
  // Option 26 is off: the participation of the "PAV" lines.
  facture({{"C"}, {"PAV"}});
  appliquer(Facture_AjusterMontantsFinaux);
  EXPECT_EQ(champ(1610, 1, 14), "700");
}

}  // namespace
