// The exported card functions on the simulated cards in a reader of our reader-access manager
// stand-in: their common checks (layer not started, missing or out-of-range arguments, a card of
// another kind), the card powered on and off with its module, and each family reaching its card.
#include "api_cartes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "essai_carte.h"
#include "orbile1.h"
#include "scot.h"
#include "support_test.h"
#include "utilitaires_carte.h"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

// One row of a table of calls: the function is wrapped so that the reader number is its one
// remaining argument, which lets functions of very different signatures be run by the same loop in
// verifier().
struct Appel {
  // Printed when the row fails; several rows may call the same function, so it also tells which
  // argument was varied.
  const char* nom;
  std::function<uint16_t(uint16_t)> faire;
  // The whole 16-bit status is compared, high byte included.
  Statut attendu;
};

// Common ground of the tests: a test calls demarrer() with a card model, then powers the card on
// itself through M_Mst, so that the power-on status can be checked too. The tests work on the
// process-wide state of the layer, which is why demarrer() and TearDown() both end it.
class ApiCartes : public ::testing::Test {
 protected:
  void SetUp() override { essai::remplacer_dossier_personnel(maison_.chemin().c_str()); }
  // Runs before the members are destroyed, so the layer is ended while the simulated reader, the
  // trace capture and the temporary folder still exist. Keep FinTORVAL in front of the folder
  // call: the layer then finishes with the same folder it ran with.
  void TearDown() override {
    FinTORVAL();
    essai::remplacer_dossier_personnel(nullptr);
  }
  // A fresh layer with the card of the model in its reader (not powered yet).
  void demarrer(const std::string& modele) {
    // The card is in the reader before the layer starts. The ASSERT macros return from the
    // function they stand in, which is why this helper returns void.
    ASSERT_TRUE(banc_.inserer(modele));
    // Lets a test call demarrer() a second time with another card: the earlier layer is ended, and
    // ConfigTORVAL starts from nothing. On the first call there is no layer to end, which
    // FinTORVAL accepts.
    FinTORVAL();
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    // Writes the reader number into n_; the calls of the test use it from here on, and a second
    // demarrer() replaces it.
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
  }
  // Builds a card that differs from a stock model in one place: the first occurrence of avant
  // becomes apres, and the path of the written copy is returned for demarrer(). Each call writes
  // the same file name, so a test has one variant at a time. A text not found fails the test with
  // that text in the message.
  std::string variante(const std::string& modele, const std::string& avant, const std::string& apres) {
    std::string texte = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/" + modele);
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    // Without this guard, replace() at npos would throw std::out_of_range and hide the clearer
    // message of the check above.
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = maison_ / "variante.modele";
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }
  uint8_t etat_lecteur() {
    // A starting value that is not the powered state 3, so that 3 can come only from L_Etat.
    uint8_t etat = 0xAA;
    EXPECT_EQ(L_Etat(n_, &etat), TOR_OK);
    return etat;
  }
  // Counts captured lines, not occurrences: a line that holds the text twice counts once. The
  // capture is a member of the fixture, so lines traced while the card was being powered on are
  // counted as well.
  std::size_t lignes_contenant(const std::string& texte) const {
    std::size_t n = 0;
    // The comparison is a bool and adds 0 or 1.
    for (const auto& l : essai::capture().lignes) n += l.texte.find(texte) != std::string::npos;
    return n;
  }
  // Runs the rows in order on one reader, so what a call changes is still there for the next.
  // EXPECT rather than ASSERT: a failing row does not stop the others from being tried.
  static void verifier(uint16_t n, const std::vector<Appel>& appels) {
    for (const Appel& a : appels) EXPECT_EQ(a.faire(n), a.attendu) << a.nom;
  }

  thelvane::test::DossierTemporaire maison_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
};

// Outputs large enough for every function.
struct Sorties {
  // Shared by the calls as input and output, cut by offsets. The cryptogram needs the most room:
  // its data at 0 and up to 256 bytes of answer from 256 fill exactly 512.
  uint8_t octets[512] = {};
  uint16_t mot = 0;
  uint64_t appli = 0;
  T_TORVAL_Gen gen{};
  T_TORVAL_IdentPS ident{};
  T_TORVAL_InfoCarte info{};
  // These two lists would be allocated with malloc by a successful reading and would then have to
  // be freed. The table is run only where the calls are refused, so they stay null.
  T_TORVAL_SitExe* sit_exe = nullptr;
  T_TORVAL_SitFact* sit_fact = nullptr;
  T_TORVAL_Cplc cplc{};
  char texte[64] = {};
  // A request for zone type 51, chaining value 0, rank 0, unpacked with "4N" (options bit 0) into
  // the 64 bytes of texte. It points into its own object, so a copied Sorties would still write
  // into the first one's buffer; pass it by reference.
  T_TORVAL_RequeteZone zone{51, 0, 0, 0, 0, 1, "4N", texte, sizeof texte};
};

