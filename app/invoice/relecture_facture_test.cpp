/*
 * Exercises the readers that load a stored invoice back from its files: the cancellation of a DRE,
 * the re-read of the patient block and the re-read of the nature of insurance. The fixture empties
 * the process-wide invoice zones and points the profile at its FSE folder; dre_envoyee then lays
 * down the files a cancellation needs. A test spoils or keeps that state, calls a reader, and
 * compares the zones, the index and the recorded message boxes with what it expects. INI files are
 * flushed before their bytes are compared, since pending changes would otherwise be missed. Zones
 * and the simulation case outlive a test, so TearDown puts them back.
 */
#include "relecture_facture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "praticiens_essai_test.h"
#include "reglages_brouilles.h"
#include "zone_essai_test.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

// The stored files carry this identifier in their names and the index uses it as a section name,
// so the paths, the index entries and the current invoice must agree on it.
constexpr const char* kId = "000000042";

std::string fixture(const std::string& nom) {
  return thelvane::test::dossier_sources() + "/fixtures/relecture/" + nom;
}
// Turns the readable form of a zone, one group per line with '|' between fields, into the raw
// bytes of a data file: "104|1|MARTIN|JEAN" is group 104 with three fields.
std::string octets_texte(const std::string& texte) {
  const Octets z = thelvane::test::depuis_texte(texte);
  return std::string(z.begin(), z.end());
}

class RelectureFacture : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    FichiersMemoire_ReinitialiserPourTests();
    ecrire(Ini_SectionRepertoires(), "FSE", fse().c_str());
    // Equal to the NumPS that dre_envoyee stores in the index; a cancellation by another
    // practitioner is refused, which the other_practitioner case provokes by changing this value.
    ecrire("PS", "Identifiant", "12345678");
    ecrire(Ini_SectionParametres(), "Date_du_jour", "16/12/26");
    ecrire("FSE", "Type", "g");
    thelvane::test::creer_dossiers(fse());
    IdFactureCourante_Definir(kId);
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
    ZonesFacture_SelectionnerPrincipales();
  }
  void TearDown() override {
    // The cancellation stores its simulation case for the whole process.
    DefinirCasSimulation(0);
    // The readers leave an allocated buffer in ZoneFacture. It is released here and the structure
    // zeroed, so that the next test does not start with a pointer to freed memory.
    if (ZoneFacture.donnees != nullptr) Appel_KOB_LibererZoneMem(ZoneFacture.donnees);
    ZoneFacture = {};
    // Dropped without being released: the tests point this zone at a local buffer of their own.
    ZoneCartePatient = {};
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
    ZonesFacture_SelectionnerPrincipales();
    FactureCourante_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
    PosteEssai::TearDown();
  }

 public:
  std::string fse() const { return dossier_ / "FSE"; }
  // chemin("hif") gives the FSE folder followed by "/File000000042.hif".
  std::string chemin(const char* extension) const {
    return fse() + "/File" + kId + "." + extension;
  }

  // A DRE sent in a batch whose complementary part may be cancelled: its part file, index,
  // data file and workspace image (AMC direct payment "O").
  void dre_envoyee() {
    thelvane::test::ecrire_fichier(chemin("dr_"), std::string(128, 'd'));
    const std::string index = chemin("hif");
    ecrire(kId, "NumPS", "12345678", index);
    ecrire(kId, "EnvoiDRE", "20261215", index);
    ecrire(kId, "Info", "Facture", index);
    ecrire("Remboursement", "CaracDRE", "1", index);
    ecrire("Remboursement", "AMC", "12.00", index);
    ecrire("Remboursement", "Tiers_payant_partie_complementaire", "O", index);
    ecrire("Tarification", "Total_AMC", "12.00", index);
    // Flushed so that the file on disk holds these entries before a test reads its bytes.
    Ini_ViderSiModifie(index.c_str());
    thelvane::test::ecrire_fichier(
        chemin("kob"), octets_texte(thelvane::test::lire_fichier(fixture("donnees_dre.txt"))));
    // The image is written from the principal zones, which are then emptied: values found there
    // after a cancellation come from the files and not from this preparation.
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Definir(z.fse.fact_num, kId);
    ZonesFacture_Definir(z.fse.code_TP_C, "O");
    // ASSERT_EQ leaves this helper alone and not the calling test, which goes on and fails on its
    // own checks.
    ASSERT_EQ(FichierInf_Ecrire(fse().c_str()), 1);
    ZonesFacture_Vider(z);
  }
  std::string zone_facture() const {
    return thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  }
};

