// The reader-access manager transport. Against our manager stand-in (platform/trelm, both
// libraries installed under a temporary system root with its trelm.ini): the reader list with its
// aliases, the readers initialised by name or alias, the coupler, the layer's own session and the
// exclusivity asked again while another holder keeps the reader, the sessions of a caller that
// manages them. Against functions given in place of the libraries (what the stand-in cannot
// answer): the reader messages with their coupler byte, answers of a wrong length, manager codes.
#include "transport_trelm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "chargement.h"
#include "carte_scriptee.h"
#include "essai_carte.h"
#include "racine_systeme.h"
#include "support_test.h"
#include "trelm_api.h"

#define FUZZ_EXERCER_SEUL
#include "reponses_trelm_fuzz.cpp"

namespace carte {
namespace {

namespace fs = std::filesystem;
namespace pf = thelvane::plateforme;
using Octets = std::vector<uint8_t>;

std::size_t lignes_contenant(const char* texte) {
  std::size_t n = 0;
  for (const auto& l : essai::capture().lignes) n += l.texte.find(texte) != std::string::npos;
  return n;
}

class TrelmBouchon : public ::testing::Test {
 protected:
  void SetUp() override {
    thelvane::test::creer_dossiers(racine_ / "Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_SORTIES) + "/" + nom + ".framework",
                                   racine_ / "Library/Frameworks" + "/" + nom + ".framework");
    thelvane::test::ecrire_fichier(
        racine_ / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=2\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=2\r\nType=1\r\n"
        "[Ressource3]\r\nAlias=PCSC1\r\nNom=PCSC1\r\nLAD=2\r\nPAD=0\r\nCoupleur=1\r\nType=3\r\n");
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
  }
  void TearDown() override {
    FinTORVAL();
    if (client_ != nullptr) pf::fermer_bibliotheque(client_);
  }
  // The stand-in's client library, opened by the test as another holder of the reader.
  template <typename F>
  F client(const char* nom) {
    if (client_ == nullptr) client_ = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_CLIENT));
    return reinterpret_cast<F>(pf::symbole(client_, nom));
  }

  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  void* client_ = nullptr;
};

TEST_F(TrelmBouchon, LaListeDonneChaqueLecteurUneFoisAvecSesAlias) {
  uint16_t nombre = 0;
  ASSERT_EQ(L_ListeLecteurs(4, nullptr, &nombre), TOR_OK);
  ASSERT_EQ(nombre, 2);
  InfosLecteur liste[2] = {};
  uint16_t trop_peu = 1;
  EXPECT_EQ(L_ListeLecteurs(4, liste, &trop_peu), TOR_ERR_PARAM);
  ASSERT_EQ(L_ListeLecteurs(4, liste, &nombre), TOR_OK);
  EXPECT_EQ(std::string(liste[0].nom_ressource, 13), std::string("LECT1\0SESAM1\0", 13));
  EXPECT_EQ(liste[0].mode_acces, 3);
  EXPECT_EQ(liste[0].num_coupleur, 2);
  EXPECT_EQ(liste[0].type_carte, 4);
  EXPECT_EQ(liste[0].is_init, 0);
  EXPECT_STREQ(liste[1].nom_ressource, "PCSC1");
  EXPECT_EQ(liste[1].mode_acces, 2);  // a PC/SC reader reached through a manager of version 0401
}