// Every card function, called with valid arguments.
std::vector<Appel> toutes_les_fonctions(Sorties& o, Statut attendu) {
  // Plain pointers, so that the [=] lambdas copy an address and not the buffers. The [&] lambdas
  // refer to the caller's object itself. Either way the Sorties must outlive the returned table.
  uint8_t* b = o.octets;
  uint16_t* m = &o.mot;
  // The rows share one expected status, so M_Off, which answers 0 where the others answer 0x60,
  // has to be checked apart. The arguments are valid throughout: the status then comes from the
  // state of the layer or the card and not from an argument check.
  return {
      {"C_Mst", [=](uint16_t n) { return C_Mst(n, b, nullptr); }, attendu},
      {"C_MemeCarte", [=](uint16_t n) { return C_MemeCarte(n, b); }, attendu},
      {"C_Off", [=](uint16_t n) { return C_Off(n); }, attendu},
      {"C_Atr", [=](uint16_t n) { return C_Atr(n, b, m); }, attendu},
      {"C_Me1Me2", [=](uint16_t n) { return C_Me1Me2(n, m); }, attendu},
      {"C_NumEncar", [=](uint16_t n) { return C_NumEncar(n, m); }, attendu},
      {"C_NumSerie", [=](uint16_t n) { return C_NumSerie(n, b, 0); }, attendu},
      {"M_Mst", [=](uint16_t n) { return M_Mst(n, nullptr); }, attendu},
      {"M_InfoGen", [&](uint16_t n) { return M_InfoGen(n, &o.gen); }, attendu},
      {"M_TypeCarte", [=](uint16_t n) { return M_TypeCarte(n, m); }, attendu},
      {"CPS_Code", [=](uint16_t n) { return CPS_Code(n, 1, 4, b); }, attendu},
      {"CPS_Lecture_IdentPS", [&](uint16_t n) { return CPS_Lecture_IdentPS(n, &o.ident); }, attendu},
      {"CPS_Lecture_InfoCarte", [&](uint16_t n) { return CPS_Lecture_InfoCarte(n, &o.info); }, attendu},
      {"CPS_Lecture_SitExe", [&](uint16_t n) { return CPS_Lecture_SitExe(n, m, &o.sit_exe); }, attendu},
      {"CPS_Lecture_SitFact", [&](uint16_t n) { return CPS_Lecture_SitFact(n, m, &o.sit_fact); }, attendu},
      {"OB2_MseRestore", [=](uint16_t n) { return OB2_MseRestore(n, 3); }, attendu},
      {"OB2_MseSet", [=](uint16_t n) { return OB2_MseSet(n, 0x41, 0xA4, b); }, attendu},
      {"OB2_InternalAuthenticate", [=](uint16_t n) { return OB2_InternalAuthenticate(n, b, nullptr, 0, m, b + 16); },
       attendu},
      {"OB2_PsoComputeCryptographicChecksum", [=](uint16_t n) { return OB2_PsoComputeCryptographicChecksum(n, b, 8); },
       attendu},
      {"OB2_NumSerieLogique", [=](uint16_t n) { return OB2_NumSerieLogique(n, b); }, attendu},
      {"OB2_NumSeriePhysique", [=](uint16_t n) { return OB2_NumSeriePhysique(n, b); }, attendu},
      {"OB2_TypeCarte", [=](uint16_t n) { return OB2_TypeCarte(n, b); }, attendu},
      {"OB2_LectCPLC", [&](uint16_t n) { return OB2_LectCPLC(n, &o.cplc); }, attendu},
      {"OB2_Select", [=](uint16_t n) { return OB2_Select(n, 2, 0x0C, 2, b, nullptr); }, attendu},
      {"OB2_ReadBinary", [=](uint16_t n) { return OB2_ReadBinary(n, 0, 8, b); }, attendu},
      {"OB2_GetDataSDO", [=](uint16_t n) { return OB2_GetDataSDO(n, b, m, b + 16); }, attendu},
      {"SCOT_AdrFond", [=](uint16_t n) { return SCOT_AdrFond(n, m); }, attendu},
      {"SCOT_Alea", [=](uint16_t n) { return SCOT_Alea(n, b); }, attendu},
      {"SCOT_NumAppli", [&](uint16_t n) { return SCOT_NumAppli(n, &o.appli, o.octets); }, attendu},
      {"SCOT_Cache", [=](uint16_t n) { return SCOT_Cache(n, 2, b); }, attendu},
      {"SCOT_Certificat", [=](uint16_t n) { return SCOT_Certificat(n, b, 648); }, attendu},
      {"SCOT_PresenteCle", [=](uint16_t n) { return SCOT_PresenteCle(n, 2, b); }, attendu},
      {"SCOT_Ecriture", [=](uint16_t n) { return SCOT_Ecriture(n, 0x0100, b); }, attendu},
      {"SCOT_Effacement", [=](uint16_t n) { return SCOT_Effacement(n, 0x0100, 0x0108); }, attendu},
      {"SCOT_LectureCarte", [=](uint16_t n) { return SCOT_LectureCarte(n, 0x0100, 8, b); }, attendu},
      {"SCOT_Lecture", [=](uint16_t n) { return SCOT_Lecture(n, 0x0100, 1, b); }, attendu},
      {"SCOT_Resultat", [=](uint16_t n) { return SCOT_Resultat(n, b); }, attendu},
      {"SCOT_ValidationMot", [=](uint16_t n) { return SCOT_ValidationMot(n, 0x0100); }, attendu},
      {"SCOT_ValidationCle", [=](uint16_t n) { return SCOT_ValidationCle(n); }, attendu},
      {"SCOT_Verrous", [=](uint16_t n) { return SCOT_Verrous(n, b); }, attendu},
      {"SCOT_VersMasque", [=](uint16_t n) { return SCOT_VersMasque(n, m); }, attendu},
      {"SCOT_ControleCache", [=](uint16_t n) { return SCOT_ControleCache(n, b); }, attendu},
      {"V1_Premiere", [&](uint16_t n) { return V1_Premiere(n, 2, &o.zone); }, attendu},
      {"V1_Suivante", [&](uint16_t n) { return V1_Suivante(n, 2, &o.zone); }, attendu},
      {"V1_Lecture", [&](uint16_t n) { return V1_Lecture(n, &o.zone); }, attendu},
      {"V1_Signature", [=](uint16_t n) { return V1_Signature(n, b, 9, b + 64, m); }, attendu},
      {"V1_Cle", [=](uint16_t n) { return V1_Cle(n, 1, b, 0, 0); }, attendu},
      {"V1_InitTabMat", [=](uint16_t n) { return V1_InitTabMat(n); }, attendu},
      {"V2_AuthentificationOffline", [=](uint16_t n) { return V2_AuthentificationOffline(n, b, b + 8); }, attendu},
      {"V2_CalculerCryptogramme",
       [=](uint16_t n) { return V2_CalculerCryptogramme(n, 256, "CLE-SIGN", b, 8, b + 256, m); }, attendu},
      {"V2_LectureCleMere", [=](uint16_t n) { return V2_LectureCleMere(n, "AUT-ASYM", b, m); }, attendu},
      {"V2_SelectFichierEFOrbile1", [=](uint16_t n) { return V2_SelectFichierEFOrbile1(n); }, attendu},
      {"V2_MemFichierEFOrbile1", [=](uint16_t n) { return V2_MemFichierEFOrbile1(n); }, attendu},
      {"V2_ControleCacheEFOrbile1", [=](uint16_t n) { return V2_ControleCacheEFOrbile1(n, b); }, attendu},
      {"V2_NumAppliEFOrbile1", [&](uint16_t n) { return V2_NumAppliEFOrbile1(n, &o.appli); }, attendu},
  };
}

