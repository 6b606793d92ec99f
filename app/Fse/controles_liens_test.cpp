/*
 * Runs the link checks and the FSE record check on small folders written for each test. The
 * fixture installs a new report buffer before each test and removes it afterwards, so report lines
 * add up over the calls of one test. The helpers call the checks with an owner window and the main
 * profile, and the tests compare the returned bits, the boxes seen and the report text. The record
 * check is tried on hand-made records, then on generated folders.
 */
#include "controles_liens.h"

#include <gtest/gtest.h>

#include <string>

#include "conteneurs.h"
#include "cp1252.h"
#include "fichiers_memoire.h"
#include "racine_lots_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::boites_vues;
using thelvane::test::ecrire_fichier;

// Not zero, because zero makes the checks show no box.
constexpr int64_t kFenetre = 5;

struct ControlesLiens : thelvane::test::RacineLots {
  Tampon* rapport = nullptr;
  void SetUp() override {
    RacineLots::SetUp();
    rapport = NouveauTampon();
    Liaisons_DefinirRapport(rapport);
  }
  void TearDown() override {
    // The checks must let go of the buffer before it is freed, or they would keep a dangling
    // pointer.
    Liaisons_DefinirRapport(nullptr);
    LibererTampon(rapport);
    RacineLots::TearDown();
  }
  void praticien(const char* identifiant) {
    // A null identifier removes the key, which leaves no current practitioner.
    WritePrivateProfileString("PS", "Identifiant", identifiant, Chemin_ProfilPrincipal());
  }
  std::string texte_rapport() const { return TexteTampon(rapport); }
  int32_t facture(const char* id) {
    return Facture_VerifierLiaisons(kFenetre, id, fse().c_str(), "hif", Chemin_ProfilPrincipal());
  }
  int32_t lot(const char* numero) {
    return Lot_VerifierLiaisons(kFenetre, numero, lots().c_str(), "hil", Chemin_ProfilPrincipal());
  }
};

TEST_F(ControlesLiens, an_invoice_in_no_lot_of_the_current_practitioner_passes_silently) {
  // The date has its 12 characters and the invoice names no lot, so there is neither a link to
  // follow nor an inclusion to announce.
  construire("ps 12345678\ndate 202401150930\nfacture 000000001\n");
  praticien("12345678");
  EXPECT_EQ(facture("000000001"), 0);
  EXPECT_TRUE(boites_vues().empty());
  EXPECT_EQ(texte_rapport(), "");
}

TEST_F(ControlesLiens, an_invoice_missing_from_its_dre_lot_breaks_that_link_only) {
  construire("ps 12345678\nfacture 000000061 FSE DRE\nlot 007\n  factures 000000061\n"
             "lot ABC\n  factures 000000061\n");
  // Replaces the list of lot ABC once the folders are built. Lot 007 still lists the invoice, so
  // the result 2 comes from the DRE link alone.
  WritePrivateProfileString("ABC", "Liste", "000000062", hil("ABC").c_str());
  EXPECT_EQ(facture("000000061"), 2);
  ASSERT_EQ(boites_vues().size(), 2u);
  EXPECT_EQ(boites_vues()[0].texte, "Facture 000000061 incluse dans 007 et ABC");
  EXPECT_EQ(boites_vues()[0].titre, "Inclusion dans un autre objet");
  EXPECT_EQ(boites_vues()[0].drapeaux, 0);
  EXPECT_EQ(boites_vues()[1].texte, "La facture n'est pas incluse dans le lot de DRE");
  EXPECT_EQ(boites_vues()[1].titre, "Vérification liaison"_w1252.c_str());
  EXPECT_EQ(boites_vues()[1].drapeaux, 0x08);
  EXPECT_EQ(texte_rapport(),
            "Facture 000000061 incluse dans 007 et ABC\r\n"
            "Liaison: la facture n'est pas incluse dans le lot de DRE\r\n");
}

TEST_F(ControlesLiens, date_and_ownership_are_reported_and_only_the_date_counts) {
  // This date has 10 characters instead of 12, which gives bit 1. The foreign owner set below adds
  // a message but no bit.
  construire("ps 12345678\nfacture 000000001\n  Date=2024011509\n");
  praticien("87654321");
  EXPECT_EQ(facture("000000001"), 1);
  EXPECT_EQ(texte_rapport(),
            "Date incorrecte\r\n"
            "L'objet (PS : 12345678) n'appartient pas au PS en cours (87654321)\r\n");
  ASSERT_EQ(boites_vues().size(), 2u);
  EXPECT_EQ(boites_vues()[0].titre, "000000001");
  EXPECT_EQ(boites_vues()[0].drapeaux, 0x02);
  // Without a current practitioner nothing is said of the owner; without an owner window no
  // box is shown, the report still gets its lines.
  praticien(nullptr);
  // Only the boxes are cleared. The report keeps its earlier lines, hence the comparison of its
  // end below.
  boites_vues().clear();
  EXPECT_EQ(Facture_VerifierLiaisons(0, "000000001", fse().c_str(), "hif",
                                     Chemin_ProfilPrincipal()),
            1);
  EXPECT_TRUE(boites_vues().empty());
  EXPECT_TRUE(texte_rapport().ends_with("(87654321)\r\nDate incorrecte\r\n"));
}

