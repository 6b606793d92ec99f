// Export of the attachments to CD-ROM folders: the disc split by size, the label, the summary
// pages and the bordereau compared byte for byte with goldens, acknowledged attachments left out
// and the histories marked; the batch header copied beside the scans read by xmllint.
#include "export_cdrom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archives.h"
#include "commande.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "modele_pj.h"
#include "racine_pj_essai_test.h"

namespace thelvane::test {
namespace {

namespace scor = thelvane::scor;

constexpr char kFeuille[] = "01/123_Nb_001/12345678_lot_007_du_20261216_Nb_003";

std::size_t compter(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

std::string identification(const std::string& n) { return "123456789.ORD.123456789." + n; }

struct ExportCDROM : RacinePJ {
  void SetUp() override {
    RacinePJ::SetUp();
    ecrire("PS", "Identifiant", "12345678");
    ecrire("SCOR", "TailleMaxCDROM", "1024");
    ecrire("Param\xE8tres", "Date_du_jour", "16/12/26");
    ecrire("007", "Date", "20261215", hil("007").c_str());
  }
  // A scan of 600 KB put into batch kLotScans, of invoice `facture`, with its history.
  void scan_en_lot(const std::string& n, const std::string& facture, const char* erreur = "") {
    ecrire_fichier(scor::chemin_scan_en_lot(n), std::string(600 * 1024, static_cast<char>('a' + n.back() - '0')));
    std::string h = "[" + n + "]\r\nDate=20261210102030\r\nFacture=" + facture +
                    "\r\nType=OR\r\nIdentification=" + identification(n) + "\r\nRegroupFSE=" +
                    kRegroupPJ + "\r\nDansFSE=007\r\nDans=" + kLotScans + "\r\n";
    if (*erreur) h += std::string("Erreur=") + erreur + "\r\n";
    ecrire_fichier(scor::chemin_historique(n), h);
  }
  // The invoice's image: insured number and key, beneficiary's birth date and rank, amounts,
  // fund and centre, renewal list.
  void facture(const char* id, const char* assure, const char* naissance, const char* renouvt) {
    image_facture([&](ZonesFacture& z) {
      ZonesFacture_Definir(z.fse.fact_num, id);
      ZonesFacture_Definir(z.assu.num, assure);
      ZonesFacture_Definir(z.benef.date_naissance, naissance);
      ZonesFacture_Definir(z.fse.renouvt, renouvt);
      ZonesFacture_Definir(z.hon.remb_AMO, "000012.60");
      ZonesFacture_Definir(z.hon.montant, "000018.00");
      ZonesFacture_Definir(z.assu.caisse, "123");
      ZonesFacture_Definir(z.assu.centre, "4567");
    });
  }
  // The batch header: one dossier per attachment, its document then its scan.
  void entete(std::initializer_list<std::string> numeros) {
    std::string x = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Entete>\r\n";
    int k = 0;
    for (const std::string& n : numeros) {
      char d[16];
      std::snprintf(d, sizeof d, "%03d", ++k);
      x += std::string("<Document>\r\n<Lien>\r\n<Adresse>D-") + d +
           ".pkcs7</Adresse>\r\n</Lien>\r\n<Lien>\r\n<Adresse>P-" + d +
           "-001.pkcs7</Adresse>\r\n<Identification>" + identification(n) +
           "</Identification>\r\n</Lien>\r\n</Document>\r\n";
    }
    x += "</Entete>";
    ecrire_fichier(scor::chemin_entete_lot(kLotScans), x);
  }
  std::string attendu(const std::string& nom) {
    return lire_fichier(dossier_sources() + "/app/returns/SCOR/attendus/cdrom/" + nom);
  }
  std::string disque(int k) const { return pj + "/CDROM" + std::to_string(k); }
};

TEST_F(ExportCDROM, three_scans_fill_two_discs_with_their_label_pages_and_bordereau) {
  scan_en_lot("000000001", "000000100");
  scan_en_lot("000000002", "000000200", "R");  // rejected: exported
  scan_en_lot("000000003", "000000300");
  scan_en_lot("000000004", "000000400", "A");  // acknowledged: stays
  entete({"000000001", "000000002", "000000003", "000000004"});
  facture("000000100", "185057512345678", "05/07/1985/1", "0+2");
  facture("000000200", "279013198765421", "12/03/2019/2", "0");
  ASSERT_EQ(ExportCD_Exporter(20261201, 20261231), 0);

  // Running totals 0, 600 and 1200 KB before each scan on 1024 KB discs.
  const std::string f1 = disque(1) + "/" + kFeuille, f2 = disque(2) + "/" + kFeuille;
  EXPECT_TRUE(existe(f1 + "/P-001-001.pdf"));
  EXPECT_TRUE(existe(f1 + "/P-002-001.pdf"));
  EXPECT_TRUE(existe(f2 + "/P-003-001.pdf"));
  EXPECT_FALSE(existe(f1 + "/P-004-001.pdf"));
  EXPECT_FALSE(existe(f2 + "/P-004-001.pdf"));
  EXPECT_EQ(lire_fichier(f1 + "/P-002-001.pdf"), lire_fichier(scor::chemin_scan_en_lot("000000002")));
  for (const char* f : {"D-001.xml", "D-002.xml", "E-123456789-ENTSCANORDO-2026121610203000001.xml"})
    EXPECT_TRUE(existe(f1 + "/" + f)) << f;
  EXPECT_FALSE(existe(f1 + "/P-000000001.pdf"));
  EXPECT_FALSE(existe(f1 + "/D-000000001.xml"));
  std::string sortie;
  EXPECT_EQ(executer_commande("xmllint --noout " + entre_apostrophes(f1 + "/D-001.xml") + " 2>&1",
                              &sortie),
            0)
      << sortie;

  // Byte-exact texts: the label (an 8-character identifier and no NUL), the pages, the rows.
  EXPECT_EQ(lire_fichier(disque(1) + "/Etiquette.txt"), attendu("Etiquette1.txt"));
  EXPECT_EQ(lire_fichier(disque(2) + "/Etiquette.txt"), attendu("Etiquette2.txt"));
  EXPECT_EQ(lire_fichier(disque(1) + "/01/12345678_01_20261216.htm"), attendu("regime.htm"));
  EXPECT_EQ(lire_fichier(disque(1) + "/01/123_Nb_001/12345678_01_123_20261216.htm"),
            attendu("caisse.htm"));
  EXPECT_EQ(lire_fichier(f1 + "/12345678_01_123_007_20261215.htm"), attendu("bordereau1.htm"));

  // The histories read the export; the acknowledged one is untouched.
  for (const char* n : {"000000001", "000000002", "000000003"}) {
    EXPECT_EQ(cle(scor::chemin_historique(n), n, "Mention"), "Archiv\xE9 sur CDROM") << n;
    EXPECT_EQ(cle(scor::chemin_historique(n), n, "PJExterne"), n);
  }
  EXPECT_EQ(cle(scor::chemin_historique("000000004"), "000000004", "Mention"), "");
  EXPECT_TRUE(existe(scor::chemin_scan_en_lot("000000001"))) << "the scan keeps its batch copy";
}

TEST_F(ExportCDROM, a_second_run_appends_rows_and_keeps_the_label_and_links) {
  scan_en_lot("000000001", "000000100");
  entete({"000000001"});
  ASSERT_EQ(ExportCD_Exporter(20261201, 20261231), 0);
  ASSERT_EQ(ExportCD_Exporter(20261201, 20261231), 0);
  const std::string feuille = disque(1) + "/01/123_Nb_001/12345678_lot_007_du_20261216_Nb_001";
  const std::string bordereau = lire_fichier(feuille + "/12345678_01_123_007_20261215.htm");
  // One heading, two rows, one grand total counting both.
  EXPECT_EQ(compter(bordereau, "<table"), 1u);
  EXPECT_EQ(compter(bordereau, "\r<tr><td"), 2u);
  EXPECT_EQ(compter(bordereau, "TOTAL GENERAL"), 1u);
  EXPECT_TRUE(bordereau.ends_with("Nombre de FSE : 1, Nombre de pi\xE8" "ces justificatives : 4\r"));
  EXPECT_EQ(compter(lire_fichier(disque(1) + "/01/123_Nb_001/12345678_01_123_20261216.htm"),
                    "<br><a"),
            1u);
  EXPECT_EQ(compter(lire_fichier(disque(1) + "/01/12345678_01_20261216.htm"), "<br><a"), 1u);
  EXPECT_TRUE(existe(feuille + "/P-001-001.pdf"));
  EXPECT_FALSE(existe(feuille + "/P-000000001.pdf"));
  EXPECT_FALSE(existe(feuille + "/D-000000001.xml"));
}

TEST_F(ExportCDROM, outside_the_range_nothing_is_exported) {
  scan_en_lot("000000001", "000000100");
  entete({"000000001"});
  ASSERT_EQ(ExportCD_Exporter(20261211, 20261231), 0);
  EXPECT_FALSE(std::filesystem::exists(disque(1)));
  EXPECT_EQ(cle(scor::chemin_historique("000000001"), "000000001", "Mention"), "");
}

TEST_F(ExportCDROM, a_history_whose_fse_lot_is_not_a_bare_name_is_not_exported) {
  scan_en_lot("000000001", "000000100");
  ecrire("000000001", "DansFSE", "../../x", scor::chemin_historique("000000001").c_str());
  entete({"000000001"});
  ASSERT_EQ(ExportCD_Exporter(20261201, 20261231), 0);
  EXPECT_FALSE(std::filesystem::exists(disque(1)));
  EXPECT_FALSE(std::filesystem::exists(racine / "x"));
  EXPECT_EQ(cle(scor::chemin_historique("000000001"), "000000001", "Mention"), "");
}

TEST_F(ExportCDROM, command_610_needs_the_practitioner_card_before_exporting_anything) {
  scan_en_lot("000000001", "000000100");
  ExportCD_Installer();
  ASSERT_NE(Commande_Gestionnaire(610), Commande_GestionnaireNonDisponible());
  Commande_Gestionnaire(610)(0, 610);
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues().back().titre, "Mise en forme au format CDROM des PJ");
  EXPECT_EQ(boites_vues().back().texte, "Carte CPS non lue");
  EXPECT_FALSE(std::filesystem::exists(disque(1)));
  Commande_ReinitialiserPourTests();
}

TEST_F(ExportCDROM, command_610_asks_then_exports_the_chosen_range) {
  scan_en_lot("000000001", "000000100");
  entete({"000000001"});
  // A practitioner card read, the question answered yes, the range dialog confirmed.
  uint8_t octet = 0;
  const ZoneGroupes ps_avant = ZonePS;
  ZonePS = {};
  ZonePS.donnees = &octet;
  ZonePS.utilise = ZonePS.capacite = 1;
  ServicesPont s;
  s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
    boites_vues().push_back({texte, titre, drapeaux});
    return thelvane::coquille::kReponseOui;
  };
  const ServicesPont pont_avant = Pont_DefinirServices(s);
  // Installed first: the start-up's installer puts the dialog model's runner in place.
  const ExecuterDialogueFiltre filtre_initial = DialogueFiltre_DefinirExecuteur(nullptr);
  ExportCD_Installer();
  const ExecuterDialogueFiltre filtre_avant =
      DialogueFiltre_DefinirExecuteur([](int64_t, const char*, DialogueFiltre* d) {
        d->case_cochee[0] = 1;
        d->dates[0] = 20261201;
        d->dates[1] = 20261231;
        return 1;
      });
  EXPECT_NE(filtre_avant, nullptr) << "the start-up's runner";
  Commande_Gestionnaire(610)(0, 610);
  DialogueFiltre_DefinirExecuteur(filtre_initial);
  Pont_DefinirServices(pont_avant);
  ZonePS = ps_avant;
  Commande_ReinitialiserPourTests();

  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte, "Voulez-vous basculer toutes les PJ dans la fili\xE8re CDROM ?");
  EXPECT_EQ(boites_vues()[0].titre, "Mise en forme au format CDROM des PJ");
  EXPECT_TRUE(existe(disque(1) + "/01/123_Nb_001/12345678_lot_007_du_20261216_Nb_001/P-001-001.pdf"));
  EXPECT_EQ(cle(scor::chemin_historique("000000001"), "000000001", "Mention"),
            "Archiv\xE9 sur CDROM");
}

