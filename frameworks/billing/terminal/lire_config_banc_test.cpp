// KOB_LireConfig on the reader rig: pcsc-lite's daemon with vsmartcard's vpcd, whose two slots are
// two PC/SC readers, the card simulator (tools/cardsim) holding a patient card in the first; the
// platform's PC/SC shim as the system's framework under a temporary system root, the reader-access
// manager not installed (not bound). kobosx starts as in the field over the test norm and the
// business scripts of fixtures/scripts/metier (SSP_LC.js: group 60 the header, group 64 a
// component). The answered zone is walked group by group and field by field.
//
// Only one pcscd runs on a machine: these tests share the lock "pcscd" and are skipped, saying
// why, where the daemon cannot run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "allocation_kob.h"
#include "banc_lecteur.h"
#include "banc_pcscd.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "essai_kob.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "p11proxy_commun_test.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace {

namespace fs = std::filesystem;
using namespace thelvane::test::banc;

struct Groupe {
  uint16_t id;
  std::vector<std::string> champs;
  bool operator==(const Groupe&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Groupe& g) {
  o << g.id << "{";
  for (const std::string& c : g.champs) o << '"' << c << "\" ";
  return o << "}";
}

// The groups of a zone in order, each with its fields' bytes.
std::vector<Groupe> groupes(uint8_t* octets, uint64_t taille) {
  uint64_t t = taille;
  const kob::ZData z{1, &octets, &t};
  std::vector<Groupe> v;
  kob::PositionZData p{};
  uint16_t id = 0;
  for (uint8_t premier = 1; usMANAvanceDebutGroupeSuivant(z, premier, &p, &id) == 0; premier = 0) {
    Groupe g{id, {}};
    for (uint8_t n = 1; n != 0; ++n) {
      kob::PositionZData c{};
      uint64_t lg = 0;
      if (usMANGetAdresseChampGroupeCourant(n, z, p, &c, &lg) != 0) break;
      g.champs.emplace_back(reinterpret_cast<const char*>(octets) + c.szPosDansMatrice, lg);
    }
    v.push_back(std::move(g));
  }
  return v;
}

struct Zone {
  uint8_t* octets = nullptr;
  uint64_t taille = 0;
  ~Zone() { KOB_LibererZoneMem(octets); }
};

class BancLireConfig : public ::testing::Test {
 protected:
  // pcscd on a reader.conf of one vpcd entry named `nom` (its readers "<nom> 00 00" and
  // "<nom> 00 01"), a patient card in the first, kobosx started.
  void demarrer(const std::string& nom) {
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_EQ(lie_.statut(), 0);
    port_ = ports_libres(static_cast<unsigned>(::getpid()) * 29u);
    ASSERT_NE(port_, 0) << "no two free ports";
    const std::string conf = dossier_ / "reader.conf";
    thelvane::test::ecrire_fichier(conf, "FRIENDLYNAME \"" + nom + "\"\nDEVICENAME /dev/null:" +
                                             std::to_string(port_) + "\nLIBPATH " + PILOTE_VPCD + "\nCHANNELID " +
                                             std::to_string(port_) + "\n");
    pcscd_ = lancer({PCSCD, "-f", "-c", conf}, dossier_ / "pcscd.log");
    ASSERT_TRUE(attendre([] { return ::access(SOCKET_PCSCD, F_OK) == 0; })) << "pcscd did not start";
    const std::string frameworks = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc/PCSC.framework", frameworks + "/PCSC.framework");
    // The CPS card's PKCS#11 module stand-in, which the card management loads at its start, over a
    // copy of the test token.
    const std::string jeton = dossier_ / "jeton";
    thelvane::test::creer_dossiers(jeton);
    ASSERT_TRUE(p11proxy::essai::copier_jeton(jeton));
    const std::string lib = racine_ / "usr/local/lib";
    thelvane::test::creer_dossiers(lib);
    fs::copy_file(P11PROXY_MODULE, lib + "/libcps3_pkcs11_osx.dylib", fs::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(lib + "/p11proxy.conf", "softhsm_conf = " + jeton + "/softhsm2.conf\n");
    const std::string modele = dossier_ / "vitale.modele";
    thelvane::test::ecrire_fichier(modele, kob::test::modele_vitale({}, kob::test::Generation::premiere));
    carte_ = lancer({CARDSIM, "--port", std::to_string(port_), "--modele", modele}, dossier_ / "cardsim.log");
    lecteur_carte_ = nom + " 00 00";
    ASSERT_TRUE(attendre([&] { return carte_dans(lecteur_carte_); })) << "the patient card was not seen";
    installation_ = std::make_unique<kob::test::InstallationKob>(dossier_.chemin());
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  void TearDown() override {
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    MGC_Terminer();
    arreter(carte_);
    arreter(pcscd_);
  }
  static bool carte_dans(const std::string& lecteur) {
    SCARDCONTEXT c = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &c) != SCARD_S_SUCCESS) return false;
    SCARD_READERSTATE e{};
    e.szReader = lecteur.c_str();
    e.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG r = SCardGetStatusChange(c, 0, &e, 1);
    SCardReleaseContext(c);
    return r == SCARD_S_SUCCESS && (e.dwEventState & SCARD_STATE_PRESENT) != 0;
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire dossier_;
  std::unique_ptr<kob::test::InstallationKob> installation_;
  std::string lecteur_carte_;
  int port_ = 0;
  pid_t pcscd_ = 0, carte_ = 0;
};

// The components as fleet tracking lists them: one group 64 each, in the listing's order.
std::vector<Groupe> composants_attendus() {
  uint8_t* liste = nullptr;
  uint32_t lg = 0;
  uint16_t nombre = 0;
  EXPECT_EQ(kob::usSSP_DonneComposants(&liste, &lg, &nombre), 0);
  std::vector<Groupe> v;
  for (uint32_t p = 0; liste != nullptr && p + 2 <= lg && p + 2u + liste[p + 1] <= lg; p += 2u + liste[p + 1]) {
    const char* nom = nullptr;
    usGetNomComposant(liste[p], &nom);
    v.push_back({64, {std::to_string(liste[p]), nom != nullptr ? nom : "",
                      std::string(reinterpret_cast<const char*>(liste + p + 2), liste[p + 1])}});
  }
  kob::liberer(liste);
  EXPECT_EQ(v.size(), nombre);
  return v;
}

// The answer: the header (the tables' version first), then the listed readers, then the
// components.
void verifier(const std::vector<Groupe>& zone, const std::vector<Groupe>& lecteurs) {
  ASSERT_FALSE(zone.empty());
  EXPECT_EQ(zone[0].id, 60);
  ASSERT_EQ(zone[0].champs.size(), 3u);
  EXPECT_EQ(zone[0].champs[0], "0812");
  std::vector<Groupe> attendu = lecteurs;
  const std::vector<Groupe> composants = composants_attendus();
  EXPECT_FALSE(composants.empty());
  attendu.insert(attendu.end(), composants.begin(), composants.end());
  EXPECT_EQ(std::vector<Groupe>(zone.begin() + 1, zone.end()), attendu);
}

// Two PC/SC readers, no terminal, the manager not bound: one group 67 each with the reader's name
// and the digit of the kind of card it holds (1 a patient card, 4 none: any reader).
TEST_F(BancLireConfig, two_pcsc_readers_give_one_group_67_each_between_the_header_and_the_components) {
  ASSERT_NO_FATAL_FAILURE(demarrer("Thelvane Lecteur Simule"));
  if (IsSkipped()) return;
  Zone z;
  ASSERT_EQ(KOB_LireConfig(&z.octets, &z.taille), 0);
  ASSERT_NE(z.octets, nullptr);
  verifier(groupes(z.octets, z.taille),
           {{67, {"Thelvane Lecteur Simule 00 00", "1"}}, {67, {"Thelvane Lecteur Simule 00 01", "4"}}});
}

// Readers whose groups 67 take more than the room the output sizing gives (88 bytes with the test
// norm) once the header script has grown the zone: each still gets its group.
TEST_F(BancLireConfig, readers_beyond_the_first_size_of_the_zone_each_keep_their_group_67) {
  const std::string nom = "Thelvane Lecteur Simule dont le nom ne tient pas deux fois";
  ASSERT_NO_FATAL_FAILURE(demarrer(nom));
  if (IsSkipped()) return;
  Zone z;
  ASSERT_EQ(KOB_LireConfig(&z.octets, &z.taille), 0);
  ASSERT_NE(z.octets, nullptr);
  ASSERT_GT(2 * (nom.size() + 6), 88u) << "the two names alone must pass the first size";
  verifier(groupes(z.octets, z.taille), {{67, {nom + " 00 00", "1"}}, {67, {nom + " 00 01", "4"}}});
}

// Two readers named with " TL ": a portable terminal's configuration is read from each in TL mode;
// a vpcd reader does not take the terminal's escape, the read fails with no "TLA" record seen, and
// each reader is kept with its group 67.
TEST_F(BancLireConfig, a_portable_terminal_whose_read_fails_before_any_tla_record_keeps_its_group_67) {
  ASSERT_NO_FATAL_FAILURE(demarrer("Thelvane TL"));
  if (IsSkipped()) return;
  Zone z;
  kob::test::CaptureTraces traces;
  ASSERT_EQ(KOB_LireConfig(&z.octets, &z.taille), 0);
  ASSERT_NE(z.octets, nullptr);
  verifier(groupes(z.octets, z.taille), {{67, {"Thelvane TL 00 00", "1"}}, {67, {"Thelvane TL 00 01", "4"}}});
  int lectures = 0;
  for (const auto& l : traces.lignes()) lectures += l.texte.rfind("usLECLireConfigLecteur >> IN", 0) == 0 ? 1 : 0;
  EXPECT_EQ(lectures, 2) << "one configuration read per terminal";
}

}  // namespace