// The state check comes before everything else in the common shape. M_Off is the exception, since
// stopping a layer that is not started counts as done. SCOT_Certificat, though offered before the
// start, is expected to give 0x60 here as well.
TEST_F(ApiCartes, before_the_layer_starts_every_card_function_answers_0x60_and_m_off_0) {
  Sorties o;
  // No demarrer() here: the layer is ended explicitly, so the test does not depend on what ran
  // before it.
  FinTORVAL();
  // Reader 1 is written out because no L_Init has given a number.
  verifier(1, toutes_les_fonctions(o, TOR_NON_INIT));
  EXPECT_EQ(M_Off(1), TOR_OK);
  // These CPS functions are not in the table. A length of 0 with a null code is passed to the
  // first, and the state of the layer still decides the answer.
  EXPECT_EQ(CPS_ChargementCache(1, 0, 0, nullptr), TOR_NON_INIT);
  EXPECT_EQ(CPS_ControleCache(1, o.octets), TOR_NON_INIT);
  EXPECT_EQ(CPS_ControleAccess(1, o.octets), TOR_NON_INIT);
}

// The card is a CPS card, yet the functions of the patient cards must answer 0x65 too and not the
// 0x60 of a module that holds no card. That fixes the order: arguments first, then the module's
// check.
TEST_F(ApiCartes, missing_or_out_of_range_arguments_answer_0x65_before_anything_is_sent) {
  demarrer("cps.modele");
  ASSERT_EQ(M_Mst(n_, nullptr), TOR_OK);
  // Forgets what powering on sent, so the list examined at the end holds only what the calls of
  // the table send.
  banc_.oublier_commandes();
  uint8_t b[512] = {};
  uint16_t m = 0;
  uint64_t appli = 0;
  // Limits are tried just outside their range: readings of 0 and 257 bytes (1 to 256 allowed),
  // signatures of 8 and 65 (9 to 64), key reference 257 (0 to 256), a 9-character object name (8
  // at most). Some pointers depend on other arguments: OB2_Select needs an answer buffer with P2
  // 04 but not with 0C. The second value is optional for OB2_InternalAuthenticate, whose row lacks
  // the length instead, and required for V2_AuthentificationOffline.
  const std::vector<Appel> appels = {
      {"C_Mst", [&](uint16_t n) { return C_Mst(n, nullptr, nullptr); }, TOR_ERR_PARAM},
      {"C_MemeCarte", [&](uint16_t n) { return C_MemeCarte(n, nullptr); }, TOR_ERR_PARAM},
      {"C_Atr sans ATR", [&](uint16_t n) { return C_Atr(n, nullptr, &m); }, TOR_ERR_PARAM},
      {"C_Atr sans longueur", [&](uint16_t n) { return C_Atr(n, b, nullptr); }, TOR_ERR_PARAM},
      {"C_Me1Me2", [&](uint16_t n) { return C_Me1Me2(n, nullptr); }, TOR_ERR_PARAM},
      {"C_NumEncar", [&](uint16_t n) { return C_NumEncar(n, nullptr); }, TOR_ERR_PARAM},
      // A missing serial-number output answers 0x60, as the callers know it.
      {"C_NumSerie", [&](uint16_t n) { return C_NumSerie(n, nullptr, 0); }, TOR_NON_INIT},
      {"M_InfoGen", [&](uint16_t n) { return M_InfoGen(n, nullptr); }, TOR_ERR_PARAM},
      {"M_TypeCarte", [&](uint16_t n) { return M_TypeCarte(n, nullptr); }, TOR_ERR_PARAM},
      {"CPS_Code", [&](uint16_t n) { return CPS_Code(n, 1, 4, nullptr); }, TOR_ERR_PARAM},
      {"CPS_Lecture_IdentPS", [&](uint16_t n) { return CPS_Lecture_IdentPS(n, nullptr); }, TOR_ERR_PARAM},
      {"CPS_Lecture_InfoCarte", [&](uint16_t n) { return CPS_Lecture_InfoCarte(n, nullptr); }, TOR_ERR_PARAM},
      {"CPS_Lecture_SitExe", [&](uint16_t n) { return CPS_Lecture_SitExe(n, &m, nullptr); }, TOR_ERR_PARAM},
      {"CPS_Lecture_SitFact", [&](uint16_t n) { return CPS_Lecture_SitFact(n, nullptr, nullptr); }, TOR_ERR_PARAM},
      {"OB2_MseSet", [&](uint16_t n) { return OB2_MseSet(n, 0x41, 0xA4, nullptr); }, TOR_ERR_PARAM},
      {"OB2_InternalAuthenticate",
       [&](uint16_t n) { return OB2_InternalAuthenticate(n, b, nullptr, 0, nullptr, b + 16); }, TOR_ERR_PARAM},
      {"OB2_PsoComputeCryptographicChecksum",
       [&](uint16_t n) { return OB2_PsoComputeCryptographicChecksum(n, nullptr, 8); }, TOR_ERR_PARAM},
      {"OB2_NumSerieLogique", [&](uint16_t n) { return OB2_NumSerieLogique(n, nullptr); }, TOR_ERR_PARAM},
      {"OB2_LectCPLC", [&](uint16_t n) { return OB2_LectCPLC(n, nullptr); }, TOR_ERR_PARAM},
      {"OB2_Select sans identifiant", [&](uint16_t n) { return OB2_Select(n, 2, 0x0C, 2, nullptr, b); }, TOR_ERR_PARAM},
      {"OB2_Select FCI sans place", [&](uint16_t n) { return OB2_Select(n, 2, 0x04, 2, b, nullptr); }, TOR_ERR_PARAM},
      {"OB2_ReadBinary 0", [&](uint16_t n) { return OB2_ReadBinary(n, 0, 0, b); }, TOR_ERR_PARAM},
      {"OB2_ReadBinary 257", [&](uint16_t n) { return OB2_ReadBinary(n, 0, 257, b); }, TOR_ERR_PARAM},
      {"OB2_GetDataSDO", [&](uint16_t n) { return OB2_GetDataSDO(n, b, nullptr, b); }, TOR_ERR_PARAM},
      {"SCOT_AdrFond", [&](uint16_t n) { return SCOT_AdrFond(n, nullptr); }, TOR_ERR_PARAM},
      {"SCOT_NumAppli", [&](uint16_t n) { return SCOT_NumAppli(n, &appli, nullptr); }, TOR_ERR_PARAM},
      {"SCOT_Cache genre 3", [&](uint16_t n) { return SCOT_Cache(n, 3, b); }, TOR_ERR_PARAM},
      {"SCOT_Certificat", [&](uint16_t n) { return SCOT_Certificat(n, nullptr, 648); }, TOR_ERR_PARAM},
      {"SCOT_Lecture", [&](uint16_t n) { return SCOT_Lecture(n, 0x0100, 1, nullptr); }, TOR_ERR_PARAM},
      {"SCOT_ControleCache", [&](uint16_t n) { return SCOT_ControleCache(n, nullptr); }, TOR_ERR_PARAM},
      {"V1_Lecture", [&](uint16_t n) { return V1_Lecture(n, nullptr); }, TOR_ERR_PARAM},
      {"V1_Premiere", [&](uint16_t n) { return V1_Premiere(n, 2, nullptr); }, TOR_ERR_PARAM},
      {"V1_Signature 8", [&](uint16_t n) { return V1_Signature(n, b, 8, b + 64, &m); }, TOR_ERR_PARAM},
      {"V1_Signature 65", [&](uint16_t n) { return V1_Signature(n, b, 65, b + 64, &m); }, TOR_ERR_PARAM},
      {"V1_Signature sans longueur", [&](uint16_t n) { return V1_Signature(n, b, 9, b + 64, nullptr); }, TOR_ERR_PARAM},
      {"V1_Cle", [&](uint16_t n) { return V1_Cle(n, 1, nullptr, 0, 0); }, TOR_ERR_PARAM},
      {"V2_AuthentificationOffline", [&](uint16_t n) { return V2_AuthentificationOffline(n, b, nullptr); },
       TOR_ERR_PARAM},
      {"V2_CalculerCryptogramme reference 257",
       [&](uint16_t n) { return V2_CalculerCryptogramme(n, 257, "CLE-SIGN", b, 8, b + 256, &m); }, TOR_ERR_PARAM},
      {"V2_CalculerCryptogramme nom vide",
       [&](uint16_t n) { return V2_CalculerCryptogramme(n, 256, "", b, 8, b + 256, &m); }, TOR_ERR_PARAM},
      {"V2_CalculerCryptogramme nom de 9",
       [&](uint16_t n) { return V2_CalculerCryptogramme(n, 256, "CLE-SIGNE", b, 8, b + 256, &m); }, TOR_ERR_PARAM},
      {"V2_CalculerCryptogramme 0 octet",
       [&](uint16_t n) { return V2_CalculerCryptogramme(n, 256, "CLE-SIGN", b, 0, b + 256, &m); }, TOR_ERR_PARAM},
      {"V2_CalculerCryptogramme 257 octets",
       [&](uint16_t n) { return V2_CalculerCryptogramme(n, 256, "CLE-SIGN", b, 257, b + 256, &m); }, TOR_ERR_PARAM},
      {"V2_LectureCleMere", [&](uint16_t n) { return V2_LectureCleMere(n, "AUT-ASYM", b, nullptr); }, TOR_ERR_PARAM},
      {"V2_ControleCacheEFOrbile1", [&](uint16_t n) { return V2_ControleCacheEFOrbile1(n, nullptr); }, TOR_ERR_PARAM},
      {"V2_NumAppliEFOrbile1", [&](uint16_t n) { return V2_NumAppliEFOrbile1(n, nullptr); }, TOR_ERR_PARAM},
  };
  verifier(n_, appels);
  // A refused argument must not reach the card; a single command from one of the rows would show
  // here.
  EXPECT_TRUE(banc_.commandes().empty());
  EXPECT_EQ(lignes_contenant("parametre usLongueur incorrect (usLongueur = 9 ou > 256)"), 2u);
}

