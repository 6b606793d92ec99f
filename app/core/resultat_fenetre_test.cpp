/*
 * Checks the pending result of the result window from its setting to its release, along both ways
 * out: the display and Output.par. Each test starts with a temporary application directory, reset
 * profiles, an emptied main text window and a screenless shell that records the dialogs shown. The
 * pending result belongs to no test object, so a test sets it with Resultat_Definir, drives one
 * way out, then looks at the window text, the recorded dialogs, the files and what is still
 * pending.
 */
#include "resultat_fenetre.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "chemins.h"
#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "support_test.h"

namespace {

class ResultatFenetre : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    avant_ = thelvane::coquille::installer(&coquille_);
    Fen_Ouvrir(Fen_Principale());
    Fen_Vider(Fen_Principale());
  }
  void TearDown() override {
    // The pending result and its title outlive the fixture, so they are dropped here or the next
    // test would start with them. The earlier shell goes back while coquille_ still exists, since
    // members are destroyed after TearDown.
    Resultat_Effacer();
    thelvane::coquille::installer(avant_);
  }
  // The main text window's lines.
  std::string texte_principal() const {
    std::string t;
    char ligne[512];
    for (int32_t n = 0; n < Fen_NombreLignes(Fen_Principale()); ++n)
      if (Fen_LireLigne(Fen_Principale(), n, ligne, sizeof ligne) == 0) t += std::string(ligne) + "|";
    return t;
  }
  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(ResultatFenetre, a_result_is_traced_printed_shown_once_and_forgotten) {
  essai_dialogue::sur_travailleur(coquille_, [] {
    Resultat_Afficher();
    return 0;
  });
  EXPECT_TRUE(coquille_.dialogues_montres().empty()) << "nothing pending: nothing shown";
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "Document.pdf"));

  int32_t n = 0;
  Resultat_Definir(0, Resultat_Liste("ARL positif+Lot 12 accepte", &n), "Retours", 0);
  ASSERT_EQ(n, 2);
  // The count and the list are arguments of the same call, and C++ leaves open which is evaluated
  // first. The call above already put 2 in n, so either order passes 2. The earlier list belongs
  // to the window, which frees it here.
  Resultat_Definir(n, Resultat_Liste("ARL positif+Lot 12 accepte", &n), "Retours", 0);
  essai_dialogue::sur_travailleur(coquille_, [] {
    Resultat_Afficher();
    return 0;
  });
  EXPECT_NE(texte_principal().find("<<<|ARL positif|Lot 12 accepte|>>>"), std::string::npos)
      << texte_principal();
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].first, "Document");
  ASSERT_TRUE(thelvane::test::existe(dossier_ / "Document.pdf"));
  // Showing frees the result, which also brings the default title back. The literal is split after
  // \xE9 because the c that follows is a hexadecimal digit and would join the escape.
  EXPECT_EQ(Resultat_Titre(), "D\xE9" "codage des ARL");
  EXPECT_TRUE(Resultat_Lignes().empty());

  // Shown once: a second call shows nothing.
  essai_dialogue::sur_travailleur(coquille_, [] {
    Resultat_Afficher();
    return 0;
  });
  EXPECT_EQ(coquille_.dialogues_montres().size(), 1u);
}

}  // namespace

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

std::string output(const thelvane::test::DossierTemporaire& d) {
  return thelvane::test::existe(d / "Output.par") ? lire_fichier(d / "Output.par") : "(absent)";
}

void definir(const std::string& texte, const char* titre) {
  int32_t n = 0;
  char* liste = Resultat_Liste(texte, &n);
  Resultat_Definir(n, liste, titre, 0);
}

