// The reader and session functions of the card access layer on a PC/SC reader of the PC/SC test
// double installed as the platform's framework: the layer's state checks, the parameter rules,
// the dispatch to the transport and the sessions of callers that manage them.
#include "api_lecteurs.h"
#include "ob2_commandes.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "essai_carte.h"
#include "support_test.h"

namespace carte {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;

// Runs each test against a PC/SC double linked in under a temporary root. The tests drive the
// layer through its exported functions and reach the double through its factice_ functions, to
// prepare a card's answer or read back what was sent. SetUp starts the layer and TearDown stops
// it, so no test counts on a reader left by another.
class ApiLecteurs : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dossier = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    // The double takes the framework's usual path under the temporary root, and the handle opened
    // below uses that same path. Opening a library that is already loaded gives the same image, so
    // the factice_ functions act on the state the layer's calls see.
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework",
                                 dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    // The double is reset before the layer is configured, so configuration already meets its
    // initial state.
    fonction<void (*)()>("factice_raz")();
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
  }
  void TearDown() override {
    // The layer stops while the double is still loaded; closing the library first could leave it
    // calling into unmapped code. googletest runs TearDown even after a fatal failure in SetUp,
    // hence the null test on the handle.
    FinTORVAL();
    if (double_ != nullptr) ::dlclose(double_);
  }
  // Looks up one of the double's functions by name. F must match the real signature exactly, since
  // the cast checks nothing, and a misspelt name gives a null pointer that fails when called.
  template <typename F>
  F fonction(const char* nom) {
    return reinterpret_cast<F>(::dlsym(double_, nom));
  }
  Octets dernier_envoi() {
    uint8_t tampon[600];
    const size_t n = fonction<size_t (*)(uint8_t*, size_t)>("factice_dernier_envoi")(tampon, sizeof tampon);
    // Pointers do not convert to uint8_t, so these braces select the vector's range constructor
    // and copy n bytes, not a list of two elements.
    return {tampon, tampon + n};
  }
  // Sets the bytes the card will answer, data first and the two status bytes last: {0x01, 0x02,
  // 0x90, 0x00} is two data bytes followed by status 90 00.
  void reponse(const Octets& r) {
    fonction<void (*)(const uint8_t*, size_t)>("factice_reponse_transmit")(r.data(), r.size());
  }
  // Initialises the double's reader and returns its number. EXPECT is used because ASSERT needs a
  // function returning void; a failed call shows up in the caller as a number that is not the
  // expected one.
  uint16_t initialiser() {
    uint16_t n = 0;
    EXPECT_EQ(L_Init("Lecteur Factice 0", 0, 10, 3, &n), TOR_OK);
    return n;
  }

  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  void* double_ = nullptr;
};

TEST_F(ApiLecteurs, AvantLePremierLecteurToutRepondNonInitialise) {
  uint8_t o[300];
  uint16_t lg = 0, s = 0;
  uint8_t e = 0, c = 0;
  const uint8_t cmd[5] = {0xA0, 0xB0, 0, 0, 1};
  // The arguments would mostly pass, but the session name has 17 characters, one more than
  // GEST_OuvrirSession accepts. Getting TOR_NON_INIT for it too shows that the layer's state is
  // checked before the arguments.
  const std::vector<std::pair<const char*, std::function<uint16_t()>>> appels = {
      {"L_Entrant", [&] { return L_Entrant(1, cmd, 5, o, &lg); }},
      {"L_Sortant", [&] { return L_Sortant(1, cmd, o, &lg); }},
      {"L_SortantCompteur", [&] { return L_SortantCompteur(1, cmd, o, &lg, &c); }},
      {"L_On", [&] { return L_On(1, o, &lg); }},
      {"L_Off", [&] { return L_Off(1); }},
      {"L_Reset", [&] { return L_Reset(1, 1); }},
      {"L_Etat", [&] { return L_Etat(1, &e); }},
      {"L_CompteurEtat", [&] { return L_CompteurEtat(1, &e, &c); }},
      {"GEST_RecupErreur", [&] { return GEST_RecupErreur(1, &s); }},
      {"GEST_OuvrirSession", [&] { return GEST_OuvrirSession(1, "NOM_DE_DIX_SEPT_C", &s, o); }},
      {"GEST_FermerSession", [&] { return GEST_FermerSession(1, 1); }},
      {"GEST_DebutExclu", [&] { return GEST_DebutExclu(1, 1, 0); }},
      {"GEST_FinExclu", [&] { return GEST_FinExclu(1); }},
      {"GEST_Echange", [&] { return GEST_Echange(1, 1, 0, cmd, 5, o, &lg); }},
      {"GEST_EcrireContexte", [&] { return GEST_EcrireContexte(1, 1, cmd, 5); }},
      {"GEST_LireContexte", [&] { return GEST_LireContexte(1, 1, o, &lg); }},
  };
  for (const auto& [nom, appel] : appels) EXPECT_EQ(appel(), TOR_NON_INIT) << nom;
  // No call got as far as the reader: the double counted no transmission.
  EXPECT_EQ(fonction<size_t (*)(const char*)>("factice_appels")("SCardTransmit"), 0u);
}