// A cancellation re-reads the card-system block into the golden zone, writes [Facture] Type "D",
// marks the index's Info, drops its complementary amounts and clears the image's AMC direct
// payment.
TEST_F(RelectureFacture, a_cancellation_gives_the_golden_zone_and_marks_the_invoice) {
  dre_envoyee();
  ASSERT_EQ(DRE_PreparerAnnulation(0, 0), 0) << (boites().empty() ? "" : boites().back());
  EXPECT_TRUE(boites().empty());
  const Octets golden =
      thelvane::test::depuis_texte(thelvane::test::lire_fichier(fixture("annulation_dre.txt")));
  EXPECT_EQ(zone_facture(), thelvane::test::vers_texte(golden.data(), golden.size()));
  EXPECT_EQ(ZoneFacture.capacite, 65536u);
  EXPECT_EQ(lire("Facture", "Type"), "D");

  const std::string index = chemin("hif");
  // The marks may still be pending in memory; they are flushed before the index is read back.
  Ini_ViderSiModifie(index.c_str());
  char info[300] = {};
  Ini_LireBrouille(kId, "Info", "", info, sizeof info, index.c_str());
  // The mark goes behind the text that dre_envoyee stored in Info, "Facture", and does not replace
  // it.
  EXPECT_EQ(std::string(info), std::string("Facture\xFF\x81\x40") + "< Message : part AMC annulée"_w1252.c_str());
  EXPECT_EQ(lire("Remboursement", "AMC", index), "(none)");
  EXPECT_EQ(lire("Remboursement", "Tiers_payant_partie_complementaire", index), "(none)");
  EXPECT_EQ(lire("Tarification", "Total_AMC", index), "(none)");
  EXPECT_EQ(lire("Remboursement", "CaracDRE", index), "1");

  // The image is read into the secondary zones to keep the principal ones out of the check. It was
  // stored with "O", so "N" proves that the cancellation rewrote it.
  ZonesFacture_SelectionnerSecondaires();
  ASSERT_EQ(FichierInf_Lire(fse().c_str(), kId), 1);
  EXPECT_EQ(ZonesFacture_Texte(ZonesFacture_Courantes().fse.code_TP_C), "N");
  ZonesFacture_SelectionnerPrincipales();
}

