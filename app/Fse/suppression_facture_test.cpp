/*
 * Runs invoice deletion on files written by the fixture, then checks which files remain, what the
 * index section says and which message boxes were shown. The tests call the deletion function
 * directly for the three kinds and a rejected one, then go through the command handlers, which
 * take the invoice from the global parameter or from the current invoice. Since handlers,
 * parameter and current invoice outlive a test, the command tests install them first and reset
 * what they used at the end.
 */
#include "suppression_facture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commande.h"
#include "cp1252.h"
#include "facture_courante.h"
#include "liste_dossiers.h"
#include "purge.h"
#include "racine_lots_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::boites_vues;
using thelvane::test::ecrire_fichier;

// Nine characters, the longest identifier the deletion accepts and as much of the parameter as the
// commands keep.
constexpr const char* kId = "000000042";

struct Suppression : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    parametre("Lock_identificateur", "POSTE1");
  }
  std::string fichier(const char* extension) const { return fse() + "/File" + kId + extension; }
  // The invoice with its index keys and the given part files.
  void facture(const std::string& cles, std::vector<const char*> parties) {
    // The section bears the identifier itself, because the deletion looks up its keys under that
    // name.
    ecrire_fichier(fichier(".hif"), std::string("[") + kId + "]\r\n" + cles);
    for (const char* e : {".inf", ".kob", ".kob.bak"}) ecrire_fichier(fichier(e), "x");
    for (const char* e : parties) ecrire_fichier(fichier(e), "partie");
  }
  int32_t detruire(const char* sorte) {
    return Facture_Detruire(0, kId, fse().c_str(), sorte, Chemin_ProfilPrincipal());
  }
  std::string index(const char* nom) { return cle(fichier(".hif"), kId, nom); }
  // The deletion's guard lifts the lock in its destructor, so this must hold after refusals as
  // well as after successes.
  bool verrou_libre() const { return !existe(fse() + "/Lock"); }
};

// The deletion looks for this key with single E9 bytes. The accents are therefore converted to
// Windows-1252, as their two-byte UTF-8 form would never match.
const std::string kReemissionFSE = "RéémissionFSE=O\r\n"_w1252.c_str();
const std::string kFSEEliminee = "FSE éliminée"_w1252.c_str();
const std::string kDREEliminee = "DRE éliminée"_w1252.c_str();

