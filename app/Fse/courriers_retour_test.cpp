// Returned mails and service messages applied to sent B2 files: lots put back, in persistent
// error, on hold; lists kept or cleared. The folders come from the folder builder.
#include "courriers_retour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "racine_lots_test.h"

namespace {

using thelvane::test::creer_dossiers;
using thelvane::test::RacineLots;

// Three sent B2 files of one lot each; lot 009 was already sent again once. B2 012 and 015
// carry the same subject.
constexpr const char* kSource = R"(ps 12345678
date 202401150930
facture 000000012 FSE
facture 000000013 FSE
facture 000000014 FSE
facture 000000015 FSE
lot 007
  factures 000000012
  Info=
lot 008
  factures 000000013
  Info=
lot 009
  factures 000000014
  Info=
  Réémission=O
lot 010
  factures 000000015
  Info=
b2 01ER012
  lots 007
  envoi
  SMTP_Subject=KW/un
b2 01ER013
  lots 008
  envoi
  SMTP_Subject=KW/deux
b2 01ER014
  lots 009
  envoi
  SMTP_Subject=KW/trois
b2 01ER015
  lots 010
  envoi
  SMTP_Subject=KW/un
)";

struct CourriersRetour : RacineLots {
  std::string rec() const { return racine / "ARL"; }
  std::string avis() const { return rec() + "/Avis"; }
  std::string service() const { return rec() + "/Service"; }
  void SetUp() override {
    RacineLots::SetUp();
    construire(kSource);
    creer_dossiers(rec());
  }
  void ecrire(const std::string& fichier, const char* cle, const char* valeur) {
    WritePrivateProfileString("MailError", cle, valeur, fichier.c_str());
    Ini_ViderSiModifie(fichier.c_str());
  }
  std::string lot(const std::string& l, const char* cle) { return cle_(hil(l), l, cle); }
  std::string facture(const std::string& id, const char* cle) { return cle_(hif(id), id, cle); }
  std::string cle_(const std::string& f, const std::string& s, const char* c) {
    return cle(f, s, c);
  }
  // A fresh tree for the next case of a table.
  void refaire() {
    TearDown();
    std::filesystem::remove_all(racine.chemin());
    std::filesystem::create_directories(racine.chemin());
    SetUp();
  }
  bool marque(const std::string& l, const char* ext) {
    return existe(lots() + "/File0" + l + ext);
  }
};

TEST_F(CourriersRetour, a_notice_puts_the_lots_back_once_then_makes_a_persistent_error) {
  ecrire(avis(), "Subject", "KW/un+KW/inconnu+KW/trois");
  ASSERT_EQ(Touche_fichiers_avis(0), 0);

  // Both B2 files titled KW/un: their lots go back to be sent again.
  for (const char* l : {"007", "010"}) {
    SCOPED_TRACE(l);
    EXPECT_TRUE(marque(l, ".lot"));
    EXPECT_FALSE(marque(l, ".lo_"));
    EXPECT_EQ(lot(l, "Dans"), "");
    EXPECT_EQ(lot(l, "Envoi"), "");
    EXPECT_EQ(lot(l, "R\xE9\xE9mission"), "O");
    EXPECT_EQ(lot(l, "Info"), "Lot non remis d\xE9verrouill\xE9");
    EXPECT_EQ(lot(l, "Erreur"), "");
  }
  EXPECT_EQ(facture("000000012", "EnvoiFSE"), "");
  EXPECT_EQ(facture("000000012", "R\xE9\xE9missionFSE"), "O");
  // Lot 009 had been sent again: definitive error, its marker stays.
  EXPECT_EQ(lot("009", "Erreur"), "non remis");
  EXPECT_EQ(lot("009", "Info"), "Erreur persistante");
  EXPECT_EQ(facture("000000014", "ErreurFSE"), "non remis");
  EXPECT_TRUE(marque("009", ".lo_"));
  // Untouched: no notice for it.
  EXPECT_TRUE(marque("008", ".lo_"));
  EXPECT_NE(lot("008", "Envoi"), "");
  // Only the subject that matched nothing stays.
  EXPECT_EQ(cle(avis(), "MailError", "Subject"), "KW/inconnu");

  // Lot 007 formed again into a B2 file, sent, and returned again: persistent error now.
  ASSERT_EQ(std::rename((lots() + "/File0007.lot").c_str(), (lots() + "/File0007.lo_").c_str()), 0);
  ecrire(avis(), "Subject", "KW/un");
  ASSERT_EQ(Touche_fichiers_avis(0), 0);
  EXPECT_EQ(lot("007", "Erreur"), "non remis");
  EXPECT_EQ(lot("007", "Info"), "Lot non remis d\xE9verrouill\xE9 - Erreur persistante");
  EXPECT_TRUE(marque("007", ".lo_"));
  EXPECT_EQ(cle(avis(), "MailError", "Subject"), "");
}