// Two different refusals must stay apart. Functions open to several kinds of card answer 0x23 when
// no kind is recognised, while those tied to one module answer 0x60 because that module holds
// nothing. V1_Premiere and V1_Cle share a prefix but fall on different sides: the key function
// belongs to the first-generation card alone.
TEST_F(ApiCartes, a_card_that_was_not_recognised_gives_0x23_and_other_kinds_0x60) {
  demarrer("essai.modele");
  // An expected failure, so the test goes on: the layer stays started with an unrecognised card in
  // the reader, which is the state the rows need.
  EXPECT_EQ(M_Mst(n_, nullptr), TOR_CARTE_NON_RECONNUE);
  Sorties o;
  // M_Off answers 0x23 here and not the 0 of a layer that is not started.
  const std::vector<Appel> appels = {
      {"C_Atr", [&](uint16_t n) { return C_Atr(n, o.octets, &o.mot); }, TOR_CARTE_NON_RECONNUE},
      {"C_Me1Me2", [&](uint16_t n) { return C_Me1Me2(n, &o.mot); }, TOR_CARTE_NON_RECONNUE},
      {"C_NumEncar", [&](uint16_t n) { return C_NumEncar(n, &o.mot); }, TOR_CARTE_NON_RECONNUE},
      {"C_NumSerie", [&](uint16_t n) { return C_NumSerie(n, o.octets, 0); }, TOR_CARTE_NON_RECONNUE},
      {"M_InfoGen", [&](uint16_t n) { return M_InfoGen(n, &o.gen); }, TOR_CARTE_NON_RECONNUE},
      {"M_TypeCarte", [&](uint16_t n) { return M_TypeCarte(n, &o.mot); }, TOR_CARTE_NON_RECONNUE},
      {"M_Off", [&](uint16_t n) { return M_Off(n); }, TOR_CARTE_NON_RECONNUE},
      {"V1_Premiere", [&](uint16_t n) { return V1_Premiere(n, 2, &o.zone); }, TOR_CARTE_NON_RECONNUE},
      // The families of a card module answer that the module holds no card.
      {"CPS_Code", [&](uint16_t n) { return CPS_Code(n, 1, 4, o.octets); }, TOR_NON_INIT},
      {"OB2_TypeCarte", [&](uint16_t n) { return OB2_TypeCarte(n, o.octets); }, TOR_NON_INIT},
      {"SCOT_Alea", [&](uint16_t n) { return SCOT_Alea(n, o.octets); }, TOR_NON_INIT},
      {"V1_Cle", [&](uint16_t n) { return V1_Cle(n, 1, o.octets, 0, 0); }, TOR_NON_INIT},
      {"V2_SelectFichierEFOrbile1", [&](uint16_t n) { return V2_SelectFichierEFOrbile1(n); }, TOR_NON_INIT},
  };
  // The rows run after M_Off as well, and the expected answers do not change, since there was no
  // recognised card to forget.
  verifier(n_, appels);
}

