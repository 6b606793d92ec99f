// kobosx's card reads on the reader rig, in PC/SC readers (access mode 1): pcsc-lite's daemon with
// vsmartcard's vpcd, whose two slots are two readers, the card simulator (tools/cardsim) holding
// the CPS card in the first and a patient card of either generation in the second; the platform's
// PC/SC shim as the system's framework and the CPS card's PKCS#11 module stand-in over the test
// token, serving the first reader, all under a temporary system root. The framework starts as in
// the field and its objects run in this process. Only one pcscd runs on a machine: these tests
// share the lock "pcscd" and are skipped, saying why, where the daemon cannot run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "api_mgc.h"
#include "banc_cps.h"
#include "banc_lecteur.h"
#include "banc_pcscd.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "essai_lecteur.h"
#include "gestion_cartes.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "services_attendus.h"

namespace {

namespace fs = std::filesystem;
using namespace thelvane::test::banc;
using kob::test::Generation;

const std::string LECTEUR_CPS = std::string(NOM_LECTEUR);  // vpcd's first slot
const std::string LECTEUR_VITALE = "Thelvane Lecteur Simule 00 01";  // its second slot
constexpr const char* CODE = "1234";
constexpr const char* DATE = "20261215";

std::string champ(const uint8_t* zone, uint64_t taille, uint16_t groupe, uint8_t numero) {
  uint8_t* bloc = const_cast<uint8_t*>(zone);
  uint64_t t = taille;
  const kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(groupe, 1, numero, z, &p, &lg) != 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(zone) + p.szPosDansMatrice, lg);
}

struct Zone {
  uint8_t* octets = nullptr;
  uint64_t taille = 0;
  ~Zone() { KOB_LibererZoneMem(octets); }
  std::string champ(uint16_t groupe, uint8_t numero) const {
    return octets == nullptr ? "<absent>" : ::champ(octets, taille, groupe, numero);
  }
};

class BancLecturesPCSC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "pcscd needs root to create /run/pcscd";
    if (::access(PCSCD, X_OK) != 0 || ::access(PILOTE_VPCD, R_OK) != 0)
      GTEST_SKIP() << "pcscd or vsmartcard-vpcd is not installed (setup.sh installs them)";
    if (autre_pcscd()) GTEST_SKIP() << "another pcscd is running on this machine";
    ASSERT_EQ(lie_.statut(), 0);
    ::mkdir("/run/pcscd", 0755);
    port_ = ports_libres(static_cast<unsigned>(::getpid()) * 17u);
    ASSERT_NE(port_, 0) << "no two free ports";
    const std::string conf = dossier_ / "reader.conf";
    thelvane::test::ecrire_fichier(conf, "FRIENDLYNAME \"Thelvane Lecteur Simule\"\nDEVICENAME /dev/null:" +
                                             std::to_string(port_) + "\nLIBPATH " + PILOTE_VPCD + "\nCHANNELID " +
                                             std::to_string(port_) + "\n");
    pcscd_ = lancer({PCSCD, "-f", "-c", conf}, dossier_ / "pcscd.log");
    ASSERT_TRUE(attendre([] { return ::access(SOCKET_PCSCD, F_OK) == 0; })) << "pcscd did not start";
    installer_racine();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(ancres_.charger());
    carte_cps_ = inserer(port_, kob::test::carte_cps_deux_couples(), "cps");
    ASSERT_TRUE(attendre([] { return carte_vue(true); })) << "the CPS card was not seen";
    installation_ = std::make_unique<kob::test::InstallationKob>(dossier_.chemin());
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  void TearDown() override {
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    kob::activer_trace(false);
    KOB_getStatuslibrairieExtern();
    MGC_Terminer();
    arreter(carte_vitale_);
    arreter(carte_cps_);
    arreter(pcscd_);
  }

  // The platform's PC/SC shim, the manager's libraries (no resource: PC/SC readers only) and the
  // CPS card's PKCS#11 module over a copy of the test token, serving the first reader while the
  // file cps.present is there.
  void installer_racine() {
    const std::string frameworks = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    fs::create_directory_symlink(std::string(BANC_SORTIES) + "/pcsc/PCSC.framework", frameworks + "/PCSC.framework");
    thelvane::test::creer_dossiers(racine_ / "Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_SORTIES) + "/" + nom + ".framework",
                                   racine_ / "Library/Frameworks" + "/" + nom + ".framework");
    thelvane::test::ecrire_fichier(racine_ / "Library/Preferences/trelm.ini", "[TRELM]\r\nVersion=0401\r\n");
    const std::string jeton = dossier_ / "jeton";
    thelvane::test::creer_dossiers(jeton);
    ASSERT_TRUE(p11proxy::essai::copier_jeton(jeton)) << "no token in " << p11proxy::essai::jeton_de_la_construction();
    const std::string lib = racine_ / "usr/local/lib";
    thelvane::test::creer_dossiers(lib);
    fs::copy_file(P11PROXY_MODULE, lib + "/libcps3_pkcs11_osx.dylib", fs::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(lib + "/p11proxy.conf", "softhsm_conf = " + jeton + "/softhsm2.conf\nlecteur = " +
                                                               LECTEUR_CPS + " | " + (racine_ / "cps.present") + "\n");
    thelvane::test::ecrire_fichier(racine_ / "cps.present", "");
  }
  // A simulator in the slot of the port with the model's text, its commands in its journal.
  pid_t inserer(int port, const std::string& texte, const std::string& nom) {
    const std::string modele = dossier_ / (nom + ".modele");
    thelvane::test::ecrire_fichier(modele, texte);
    return lancer({std::string(BANC_SORTIES) + "/bin/cardsim", "--port", std::to_string(port), "--modele", modele,
                   "--journal", journal(nom)},
                  dossier_ / "cardsim.log");
  }
  std::string journal(const std::string& nom) const { return dossier_ / ("commandes_" + nom + ".log"); }
  // The patient card of the generation in the second reader, in place of the card there: under the
  // same daemon, as a card taken out of a reader and another put in.
  void carte_vitale(Generation g) {
    arreter(carte_vitale_);
    ASSERT_TRUE(attendre([] { return vitale_vue(false); })) << "the reader did not empty";
    carte_vitale_ = inserer(port_ + 1, kob::test::modele_vitale({}, g), "vitale");
    ASSERT_TRUE(attendre([] { return vitale_vue(true); })) << "the patient card was not seen";
  }
  static bool vitale_vue(bool presente) {
    SCARDCONTEXT c = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &c) != SCARD_S_SUCCESS) return false;
    SCARD_READERSTATE e{};
    e.szReader = LECTEUR_VITALE.c_str();
    e.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG r = SCardGetStatusChange(c, 0, &e, 1);
    SCardReleaseContext(c);
    return r == SCARD_S_SUCCESS && ((e.dwEventState & SCARD_STATE_PRESENT) != 0) == presente;
  }
  // kobosx's lines of the read, for a failure's message.
  static std::string lignes_kob() {
    std::string t;
    for (const auto& l : kob::test::lignes_captees()) t += l.texte + "\n";
    return t;
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  kob::test::AncresEssai ancres_;
  std::unique_ptr<kob::test::InstallationKob> installation_;
  int port_ = 0;
  pid_t pcscd_ = 0, carte_cps_ = 0, carte_vitale_ = 0;
};