TEST_F(Suppression, removes_the_parts_the_kind_and_the_invoice_state_allow) {
  struct Cas {
    const char* nom;
    const char* sorte;
    std::string cles;
    std::vector<const char*> parties;
    int32_t resultat;
    std::vector<const char*> restent, partent;
  };
  // The grouping keys decide how far kind "hif" goes. With RegroupDRE=LOT2 and no .dre file, the
  // DRE counts as gone to a lot, so only the .fse and .kob.bak files are removed and the index
  // stays. With TLA=X and no grouping keys, the missing DRE counts as never formed, so the whole
  // invoice goes. In the lot case the FSE is present as .fs_, which the deletion does not take for
  // a part still formed.
  const std::vector<Cas> cas = {
      {"whole invoice, both parts formed", "hif", "RegroupFSE=\r\nRegroupDRE=\r\n", {".fse", ".dre"}, 1,
       {}, {".fse", ".dre", ".hif", ".inf", ".kob", ".kob.bak"}},
      {"FSE in a lot: only the DRE goes", "hif", "RegroupFSE=LOT1\r\nRegroupDRE=\r\n", {".fs_", ".dre"}, 1,
       {".fs_", ".hif", ".inf", ".kob"}, {".dre", ".kob.bak"}},
      {"DRE sent: only the FSE goes", "hif", "RegroupFSE=\r\nRegroupDRE=LOT2\r\n", {".fse"}, 1,
       {".hif", ".inf", ".kob"}, {".fse", ".kob.bak"}},
      {"FSE without re-emission", "fse", "RegroupFSE=\r\n", {".fse"}, 0, {".fse", ".hif", ".kob.bak"}, {}},
      {"FSE marked for re-emission", "fse", "RegroupFSE=\r\n" + kReemissionFSE, {".fse", ".dre"}, 1,
       {".dre", ".hif", ".inf", ".kob"}, {".fse", ".kob.bak"}},
      {"loaded into a terminal", "hif", "TLA=T01\r\n", {".fse"}, 0, {".fse", ".hif", ".kob.bak"}, {}},
      {"terminal mark X", "hif", "TLA=X\r\n", {".fse"}, 1, {}, {".fse", ".hif"}},
      {"another kind", "kob", "", {".fse"}, 0, {".fse", ".hif"}, {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Files kept by the previous case would otherwise change the outcome of the next one.
    for (const std::string& f : thelvane::fse::lister_noms(fse(), "*")) std::remove(f.c_str());
    facture(c.cles, c.parties);
    boites_vues().clear();
    EXPECT_EQ(detruire(c.sorte), c.resultat);
    for (const char* e : c.restent) EXPECT_TRUE(existe(fichier(e))) << e;
    for (const char* e : c.partent) EXPECT_FALSE(existe(fichier(e))) << e;
    EXPECT_TRUE(verrou_libre());
  }
}

TEST_F(Suppression, an_eliminated_part_reads_so_in_its_index_before_its_file_goes) {
  facture("RegroupFSE=LOT1\r\nRegroupDRE=\r\nDansDRE=B\r\nEnvoiDRE=1\r\nErreurDRE=0\r\n", {".dre"});
  parametre("Export_FSE", "O");
  // The FSE's lot keeps the index in place, which is what lets the rewritten keys be read
  // afterwards.
  ASSERT_EQ(detruire("hif"), 1);
  EXPECT_EQ(index("RegroupDRE"), "X");
  // The seeded 0 is replaced: the key is dropped and then written again within the same batch.
  EXPECT_EQ(index("ErreurDRE"), kDREEliminee);
  EXPECT_EQ(index("DansDRE"), "");
  EXPECT_EQ(index("EnvoiDRE"), "");
  EXPECT_EQ(index("RegroupFSE"), "LOT1");
  const std::string export_fse = thelvane::test::lire_fichier(racine / "FSE.par");
  EXPECT_NE(export_fse.find(std::string(",") + kId + ",E"), std::string::npos) << export_fse;

  facture("RegroupFSE=\r\n" + kReemissionFSE, {".fse"});
  ASSERT_EQ(detruire("fse"), 1);
  EXPECT_EQ(index("ErreurFSE"), kFSEEliminee);
  // The mark is used up by the deletion, so a second "fse" request would be refused.
  EXPECT_EQ(index("R\xE9\xE9missionFSE"), "");
}

TEST_F(Suppression, a_terminal_part_is_refused_with_its_message) {
  facture("TLA=T01\r\n", {".fse"});
  ASSERT_EQ(detruire("hif"), 0);
  // Just one box, since the general failure message comes from the command handlers and not from
  // the deletion function called here.
  ASSERT_EQ(boites_vues().size(), 1u);
  const std::string texte =
      "Impossible de détruire cette FSE/DRE\nDétruire les FSE PdT du TLA T01 pour pouvoir néanmoins réaliser cette opération"_w1252.c_str();
  const std::string titre = "FSE chargée dans un TLA"_w1252.c_str();
  EXPECT_EQ(boites_vues()[0].texte, texte);
  EXPECT_EQ(boites_vues()[0].titre, titre);
}

TEST_F(Suppression, leftovers_without_part_files) {
  // An index with no grouping keys does not count as an interrupted deletion, so the outcome
  // depends on how many files match the identifier: one (the index) is removed, none is already a
  // success, and two, once the .inf is added, are refused and left alone.
  ecrire_fichier(fichier(".hif"), std::string("[") + kId + "]\r\n");
  EXPECT_EQ(detruire("hif"), 1);
  EXPECT_FALSE(existe(fichier(".hif")));
  EXPECT_EQ(detruire("hif"), 1) << "nothing left";
  ecrire_fichier(fichier(".hif"), std::string("[") + kId + "]\r\n");
  ecrire_fichier(fichier(".inf"), "x");
  EXPECT_EQ(detruire("hif"), 0);
  EXPECT_TRUE(existe(fichier(".hif")));
}

// The dossier's record is dropped only for kind "hif" and only once the .hif file is really gone,
// so this goes through a complete deletion.
TEST_F(Suppression, the_whole_invoice_leaves_the_folder_index) {
  ASSERT_EQ(ListeDossiers_Ajouter(fse().c_str(), kId, "DOSSIER7"), 0);
  facture("", {".fse"});
  EXPECT_EQ(detruire("hif"), 1);
  char id[16] = {};
  EXPECT_EQ(ListeDossiers_ChercherFacture(fse().c_str(), "DOSSIER7", 8, id, sizeof id), 0);
}

TEST_F(Suppression, commands_22_and_124_delete_through_the_invoice_deletion) {
  SuppressionFacture_Installer();
  facture("", {".fse"});
  std::strcpy(szParam_KOB, kId);
  Commande_Gestionnaire(124)(0, 124);
  EXPECT_FALSE(existe(fichier(".hif")));
  EXPECT_TRUE(boites_vues().empty());

  // 22: the current invoice once the user confirms (the captured box answers 1, not "Non").
  facture("", {".fse", ".dre"});
  // Command 22 ignores the parameter and takes the current invoice, hence this separate setting.
  IdFactureCourante_Definir(kId);
  Commande_Gestionnaire(22)(0, 22);
  EXPECT_FALSE(existe(fichier(".fse")));
  ASSERT_FALSE(boites_vues().empty());
  EXPECT_EQ(boites_vues()[0].texte, std::string("Voulez-vous supprimer la facture ") + kId + " ?");
  IdFactureCourante_Definir(nullptr);
  szParam_KOB[0] = '\0';
  Commande_DefinirGestionnaire(22, nullptr);
  Commande_DefinirGestionnaire(124, nullptr);
}

// 8124 and 9124: the FSE or the DRE part of the invoice the parameter names, when it is marked
// for re-emission; otherwise refused with 124's message, nothing touched.
TEST_F(Suppression, commands_8124_and_9124_delete_one_part_marked_for_re_emission) {
  SuppressionFacture_Installer();
  struct Cas {
    CodeCommande code;
    std::string cles;
    const char* part;
    const char* reste;
    bool refus;
  };
  const std::string reemission_dre{"RéémissionDRE=O\r\n"_w1252};
  for (const Cas& c : {Cas{8124, kReemissionFSE, ".fse", ".dre", false},
                       Cas{9124, reemission_dre, ".dre", ".fse", false},
                       Cas{8124, "", nullptr, ".fse", true}}) {
    SCOPED_TRACE(c.code);
    boites_vues().clear();
    // Writes both parts again, because the previous round removed one of them.
    facture(c.cles, {".fse", ".dre"});
    std::strcpy(szParam_KOB, kId);
    Commande_Gestionnaire(c.code)(0, c.code);
    if (c.part != nullptr) {
      EXPECT_FALSE(existe(fichier(c.part)));
    }
    EXPECT_TRUE(existe(fichier(c.reste)));
    EXPECT_TRUE(existe(fichier(".hif")));
    EXPECT_EQ(boites_vues().empty(), !c.refus);
    if (c.refus) {
      EXPECT_EQ(boites_vues()[0].texte, "Impossible de d\xE9truire cette FSE");
    }
    EXPECT_TRUE(verrou_libre());
  }
  szParam_KOB[0] = '\0';
  for (const CodeCommande c : {22, 124, 8124, 9124}) Commande_DefinirGestionnaire(c, nullptr);
}

}  // namespace