TEST_F(TrelmBouchon, UnLecteurSInitialiseParSonAliasEtGardeLeNouveauCoupleur) {
  uint16_t n = 0;
  ASSERT_EQ(L_Init("SESAM1", 2, 0, 0, &n), TOR_OK);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(lecteur(n).G_sTypeLecteur, TYPE_LECTEUR_TRELM);
  EXPECT_STREQ(lecteur_trelm(n)->G_sTabRessourceTRELM, "LECT1");
  uint16_t trouve = 0;
  ASSERT_EQ(ChercheLecteurTRELM("SESAM1", &trouve), TOR_OK);
  EXPECT_EQ(trouve, n);
  uint16_t encore = 0;
  ASSERT_EQ(L_Init("LECT1", 5, 0, 0, &encore), TOR_OK);
  EXPECT_EQ(encore, n);
  EXPECT_EQ(DonneNumCoupleur(n), 5);
  InfosLecteur info{};
  ASSERT_EQ(L_InfosLecteur("SESAM1", &info), TOR_OK);
  EXPECT_STREQ(info.nom_ressource, "LECT1");
  EXPECT_EQ(info.mode_acces, 3);
  EXPECT_EQ(info.is_init, 1);
  EXPECT_EQ(info.num_lect, n);
  EXPECT_EQ(info.num_coupleur, 5);
  EXPECT_EQ(info.type_carte, 4);
  uint16_t inconnu = 7;
  EXPECT_EQ(L_Init("AUCUN", 1, 0, 0, &inconnu), TOR_LECTEUR_INCONNU);
  EXPECT_EQ(inconnu, 0);
  // The reset of a manager reader: only the power cycle is carried out.
  EXPECT_EQ(L_Reset(n, 1), TOR_OK);
  EXPECT_EQ(lignes_contenant("seul type authoris"), 1u);
}

TEST_F(TrelmBouchon, LExclusiviteEstDemandeeDeNouveauTantQuUnAutreLaTient) {
  uint16_t n = 0;
  ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &n), TOR_OK);
  lecteur(n).G_sRepetitionExclu = 2;
  lecteur(n).G_sTempoExclu = 5;
  uint16_t autre = 0, exclu = 0;
  ASSERT_EQ(client<OuvrirSession_t>("OuvrirSession")("AUTRE", "LECT1", &autre, nullptr), 0);
  char liste[8];
  std::snprintf(liste, sizeof liste, "%05u:3", autre);
  ASSERT_EQ(client<DebutExclusivite_t>("DebutExclusivite")(liste, 0, 0, &exclu), 0);

  uint8_t etat = 0;
  EXPECT_EQ(L_Etat(n, &etat), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(lignes_contenant("Echec (DebutExclusivite"), 3u);  // repetitions + 1 attempts
  EXPECT_EQ(lignes_contenant("appel a DebutExclusivite"), 1u);
  uint16_t code = 0;
  ASSERT_EQ(GEST_RecupErreur(n, &code), TOR_OK);
  EXPECT_EQ(code, trelm::TRELM_OCCUPE);
  EXPECT_EQ(lecteur(n).G_tab_first_session, 1);
  EXPECT_EQ(lecteur(n).G_tab_first_exclu, 1);
  EXPECT_EQ(client<FinExclusivite_t>("FinExclusivite")(exclu), 0);
}

TEST_F(TrelmBouchon, LesSessionsDUneGestionExterne) {
  uint16_t n = 0;
  ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &n), TOR_OK);
  GEST_GestionExterne();
  uint16_t session = 0;
  uint8_t octet = 0;
  EXPECT_EQ(GEST_OuvrirSession(n, "NOM_DE_DIX_SEPT_C", &session, &octet), TOR_ERR_PARAM);
  ASSERT_EQ(GEST_OuvrirSession(n, "NOM_DE_SEIZE_CAR", &session, &octet), TOR_OK);
  ASSERT_EQ(GEST_DebutExclu(n, session, 1), TOR_OK);
  EXPECT_STREQ(lecteur_trelm(n)->G_sTabListeRessourceTRELM, (std::string(5 - std::to_string(session).size(), '0') +
                                                             std::to_string(session) + ":1").c_str());
  const uint8_t ecrit[] = {7, 8, 9};
  ASSERT_EQ(GEST_EcrireContexte(n, session, ecrit, 3), TOR_OK);
  uint8_t lu[8];
  uint16_t lg = sizeof lu;
  ASSERT_EQ(GEST_LireContexte(n, session, lu, &lg), TOR_OK);
  EXPECT_EQ(Octets(lu, lu + lg), (Octets{7, 8, 9}));
  lg = 2;
  EXPECT_NE(GEST_LireContexte(n, session, lu, &lg), TOR_OK);  // no room: refused by the manager
  // The stand-in's exchange fails while no simulator answers it: the manager's code is kept.
  const uint8_t message[] = {0x00, 0x02, 0x16};
  uint8_t r[16];
  lg = sizeof r;
  EXPECT_EQ(GEST_Echange(n, session, 0, message, 3, r, &lg), TOR_ERR_GESTIONNAIRE);
  uint16_t code = 0;
  ASSERT_EQ(GEST_RecupErreur(n, &code), TOR_OK);
  EXPECT_NE(code, 0);
  EXPECT_EQ(GEST_FinExclu(n), TOR_OK);
  EXPECT_EQ(GEST_FermerSession(n, session), TOR_OK);
  EXPECT_EQ(GEST_FermerSession(n, session), TOR_ERR_GESTIONNAIRE);
}