// Every refusal is reported under its title and leaves the index byte for byte as it was; an
// unreadable data file stops before the index is marked.
TEST_F(RelectureFacture, refusals_leave_the_index_untouched) {
  // One way to spoil a valid DRE. The function runs after dre_envoyee, so that the file or entry
  // it removes or changes exists.
  struct Cas {
    const char* nom;
    void (*preparer)(RelectureFacture&);
    const char* boite;  // "title|text"
  };
  const std::vector<Cas> cas = {
      {"no_dr_", [](RelectureFacture& t) { std::remove(t.chemin("dr_").c_str()); },
       "Erreur relecture DRE|La DRE sélectionnée n'existe pas, ou n'est pas mise en lot (voire pas de DRE sélectionnée)"},
      {"other_practitioner", [](RelectureFacture&) { ecrire("PS", "Identifiant", "87654321"); },
       "Erreur sélection DRE|La DRE sélectionnée n'appartient pas au PS en cours"},
      {"not_sent",
       [](RelectureFacture& t) {
         ecrire(kId, "EnvoiDRE", nullptr, t.chemin("hif"));
         // Flushed before index_avant is read; otherwise a later flush of this change would look
         // like a change made by the refusal.
         Ini_ViderSiModifie(t.chemin("hif").c_str());
       },
       "Erreur relecture DRE|La DRE sélectionnée n'a pas été envoyée"},
      {"carac_2",
       [](RelectureFacture& t) {
         ecrire("Remboursement", "CaracDRE", "2", t.chemin("hif"));
         Ini_ViderSiModifie(t.chemin("hif").c_str());
       },
       "Erreur traitement DRE|La DRE sélectionnée n'autorise aucune annulation"},
      {"no_data_file", [](RelectureFacture& t) { std::remove(t.chemin("kob").c_str()); },
       "Erreur relecture DRE|Relecture Facture impossible, vérifiez et recommencez"},
      {"unreadable_data_file",
       [](RelectureFacture& t) { thelvane::test::ecrire_fichier(t.chemin("kob"), "\x01\x02\xFF\xFF" "abc"); },
       "Erreur relecture DRE|Relecture Facture impossible, vérifiez et recommencez"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The previous case may have changed the identifier, and dre_envoyee below writes again the
    // files that a case removed or damaged.
    ecrire("PS", "Identifiant", "12345678");
    ecrire("Facture", "Type", "S");
    dre_envoyee();
    c.preparer(*this);
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    const std::string index_avant = thelvane::test::lire_fichier(chemin("hif"));
    const std::string image_avant = thelvane::test::lire_fichier(chemin("inf"));
    boites().clear();
    EXPECT_EQ(DRE_PreparerAnnulation(0, 0), 1);
    ASSERT_EQ(boites().size(), 1u);
    // A recorded box reads "title|text|flags". The expected text is UTF-8 in this source and is
    // converted to the code page of the boxes.
    EXPECT_EQ(boites()[0], thelvane::test::utf8_vers_w1252(c.boite) + "|8");
    // Without this flush, a change still held in memory would escape the byte comparison.
    Ini_ViderSiModifie(chemin("hif").c_str());
    EXPECT_EQ(thelvane::test::lire_fichier(chemin("hif")), index_avant);
    EXPECT_EQ(thelvane::test::lire_fichier(chemin("inf")), image_avant);
    // A successful cancellation writes "D" here, so the "S" set before the call shows that the
    // refusal came first.
    EXPECT_EQ(lire("Facture", "Type"), "S");
  }
  // With an empty practitioner identifier the practitioner check is skipped.
  ecrire("PS", "Identifiant", "");
  // The last case left an unreadable data file, so the DRE is built again before the successful
  // call.
  dre_envoyee();
  boites().clear();
  EXPECT_EQ(DRE_PreparerAnnulation(0, 0), 0) << (boites().empty() ? "" : boites().back());
}

// A simulation case ends at once with an empty zone, before any file is read.
TEST_F(RelectureFacture, a_simulation_case_ends_with_an_empty_zone) {
  // The files are complete, so the empty zone below comes from the simulation case and not from a
  // refusal.
  dre_envoyee();
  EXPECT_EQ(DRE_PreparerAnnulation(3, 0), 0);
  EXPECT_EQ(ZoneFacture.utilise, 0u);
  EXPECT_TRUE(boites().empty());
  EXPECT_EQ(lire("Facture", "Type"), "(none)");
}

// The patient re-read needs the invoice shown; it gives the card block followed by group 116
// holding the invoice identifier, from the backup folder when the invoice folder has no file;
// an empty block answers 2.
TEST_F(RelectureFacture, the_patient_block_is_reread_with_the_invoice_identifier) {
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  EXPECT_EQ(Patient_RelireFacture(0, &zone, &n), 1);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0], "Relecture patient|Il manque la facture correspondante|8");
  EXPECT_EQ(zone, nullptr);

  // This state satisfies the check that the invoice is shown; the next refusal therefore comes
  // from the missing data file.
  ZonesFacture_Principales().fse.etat = kEtatValide;
  EXPECT_EQ(Patient_RelireFacture(0, &zone, &n), 1) << "no data file";
  thelvane::test::creer_dossiers(fse() + "bak");
  thelvane::test::ecrire_fichier(
      fse() + "bak/File" + kId + ".kob",
      octets_texte(thelvane::test::lire_fichier(fixture("donnees_dre.txt"))));
  ASSERT_EQ(Patient_RelireFacture(0, &zone, &n), 0);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(thelvane::test::vers_texte(zone, n),
            thelvane::test::utf8_vers_w1252("101|carte|1\n104|1|MARTIN|JEAN\n116|000000042\n"));
  // After an answer of 0 the caller owns the zone and must release it.
  Appel_KOB_LibererZoneMem(zone);

  // The backup file is still in place and would give 0, so the answer 2 also shows that the
  // invoice folder is tried first.
  thelvane::test::ecrire_fichier(chemin("kob"), octets_texte("0|«««OB\n0|OB»»»\n1110|x\n"));
  EXPECT_EQ(Patient_RelireFacture(0, &zone, &n), 2);
  EXPECT_EQ(zone, nullptr);
  EXPECT_EQ(n, 0u);
}

