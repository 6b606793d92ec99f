// Recognition of the simulated cards in a reader of our reader-access manager stand-in: each
// card's state bytes from its ATR and directory, and the cards that are not recognised.
#include "reconnaissance_carte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "cps_commandes.h"
#include "essai_carte.h"
#include "ob2_commandes.h"
#include "scot.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "informations_fichier_fuzz.cpp"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

class Reconnaissance : public ::testing::Test {
 protected:
  void TearDown() override { FinTORVAL(); }
  // The card powered on and recognised: the result, the state in etat_.
  Statut reconnaitre(const std::string& modele) {
    EXPECT_TRUE(banc_.inserer(modele));
    FinTORVAL();
    EXPECT_EQ(ConfigTORVAL(nullptr), 0);
    EXPECT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    uint8_t atr[64] = {};
    uint16_t lg = 0;
    EXPECT_EQ(L_On(n_, atr, &lg), TOR_OK);
    uint16_t lg_atr = 0;
    etat_.assign(4, 0);
    banc_.oublier_commandes();
    return reconnaitre_atr(atr, &lg_atr);
  }
  Statut reconnaitre_atr(const uint8_t* atr, uint16_t* lg) { return reconnaissanceCarte(n_, atr, lg, etat_.data()); }
  // The fixture's model with a line replaced.
  std::string variante(const std::string& modele, const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/" + modele);
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / "variante.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }

  // A model of our own, written beside the variants.
  std::string ecrire(const std::string& nom, const std::string& texte) {
    const std::string chemin = dossier_ / nom;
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
  Octets etat_;
};

const std::string EFDIR_V2 = "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00";

TEST_F(Reconnaissance, each_card_gives_its_model_and_historical_bytes) {
  // CPS: model 12 and historical bytes 9, 11, 10; the issuer kept.
  EXPECT_EQ(reconnaitre("cps.modele"), TOR_OK);
  EXPECT_EQ(etat_, (Octets{12, 0x00, 0x90, 0x00}));
  EXPECT_EQ(lecteur(n_).G_sModeleCarte, 12);
  EXPECT_STREQ(lecteur_ccps(n_)->G_ucAlloc_IIN, "8025000001");
  EXPECT_STREQ(lecteur_ccps(n_)->G_ucAlloc_PIX, "0001");

  // Second generation: model 20 and historical bytes 2, 4, 1; the application's AID kept.
  EXPECT_EQ(reconnaitre("orbile2.modele"), TOR_OK);
  EXPECT_EQ(etat_, (Octets{20, 0x09, 0x90, 0x4B}));  // historical bytes 31 4B 09 EA 90 00
  EXPECT_EQ(lecteur(n_).G_sLgAIDCarte, sizeof AID_CARTE_ORBILE_2);
  EXPECT_EQ(Octets(lecteur(n_).G_sAIDCarte, lecteur(n_).G_sAIDCarte + 11),
            Octets(AID_CARTE_ORBILE_2, AID_CARTE_ORBILE_2 + 11));
}

TEST_F(Reconnaissance, a_directory_naming_both_applications_keeps_the_associated_card) {
  EXPECT_EQ(reconnaitre(variante("orbile2.modele", EFDIR_V2,
                                 "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 "
                                 "61 0A 4F 08 D2 50 00 00 02 43 43 53 50 00")),
            TOR_OK);
  EXPECT_EQ(etat_[0], 20);
  EXPECT_EQ(lecteur(n_).G_sLgAIDCarte, 8);
  EXPECT_EQ(Octets(lecteur(n_).G_sAIDCarte, lecteur(n_).G_sAIDCarte + 8),
            Octets(AID_CARTE_ASSOCIE, AID_CARTE_ASSOCIE + 8));
}

TEST_F(Reconnaissance, cards_that_are_not_recognised_leave_model_255) {
  const struct {
    const char* nom;
    std::string modele;
  } cas[] = {
      // A zero byte ends the directory's search before the application.
      {"zero_before_the_aid",
       variante("orbile2.modele", EFDIR_V2, "FICHIER 2F00 DONNEES 61 10 00 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50")},
      {"test_card", std::string(CARTES_SIMULEES) + "/essai.modele"},
      // A CPS card of another issuer.
      {"other_issuer", variante("cps.modele", "4F 08 80 25 00 00 01", "4F 08 80 25 00 00 02")},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    reconnaitre(c.modele);
    EXPECT_EQ(etat_[0], 255);
    EXPECT_EQ(lecteur(n_).G_sModeleCarte, 255);
  }
}

// A first-generation chip: its identification block (type word, mask version 0A), its
// fabrication zone at base - 50 (working zone 0100-0400, the application number, embedder 1,
// serial block ending 01 23 45 67) and the working zone of the rig's first-generation card.
std::string puce(uint16_t type, uint16_t appli, const std::string& historiques, uint8_t bits_controle = 0) {
  const uint16_t base = static_cast<uint16_t>(type - 8);
  uint8_t r[44] = {};
  r[1] = 0x04;
  r[5] = 0x01;
  r[24] = static_cast<uint8_t>(appli >> 8 | bits_controle);
  r[25] = static_cast<uint8_t>(appli);
  r[35] = 0x20;
  r[36] = 0x01, r[37] = 0x23, r[38] = 0x45, r[39] = 0x67;
  char ligne[300];
  int n = std::snprintf(ligne, sizeof ligne, "MEMOIRE %04X", base - 0x50);
  for (const uint8_t o : r) n += std::snprintf(ligne + n, sizeof ligne - static_cast<std::size_t>(n), " %02X", o);
  char type_puce[64];
  std::snprintf(type_puce, sizeof type_puce, "TYPE_PUCE 00 00 %02X %02X 00 00 0A 00", type >> 8, type & 0xFF);
  return "SCOT\nATR 3B 65 00 00 " + historiques + "\nCLASSE BC\nCLASSE 00\n" + type_puce + "\n" + ligne + "\n";
}

TEST_F(Reconnaissance, the_first_generation_chip_gives_its_model_and_its_fabrication_zone) {
  const struct {
    uint16_t type;
    const char* h0;
    uint8_t modele;
    const char* nom;
  } cas[] = {
      {0x1900, "20", 1, "SCOT_300"}, {0x2188, "20", 2, "SCOT_400"}, {0x20A0, "20", 4, "IGEA_340"},
      {0x2120, "A3", 5, "IGEA_440"}, {0x2120, "A4", 6, "IGEA_440B"}, {0x2120, "20", 3, "SCOT_XXX"},
      {0x0508, "20", 3, "SCOT_XXX"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    essai::capture().lignes.clear();
    EXPECT_EQ(reconnaitre(ecrire("puce.modele", puce(c.type, 0x3F85, std::string(c.h0) + " 09 69 90 00"))), TOR_OK);
    EXPECT_EQ(etat_, (Octets{c.modele, 0x69, 0x00, 0x09}));
    EXPECT_TRUE(trace(std::string("INFO = Type de carte : ") + c.nom));
    const LecteurSCOT& l = *lecteur_scot(n_);
    EXPECT_EQ(l.G_sAdrFond, c.type - 8);
    EXPECT_EQ(l.G_sVersMasque, 0x0A);
    EXPECT_EQ(l.G_sAdrDebZT, 0x0100);
    EXPECT_EQ(l.G_sAdrFinZT, 0x0400);
    EXPECT_EQ(l.G_sNumAppli, 0x3F85u);
    EXPECT_EQ(l.G_sNumEncarteur, 1);
    // Outside application 3FB9 the serial number takes bits of the application number.
    EXPECT_EQ(Octets(l.G_sNumSerieHexa, l.G_sNumSerieHexa + 4), (Octets{0x02, 0x89, 0x1A, 0x2B}));
  }
  // Only the chip's two commands went to the card: its type, then its fabrication zone.
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"BC C0 00 00 08", "BC B0 04 B0 2C"}));
}