// Cards swapped in the patient card's reader under one run of the daemon: each is seen, its
// presence checked with its own serial number, and its rights read under the CPS card.
TEST_F(BancLecturesPCSC, patient_cards_of_both_generations_are_read_in_turn_in_one_reader) {
  const std::string nir = carte::essai::famille().substr(0, 13);
  std::vector<std::string> series;
  for (const Generation g : {Generation::seconde, Generation::premiere, Generation::seconde}) {
    SCOPED_TRACE(kob::test::nom(g));
    ASSERT_NO_FATAL_FAILURE(carte_vitale(g));
    char serie[32] = {};
    uint8_t etat = 0;
    EXPECT_EQ(MGC_ControlePresenceCarteOrbile(LECTEUR_VITALE.c_str(), serie, &etat), 0);
    EXPECT_EQ(std::strlen(serie), 20u);
    series.emplace_back(serie);
    kob::test::CaptureTraces traces;
    Zone z;
    ASSERT_EQ(KOB_LireDroitsOrbile(LECTEUR_CPS.c_str(), LECTEUR_VITALE.c_str(), CODE, DATE, &z.octets, &z.taille), 0)
        << lignes_kob();
    EXPECT_EQ(z.champ(101, 8), nir);
    EXPECT_EQ(z.champ(101, 3), "") << "read under protection";
    EXPECT_EQ(z.champ(104, 19).size(), 83u) << "a whole beneficiary";
  }
  EXPECT_NE(series[0], series[1]) << "the first-generation card is another card";
  EXPECT_EQ(series[0], series[2]);
}

// With the CPS card taken out of its reader, patient cards of both generations swapped in the
// other reader are read unprotected, with the card management's warning.
TEST_F(BancLecturesPCSC, without_the_cps_card_patient_cards_are_read_unprotected_with_the_warning) {
  const std::string nir = carte::essai::famille().substr(0, 13);
  ::unlink((racine_ / "cps.present").c_str());
  arreter(carte_cps_);
  ASSERT_TRUE(attendre([] { return carte_vue(false); }));
  for (const Generation g : {Generation::premiere, Generation::seconde}) {
    SCOPED_TRACE(kob::test::nom(g));
    ASSERT_NO_FATAL_FAILURE(carte_vitale(g));
    kob::test::CaptureTraces traces;
    Zone z;
    EXPECT_NE(KOB_LireDroitsOrbile(LECTEUR_CPS.c_str(), LECTEUR_VITALE.c_str(), CODE, DATE, &z.octets, &z.taille), 0);
    ASSERT_NE(z.octets, nullptr) << lignes_kob();
    EXPECT_EQ(z.champ(101, 8), nir);
    EXPECT_EQ(z.champ(101, 3), "3");
  }
}

TEST_F(BancLecturesPCSC, a_cps_card_read_again_after_its_session_was_lost_answers_the_warning_converted) {
  {
    Zone z;
    ASSERT_EQ(KOB_LireCartePS(LECTEUR_CPS.c_str(), LECTEUR_VITALE.c_str(), CODE, &z.octets, &z.taille), 0);
    EXPECT_NE(z.octets, nullptr);
  }
  // The module loses its session once: the card management powers the card again and says so
  // (0xA211). In a PC/SC reader there is no terminal to mark: the warning is converted like any
  // code.
  const std::string module = racine_ / "usr/local/lib/libcps3_pkcs11_osx.dylib";
  void* h = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  reinterpret_cast<unsigned long (*)(const char*, unsigned long)>(::dlsym(h, "p11proxy_injecter_faute"))(
      "C_GetSessionInfo", 0x30 /* CKR_DEVICE_ERROR */);
  ::dlclose(h);
  uint8_t nature = 0;
  ASSERT_EQ(kob::usConverCodeRetourMGC(0xA211, &nature), 0xF032);
  Zone z;
  EXPECT_EQ(KOB_LireCartePS(LECTEUR_CPS.c_str(), LECTEUR_VITALE.c_str(), CODE, &z.octets, &z.taille), 0xF032);
}

}  // namespace
