// The act dialog's behaviour on the dialog model laid out as act entry lays it (texts from 500,
// boxes from 600, integers from 700, numbers from 800, dates from 900): each change notified as
// the page notifies it, the fee from the test norm's tariffs and from the act-coding framework's
// test double for the CCAM base; the invoice number asked of the user answered by the headless
// shell's responder.
#include "controles_saisie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convention_caisse.h"
#include "rapport_regles_essai_test.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "norme_tab_test.h"
#include "praticiens_essai_test.h"
#include "saisie_actes.h"
#include "zone_essai_test.h"
#include "requetes_vod_essai_test.h"
#include "ressources.h"
#include "specialite_executant.h"
#include "support_test.h"

// The invoice number asked of the user for command 9122 (the invoice reload's dialog).
int32_t DemanderNumeroFactureARelire(int64_t fenetre, char* numero);

namespace {

using thelvane::cp1252::operator""_w1252;

enum { kTextes = 500, kCases = 600, kEntiers = 700, kNombres = 800, kDates = 900 };

class ControlesSaisie : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    charger();
    const std::string tables = dossier_ / "Tables";
    thelvane::test::installer_norme_tab(tables, {"Tarifcv", "categspe", "TableB6", "Specialx",
                                                 "Feries", "Bio", "Table70"});
    RepertoireCharge_Definir("Tables", tables.c_str());
    ecrire_table("Qualific", "G,Gratuit\r\nN,Non remboursable\r\n");
    ecrire_table("Tabllieu", "V,1\r\nC,0\r\n");
    specialite_avant_ = SpecialiteCourante();
    caisse_avant_ = CaisseCourante();
    DefinirSpecialiteCourante(1);
    DefinirCaisseCourante(11);
    facture({{1100, {"0", "0"}},
             {1120, {"1", "", "", "", "1", "01"}},
             {1130, {"", "", "", "20000101"}}});
    modele();
  }
  void TearDown() override {
    Dlg_Effacer();
    DefinirSpecialiteCourante(specialite_avant_);
    DefinirCaisseCourante(caisse_avant_);
    RepertoireCharge_ReinitialiserPourTests();
    EssaiVOD::TearDown();
  }
  void ecrire_table(const char* nom, const std::string& lignes) {
    thelvane::test::ecrire_fichier(dossier_ / ("Tables/" + std::string(nom) + ".tab"),
                                   std::string(nom) + "\r\nVersion: 1\r\n#DEBUT\r\n" + lignes + "#FIN\r\n");
  }
  // The act dialog's controls, the code C, quantity 1, coefficient 1, on 15 June 2026.
  static void modele() {
    Dlg_Effacer();
    Dlg_Titre("Définition de la prestation 1"_w1252.c_str());
    Dlg_Saisies(10, kTextes);
    Dlg_Cases(8, kCases);
    Dlg_Entiers(4, kEntiers);
    Dlg_Nombres(2, kNombres);
    Dlg_Dates(2, kDates);
    Dlg_SurChangement(SaisieActe_SurChangement);
    Dlg_SurValidation(SaisieActe_Valider);
    for (auto [c, v] : std::vector<std::pair<int32_t, const char*>>{
             {kTextes, "C"}, {kEntiers, "1"}, {kNombres + 1, "1"}, {kDates, "20260615"}})
      Dlg_AppliquerValeur(c, v);
  }
  static std::string texte(int32_t i) {
    char t[820] = {};
    Dlg_LireSaisie(i, t, sizeof t);
    return t;
  }
  static double honoraires() {
    double v = -1;
    Dlg_LireNombre(0, &v);
    return v;
  }
  static int32_t boite(int32_t i) {
    int32_t v = -1;
    Dlg_LireCase(i, &v);
    return v;
  }
  // The user's change of a control, notified as the page notifies it.
  static int32_t changer(int32_t controle, const char* valeur) {
    Dlg_AppliquerValeur(controle, valeur);
    if (controle >= kDates) return Dlg_NotifierDate((controle - kDates) / 3);
    if (controle >= kNombres) return Dlg_NotifierNombre(controle - kNombres);
    if (controle >= kEntiers) return Dlg_NotifierEntier(controle - kEntiers);
    if (controle >= kCases) return Dlg_NotifierCase(controle - kCases);
    return Dlg_NotifierSaisie(controle - kTextes);
  }
  int32_t specialite_avant_ = 0, caisse_avant_ = 0;
};