// The archive filter dialog that the start-up installs, answered through the headless shell by
// its title: the date range ticked and typed (both dates as typed; the second date field is
// control 713, three identifiers a date), or the period ticked and chosen (the range then ends on
// the working day), or cancelled.
TEST(DialogueFiltreArchivage, the_start_up_runner_shows_the_dialog_and_reads_its_choice) {
  thelvane::coquille::CoquilleSansEcran coquille;
  thelvane::coquille::Coquille* avant = thelvane::coquille::installer(&coquille);
  const ExecuterDialogueFiltre filtre_avant = DialogueFiltre_DefinirExecuteur(nullptr);
  ExportCD_Installer();
  Commande_DefinirGestionnaire(610, nullptr);
  struct Cas {
    const char* reponse;
    int resultat;
    uint32_t debut, fin;
  };
  for (const Cas& c : {Cas{"|700=1|710=01/11/2026|713=30/11/2026|OK", 1, 20261101, 20261130},
                       Cas{"|701=1|720=Une semaine|OK", 1, 0, 0},
                       Cas{"|Echap", 0, 0, 0}}) {
    SCOPED_TRACE(c.reponse);
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
             std::string("Crit\xC3\xA8res de filtrage de l'archivage") + c.reponse + "\n"))
      coquille.ajouter_reponse_dialogue(titre, r);
    coquille.definir_delai_dialogue(std::chrono::milliseconds(3000));
    FiltreArchivage filtre{0, 0};
    const int32_t r = essai_dialogue::sur_travailleur(
        coquille, [&] { return static_cast<int32_t>(DialogueFiltreArchivage(0, &filtre)); });
    EXPECT_EQ(r, c.resultat);
    if (c.debut != 0) {
      EXPECT_EQ(filtre.debut, c.debut);
      EXPECT_EQ(filtre.fin, c.fin);
    } else if (c.resultat == 1) {
      EXPECT_NE(filtre.fin, 0u);
      EXPECT_LT(filtre.debut, filtre.fin);
    }
  }
  DialogueFiltre_DefinirExecuteur(filtre_avant);
  thelvane::coquille::installer(avant);
}

}  // namespace
}  // namespace thelvane::test