// ---- The stand-in with a simulated card in its reader ------------------------------------------

class TrelmCarteSimulee : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(banc_.inserer("essai.modele"));
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
  }
  void TearDown() override { FinTORVAL(); }
  static Octets lire_2f02(uint16_t n, Statut* s) {
    const uint8_t selection[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x02};
    uint8_t sw[2] = {};
    uint16_t lg = 0;
    if ((*s = L_Entrant(n, selection, sizeof selection, sw, &lg)) != TOR_OK) return {};
    const uint8_t lecture[] = {0x00, 0xB0, 0x00, 0x00, 0x08};
    uint8_t donnees[300];
    *s = L_Sortant(n, lecture, donnees, &lg);
    return Octets(donnees, donnees + lg);
  }
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
};

TEST_F(TrelmCarteSimulee, UnLecteurPrisParSonAliasParleALaCarteAvecSonCoupleur) {
  uint16_t n = 0;
  ASSERT_EQ(L_Init("SESAM1", 2, 0, 0, &n), TOR_OK);
  uint8_t etat = 9;
  ASSERT_EQ(L_Etat(n, &etat), TOR_OK);
  EXPECT_EQ(etat, 1);  // present, not powered
  uint8_t atr[40];
  uint16_t lg = 0;
  ASSERT_EQ(L_On(n, atr, &lg), TOR_OK);
  EXPECT_EQ(Octets(atr, atr + lg), (Octets{0x3B, 0x02, 0x14, 0x50}));
  Statut s = 0;
  EXPECT_EQ(lire_2f02(n, &s), (Octets{'T', 'H', 'E', 'L', 'V', 'A', 'N', 'E', 0x90, 0x00}));
  EXPECT_EQ(s, TOR_OK);
  EXPECT_EQ(banc_.commandes(), (std::vector<std::string>{"00 A4 00 00 02 2F 02", "00 B0 00 00 08"}));

  // The same reader given another coupler: its messages are for no coupler of the manager, which
  // refuses them; its code is kept for the reader. Back to coupler 2, the card answers again.
  uint16_t encore = 0;
  ASSERT_EQ(L_Init("LECT1", 5, 0, 0, &encore), TOR_OK);
  ASSERT_EQ(encore, n);
  EXPECT_EQ(L_Etat(n, &etat), TOR_ERR_GESTIONNAIRE);
  uint16_t code = 0;
  ASSERT_EQ(GEST_RecupErreur(n, &code), TOR_OK);
  EXPECT_NE(code, 0);
  ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &encore), TOR_OK);
  ASSERT_EQ(L_Etat(n, &etat), TOR_OK);
  EXPECT_EQ(etat, 3);

  // The card taken out: absent, and a command finds no card; put back, it has no power.
  banc_.signaler(SIGUSR1);
  ASSERT_EQ(L_Etat(n, &etat), TOR_OK);
  EXPECT_EQ(etat, 0);
  lire_2f02(n, &s);
  EXPECT_EQ(s, TOR_CARTE_ABSENTE);
  banc_.signaler(SIGUSR2);
  lire_2f02(n, &s);
  EXPECT_EQ(s, TOR_CARTE_MUETTE);  // the reader reports a card without power as mute
  ASSERT_EQ(L_Off(n), TOR_OK);
}