TEST_F(ControlesSaisie, a_code_typed_with_a_blank_is_cut_there_and_priced) {
  Dlg_AppliquerValeur(kTextes, "C 12");
  EXPECT_GT(Dlg_NotifierSaisieVers(0, [](int32_t c, int32_t td, int32_t tb, char** t, int32_t tn,
                                          int32_t bd, int32_t bb, int32_t* b, int32_t bn, int32_t id,
                                          int32_t ib, int32_t* i, int32_t in, int32_t nd, int32_t nb,
                                          double* n, int32_t nn, int32_t dd, int32_t db, int64_t* d,
                                          int32_t dn, char*, int32_t) {
              char s[32] = {};
              const int32_t r = SaisieActe_SurChangement(c, td, tb, t, tn, bd, bb, b, bn, id, ib, i,
                                                         in, nd, nb, n, nn, dd, db, d, dn, s, 32);
              EXPECT_STREQ(s, "500+800+600");
              return r;
            }),
            0);
  EXPECT_EQ(texte(0), "C");
  EXPECT_EQ(Dlg_Modifie(), 1);
  EXPECT_DOUBLE_EQ(honoraires(), 25.0);
  // Tabllieu: C is not a home visit, V is; an unknown code clears the box.
  EXPECT_EQ(boite(0), 0);
  changer(kTextes, "V");
  EXPECT_EQ(boite(0), 1);
  changer(kTextes, "ZZ");
  EXPECT_EQ(boite(0), 0);
  EXPECT_DOUBLE_EQ(honoraires(), 0.0);
}

TEST_F(ControlesSaisie, night_then_sunday_leaves_sunday_and_its_supplement_only) {
  struct Cas {
    int32_t controle;
    const char* valeur;
    int32_t nuit, dimanche;
    double honoraires;
  };
  // C: 25.00, night 10.00, Sunday 19.50; quantity 2 and coefficient 1.5 scale the tariff only.
  const Cas cas[] = {{kCases + 3, "1", 1, 0, 35.0},
                     {kCases + 2, "1", 0, 1, 44.5},
                     {kEntiers, "2", 0, 1, 69.5},
                     {kNombres + 1, "1.5", 0, 1, 94.5},
                     {kCases + 2, "0", 0, 0, 75.0}};
  for (const Cas& c : cas) {
    changer(c.controle, c.valeur);
    EXPECT_EQ(boite(3), c.nuit) << c.controle;
    EXPECT_EQ(boite(2), c.dimanche) << c.controle;
    EXPECT_DOUBLE_EQ(honoraires(), c.honoraires) << c.controle;
  }
  // The free qualifier prices nothing; so does "HN", which takes the "not reimbursable" one.
  changer(kTextes + 1, "Gratuit");
  EXPECT_DOUBLE_EQ(honoraires(), 0.0);
  changer(kTextes + 1, "");
  changer(kTextes, "HN");
  EXPECT_EQ(texte(1), "Non remboursable");
  EXPECT_DOUBLE_EQ(honoraires(), 0.0);
}

TEST_F(ControlesSaisie, a_ccam_act_is_priced_from_the_incremental_base) {
  repondre("C-Pu", 0, {{3411, {"1", "7150"}}});
  repondre("C-Base", 0, {{3421, {"1", "4321", "4000", "4300"}}});
  changer(kEntiers, "2");
  changer(kNombres + 1, "1.5");
  changer(kTextes + 7, "10");
  changer(kTextes + 6, "zzlp025");
  EXPECT_EQ(texte(6), "ZZLP025");
  EXPECT_EQ(texte(0), "CCAM");
  EXPECT_DOUBLE_EQ(honoraires(), 129.63);  // 2 x 43.21 x 1.5
  // The new act goes to "C-Base" as the first act of the invoice, with its code and boxes.
  std::string requete;
  for (const auto& a : appels())
    if (a.identifiant == "C-Base") requete = a.requete;
  EXPECT_NE(requete.find("3420|1|202606150000|0||ZZLP025|1|0|"), std::string::npos) << requete;
}

TEST_F(ControlesSaisie, refined_biology_codes_and_a_ghs_number_price_the_act) {
  thelvane::test::installer_norme_tab(dossier_ / "Tables", {"Ghs"});
  // A biologist: 412 (15.00 B) typed with its leading zero, 413 (5.00 B); 800 is out of date.
  DefinirSpecialiteCourante(39);
  changer(kTextes + 6, "0412+413+800");
  EXPECT_EQ(texte(0), "B");
  double coefficient = 0;
  Dlg_LireNombre(1, &coefficient);
  EXPECT_DOUBLE_EQ(coefficient, 20.0);
  // GHS 42 on four digits at the date: 1500.00; an unknown number prices 0.
  DefinirSpecialiteCourante(1);
  changer(kTextes, "GHS");
  changer(kTextes + 9, "42");
  EXPECT_DOUBLE_EQ(honoraires(), 1500.0);
  changer(kTextes + 9, "43");
  EXPECT_DOUBLE_EQ(honoraires(), 0.0);
}

