#include "saisie_actes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commandes_facture.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "scanner.h"
#include "zone_essai_test.h"
#include "zone_facture.h"
#include "zones_facture.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;

// What the doubles of the rules saw, and what they answer.
struct Doubles {
  std::vector<std::string> regles;  // "detail/occurrence/act"
  int32_t reponse_regles = 1;
  int32_t reponse_validation = 1;
};
Doubles& doubles() {
  static Doubles d;
  return d;
}

// The invoice as the definition leaves it: flags, identification, practitioner (speciality 01),
// the insured's fund and the illness nature.
const char* const kDefinition =
    "1100|0|0|0|0||||||\n"
    "1110|000000001|10|202606150000|1||\n"
    "1120|75112345|2|DUPONT|JEAN|1|01|24|01||||||||0|\n"
    "1310|011234567||||\n";

class SaisieActes : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
    avant_zone_ = ZoneFacture;
    stricte_ = Configuration_Reglages().syntaxe_stricte;
    Configuration_Reglages().syntaxe_stricte = 1;
    SaisieActes_ReinitialiserPourTests();
    DecalageSaisieActes = 0;
    doubles() = Doubles{};
    ServicesSaisieActes s;
    s.Regles_ParActe = [](int64_t, int32_t detail, int32_t o, int32_t acte, const uint8_t*,
                          uint64_t, const char*) {
      doubles().regles.push_back(std::to_string(detail) + "/" + std::to_string(o) + "/" +
                                 std::to_string(acte));
      return doubles().reponse_regles;
    };
    s.Acte_TauxBase = [](int64_t, int32_t, int32_t) {};
    s.EstCodeActg1620 = [](const char* code) { return std::string(code) == "PHN" ? 1 : 0; };
    s.ActeDlg_Valider = [](int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t,
                           int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                           int64_t*, int32_t) {
      if (doubles().reponse_validation == 0) Dlg_DefinirMessageRefus("Code acte inconnu");
      return doubles().reponse_validation;
    };
    s.ActeDlg_SurChangement = [](int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t,
                                 int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t,
                                 int32_t, double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                                 char*, int32_t) { return 0; };
    s.ActeDlg_SurCode = [] { return 0; };
    s.ActeDlg_CalculerHonoraires = [] { return 0; };
    s.ActeDlg_SurDate = [] { return 0; };
    avant_services_ = SaisieActes_DefinirServices(s);
    table("ActMult", {"KC,1", "KA,1", "V,0"});
    table("CodeETM", {"13,Exoneration ticket", "Exoneration ticket,13", "3,Soins urgents",
                      "Soins urgents,3"});
    table("Qualific", {"D,Depassement", "Depassement,D", "N,Non remboursable",
                       "Non remboursable,N"});
    nouvelle_zone(kDefinition);
  }
  void TearDown() override {
    SaisieActes_DefinirServices(avant_services_);
    liberer_zone();
    ZoneFacture = avant_zone_;
    Configuration_Reglages().syntaxe_stricte = stricte_;
    ErreurRetenue = ErreurRetenueKOB{};
    SaisieActes_ReinitialiserPourTests();
    DecalageSaisieActes = 0;
    PosteEssai::TearDown();
  }

  void table(const std::string& nom, std::initializer_list<const char*> lignes) {
    std::string t = nom + "\r\nVersion: 1\r\n#DEBUT\r\n";
    for (const char* l : lignes) t += std::string(l) + "\r\n";
    thelvane::test::ecrire_fichier(dossier_ / ("Tables/" + nom + ".tab"), t + "#FIN\r\n");
  }
  // The invoice zone as the definition allocates it (ending the invoice frees it).
  void nouvelle_zone(const std::string& texte) {
    liberer_zone();
    void* z = nullptr;
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, 65536), 0);
    const auto debut = thelvane::test::depuis_texte(texte);
    std::memset(z, 0, 65536);
    std::memcpy(z, debut.data(), debut.size());
    ZoneFacture = ZoneGroupes{static_cast<uint8_t*>(z), 65536, debut.size(), 0};
  }
  static void liberer_zone() {
    if (ZoneFacture.donnees != nullptr) Appel_KOB_LibererZoneMem(ZoneFacture.donnees);
    ZoneFacture = ZoneGroupes{};
  }
  // The acts written behind the definition, one group a line.
  std::string actes_zone() const {
    const std::string t = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
    const std::size_t d = t.find("1600|");
    return d == std::string::npos ? "" : t.substr(d);
  }
  std::string actes() { return interface("Actes.par"); }
  void flux(const std::string& contenu) { thelvane::test::ecrire_fichier(actes(), contenu); }

  // The dispatcher's loop: the source attached once, one act per run while the flux bit stays.
  std::vector<int32_t> saisir(uint64_t mode = 0x30) {
    Mode_KOB = mode;
    Facture_OuvrirFluxActes(actes().c_str());
    std::vector<int32_t> r;
    do {
      r.push_back(Facture_SaisirActes(0, Chemin_ProfilPrincipal()));
      if (r.back() != 0) break;
    } while ((Mode_KOB & 0x10) != 0 && r.size() < 20);
    return r;
  }

  ZoneGroupes avant_zone_;
  int32_t stricte_ = 1;
  ServicesSaisieActes avant_services_;
};

