// The reader rig: pcsc-lite's daemon run in the foreground on our reader.conf (one virtual reader
// of vsmartcard's vpcd on our ports) and our card simulator in it, both started here and stopped
// by process id on every path. The card layer reaches pcsc-lite through our PC/SC shim installed
// as the platform's framework under a temporary system root. Only one pcscd can run on a machine:
// these tests share a lock, and they are skipped, saying why, where the daemon cannot run.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api_lecteurs.h"
#include "banc_pcscd.h"
#include "cps_commandes.h"
#include "cps_fichiers.h"
#include "essai_carte.h"
#include "support_test.h"
#include "transport_pcsc.h"

namespace carte {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;
using namespace thelvane::test::banc;

class BancPCSC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()))) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/" + modele(), journal())) << banc_.erreur();
    // The layer's PC/SC framework: our shim under the system root.
    const std::string frameworks = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    fs::create_directory_symlink(std::string(BANC_SORTIES) + "/pcsc/PCSC.framework", frameworks + "/PCSC.framework");
  }
  void TearDown() override {
    FinTORPCSC();
    PCSC_FreeDyna();
    // Only a daemon this test started is ours to see gone: a test skipped because another one
    // runs (another rig of this machine) leaves that one alone.
    const bool lance = banc_.pcscd() > 0;
    banc_.arreter();
    if (lance) {
      EXPECT_FALSE(attendre([] { return autre_pcscd(); }, std::chrono::milliseconds(0)));
    }
  }
  virtual const char* modele() const { return "essai.modele"; }
  uint16_t initialiser() {
    uint16_t numero = 0;
    uint16_t mode = 0;
    EXPECT_EQ(InitPCSC(&numero, NOM_LECTEUR, 10, 3, &mode), TOR_OK);
    return numero;
  }
  // Power on. The cold reset that brings a direct connection to the card sometimes leaves vpcd's
  // card without a negotiated protocol for a moment; the layer then answers "card mute", as it
  // must, and a caller powers on again.
  static Statut mettre_sous_tension(uint16_t n, uint8_t* atr, uint16_t* lg) {
    Statut s = TOR_CARTE_MUETTE;
    for (int essai = 0; essai < 3 && s == TOR_CARTE_MUETTE; ++essai) {
      if (essai > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      s = OnPCSC(n, atr, lg);
    }
    return s;
  }
  static Octets lire_fichier(uint16_t n, uint8_t fid_bas, uint8_t longueur, Statut* s) {
    const uint8_t selection[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, fid_bas};
    uint8_t sw[2] = {};
    uint16_t lg_sw = 0;
    *s = EntrantPCSC(n, selection, sizeof selection, sw, &lg_sw);
    if (*s != TOR_OK) return {};
    if (sw[0] != 0x90) return {sw[0], sw[1]};
    const uint8_t lecture[] = {0x00, 0xB0, 0x00, 0x00, longueur};
    uint8_t donnees[300];
    uint16_t lg = 0;
    *s = SortantPCSC(n, lecture, donnees, &lg);
    return Octets(donnees, donnees + lg);
  }

  // A child process, another PC/SC client, that connects to the reader in shared mode and sends
  // the card a selection of its master file.
  static pid_t autre_client_selectionne_le_fichier_maitre() {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    SCARDCONTEXT c = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &c) != SCARD_S_SUCCESS) ::_exit(1);
    SCARDHANDLE h = 0;
    DWORD protocole = 0;
    if (SCardConnect(c, NOM_LECTEUR, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0, &h, &protocole) != SCARD_S_SUCCESS)
      ::_exit(1);
    const BYTE selection[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
    BYTE reponse[258];
    DWORD lg = sizeof reponse;
    ::_exit(SCardTransmit(h, SCARD_PCI_T0, selection, sizeof selection, nullptr, reponse, &lg) == SCARD_S_SUCCESS ? 0 : 1);
  }
  std::vector<std::string> lignes_du_journal() const {
    std::ifstream f(journal());
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
  }

  // The commands the card received and its answers, one line each.
  std::string journal() const { return dossier_ / "commandes.log"; }
  // The commands of the card modules: the transport's probe of the card (42 30 42 30 30, sent
  // when it tests the card's state) left out.
  std::vector<std::string> commandes() const {
    std::ifstream f(journal());
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);)
      if (l.rfind(">", 0) == 0 && l != "> 42 30 42 30 30") r.push_back(l.substr(2));
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_F(BancPCSC, PcscScanListeNotreLecteur) {
  if (::access("/usr/bin/pcsc_scan", X_OK) != 0) GTEST_SKIP() << "pcsc-tools is not installed";
  FILE* p = ::popen("timeout 10 /usr/bin/pcsc_scan -r 2>&1", "r");
  ASSERT_NE(p, nullptr);
  std::string sortie;
  char tampon[256];
  while (std::fgets(tampon, sizeof tampon, p) != nullptr) sortie += tampon;
  EXPECT_EQ(::pclose(p), 0) << sortie;
  EXPECT_NE(sortie.find(NOM_LECTEUR), std::string::npos) << sortie;
}

