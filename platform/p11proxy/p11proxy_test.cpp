// The stand-in module loaded as the card management loads it, with readers of its configuration
// whose card is in while a presence file exists, over the card's SoftHSM2 token made by
// tools/jeton_cps.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "p11proxy_commun_test.h"

namespace p11proxy {
namespace {

using essai::Module;
using essai::texte_blanc;

// Each test has a card of its own (a copy of the build's token): the card keeps its count of
// wrong codes, and one test's codes never reach another's card.
class P11Proxy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(essai::copier_jeton(jeton_.chemin())) << "no token in " << p11proxy::essai::jeton_de_la_construction();
  }
  std::string conf(const std::string& en_plus = "") const {
    return "softhsm_conf = " + jeton_.chemin() + "/softhsm2.conf\njeton = CPS\n" + "lecteur = " + LECTEUR_A +
           " | " + carte_a() + "\nlecteur = " + LECTEUR_B + " | " + (dossier_ / "b.present") + "\n" + en_plus;
  }
  std::string carte_a() const { return dossier_ / "a.present"; }
  void inserer() const { thelvane::test::ecrire_fichier(carte_a(), ""); }
  void retirer() const { ::unlink(carte_a().c_str()); }
  CK_SESSION_HANDLE ouvrir(CK_SLOT_ID slot = 0) {
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(m_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_OK);
    return h;
  }
  CK_ULONG drapeaux_jeton() {
    CK_TOKEN_INFO t{};
    EXPECT_EQ(m_->C_GetTokenInfo(0, &t), CKR_OK);
    return t.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
  }
  CK_RV login(CK_SESSION_HANDLE h, const char* code) {
    return m_->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(code)),
                       code == nullptr ? 0 : std::strlen(code));
  }
  // The card of reader A shows itself blocked and refuses even the right code.
  void constater_blocage(CK_SESSION_HANDLE h, const std::string& cas = "") {
    EXPECT_EQ(drapeaux_jeton(), CKF_USER_PIN_LOCKED) << cas;
    EXPECT_EQ(login(h, "1234"), CKR_PIN_LOCKED) << cas;
  }

  static constexpr const char* LECTEUR_A = "Lecteur Simule CPS 01";
  static constexpr const char* LECTEUR_B = "Lecteur Simule CPS 02";
  thelvane::test::DossierTemporaire jeton_;
  thelvane::test::DossierTemporaire dossier_;
  Module m_;
};