// Follows one card from power-on to power-off. The order matters: the data can be read only while
// the module is started, and the last calls check that the same functions are refused once it is
// stopped.
TEST_F(ApiCartes, the_cps_card_powered_on_with_its_module_gives_its_data_and_is_powered_off_with_it) {
  demarrer("cps.modele");
  ASSERT_EQ(M_Mst(n_, nullptr), TOR_OK);
  // 3 is the reader state that stands for a powered card throughout these tests; after a power-off
  // they require only that it is something else.
  EXPECT_EQ(etat_lecteur(), 3);
  // The four state bytes traced as one number: 0C is model 12, which genre() takes for a CPS card,
  // then three bytes of the ATR, 00 90 00.
  EXPECT_TRUE(lignes_contenant("M_Mst buf_in=0x0C009000") > 0);

  uint8_t atr[32] = {};
  uint16_t lg = 0;
  ASSERT_EQ(C_Atr(n_, atr, &lg), TOR_OK);
  // The length can be checked by hand. The second byte, 3D, announces two interface bytes (11 00)
  // and 13 historical bytes (0D), so 2 + 2 + 13 = 17 bytes, all within the 32-byte buffer.
  EXPECT_EQ(Octets(atr, atr + lg), (Octets{0x3B, 0x3D, 0x11, 0x00, 0x80, 0x00, 0x12, 0x25, 0x00, 0x64, 0x80, 0x00, 0x00,
                                           0x00, 0x00, 0x90, 0x00}));
  // Format 0 writes 20 characters and a NUL, hence 21.
  char serie[21] = {};
  ASSERT_EQ(C_NumSerie(n_, reinterpret_cast<uint8_t*>(serie), 0), TOR_OK);
  EXPECT_STREQ(serie, "00000000000012567890");
  uint8_t serie_hexa[4] = {};
  ASSERT_EQ(C_NumSerie(n_, serie_hexa, 1), TOR_OK);
  // The same number as the text above, in binary with the high byte first: 0x00BFC552 is 12567890.
  EXPECT_EQ(Octets(serie_hexa, serie_hexa + 4), (Octets{0x00, 0xBF, 0xC5, 0x52}));
  uint16_t encarteur = 0;
  ASSERT_EQ(C_NumEncar(n_, &encarteur), TOR_OK);
  EXPECT_EQ(encarteur, 5);
  uint16_t type = 0;
  ASSERT_EQ(M_TypeCarte(n_, &type), TOR_OK);
  EXPECT_EQ(type, 8);
  T_TORVAL_Gen gen{};
  // Filled with a non-zero pattern, so the zero anomaly bytes expected below can come only from
  // M_InfoGen clearing the record. Its status is compared whole: the low byte 00 is success and
  // the high byte carries the card's details.
  std::memset(&gen, 0xAA, sizeof gen);
  // Identification "00" and three presentations of the code left.
  EXPECT_EQ(M_InfoGen(n_, &gen), 0x2300);
  EXPECT_EQ(gen.modele, 8);
  EXPECT_STREQ(gen.fin_validite, "20301231");
  // The four bytes are combined by OR, so the result is 0 only if each of them is 0.
  EXPECT_EQ(gen.anomalies[0] | gen.anomalies[1] | gen.anomalies[2] | gen.anomalies[3], 0);

  T_TORVAL_InfoCarte info{};
  ASSERT_EQ(CPS_Lecture_InfoCarte(n_, &info), TOR_OK);
  EXPECT_STREQ(info.e381, "1234567890");
  T_TORVAL_IdentPS ident{};
  ASSERT_EQ(CPS_Lecture_IdentPS(n_, &ident), TOR_OK);
  EXPECT_STREQ(ident.type_carte, "00");
  uint16_t nombre = 0;
  T_TORVAL_SitExe* sit_exe = nullptr;
  ASSERT_EQ(CPS_Lecture_SitExe(n_, &nombre, &sit_exe), TOR_OK);
  EXPECT_EQ(nombre, 2);
  // The list was allocated with malloc for the caller, so it is released with free and not delete.
  std::free(sit_exe);
  T_TORVAL_SitFact* sit_fact = nullptr;
  ASSERT_EQ(CPS_Lecture_SitFact(n_, &nombre, &sit_fact), TOR_OK);
  EXPECT_EQ(nombre, 2);
  std::free(sit_fact);

  // While the module is started the presentation gets an answer of its own, not the 0x60 that the
  // same function gives after M_Off below.
  EXPECT_EQ(CPS_Code(n_, 1, 4, reinterpret_cast<const uint8_t*>("0000")), 0x220);

  // The families of the patient cards refuse a CPS card.
  uint8_t b[300] = {};
  // One function for each of the other families. Their modules hold no card for this reader,
  // although a card is powered in it.
  EXPECT_EQ(V2_SelectFichierEFOrbile1(n_), TOR_NON_INIT);
  EXPECT_EQ(OB2_ReadBinary(n_, 0, 8, b), TOR_NON_INIT);
  EXPECT_EQ(SCOT_Alea(n_, b), TOR_NON_INIT);

  // Must undo both halves of M_Mst: the power, seen in the reader state and in G_sFlagOn, and the
  // module, seen in the refusals that follow.
  ASSERT_EQ(M_Off(n_), TOR_OK);
  EXPECT_NE(etat_lecteur(), 3);
  EXPECT_EQ(lecteur(n_).G_sFlagOn, 0);
  EXPECT_EQ(CPS_Code(n_, 1, 4, reinterpret_cast<const uint8_t*>("1234")), TOR_NON_INIT);
  // 0x60 after a stopped module, where a card that was never recognised gave 0x23.
  EXPECT_EQ(C_NumSerie(n_, b, 0), TOR_NON_INIT);
}

