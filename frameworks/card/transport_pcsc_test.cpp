// The PC/SC transport against the PC/SC test double installed as the platform's framework under a
// temporary system root: scripted codes per call for what a real reader cannot be made to do, and
// the call log to count what the transport sent.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codes_pcsc.h"
#include "essai_carte.h"
#include "support_test.h"
#include "transport_pcsc.h"

namespace carte {
namespace {

namespace fs = std::filesystem;

// The codes are long because the double's script call takes a long. Where long has 64 bits the
// cast keeps them positive: 0x8010000A is not sign-extended.
constexpr long TIMEOUT = static_cast<long>(0x8010000A);
constexpr long PROTO = static_cast<long>(0x8010000F);
constexpr long RESET = static_cast<long>(0x80100068);
constexpr long INDISPONIBLE = static_cast<long>(0x80100017);

// The symlink shows the transport the same library file that the fixture opens itself. dlopen
// keeps one loaded image per file, so the codes scripted and the calls counted through double_ are
// those of the calls that the transport makes.
class PCSCFactice : public ::testing::Test {
 protected:
  // The variant names the build of the double to show as the framework. The link must exist before
  // dlopen, and a failed ASSERT here makes gtest skip the test body, as the call comes from SetUp.
  void installer(const char* variante) {
    const std::string dossier = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/" + variante + "/PCSC.framework",
                                 dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    // The tests compare call counts with absolute numbers, so each one has to start from a reset
    // double.
    fonction<void (*)()>("factice_raz")();
  }
  void SetUp() override { installer("pcsc_factice"); }
  // The transport ends and its tables are freed while the double is still loaded, because ending
  // may call its functions. gtest runs TearDown even after a failed SetUp, hence the null test.
  void TearDown() override {
    usPCSC_Termin();
    PCSC_FreeDyna();
    if (double_ != nullptr) ::dlclose(double_);
  }
  // F must be the exact signature of the double's function: dlsym gives an address without a type,
  // and the cast checks nothing.
  template <typename F>
  F fonction(const char* nom) {
    return reinterpret_cast<F>(::dlsym(double_, nom));
  }
  void lecteurs(const std::vector<std::string>& noms) {
    std::string tout;
    // The names follow one another, each with its terminating zero, as in a PC/SC reader list: L1
    // and L2 give six bytes. An empty vector gives zero bytes, which stands for no reader at all.
    for (const std::string& n : noms) tout += n + '\0';
    fonction<void (*)(const char*, size_t)>("factice_lecteurs")(tout.data(), tout.size());
  }
  // Each call queues one code for one later call of the named function, and they are used up in
  // order. A scripted 0 therefore holds a place, so that the next code falls on the second call.
  void script(const char* appel, long code, int fois = 1) {
    for (int i = 0; i < fois; ++i) fonction<void (*)(const char*, long)>("factice_script")(appel, code);
  }
  size_t appels(const char* appel) { return fonction<size_t (*)(const char*)>("factice_appels")(appel); }
  void carte(bool presente, std::vector<uint8_t> atr = {}) {
    fonction<void (*)(int, const uint8_t*, size_t)>("factice_carte")(presente, atr.empty() ? nullptr : atr.data(),
                                                                     atr.size());
  }
  std::vector<uint8_t> dernier_envoi() {
    uint8_t tampon[600];
    const size_t n = fonction<size_t (*)(uint8_t*, size_t)>("factice_dernier_envoi")(tampon, sizeof tampon);
    return {tampon, tampon + n};
  }
  // A reader of the layer on the first PC/SC reader, with its repetition count.
  uint16_t initialiser(uint16_t repetitions = 3, const char* nom = "") {
    // With an empty name InitPCSC takes the first listed reader that no slot holds yet, so
    // repeated calls walk down the list.
    uint16_t numero = 0;
    uint16_t mode = 0;
    EXPECT_EQ(InitPCSC(&numero, nom, 0, repetitions, &mode), TOR_OK);
    return numero;
  }
  // The reader must already have a slot, since the index found is used as it comes. The reference
  // leads into the transport's own table, so a test can write a field to force a state.
  LecteurPCSC& slot(uint16_t n) { return etat_pcsc().TableLecteurs[ChercheLecteur(n)]; }
  // A reader connected through its first session, exclusive for this process.
  uint16_t exclusif(uint16_t repetitions = 3) {
    // The order is needed: exclusivity is granted only to a session that is already open, and
    // opening the first session is what connects the reader.
    const uint16_t n = initialiser(repetitions);
    uint16_t session = 0;
    uint8_t l = 0;
    EXPECT_EQ(PCSC_OuvrirSession(n, "S", &session, &l), TOR_OK);
    EXPECT_EQ(PCSC_DebutExclusivite(n, session), TOR_OK);
    return n;
  }