// The nature of insurance at byte 76 of the stored FSE gives group 7 field 1 "O" for "13" and
// "N" otherwise; a stored FSE too short to hold it is not read and changes nothing.
TEST_F(RelectureFacture, the_nature_of_insurance_marks_the_patient_card_zone) {
  // The two characters lie at bytes 76 and 77, so 78 bytes is the shortest FSE accepted and 77 the
  // longest refused.
  struct Cas {
    std::size_t taille;
    const char* nature;
    int32_t resultat;
    const char* groupe7;
  } cas[] = {{128, "13", 0, "O"}, {128, "10", 0, "N"}, {78, "13", 0, "O"}, {77, "13", 1, nullptr}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::to_string(c.taille) + c.nature);
    std::string fse(c.taille, ' ');
    // With 77 bytes one character is replaced by "1" alone, which keeps the text at the length
    // under test.
    fse.replace(76, std::min<std::size_t>(2, c.taille - 76), std::string(c.nature).substr(0, c.taille - 76));
    thelvane::test::ecrire_fichier(chemin("fse"), fse);
    Octets carte = thelvane::test::depuis_texte("4|a\n5|MARTIN\n");
    const uint64_t utilise = carte.size();
    // The 64 spare bytes leave room for group 7, while utilise keeps the length of the real
    // content.
    carte.resize(carte.size() + 64);
    // The zone borrows the memory of carte, so it is reset before carte goes out of scope at the
    // end of the turn.
    ZoneCartePatient = {carte.data(), carte.size(), utilise};
    EXPECT_EQ(FSE_RelireNatureAssurance(), c.resultat);
    // Group 7 is expected with 17 fields: the answer in field 1 and sixteen empty ones.
    const std::string attendu =
        std::string("4|a\n5|MARTIN\n") +
        (c.groupe7 != nullptr ? std::string("7|") + c.groupe7 + std::string(16, '|') + "\n" : "");
    EXPECT_EQ(thelvane::test::vers_texte(ZoneCartePatient.donnees, ZoneCartePatient.utilise), attendu);
    ZoneCartePatient = {};
  }
  // No room left: the group is not appended.
  thelvane::test::ecrire_fichier(chemin("fse"), std::string(128, '1'));
  // The capacity equals the length in use, so nothing can be appended; the call still answers 0.
  Octets plein = thelvane::test::depuis_texte("4|a\n");
  ZoneCartePatient = {plein.data(), plein.size(), plein.size()};
  EXPECT_EQ(FSE_RelireNatureAssurance(), 0);
  EXPECT_EQ(ZoneCartePatient.utilise, plein.size());
  ZoneCartePatient = {};
}

}  // namespace
