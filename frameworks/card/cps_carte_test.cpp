// The CPS card of the rig (fixtures/cartes_simulees/cps.modele, holder code "1234", three tries)
// in a reader of our reader-access manager stand-in: the holder code and its tries going down,
// the cache loaded in one pass with or without the code, and the cache check's states.
#include "cps_carte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "carte_scriptee.h"
#include "cps_commandes.h"
#include "cps_fichiers.h"
#include "essai_carte.h"
#include "support_test.h"

namespace carte {
namespace {

class CarteCPS : public ::testing::Test {
 protected:
  void TearDown() override { FinTORVAL(); }
  // The card powered and registered as a CPS card.
  void inserer(const std::string& modele = "cps.modele") {
    ASSERT_TRUE(banc_.inserer(modele));
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    allumer();
  }
  void allumer() {
    uint8_t atr[64];
    uint16_t lg = 0;
    ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
    ASSERT_EQ(OnCCPS(n_), TOR_OK);
    ASSERT_EQ(CPSMst(n_, 12, 0x25), TOR_OK);
  }
  std::size_t commandes() const {
    const std::string j = thelvane::test::lire_fichier(banc_.journal());
    return static_cast<std::size_t>(std::count(j.begin(), j.end(), '\n'));
  }
  // The rig's model with another serial number in E3/81.
  std::string autre_carte() {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
    const std::string avant = "81 05 12 34 56 78 90";
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos);
    texte.replace(p, avant.size(), "81 05 12 99 88 77 66");
    const std::string chemin = dossier_ / "autre.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }
  const uint8_t* code(const char* c) { return reinterpret_cast<const uint8_t*>(c); }
  // The rig's model with a piece of a line replaced.
  std::string variante(const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / "variante.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }
  bool trace(const std::string& texte) const {
    for (const essai::LigneTrace& l : traces_.lignes())
      if (l.texte.find(texte) != std::string::npos) return true;
    return false;
  }

  essai::TracesCapturees traces_;
  essai::BancTrelm banc_;
  thelvane::test::DossierTemporaire dossier_;
  uint16_t n_ = 0;
};

TEST_F(CarteCPS, a_wrong_code_reports_the_tries_left_as_they_go_down) {
  inserer();
  const std::size_t avant = commandes();
  EXPECT_EQ(CodeCPS(n_, 1, 6, code("123456")), TOR_ERR_PARAM);
  EXPECT_EQ(CodeCPS(n_, 2, 4, code("1234")), TOR_ERR_PARAM);
  EXPECT_EQ(commandes(), avant);  // nothing sent
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("0000")), 0x220);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("0000")), 0x120);
  // The right code gives the tries back.
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("1234")), TOR_OK);
  EXPECT_EQ(lecteur_cps(n_)->G_sRep_EF_chv1, 0);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("9999")), 0x220);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("9999")), 0x120);
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("9999")), 0x20);  // none left
}

TEST_F(CarteCPS, the_cache_loads_with_the_situations_only_behind_the_right_code) {
  inserer();
  const struct {
    const char* nom;
    uint16_t protege;
    const char* code;
    Statut resultat;
    uint16_t situations;
    int repertoire;  // -1: not asked
  } cas[] = {
      {"open", 0, "", TOR_OK, 0, 1},
      {"protected_right_code", 1, "1234", TOR_OK, 2, -1},
      {"protected_wrong_code", 1, "4321", 0x220, 0, 1},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    CPSInit(n_);
    LecteurCPS& l = *lecteur_cps(n_);
    EXPECT_EQ(ChargementCache_CPS(n_, c.protege, 4, code(c.code)), c.resultat);
    EXPECT_EQ(l.G_sEtatCacheCPS, 1);  // loaded even behind a refused code
    EXPECT_EQ(l.G_sLectOptimisee, 0);
    EXPECT_EQ(l.G_sNb_sit_exe, c.situations);
    if (c.repertoire >= 0) {
      EXPECT_EQ(std::string(l.G_sDirAmoCPS.identifiant) == "A000000022", c.repertoire == 1);
    }
    EXPECT_STREQ(l.G_sInfoCarteCPS.e381, "1234567890");
    EXPECT_EQ(efactua_enregistre(), 20250630u);
    if (c.resultat != TOR_OK) {
      EXPECT_EQ(CodeCPS(n_, 1, 4, code("1234")), TOR_OK);  // tries back
    }
  }
}

