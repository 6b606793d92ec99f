#include "liaison_tarif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "statuts_tarif.h"
#include "support_test.h"

namespace thelvane::tarif {
namespace {

const std::string COMPLETE = std::string(TARIF_SOEURS_ESSAI) + "/tarif_soeur_complete.so";
const std::string INCOMPLETE = std::string(TARIF_SOEURS_ESSAI) + "/tarif_soeur_incomplete.so";

// A framework tree: <folder>/<name>.framework/<name> for each sibling, linked to a stand-in.
void placer(const std::string& dossier, const std::string& nom, const std::string& cible = COMPLETE) {
  test::creer_dossiers(dossier + "/" + nom + ".framework");
  const std::string lien = dossier + "/" + nom + ".framework/" + nom;
  ::unlink(lien.c_str());
  ASSERT_EQ(::symlink(cible.c_str(), lien.c_str()), 0) << lien;
}

const char* const TOUTES[] = {"sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx", "tarifuosx",
                              "tarif4osx",  "tarif8osx",    "tarifmosx",    "tarifrosx"};

TEST(LiaisonTarif, each_framework_has_its_siblings_names_and_codes) {
  const auto& front = LiaisonTarif::soeurs(CadreTarif::front);
  ASSERT_EQ(front.size(), 9u);
  const std::size_t noms[] = {2, 19, 7, 12, 8, 8, 8, 8, 8};
  const uint16_t codes[] = {0xF6F5, 0xF6F6, 0xF6F8, 0xF6F7, 0xF6F9, 0xF6FA, 0xF6FB, 0xF6FC, 0xF6FD};
  for (std::size_t i = 0; i < front.size(); ++i) {
    EXPECT_EQ(front[i].noms.size(), noms[i]) << front[i].chemin;
    EXPECT_EQ(front[i].code_echec, codes[i]) << front[i].chemin;
  }
  EXPECT_STREQ(front[6].noms[0], "ZUV8_AllouerZoneMem");
  EXPECT_STREQ(front[6].table, "tableauDeFonctionSTSI_ZUV8");
  const auto& mutuelle = LiaisonTarif::soeurs(CadreTarif::mutuelle);
  ASSERT_EQ(mutuelle.size(), 3u);
  EXPECT_EQ(mutuelle[0].noms.size(), 20u);
  for (CadreTarif c : {CadreTarif::universel, CadreTarif::assureurs, CadreTarif::prevoyance,
                       CadreTarif::familles}) {
    ASSERT_EQ(LiaisonTarif::soeurs(c).size(), 1u);
    EXPECT_EQ(LiaisonTarif::soeurs(c)[0].noms.size(), 6u);
    EXPECT_EQ(LiaisonTarif::soeurs(c)[0].code_echec, 0xF6F6);
  }
}

// The names bound in kobcommonosx, sessionosx, kobscriptosx and kobjsosx are those they export.
TEST(LiaisonTarif, binds_the_built_siblings) {
  const std::string lib = test::dossier_sortie() + "/lib";
  for (CadreTarif c : {CadreTarif::mutuelle, CadreTarif::universel, CadreTarif::familles}) {
    LiaisonTarif l(c);
    l.fixer_dossier(lib.c_str());
    EXPECT_EQ(l.statut(), ZUV_OK);
    EXPECT_NE(l.fonction("MC_usSetFichierKorum"), nullptr);
    l.decharger();
  }
  // The front binds the four built ones; the modules, not built here, come from stand-ins.
  test::DossierTemporaire arbre;
  for (const char* nom : {"sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx"})
    placer(arbre.chemin(), nom, lib + "/" + nom + ".framework/" + nom);
  for (const char* nom : {"tarifuosx", "tarif4osx", "tarif8osx", "tarifmosx", "tarifrosx"})
    placer(arbre.chemin(), nom);
  LiaisonTarif front(CadreTarif::front);
  front.fixer_dossier(arbre.chemin().c_str());
  EXPECT_EQ(front.statut(), ZUV_OK);
  EXPECT_NE(front.fonction("SGD_LireZoneIn"), nullptr);
  EXPECT_NE(front.fonction("JS_FinalizeStub"), nullptr);
  front.decharger();
  EXPECT_TRUE(front.tout_ferme());
}

TEST(LiaisonTarif, the_front_reports_the_failure_latest_in_its_order) {
  struct Cas {
    std::vector<std::string> absentes;
    uint16_t attendu;
  } cas[] = {
      {{}, ZUV_OK},
      {{"tarif8osx"}, 0xF6FB},
      {{"tarif8osx", "tarifrosx"}, 0xF6FD},
      {{"kobjsosx", "kobscriptosx"}, 0xF6F7},
      {{"sessionosx"}, 0xF6F5},
  };
  for (const auto& c : cas) {
    test::DossierTemporaire arbre;
    for (const char* nom : TOUTES)
      if (std::find(c.absentes.begin(), c.absentes.end(), nom) == c.absentes.end())
        placer(arbre.chemin(), nom);
    LiaisonTarif l(CadreTarif::front);
    l.fixer_dossier(arbre.chemin().c_str());
    EXPECT_EQ(l.statut(), c.attendu);
    EXPECT_EQ(l.lie(), c.attendu == ZUV_OK);
    if (c.attendu != ZUV_OK) {
      EXPECT_TRUE(l.tout_ferme());
    }
    l.decharger();
  }
}

TEST(LiaisonTarif, a_sibling_lacking_one_name_is_closed_with_every_slot_null) {
  test::DossierTemporaire arbre;
  for (const char* nom : TOUTES) placer(arbre.chemin(), nom);
  placer(arbre.chemin(), "kobcommonosx", INCOMPLETE);
  LiaisonTarif l(CadreTarif::front);
  l.fixer_dossier(arbre.chemin().c_str());
  EXPECT_EQ(l.statut(), 0xF6F6);
  EXPECT_TRUE(l.tout_ferme());
  EXPECT_EQ(l.fonction("MC_Liberer"), nullptr);

  TPointeurDeFonction table[] = {{"MC_Liberer", nullptr}, {"MC_ArretTraces", nullptr}};
  void* emplacements[2] = {};
  table[0].adresse = &emplacements[0];
  table[1].adresse = &emplacements[1];
  void* poignee = nullptr;
  EXPECT_EQ(ouvrir_librairie(arbre.chemin().c_str(), "kobcommonosx.framework/kobcommonosx",
                             &poignee, table, 2),
            ECHEC_OUVERTURE);
  EXPECT_EQ(poignee, nullptr);
  EXPECT_EQ(emplacements[0], nullptr);
  EXPECT_EQ(ouvrir_librairie(arbre.chemin().c_str(), "tarifuosx.framework/tarifuosx", &poignee,
                             table, 2),
            ZUV_OK);
  EXPECT_NE(emplacements[1], nullptr);
  EXPECT_EQ(fermer_librairie(&poignee, table, 2), ZUV_OK);
  EXPECT_EQ(poignee, nullptr);
  EXPECT_EQ(emplacements[0], nullptr);
}

TEST(LiaisonTarif, a_failed_binding_is_kept_without_a_new_attempt) {
  test::DossierTemporaire arbre;
  LiaisonTarif l(CadreTarif::universel);
  l.fixer_dossier(arbre.chemin().c_str());
  EXPECT_EQ(l.statut(), 0xF6F6);
  // The sibling appears: the kept code is still answered, nothing is opened.
  placer(arbre.chemin(), "kobcommonosx");
  EXPECT_EQ(l.statut(), 0xF6F6);
  EXPECT_TRUE(l.tout_ferme());
  // Termination unbinds; the next call binds again.
  l.decharger();
  EXPECT_EQ(l.statut(), ZUV_OK);
  EXPECT_FALSE(l.tout_ferme());
  l.decharger();
  EXPECT_TRUE(l.tout_ferme());
}

TEST(LiaisonTarif, paths_of_259_characters_open_and_260_do_not) {
  // "<folder>/kobcommonosx.framework/kobcommonosx": 36 characters after the folder.
  const std::size_t apres = std::string("/kobcommonosx.framework/kobcommonosx").size();
  test::DossierTemporaire racine;
  for (std::size_t total : {259u, 260u}) {
    std::string dossier = racine.chemin() + "/" + std::to_string(total);
    const std::size_t cible = total - apres;
    while (dossier.size() < cible) {
      // Components of at most 100 characters, never leaving a single character to add.
      const std::size_t reste = cible - dossier.size();
      const std::size_t n = reste <= 101 ? reste - 1 : reste == 102 ? 99 : 100;
      dossier += '/';
      dossier.append(n, 'd');
    }
    ASSERT_EQ(dossier.size() + apres, total);
    if (dossier.size() >= TAILLE_DOSSIER) GTEST_SKIP() << "temporary folder too long";
    placer(dossier, "kobcommonosx");
    LiaisonTarif l(CadreTarif::assureurs);
    l.fixer_dossier(dossier.c_str());
    EXPECT_EQ(l.statut(), total == 259 ? ZUV_OK : 0xF6F6) << total;
    l.decharger();
  }
  // A folder of 256 characters or more is refused, not cut.
  LiaisonTarif l(CadreTarif::assureurs);
  const std::string long_dossier = "/" + std::string(255, 'x');
  l.fixer_dossier(long_dossier.c_str());
  EXPECT_STREQ(l.dossier(), "");
}

TEST(LiaisonTarif, an_empty_or_relative_folder_opens_nothing) {
  // A stand-in at the root's relative path would be taken if "/" + the name were opened; the
  // binding must fail before any open, whatever the root holds.
  for (const char* dossier : {static_cast<const char*>(nullptr), "", "relatif"}) {
    LiaisonTarif l(CadreTarif::prevoyance);
    l.fixer_dossier(dossier);
    EXPECT_EQ(l.statut(), 0xF6F6);
    EXPECT_TRUE(l.tout_ferme());
  }
  // The folder found from the test program's own code has no "framework" component: empty.
  LiaisonTarif l(CadreTarif::prevoyance);
  l.trouver_dossier(reinterpret_cast<const void*>(&placer));
  EXPECT_STREQ(l.dossier(), "");
  EXPECT_EQ(l.statut(), 0xF6F6);
}

}  // namespace
}  // namespace thelvane::tarif