// The card is recognised and powered before its module is started, so a failure at that second
// step must take the power away again. Otherwise the caller would get an error and be left with a
// powered card.
TEST_F(ApiCartes, m_mst_powers_the_card_off_when_its_module_cannot_start) {
  // A second-generation card without its card information file: the module does not start.
  demarrer(variante("orbile2.modele", "FICHIER 2001", "FICHIER 2002"));
  const Statut s = M_Mst(n_, nullptr);
  // Only the low byte holds the status proper; the high byte may carry a detail and is left out of
  // the comparison.
  EXPECT_EQ(s & 0xFF, TOR_ERR_CARTE);
  // Power is checked on both sides: the state reported for the reader and the layer's own flag.
  EXPECT_NE(etat_lecteur(), 3);
  EXPECT_EQ(lecteur(n_).G_sFlagOn, 0);
  uint8_t type = 0;
  // The module must not have kept the card it failed to start.
  EXPECT_EQ(OB2_TypeCarte(n_, &type), TOR_NON_INIT);
}

// Covers the three families that reach this one card: its own commands (OB2), its services (V2)
// and the first-generation data read through its compatible file (V1).
TEST_F(ApiCartes, the_second_generation_card_through_its_commands_and_services) {
  // The card of the first-generation-compatible file, with the directory that names its
  // application.
  demarrer(variante("orbile2_orbile1.modele", "CLASSE 00\n",
                    "CLASSE 00\nFICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00\n"));
  // The low byte alone is compared, because a successful power-on of this card may carry a detail
  // in the high byte.
  ASSERT_EQ(M_Mst(n_, nullptr) & 0xFF, TOR_OK);
  uint16_t type = 0;
  ASSERT_EQ(M_TypeCarte(n_, &type), TOR_OK);
  EXPECT_EQ(type, 7);
  T_TORVAL_Gen gen{};
  // The pattern makes the clearing of the record visible: without it, the empty validity date
  // expected below would prove nothing.
  std::memset(&gen, 0xAA, sizeof gen);
  EXPECT_EQ(M_InfoGen(n_, &gen) & 0xFF, TOR_OK);
  EXPECT_EQ(gen.modele, 7);
  // The 8 bytes of the logical serial number read below, written as 16 hexadecimal digits and
  // padded on the left with four zeros to 20 characters.
  EXPECT_STREQ(gen.num_serie_texte, "00000123456789ABCDEF");
  EXPECT_EQ(gen.fin_validite[0], 0);  // the record cleared first

  uint8_t octets[300] = {};
  ASSERT_EQ(OB2_NumSerieLogique(n_, octets), TOR_OK);
  EXPECT_EQ(Octets(octets, octets + 8), (Octets{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  ASSERT_EQ(OB2_TypeCarte(n_, octets), TOR_OK);
  EXPECT_EQ(octets[0], 0xD2);
  T_TORVAL_Cplc cplc{};
  ASSERT_EQ(OB2_LectCPLC(n_, &cplc), TOR_OK);
  EXPECT_EQ(cplc.fabricant_ic, 4090);

  // 256 bytes of the first-generation-compatible file in one READ BINARY (Le 00).
  ASSERT_EQ(V2_SelectFichierEFOrbile1(n_), TOR_OK);
  // Leaves the selection out of the list, so that it can be compared with exactly one command.
  banc_.oublier_commandes();
  // A pattern different from the FF of the unwritten file bytes, so that byte 255 (the last one
  // read) and byte 256 (the first one not to be touched) can be told apart.
  std::memset(octets, 0xEE, sizeof octets);
  ASSERT_EQ(OB2_ReadBinary(n_, 0, 256, octets), TOR_OK);
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"00 B0 00 00 00"}));
  EXPECT_EQ(Octets(octets, octets + 4), (Octets{0x04, 0x02, 0x7F, 0xFF}));
  EXPECT_EQ(octets[255], 0xFF);  // the file's bytes not written read FF
  EXPECT_EQ(octets[256], 0xEE);
  // A file the card lacks: its status word stays for C_Me1Me2.
  const uint8_t absent[] = {0x30, 0x02};
  // P2 0C asks for no file control information, so a null answer buffer is accepted.
  EXPECT_EQ(OB2_Select(n_, 2, 0x0C, 2, absent, nullptr), TOR_ERR_CARTE);
  uint16_t sw = 0;
  // C_Me1Me2 clears the reader's kept error like the other functions, but must leave the last
  // status word alone. 6A82, SW1 in the high byte, is the standard answer for a file not found.
  ASSERT_EQ(C_Me1Me2(n_, &sw), TOR_OK);
  EXPECT_EQ(sw, 0x6A82);

  // Its first-generation data, read as zones.
  char texte[16] = {};
  // Searched with mode 0, which takes any entry: the type and chaining value given here do not
  // filter, and the search overwrites them with those of the occurrence found.
  T_TORVAL_RequeteZone zone{51, 0xFF, 0, 0, 0, 1, "4N", texte, sizeof texte};
  ASSERT_EQ(V1_Premiere(n_, 0, &zone), TOR_OK);
  EXPECT_EQ(zone.type, 51);
  // Reads the occurrence that V1_Premiere left in the request, so the same structure has to be
  // passed on unchanged.
  ASSERT_EQ(V1_Lecture(n_, &zone), TOR_OK);
  EXPECT_STREQ(texte, "1009");
  EXPECT_EQ(zone.donnees_valides, 1);
  // The trace shows the request as the search set it: chaining value 255 is FF, and rank 0 is
  // printed with two digits.
  EXPECT_TRUE(lignes_contenant("API = V1_Lecture (Lecture de la zone 51 chainage 255 de rang 00 )") > 0);
  // Options of exactly 2 ask for the raw bytes, so no format is needed. Mode 2 keeps to type 60
  // with chaining value 1, which this card holds twice: rank 0, then rank 1, then 0x63.
  T_TORVAL_RequeteZone z60{60, 1, 0, 0, 0, 2, nullptr, texte, sizeof texte};
  ASSERT_EQ(V1_Premiere(n_, 2, &z60), TOR_OK);
  ASSERT_EQ(V1_Suivante(n_, 2, &z60), TOR_OK);
  EXPECT_EQ(z60.rang, 1);
  EXPECT_EQ(V1_Suivante(n_, 2, &z60), TOR_FIN_TABLE_MATIERES);

  // The image of that file, checked against the card.
  ASSERT_EQ(V2_MemFichierEFOrbile1(n_), TOR_OK);
  // Starts at a value that is none of the documented states, so the 0 below must have been written
  // by the call. The image has to be loaded first; without one the state would be 1.
  uint8_t etat_cache = 0xAA;
  ASSERT_EQ(V2_ControleCacheEFOrbile1(n_, &etat_cache), TOR_OK);
  EXPECT_EQ(etat_cache, 0);
  EXPECT_TRUE(lignes_contenant("usRet V2_ControleCacheEFOrbile1 etat_cache=0x0000") > 0);
  uint64_t appli = 0;
  ASSERT_EQ(V2_NumAppliEFOrbile1(n_, &appli), TOR_OK);
  // The mask keeps bits 4 to 15: the last hexadecimal digit is left open, so 0x3F95 would pass as
  // well as 0x3F90.
  EXPECT_EQ(appli & 0xFFF0, 0x3F90u);

  ASSERT_EQ(M_Off(n_), TOR_OK);
  EXPECT_NE(etat_lecteur(), 3);
  // One command and one service: both families depend on the same module, which M_Off has stopped.
  EXPECT_EQ(OB2_TypeCarte(n_, octets), TOR_NON_INIT);
  EXPECT_EQ(V2_SelectFichierEFOrbile1(n_), TOR_NON_INIT);
}

