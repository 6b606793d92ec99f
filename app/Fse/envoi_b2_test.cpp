#include "envoi_b2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "commandes_lots.h"
#include "index_lots.h"
#include "messages_postes.h"
#include "profils.h"
#include "racine_lots_test.h"
#include "support_test.h"

namespace {

using thelvane::test::boites_vues;
using thelvane::test::lire_fichier;

struct EnvoiB2 : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    construire(
        "ps 12345678\ndate 202401150930\n"
        "facture 000000011\nfacture 000000012\nfacture 000000061 FSE DRE\n"
        "lot 007\n  factures 000000011 000000012\n"
        "lot ABC\n  factures 000000061\n"
        "b2 01ER012\n  lots 007\n"
        "b2 01ER013\n  lots ABC\n");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Emission", b2().c_str(),
                              Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  void transmission(const char* cle, const char* valeur) {
    WritePrivateProfileString("Transmission", cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  void erreur(const char* cle, const char* valeur) {
    WritePrivateProfileString("Error", cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
};

// The files the transfer sent get their date on their descriptor, their lots and their
// invoices (FSE or DRE by the lot), the invoices' sending text, the export lines; `Envois`
// goes.
TEST_F(EnvoiB2, the_sending_is_recorded_on_files_lots_and_invoices) {
  parametre("Date_du_jour", "16/12/26");
  parametre("Export_Lots", "O");
  transmission("Envois", "01ER012.b2+01ER013.b2");
  EXPECT_EQ(Teletrans_CompteRenduEnvoi(), 0);
  const std::string date = "202612160000";
  EXPECT_EQ(cle(b2() + "/01ER012.hib", "012", "Envoi"), date);
  EXPECT_EQ(cle(b2() + "/01ER013.hib", "013", "Envoi"), date);
  EXPECT_EQ(cle(hil("007"), "007", "Envoi"), date);
  EXPECT_EQ(cle(hil("ABC"), "ABC", "Envoi"), date);
  for (const char* id : {"000000011", "000000012"}) {
    EXPECT_EQ(cle(hif(id), id, "EnvoiFSE"), date) << id;
    EXPECT_EQ(cle(hif(id), id, "EnvoiDRE"), "") << id;
  }
  EXPECT_EQ(cle(hif("000000061"), "000000061", "EnvoiDRE"), date);
  const std::string info = cle(hif("000000011"), "000000011", "Info");
  EXPECT_NE(info.find("\xFF\x81\x60" "envoy\xE9" "e le 16/12/26"), std::string::npos) << info;
  const std::string lots_par = lire_fichier(Chemin_FichierInterfaceTexte("Lots.par"));
  EXPECT_NE(lots_par.find(",007,S,"), std::string::npos) << lots_par;
  EXPECT_NE(lots_par.find(",ABC,T,"), std::string::npos) << lots_par;
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Transmission", "Envois"), "");

  // Nothing sent: nothing written.
  EXPECT_EQ(Teletrans_CompteRenduEnvoi(), 0);
  // A name leading out of the emission folder names no descriptor.
  transmission("Envois", "../B2/01ER012.b2");
  EXPECT_EQ(Teletrans_CompteRenduEnvoi(), 0);
}

// A sent SCOR file carries a batch of attachments (its section's `PJ`, no lot list): the
// attachment batches' marking records it, with the date and the mail's subject.
TEST_F(EnvoiB2, a_sent_file_of_attachments_is_marked_by_the_attachment_batches) {
  static std::vector<std::string> marques;
  marques.clear();
  const EnvoiB2_MarquageEnvoiPJ avant = EnvoiB2_DefinirMarquageEnvoiPJ(
      [](int64_t, const char* lot, const char* date, const char* sujet) -> int32_t {
        marques.push_back(std::string(lot) + " " + date + " " + sujet);
        return 0;
      });
  parametre("Date_du_jour", "16/12/26");
  thelvane::test::ecrire_fichier(b2() + "/SCOR001.b_", "archive");
  thelvane::test::ecrire_fichier(b2() + "/SCOR001.hib",
                 "[001]\r\nPJ=E-0000001\r\nSMTP_Subject=SO213000/001\r\nType=SCOR\r\n");
  transmission("Envois", "SCOR001.b2");
  EXPECT_EQ(Teletrans_CompteRenduEnvoi(), 0);
  EnvoiB2_DefinirMarquageEnvoiPJ(avant);
  EXPECT_EQ(marques, std::vector<std::string>{"E-0000001 202612160000 SO213000/001"});
}

TEST_F(EnvoiB2, the_date_of_sending_is_now_or_the_forced_day) {
  parametre("Date_du_jour", "01/02/27");
  EXPECT_EQ(Teletrans_DateEnvoi(), "202702010000");
  parametre("Date_du_jour", "");
  const std::string maintenant = Teletrans_DateEnvoi();
  EXPECT_EQ(maintenant.size(), 12u);
  EXPECT_EQ(maintenant.find_first_not_of("0123456789"), std::string::npos);
}

// The transfer's error keys: the first error is the one kept, an empty mailbox is no error.
TEST_F(EnvoiB2, the_first_transfer_error_is_kept_and_an_empty_mailbox_is_none) {
  struct Cas {
    const char* nom;
    const char* envoi;
    const char* reception;
    int32_t resultat;
    const char* code;
  };
  const Cas cas[] = {
      {"emission error then empty mailbox", "Erreur Emission = 8",
       "Erreur R\xE9" "ception = 0", 1, "8"},
      {"empty mailbox alone", "", "Erreur R\xE9" "ception = 0", 0, ""},
      {"reception error", "", "Erreur R\xE9" "ception = 13", 1, "13"},
      {"emission then reception errors", "Erreur Emission = 12",
       "Erreur R\xE9" "ception = 6", 1, "12"},
      {"another label", "Erreur Autre = 8", "", 0, ""},
  };
  const std::string erreurs = Chemin_FichierInterfaceTexte("Erreurs.par");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(erreurs.c_str());
    erreur("Send_message", c.envoi);
    erreur("Recep_message", c.reception);
    erreur("Reponse_SMTP", "550 5.1.1 inconnu");
    boites_vues().clear();
    EXPECT_EQ(Teletrans_DecoderErreurs(), c.resultat);
    EXPECT_EQ(cle(erreurs, "Transmission", "Code"), c.code);
    EXPECT_EQ(boites_vues().size(), c.resultat == 1 ? 1u : 0u);
    if (c.resultat == 1) {
      EXPECT_EQ(cle(erreurs, "Transmission", "Message"), boites_vues()[0].texte);
      char tampon[256] = {};
      EXPECT_EQ(Teletrans_LireMessageErreur(0, tampon, sizeof tampon, 0), 0);
      EXPECT_EQ(std::string(tampon), boites_vues()[0].texte);
    }
  }
}

TEST_F(EnvoiB2, the_installer_keeps_the_family_in_place) {
  ServicesCommandesLots avant = CommandesLots_DefinirServices(ServicesCommandesLots{});
  ServicesCommandesLots s = avant;
  auto avis = [](int64_t) { return int32_t{42}; };
  s.Courriers_TraiterAvis = avis;
  CommandesLots_DefinirServices(s);
  EnvoiB2_Installer();
  ServicesCommandesLots installe = CommandesLots_DefinirServices(avant);
  EXPECT_EQ(installe.Courriers_TraiterAvis(0), 42);
  transmission("Envois", "");
  EXPECT_EQ(installe.Transmission_TraiterEnvois(0), 0);
  // The start of 90 to 92 is the launch: a reception only while files wait ends 2.
  EXPECT_EQ(installe.Transmission_Demarrer(0, 'r'), 2);
}

}  // namespace

namespace {

// Which files leave: each ".b2" checked against its descriptor, the transfer's parameters
// written; the mailbox transfer does not start while a posted command waits, so the launch
// ends 3.
TEST_F(EnvoiB2, the_launch_lists_the_files_that_leave_and_their_addresses) {
  WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "ADELI", "12/345678", Chemin_ProfilPrincipal());
  WritePrivateProfileString("COM", "Domaine", "rss.test", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  // 01ER013 belongs to another practitioner; a stray file without descriptor.
  thelvane::fse::index_ecrire("013", "NumPS", "87654321", b2() + "/01ER013.hib");
  thelvane::test::ecrire_fichier(b2() + "/01ER099.b2", "parasite");
  ASSERT_EQ(PosterMessage(0, 67, 2), 1);
  EXPECT_EQ(Teletrans_Lancer(0, 'e', Chemin_ProfilPrincipal()), 3);
  Messages_ReinitialiserPourTests();
  const std::string p = Chemin_ProfilPrincipal();
  EXPECT_EQ(cle(p, "Transmission", "Emission"), "01ER012.b2");
  EXPECT_EQ(cle(p, "Transmission", "Adresse"), "01751@751.01.rss.test");
  EXPECT_EQ(cle(p, "Transmission", "Type_fichier"), "FSE/B2");
  EXPECT_EQ(cle(p, "Transmission", "SMTP_Subject"),
            "FSE/00000012345678/2024011509300000012/00002");
  EXPECT_EQ(cle(p, "Transmission", "Idfacturation"), "012345678");
  EXPECT_EQ(cle(p, "Transmission", "Identifiant"), "12.345678");
  EXPECT_TRUE(existe(b2() + "/01ER099.b_"));
  EXPECT_FALSE(existe(b2() + "/01ER099.b2"));
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues().back().texte, "Erreur de liaison avec la fonction de t\xE9l\xE9transmission");

  // Files waiting and reception only: a warning, nothing started.
  boites_vues().clear();
  EXPECT_EQ(Teletrans_Lancer(0, 'r', Chemin_ProfilPrincipal()), 2);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte,
            "R\xE9" "ception seule impossible avec des fichiers en attente d'envoi");
}

// A file already sent stops everything unless it is its ".b_" again; a digest that differs too.
TEST_F(EnvoiB2, a_file_sent_again_or_corrupt_stops_the_launch) {
  parametre("Eliminer_blocages", "N");
  const std::string hib = b2() + "/01ER012.hib";
  const std::string contenu = lire_fichier(b2() + "/01ER012.b2");
  thelvane::fse::index_ecrire("012", "Envoi", "202401160800", hib);
  thelvane::test::ecrire_fichier(b2() + "/01ER012.b_", contenu);
  thelvane::fse::index_ecrire("013", "Envoi", "202401160800", b2() + "/01ER013.hib");
  thelvane::test::ecrire_fichier(b2() + "/01ER013.b_", "autre contenu");
  EXPECT_EQ(Teletrans_Lancer(0, 'e', Chemin_ProfilPrincipal()), 1);
  EXPECT_FALSE(existe(b2() + "/01ER012.b2"));  // the duplicate went
  EXPECT_TRUE(existe(b2() + "/01ER013.b2"));   // the other stays, reported
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues().back().texte, "Fichier 013 d\xE9j\xE0 envoy\xE9");