TEST_F(CarteCPS, the_cache_check_tells_valid_reload_and_another_card) {
  inserer();
  uint8_t etat = 0xAA;
  EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_A_RECHARGER);  // nothing loaded yet

  ASSERT_EQ(ChargementCache_CPS(n_, 0, 0, nullptr), TOR_OK);
  EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_VALIDE);
  EXPECT_EQ(lecteur_cps(n_)->G_sEtatCacheCPS, 1);

  // Another card in the same reader: the cache is cleared.
  ASSERT_TRUE(banc_.inserer(autre_carte()));
  EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_AUTRE_CARTE);
  EXPECT_EQ(lecteur_cps(n_)->G_sEtatCacheCPS, 0);
  EXPECT_STREQ(lecteur_cps(n_)->G_sInfoCarteCPS.e381, "");
}

TEST_F(CarteCPS, a_card_that_stops_answering_leaves_no_cps_card_on_the_reader) {
  inserer();
  ASSERT_EQ(ChargementCache_CPS(n_, 0, 0, nullptr), TOR_OK);
  banc_.retirer_simulateur();
  uint8_t etat = 0;
  EXPECT_NE(ControleCache_CPS(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_ACCES_ECHOUE);
  EXPECT_EQ(gestion_appel_CPS(n_), TOR_NON_INIT);
  EXPECT_EQ(lecteur_cps(n_)->G_sEtatCacheCPS, 0);
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

// The exported functions: their checks in order, then the module's answer.
TEST_F(CarteCPS, the_exported_functions_check_the_layer_the_pointers_and_the_card_before_acting) {
  uint8_t etat = 0;
  EXPECT_EQ(CPS_Code(1, 1, 4, reinterpret_cast<const uint8_t*>("1234")), TOR_NON_INIT);  // layer not started
  inserer();
  EXPECT_EQ(CPS_Code(n_, 1, 4, nullptr), TOR_ERR_PARAM);
  EXPECT_EQ(CPS_ControleCache(n_, nullptr), TOR_ERR_PARAM);
  EXPECT_EQ(CPS_Code(n_ + 1, 1, 4, code("1234")), TOR_NON_INIT);  // no such reader
  EXPECT_EQ(CPS_Code(n_, 1, 4, code("0000")), 0x220);
  EXPECT_EQ(CPS_ChargementCache(n_, 1, 4, code("1234")), TOR_OK);
  EXPECT_EQ(CPS_ControleCache(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, CACHE_CPS_VALIDE);
  uint8_t access = 0xAA;
  EXPECT_EQ(CPS_ControleAccess(n_, &access), TOR_OK);
  EXPECT_EQ(access, 0);  // the rig's card lets its situations be read without the code
  EXPECT_EQ(CPS_ControleAccess(n_, nullptr), TOR_ERR_PARAM);
  CPSHt(n_);  // the card no longer registered with the module
  EXPECT_EQ(CPS_ControleCache(n_, &etat), TOR_NON_INIT);
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

// The general information outside a loaded cache, read from the card's files: each file's part
// in the record and in the status.
TEST_F(CarteCPS, the_general_information_reads_the_card_and_reports_its_anomalies) {
  const struct {
    const char* nom;
    std::string avant, apres;  // the model's change (none when empty)
    Statut resultat;
    uint16_t modele;
    uint8_t anomalies;
  } cas[] = {
      // Identification "00" (0x2000), three presentations of the code left (0x300).
      {"rig_card", "", "", 0x2300, 8, 0},
      {"type_01", "80 02 00 01 81 0C", "80 02 01 01 81 0C", 0x2300, 9, 0},
      {"type_03", "80 02 00 01 81 0C", "80 02 03 01 81 0C", 0x2300, 12, 0},
      {"type_unknown", "80 02 00 01 81 0C", "80 02 04 01 81 0C", 0x3300, 255, ANOMALIE_CPS_TYPE},
      {"identification_05", "82 01 00 83 04", "82 01 05 83 04", 0x0300, 8, 0},
      {"identification_15", "82 01 00 83 04", "82 01 15 83 04", 0x1300, 8, ANOMALIE_CPS_IDENTIFICATION},
      {"health_insurance_directory_not_conforming", "4F 08 A0 00 00 00 22 01 00 05", "4F 08 A0 00 00 00 23 01 00 05",
       0x3300, 8, ANOMALIE_CPS_AMO},
      {"health_insurance_directory_absent", "FICHIER 2F00 DANS 7F01", "FICHIER 2F01 DANS 7F01",
       0x2300 | TOR_ERR_FICHIER_CPS, 8, 0},
      // The holder's identification marked invalid: 0x90, and its card type unknown.
      {"identification_invalid", "FICHIER 4000 DONNEES E6", "FICHIER 4000 INVALIDE DONNEES E6",
       0x3300 | TOR_FICHIER_INVALIDE, 255, ANOMALIE_CPS_TYPE},
      // The card identification marked invalid: nothing else read, no presentations counted.
      {"card_identification_invalid", "FICHIER 0003 DONNEES", "FICHIER 0003 INVALIDE DONNEES",
       0x1000 | TOR_FICHIER_INVALIDE, 255, ANOMALIE_CPS_TYPE},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    inserer(c.avant.empty() ? std::string("cps.modele") : variante(c.avant, c.apres));
    T_TORVAL_Gen g{};
    EXPECT_EQ(CPSInfoGen(n_, &g), c.resultat);
    EXPECT_EQ(g.modele, c.modele);
    EXPECT_EQ(g.anomalies[2], c.anomalies);
    EXPECT_EQ(g.anomalies[0] | g.anomalies[1] | g.anomalies[3], 0);
    if (std::string(c.nom) != "card_identification_invalid") {
      EXPECT_STREQ(g.fin_validite, "20301231");
      EXPECT_EQ(std::vector<uint8_t>(g.num_serie, g.num_serie + 4), (std::vector<uint8_t>{0x00, 0xBF, 0xC5, 0x52}));
      EXPECT_STREQ(g.num_serie_texte, "00000000000012567890");
    } else {
      EXPECT_STREQ(g.fin_validite, "");
    }
    FinTORVAL();
  }
}

TEST_F(CarteCPS, the_general_information_of_a_loaded_cache_reads_only_the_holder_codes_tries) {
  inserer(variante("84 04 20 30 12 31", "84 04 20 20 12 31"));
  EXPECT_EQ(CodeCPS(n_, 1, 4, code("0000")), 0x220);
  ASSERT_EQ(ChargementCache_CPS(n_, 0, 0, nullptr), TOR_OK);
  banc_.oublier_commandes();
  T_TORVAL_Gen g{};
  EXPECT_EQ(CPSInfoGen(n_, &g), 0x2200);  // two presentations left
  // The load left the card in the health-insurance directory: 94 04, then from the master file.
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"A0 A4 00 00 02 00 00", "A0 A4 00 00 02 3F 00",
                                                         "A0 A4 00 00 02 00 00", "A0 C0 00 00 14"}));
  EXPECT_STREQ(g.fin_validite, "20201231");
  EXPECT_TRUE(trace("carte PS Perime"));  // past its end of validity: traced, nothing else
  EXPECT_EQ(g.modele, 8);
  uint16_t modele = 0;
  EXPECT_EQ(CPSTypeCarte(n_, &modele), TOR_OK);
  EXPECT_EQ(modele, 8);
  EXPECT_EQ(banc_.commandes().size(), 4u);  // the identification was known
}

TEST_F(CarteCPS, the_card_type_is_read_from_the_holders_identification) {
  const struct {
    const char* apres;
    Statut resultat;
    uint16_t modele;
  } cas[] = {
      {"80 02 00 01 81 0C", TOR_OK, 8},   {"80 02 02 01 81 0C", TOR_OK, 10},
      {"80 02 03 01 81 0C", TOR_OK, 12},  {"80 02 09 01 81 0C", TOR_OK, 255},
      {"80 01 00 00 81 0C", TOR_ERR_BER, 255},  // E6/80 of one byte
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.apres);
    inserer(variante("80 02 00 01 81 0C", c.apres));
    uint16_t modele = 0;
    EXPECT_EQ(CPSTypeCarte(n_, &modele), c.resultat);
    EXPECT_EQ(modele, c.modele);
    FinTORVAL();
  }
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

// The cache check on a card whose answers the test writes, its cache loaded for the serial number
// 12 34 56 78 90 at the card's state counter.
class CarteCPSScriptee : public ::testing::Test {
 protected:
  void preparer() {
    essai::carte_scriptee() = {};
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &n_), TOR_OK);
    ASSERT_EQ(OnCCPS(n_), TOR_OK);
    ASSERT_EQ(CPSMst(n_, 12, 0x25), TOR_OK);
    const uint8_t e381[] = {0x12, 0x34, 0x56, 0x78, 0x90};
    MemoriserNumSerieCPS(n_, e381);
    lecteur_ccps(n_)->G_sCPS_DataCache.ef_actua = 1;
    lecteur_cps(n_)->G_sEtatCacheCPS = 1;
    lecteur_cps(n_)->G_sCompteurEtatPrecedentCPS = essai::carte_scriptee().compteur;
  }
  void TearDown() override { FinTORVAL(); }

  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  essai::GestionnaireScripte gestionnaire_;
  uint16_t n_ = 0;
};