  // Members are destroyed after TearDown in reverse order, so the root goes last, once the library
  // under it has been closed.
  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  void* double_ = nullptr;
};

// Eleven readers stand against the ten slots of NB_SLOTS_PCSC, so the last one is listed but
// cannot be given a slot.
TEST_F(PCSCFactice, InitialisationChoisitLesLecteursLibresEtRefuseLeOnzieme) {
  std::vector<std::string> noms;
  for (int i = 0; i < 11; ++i) noms.push_back("Lecteur " + std::to_string(i));
  lecteurs(noms);
  for (int i = 0; i < 10; ++i) {
    const uint16_t n = initialiser();
    EXPECT_EQ(n, i + 1);
    EXPECT_STREQ(slot(n).acNom, noms[i].c_str());
  }
  // Both start at 7 so that the zeros checked below can only have been written by the failing
  // call.
  uint16_t numero = 7;
  uint16_t mode = 7;
  EXPECT_EQ(AjoutLecteur(11, "Lecteur 10", 11), PCSCERR_PAS_DE_SLOT);
  EXPECT_EQ(InitPCSC(&numero, "", 0, 3, &mode), TOR_ERR_LECTEUR);
  EXPECT_EQ(numero, 0);
  EXPECT_EQ(mode, 0);
}

TEST_F(PCSCFactice, InitialisationRefuseUnNomInconnuEtUneListeVide) {
  lecteurs({"Lecteur A"});
  uint16_t numero = 0;
  uint16_t mode = 0;
  // The caller gets the general error, while the precise reason, an unknown reader, is left in the
  // layer's shared state.
  EXPECT_EQ(InitPCSC(&numero, "Lecteur B", 0, 3, &mode), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(etat_torval().G_sErreurGest_LectNonInit, TOR_LECTEUR_INCONNU);
  // No reader at all is reported, not taken as a reader initialised without a slot.
  lecteurs({});
  EXPECT_EQ(InitPCSC(&numero, "", 0, 3, &mode), TOR_LECTEUR_INCONNU);
  // Neither refusal used up a reader number: the counter is still 1, the number that a first
  // successful initialisation gives.
  EXPECT_EQ(etat_torval().G_usCompteurLecteurs, 1);
}

// The framework without the seven-argument control call.
class PCSCFacticeSans132 : public PCSCFactice {
 protected:
  void SetUp() override { installer("pcsc_factice_sans132"); }
};

// One absent function is enough to make the whole load fail, and the reader list then answers that
// nothing is initialised.
TEST_F(PCSCFacticeSans132, LeChargementDonneFFE9EtLaListe60) {
  EXPECT_EQ(usPCSC_ChargeLibrairie(), 0xFFE9);
  uint16_t nombre = 0;
  EXPECT_EQ(ListeLectPCSC(nullptr, &nombre), TOR_NON_INIT);
}

// The sends expected are one fewer than the repetition count, but at least one: 10 gives 9, 3
// gives 2, and 2, 1 and 0 give 1. A timeout is simply sent again, while a protocol mismatch
// reconnects between two sends, so 2 sends make 1 reconnection.
TEST_F(PCSCFactice, EchecsDeTransmissionReessayesSelonLaRepetition) {
  struct Cas {
    uint16_t repetition;
    long code;
    size_t transmissions;
    size_t reconnexions;
  };
  for (const Cas c : {Cas{10, TIMEOUT, 9, 0}, Cas{0, TIMEOUT, 1, 0}, Cas{1, TIMEOUT, 1, 0}, Cas{2, TIMEOUT, 1, 0},
                      Cas{3, PROTO, 2, 1}}) {
    SCOPED_TRACE(c.repetition);
    // Each case needs a fresh layer. The transport is ended before the double is reset, and the
    // reader counter goes back to 1 for the next initialisation.
    usPCSC_Termin();
    PCSC_FreeDyna();
    FinGlobales();
    etat_torval().G_usCompteurLecteurs = 1;
    fonction<void (*)()>("factice_raz")();
    const uint16_t n = exclusif(c.repetition);
    // The counts are taken after the set-up, which may itself connect or transmit, and only the
    // differences are compared.
    const size_t avant_t = appels("SCardTransmit");
    const size_t avant_r = appels("SCardReconnect");
    // Twenty codes outlast the longest case of nine sends, so no attempt can succeed because the
    // script ran out.
    script("SCardTransmit", c.code, 20);
    const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00, 0x02};
    uint8_t reponse[10];
    DWORD lg = sizeof reponse;
    EXPECT_EQ(usPCSC_SCARDTRANSMIT_Retry(ChercheLecteur(n), apdu, sizeof apdu, reponse, &lg), c.code);
    EXPECT_EQ(appels("SCardTransmit") - avant_t, c.transmissions);
    EXPECT_EQ(appels("SCardReconnect") - avant_r, c.reconnexions);
  }
}

TEST_F(PCSCFactice, ConnexionDirecteEnEchecPasseEnPartage) {
  const uint16_t n = initialiser(0);
  // The single refusal meets the direct attempt, and the shared attempt that follows finds no code
  // left and succeeds.
  script("SCardConnect", INDISPONIBLE);
  EXPECT_EQ(usPCSC_Connexion(n), 0);
  // The mask covers 0x32 and the expected value is 0x12: connected and shared are set, and the
  // direct flag must be clear.
  EXPECT_EQ(slot(n).usFlags & (SLOT_CONNECTE | SLOT_PARTAGE | SLOT_DIRECT), SLOT_CONNECTE | SLOT_PARTAGE);
  EXPECT_EQ(appels("SCardConnect"), 2u);  // one attempt in each mode under repetition 0
  // Connecting again changes nothing.
  EXPECT_EQ(usPCSC_Connexion(n), 0);
  EXPECT_EQ(appels("SCardConnect"), 2u);
}

TEST_F(PCSCFactice, PartageSansProtocoleDonne8010000F) {
  const uint16_t n = initialiser(0);
  fonction<void (*)(unsigned long)>("factice_protocole")(0);
  // The retry function is called without usPCSC_Connexion before it, so a context value is put in
  // the slot by hand.
  slot(n).hContexte = 1;
  EXPECT_EQ(usPCSC_SCARDCONNECT_Retry(ChercheLecteur(n), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, 3), PROTO);
  // The platform's connect succeeded and only the missing active protocol turned the result into
  // an error, so the slot still holds a card handle that has to be given back.
  EXPECT_NE(slot(n).hCarte, 0u);
}

TEST_F(PCSCFactice, EchecDuContexteEstRapporte) {
  const uint16_t n = initialiser();
  script("SCardEstablishContext", static_cast<long>(0x8010001D));
  uint16_t session = 0;
  uint8_t l = 0;
  // The session call answers with a general error and the reader's own field keeps the PC/SC
  // cause. No session number is given and the reader stays unconnected.
  EXPECT_EQ(PCSC_OuvrirSession(n, "A", &session, &l), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(lecteur(n).G_usErrRMPcsc, PCSCERR_SERVICE);
  EXPECT_EQ(session, 0);
  EXPECT_EQ(usPCSC_EstConnecte(n), 0);
}

TEST_F(PCSCFactice, TransactionRefuseeParUneRemiseAZeroEstReprise) {
  const uint16_t n = initialiser();
  uint16_t session = 0;
  uint8_t l = 0;
  ASSERT_EQ(PCSC_OuvrirSession(n, "A", &session, &l), TOR_OK);
  script("SCardBeginTransaction", RESET, 2);
  EXPECT_EQ(PCSC_DebutExclusivite(n, session), TOR_OK);
  // Two scripted resets and the attempt that succeeds make three calls. The slot must come out of
  // the recovery still in shared mode.
  EXPECT_EQ(appels("SCardBeginTransaction"), 3u);
  EXPECT_NE(slot(n).usFlags & SLOT_TRANSACTION, 0);
  EXPECT_EQ(slot(n).usFlags & SLOT_PARTAGE, SLOT_PARTAGE);
  EXPECT_EQ(isExcl(n), 1);
}

TEST_F(PCSCFactice, ExclusiviteCommenceToujoursUneTransaction) {
  const uint16_t n = initialiser();
  uint16_t session = 0;
  uint8_t l = 0;
  ASSERT_EQ(PCSC_OuvrirSession(n, "A", &session, &l), TOR_OK);
  // A reader connected without a card handle (direct connection lost its handle).
  slot(n).hCarte = 0;
  EXPECT_EQ(PCSC_DebutExclusivite(n, session), TOR_OK);
  // The result alone could come from the grant inside the process; the call count and the flag
  // prove that the platform's transaction was begun too.
  EXPECT_EQ(appels("SCardBeginTransaction"), 1u);
  EXPECT_NE(slot(n).usFlags & SLOT_TRANSACTION, 0);
}

TEST_F(PCSCFactice, ReglesDesSessions) {
  // Without a session table isExcl answers 1, so it does not prove that a session was granted the
  // reader; ExclusiviteAccordee answers false in that case.
  EXPECT_EQ(isExcl(1), 1);  // before any reader
  lecteurs({"L1", "L2", "L3"});
  const uint16_t a = initialiser();
  const uint16_t b = initialiser();
  const uint16_t c = initialiser();
  uint16_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  uint8_t l = 0;
  ASSERT_EQ(PCSC_OuvrirSession(a, "A", &s1, &l), TOR_OK);
  // A name may be open once per reader: "A" is refused again on the first reader but accepted on
  // the second.
  EXPECT_EQ(PCSC_OuvrirSession(a, "A", &s2, &l), TOR_SESSION_OUVERTE);
  ASSERT_EQ(PCSC_OuvrirSession(b, "A", &s2, &l), TOR_OK);
  ASSERT_EQ(PCSC_OuvrirSession(a, "B", &s3, &l), TOR_OK);
  // Numbers run across all readers, not per reader, and the refused opening used none.
  EXPECT_EQ(std::vector<uint16_t>({s1, s2, s3}), std::vector<uint16_t>({1, 2, 3}));
  EXPECT_EQ(PCSC_FermerSession(b, s2), TOR_OK);
  ASSERT_EQ(PCSC_OuvrirSession(b, "C", &s4, &l), TOR_OK);
  // Number 2 has been freed but is not given again; the next session gets 4.
  EXPECT_EQ(s4, 4);
  EXPECT_EQ(PCSC_DebutExclusivite(a, 99), TOR_NON_CONNECTE);
  EXPECT_EQ(isExcl(a), 0);
  ASSERT_EQ(PCSC_DebutExclusivite(a, s1), TOR_OK);
  EXPECT_EQ(PCSC_DebutExclusivite(a, s3), TOR_EXCLUSIVITE_PRISE);
  // The session that holds the exclusivity cannot be closed; PCSC_FinExclusivite has to come
  // first, as it does below.
  EXPECT_EQ(PCSC_FermerSession(a, s1), TOR_EXCLUSIVITE_PRISE);
  uint8_t contexte[4] = {1, 2, 3, 4};
  uint16_t lg = 4;
  EXPECT_EQ(PCSC_EcritContexte(a, s3, contexte, &lg), TOR_SANS_EXCLUSIVITE);
  ASSERT_EQ(PCSC_EcritContexte(a, s1, contexte, &lg), TOR_OK);
  uint8_t lu[8] = {};
  EXPECT_EQ(PCSC_LitContexte(a, s3, lu, sizeof lu, &lg), TOR_SANS_EXCLUSIVITE);
  // The stored context has 4 bytes and the capacity given is 2, so the call fails and the buffer
  // keeps its zeros.
  EXPECT_EQ(PCSC_LitContexte(a, s1, lu, 2, &lg), TOR_ERR_LONGUEUR_REPONSE);  // never past the buffer
  EXPECT_EQ(lu[0], 0);
  EXPECT_EQ(PCSC_LitContexte(a, s1, lu, sizeof lu, &lg), TOR_OK);
  EXPECT_EQ(lg, 4);
  EXPECT_EQ(std::memcmp(lu, contexte, 4), 0);
  ASSERT_EQ(PCSC_FinExclusivite(a), TOR_OK);
  EXPECT_EQ(PCSC_FermerSession(a, s1), TOR_OK);
  EXPECT_EQ(PCSC_FermerSession(a, s3), TOR_OK);
  EXPECT_EQ(usPCSC_EstConnecte(a), 0);  // the last session disconnects
  // The layer's own session of reader 3.
  ASSERT_EQ(gestion_appels_pcsc(c), TOR_OK);
  EXPECT_EQ(isSessionOuverte("TORVAL04", c), 1);
  EXPECT_EQ(isExcl(c), 1);
}

TEST_F(PCSCFactice, ComptesRendusDeLaCarte) {
  const uint16_t n = exclusif();
  uint8_t r[300];
  // A return of 0 says only that the exchange took place; the card's outcome is the first byte of
  // the answer. The length goes in as the capacity and comes back as the size of the answer.
  const auto echange = [&](std::vector<uint8_t> message, uint16_t capacite = 300) {
    uint16_t lg = capacite;
    const uint16_t rc = usPCSC_Echange(n, message.data(), message.size(), r, &lg);
    EXPECT_EQ(rc, 0);
    return std::vector<uint8_t>(r, r + lg);
  };
  // Power on (T=0): done, powered, the ATR.
  std::vector<uint8_t> on = echange({0, 0, 0x14});
  ASSERT_GE(on.size(), 3u);
  EXPECT_EQ(on[0], 0x00);
  EXPECT_EQ(on[1], CARTE_SOUS_TENSION);
  const uint8_t compteur = on[2];
  // The fourth byte of an instruction message is the state counter that the caller last saw. One
  // step off is answered as a changed card, which keeps an instruction from reaching a card that
  // replaced the expected one.
  EXPECT_EQ(echange({0, 0, 0, static_cast<uint8_t>(compteur + 1), 0, 0xB0, 0, 0, 2})[0], 0x16);
  EXPECT_EQ(echange({0, 0, 0, 0})[0], 0x13);
  // The answer is the outcome, the card state and the counter, followed by what the card returned,
  // here its two status bytes.
  EXPECT_EQ(echange({0, 0, 0, compteur, 0, 0xB0, 0, 0, 2}),
            (std::vector<uint8_t>{0x00, CARTE_SOUS_TENSION, compteur, 0x90, 0x00}));
  EXPECT_EQ(dernier_envoi(), (std::vector<uint8_t>{0, 0xB0, 0, 0, 2}));
  // A 9-byte incoming instruction with P3 = 0 goes as its header alone.
  echange({0, 0, 0, 0, 0, 0xD6, 0, 0, 0});
  EXPECT_EQ(dernier_envoi().size(), 4u);
  // Removal: the next instruction answers card absent and the counter moves on.
  carte(false);
  std::vector<uint8_t> absent = echange({0, 0, 0, 0, 0, 0xB0, 0, 0, 2});
  // The transmit reports the card removed: "card changed" (0x16) or, once known, absent (0x17).
  EXPECT_TRUE(absent[0] == 0x16 || absent[0] == 0x17) << int(absent[0]);
  EXPECT_EQ(absent[1], CARTE_ABSENTE);
  EXPECT_EQ(echange({0, 0, 0, 0, 0, 0xB0, 0, 0, 2})[1], CARTE_ABSENTE);
  EXPECT_NE(absent[2], compteur);
  uint8_t etat = 9, cpt = 0;
  ASSERT_EQ(PresPCSC(n, &etat, &cpt), TOR_OK);
  EXPECT_EQ(etat, CARTE_ABSENTE);
  // Reinsertion: present again with a higher counter; a card not powered answers mute.
  carte(true, {0x3B, 0x02, 0x14, 0x51});
  uint8_t etat2 = 9, cpt2 = 0;
  ASSERT_EQ(PresPCSC(n, &etat2, &cpt2), TOR_OK);
  EXPECT_NE(etat2, CARTE_ABSENTE);
  EXPECT_GT(cpt2, cpt);
  // Power on a T=1 card: not supported, followed by the ATR.
  fonction<void (*)(unsigned long)>("factice_protocole")(SCARD_PROTOCOL_T1);
  // The slot was connected under T=0 and holds its own copy of the protocol, so it is set here
  // beside the double's.
  slot(n).ulProtocoleActif = SCARD_PROTOCOL_T1;
  slot(n).ucEtatCarte = CARTE_SOUS_TENSION;
  std::vector<uint8_t> t1 = echange({0, 0, 0x14});
  EXPECT_EQ(t1[0], 0x10);
  // A card in state 1 is mute to instructions.
  slot(n).ucEtatCarte = CARTE_HORS_TENSION;
  EXPECT_EQ(echange({0, 0, 0, 0, 0, 0xB0, 0, 0, 2})[0], 0x11);
}

TEST_F(PCSCFactice, CommandeDEchappementEncadreeEtStatutDuPilote) {
  const uint16_t n = exclusif();
  // The first two bytes are the driver's status, low byte first, and are removed: of four bytes
  // the caller receives AA BB and a length of 2.
  const uint8_t reponse_ok[] = {0x00, 0x00, 0xAA, 0xBB};
  fonction<void (*)(const uint8_t*, size_t)>("factice_reponse_controle")(reponse_ok, sizeof reponse_ok);
  const uint8_t message[] = {0x11, 0x22};
  uint8_t reponse[16] = {};
  uint16_t lg = sizeof reponse;
  ASSERT_EQ(PCSC_Echange(n, 0, 0x0102, message, sizeof message, reponse, &lg), TOR_OK);
  // Three framing bytes go before the message, so two bytes leave as five.
  EXPECT_EQ(dernier_envoi(), (std::vector<uint8_t>{0x01, 0x02, 0x01, 0x11, 0x22}));
  EXPECT_EQ(lg, 2);
  EXPECT_EQ(reponse[0], 0xAA);
  // A reset card: reconnected once, sent once more.
  script("SCardControl132", RESET);
  lg = sizeof reponse;
  EXPECT_EQ(PCSC_Echange(n, 0, 1, message, sizeof message, reponse, &lg), TOR_OK);
  // One call comes from the first exchange and two from this one: the send that met the reset and
  // its repeat.
  EXPECT_EQ(appels("SCardControl132"), 3u);
  // The driver refuses with status 16: the reader error.
  const uint8_t refus[] = {0x10, 0x00};
  fonction<void (*)(const uint8_t*, size_t)>("factice_reponse_controle")(refus, sizeof refus);
  lg = sizeof reponse;
  // The inner call gives the transport's own code; PCSC_Echange, below, turns the same refusal
  // into the layer's reader error. The length is set again before each call because it is also an
  // output.
  EXPECT_EQ(usPCSC_EscapeCommand(n, message, sizeof message, reponse, &lg, 1), PCSCERR_NON_CONNECTE);
  lg = sizeof reponse;
  EXPECT_EQ(PCSC_Echange(n, 0, 1, message, sizeof message, reponse, &lg), TOR_ERR_LECTEUR);
}

TEST_F(PCSCFactice, TypeDeCarteSelonLATR) {
  struct Cas {
    std::vector<uint8_t> atr;
    uint16_t type;
  };
  const std::vector<uint8_t> cps{0x3B, 0, 0, 0, 0, 0x00, 0x12, 0x25, 0x00, 0x64, 0x80, 0, 0, 0, 0x00, 0x90, 0};
  // Removing the last byte alone changes the type from 2 to 3, so the length of the ATR counts as
  // well as its content.
  std::vector<uint8_t> cps_courte = cps;
  cps_courte.pop_back();
  for (const Cas& c : {Cas{cps, 2}, Cas{cps_courte, 3}, Cas{{0x3F, 0x65, 0x25, 0, 0, 0x09, 0x69, 0x90, 0x00}, 1},
                       Cas{{0x3B, 0x55, 0x13, 0, 0, 0, 0x09, 0xEA, 0x90, 0x00}, 1},
                       Cas{{0x3B, 0x02, 0x14, 0x50}, 3}}) {
    carte(true, c.atr);
    uint16_t type = 9;
    EXPECT_EQ(uPCSC_recupTypeCarteByATR("Lecteur Factice 0", &type), 0);
    EXPECT_EQ(type, c.type);
  }
  // No card: the list gives "not determined".
  carte(false);
  // The ATR function above was called with no explicit load before it, but the reader list needs
  // the library loaded first.
  ASSERT_EQ(usPCSC_ChargeLibrairie(), 0);
  InfosLecteur liste[2] = {};
  uint16_t nombre = 0;
  ASSERT_EQ(ListeLectPCSC(liste, &nombre), TOR_OK);
  ASSERT_EQ(nombre, 1);
  EXPECT_EQ(liste[0].type_carte, 4);
}

TEST_F(PCSCFactice, IdentificationDuLecteur) {
  const uint8_t fabricant[] = {'A', 'c', 'm', 'e', 0};
  fonction<void (*)(unsigned long, const uint8_t*, size_t)>("factice_attribut")(0x10100, fabricant, sizeof fabricant);
  ASSERT_EQ(usPCSC_ChargeLibrairie(), 0);
  IdentiteLecteur id;
  uint16_t echecs = 0;
  script("SCardGetAttrib", 0);
  // The 0 scripted above lets the first attribute read pass, so 50 meets the second one, the
  // serial number.
  script("SCardGetAttrib", 50);  // serial number not given: not a failure
  ASSERT_EQ(usPCSC_InfosIdentifiantLecteur("Lecteur Factice 0", &id, &echecs), TOR_OK);
  EXPECT_STREQ(id.fabricant, "Acme");
  // The structure starts uninitialised, so the empty model is written by the call: a field without
  // a value still ends as a valid string.
  EXPECT_STREQ(id.modele, "");
  EXPECT_EQ(echecs, 0);
  ASSERT_EQ(usPCSC_InfosIdentifiantLecteur("Lecteur Factice 0", &id, &echecs), TOR_OK);
  EXPECT_EQ(echecs, 1);  // the serial-number attribute missing
  // Each temporary connection and context is given back.
  EXPECT_EQ(appels("SCardConnect"), appels("SCardDisconnect"));
  EXPECT_EQ(appels("SCardEstablishContext"), appels("SCardReleaseContext"));
}

TEST_F(PCSCFactice, OperationsDeCarte) {
  const uint16_t n = exclusif();
  uint8_t atr[40];
  uint16_t lg = 0;
  ASSERT_EQ(OnPCSC(n, atr, &lg), TOR_OK);
  EXPECT_EQ(lg, 4);
  // Powered by the layer and the counter unchanged: the stored answer, no power-on sent.
  const size_t reconnexions = appels("SCardReconnect");
  const size_t statuts = appels("SCardStatus");
  uint8_t atr2[40];
  ASSERT_EQ(OnPCSC(n, atr2, &lg), TOR_OK);
  EXPECT_EQ(std::vector<uint8_t>(atr2, atr2 + lg), std::vector<uint8_t>(atr, atr + 4));
  EXPECT_EQ(appels("SCardReconnect"), reconnexions);
  EXPECT_LE(appels("SCardStatus") - statuts, 2u);  // the presence test alone
  // Case 2 with Le = 0: 256 bytes and the status words.
  std::vector<uint8_t> longue(256, 0x5A);
  longue.push_back(0x90);
  longue.push_back(0x00);
  fonction<void (*)(const uint8_t*, size_t)>("factice_reponse_transmit")(longue.data(), longue.size());
  const uint8_t entete[] = {0x00, 0xB0, 0x00, 0x00, 0x00};
  uint8_t donnees[300];
  uint16_t lg_donnees = 0;
  ASSERT_EQ(SortantPCSC(n, entete, donnees, &lg_donnees), TOR_OK);
  EXPECT_EQ(lg_donnees, 258);
  EXPECT_EQ(donnees[257], 0x00);
  // A card answering 2 bytes where 4 were asked: a wrong answer length.
  const uint8_t entete4[] = {0x00, 0xB0, 0x00, 0x00, 0x04};
  const uint8_t courte[] = {0x01, 0x02, 0x90, 0x00};
  fonction<void (*)(const uint8_t*, size_t)>("factice_reponse_transmit")(courte, sizeof courte);
  // The answer's two data bytes do not match the four asked for, so the length is set to 0 and the
  // caller is given no partial answer.
  EXPECT_EQ(SortantPCSC(n, entete4, donnees, &lg_donnees), TOR_ERR_LONGUEUR_REPONSE);
  EXPECT_EQ(lg_donnees, 0);
  // Ending a transaction that the platform no longer knows is a success.
  script("SCardEndTransaction", static_cast<long>(0x80100016));
  EXPECT_EQ(PCSC_FinExclusivite(n), TOR_OK);
  // The card operations need the reader exclusive.
  EXPECT_EQ(OnPCSC(n, atr, &lg), TOR_SANS_EXCLUSIVITE);
}

}  // namespace
}  // namespace carte

#define FUZZ_EXERCER_SEUL
#include "reponses_pcsc_fuzz.cpp"

namespace carte {
namespace {

TEST(ReponsesPCSC, GrainesEtReponsesAuHasard) {
  std::vector<std::vector<uint8_t>> entrees;
  for (const auto& e : fs::directory_iterator(std::string(GRAINES_CARTE) + "/reponses_pcsc_fuzz")) {
    const std::string s = thelvane::test::lire_fichier(e.path());
    entrees.emplace_back(s.begin(), s.end());
  }
  // An empty seed folder would leave nothing to test and make the modulo below divide by zero.
  ASSERT_FALSE(entrees.empty());
  // The fixed seed repeats the same random numbers in each run, but the folder is listed in no
  // specified order, so the mutated inputs can differ between machines.
  std::mt19937 alea(24);
  for (int essai = 0; essai < 300; ++essai) {
    // The list grows by one in each pass, so the index is always essai itself and later passes
    // mutate earlier mutants: with 5 seeds, pass 5 starts from the mutant of seed 0. The input is
    // copied because push_back can move the elements.
    std::vector<uint8_t> v = entrees[essai % entrees.size()];
    // One to four bytes are overwritten and the length never changes. An empty input is left
    // alone, since the modulo by its size would be undefined.
    for (int n = 1 + static_cast<int>(alea() % 4); n > 0 && !v.empty(); --n) v[alea() % v.size()] = static_cast<uint8_t>(alea());
    entrees.push_back(std::move(v));
  }
  for (const auto& v : entrees) reponses_pcsc_fuzz::exercer(v.data(), v.size());
}

}  // namespace
}  // namespace carte