TEST_F(ApiLecteurs, LInitRefuseSesParametresFautifs) {
  uint16_t n = 9;
  struct Cas {
    const char* nom;
    uint16_t tempo, repetitions;
  };
  // Each case spoils one argument and keeps the others valid: no name, a delay of 0 with 3
  // repetitions, a delay of 1000, 100 repetitions, an empty name.
  for (const Cas c : {Cas{nullptr, 10, 3}, Cas{"Lecteur Factice 0", 0, 3}, Cas{"Lecteur Factice 0", 1000, 3},
                      Cas{"Lecteur Factice 0", 10, 100}, Cas{"", 10, 3}})
    EXPECT_EQ(L_Init(c.nom, 0, c.tempo, c.repetitions, &n), TOR_ERR_PARAM) << (c.nom ? c.nom : "null");
  // A refused L_Init must leave the layer unstarted, otherwise later calls would pass the state
  // check without any reader.
  EXPECT_EQ(etat_torval().FLAG_TORVAL_INIT, 0);
  EXPECT_EQ(L_Init("Lecteur Factice 0", 0, 0, 0, &n), TOR_OK);  // a delay of 0 with 0 repetitions
}

TEST_F(ApiLecteurs, UnLecteurPCSCSInitialiseUneFoisEtPorteLesCommandes) {
  const uint16_t n = initialiser();
  ASSERT_EQ(n, 1);
  EXPECT_EQ(etat_torval().FLAG_TORVAL_INIT, 1);
  EXPECT_EQ(lecteur(n).G_sTypeLecteur, TYPE_LECTEUR_PCSC);
  uint16_t encore = 0;
  EXPECT_EQ(L_Init("Lecteur Factice 0", 0, 10, 3, &encore), TOR_OK);
  EXPECT_EQ(encore, n);
  // The counter stands one past reader 1, and L_Etat on reader 2 further down still answers
  // TOR_NON_INIT: repeating L_Init with the same name created no second reader.
  EXPECT_EQ(etat_torval().G_usCompteurLecteurs, 2);

  // The transport opens the layer's session, takes exclusivity, powers on and carries commands.
  uint8_t atr[40];
  uint16_t lg_atr = 0;
  ASSERT_EQ(L_On(n, atr, &lg_atr), TOR_OK);
  EXPECT_EQ(Octets(atr, atr + lg_atr), (Octets{0x3B, 0x02, 0x14, 0x50}));
  // The fifth byte, 2, announces the two bytes that follow, so the command is 7 bytes long. It
  // must reach the card unchanged, and only the status 9F 14 comes back.
  const uint8_t select[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  reponse({0x9F, 0x14});
  uint8_t sw[2] = {};
  uint16_t lg = 0;
  ASSERT_EQ(L_Entrant(n, select, sizeof select, sw, &lg), TOR_OK);
  EXPECT_EQ(dernier_envoi(), Octets(select, select + sizeof select));
  EXPECT_EQ(Octets(sw, sw + lg), (Octets{0x9F, 0x14}));
  reponse({0x01, 0x02, 0x90, 0x00});
  const uint8_t lecture[] = {0xA0, 0xB0, 0x00, 0x00, 0x02};
  uint8_t donnees[300];
  uint8_t compteur = 0;
  ASSERT_EQ(L_SortantCompteur(n, lecture, donnees, &lg, &compteur), TOR_OK);
  EXPECT_EQ(Octets(donnees, donnees + lg), (Octets{0x01, 0x02, 0x90, 0x00}));
  uint8_t etat = 0, c2 = 0;
  ASSERT_EQ(L_CompteurEtat(n, &etat, &c2), TOR_OK);
  // Nothing happened to the card between the two calls, so the counter has to be the same.
  EXPECT_EQ(c2, compteur);
  EXPECT_EQ(etat, 3);
  // A three-byte answer to a command that asks for two data bytes does not have its length.
  reponse({0x01, 0x90, 0x00});
  EXPECT_EQ(L_Sortant(n, lecture, donnees, &lg), TOR_ERR_LONGUEUR_REPONSE);

  // TOR_NON_INIT does not just mean a missing reader: a disposition of 3 and a null state pointer
  // get it on an initialised one, while reader 0 and an absent command get TOR_ERR_PARAM.
  EXPECT_EQ(L_Reset(n, 3), TOR_NON_INIT);
  EXPECT_EQ(L_Reset(n, 1), TOR_OK);
  EXPECT_EQ(L_Etat(n, nullptr), TOR_NON_INIT);
  EXPECT_EQ(L_Etat(0, &etat), TOR_ERR_PARAM);
  EXPECT_EQ(L_Etat(2, &etat), TOR_NON_INIT);
  EXPECT_EQ(L_Entrant(n, nullptr, 0, sw, &lg), TOR_ERR_PARAM);
  EXPECT_EQ(L_Off(n), TOR_OK);
}

TEST_F(ApiLecteurs, ListesEtInformationsDesLecteurs) {
  uint16_t nombre = 0;
  EXPECT_EQ(L_ListeLecteurs(5, nullptr, &nombre), TOR_NON_INIT);
  EXPECT_EQ(L_ListeLecteurs(7, nullptr, nullptr), TOR_ERR_NOMBRE_ABSENT);
  InfosLecteur liste[4] = {};
  ASSERT_EQ(L_ListeLecteurs(7, liste, &nombre), TOR_OK);
  ASSERT_EQ(nombre, 1);
  EXPECT_STREQ(liste[0].nom_ressource, "Lecteur Factice 0");

  InfosLecteur info{};
  EXPECT_EQ(L_InfosLecteur(nullptr, &info), TOR_ERR_PARAM);
  EXPECT_EQ(L_InfosLecteur("", &info), TOR_ERR_PARAM);
  EXPECT_EQ(L_InfosLecteur("Lecteur Factice 0", nullptr), TOR_ERR_PARAM);
  ASSERT_EQ(L_InfosLecteur("Lecteur Factice 0", &info), TOR_OK);
  EXPECT_EQ(info.mode_acces, 1);
  EXPECT_EQ(info.is_init, 0);
  EXPECT_EQ(info.position_pcsc, 1);
  EXPECT_EQ(info.type_carte, 3);
  // The same query is repeated after initialisation: is_init goes from 0 to 1 and the record now
  // carries the reader's number.
  const uint16_t n = initialiser();
  ASSERT_EQ(L_InfosLecteur("Lecteur Factice 0", &info), TOR_OK);
  EXPECT_EQ(info.is_init, 1);
  EXPECT_EQ(info.num_lect, n);
  EXPECT_EQ(info.num_coupleur, 1);
  // A name neither PC/SC nor a manager knows (no manager installed here).
  EXPECT_NE(L_InfosLecteur("Inconnu", &info), TOR_OK);
  // The initialised reader found empty forgets its patient-card memory: the last selection and
  // the card identifiers read.
  lecteur_ob2(n)->flag_num_serie_logique = 1;
  lecteur_ob2(n)->fichier_selectionne[0] = 0x20;
  // A null pointer with length 0 takes the card out of the reader. The L_InfosLecteur call that
  // follows is what notices it, so type_carte drops from 3 to 0 and the memory set above is
  // cleared.
  fonction<void (*)(int, const uint8_t*, size_t)>("factice_carte")(0, nullptr, 0);
  ASSERT_EQ(L_InfosLecteur("Lecteur Factice 0", &info), TOR_OK);
  EXPECT_EQ(info.type_carte, 0);
  EXPECT_EQ(lecteur_ob2(n)->flag_num_serie_logique, 0);
  EXPECT_EQ(lecteur_ob2(n)->fichier_selectionne[0], 0);

  IdentiteLecteur ident{};
  uint16_t lg = 0;
  EXPECT_EQ(L_InfosIdentLect("", &ident, &lg), TOR_ERR_PARAM);
  const uint8_t fabricant[] = {'T', 'H', 'L', 0};
  fonction<void (*)(unsigned long, const uint8_t*, size_t)>("factice_attribut")(0x10100, fabricant, sizeof fabricant);
  ASSERT_EQ(L_InfosIdentLect("Lecteur Factice 0", &ident, &lg), TOR_OK);
  EXPECT_STREQ(ident.fabricant, "THL");
  EXPECT_EQ(lg, 14 + 1);  // the serial number could not be read
}

TEST_F(ApiLecteurs, LesSessionsDuneGestionExterne) {
  const uint16_t n = initialiser();
  uint16_t session = 0;
  uint8_t contexte = 0;
  uint8_t message[3] = {0x00, 0x00, 0x16};
  uint8_t r[16];
  uint16_t lg = sizeof r;
  // The reader is initialised, yet session calls are refused until GEST_GestionExterne has been
  // called.
  EXPECT_EQ(GEST_Echange(n, 1, 0, message, 3, r, &lg), TOR_NON_INIT);
  EXPECT_EQ(GEST_OuvrirSession(n, "SESSION", &session, &contexte), TOR_NON_INIT);
  GEST_GestionExterne();
  EXPECT_EQ(etat_torval().G_sFlagGestionExclu, 2);
  EXPECT_EQ(GEST_OuvrirSession(n, "DIX_SEPT_CARACTE", &session, &contexte), TOR_OK);  // 16 characters
  uint16_t autre = 0;
  EXPECT_EQ(GEST_OuvrirSession(n, "DIX_SEPT_CARACTER", &autre, &contexte), TOR_ERR_PARAM);
  ASSERT_EQ(GEST_DebutExclu(n, session, 0), TOR_OK);
  const uint8_t ecrit[] = {1, 2, 3};
  ASSERT_EQ(GEST_EcrireContexte(n, session, ecrit, 3), TOR_OK);
  uint8_t lu[2];
  uint16_t lg_lu = sizeof lu;
  EXPECT_EQ(GEST_LireContexte(n, session, lu, &lg_lu), TOR_ERR_LONGUEUR_REPONSE);  // no room: nothing copied
  uint8_t lu3[8];
  // The length is room on entry and size on exit, so it is set again before each read; here 8
  // bytes of room are enough for the 3 written.
  lg_lu = sizeof lu3;
  ASSERT_EQ(GEST_LireContexte(n, session, lu3, &lg_lu), TOR_OK);
  EXPECT_EQ(Octets(lu3, lu3 + lg_lu), (Octets{1, 2, 3}));
  // In external management the layer takes no exclusivity of its own: the caller's is used.
  uint8_t atr[40];
  uint16_t lg_atr = 0;
  EXPECT_EQ(L_On(n, atr, &lg_atr), TOR_OK);
  // The order of release matters: a session cannot be closed while its exclusivity is held, so
  // GEST_FinExclu comes first. A second close finds no session left.
  EXPECT_EQ(GEST_FermerSession(n, session), TOR_EXCLUSIVITE_PRISE);
  EXPECT_EQ(GEST_FinExclu(n), TOR_OK);
  EXPECT_EQ(GEST_FermerSession(n, session), TOR_OK);
  EXPECT_EQ(GEST_FermerSession(n, session), TOR_NON_CONNECTE);
}

TEST_F(ApiLecteurs, LErreurGardeePourUnLecteurNonInitialise) {
  uint16_t erreur = 0;
  EXPECT_EQ(GEST_RecupErreur(1, &erreur), TOR_NON_INIT);
  // With no reader initialised, the answer depends on this stored error: while none is set the
  // call gives TOR_NON_INIT, and a value of 0x1234 is handed back with TOR_OK.
  etat_torval().G_sErreurGest_LectNonInit = 0x1234;
  EXPECT_EQ(GEST_RecupErreur(1, &erreur), TOR_OK);
  EXPECT_EQ(erreur, 0x1234);
}

}  // namespace
}  // namespace carte