TEST_F(Reconnaissance, first_generation_cards_that_are_refused_say_why) {
  const struct {
    const char* nom;
    std::string modele;
    Statut resultat;
    uint8_t octet0;
    const char* trace;
  } cas[] = {
      {"accepted_application", puce(0x1900, 0x3F92, "20 09 69 90 00"), TOR_OK, 1, nullptr},
      {"test_card_3F98", puce(0x1900, 0x3F98, "20 09 69 90 00"), TOR_CARTE_NON_RECONNUE, 255,
       "Carte de test avec num\xE9ro d'appli 3F98"},
      {"test_card_3FB9", puce(0x1900, 0x3FB9, "20 09 69 90 00"), TOR_CARTE_NON_RECONNUE, 255,
       "Carte de test avec num\xE9ro d'appli 0x3FB9"},
      {"other_application", puce(0x1900, 0x3F90, "20 09 69 90 00"), TOR_CARTE_NON_RECONNUE, 255, nullptr},
      {"blank_card", puce(0x1900, 0x3F85, "20 09 20 90 00"), TOR_CARTE_VIERGE, 255, "carte vierge"},
      {"out_of_service", puce(0x1900, 0x3F85, "20 09 6A 90 81"), TOR_CARTE_6A81, 255, nullptr},
      {"6A_without_81", puce(0x1900, 0x3F85, "20 09 6A 90 00"), TOR_OK, 1, nullptr},
      {"control_bits_set", puce(0x1900, 0x3F85, "20 09 69 90 00", 0x40), TOR_ERR_NUMSERIE, 255,
       "Erreur lors de la lecture de la zone de fabrication"},
      {"no_identification_block", "SCOT\nATR 3B 65 00 00 20 09 69 90 00\nCLASSE BC\n", TOR_ERR_NUMSERIE, 255,
       "Erreur lors de la lecture de la zone de fabrication"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    essai::capture().lignes.clear();
    EXPECT_EQ(reconnaitre(ecrire("puce.modele", c.modele)), c.resultat);
    EXPECT_EQ(etat_[0], c.octet0);
    EXPECT_EQ(lecteur(n_).G_sModeleCarte, c.octet0);
    if (c.trace != nullptr) {
      EXPECT_TRUE(trace(c.trace));
    }
    if (c.resultat == TOR_CARTE_NON_RECONNUE || c.resultat == TOR_ERR_NUMSERIE) {
      EXPECT_EQ(lecteur_scot(n_)->G_sAdrFond, 0xFFFF);
      EXPECT_EQ(lecteur_scot(n_)->G_sVersMasque, 0xFFFF);
    }
    // A first-generation verdict stops recognition: no other kind of card is tried.
    if (c.resultat != TOR_OK) {
      EXPECT_EQ(banc_.commandes().back().rfind("BC", 0), 0u);
    }
  }
}

// A card whose answer to reset names the second-generation card (historical bytes 80 65 09 EA 90
// 00) and whose directory does not name its application.
const std::string ATR_V2 = "ATR 3B 6A 00 00 80 65 09 EA 90 00 00 00 00 00";
const std::string REPERTOIRE_ORBILE2 = "61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00";
const std::string FORCAGE = "FORCAGE A0 00 00 02 43 4F 52 42 49 4C 45 32 REPERTOIRE ";
std::string carte_v2(const std::string& lignes) {
  return "ORBILE2\n" + ATR_V2 + "\nCLASSE 00\nFICHIER 2F00 DONNEES 61 0A 4F 08 A0 00 00 00 03 10 00 01\n" + lignes;
}
const std::vector<std::string> UN_TEST_V2 = {"00 A4 02 04 02 2F 00", "00 C0 00 00 0A", "00 B0 00 00 0C"};

TEST_F(Reconnaissance, a_second_generation_answer_to_reset_forces_the_applet_then_resets_the_card) {
  const std::string applet = "00 A4 04 00 0C A0 00 00 02 43 4F 52 42 49 4C 45 32";
  const struct {
    const char* nom;
    std::string modele;
    Statut resultat;
    Octets etat;
    std::vector<std::vector<std::string>> suite;  // the commands, test by test
    bool reset;
  } cas[] = {
      // The forced applet shows the application: recognised at the second test.
      {"forced", carte_v2(FORCAGE + REPERTOIRE_ORBILE2), TOR_OK, {20, 0x09, 0x90, 0x65},
       {UN_TEST_V2, {applet}, {"00 A4 02 04 02 2F 00", "00 C0 00 00 0A", "00 B0 00 00 11"}}, false},
      // Nothing shows it: forced, tested, reset, tested, in that order.
      {"never", carte_v2(""), TOR_OK, {255, 0, 0, 0}, {UN_TEST_V2, {applet}, UN_TEST_V2, UN_TEST_V2}, true},
      // A card that answers 6A 81 to everything: 0x823 at each test.
      {"out_of_service", carte_v2("HORS_SERVICE 6A 81\n"), TOR_SANS_APPLICATION_6A81, {255, 0, 0, 0},
       {{"00 A4 02 04 02 2F 00"}, {applet}, {"00 A4 02 04 02 2F 00"}, {"00 A4 02 04 02 2F 00"}}, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    essai::capture().lignes.clear();
    EXPECT_EQ(reconnaitre(ecrire("v2.modele", c.modele)), c.resultat);
    EXPECT_EQ(etat_, c.etat);
    std::vector<std::string> attendu;
    for (const auto& t : c.suite) attendu.insert(attendu.end(), t.begin(), t.end());
    EXPECT_EQ(banc_.commandes(), attendu);
    EXPECT_TRUE(trace("INFO = ATR CARTE ORBILE 2"));
    EXPECT_TRUE(trace("Patch selection : "));
    EXPECT_EQ(trace("Reset Carte : 00000000H"), c.reset);
  }
  // The same card through the exported power-on: not recognised.
  uint8_t etat[4] = {};
  EXPECT_EQ(C_Mst(n_, etat, nullptr), TOR_CARTE_NON_RECONNUE);
}

TEST_F(Reconnaissance, the_second_generation_test_reads_6A_81_from_the_historical_bytes) {
  reconnaitre("orbile2.modele");
  const struct {
    Octets historiques;
    Statut resultat;
    Octets etat;
  } cas[] = {
      {{0x80, 0x4F, 0x6A, 0xA0, 0x81}, TOR_CARTE_6A81, {255, 0x6A, 0x81, 0x4F}},
      {{0x80, 0x4F, 0x6A, 0xA0, 0x00}, TOR_OK, {20, 0x6A, 0x00, 0x4F}},
  };
  for (const auto& c : cas) {
    Octets etat = {255, 0, 0, 0};
    Octets h = c.historiques;
    h.resize(16, 0);
    EXPECT_EQ(TestCarteORBILE2(n_, h.data(), etat.data()), c.resultat);
    EXPECT_EQ(etat, c.etat);
  }
}

TEST_F(Reconnaissance, a_cps_card_left_in_another_directory_is_found_from_the_master_file) {
  const struct {
    const char* nom;
    uint16_t repertoire;
    bool amo;
  } cas[] = {
      {"directory_without_2F00", 0x7F02, false},
      // The health-insurance directory answers first: traced, and read again from the master file.
      {"health_insurance_directory", 0x7F01, true},
  };
  const std::string modele = variante("cps.modele", "FICHIER 7F01\n", "FICHIER 7F01\nFICHIER 7F02\n");
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    reconnaitre(modele);
    // The card moved to the directory without a power-on, then recognised from its answer to reset.
    uint8_t attente = 0;
    ASSERT_EQ(SelectCCPS(n_, c.repertoire, &attente), TOR_OK);
    essai::capture().lignes.clear();
    banc_.oublier_commandes();
    const uint8_t atr[33] = {0x3B, 0x3D, 0x11, 0x00, 0x80, 0x00, 0x12, 0x25, 0x00, 0x64, 0x80,
                             0x00, 0x00, 0x00, 0x00, 0x90, 0x00};
    uint16_t lg = 0;
    EXPECT_EQ(reconnaitre_atr(atr, &lg), TOR_OK);
    EXPECT_EQ(etat_[0], 12);
    EXPECT_EQ(lg, 17);
    EXPECT_TRUE(trace("Master File (mode IAS)"));
    EXPECT_EQ(trace("EF_DIRAmo a \xE9t\xE9 selectionn\xE9"), c.amo);
    const std::vector<std::string> commandes = banc_.commandes();
    ASSERT_GE(commandes.size(), 3u);
    // The second-generation test's select (refused), then the CPS card's own directory first.
    EXPECT_EQ(commandes[0], "00 A4 02 04 02 2F 00");
    EXPECT_EQ(commandes[1], "A0 A4 00 00 02 2F 00");
    EXPECT_EQ(std::count(commandes.begin(), commandes.end(), "A0 A4 00 00 02 3F 00"), 1);
  }
}

TEST(InformationsFichier, the_control_information_gives_the_value_of_a_tag) {
  const struct {
    const char* nom;
    Octets fcp;
    uint8_t tag;
    Octets valeur;
  } cas[] = {
      {"size_first", {0x62, 0x08, 0x80, 0x02, 0x01, 0x2C, 0x83, 0x02, 0x2F, 0x00}, 0x80, {0x01, 0x2C}},
      // Each element is stepped over whole: its tag, its length byte, its value.
      {"after_others",
       {0x62, 0x11, 0x82, 0x01, 0x01, 0x83, 0x02, 0x2F, 0x00, 0xA5, 0x03, 0x01, 0x02, 0x03, 0x80, 0x02, 0x00, 0x1A},
       0x80, {0x00, 0x1A}},
      {"identifier", {0x62, 0x08, 0x80, 0x02, 0x01, 0x2C, 0x83, 0x02, 0x2F, 0x00}, 0x83, {0x2F, 0x00}},
      {"absent", {0x62, 0x04, 0x83, 0x02, 0x2F, 0x00}, 0x80, {}},
      {"not_a_62_template", {0x6F, 0x04, 0x80, 0x02, 0x00, 0x10}, 0x80, {}},
      {"empty_template", {0x62, 0x00, 0x80, 0x02, 0x00, 0x10}, 0x80, {}},
      {"unknown_element_first", {0x62, 0x08, 0x99, 0x02, 0x00, 0x00, 0x80, 0x02, 0x00, 0x10}, 0x80, {}},
      // An element that runs past the template's length, or past the answer.
      {"past_the_template", {0x62, 0x03, 0x80, 0x02, 0x00, 0x10}, 0x80, {}},
      {"past_the_answer", {0x62, 0x06, 0x80, 0x04, 0x00, 0x10}, 0x80, {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    uint8_t valeur[256];
    std::memset(valeur, 0xEE, sizeof valeur);
    const uint16_t lg = LectureFCP(c.fcp.data(), static_cast<uint16_t>(c.fcp.size()), c.tag, valeur);
    EXPECT_EQ(Octets(valeur, valeur + lg), c.valeur);
  }
  for (const std::string& g :
       thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/informations_fichier_fuzz"))
    informations_fichier_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

}  // namespace
}  // namespace carte

namespace carte {
namespace {

class PowerOn : public Reconnaissance {
 protected:
  void demarrer(const std::string& modele) {
    ASSERT_TRUE(banc_.inserer(modele));
    FinTORVAL();
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
  }
};

TEST_F(PowerOn, c_mst_gives_each_cards_state_and_refuses_the_unknown_card) {
  const struct {
    const char* modele;
    Statut resultat;
    Octets etat;
  } cas[] = {
      {"cps.modele", TOR_OK, {12, 0x00, 0x90, 0x00}},
      {"scot300.modele", TOR_OK, {1, 0x69, 0x00, 0x09}},
      {"orbile2.modele", TOR_OK, {20, 0x09, 0x90, 0x4B}},
      {"essai.modele", TOR_CARTE_NON_RECONNUE, {255, 0, 0, 0}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.modele);
    demarrer(c.modele);
    Octets etat(4, 0xAA);
    EXPECT_EQ(C_Mst(n_, etat.data(), nullptr), c.resultat);
    EXPECT_EQ(etat, c.etat);
    EXPECT_EQ(lecteur(n_).G_sLgAtrCarte != 0, c.resultat == TOR_OK);
    EXPECT_EQ(lecteur(n_).G_sFlagOn, c.resultat == TOR_OK ? 1 : 0);
    // Powered on again by the layer with the same card: the recorded state comes back.
    etat.assign(4, 0xAA);
    EXPECT_EQ(C_Mst(n_, etat.data(), nullptr), c.resultat);
    EXPECT_EQ(etat, c.etat);
  }
  EXPECT_EQ(C_Mst(n_, nullptr, nullptr), TOR_ERR_PARAM);
  FinTORVAL();
  uint8_t etat[4];
  EXPECT_EQ(C_Mst(1, etat, nullptr), TOR_NON_INIT);
}

TEST_F(PowerOn, c_memecarte_tells_a_swap_from_a_reinsertion) {
  demarrer("cps.modele");
  uint8_t etat[4] = {};
  ASSERT_EQ(C_Mst(n_, etat, nullptr), TOR_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(lecteur(n_).G_sTabNumSerie), "00000000000012567890");
  uint8_t change = 0xAA;
  EXPECT_EQ(C_MemeCarte(n_, &change), TOR_OK);
  EXPECT_EQ(change, 0);

  // The same card taken out and put back.
  banc_.signaler(SIGUSR1);
  banc_.signaler(SIGUSR2);
  change = 0xAA;
  EXPECT_EQ(C_MemeCarte(n_, &change), TOR_OK);
  EXPECT_EQ(change, 0);

  // Another card of another serial number.
  ASSERT_TRUE(banc_.inserer(variante("cps.modele", "81 05 12 34 56 78 90", "81 05 12 99 88 77 66")));
  change = 0xAA;
  EXPECT_EQ(C_MemeCarte(n_, &change), TOR_OK);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(C_MemeCarte(n_, nullptr), TOR_ERR_PARAM);
}

}  // namespace
}  // namespace carte