  std::remove((b2() + "/01ER013.b_").c_str());
  thelvane::fse::index_ecrire("013", "Envoi", nullptr, b2() + "/01ER013.hib");
  thelvane::test::ecrire_fichier(b2() + "/01ER013.b2", "alt\xE9r\xE9");
  boites_vues().clear();
  EXPECT_EQ(Teletrans_Lancer(0, 'e', Chemin_ProfilPrincipal()), 1);
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues().back().texte, "Fichier 013 incoh\xE9rent ou corrompu");
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Transmission", "Emission"), "");
}

}  // namespace

namespace {

// Formation writes the practitioner's whole identifier (billing number and key, nine
// characters) as the descriptor's NumPS: the practitioner's own file still leaves, another's
// stays.
TEST_F(EnvoiB2, the_practitioner_s_nine_character_identifier_still_lists_his_files) {
  WritePrivateProfileString("PS", "Identifiant", "123456782", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  thelvane::fse::index_ecrire("012", "NumPS", "123456782", b2() + "/01ER012.hib");
  thelvane::fse::index_ecrire("013", "NumPS", "876543212", b2() + "/01ER013.hib");
  ASSERT_EQ(PosterMessage(0, 67, 2), 1);
  EXPECT_EQ(Teletrans_Lancer(0, 'e', Chemin_ProfilPrincipal()), 3);
  Messages_ReinitialiserPourTests();
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "Transmission", "Emission"), "01ER012.b2");
}

}  // namespace