TEST_F(ControlesLiens, an_invoice_without_index_has_no_valid_date_and_no_link) {
  // With no index the date reads as empty, which gives bit 1, and no lot is named, so no link is
  // judged.
  EXPECT_EQ(facture("000000099"), 1);
  // The wrong kind, an absent folder and an invoice kind given for a lot each end the check at
  // once with 0.
  EXPECT_EQ(Facture_VerifierLiaisons(kFenetre, "000000099", fse().c_str(), "hil", nullptr), 0);
  EXPECT_EQ(Facture_VerifierLiaisons(kFenetre, "000000099", (racine / "absent").c_str(), "hif",
                                     nullptr),
            0);
  EXPECT_EQ(Lot_VerifierLiaisons(kFenetre, "007", lots().c_str(), "hif", nullptr), 0);
}

TEST_F(ControlesLiens, lots_are_checked_against_their_b2_index) {
  installer_etats();
  // Lot 008 is listed in 01ER012; lot 007 is in no B2 file.
  EXPECT_EQ(lot("007"), 0);
  EXPECT_EQ(lot("008"), 0);
  // Two lots were checked but only one box appeared: lot 007 names no B2 file and returns before
  // the inclusion message.
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte, "Lot 008 inclus dans 01ER012");
  // The list now holds 009 only, so lot 008 still names the file but the file no longer lists it.
  WritePrivateProfileString("012", "Liste", "009", (b2() + "/01ER012.hib").c_str());
  EXPECT_EQ(lot("008"), 2);
  EXPECT_EQ(boites_vues().back().texte, "Le lot n'est pas inclus dans le fichier");
  EXPECT_TRUE(texte_rapport().ends_with("Liaison: le lot n'est pas inclus dans le fichier\r\n"));
}

TEST_F(ControlesLiens, a_lot_without_numps_belongs_to_the_practitioner_of_its_emitter_number) {
  // Without NumPS the owner is taken from NumEmet: the eight characters after the first, BCDEFGHI.
  ecrire_fichier(hil("007"), "[007]\r\nDate=202401150000\r\nNumEmet=ABCDEFGHIJ\r\n");
  praticien("BCDEFGHI");
  EXPECT_EQ(lot("007"), 0);
  EXPECT_TRUE(boites_vues().empty());
  praticien("12345678");
  EXPECT_EQ(lot("007"), 0);
  EXPECT_EQ(texte_rapport(),
            "L'objet (PS : BCDEFGHI) n'appartient pas au PS en cours (12345678)\r\n");
  ecrire_fichier(hil("008"), "[008]\r\nDate=202401150000\r\nNumEmet=ABCDEFGHIJ\r\nNumPS=12345678");
  EXPECT_EQ(lot("008"), 0);
  // Still the single box of lot 007. Lot 008 has its own NumPS, which wins over NumEmet and equals
  // the current practitioner.
  EXPECT_EQ(boites_vues().size(), 1u);
}

// One 128-byte record filled with spaces: the type in byte 0, the number from byte 1.
std::string enregistrement(char premier, const std::string& ps) {
  std::string r(128, ' ');
  r[0] = premier;
  r.replace(1, ps.size(), ps);
  return r;
}

TEST_F(ControlesLiens, every_fse_record_that_is_not_lettered_carries_the_practitioner) {
  ecrire_fichier(hif("000000001"), "[000000001]\r\nNumPS=12345678");
  const std::string bon = enregistrement('1', "12345678");
  struct Cas {
    const char* nom;
    std::string contenu;
    int32_t attendu;
  };
  // The foreign number differs in its last digit only, so the case fails unless all eight
  // characters are compared.
  const Cas cas[] = {
      {"records of the practitioner", bon + enregistrement('2', "12345678"), 1},
      {"lettered records only", enregistrement('A', "x") + enregistrement('Z', "y"), 1},
      {"lettered records are skipped", enregistrement('B', "99999999") + bon, 1},
      {"another practitioner", bon + enregistrement('2', "12345679"), 0},
      {"a lower-case first byte is not a letter", enregistrement('a', "x"), 0},
      {"300 bytes: two records and a partial one", bon + bon + std::string(44, ' '), 0},
      {"empty file", "", 1},
  };
  for (const Cas& c : cas) {
    ecrire_fichier(fse() + "/File000000001.fse", c.contenu);
    EXPECT_EQ(Facture_VerifierPSFichier("000000001", fse().c_str()), c.attendu) << c.nom;
  }
  // A file that cannot be loaded is damaged.
  ::unlink((fse() + "/File000000001.fse").c_str());
  EXPECT_EQ(Facture_VerifierPSFichier("000000001", fse().c_str()), 0);
}

TEST_F(ControlesLiens, the_scrambled_parts_of_the_generated_folders_pass_the_check) {
  // In invoice 000000002 the lettered header is skipped and both other records carry 12345678
  // after their type digit. In 000000003 the second record carries 12345679 and fails.
  construire("ps 12345678\nfacture 000000001\nfacture 000000002\n"
             "  FSE A-entete\n  FSE 112345678 acte\n  FSE 212345678 fin\n"
             "facture 000000003\n  FSE 112345678 acte\n  FSE 212345679 autre\n");
  EXPECT_EQ(Facture_VerifierPSFichier("000000001", fse().c_str()), 1);
  EXPECT_EQ(Facture_VerifierPSFichier("000000002", fse().c_str()), 1);
  EXPECT_EQ(Facture_VerifierPSFichier("000000003", fse().c_str()), 0);
}

}  // namespace