TEST_F(TrelmCarteSimulee, LaCoucheAttendQuUnAutreProcessusRendeLeLecteur) {
  uint16_t n = 0;
  ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &n), TOR_OK);
  // Attempts enough for half a minute: the other process lets the reader go whenever the
  // machine lets it run, and the layer asks again until it does.
  lecteur(n).G_sTempoExclu = 20;
  lecteur(n).G_sRepetitionExclu = 1500;
  // Another process holds the reader for a while, then lets it go.
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    void* client = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_CLIENT));
    uint16_t session = 0, exclu = 0;
    reinterpret_cast<OuvrirSession_t>(pf::symbole(client, "OuvrirSession"))("AUTRE", "LECT1", &session, nullptr);
    char liste[8];
    std::snprintf(liste, sizeof liste, "%05u:3", session);
    const uint16_t code = reinterpret_cast<DebutExclusivite_t>(pf::symbole(client, "DebutExclusivite"))(liste, 0, 0, &exclu);
    const char c = code == 0 ? 'o' : 'n';
    [[maybe_unused]] const ssize_t e = ::write(tube[1], &c, 1);
    // Held for a whole second: under a loaded machine the layer's first attempt still meets it.
    ::usleep(1000 * 1000);
    reinterpret_cast<FinExclusivite_t>(pf::symbole(client, "FinExclusivite"))(exclu);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(tube[0], &c, 1), 1);
  ASSERT_EQ(c, 'o');
  uint8_t atr[40];
  uint16_t lg = 0;
  const Statut s = L_On(n, atr, &lg);
  int fin = 0;
  ::waitpid(pid, &fin, 0);
  ::close(tube[0]);
  ::close(tube[1]);
  ASSERT_EQ(s, TOR_OK);
  EXPECT_EQ(lg, 4);
  EXPECT_GE(lignes_contenant("Echec (DebutExclusivite"), 1u);
}

TEST_F(TrelmCarteSimulee, UneGestionExterneEchangeSesMessagesAvecLeLecteur) {
  uint16_t n = 0;
  ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &n), TOR_OK);
  GEST_GestionExterne();
  uint16_t session = 0;
  uint8_t octet = 0;
  ASSERT_EQ(GEST_OuvrirSession(n, "NOM_DE_SEIZE_CAR", &session, &octet), TOR_OK);
  ASSERT_EQ(GEST_DebutExclu(n, session, 1), TOR_OK);
  const uint8_t presence[] = {0x00, 0x02, 0x16};
  uint8_t r[16];
  uint16_t lg = sizeof r;
  ASSERT_EQ(GEST_Echange(n, session, 0, presence, 3, r, &lg), TOR_OK);
  ASSERT_EQ(lg, 3);
  EXPECT_EQ(r[0], 0x00);
  EXPECT_EQ(r[1], 0x01);
  const uint8_t inconnue[] = {0x00, 0x02, 0x09};
  lg = sizeof r;
  ASSERT_EQ(GEST_Echange(n, session, 0, inconnue, 3, r, &lg), TOR_OK);
  EXPECT_EQ(Octets(r, r + lg), (Octets{0x02}));
  EXPECT_EQ(GEST_FinExclu(n), TOR_OK);
  EXPECT_EQ(GEST_FermerSession(n, session), TOR_OK);
}

// ---- The manager given function by function ----------------------------------------------------

struct Faux {
  std::vector<Octets> messages;
  std::deque<Octets> reponses;
  uint32_t longueur_annoncee = 0;  // when not 0, the answer's length the manager claims
  uint16_t code_echange = 0;
  uint16_t code_exclusivite = 0;
  int exclusivites = 0, fins = 0, fermetures = 0;
};
Faux& faux() {
  static Faux f;
  return f;
}

extern "C" {
uint16_t faux_ouvrir(const char*, const char*, uint16_t* s, uint8_t*) {
  *s = 42;
  return 0;
}
uint16_t faux_fermer(uint16_t, uint16_t*) {
  ++faux().fermetures;
  return 0;
}
uint16_t faux_debut(const char*, int32_t, int32_t, uint16_t* e) {
  ++faux().exclusivites;
  *e = 9;
  return faux().code_exclusivite;
}
uint16_t faux_fin(uint16_t) {
  ++faux().fins;
  return 0;
}
uint16_t faux_echange(uint16_t, uint16_t, const uint8_t* m, uint32_t lm, uint8_t* r, uint32_t* lr) {
  faux().messages.emplace_back(m, m + lm);
  if (faux().code_echange != 0) return faux().code_echange;
  Octets rep = faux().reponses.empty() ? Octets{0x00, 0x03, 0x01} : faux().reponses.front();
  if (!faux().reponses.empty()) faux().reponses.pop_front();
  const std::size_t n = std::min<std::size_t>(rep.size(), *lr);
  std::memcpy(r, rep.data(), n);
  *lr = faux().longueur_annoncee != 0 ? faux().longueur_annoncee : static_cast<uint32_t>(n);
  return 0;
}
}