TEST_F(BancPCSC, LaCoucheEchangeAvecLaCarteEtSuitSonRetrait) {
  InfosLecteur liste[8] = {};
  uint16_t nombre = 0;
  ASSERT_EQ(ListeLectPCSC(liste, &nombre), TOR_OK);
  ASSERT_GE(nombre, 1);
  EXPECT_STREQ(liste[0].nom_ressource, NOM_LECTEUR);
  EXPECT_EQ(liste[0].type_carte, 3);  // a card of no known kind

  const uint16_t n = initialiser();
  ASSERT_EQ(gestion_appels_pcsc(n), TOR_OK);
  EXPECT_EQ(isSessionOuverte("TORVAL02", n), 1);
  uint8_t atr[40];
  uint16_t lg_atr = 0;
  ASSERT_EQ(mettre_sous_tension(n, atr, &lg_atr), TOR_OK);
  EXPECT_EQ(Octets(atr, atr + lg_atr), (Octets{0x3B, 0x02, 0x14, 0x50}));
  Statut s = 0;
  EXPECT_EQ(lire_fichier(n, 0x02, 8, &s), (Octets{'T', 'H', 'E', 'L', 'V', 'A', 'N', 'E', 0x90, 0x00}));
  EXPECT_EQ(s, TOR_OK);
  uint8_t etat = 0, avant = 0;
  ASSERT_EQ(PresPCSC(n, &etat, &avant), TOR_OK);
  EXPECT_EQ(etat, CARTE_SOUS_TENSION);

  // Removal: the layer sees the reader empty, and an instruction reports the card absent.
  ::kill(banc_.cardsim(), SIGUSR1);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  EXPECT_TRUE(attendre([&] { return PresPCSC(n, &etat, &avant) == TOR_OK && etat == CARTE_ABSENTE; }));
  lire_fichier(n, 0x02, 8, &s);
  EXPECT_TRUE(s == TOR_CARTE_ABSENTE || s == TOR_CARTE_MUETTE || s == TOR_ERR_LECTEUR) << s;

  // Reinsertion: a new counter, power on again, the card answers.
  ::kill(banc_.cardsim(), SIGUSR2);
  ASSERT_TRUE(attendre([] { return carte_vue(true); }));
  uint8_t apres = 0;
  EXPECT_TRUE(attendre([&] { return PresPCSC(n, &etat, &apres) == TOR_OK && etat != CARTE_ABSENTE; }));
  EXPECT_NE(apres, avant);
  ASSERT_EQ(mettre_sous_tension(n, atr, &lg_atr), TOR_OK);
  EXPECT_EQ(lg_atr, 4);
  // Another PC/SC client asks the new card for its master file meanwhile. The reader is still
  // ours: its command waits for the reader and never comes between our selection and our read
  // (the master file has no contents: our read would answer 62 82). Given a second, it must not
  // reach the card.
  const std::size_t debut = lignes_du_journal().size();
  const pid_t autre = autre_client_selectionne_le_fichier_maitre();
  ASSERT_GT(autre, 0);
  EXPECT_FALSE(attendre(
      [&] {
        const std::vector<std::string> l = lignes_du_journal();
        return std::find(l.begin() + static_cast<long>(std::min(debut, l.size())), l.end(),
                         "> 00 A4 00 00 02 3F 00") != l.end();
      },
      std::chrono::seconds(1)));
  EXPECT_EQ(lire_fichier(n, 0x02, 2, &s), (Octets{'T', 'H', 0x90, 0x00}));
  ::kill(autre, SIGKILL);
  ::waitpid(autre, nullptr, 0);
}