// The patient card and its associated card have the same model, 20, so genre() cannot separate
// them. The two halves of the test show that the module does, and that the services are kept for
// the patient card.
TEST_F(ApiCartes, the_second_generation_cards_keys_by_name_and_its_associated_card) {
  demarrer("orbile2.modele");
  ASSERT_EQ(M_Mst(n_, nullptr) & 0xFF, TOR_OK);
  uint8_t cle[256] = {};
  uint16_t lg = 0;
  // The name has 8 characters, the longest allowed.
  ASSERT_EQ(V2_LectureCleMere(n_, "AUT-ASYM", cle, &lg), TOR_OK);
  EXPECT_EQ(Octets(cle, cle + lg), (Octets{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  // Also 8 characters, so the name passes the argument check and is really looked up: an absent
  // entry has its own status, distinct from 0x65.
  EXPECT_EQ(V2_LectureCleMere(n_, "INCONNUE", cle, &lg), TOR_ENTREE_ABSENTE);
  // 256 bytes is the largest length accepted; 257 is refused in the test of the arguments.
  const Octets donnees(256, 0x02);
  uint8_t cryptogramme[256] = {};
  ASSERT_EQ(V2_CalculerCryptogramme(n_, 256, "CLE-SIGN", donnees.data(), 256, cryptogramme, &lg), TOR_OK);
  EXPECT_EQ(lg, 8);
  // The checksum given back over the data, cut at their length.
  uint8_t somme[4] = {1, 2, 3, 4};
  // The buffer is both input and output and is only 4 bytes long, so no more than 4 bytes of the
  // checksum may be written back.
  ASSERT_EQ(OB2_PsoComputeCryptographicChecksum(n_, somme, sizeof somme), TOR_OK);

  // The associated card: no first-generation data, no patient-card service.
  demarrer(variante("orbile2.modele", "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00",
                    "FICHIER 2F00 DONNEES 61 0A 4F 08 D2 50 00 00 02 43 43 53 50 00"));
  ASSERT_EQ(M_Mst(n_, nullptr) & 0xFF, TOR_OK);
  uint16_t type = 0;
  ASSERT_EQ(M_TypeCarte(n_, &type), TOR_OK);
  // 20 for the associated card, where the patient card gives 7.
  EXPECT_EQ(type, 20);
  char texte[16] = {};
  T_TORVAL_RequeteZone zone{51, 0xFF, 0, 0, 0, 1, "4N", texte, sizeof texte};
  // 0x60 and not 0x23: the card is recognised but offers no first-generation data.
  EXPECT_EQ(V1_Premiere(n_, 0, &zone), TOR_NON_INIT);
  // The same call with the same name succeeded on the patient card above.
  EXPECT_EQ(V2_LectureCleMere(n_, "AUT-ASYM", cle, &lg), TOR_NON_INIT);
}

// The first-generation card of a SCOT_300 chip (mask version 0A, working zone 0100-0400, base
// 18F8) powered on and recognised, its module started: its chips, its zones, its keys.
class ApiCartesPremiereGeneration : public ApiCartes {
 protected:
  // The base SetUp comes first, so the folder is in place before the layer starts. If a fatal
  // check fails in here, GoogleTest does not run the test body.
  void SetUp() override {
    ApiCartes::SetUp();
    demarrer("scot300.modele");
    ASSERT_EQ(M_Mst(n_, nullptr), TOR_OK);
    // The tests of this class see only their own commands, not those of the power-on.
    banc_.oublier_commandes();
  }
};

TEST_F(ApiCartesPremiereGeneration, its_chips_answer_through_the_scot_functions) {
  uint8_t mot[8] = {};
  // A last flag of 0 reads from the card itself. A word fills 4 of the 8 bytes; the full 8 are for
  // the random number below.
  ASSERT_EQ(SCOT_Lecture(n_, 0x0100, 0, mot), TOR_OK);
  EXPECT_EQ(Octets(mot, mot + 4), (Octets{0x04, 0x02, 0x7F, 0xFF}));
  ASSERT_EQ(SCOT_Alea(n_, mot), TOR_OK);
  EXPECT_EQ(Octets(mot, mot + 8), (Octets{1, 2, 3, 4, 5, 6, 7, 8}));
  uint16_t valeur = 0;
  ASSERT_EQ(SCOT_VersMasque(n_, &valeur), TOR_OK);
  EXPECT_EQ(valeur, 0x0A);
  ASSERT_EQ(SCOT_AdrFond(n_, &valeur), TOR_OK);
  EXPECT_EQ(valeur, 0x18F8);
  uint64_t appli = 0;
  uint8_t protection[6] = {};
  ASSERT_EQ(SCOT_NumAppli(n_, &appli, protection), TOR_OK);
  EXPECT_EQ(appli, 0x3F85u);
  uint8_t etat = 0xAA;
  // The image goes from missing to current: 1 before the loading, 0 after it. Kind 2 loads it in
  // one call; kind 1 would need one call per step.
  ASSERT_EQ(SCOT_ControleCache(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, 1);  // no image yet
  ASSERT_EQ(SCOT_Cache(n_, 2, &etat), TOR_OK);
  EXPECT_EQ(etat, CHARGEMENT_FINI);
  ASSERT_EQ(SCOT_ControleCache(n_, &etat), TOR_OK);
  EXPECT_EQ(etat, 0);
  // With the image loaded, a word of the working zone is read without the card.
  banc_.oublier_commandes();
  // Addresses count half-bytes and a word takes 8 of them, so 0110 is (0x110 - 0x100) / 8 = 2
  // words after the start of the working zone. The flag 1 allows the image to be used.
  ASSERT_EQ(SCOT_Lecture(n_, 0x0110, 1, mot), TOR_OK);
  EXPECT_EQ(Octets(mot, mot + 4), (Octets{0x0A, 0x0B, 0x0C, 0x0D}));
  // The proof that the word came from the image: the same reading from the card would have left a
  // command in the list.
  EXPECT_TRUE(banc_.commandes().empty());
}

TEST_F(ApiCartesPremiereGeneration, its_zones_keys_and_signature_through_the_v1_functions) {
  uint8_t brut[16] = {};
  // Raw reading again: options of exactly 2, no format, and a byte buffer passed as the char
  // pointer the request expects.
  T_TORVAL_RequeteZone zone{52, 3, 0, 0, 0, 2, nullptr, reinterpret_cast<char*>(brut), sizeof brut};
  ASSERT_EQ(V1_Premiere(n_, 2, &zone), TOR_OK);
  ASSERT_EQ(V1_Lecture(n_, &zone), TOR_OK);
  // The same four bytes that the previous test reads directly at address 0110.
  EXPECT_EQ(Octets(brut, brut + 4), (Octets{0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(zone.zone_validee, 1);
  // The second zone 52/3 is not validated: the search passes it by.
  EXPECT_EQ(V1_Suivante(n_, 2, &zone), TOR_FIN_TABLE_MATIERES);

  const uint8_t code[] = {'1', '2', '3', '4'};
  banc_.oublier_commandes();
  // Key type 7 is outside the accepted set (1 to 6, 12, 13, 14, 16); the next call has a good type
  // but a reserved byte that is not 0. Neither may send anything.
  EXPECT_EQ(V1_Cle(n_, 7, code, 1, 0), TOR_ERR_PARAM);
  EXPECT_EQ(V1_Cle(n_, 1, code, 1, 1), TOR_ERR_PARAM);
  EXPECT_TRUE(banc_.commandes().empty());
  // 12 passes the facade; the chip has no key of that number.
  EXPECT_EQ(V1_Cle(n_, 12, code, 1, 0), TOR_ERR_PARAM);
  // A successful call does two things, the presentation and then the validation, and both commands
  // are checked below.
  ASSERT_EQ(V1_Cle(n_, 1, code, 1, 0), TOR_OK);
  const auto commandes = banc_.commandes();
  // Counted since the list was last emptied, so it also shows that the refused key 12 sent
  // nothing.
  ASSERT_EQ(commandes.size(), 2u);
  // rfind() with position 0 tests the beginning only: the header with its length 04, for the four
  // bytes of the code. The key data that follow are left out of the comparison and printed on
  // failure.
  EXPECT_EQ(commandes[0].rfind("00 20 00 00 04 ", 0), 0u) << commandes[0];
  EXPECT_EQ(commandes[1], "BC 40 00 00 00");

  // A SCOT_300 chip does not sign.
  uint8_t signature[256] = {};
  uint16_t lg = 0;
  // 9 bytes is the shortest length accepted, so the refusal below comes from the chip and not from
  // the argument check.
  const Octets donnees(9, 0x11);
  EXPECT_EQ(V1_Signature(n_, donnees.data(), 9, signature, &lg), TOR_NON_INIT);

  ASSERT_EQ(V1_InitTabMat(n_), TOR_OK);
  // FFFF marks the table as not loaded, which makes the next look-up read it from the card again.
  EXPECT_EQ(lecteur(n_).G_DebTabMat, 0xFFFF);
}

TEST_F(ApiCartesPremiereGeneration, its_module_gives_type_and_information_and_stops_at_power_off) {
  // The line was traced while SetUp powered the card on; the capture already covers that moment.
  // The leading 01 is model 1, a first-generation patient card for genre().
  EXPECT_TRUE(lignes_contenant("M_Mst buf_in=0x01690009") > 0);
  uint16_t type = 0;
  ASSERT_EQ(M_TypeCarte(n_, &type), TOR_OK);
  EXPECT_EQ(type, 6);
  T_TORVAL_Gen gen{};
  EXPECT_EQ(M_InfoGen(n_, &gen) & 0xFF, TOR_OK);
  EXPECT_EQ(gen.modele, 6);
  // The text is the decimal value of the four bytes below: 0x02891A2B is 42539563, padded with
  // zeros to 20 characters.
  EXPECT_STREQ(gen.num_serie_texte, "00000000000042539563");
  EXPECT_EQ(Octets(gen.num_serie, gen.num_serie + 4), (Octets{0x02, 0x89, 0x1A, 0x2B}));
  uint16_t encarteur = 0;
  ASSERT_EQ(C_NumEncar(n_, &encarteur), TOR_OK);
  EXPECT_EQ(encarteur, 1);
  uint8_t atr[32] = {};
  uint16_t lg = 0;
  ASSERT_EQ(C_Atr(n_, atr, &lg), TOR_OK);
  // The second byte, 65, announces two interface bytes (00 00) and 5 historical bytes, so 2 + 2 +
  // 5 = 9.
  EXPECT_EQ(Octets(atr, atr + lg), (Octets{0x3B, 0x65, 0x00, 0x00, 0x20, 0x09, 0x69, 0x90, 0x00}));

  ASSERT_EQ(M_Off(n_), TOR_OK);
  EXPECT_NE(etat_lecteur(), 3);
  uint8_t alea[8];
  EXPECT_EQ(SCOT_Alea(n_, alea), TOR_NON_INIT);
  // Emptying the table needs no exchange with the card, yet it is refused as well: the module must
  // hold the card.
  EXPECT_EQ(V1_InitTabMat(n_), TOR_NON_INIT);
}

}  // namespace
}  // namespace carte