// Output.par: one block per result, "* <title> :" then each line without its control sequences
// (0xFF and a code, of the length the code gives) and cut at 255 bytes; the result stays pending.
TEST_F(ResultatFenetre, each_result_written_appends_one_clean_block_to_output_par) {
  EXPECT_EQ(Resultat_EcrireOutput(), 0) << "nothing pending";
  EXPECT_EQ(output(dossier_), "(absent)");

  const std::string longue(300, 'x');
  // Code 0x80 is 128, a three-byte sequence, so the B goes with it and "Lot 12" stays. Codes 0x83,
  // 0x82 and 0xB2 have two-byte sequences and take no text with them.
  definir("\xFF\x80" "BLot 12+\xFF\x83" "12,50\xFF\x82 euros+\xFF\xB2" "fin+" + longue, "Avertissement");
  EXPECT_EQ(Resultat_EcrireOutput(), 1);
  EXPECT_EQ(Resultat_Lignes().size(), 4u) << "still pending";
  definir("ARL positif", nullptr);
  EXPECT_EQ(Resultat_Titre(), "Avertissement") << "a result without a title keeps the last one";
  EXPECT_EQ(Resultat_EcrireOutput(), 1);
  EXPECT_EQ(output(dossier_), "* Avertissement :\nLot 12\n12,50 euros\nfin\n" +
                                  std::string(255, 'x') + "\n* Avertissement :\nARL positif\n");
  Resultat_Effacer();
  EXPECT_EQ(Resultat_Titre(), "D\xE9" "codage des ARL");

  Resultat_SupprimerOutput();
  EXPECT_EQ(output(dossier_), "(absent)");
}

// An Output.par that cannot be opened for appending, a link planted in its place or a second
// name of another file writes nothing: 0, the result still pending, the other file unchanged.
TEST_F(ResultatFenetre, an_output_par_that_cannot_be_opened_answers_0) {
  const std::string autre = dossier_ / "autre.txt";
  ecrire_fichier(autre, "intact\n");
  const std::function<void()> places[] = {
      [&] { thelvane::test::creer_dossiers(dossier_ / "Output.par"); },
      [&] { ASSERT_EQ(::symlink(autre.c_str(), (dossier_ / "Output.par").c_str()), 0); },
      [&] { ASSERT_EQ(::link(autre.c_str(), (dossier_ / "Output.par").c_str()), 0); }};
  for (const auto& placer : places) {
    // remove_all deletes a symbolic link itself, not its target, and removing one hard link leaves
    // the other name, so autre.txt survives from case to case.
    std::filesystem::remove_all(dossier_ / "Output.par");
    placer();
    definir("ligne", "Retours");
    EXPECT_EQ(Resultat_EcrireOutput(), 0);
    EXPECT_EQ(Resultat_Lignes(), std::vector<std::string>{"ligne"});
    EXPECT_EQ(lire_fichier(autre), "intact\n");
  }
  std::filesystem::remove_all(dossier_ / "Output.par");
}

// The producer's choice by its key of section "Fenêtre" (default "S"): shown (and then also in
// Output.par), or written to Output.par and dropped without being shown.
TEST_F(ResultatFenetre, the_window_key_shows_or_writes_the_result) {
  struct Cas {
    const char* valeur;  // null: key absent
    bool montre;
  } cas[] = {{nullptr, true}, {"s", true}, {"N", false}, {"O", false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.valeur != nullptr ? c.valeur : "(absent)");
    Resultat_SupprimerOutput();
    // The shell keeps its list of dialogs across the cases, so only the difference tells what this
    // one showed.
    const std::size_t montres = coquille_.dialogues_montres().size();
    // A null value deletes the key, which leaves the default "S"; "s" counts as "S" once
    // upper-cased.
    WritePrivateProfileString("Fen\xEAtre", "RSP", c.valeur, Chemin_ProfilPrincipal());
    definir("Paiement 42", "Vidage NOEMIE");
    essai_dialogue::sur_travailleur(coquille_, [] {
      Resultat_Sortir("RSP");
      return 0;
    });
    EXPECT_EQ(coquille_.dialogues_montres().size() - montres, c.montre ? 1u : 0u);
    EXPECT_EQ(output(dossier_), "* Vidage NOEMIE :\nPaiement 42\n");
    EXPECT_TRUE(Resultat_Lignes().empty());
  }
}

}  // namespace