const essai::FonctionTrelm FAUX[] = {
    {"OuvrirSession", reinterpret_cast<void*>(&faux_ouvrir)},   {"FermerSession", reinterpret_cast<void*>(&faux_fermer)},
    {"DebutExclusivite", reinterpret_cast<void*>(&faux_debut)}, {"FinExclusivite", reinterpret_cast<void*>(&faux_fin)},
    {"Echange", reinterpret_cast<void*>(&faux_echange)},        {"LireVersion", reinterpret_cast<void*>(&carte::essai::scriptee::version)},
    {"DonneNombreRessources", reinterpret_cast<void*>(&carte::essai::scriptee::nombre)},
    {"DonneTableRessources", reinterpret_cast<void*>(&carte::essai::scriptee::table)},
};

class TrelmFaux : public ::testing::Test {
 protected:
  void SetUp() override {
    faux() = {};
    essai::remplacer_trelm(FAUX, std::size(FAUX));
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", 2, 0, 0, &n_), TOR_OK);
  }
  void TearDown() override {
    FinTORVAL();
    essai::remplacer_trelm(nullptr, 0);
  }
  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
};

TEST_F(TrelmFaux, LesMessagesPortentLeCoupleurEtLesReponsesSontMesurees) {
  const uint8_t select[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  faux().reponses = {{0x00, 0x03, 0x05, 0x9F, 0x14}};
  uint8_t sw[2];
  uint16_t lg = 0;
  ASSERT_EQ(L_Entrant(n_, select, sizeof select, sw, &lg), TOR_OK);
  Octets attendu{0x00, 0x02, 0x00, 0x00};
  attendu.insert(attendu.end(), select, select + sizeof select);
  EXPECT_EQ(faux().messages.back(), attendu);
  EXPECT_EQ(Octets(sw, sw + lg), (Octets{0x9F, 0x14}));
  EXPECT_EQ(faux().exclusivites, 1);

  // A three-byte answer to an instruction; an answer of another length than asked; a manager
  // claiming more than the room it was given.
  faux().reponses = {{0x00, 0x03, 0x05}};
  EXPECT_EQ(L_Entrant(n_, select, sizeof select, sw, &lg), TOR_ERR_LONGUEUR_REPONSE);
  const uint8_t lecture[] = {0xA0, 0xB0, 0x00, 0x00, 0x02};
  uint8_t donnees[300];
  faux().reponses = {{0x00, 0x03, 0x07, 0x01, 0x02, 0x90, 0x00}};
  uint8_t compteur = 0;
  ASSERT_EQ(L_SortantCompteur(n_, lecture, donnees, &lg, &compteur), TOR_OK);
  EXPECT_EQ(Octets(donnees, donnees + lg), (Octets{0x01, 0x02, 0x90, 0x00}));
  EXPECT_EQ(compteur, 7);
  EXPECT_EQ(faux().messages.back(), (Octets{0x00, 0x02, 0x01, 0x00, 0xA0, 0xB0, 0x00, 0x00, 0x02}));
  faux().reponses = {{0x00, 0x03, 0x07, 0x01, 0x90, 0x00}};
  EXPECT_EQ(L_Sortant(n_, lecture, donnees, &lg), TOR_ERR_LONGUEUR_REPONSE);
  EXPECT_EQ(lg, 0);
  faux().longueur_annoncee = 5000;
  EXPECT_EQ(L_Sortant(n_, lecture, donnees, &lg), TOR_ERR_LONGUEUR_REPONSE);
  faux().longueur_annoncee = 0;

  // The reader's reports: mute card, no card, another report.
  struct Cas {
    Octets reponse;
    Statut attendu;
  };
  for (const Cas& c : {Cas{{0x11, 0x03, 0x01, 0x90, 0x00}, TOR_CARTE_MUETTE}, Cas{{0x00, 0x00, 0x01, 0x90, 0x00}, TOR_CARTE_ABSENTE},
                       Cas{{0x13, 0x01, 0x01, 0x90, 0x00}, TOR_ERR_LECTEUR}}) {
    faux().reponses = {c.reponse};
    EXPECT_EQ(L_Entrant(n_, select, sizeof select, sw, &lg), c.attendu);
  }
  // A presence test of an empty reader succeeds with state 0.
  faux().reponses = {{0x00, 0x00, 0x04}};
  uint8_t etat = 9;
  ASSERT_EQ(L_CompteurEtat(n_, &etat, &compteur), TOR_OK);
  EXPECT_EQ(etat, 0);
  EXPECT_EQ(compteur, 4);
  EXPECT_EQ(faux().messages.back(), (Octets{0x00, 0x02, 0x16}));

  // A manager error: 0xC0, its code kept for the reader.
  faux().code_echange = 0x0033;
  EXPECT_EQ(L_Etat(n_, &etat), TOR_ERR_GESTIONNAIRE);
  uint16_t code = 0;
  ASSERT_EQ(GEST_RecupErreur(n_, &code), TOR_OK);
  EXPECT_EQ(code, 0x0033);
}

TEST_F(TrelmFaux, LaMiseSousTensionGardeLATREtLaFinFermeCeQueLaCoucheAOuvert) {
  faux().reponses = {{0x00, 0x03, 0x02, 0x3B, 0x02, 0x14, 0x50}, {0x00, 0x03, 0x02}};
  uint8_t atr[40];
  uint16_t lg = 0;
  ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
  EXPECT_EQ(Octets(atr, atr + lg), (Octets{0x3B, 0x02, 0x14, 0x50}));
  EXPECT_EQ(faux().messages[0], (Octets{0x00, 0x02, 0x14}));
  EXPECT_EQ(lecteur(n_).G_sMiseSousTensionParTORVAL, 1);
  // Powered by the layer and the counter unchanged: the kept ATR without a new power-on.
  faux().reponses = {{0x00, 0x03, 0x02}};
  ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
  EXPECT_EQ(lg, 4);
  EXPECT_EQ(faux().messages.back(), (Octets{0x00, 0x02, 0x16}));
  // An ATR longer than the layer keeps is cut to 32 bytes.
  lecteur(n_).G_sMiseSousTensionParTORVAL = 0;
  Octets long_atr{0x00, 0x03, 0x02};
  long_atr.resize(3 + 60, 0x3B);
  faux().reponses = {long_atr, {0x00, 0x03, 0x02}};
  ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
  EXPECT_EQ(lg, 32);
  ASSERT_EQ(L_Off(n_), TOR_OK);
  EXPECT_EQ(faux().messages.back(), (Octets{0x00, 0x02, 0x15, 0x01}));
  FinTORVAL();
  EXPECT_EQ(faux().fins, 1);
  EXPECT_EQ(faux().fermetures, 1);
}

TEST_F(TrelmFaux, SansRepetitionLExclusiviteEstDemandeeUneFoisPuisAttendue) {
  faux().code_exclusivite = trelm::TRELM_OCCUPE;
  uint8_t etat = 0;
  EXPECT_EQ(L_Etat(n_, &etat), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(faux().exclusivites, 1);
  EXPECT_EQ(lignes_contenant("Echec (DebutExclusivite"), 1u);
  EXPECT_TRUE(faux().messages.empty());
  // Asked once only: the next command goes to the reader.
  EXPECT_EQ(L_Etat(n_, &etat), TOR_OK);
  EXPECT_EQ(faux().exclusivites, 1);
}

TEST(ReponsesTrelm, LesGrainesDuHarnaisPassent) {
  essai::TracesCapturees traces;
  for (const auto& e : fs::directory_iterator(std::string(GRAINES_CARTE) + "/reponses_trelm_fuzz")) {
    std::ifstream f(e.path(), std::ios::binary);
    const Octets v(std::istreambuf_iterator<char>(f), {});
    reponses_trelm_fuzz::exercer(v.data(), v.size());
  }
}

}  // namespace
}  // namespace carte