TEST_F(CourriersRetour, service_messages_act_by_their_code_and_clear_the_lists_once_handled) {
  struct Cas {
    const char* sujet;
    const char* code;
    const char* lot;           // lot of B2 KW/deux
    const char* erreur;        // its Erreur afterwards
    const char* marqueur;      // its marker afterwards
    bool attente;              // Attente set
    bool listes_effacees;
  };
  const Cas cas[] = {
      {"CP/123456789/2", "2", "008", "", ".lot", false, true},
      {"CP/123456789/4005", "4005", "008", "", ".lot", false, true},
      {"CP/123456789/4015", "4015", "008", "", ".lo_", false, true},  // message only
      {"CP/123456789/3", "3", "008", "service/rejet", ".lo_", false, true},
      {"AR_P/CP/123456789/1", "1", "008", "", ".lo_", true, true},
      {"CP/123456789/9", "9", "008", "", ".lo_", false, true},  // any other code: nothing
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.sujet);
    refaire();
    ecrire(service(), "Subject", c.sujet);
    ecrire(service(), "In_Reply_To", "KW/deux");
    ecrire(service(), "Code_rejet", c.code);
    ecrire(service(), "Lib_rejet", "Rejet, avec virgule");
    WritePrivateProfileString(Ini_SectionParametres(), "Recyclage", "N", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    ASSERT_EQ(Touche_fichiers_service(0), 0);
    EXPECT_EQ(lot(c.lot, "Erreur"), c.erreur);
    EXPECT_TRUE(marque(c.lot, c.marqueur));
    EXPECT_EQ(!lot(c.lot, "Attente").empty(), c.attente);
    EXPECT_EQ(cle(service(), "MailError", "Subject").empty(), c.listes_effacees);
    EXPECT_TRUE(marque("007", ".lo_"));  // another subject
  }
}

TEST_F(CourriersRetour, a_lot_already_put_back_keeps_the_service_lists_for_a_later_run) {
  ASSERT_EQ(std::rename((lots() + "/File0008.lo_").c_str(), (lots() + "/File0008.lot").c_str()), 0);
  parametre("Export_Lots", "O");
  ecrire(service(), "Subject", "CP/123456789/2");
  ecrire(service(), "In_Reply_To", "KW/deux");
  ecrire(service(), "Code_rejet", "2");
  ecrire(service(), "Lib_rejet", "Rejet");
  ASSERT_EQ(Touche_fichiers_service(0), 0);
  EXPECT_EQ(cle(service(), "MailError", "Subject"), "CP/123456789/2");
  char chemin[1024];
  Chemin_FichierInterface("Lots.par", chemin, sizeof chemin);
  const std::string export_lots = thelvane::test::lire_fichier(chemin);
  EXPECT_NE(export_lots.find(",008,I,service/rejet\r\n"), std::string::npos) << export_lots;
}

TEST_F(CourriersRetour, another_practitioners_b2_file_is_never_touched) {
  WritePrivateProfileString("PS", "Identifiant", "99999999", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  ecrire(avis(), "Subject", "KW/un");
  ASSERT_EQ(Touche_fichiers_avis(0), 0);
  EXPECT_TRUE(marque("007", ".lo_"));
  EXPECT_EQ(cle(avis(), "MailError", "Subject"), "KW/un");
}

}  // namespace