TEST_F(BancPCSC, DeuxProcessusSeDisputentLeLecteur) {
  // The second process asks for the reader while the first holds it (its transaction on a card
  // connection): pcsc-lite holds the second one's connection back until the first ends its
  // transaction, and the second then gets the reader exclusively. The second says when it asks;
  // the first holds the reader a while longer, in which no answer may come, then says it lets
  // the reader go just before it does. The second, once it has the reader, looks whether that
  // word is already there: the order of the two events is the proof, whatever the machine's load.
  int aller[2], retour[2], demande[2], liberation[2];
  ASSERT_EQ(::pipe(aller), 0);
  ASSERT_EQ(::pipe(retour), 0);
  ASSERT_EQ(::pipe(demande), 0);
  ASSERT_EQ(::pipe(liberation), 0);
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  if (enfant == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char c = 0;
    if (::read(aller[0], &c, 1) != 1) ::_exit(1);
    uint16_t numero = 0, mode = 0, session = 0;
    uint8_t l = 0;
    // The status of the exclusivity asked for, and whether the first had let the reader go.
    int32_t resultat[2] = {-1, 0};
    [[maybe_unused]] const ssize_t d = ::write(demande[1], "d", 1);
    if (InitPCSC(&numero, NOM_LECTEUR, 10, 3, &mode) == TOR_OK &&
        PCSC_OuvrirSession(numero, "ENFANT", &session, &l) == TOR_OK) {
      resultat[0] = PCSC_DebutExclusivite(numero, session);
      pollfd f{liberation[0], POLLIN, 0};
      resultat[1] = ::poll(&f, 1, 0) == 1 ? 1 : 0;
      PCSC_FinExclusivite(numero);
      PCSC_FermerSession(numero, session);
    }
    [[maybe_unused]] const ssize_t e = ::write(retour[1], resultat, sizeof resultat);
    ::_exit(0);
  }
  const uint16_t n = initialiser();
  uint16_t session = 0;
  uint8_t l = 0;
  ASSERT_EQ(PCSC_OuvrirSession(n, "PARENT", &session, &l), TOR_OK);
  ASSERT_EQ(PCSC_DebutExclusivite(n, session), TOR_OK);
  // Powering the card brings the reader to a card (shared) connection, its transaction begun again.
  uint8_t atr[40];
  uint16_t lg_atr = 0;
  ASSERT_EQ(mettre_sous_tension(n, atr, &lg_atr), TOR_OK);
  ASSERT_NE(etat_pcsc().TableLecteurs[ChercheLecteur(n)].usFlags & SLOT_TRANSACTION, 0);
  ASSERT_EQ(::write(aller[1], "x", 1), 1);
  pollfd d{demande[0], POLLIN, 0};
  EXPECT_EQ(::poll(&d, 1, 15000), 1) << "the second process did not ask for the reader";
  pollfd p{retour[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 1000), 0) << "the second process got the reader while the first held it";
  ASSERT_EQ(::write(liberation[1], "l", 1), 1);
  EXPECT_EQ(PCSC_FinExclusivite(n), TOR_OK);
  int32_t resultat[2] = {-2, 0};
  if (::poll(&p, 1, 30000) == 1) {
    EXPECT_EQ(::read(retour[0], resultat, sizeof resultat), static_cast<ssize_t>(sizeof resultat));
  }
  ::kill(enfant, SIGKILL);
  ::waitpid(enfant, nullptr, 0);
  for (int fd : {aller[0], aller[1], retour[0], retour[1], demande[0], demande[1], liberation[0], liberation[1]})
    ::close(fd);
  EXPECT_EQ(resultat[0], TOR_OK);
  EXPECT_EQ(resultat[1], 1) << "the second process got the reader before the first let it go";
  EXPECT_EQ(PCSC_FermerSession(n, session), TOR_OK);
}