TEST_F(SaisieActes, a_flux_of_three_codes_gives_three_numbered_acts_and_their_summary) {
  flux("[Prestation]\r\nCode=c+V,K\r\nCoefficient=1,5\r\nMontant_honoraires=23+25,5\r\n"
       "Date=14/06/26\r\nQualificatif_depense=D\r\n");
  EXPECT_EQ(saisir(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(Mode_KOB & 0x10, 0u);
  EXPECT_EQ(actes_zone(),
            "1600|1|1610|1|0|0|0|||0||||\n"
            "1610|1|202606140000|0|C||2300|D|150|1|1|||0|||\n"
            "2020|1|\n"
            "1600|2|1610|2|0|0|0|||0||||\n"
            "1610|2|202606140000|0|V||2550|D|150|1|1|||0|||\n"
            "2020|2|\n"
            "1600|3|1610|3|0|0|0|||0||||\n"
            "1610|3|202606140000|0|K||2550|D|150|1|1|||0|||\n"
            "2020|3|\n");
  EXPECT_EQ(doubles().regles, (std::vector<std::string>{"1610/1/1", "1610/2/2", "1610/3/3"}));
  EXPECT_EQ(fichier(interface("Facture.par")),
            "[Prestation]\r\nDate=14/06/26+14/06/26+14/06/26\r\nQuantite=1+1+1\r\n"
            "Code=C+V+K\r\nCoefficient=1.5+1.5+1.5\r\n"
            "Montant_honoraires=23.00+25.50+25.50\r\nQualificatif_depense=ED+ED+ED");
}

TEST_F(SaisieActes, the_code_chooses_the_detail_group) {
  const struct {
    const char* code;
    std::string detail;
  } cas[] = {
      // 12 fields: number, date, code, quantity, fee, rate 0.
      {"IKM", "1630|1|202606140000|IKM|1|0|||0||||\n"},
      {"IKA", "1610|1|202606140000|0|IKA||0||100|1|1|||0|||\n"},
      {"PHN", "1620|1|202606140000|PHN|0|1|||0||||\n"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code);
    nouvelle_zone(kDefinition);
    flux(std::string("[Prestation]\r\nCode=") + c.code + "\r\nMontant_honoraires=0\r\nDate=14/06/26\r\n");
    EXPECT_EQ(saisir(), std::vector<int32_t>{0});
    const std::string z = actes_zone();
    EXPECT_NE(z.find(c.detail), std::string::npos) << z;
  }
}

TEST_F(SaisieActes, an_invoice_that_cannot_take_an_act_answers_before_reading_the_flux) {
  flux("[Prestation]\r\nCode=C\r\n");
  liberer_zone();
  EXPECT_EQ(saisir(), std::vector<int32_t>{1});
  nouvelle_zone(std::string(kDefinition) + "1910|||||||\n");
  EXPECT_EQ(saisir(), std::vector<int32_t>{2});
  nouvelle_zone(std::string(kDefinition) + "1600|1|1610|1|||||||||||\n");
  EXPECT_EQ(saisir(), std::vector<int32_t>{1});
  EXPECT_EQ(boites().back(), "Erreur de saisie d'acte|Facture non modifiable - ajout d'acte impossible|8"_w1252.c_str());
}

TEST_F(SaisieActes, a_cancelled_act_skips_its_item_and_the_next_act_takes_its_number) {
  flux("[Prestation]\r\nCode=C+V+K\r\nMontant_honoraires=23\r\nDate=14/06/26\r\n");
  const std::string titre = "Définition de la prestation "_w1252.c_str();
  const std::string fin = " - date de la FSE 15/06/26";
  for (auto [t, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition de la prestation 1 - date de la FSE 15/06/26|OK\n"
           "Définition de la prestation 2 - date de la FSE 15/06/26|Echap\n"
           "Définition de la prestation 2 - date de la FSE 15/06/26|OK\n"))
    coquille_.ajouter_reponse_dialogue(t, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
  std::vector<int32_t> r;
  essai_dialogue::sur_travailleur(coquille_, [&] {
    r = saisir(0x10);
    return 0;
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(DecalageSaisieActes, 1);
  const std::string z = actes_zone();
  EXPECT_NE(z.find("1600|1|1610|1|"), std::string::npos) << z;
  EXPECT_NE(z.find("1610|1|202606140000|0|C|"), std::string::npos) << z;
  EXPECT_NE(z.find("1610|2|202606140000|0|K|"), std::string::npos) << z;
  EXPECT_EQ(z.find("1600|3|"), std::string::npos) << z;
  EXPECT_EQ(z.find("|V|"), std::string::npos) << z;
  // Command 23 takes the last act away, then has nothing more to take once the acts are gone.
  SaisieActes_SupprimerDernier(0);
  EXPECT_EQ(actes_zone().find("1600|2|"), std::string::npos);
  SaisieActes_SupprimerDernier(0);
  EXPECT_EQ(actes_zone(), "");
  boites().clear();
  SaisieActes_SupprimerDernier(0);
  EXPECT_EQ(boites(), std::vector<std::string>{
                          "Suppression d'acte|Aucun acte défini - supression d'acte impossible|8"_w1252.c_str()});
}

// A silent act whose flux leaves a control invalid is refused with the message of the first
// invalid control in the dialog's order, and the invoice keeps no part of it.
TEST_F(SaisieActes, a_silent_act_reports_its_first_invalid_control) {
  const std::string titre = "Champ de donnée Actes invalide"_w1252.c_str();
  const struct {
    const char* cles;
    std::string message;
    int32_t resultat;
  } cas[] = {
      {"Date=31/02/26\r\nDomicile=X", "Erreur de saisie Date exécution"_w1252.c_str(), 0},
      {"Domicile=X\r\nMontant_honoraires=abc", "Erreur de saisie Domicile", 0},
      {"Montant_honoraires=abc\r\nQualificatif_depense=Z", "Erreur de saisie Honoraires", 0},
      {"Qualificatif_depense=Z\r\nCode=", "Erreur de saisie Qualificatif de dépense"_w1252.c_str(), 0},
      {"Code=\r\nCoefficient=x", "Erreur de saisie Code prestation", 0},
      {"Coefficient=x\r\nQuantite=120", "Erreur de saisie Coefficient", 0},
      {"Quantite=120", "Erreur de saisie Quantité"_w1252.c_str(), 0},
      {"Code_compl_CCAM=123", "Erreur de saisie Code compl. CCAM", 0},
      {"Modificateurs_CCAM=ABCDE", "Erreur de saisie Modificateurs CCAM", 0},
      {"Code_suppl_CCAM=X", "Erreur de saisie Code ANP (Code suppl. CCAM)", 0},
      {"Code_suppl_CCAM=1", "Erreur de saisie Remb. exceptionnel (Code suppl. CCAM)", 0},
      {"Code_suppl_CCAM=1OX", "Erreur de saisie Suppl. charge (Code suppl. CCAM)", 0},
      {"Acte_multiple=x", "Erreur de saisie Acte multiple", 0},
      {"Nuit=X", "Erreur de saisie Nuit", 0},
      {"Urgence=oui", "Erreur de saisie Urgence", 0},
      {"D_JF=1", "Erreur de saisie Dimanche ou un jour férié"_w1252.c_str(), 0},
      {"ALD=X", "Erreur de saisie ALD", 0},
      {"Exoneration=99", "Erreur de saisie Exonération"_w1252.c_str(), 0},
      {"Mention_particuliere=ZZ", "Erreur de saisie Mentions particulières"_w1252.c_str(), 0},
      {"DEP=X", "Erreur de saisie DEP", 0},
      {"DEP=O\r\nDate_DEP=xx", "Erreur de saisie Date DEP", 0},
      {"Code_accord_DEP=7", "Erreur de saisie Code accord DEP", 0},
      // Four characters of supplement: refused before the dialog, nothing else read.
      {"Code_suppl_CCAM=1NNN", "Erreur de saisie Code_suppl_CCAM (ANP|Remb. excep.|Suppl. charge)", 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cles);
    nouvelle_zone(kDefinition);
    const uint64_t avant = ZoneFacture.utilise;
    // The row's keys, and the usual ones it does not give.
    std::string cles = std::string("\r\n") + c.cles + "\r\n";
    for (const char* base : {"Code=C", "Date=14/06/26", "Montant_honoraires=23"})
      if (cles.find("\n" + std::string(base).substr(0, std::string(base).find('=') + 1)) ==
          std::string::npos)
        cles += std::string(base) + "\r\n";
    flux("[Prestation]" + cles);
    boites().clear();
    doubles().regles.clear();
    // In flux mode the run after a refusal finds the invoice ended and answers 1.
    EXPECT_EQ(saisir(0x10 | 0x20 | 0x40).front(), c.resultat);
    EXPECT_EQ(boites(), std::vector<std::string>{titre + "|" + c.message + "|8"});
    // In flux mode the invoice is ended; otherwise the zone is as before the act.
    if (c.resultat == 0)
      EXPECT_EQ(ZoneFacture.utilise, 0u);
    else
      EXPECT_EQ(ZoneFacture.utilise, avant);
    EXPECT_TRUE(doubles().regles.empty());
  }
}

TEST_F(SaisieActes, accepted_supplement_and_exoneration_codes_are_stored) {
  flux("[Prestation]\r\nCode=C+C\r\nDate=14/06/26\r\nMontant_honoraires=23\r\n"
       "Code_suppl_CCAM=1NN+___\r\nExoneration=13+3\r\n");
  EXPECT_EQ(saisir(), (std::vector<int32_t>{0, 0}));
  const std::string z = actes_zone();
  // "13": field 13 "1" and field 7 "3"; a code of one character fills field 7 only.
  EXPECT_NE(z.find("1600|1|1610|1|0|0|0|3||0||||1\n"), std::string::npos) << z;
  EXPECT_NE(z.find("1600|2|1610|2|0|0|0|3||0||||\n"), std::string::npos) << z;
}

// Multiple acts at one sitting: the second act of a multiple-act code is halved after the
// question (taken "Oui" when silent), the third has its fee cancelled.
TEST_F(SaisieActes, multiple_acts_of_one_sitting_are_halved_then_cancelled) {
  flux("[Prestation]\r\nCode=KC+KA+KC+V\r\nDate=14/06/26\r\nCoefficient=1,5\r\n"
       "Montant_honoraires=15\r\n");
  EXPECT_EQ(saisir(), (std::vector<int32_t>{0, 0, 0, 0}));
  const std::string z = actes_zone();
  EXPECT_NE(z.find("1600|1|1610|1|0|0|0|||0||||\n1610|1|202606140000|0|KC||1500||150|"),
            std::string::npos) << z;
  EXPECT_NE(z.find("1600|2|1610|2|0|0|0|||1||||\n1610|2|202606140000|0|KA||750||75|"),
            std::string::npos) << z;
  EXPECT_NE(z.find("1600|3|1610|3|0|0|0|||2||||\n1610|3|202606140000|0|KC||0||150|"),
            std::string::npos) << z;
  EXPECT_NE(z.find("1600|4|1610|4|0|0|0|||0||||\n1610|4|202606140000|0|V||1500||150|"),
            std::string::npos) << z;
  const std::string erreurs = fichier(interface("Erreurs.par"));
  EXPECT_NE(erreurs.find("Acceptez-vous la réduction /2 -> Oui"_w1252.c_str()), std::string::npos)
      << erreurs;
  EXPECT_NE(erreurs.find("Acceptez-vous l'annulation des honoraires -> Oui"), std::string::npos)
      << erreurs;
  // The summary shows the halved act with its whole coefficient and "/2".
  const std::string resume = fichier(interface("Facture.par"));
  EXPECT_NE(resume.find("Coefficient=1.5+1.5/2+1.5+1.5\r\nMontant_honoraires=15.00+7.50+0.00+15.00"),
            std::string::npos) << resume;
}

TEST_F(SaisieActes, a_given_multiple_act_code_reduces_without_a_question) {
  const struct {
    const char* cles;
    std::string attendu;
  } cas[] = {
      // 1620: round(50 x 1001 / 100) = 501, half up.
      {"Code=PHN\r\nMontant_honoraires=10,01\r\nActe_multiple=1", "1620|1|202606140000|PHN|501|1|"},
      // A coefficient of 0 has no unit price: the fee becomes 0.
      {"Code=C\r\nMontant_honoraires=23\r\nCoefficient=0\r\nActe_multiple=1",
       "1610|1|202606140000|0|C||0||0|"},
      // An IK act shows 1 as a rebate of 50 % and is stored with code 1.
      {"Code=IK\r\nMontant_honoraires=10\r\nActe_multiple=1", "1630|1|202606140000|IK|1|500|"},
      {"Code=C\r\nMontant_honoraires=23\r\nActe_multiple=2", "1610|1|202606140000|0|C||0||100|"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cles);
    nouvelle_zone(kDefinition);
    flux(std::string("[Prestation]\r\nDate=14/06/26\r\n") + c.cles + "\r\n");
    EXPECT_EQ(saisir(), std::vector<int32_t>{0});
    const std::string z = actes_zone();
    EXPECT_NE(z.find(c.attendu), std::string::npos) << z;
  }
}

TEST_F(SaisieActes, a_refused_act_leaves_the_zone_as_it_was) {
  // The per-act rules refuse: the act is rolled back and the status line says why.
  flux("[Prestation]\r\nCode=C\r\nDate=14/06/26\r\nMontant_honoraires=23\r\n");
  doubles().reponse_regles = 0;
  const uint64_t avant = ZoneFacture.utilise;
  EXPECT_EQ(saisir(0x10 | 0x20 | 0x40), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(ZoneFacture.utilise, 0u);  // ended in flux mode
  // Shown and confirmed outside a flux: the invoice stays, without the act.
  nouvelle_zone(kDefinition);
  for (auto [t, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition de la prestation 1 - date de la FSE 15/06/26|OK\n"))
    coquille_.ajouter_reponse_dialogue(t, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
  std::vector<int32_t> r;
  essai_dialogue::sur_travailleur(coquille_, [&] {
    r = saisir(0);
    return 0;
  });
  EXPECT_EQ(r, std::vector<int32_t>{0});
  EXPECT_EQ(ZoneFacture.utilise, avant);
  EXPECT_EQ(doubles().regles.size(), 2u);
  // The validation callback refuses: its message, the zone unchanged.
  doubles().reponse_regles = 1;
  doubles().reponse_validation = 0;
  boites().clear();
  nouvelle_zone(kDefinition);
  EXPECT_EQ(saisir(0x30), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(boites(), std::vector<std::string>{"Champ de donnée Actes invalide|Code acte inconnu|8"_w1252.c_str()});
}

TEST_F(SaisieActes, an_act_that_does_not_fit_the_zone_is_refused_and_the_zone_kept) {
  flux("[Prestation]\r\nCode=C\r\nDate=14/06/26\r\nMontant_honoraires=23\r\n");
  // The definition, then a filler group that leaves a few bytes of the 64 KB.
  nouvelle_zone(kDefinition);
  const uint64_t debut = ZoneFacture.utilise;
  ZoneFacture.capacite = debut + 40;
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + debut);
  boites().clear();
  EXPECT_EQ(saisir(0x30), (std::vector<int32_t>{1}));
  EXPECT_EQ(ZoneFacture.utilise, debut);
  EXPECT_EQ(std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + debut), avant);
  EXPECT_EQ(boites(), std::vector<std::string>{
                          "Erreur de saisie d'acte|Zone facture pleine : l'acte n'est pas ajouté|8"_w1252.c_str()});
}

// The CCAM detail's writer refuses a group that does not fit: the act goes with it.
TEST_F(SaisieActes, an_act_whose_ccam_detail_does_not_fit_is_refused_whole) {
  flux("[Prestation]\r\nCode=C\r\nCode_CCAM=AAAA001\r\nDate=14/06/26\r\nMontant_honoraires=23\r\n");
  ServicesSaisieActes s = SaisieActes_DefinirServices(ServicesSaisieActes{});
  s.Acte_AjouterDetailCCAM = [](int32_t, int32_t, const char*, const char*, const char*, const char*,
                                const char*) { return 0; };
  SaisieActes_DefinirServices(s);
  nouvelle_zone(kDefinition);
  const uint64_t debut = ZoneFacture.utilise;
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + debut);
  boites().clear();
  EXPECT_EQ(saisir(0x30), (std::vector<int32_t>{1}));
  EXPECT_EQ(ZoneFacture.utilise, debut);
  EXPECT_EQ(std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + debut), avant);
  EXPECT_EQ(boites(), std::vector<std::string>{
                          "Erreur de saisie d'acte|Zone facture pleine : l'acte n'est pas ajouté|8"_w1252.c_str()});
}

// A prior agreement goes into group 1840 and dates the prescription, which a general
// practitioner's invoice without one gets in front of the fund group; the next act of the same
// code takes the agreement over. The mention is the first key of its label for the insured's fund.
TEST_F(SaisieActes, prior_agreement_and_mention_are_written_with_the_act) {
  table("CodeDEP", {"4,Accord tacite", "Accord tacite,4"});
  table("CoMENTP", {"0201,Mention A", "0101,Mention A", "0102,Mention B"});
  table("LiMENTP", {"011234567,0101-0102"});
  flux("[Prestation]\r\nCode=C+C\r\nDate=14/06/26\r\nMontant_honoraires=23\r\nDEP=O+N\r\n"
       "Date_DEP=10/06/26\r\nCode_accord_DEP=4\r\nMention_particuliere=0101\r\nALD=O+N\r\n");
  EXPECT_EQ(saisir(), (std::vector<int32_t>{0, 0}));
  const std::string t = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_NE(t.find("1211|75112345|2|202606100000||||\n1310|"), std::string::npos) << t;
  const std::string z = actes_zone();
  EXPECT_NE(z.find("1600|1|1610|1|1|0|0||0101|0|||O|\n"), std::string::npos) << z;
  EXPECT_NE(z.find("1840|1|4|202606100000|\n"), std::string::npos) << z;
  EXPECT_NE(z.find("1600|2|1610|2|0|0|0||0101|0|||N|\n"), std::string::npos) << z;
  EXPECT_NE(z.find("1840|2|4|202606100000|\n"), std::string::npos) << z;
}

TEST_F(SaisieActes, the_flux_items_are_taken_by_act_and_offset) {
  const struct {
    const char* liste;
    bool numerique;
    int32_t index;
    const char* attendu;
  } cas[] = {
      {"C+V,K", false, 2, "K"},   {"C+V,K", false, 9, "K"},  {"1,5+2", true, 0, "1,5"},
      {"1,5+2", true, 1, "2"},    {"", false, 3, ""},        {"A++B", false, 1, ""},
      {"A+B", false, -4, "A"},    {"A,", false, 1, ""},
  };
  for (const auto& c : cas)
    EXPECT_EQ(Actes_Element(c.liste, c.numerique, c.index), c.attendu) << c.liste << " " << c.index;
  EXPECT_EQ(Actes_NombreElements("C+V,K", false), 3);
  EXPECT_EQ(Actes_NombreElements("1,5+2", true), 2);
  // The source attached counts the acts already there and sets the offset to minus that.
  nouvelle_zone(std::string(kDefinition) + "1600|1|1610|1|||||||||||\n1610|1||||C|||||||||||\n");
  EXPECT_EQ(Facture_OuvrirFluxActes(interface("absent.par").c_str()), 1);
  EXPECT_EQ(DecalageSaisieActes, -1);
  EXPECT_STREQ(SaisieActes_Source(), Chemin_ProfilPrincipal());
}

TEST_F(SaisieActes, medico_tariff_data_are_attached_per_act) {
  ecrire(Ini_SectionParametres(), "DMT_MT_Incr_examen", "O");
  ecrire("DMT_MT", "Ordre_examen", "7");
  flux("[Prestation]\r\nCode=C+C\r\nDate=14/06/26\r\nMontant_honoraires=23\r\n"
       "[DMT_MT]\r\nDiscipline=12+0\r\nMode_traitement=3\r\nAppareil=AP1\r\n"
       "Installation=05/01/2024\r\nImplantation=abc\r\n");
  EXPECT_EQ(saisir(), (std::vector<int32_t>{0, 0}));
  const std::string z = actes_zone();
  EXPECT_NE(z.find("1830|1|12|3|AP1|202401050000||ABC|7\n2020|1|"), std::string::npos) << z;
  EXPECT_EQ(z.find("1830|2|"), std::string::npos) << z;
  // Raised after each act that had data: once here.
  EXPECT_EQ(lire("DMT_MT", "Ordre_examen"), "8");
  // Two acts with data raise it by two; each group carries the value found before its run.
  nouvelle_zone(kDefinition);
  flux("[Prestation]\r\nCode=C+C\r\nDate=14/06/26\r\nMontant_honoraires=23\r\n"
       "[DMT_MT]\r\nDiscipline=12\r\n");
  EXPECT_EQ(saisir(), (std::vector<int32_t>{0, 0}));
  const std::string z2 = actes_zone();
  EXPECT_NE(z2.find("1830|1|12|19|||||8\n"), std::string::npos) << z2;
  EXPECT_NE(z2.find("1830|2|12|19|||||9\n"), std::string::npos) << z2;
  EXPECT_EQ(lire("DMT_MT", "Ordre_examen"), "10");
}

// Shown, the question about the second act of a sitting answered "Non" keeps the whole fee.
TEST_F(SaisieActes, a_refused_reduction_keeps_the_fee_of_a_shown_act) {
  flux("[Prestation]\r\nCode=KC+KA\r\nDate=14/06/26\r\nCoefficient=1,5\r\nMontant_honoraires=15\r\n");
  for (auto [t, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition de la prestation 1 - date de la FSE 15/06/26|OK\n"
           "Définition de la prestation 2 - date de la FSE 15/06/26|OK\n"))
    coquille_.ajouter_reponse_dialogue(t, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
  std::vector<int32_t> r;
  essai_dialogue::sur_travailleur(coquille_, [&] {
    r = saisir(0x10);
    return 0;
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0}));
  const std::string z = actes_zone();
  EXPECT_NE(z.find("1600|2|1610|2|0|0|0|||0||||\n1610|2|202606140000|0|KA||1500||150|"),
            std::string::npos) << z;
  // The box was shown (the bridge's recorder answers OK, which is not "Oui").
  EXPECT_EQ(boites(), std::vector<std::string>{
                          "Actes multiples au cours de la même séance|Acceptez-vous la réduction /2|48"_w1252.c_str()});
}

// The installer hands act entry to command 61, its copy of the mode to the scanner and the last
// act's removal to command 23.
TEST_F(SaisieActes, the_installer_wires_act_entry_into_the_commands_and_the_scanner) {
  const GestionnaireCommande avant23 = Commande_Gestionnaire(23);
  const ServicesCommandesFacture avant = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(avant);
  SaisieActes_Installer();
  const ServicesScanner scanner = Scanner_DefinirServices(ServicesScanner{});
  scanner.ModeActesCopie_Definir(0x30);
  EXPECT_EQ(SaisieActes_ModeCopie(), 0x30u);
  EXPECT_EQ(scanner.ModeActesCopie_Lire(), 0x30u);
  const ServicesCommandesFacture s = CommandesFacture_Services();
  nouvelle_zone(std::string(kDefinition) + "1600|1|1610|1|||||||||||\n1610|1||||C|||||||||||\n");
  EXPECT_EQ(s.Facture_OuvrirFluxActes(Chemin_ProfilPrincipal()), 1);
  EXPECT_EQ(DecalageSaisieActes, -1);
  Commande_Gestionnaire(23)(0, 23);
  EXPECT_EQ(actes_zone(), "");
  Commande_DefinirGestionnaire(23, avant23);
  CommandesFacture_DefinirServices(avant);
}

// A radiologist's act counts its sessions: none is refused, several are stored in the count role.
TEST_F(SaisieActes, a_radiologist_act_counts_its_sessions) {
  const std::string radiologue =
      "1100|0|0|0|0||||||\n1110|000000001|10|202606150000|1||\n"
      "1120|75112345|2|DUPONT|JEAN|1|06|24|01||||||||0|\n1310|011234567||||\n";
  nouvelle_zone(radiologue);
  flux("[Prestation]\r\nCode=Z\r\nDate=14/06/26\r\nMontant_honoraires=23\r\nDenombrement=0\r\n");
  boites().clear();
  EXPECT_EQ(saisir(0x30).front(), 0);
  EXPECT_EQ(boites(), std::vector<std::string>{
                          "Champ de donnée Actes invalide|Erreur de saisie Nb. de séances|8"_w1252.c_str()});
  nouvelle_zone(radiologue);
  flux("[Prestation]\r\nCode=Z\r\nDate=14/06/26\r\nMontant_honoraires=23\r\nDenombrement=3\r\n");
  EXPECT_EQ(saisir(0x30), std::vector<int32_t>{0});
  const std::string z = actes_zone();
  EXPECT_NE(z.find("1610|1|202606140000|0|Z||2300||100|1|3|||0|||"), std::string::npos) << z;
}

}  // namespace

namespace {

// A pharmacist's device act: the summary counts the quantities of its LPP lines (as many as the
// act's detail count says), not the act's own quantity.
TEST_F(SaisieActes, a_pharmacist_device_act_sums_its_lpp_quantities_in_the_summary) {
  static int32_t compte = 0;
  ServicesSaisieActes s = SaisieActes_DefinirServices(ServicesSaisieActes{});
  const ServicesSaisieActes avant = s;
  // The LPP writer's double: two lines 1730 for the item, their quantities its last two digits,
  // and the act's detail count raised by `compte`.
  s.Acte_AjouterDetailsLPP = [](int64_t, int32_t occurrence, int32_t acte, const char* item) {
    namespace zf = zone_facture;
    const std::string code(item);
    for (std::size_t i = code.size() - 2; i < code.size(); ++i) {
      if (zf::AjouterGroupe(ZoneFacture, 1730, 11) != zf::kEcrit) return 0;
      int32_t o = 1;
      while (KOB_Struct_exists(1730, o + 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0) ++o;
      zf::EcrireNombre(ZoneFacture, 1730, o, 1, acte);
      zf::EcrireTexte(ZoneFacture, 1730, o, 2, code.c_str());
      zf::EcrireTexte(ZoneFacture, 1730, o, 8, code.substr(i, 1).c_str());
    }
    const int32_t champ = DetailActe_Champ(1610, RoleActe::denombrement);
    zf::EcrireNombre(ZoneFacture, 1610, occurrence, champ, compte);
    return 1;
  };
  s.EstCodeProduitLPP = [](const char*) { return 0; };
  SaisieActes_DefinirServices(s);
  for (const auto& [lignes, attendu] : {std::pair{2, "Quantite=5\r\n"}, std::pair{1, "Quantite=2\r\n"}}) {
    compte = lignes;
    std::string pharmacien = kDefinition;
    pharmacien.replace(pharmacien.find("JEAN|1|01|"), 10, "JEAN|1|50|");
    nouvelle_zone(pharmacien);
    flux("[Prestation]\r\nCode=PMR\r\nDate=14/06/26\r\nMontant_honoraires=23\r\nQuantite=4\r\n"
         "Code_affine=1234523\r\n");
    EXPECT_EQ(saisir(), std::vector<int32_t>{0});
    const std::string resume = fichier(interface("Facture.par"));
    EXPECT_NE(resume.find(attendu), std::string::npos) << resume;
  }
  SaisieActes_DefinirServices(avant);
}

}  // namespace