// The card's answer to the master file's select is what the status-word rule reads, not the word
// an earlier command left behind.
TEST_F(CarteCPSScriptee, the_cache_check_reads_the_status_word_of_its_own_select) {
  const std::vector<uint8_t> identification = {
      0xE3, 0x1E, 0x80, 0x06, 0x80, 0x25, 0x00, 0x00, 0x01, 0x23, 0x81, 0x05, 0x12, 0x34, 0x56, 0x78,
      0x90, 0x82, 0x01, 0x00, 0x83, 0x04, 0x20, 0x24, 0x01, 0x15, 0x84, 0x04, 0x20, 0x30, 0x12, 0x31, 0x90, 0x00};
  const struct {
    const char* nom;
    uint16_t mot_precedent;
    std::vector<uint8_t> reponse_mf;
    Statut resultat;
    uint8_t etat;
    std::size_t commandes;
  } cas[] = {
      {"refused_after_a_success", 0x9000, {0x6E, 0x00}, TOR_ERR_CARTE, CACHE_CPS_ACCES_ECHOUE, 1},
      {"accepted_after_a_refusal", 0x6982, {0x90, 0x00}, TOR_OK, CACHE_CPS_VALIDE, 3},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    preparer();
    essai::carte_scriptee().reponses = {c.reponse_mf, {0x9F, 0x14}, identification};
    lecteur(n_).G_sMe1Me2 = c.mot_precedent;
    uint8_t etat = 0xAA;
    EXPECT_EQ(ControleCache_CPS(n_, &etat), c.resultat);
    EXPECT_EQ(etat, c.etat);
    EXPECT_EQ(essai::carte_scriptee().commandes.size(), c.commandes);
    EXPECT_EQ(essai::carte_scriptee().commandes.front(), "A0 A4 00 00 02 3F 00");
    FinTORVAL();
  }
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

// The holder code's presentations left come from byte 14 of its file's header: a header too short
// to hold that byte tells none, rather than the three that an empty byte would read as.
TEST_F(CarteCPSScriptee, a_holder_code_header_without_its_counter_tells_no_tries) {
  const auto entete = [](std::size_t taille, uint8_t compteur) {
    std::vector<uint8_t> e(taille, 0x00);
    if (taille > 14) e[14] = compteur;
    e.insert(e.end(), {0x90, 0x00});
    return e;
  };
  const struct {
    const char* nom;
    uint8_t attente;
    std::vector<uint8_t> entete;
    Statut essais;
  } cas[] = {
      {"one_presentation_used", 0x14, entete(0x14, 1), 0x200},
      {"none_used", 0x14, entete(0x14, 0), 0x300},
      {"counter_beyond_two", 0x14, entete(0x14, 3), 0},
      {"header_of_ten_bytes", 0x0A, entete(0x0A, 0), 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    preparer();
    essai::carte_scriptee().reponses = {{0x9F, c.attente}, c.entete};
    EXPECT_EQ(Lecture_EF_chv1(n_), c.essais);
    EXPECT_EQ(lecteur_cps(n_)->G_sRep_EF_chv1, c.essais);
    // The general information of a loaded cache reads the same header.
    LecteurCPS& l = *lecteur_cps(n_);
    std::strcpy(l.G_sInfoCarteCPS.e382, "01");
    std::strcpy(l.G_sIdentPSCPS.type_carte, "00");
    lecteur_ccps(n_)->G_sCPS_DataCache.dir_amo = 1;
    essai::carte_scriptee().reponses = {{0x9F, c.attente}, c.entete};
    T_TORVAL_Gen g{};
    EXPECT_EQ(CPSInfoGen(n_, &g), c.essais);
    FinTORVAL();
  }
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

// When the reader's state counter moved, the update file tells whether the card's data changed
// since the cache was loaded. A card without it, or with it empty (first byte 0, as the general
// information accepts it), has no date to compare: its cache stays valid.
TEST_F(CarteCPSScriptee, the_update_check_of_a_card_without_update_values_keeps_its_cache) {
  const std::vector<uint8_t> identification = {
      0xE3, 0x1E, 0x80, 0x06, 0x80, 0x25, 0x00, 0x00, 0x01, 0x23, 0x81, 0x05, 0x12, 0x34, 0x56, 0x78,
      0x90, 0x82, 0x01, 0x00, 0x83, 0x04, 0x20, 0x24, 0x01, 0x15, 0x84, 0x04, 0x20, 0x30, 0x12, 0x31, 0x90, 0x00};
  // The header of a 16-byte file that may be read.
  const std::vector<uint8_t> entete = {0x00, 0x00, 0x00, 0x10, 0x40, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                       0x00, 0x90, 0x00};
  std::vector<uint8_t> vide(16, 0x00);
  vide.insert(vide.end(), {0x90, 0x00});
  const std::vector<uint8_t> changee = {0xEC, 0x0C, 0x81, 0x04, 0x20, 0x24, 0x01, 0x01, 0x82, 0x04,
                                        0x99, 0x99, 0x12, 0x31, 0x00, 0x00, 0x90, 0x00};
  const struct {
    const char* nom;
    std::deque<std::vector<uint8_t>> actualisation;
    uint8_t etat;
  } cas[] = {
      {"no_update_file", {{0x94, 0x04}}, CACHE_CPS_VALIDE},
      {"empty_update_file", {{0x9F, 0x0E}, entete, vide}, CACHE_CPS_VALIDE},
      {"update_date_moved", {{0x9F, 0x0E}, entete, changee}, CACHE_CPS_A_RECHARGER},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    preparer();
    lecteur_cps(n_)->G_sCompteurEtatPrecedentCPS = static_cast<int16_t>(essai::carte_scriptee().compteur + 1);
    std::deque<std::vector<uint8_t>>& r = essai::carte_scriptee().reponses;
    r = {{0x90, 0x00}, {0x9F, 0x14}, identification};
    r.insert(r.end(), c.actualisation.begin(), c.actualisation.end());
    uint8_t etat = 0xAA;
    EXPECT_EQ(ControleCache_CPS(n_, &etat), TOR_OK);
    EXPECT_EQ(etat, c.etat);
    EXPECT_EQ(essai::carte_scriptee().commandes[3], "A0 A4 00 00 02 40 02");
    FinTORVAL();
  }
}

}  // namespace
}  // namespace carte