// The same dialog's change callback, as the window's page calls it at each box ticked while the
// dialog is shown: the other box is unticked and the date fields take the working day.
TEST(DialogueFiltreArchivage, ticking_one_box_unticks_the_other_and_dates_the_fields_today) {
  thelvane::coquille::CoquilleSansEcran coquille;
  thelvane::coquille::Coquille* avant = thelvane::coquille::installer(&coquille);
  const ExecuterDialogueFiltre filtre_avant = DialogueFiltre_DefinirExecuteur(nullptr);
  ExportCD_Installer();
  Commande_DefinirGestionnaire(610, nullptr);
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           std::string("Crit\xC3\xA8res de filtrage de l'archivage|Echap\n")))
    coquille.ajouter_reponse_dialogue(titre, r);
  coquille.definir_delai_dialogue(std::chrono::milliseconds(3000));
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  localtime_r(&maintenant, &local);
  const int64_t jour = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  struct Vu {
    int32_t redessines, autre;
    int64_t dates[2];
  };
  std::vector<Vu> vus;
  bool fait = false;
  FiltreArchivage filtre{0, 0};
  essai_dialogue::sur_travailleur(
      coquille, [&] { return static_cast<int32_t>(DialogueFiltreArchivage(0, &filtre)); },
      [&] {
        if (fait) return;
        fait = true;
        // The boxes ticked in turn, as the page does.
        for (int32_t cochee : {1, 0, 1}) {
          Vu v{};
          Dlg_Case(cochee, 1);
          v.redessines = Dlg_NotifierCase(cochee);
          Dlg_LireCase(1 - cochee, &v.autre);
          Dlg_LireDate(0, &v.dates[0]);
          Dlg_LireDate(1, &v.dates[1]);
          vus.push_back(v);
        }
      });
  ASSERT_EQ(vus.size(), 3u);
  for (const Vu& v : vus) {
    EXPECT_GT(v.redessines, 0) << "the page redraws what changed";
    EXPECT_EQ(v.autre, 0);
    EXPECT_EQ(v.dates[0], jour);
    EXPECT_EQ(v.dates[1], jour);
  }
  DialogueFiltre_DefinirExecuteur(filtre_avant);
  thelvane::coquille::installer(avant);
}