TEST_F(P11Proxy, UnSlotParLecteurEtLeJetonSuitLaCarte) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf("prefixe_vrm = 1\n")));
  // SoftHSM2's own slots, its empty one included, are not shown: one slot per reader.
  CK_ULONG n = 0;
  ASSERT_EQ(m_->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
  CK_SLOT_ID ids[4] = {};
  n = 4;
  ASSERT_EQ(m_->C_GetSlotList(CK_TRUE, ids, &n), CKR_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(ids[0], 0u);
  n = 1;
  EXPECT_EQ(m_->C_GetSlotList(CK_FALSE, ids, &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 2u);

  CK_SLOT_INFO s{};
  ASSERT_EQ(m_->C_GetSlotInfo(0, &s), CKR_OK);
  EXPECT_EQ(texte_blanc(s.slotDescription, sizeof s.slotDescription), std::string("VRM Reader on ") + LECTEUR_A);
  EXPECT_EQ(s.flags & (CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE), CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE);
  ASSERT_EQ(m_->C_GetSlotInfo(1, &s), CKR_OK);
  EXPECT_EQ(s.flags & CKF_TOKEN_PRESENT, 0u);
  EXPECT_EQ(m_->C_GetSlotInfo(2, &s), CKR_SLOT_ID_INVALID);

  CK_TOKEN_INFO t{};
  ASSERT_EQ(m_->C_GetTokenInfo(0, &t), CKR_OK);
  EXPECT_EQ(texte_blanc(t.label, sizeof t.label), "CPS");
  EXPECT_NE(t.flags & CKF_PROTECTED_AUTHENTICATION_PATH, 0u);
  EXPECT_EQ(m_->C_GetTokenInfo(1, &t), CKR_TOKEN_NOT_PRESENT);
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(m_->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_TOKEN_NOT_PRESENT);

  // Without the prefix the description is the reader's name alone.
  m_.decharger();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  ASSERT_EQ(m_->C_GetSlotInfo(1, &s), CKR_OK);
  EXPECT_EQ(texte_blanc(s.slotDescription, sizeof s.slotDescription), LECTEUR_B);
}

// Readers plugged and unplugged while the module runs, as over PC/SC: the configuration's
// reader lines are read again at the next slot list.
TEST_F(P11Proxy, LesLecteursBranchesEnCoursDeRouteGardentLeurSlot) {
  inserer();
  const std::string carte_b = dossier_ / "b.present";
  const std::string carte_c = dossier_ / "c.present";
  thelvane::test::ecrire_fichier(carte_b, "");
  thelvane::test::ecrire_fichier(carte_c, "");
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  const auto liste = [&](CK_BBOOL presents) {
    CK_SLOT_ID ids[8] = {};
    CK_ULONG n = 8;
    EXPECT_EQ(m_->C_GetSlotList(presents, ids, &n), CKR_OK);
    return std::vector<CK_SLOT_ID>(ids, ids + n);
  };
  const auto lecteur = [](const std::string& nom, const std::string& fichier) {
    return "lecteur = " + nom + " | " + fichier + "\n";
  };
  const std::string tete = "softhsm_conf = " + jeton_.chemin() + "/softhsm2.conf\njeton = CPS\n";
  const CK_SESSION_HANDLE sur_b = ouvrir(1);
  ASSERT_EQ(login(sur_b, "1234"), CKR_OK);

  // B unplugged, C plugged: C takes the next id; the settings other than the readers stay.
  m_.reconfigurer(tete + lecteur(LECTEUR_A, carte_a()) + lecteur("Lecteur C", carte_c) + "prefixe_vrm = 1\n");
  EXPECT_EQ(liste(CK_FALSE), (std::vector<CK_SLOT_ID>{0, 2}));
  EXPECT_EQ(liste(CK_TRUE), (std::vector<CK_SLOT_ID>{0, 2}));
  CK_SLOT_INFO s{};
  ASSERT_EQ(m_->C_GetSlotInfo(2, &s), CKR_OK);
  EXPECT_EQ(texte_blanc(s.slotDescription, sizeof s.slotDescription), "Lecteur C");
  EXPECT_NE(s.flags & CKF_TOKEN_PRESENT, 0u);
  ASSERT_EQ(m_->C_GetSlotInfo(1, &s), CKR_OK);
  EXPECT_EQ(s.flags & CKF_TOKEN_PRESENT, 0u);
  CK_SESSION_INFO info{};
  EXPECT_EQ(m_->C_GetSessionInfo(sur_b, &info), CKR_SESSION_HANDLE_INVALID);
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(m_->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_TOKEN_NOT_PRESENT);
  ASSERT_EQ(m_->C_OpenSession(2, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_OK);

  // B plugged again: back on its own id, its card a new one (logged out).
  const std::string trois = tete + lecteur(LECTEUR_A, carte_a()) + lecteur(LECTEUR_B, carte_b) + lecteur("Lecteur C", carte_c);
  m_.reconfigurer(trois);
  EXPECT_EQ(liste(CK_FALSE), (std::vector<CK_SLOT_ID>{0, 1, 2}));
  const CK_SESSION_HANDLE de_nouveau = ouvrir(1);
  ASSERT_EQ(m_->C_GetSessionInfo(de_nouveau, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);

  // A text that does not hold keeps the readers as they are.
  m_.reconfigurer(tete + "lecteur = Lecteur D\n");
  EXPECT_EQ(liste(CK_FALSE), (std::vector<CK_SLOT_ID>{0, 1, 2}));

  // B with another presence file is another card: the session on the former one ends.
  m_.reconfigurer(trois + lecteur("Lecteur D", carte_c));
  EXPECT_EQ(liste(CK_FALSE), (std::vector<CK_SLOT_ID>{0, 1, 2, 3}));
  ASSERT_EQ(m_->C_GetSessionInfo(de_nouveau, &info), CKR_OK);
  m_.reconfigurer(tete + lecteur(LECTEUR_A, carte_a()) + lecteur(LECTEUR_B, carte_c));
  EXPECT_EQ(liste(CK_FALSE), (std::vector<CK_SLOT_ID>{0, 1}));
  EXPECT_EQ(m_->C_GetSessionInfo(de_nouveau, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(liste(CK_TRUE), (std::vector<CK_SLOT_ID>{0, 1}));
}

TEST_F(P11Proxy, LeRetraitDeLaCarteFinitSesSessionsEtSonLogin) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  const CK_SESSION_HANDLE h = ouvrir();
  ASSERT_EQ(login(h, "1234"), CKR_OK);
  CK_SESSION_INFO info{};
  ASSERT_EQ(m_->C_GetSessionInfo(h, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RO_USER_FUNCTIONS);
  EXPECT_EQ(info.slotID, 0u);

  retirer();
  EXPECT_EQ(m_->C_GetSessionInfo(h, &info), CKR_SESSION_HANDLE_INVALID);
  CK_BYTE alea[8];
  EXPECT_EQ(m_->C_GenerateRandom(h, alea, sizeof alea), CKR_SESSION_HANDLE_INVALID);
  CK_SESSION_HANDLE autre = 0;
  EXPECT_EQ(m_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &autre), CKR_TOKEN_NOT_PRESENT);

  // The card back: a new session, which starts logged out.
  inserer();
  const CK_SESSION_HANDLE nouvelle = ouvrir();
  EXPECT_NE(nouvelle, h);
  ASSERT_EQ(m_->C_GetSessionInfo(nouvelle, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
  EXPECT_EQ(m_->C_GetSessionInfo(h, &info), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(P11Proxy, UneCarteRetireepuisRemiseEntreDeuxAppelsFinitAussiLaSession) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  const CK_SESSION_HANDLE h = ouvrir();
  ASSERT_EQ(login(h, "1234"), CKR_OK);
  retirer();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  inserer();
  CK_SESSION_INFO info{};
  EXPECT_EQ(m_->C_GetSessionInfo(h, &info), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(P11Proxy, SansCodeLeCodeEstSaisiSurLeLecteur) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf("code_lecteur = 1234\n")));
  CK_SESSION_HANDLE h = ouvrir();
  ASSERT_EQ(login(h, nullptr), CKR_OK);
  CK_SESSION_INFO info{};
  ASSERT_EQ(m_->C_GetSessionInfo(h, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RO_USER_FUNCTIONS);

  // A reader whose holder types a wrong code; and one with no keypad at all.
  m_.decharger();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf("code_lecteur = 9999\n")));
  h = ouvrir();
  EXPECT_EQ(login(h, nullptr), CKR_PIN_INCORRECT);
  m_.decharger();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  h = ouvrir();
  EXPECT_EQ(login(h, nullptr), CKR_FUNCTION_CANCELED);
}

TEST_F(P11Proxy, ChaqueMauvaisCodeBaisseLeCompteurEtLeDernierLeBloque) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  const CK_SESSION_HANDLE h = ouvrir();
  EXPECT_EQ(drapeaux_jeton(), 0u);
  EXPECT_EQ(login(h, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(drapeaux_jeton(), CKF_USER_PIN_COUNT_LOW);
  EXPECT_EQ(login(h, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(drapeaux_jeton(), CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
  // A right code gives the tries back.
  EXPECT_EQ(login(h, "1234"), CKR_OK);
  EXPECT_EQ(drapeaux_jeton(), 0u);
  ASSERT_EQ(m_->C_Logout(h), CKR_OK);

  EXPECT_EQ(login(h, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(login(h, "0000"), CKR_PIN_INCORRECT);
  EXPECT_EQ(login(h, "0000"), CKR_PIN_LOCKED);
  EXPECT_EQ(drapeaux_jeton(), CKF_USER_PIN_LOCKED);
  // Locked: even the right code is refused, and the card stays locked once taken out and back.
  EXPECT_EQ(login(h, "1234"), CKR_PIN_LOCKED);
  retirer();
  inserer();
  EXPECT_EQ(login(ouvrir(), "1234"), CKR_PIN_LOCKED);
}

// The count belongs to the card: programs that each present one code, one after the other,
// share it, and taking the card out and back gives no try back.
TEST_F(P11Proxy, LesMauvaisCodesDeProgrammesSuccessifsBloquentLaCarte) {
  if (::access("/usr/bin/pkcs11-tool", X_OK) != 0) GTEST_SKIP() << "opensc is not installed (setup.sh)";
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  m_.decharger();  // each pkcs11-tool loads its own copy
  const struct {
    const char* code;
    const char* attendu;
    bool reinserer_avant;
  } pas[] = {
      {"0000", "CKR_PIN_INCORRECT", false}, {"0000", "CKR_PIN_INCORRECT", false},
      {"1234", "CKR_OK", false},  // a right code after two wrong ones gives the tries back
      {"0000", "CKR_PIN_INCORRECT", false}, {"0000", "CKR_PIN_INCORRECT", true},
      {"0000", "CKR_PIN_LOCKED", true},  // the third, after the card went out and back
      {"1234", "CKR_PIN_LOCKED", false},     {"1234", "CKR_PIN_LOCKED", true},
  };
  int n = 0;
  for (const auto& p : pas) {
    if (p.reinserer_avant) {
      retirer();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      inserer();
    }
    EXPECT_EQ(essai::presenter_code(m_.chemin(), p.code), p.attendu) << "step " << n;
    ++n;
  }
  // A module loaded afterwards sees the card locked.
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  constater_blocage(ouvrir());
}

// The count lies beside the card's token, readable by its owner alone; a count that cannot be
// read leaves no try, not all of them.
TEST_F(P11Proxy, UnCompteurIllisibleLaisseLaCarteBloquee) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  const CK_SESSION_HANDLE h = ouvrir();
  ASSERT_EQ(login(h, "0000"), CKR_PIN_INCORRECT);
  std::vector<std::string> compteurs;
  for (const auto& f : std::filesystem::directory_iterator(jeton_.chemin() + "/jetons"))
    if (f.is_regular_file() && f.path().extension() == ".essais") compteurs.push_back(f.path());
  ASSERT_EQ(compteurs.size(), 1u);
  struct stat st{};
  ASSERT_EQ(::stat(compteurs[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  for (const char* altere : {"", "echecs 1", "echecs x\n", "echecs 1\nechecs 0\n", "3\n"}) {
    thelvane::test::ecrire_fichier(compteurs[0], altere);
    constater_blocage(h, altere);
  }
  ASSERT_EQ(::unlink(compteurs[0].c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", compteurs[0].c_str()), 0);
  constater_blocage(h, "a link");
}

// The card's tries as the configuration gives them, whatever a former count of another length.
TEST_F(P11Proxy, LeNombreDEssaisVientDeLaConfiguration) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf("essais = 5\n")));
  const CK_SESSION_HANDLE h = ouvrir();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login(h, "0000"), CKR_PIN_INCORRECT) << i;
  EXPECT_EQ(drapeaux_jeton(), CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
  // The same card in a module giving 3 tries: four wrong codes already spent them all.
  m_.decharger();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  constater_blocage(ouvrir());
}

// The mutex functions come as four or not at all; pReserved stays null.
TEST_F(P11Proxy, CInitializeRefuseDesArgumentsIncomplets) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  ASSERT_EQ(m_->C_Finalize(nullptr), CKR_OK);
  const auto creer = [](CK_VOID_PTR_PTR) -> CK_RV { return CKR_OK; };
  const auto autre = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
  int reserve = 0;
  const struct {
    CK_CREATEMUTEX creer;
    CK_DESTROYMUTEX detruire;
    CK_LOCKMUTEX verrouiller;
    CK_UNLOCKMUTEX deverrouiller;
    CK_FLAGS drapeaux;
    void* reserve;
    CK_RV attendu;
  } cas[] = {
      {creer, nullptr, nullptr, nullptr, 0, nullptr, CKR_ARGUMENTS_BAD},
      {creer, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr, CKR_ARGUMENTS_BAD},
      {creer, autre, autre, nullptr, CKF_OS_LOCKING_OK, nullptr, CKR_ARGUMENTS_BAD},
      {nullptr, autre, autre, autre, 0, nullptr, CKR_ARGUMENTS_BAD},
      {nullptr, nullptr, nullptr, nullptr, 0, &reserve, CKR_ARGUMENTS_BAD},
      {creer, autre, autre, autre, CKF_OS_LOCKING_OK, &reserve, CKR_ARGUMENTS_BAD},
      {nullptr, nullptr, nullptr, nullptr, 0, nullptr, CKR_OK},
      {nullptr, nullptr, nullptr, nullptr, CKF_OS_LOCKING_OK, nullptr, CKR_OK},
      {creer, autre, autre, autre, 0, nullptr, CKR_OK},
      {creer, autre, autre, autre, CKF_OS_LOCKING_OK, nullptr, CKR_OK},
  };
  int n = 0;
  for (const auto& c : cas) {
    CK_C_INITIALIZE_ARGS args{c.creer, c.detruire, c.verrouiller, c.deverrouiller, c.drapeaux, c.reserve};
    EXPECT_EQ(m_->C_Initialize(&args), c.attendu) << "case " << n;
    // Refused, the module stays uninitialised; accepted, it serves.
    CK_INFO info{};
    EXPECT_EQ(m_->C_GetInfo(&info), c.attendu == CKR_OK ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED) << "case " << n;
    if (c.attendu == CKR_OK) {
      EXPECT_EQ(m_->C_Finalize(nullptr), CKR_OK);
    }
    ++n;
  }
  EXPECT_EQ(m_->C_Initialize(nullptr), CKR_OK);
}

// A card made anew by tools/jeton_cps in the folder of a blocked one starts with all its tries.
TEST_F(P11Proxy, UneCarteRefaiteParJetonCpsATousSesEssais) {
  if (::access("/usr/bin/pkcs11-tool", X_OK) != 0) GTEST_SKIP() << "opensc is not installed (setup.sh)";
  const std::string carte = dossier_ / "carte", racine = dossier_ / "racine_outil";
  const std::string installer = "--installer " + essai::entre_apostrophes(racine) + " " P11PROXY_MODULE +
                                " --conf " + essai::entre_apostrophes("lecteur = Lecteur | " + carte_a());
  inserer();
  std::string sortie;
  ASSERT_TRUE(essai::creer_jeton(carte, &sortie, installer)) << sortie;
  const std::string module = racine + "/usr/local/lib/libcps3_pkcs11_osx.dylib";
  for (int i = 0; i < 3; ++i) essai::presenter_code(module, "0000");
  ASSERT_EQ(essai::presenter_code(module, "1234"), "CKR_PIN_LOCKED");
  ASSERT_TRUE(essai::creer_jeton(carte, &sortie, installer)) << sortie;
  EXPECT_EQ(essai::presenter_code(module, "1234"), "CKR_OK");
}

TEST_F(P11Proxy, UneFauteInjecteeNeSertQuUneFois) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  const CK_SESSION_HANDLE h = ouvrir();
  m_.injecter("C_GenerateRandom", CKR_DEVICE_ERROR);
  m_.injecter("C_GenerateRandom", CKR_FUNCTION_FAILED);
  m_.injecter("C_GetSlotList", CKR_HOST_MEMORY);
  CK_BYTE alea[16] = {};
  EXPECT_EQ(m_->C_GenerateRandom(h, alea, sizeof alea), CKR_DEVICE_ERROR);
  EXPECT_EQ(m_->C_GenerateRandom(h, alea, sizeof alea), CKR_FUNCTION_FAILED);
  EXPECT_EQ(m_->C_GenerateRandom(h, alea, sizeof alea), CKR_OK);
  CK_ULONG n = 0;
  EXPECT_EQ(m_->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_HOST_MEMORY);
  EXPECT_EQ(m_->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
}

TEST_F(P11Proxy, LesAppelsDePlusieursFilsPassentUnAUn) {
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  std::vector<std::thread> fils;
  std::atomic<int> echecs{0};
  for (int i = 0; i < 4; ++i)
    fils.emplace_back([&] {
      for (int k = 0; k < 20; ++k) {
        CK_SESSION_HANDLE h = 0;
        CK_BYTE alea[32];
        if (m_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &h) != CKR_OK ||
            m_->C_GenerateRandom(h, alea, sizeof alea) != CKR_OK || m_->C_CloseSession(h) != CKR_OK)
          ++echecs;
      }
    });
  for (auto& f : fils) f.join();
  EXPECT_EQ(echecs, 0);
}

TEST_F(P11Proxy, Pkcs11ToolVoitLeLecteurPuisPlusDeJeton) {
  if (::access("/usr/bin/pkcs11-tool", X_OK) != 0) GTEST_SKIP() << "opensc is not installed (setup.sh)";
  inserer();
  ASSERT_TRUE(m_.charger(dossier_ / "racine", conf()));
  m_.decharger();  // pkcs11-tool loads its own copy
  std::string sortie;
  ASSERT_EQ(essai::pkcs11_tool(m_.chemin(), "-L", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find(std::string("Slot 0 (0x0): ") + LECTEUR_A), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("token label        : CPS"), std::string::npos) << sortie;
  retirer();
  ASSERT_EQ(essai::pkcs11_tool(m_.chemin(), "-L", &sortie), 0) << sortie;
  EXPECT_NE(sortie.find(std::string("Slot 0 (0x0): ") + LECTEUR_A), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("token label"), std::string::npos) << sortie;
}

}  // namespace
}  // namespace p11proxy