// ---- A CPS card through pcscd -------------------------------------------------------------------

// A record of texts built field by field: each field's text, the rest zero.
template <typename R>
R enregistrement(std::initializer_list<std::pair<std::size_t, const char*>> champs) {
  R r;
  std::memset(&r, 0, sizeof r);
  for (const auto& [decalage, texte] : champs) std::memcpy(reinterpret_cast<char*>(&r) + decalage, texte, std::strlen(texte));
  return r;
}
#define CHAMP(R, f, t) std::pair<std::size_t, const char*> { offsetof(R, f), t }

class BancCPS : public BancPCSC {
 protected:
  const char* modele() const override { return "cps.modele"; }
  // The card access layer with the rig's reader, the card powered on and registered as a CPS card.
  uint16_t preparer() {
    EXPECT_EQ(ConfigTORVAL(nullptr), 0);
    uint16_t n = 0;
    EXPECT_EQ(L_Init(NOM_LECTEUR, 0, 10, 3, &n), TOR_OK);
    uint8_t atr[40];
    uint16_t lg = 0;
    Statut s = TOR_CARTE_MUETTE;
    for (int essai = 0; essai < 3 && s == TOR_CARTE_MUETTE; ++essai) {
      if (essai > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      s = L_On(n, atr, &lg);
    }
    EXPECT_EQ(s, TOR_OK);
    EXPECT_EQ(lg, 17);
    EXPECT_EQ(OnCCPS(n), TOR_OK);
    return n;
  }
  void TearDown() override {
    FinTORVAL();
    BancPCSC::TearDown();
  }
};

class BancCPSHorsNormes : public BancCPS {
 protected:
  const char* modele() const override { return "cps_hors_normes.modele"; }
};

TEST_F(BancCPS, NumeroDeSerieSelectionsEtLectureEnDeuxCommandes) {
  const uint16_t n = preparer();
  InfosLecteur info{};
  ASSERT_EQ(L_InfosLecteur(NOM_LECTEUR, &info), TOR_OK);
  EXPECT_EQ(info.type_carte, 2);  // a CPS card by its ATR

  uint8_t hexa[4] = {};
  ASSERT_EQ(NumSerieCCPS(n, hexa, 1, 0), TOR_OK);
  EXPECT_EQ(Octets(hexa, hexa + 4), (Octets{0x00, 0xBF, 0xC5, 0x52}));
  const std::size_t avant = commandes().size();
  char deci[21] = {};
  ASSERT_EQ(NumSerieCCPS(n, deci, 0, 0), TOR_OK);
  EXPECT_STREQ(deci, "00000000000012567890");
  EXPECT_EQ(commandes().size(), avant);  // known: nothing sent
  EXPECT_EQ(NumSerieCCPS(n, deci, 2, 1), TOR_ERR_PARAM);
  EXPECT_GT(commandes().size(), avant);  // asked again, then refused the format
  EXPECT_EQ(commandes()[avant + 2], "A0 B0 00 00 20");

  uint16_t encarteur = 0;
  ASSERT_EQ(NumEncarCCPS(n, &encarteur), TOR_OK);
  EXPECT_EQ(encarteur, 5);

  uint8_t attente = 0;
  EXPECT_EQ(SelectCCPS(n, 0x1234, &attente), TOR_ERR_CARTE);
  EXPECT_EQ(lecteur(n).G_sMe1Me2, 0x9404);
  ASSERT_EQ(SelectCCPS(n, ID_MF, &attente), TOR_OK);
  EXPECT_EQ(attente, 0x14);
  ASSERT_EQ(SelectCCPS(n, 0x4010, &attente), TOR_OK);
  uint8_t tampon[512] = {};
  const std::size_t debut = commandes().size();
  ASSERT_EQ(LectureBinCCPS(n, 0, 256, tampon, sizeof tampon), TOR_OK);
  const std::vector<std::string> envoyees = commandes();
  ASSERT_EQ(envoyees.size(), debut + 2);
  EXPECT_EQ(envoyees[debut], "A0 B0 00 00 FF");
  EXPECT_EQ(envoyees[debut + 1], "A0 B0 00 FF 01");
  EXPECT_EQ(tampon[0], 0xE8);
  EXPECT_EQ(LectureBinCCPS(n, 0, 600, tampon, sizeof tampon), TOR_ERR_BER);  // sends nothing
  EXPECT_EQ(commandes().size(), debut + 2);
}

TEST_F(BancCPS, LesEnregistrementsDeLaCarteOctetPourOctet) {
  const uint16_t n = preparer();
  using I = T_TORVAL_IdentPS;
  const I ident_attendu = enregistrement<I>(
      {CHAMP(I, type_carte, "00"), CHAMP(I, octet2_e680, "01"), CHAMP(I, e681_premier, "8"),
       CHAMP(I, e681_suite, "10001234567"), CHAMP(I, e682, "10"), CHAMP(I, e683, "01"), CHAMP(I, e684, "02"),
       CHAMP(I, e685, "JEAN DUPONT"), CHAMP(I, e480, "01"), CHAMP(I, e481, "DUPONT"), CHAMP(I, e482, "MARTIN"),
       CHAMP(I, e483_partie1, "AB"), CHAMP(I, e483_partie2, "CD"), CHAMP(I, e484, "DOCTEUR")});
  I ident;
  std::memset(&ident, 0x55, sizeof ident);
  ASSERT_EQ(Lecture_IdentPS(n, &ident), TOR_OK);
  EXPECT_EQ(std::memcmp(&ident, &ident_attendu, sizeof ident), 0);
  // The name file of 300 bytes was read as 255 bytes and 45.
  const std::vector<std::string> c = commandes();
  EXPECT_NE(std::find(c.begin(), c.end(), "A0 B0 00 FF 2D"), c.end());

  using C = T_TORVAL_InfoCarte;
  const C info_attendue = enregistrement<C>(
      {CHAMP(C, e380_debut, "8025000001"), CHAMP(C, e380_fin, "2"), CHAMP(C, e381, "1234567890"),
       CHAMP(C, e382, "00"), CHAMP(C, e383, "20240115"), CHAMP(C, e384, "20301231"), CHAMP(C, ec81, "20240101"),
       CHAMP(C, ec82, "20250630")});
  C info;
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(Lecture_InfoCarte(n, &info), TOR_OK);
  EXPECT_EQ(std::memcmp(&info, &info_attendue, sizeof info), 0);
  EXPECT_STREQ(lecteur_cps(n)->G_sDirAmoCPS.identifiant, "A000000022");
  EXPECT_STREQ(lecteur_cps(n)->G_sDirAmoCPS.suite, "0005");

  using S = T_TORVAL_SitExe;
  const S sit1 = enregistrement<S>(
      {CHAMP(S, e884, "001"), CHAMP(S, e880_1, "01"), CHAMP(S, e880_2, "02"), CHAMP(S, e881_chiffre, "1"),
       CHAMP(S, e881_suite, "2345"), CHAMP(S, e882_1, "03"), CHAMP(S, e882_2, "04"), CHAMP(S, e883, "AB"),
       CHAMP(S, e885_chiffre, "1"), CHAMP(S, e885_suite, "234567890"), CHAMP(S, e886, "01020304"),
       CHAMP(S, e887, "05060708"), CHAMP(S, e888, "CABINET DU CENTRE")});
  const S sit2 = enregistrement<S>({CHAMP(S, e880_1, "07"), CHAMP(S, e881_1, "016"), CHAMP(S, e881_2, "32"),
                                    CHAMP(S, e881_chiffre, "1"), CHAMP(S, e881_suite, "23456789012345"),
                                    CHAMP(S, e888, "CLINIQUE")});
  uint16_t nombre = 0;
  S* situations = nullptr;
  ASSERT_EQ(Lecture_SitExe(n, &nombre, &situations), TOR_OK);
  ASSERT_EQ(nombre, 2);  // 4010 then 4011 of the directory's entries, 0002 passed over
  EXPECT_EQ(std::memcmp(&situations[0], &sit1, sizeof sit1), 0);
  EXPECT_EQ(std::memcmp(&situations[1], &sit2, sizeof sit2), 0);
  std::free(situations);

  using F = T_TORVAL_SitFact;
  const F f1 = enregistrement<F>({CHAMP(F, a080, "001"), CHAMP(F, a081_chiffre, "1"), CHAMP(F, a081_suite, "23456789F"),
                                  CHAMP(F, a082_12, "12"), CHAMP(F, a082_3, "3"), CHAMP(F, a082_45, "45"),
                                  CHAMP(F, a082_6, "6"), CHAMP(F, a083_12, "AB"), CHAMP(F, a083_34, "CD"),
                                  CHAMP(F, a084_1, "5"), CHAMP(F, a084_2, "A")});
  const F f2 = enregistrement<F>({CHAMP(F, a082_12, "65"), CHAMP(F, a082_3, "4"), CHAMP(F, a082_45, "32"),
                                  CHAMP(F, a082_6, "1"), CHAMP(F, a084_1, "0"), CHAMP(F, a084_2, "7")});
  F* factures = nullptr;
  ASSERT_EQ(Lecture_SitFact(n, &nombre, &factures), TOR_OK);
  ASSERT_EQ(nombre, 2);
  EXPECT_EQ(std::memcmp(&factures[0], &f1, sizeof f1), 0);
  EXPECT_EQ(std::memcmp(&factures[1], &f2, sizeof f2), 0);
  std::free(factures);
}

TEST_F(BancCPS, LesEssaisDuCodeSeLisentDansLEnTeteDuFichierDuCode) {
  const uint16_t n = preparer();
  EXPECT_EQ(Lecture_EF_chv1(n), 0x300);
  const uint8_t faux_code[8] = {'9', '9', '9', '9', 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(VerifieChvCCPS(n, 1, faux_code), TOR_ERR_CARTE);
  EXPECT_EQ(lecteur(n).G_sMe1Me2, 0x9804);
  EXPECT_EQ(Lecture_EF_chv1(n), 0x200);  // one error: two presentations left
  const uint8_t code[8] = {'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(VerifieChvCCPS(n, 1, code), TOR_OK);
  EXPECT_EQ(Lecture_EF_chv1(n), 0x300);
  // During the cache loading the header is read once, then kept.
  lecteur_cps(n)->G_sLectOptimisee = 1;
  EXPECT_EQ(Lecture_EF_chv1(n), 0x300);
  lecteur_cps(n)->G_sLectOptimisee = 0;
  const std::size_t avant = commandes().size();
  EXPECT_EQ(VerifieChvCCPS(n, 1, faux_code), TOR_ERR_CARTE);
  EXPECT_EQ(Lecture_EF_chv1(n), 0x300);
  EXPECT_EQ(commandes().size(), avant + 1);
}

TEST_F(BancCPSHorsNormes, UneCarteQuiAnnonceTropEstRefuseeProprement) {
  const uint16_t n = preparer();
  // The name file's header announces 600 bytes: refused before any read of it.
  T_TORVAL_IdentPS ident{};
  EXPECT_EQ(Lecture_IdentPS(n, &ident), TOR_ERR_BER);
  for (const std::string& c : commandes()) EXPECT_NE(c.rfind("A0 B0 02", 0), 0u) << c;
  // A practice situation whose E8/81 would overrun its field fails the whole read.
  uint16_t nombre = 9;
  T_TORVAL_SitExe* situations = reinterpret_cast<T_TORVAL_SitExe*>(1);
  EXPECT_EQ(Lecture_SitExe(n, &nombre, &situations), TOR_ERR_BER);
  EXPECT_EQ(nombre, 0);
  EXPECT_EQ(situations, nullptr);
  // No update file (94 04): the card information is read without its update values.
  T_TORVAL_InfoCarte info{};
  ASSERT_EQ(Lecture_InfoCarte(n, &info), TOR_OK);
  EXPECT_STREQ(info.e381, "1234567890");
  EXPECT_STREQ(info.ec81, "");
}

}  // namespace
}  // namespace carte