TEST_F(ControlesSaisie, the_compulsory_consultations_follow_the_table70_lines_of_the_context) {
  // Context 0 (no Table41 line), fund 11, a patient of 26 years (see Table70.txt).
  changer(kTextes, "COx");
  EXPECT_EQ(texte(0), "");
  char liste[820] = {};
  Dlg_LireSaisieListe(0, liste, sizeof liste);
  EXPECT_STREQ(liste, "G1+G2+F1+A1");
}

TEST_F(ControlesSaisie, the_validation_refuses_each_inconsistent_input_with_its_message) {
  struct Cas {
    std::vector<std::pair<int32_t, const char*>> valeurs;
    int32_t resultat;
    const char* message;
    const char* titre;
  };
  const std::vector<Cas> cas = {
      {{}, 1, "", ""},
      {{{kTextes, "C$"}}, 0, "Erreur de saisie du code - caractères illicites", "Code d'acte"},
      {{{kTextes, "B"}, {kTextes + 6, "abc"}}, 0, "Erreur de saisie du code affiné", "Code affiné"},
      {{{kTextes, "CCAM"}, {kTextes + 7, "1"}}, 0,
       "Erreur de saisie du couple activité-phase - 2 valeurs sont attendues", "Codes activité-phase CCAM"},
      {{{kTextes, "CCAM"}, {kTextes + 7, "1A"}}, 0,
       "Erreur de saisie du couple activité-phase - valeurs illicites", "Codes activité-phase CCAM"},
      {{{kTextes, "CCAM"}, {kTextes + 7, "10"}, {kTextes + 8, "a"}}, 0,
       "Erreur de saisie du ou des modificateurs - caractères illicites", "Modificateur(s) CCAM"},
      {{{kTextes, "B"}, {kTextes + 6, "412"}, {kCases + 3, "1"}}, 0,
       "Options non valables pour le code de biologie", "Majorations"},
      {{{kTextes, "CCAM"}, {kTextes + 7, "10"}, {kCases + 4, "1"}}, 0,
       "Option(s) non valable(s) en codage CCAM : utiliser un modificateur", "Majorations"},
      {{{kNombres, "100000.00"}}, 0, "Erreur de saisie du montant des honoraires", "Montant des honoraires"},
      {{{kNombres, "99999"}}, 1, "", ""},
      {{{kNombres + 1, "10000"}}, 0, "Erreur de saisie du coefficient", "Coefficient d'acte"},
  };
  for (const Cas& c : cas) {
    modele();
    Dlg_DefinirMessageRefus("");
    for (const auto& [controle, valeur] : c.valeurs) Dlg_AppliquerValeur(controle, essai_regles::vers_w1252(valeur).c_str());
    EXPECT_EQ(Dlg_AppelerValidation(0), c.resultat) << c.message;
    EXPECT_EQ(std::string(Dlg_LireMessageRefus()), essai_regles::vers_w1252(c.message));
  }
  // Accented letters fold to their base letter, in upper case.
  modele();
  Dlg_AppliquerValeur(kTextes, "c\xe9");
  EXPECT_EQ(Dlg_AppelerValidation(0), 1);
  EXPECT_EQ(texte(0), "CE");
}

TEST_F(ControlesSaisie, the_notifications_before_the_dialog) {
  Dlg_AppliquerValeur(kNombres, "0");
  EXPECT_GT(SaisieActe_SurCode(), 0);
  EXPECT_DOUBLE_EQ(honoraires(), 25.0);
  // Sunday 20 December, Friday 25 December (Feries), Wednesday 16 December.
  for (auto [date, dimanche] : std::vector<std::pair<const char*, int32_t>>{
           {"20261220", 1}, {"20261225", 1}, {"20261216", 0}}) {
    Dlg_AppliquerValeur(kDates, date);
    EXPECT_EQ(SaisieActe_SurDate(), 1);
    EXPECT_EQ(boite(2), dimanche) << date;
  }
  // Flag 0x80 of the invoice gives the "not reimbursable" qualifier, not over a free one.
  EXPECT_EQ(SaisieActe_SurCodeQualificatif(), 0);
  facture({{1100, {"0", "128"}}});
  EXPECT_EQ(SaisieActe_SurCodeQualificatif(), 1);
  EXPECT_EQ(texte(1), "Non remboursable");
  Dlg_AppliquerValeur(kTextes + 1, "Gratuit");
  EXPECT_EQ(SaisieActe_SurCodeQualificatif(), 0);
}

class NumeroFactureARelire : public ::testing::Test {
 protected:
  void SetUp() override {
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
  }
  void TearDown() override { thelvane::coquille::installer(avant_); }
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(NumeroFactureARelire, the_number_typed_is_written_on_nine_digits) {
  struct Cas {
    const char* tape;
    int32_t resultat;
    const char* numero;
  } cas[] = {{"42", 1, "000000042"}, {"4x", 0, ""}, {"123456789", 1, "123456789"}, {"0", 0, ""}};
  const std::string titre = "Définir un numéro de facture à relire"_w1252.c_str();
  for (const Cas& c : cas) {
    coquille_.ajouter_reponse_dialogue(titre, essai_dialogue::confirmer({{500, c.tape}}));
    char numero[10];
    std::memset(numero, 'X', sizeof numero);
    EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_, [&] { return DemanderNumeroFactureARelire(0, numero); }),
              c.resultat)
        << c.tape;
    EXPECT_STREQ(numero, c.numero) << c.tape;
  }
}

// The act dialog as act entry shows it, answered by the headless shell's responder by its title
// and control numbers, with these callbacks installed as the application installs them.
class SaisieActeDialogue : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    thelvane::test::installer_norme_tab(dossier_ / "Tables", {"Tarifcv", "categspe", "TableB6"});
    specialite_avant_ = SpecialiteCourante();
    zone_avant_ = ZoneFacture;
    SaisieActes_ReinitialiserPourTests();
    ServicesSaisieActes s;
    s.Regles_ParActe = [](int64_t, int32_t, int32_t, int32_t, const uint8_t*, uint64_t, const char*) {
      return int32_t{1};
    };
    s.Acte_TauxBase = [](int64_t, int32_t, int32_t) {};
    s.EstCodeActg1620 = [](const char*) { return int32_t{0}; };
    avant_services_ = SaisieActes_DefinirServices(s);
    ControlesSaisie_Installer();
    const auto debut = thelvane::test::depuis_texte(
        "1100|0|0|0|0||||||\n1110|000000001|10|202606150000|1||\n"
        "1120|75112345|2|DUPONT|JEAN|1|01|24|01||||||||0|\n1310|011234567||||\n");
    zone_.assign(65536, 0);
    std::copy(debut.begin(), debut.end(), zone_.begin());
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), debut.size(), 0};
  }
  void TearDown() override {
    SaisieActes_DefinirServices(avant_services_);
    SaisieActes_ReinitialiserPourTests();
    ZoneFacture = zone_avant_;
    DefinirSpecialiteCourante(specialite_avant_);
    PosteEssai::TearDown();
  }
  // The act lines of the zone, one group a line.
  std::vector<std::string> actes() const {
    const std::string t = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
    std::vector<std::string> a;
    for (std::size_t d = t.find("\n1610|"); d != std::string::npos; d = t.find("\n1610|", d + 1))
      a.push_back(t.substr(d + 1, t.find('\n', d + 1) - d - 1));
    return a;
  }
  std::vector<uint8_t> zone_;
  ZoneGroupes zone_avant_;
  ServicesSaisieActes avant_services_;
  int32_t specialite_avant_ = 0;
};

TEST_F(SaisieActeDialogue, the_fee_asked_is_worked_out_and_an_amount_too_large_is_refused) {
  thelvane::test::ecrire_fichier(interface("Actes.par"),
                                 "[Prestation]\r\nCode=C+C\r\nMontant_honoraires=?\r\nDate=14/06/26\r\n");
  // Act 1 confirmed as worked out; act 2 first with 100000.00 euros (refused, the dialog stays),
  // then with 30.00.
  for (auto [t, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition de la prestation 1 - date de la FSE 15/06/26|OK\n"
           "Définition de la prestation 2 - date de la FSE 15/06/26|800=100000.00|OK\n"
           "Définition de la prestation 2 - date de la FSE 15/06/26|800=30.00|OK\n"))
    coquille_.ajouter_reponse_dialogue(t, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
  std::vector<int32_t> r;
  essai_dialogue::sur_travailleur(coquille_, [&] {
    Mode_KOB = 0x10;
    Facture_OuvrirFluxActes(interface("Actes.par").c_str());
    for (int k = 0; k < 2; ++k) r.push_back(Facture_SaisirActes(0, Chemin_ProfilPrincipal()));
    return 0;
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(actes(), (std::vector<std::string>{"1610|1|202606140000|0|C||2500||100|1|1|||0|||",
                                               "1610|2|202606140000|0|C||3000||100|1|1|||0|||"}));
  // The refused answer left the dialog of act 2 open: it was shown twice.
  std::vector<std::string> titres;
  for (const auto& [titre, reponse] : coquille_.dialogues_montres()) titres.push_back(titre.substr(0, 29));
  EXPECT_EQ(titres, (std::vector<std::string>{"D\xe9" "finition de la prestation 1", "D\xe9" "finition de la prestation 2",
                                              "D\xe9" "finition de la prestation 2"}));
}

}  // namespace
