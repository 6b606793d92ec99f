// The card reads of kobosx on simulated cards (tools/cardsim) in reader terminals of our
// reader-access manager (platform/trelm): the terminal of channel 1 holds the CPS card on its
// coupler 1 (resource LECT1, logical address 1) and the patient card on its coupler 2 (resource
// VIT0, logical address 0), as the manager's check wants the two resources of a read; VIT1 is the
// patient-card resource of another terminal. The patient cards are of either generation and carry
// rights zones: a first-generation chip, or a second-generation card of the test authority
// (tools/autorite_cartes) whose offline authentication the read asks and the card layer performs
// under the authority's anchors. Readers of the access modes the rig has not (a PC/SC reader, one
// reached through the manager) are answered by the test in place of the card management's reader
// query. The CPS card's PKCS#11 module stand-in serves LECT1 over the test token (banc_cps.h).
// The framework starts as it does in the field (KOB_InitLIB2 on a whole installation: the norm's
// tables, the business scripts of fixtures/scripts/metier, korum.ini); its objects run in this
// process with the built siblings bound.
#include <dlfcn.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "api_mgc.h"
#include "banc_cps.h"
#include "banc_lecteur.h"
#include "banc_orbile.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "essai_lecteur.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "lecteurs_mgc.h"
#include "liste_clefs.h"
#include "reglages_carte.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "utilitaires_carte.h"

namespace {

using kob::test::Octets;

constexpr const char* CPS = "LECT1";
constexpr const char* VITALE = "VIT0";         // the patient-card resource of the CPS card's terminal
constexpr const char* AUTRE_TERMINAL = "VIT1";  // the patient-card resource of another terminal
constexpr const char* CODE = "1234";
constexpr const char* DATE = "20261215";

using kob::test::Generation;
using kob::test::genere;

// The rig's CPS card whose first situation is of practice mode 4, so that the card management
// exports its end-of-right date (20261231) into the couple.
std::string carte_cps_mode_4() {
  std::string t = kob::test::carte_cps_deux_couples();
  t = kob::test::remplacer_texte(t, "80 02 01 02 81 05", "80 02 04 02 81 05");
  return kob::test::remplacer_texte(t, "85 06 12 34 56 78 90 12", "85 06 12 02 61 23 10 00");
}

// A field of the first occurrence of a group of a one-block zone, as text; "<absent>" when the
// zone does not hold it.
std::string champ(const uint8_t* zone, uint64_t taille, uint16_t groupe, uint16_t occurrence, uint8_t numero) {
  uint8_t* bloc = const_cast<uint8_t*>(zone);
  uint64_t t = taille;
  const kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(groupe, occurrence, numero, z, &p, &lg) != 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(zone) + p.szPosDansMatrice, lg);
}

struct Zone {
  uint8_t* octets = nullptr;
  uint64_t taille = 0;
  ~Zone() { KOB_LibererZoneMem(octets); }
  std::string champ(uint16_t groupe, uint8_t numero, uint16_t occurrence = 1) const {
    return octets == nullptr ? "<absent>" : ::champ(octets, taille, groupe, occurrence, numero);
  }
};

// Readers the rig has not, as the card management would describe them: PCSC1 a PC/SC reader
// reached through the manager (mode 2), BIZARRE of a mode no reader has, PCSC_A and PCSC_B two
// names of one PC/SC reader. Every other name is the card management's.
uint16_t infos_essai(const char* nom, uint16_t type, carte::InfosLecteur* i, uint8_t* id, uint16_t* lg) {
  const std::string n = nom != nullptr ? nom : "";
  const std::pair<const char*, uint8_t> lecteurs[] = {{"PCSC1", 2}, {"BIZARRE", 9}, {"PCSC_A", 1}, {"PCSC_B", 1}};
  for (const auto& [lecteur, mode] : lecteurs)
    if (n == lecteur) {
      *i = carte::InfosLecteur{};
      std::strcpy(i->nom_ressource, mode == 1 ? "Thelvane Lecteur 00 00" : lecteur);
      i->mode_acces = mode;
      return 0;
    }
  return MGC_InfosLecteur(nom, type, i, id, lg);
}
// The card management's patient-card read, unchanged, with what kobosx asked of it kept.
struct DemandeDroits {
  uint8_t protection = 0xFF, authentification = 0xFF;
  std::string serie;
  bool alea_nul = true;
};
DemandeDroits& derniere_demande() {
  static DemandeDroits d;
  return d;
}
uint16_t droits_observes(const char* orbile, const char* cps, const char* code, uint8_t format, uint8_t protection,
                         uint8_t authentification, const uint8_t* alea, const char* serie, uint8_t** donnees,
                         uint64_t* taille, uint64_t* handle) {
  DemandeDroits& d = derniere_demande();
  d.protection = protection;
  d.authentification = authentification;
  d.serie = serie != nullptr ? serie : "";
  d.alea_nul = alea == nullptr || std::all_of(alea, alea + 8, [](uint8_t o) { return o == 0; });
  return MGC_LireDroitsOrbile(orbile, cps, code, format, protection, authentification, alea, serie, donnees, taille,
                              handle);
}
constexpr kob::ServicesLecteur LECTEURS_ESSAI{&infos_essai, &MGC_LireDroitsOrbile};
constexpr kob::ServicesLecteur DROITS_OBSERVES{&MGC_InfosLecteur, &droits_observes};

class LecturesCartes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    const ::testing::AssertionResult monte = banc_.monter();
    if (!monte) GTEST_SKIP() << monte.message();
    carte::essai::remplacer_dossier_personnel(personnel_.chemin().c_str());
    thelvane::test::ecrire_fichier(
        racine() / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\nCanal=1\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=1\r\nType=1\r\n"
        "[Ressource3]\r\nAlias=VIT1\r\nNom=VIT1\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\nCanal=2\r\nType=1\r\n");
    ASSERT_TRUE(ancres_.charger());
    const std::string modele = maison_ / "cps_mode_4.modele";
    thelvane::test::ecrire_fichier(modele, carte_cps_mode_4());
    ASSERT_TRUE(banc_.trelm().inserer(modele));
    installation_ = std::make_unique<kob::test::InstallationKob>(maison_.chemin());
    travail_ = installation_->travail();
    ASSERT_EQ(KOB_InitLIB2(korum().c_str()), 0);
  }
  void TearDown() override {
    if (kob::etat_initialisation().usEtatInitialisation == 0) KOB_TermLIB();
    kob::activer_trace(false);
    kob::essai::remplacer_services_lecteur(nullptr);
    // The framework's end lets its siblings go: the rig's own end needs them bound again.
    KOB_getStatuslibrairieExtern();
    banc_.demonter();
    carte::essai::remplacer_dossier_personnel(nullptr);
  }

  std::string korum() const { return installation_->korum(); }
  void ecrire_korum(const std::string& autres) { installation_->ecrire_korum(autres); }
  const thelvane::test::RacineTemporaire& racine() { return banc_.trelm().racine(); }

  // The patient card of the options on the CPS card's terminal: a first-generation chip, or a
  // second-generation card of the test authority (`modele` a card of tools/autorite_cartes).
  void carte_vitale(const carte::essai::OptionsCarte& o = {}, Generation g = Generation::seconde,
                    const std::string& modele_authentifie = "sha256_essai.modele") {
    const std::string modele = maison_ / "vitale.modele";
    thelvane::test::ecrire_fichier(modele, kob::test::modele_vitale(o, g, modele_authentifie));
    ASSERT_TRUE(banc_.trelm().inserer_second(VITALE, modele));
  }
  std::vector<std::string> commandes_vitale() {
    const std::string j = journal_vitale();
    std::vector<std::string> r;
    if (!thelvane::test::existe(j)) return r;
    const std::string texte = thelvane::test::lire_fichier(j);
    for (std::size_t d = 0, f; d < texte.size(); d = f + 1) {
      f = texte.find('\n', d);
      if (f == std::string::npos) f = texte.size();
      if (texte.compare(d, 1, ">") == 0) r.push_back(texte.substr(d, f - d));
    }
    return r;
  }
  std::string journal_vitale() {
    // The second simulator's journal, beside the first one's.
    const std::string premier = banc_.trelm().journal();
    return premier.substr(0, premier.rfind('/')) + "/commandes_" + VITALE + ".log";
  }

  // A reader record of fleet tracking, and its state.
  static void enregistrer_lecteur(const std::string& nom, const std::string& etat) {
    kob::ObjetElement objet{};
    kob::createDataElement(&objet.pCle, static_cast<uint16_t>(nom.size()), reinterpret_cast<const uint8_t*>(nom.data()));
    kob::createDataElement(&objet.pValeur, static_cast<uint16_t>(etat.size()),
                           reinterpret_cast<const uint8_t*>(etat.data()));
    ASSERT_EQ(kob::usAjouterElement(&kob::lecteurs_suivi_parc().listeInfoLecteur, &objet), 0);
    kob::libererDataElement(objet.pCle);
    kob::libererDataElement(objet.pValeur);
  }
  static std::string etat_lecteur(const std::string& nom) {
    kob::DataElement cle{static_cast<uint16_t>(nom.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(nom.data()))};
    kob::ObjetElement* objet = nullptr;
    if (kob::usGetObjetElement(&kob::lecteurs_suivi_parc().listeInfoLecteur, &cle, &objet) != 0 || objet == nullptr ||
        objet->pValeur == nullptr)
      return "<absent>";
    return std::string(reinterpret_cast<const char*>(objet->pValeur->pucDonnees), objet->pValeur->usLongueur);
  }

  // kobosx's lines of the read, for a failure's message.
  static std::string lignes_kob() {
    std::string t;
    for (const auto& l : kob::test::lignes_captees()) t += l.texte + "\n";
    return t;
  }

  kob::test::Lie lie_;
  kob::test::BancCPS banc_;
  thelvane::test::DossierTemporaire maison_;
  thelvane::test::DossierTemporaire personnel_;
  kob::test::AncresEssai ancres_;
  std::unique_ptr<kob::test::InstallationKob> installation_;
  std::string travail_;
};

TEST_F(LecturesCartes, the_cps_card_gives_the_zone_the_norm_makes_of_its_record) {
  Zone z;
  ASSERT_EQ(KOB_LireCartePS(CPS, VITALE, CODE, &z.octets, &z.taille), 0);
  ASSERT_NE(z.octets, nullptr);
  // The card management's own record of the card, read again, through the norm's widths.
  void* record = nullptr;
  uint64_t lg = 0, handle = 0;
  ASSERT_EQ(MGC_LireCPS(CPS, CODE, 1, 1, &record, &lg, &handle), 0);
  const std::string texte(static_cast<const char*>(record), lg);
  MGC_LibererRessource(handle);
  ASSERT_EQ(texte.size(), 95u + 2 * 117u) << "two couples";
  EXPECT_EQ(Octets(z.octets, z.octets + z.taille), kob::test::zone_de_la_norme(texte));
  // The golden values: a sector "000" is 0, the replacement's billing identifier is its 8
  // characters without the blanks behind, the billing identifier loses its blanks, the card type
  // comes from the record's first byte.
  EXPECT_EQ(z.champ(2, 4), "0");
  EXPECT_EQ(z.champ(2, 11), "20261231");
  EXPECT_EQ(z.champ(2, 9), "2345");
  EXPECT_EQ(z.champ(1, 8), texte.substr(0, 1));
  EXPECT_EQ(z.champ(2, 1, 2), std::string(1, '\x02')) << "the second couple";
}

const std::string TROP_LONG(257, 'L');

TEST_F(LecturesCartes, a_cps_card_read_that_cannot_be_done_leaves_no_zone) {
  struct Cas {
    const char* ps;
    const char* lecteur;
    kob::Statut attendu;
  } const cas[] = {
      {"PCSC1", VITALE, 0xF101},    // a PC/SC reader reached through the manager
      {"BIZARRE", VITALE, 0xFFFF},  // an access mode no reader has
      {CPS, "INCONNU", 0xF101},     // a patient-card resource the manager does not have
      {CPS, CPS, 0xF101},           // the CPS card's resource given as the patient card's
      {VITALE, VITALE, 0xF101},     // the patient card's resource given as the CPS card's
      {TROP_LONG.c_str(), VITALE, 0xF802},
  };
  kob::essai::remplacer_services_lecteur(&LECTEURS_ESSAI);
  for (const Cas& c : cas) {
    uint8_t* z = reinterpret_cast<uint8_t*>(1);
    uint64_t t = 99;
    EXPECT_EQ(KOB_LireCartePS(c.ps, c.lecteur, CODE, &z, &t), c.attendu) << c.ps << " " << c.lecteur;
    EXPECT_EQ(z, nullptr);
    EXPECT_EQ(t, 0u);
  }
  kob::essai::remplacer_services_lecteur(nullptr);
  uint64_t t = 99;
  EXPECT_EQ(KOB_LireCartePS(CPS, VITALE, CODE, nullptr, &t), 0xF800);
  EXPECT_EQ(t, 0u);
  // Not initialised: the outputs are reset (a zone the caller left there is freed).
  ASSERT_EQ(KOB_TermLIB(), 0);
  uint8_t* z = nullptr;
  t = 99;
  EXPECT_EQ(KOB_LireCartePS(CPS, VITALE, CODE, &z, &t), 0xF600);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(t, 0u);
}

TEST_F(LecturesCartes, a_restarted_terminal_reads_the_card_and_marks_its_reader_to_be_read_again) {
  ASSERT_NO_FATAL_FAILURE(enregistrer_lecteur(VITALE, "0"));
  {
    Zone z;
    ASSERT_EQ(KOB_LireCartePS(CPS, VITALE, CODE, &z.octets, &z.taille), 0);
  }
  EXPECT_EQ(etat_lecteur(VITALE), "0");
  // The module loses its session once, as when the terminal restarted: the card management
  // powers the card again and says so.
  const std::string module = racine() / "usr/local/lib/libcps3_pkcs11_osx.dylib";
  void* h = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  reinterpret_cast<unsigned long (*)(const char*, unsigned long)>(::dlsym(h, "p11proxy_injecter_faute"))(
      "C_GetSessionInfo", 0x30 /* CKR_DEVICE_ERROR */);
  ::dlclose(h);
  Zone z;
  ASSERT_EQ(KOB_LireCartePS(CPS, VITALE, CODE, &z.octets, &z.taille), 0);
  EXPECT_NE(z.octets, nullptr);
  EXPECT_EQ(etat_lecteur(VITALE), "1");
}

TEST_F(LecturesCartes, readers_that_do_not_go_together_are_refused_before_the_card_is_touched) {
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  kob::essai::remplacer_services_lecteur(&LECTEURS_ESSAI);
  struct Cas {
    const char* ps;
    const char* lecteur;
    kob::Statut attendu;
  } const cas[] = {
      {VITALE, VITALE, 0xF101},    // one name for both terminals' resources
      {CPS, AUTRE_TERMINAL, 0xF101},  // the patient-card resource of another terminal
      {"PCSC_A", "PCSC_B", 0xF101},  // two names of one PC/SC reader
      {"PCSC_A", VITALE, 0xF101},  // a PC/SC reader beside a reader terminal
      {CPS, "PCSC_B", 0xF101},     // a reader terminal beside a PC/SC reader
      {"PCSC1", VITALE, 0xF101},   // a PC/SC reader reached through the manager
      {"BIZARRE", VITALE, 0xFFFF},
  };
  for (const Cas& c : cas) {
    Zone z;
    z.taille = 99;
    EXPECT_EQ(KOB_LireDroitsOrbile(c.ps, c.lecteur, "", DATE, &z.octets, &z.taille), c.attendu)
        << c.ps << " " << c.lecteur;
    EXPECT_EQ(z.octets, nullptr);
    EXPECT_EQ(z.taille, 0u);
  }
  const std::vector<std::string> commandes = commandes_vitale();
  EXPECT_TRUE(commandes.empty()) << commandes.front();
}

TEST_F(LecturesCartes, the_patient_card_of_either_generation_gives_its_zone_under_the_cps_card_or_without_it) {
  const std::string nir = carte::essai::famille().substr(0, 13);
  for (const Generation g : {Generation::premiere, Generation::seconde}) {
    SCOPED_TRACE(kob::test::nom(g));
    ASSERT_NO_FATAL_FAILURE(carte_vitale({}, g));
    kob::test::CaptureTraces traces;
    {
      Zone z;
      ASSERT_EQ(KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille), 0) << lignes_kob();
      EXPECT_EQ(z.champ(101, 8), nir);
      EXPECT_EQ(z.champ(101, 4), DATE);
      EXPECT_EQ(z.champ(101, 3), "") << "read under protection";
      EXPECT_EQ(z.champ(101, 2).size(), 20u);
      EXPECT_EQ(z.champ(104, 19).size(), 83u) << "a whole beneficiary";
      // The card layout the workstation reads, out of the card's zones: the insured person's key,
      // scheme, fund and centre from the family zone; the beneficiary's name, address lines,
      // own NIR and its date, birth date, rank and quality; its AMO period as rights and as
      // coverage.
      struct Attendu {
        uint16_t groupe;
        uint8_t champ;
        std::string valeur;
      };
      for (const Attendu& a : std::vector<Attendu>{{101, 9, "81"},
                                                   {101, 10, "01"},
                                                   {101, 11, "345"},
                                                   {101, 12, "1234"},
                                                   {104, 1, "DUPONT A"},
                                                   {104, 3, "JEAN"},
                                                   {104, 4, "12 RUE DES LILAS"},
                                                   {104, 5, "BAT B"},
                                                   {104, 6, ""},
                                                   {104, 7, "75001 PARIS"},
                                                   {104, 9, "1500675123000"},
                                                   {104, 10, "29"},
                                                   {104, 11, "209901010000"},
                                                   {104, 12, "19500101"},
                                                   {104, 13, "1"},
                                                   {104, 14, "0"},
                                                   {105, 1, "20240101"},
                                                   {105, 2, "20991231"},
                                                   {106, 3, "0"},
                                                   {106, 4, "0100"}})
        EXPECT_EQ(z.champ(a.groupe, a.champ), a.valeur) << a.groupe << "." << int(a.champ);
    }
    // No CPS reader named, as when the workstation has none: the card is read all the same,
    // unprotected, with the card management's warning.
    {
      Zone z;
      const kob::Statut s = KOB_LireDroitsOrbile("", VITALE, CODE, DATE, &z.octets, &z.taille);
      EXPECT_NE(s, 0);
      ASSERT_NE(z.octets, nullptr) << std::hex << s << lignes_kob();
      EXPECT_EQ(z.champ(101, 8), nir);
      EXPECT_EQ(z.champ(101, 3), "3");
      EXPECT_EQ(z.champ(104, 19).size(), 64u);
      // The characters a read without protection leaves out do not move the others.
      EXPECT_EQ(z.champ(104, 1), "DUPONT A");
      EXPECT_EQ(z.champ(104, 3), "JEAN");
      EXPECT_EQ(z.champ(104, 12), "19500101");
      EXPECT_EQ(z.champ(104, 14), "0");
    }
  }
  // The CPS card taken out of its terminal: read unprotected too.
  ::unlink((racine() / "cps.present").c_str());
  banc_.trelm().signaler(SIGUSR1);
  Zone z;
  const kob::Statut s = KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille);
  EXPECT_NE(s, 0);
  ASSERT_NE(z.octets, nullptr) << std::hex << s;
  EXPECT_EQ(z.champ(101, 3), "3");
}

TEST_F(LecturesCartes, the_read_asks_the_offline_authentication_which_a_card_not_genuine_fails) {
  // What kobosx asks: under the CPS card, the offline authentication asked (not forced), a drawn
  // challenge and the framework's version as the serial-number text.
  ASSERT_NO_FATAL_FAILURE(carte_vitale({}, Generation::seconde, "sha1_essai.modele"));
  kob::essai::remplacer_services_lecteur(&DROITS_OBSERVES);
  {
    Zone z;
    ASSERT_EQ(KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille), 0) << lignes_kob();
    EXPECT_EQ(derniere_demande().protection, 1);
    EXPECT_EQ(derniere_demande().authentification, 1);
    EXPECT_FALSE(derniere_demande().alea_nul);
    EXPECT_EQ(derniere_demande().serie, "0812");
  }
  kob::essai::remplacer_services_lecteur(nullptr);
  // Cards of the test authority that are not genuine, of both authority generations: the card
  // management's answer (0xA009), converted, and no zone. The same card without the test mode is
  // vouched for by no authority.
  uint8_t nature = 0;
  const kob::Statut non_authentique = kob::usConverCodeRetourMGC(0xA009, &nature);
  for (const char* modele : {"sha1_cle_alteree.modele", "sha256_donnees_alterees.modele",
                             "sha256_certificat_altere.modele"}) {
    SCOPED_TRACE(modele);
    ASSERT_NO_FATAL_FAILURE(carte_vitale({}, Generation::seconde, modele));
    Zone z;
    EXPECT_EQ(KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille), non_authentique);
    EXPECT_EQ(z.octets, nullptr);
  }
  carte::definir_mode_essai_authentification(false);
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  Zone z;
  EXPECT_NE(KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille), 0);
  EXPECT_EQ(z.octets, nullptr);
}

TEST_F(LecturesCartes, a_restarted_terminal_reads_the_patient_card_and_marks_its_reader_to_be_read_again) {
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  ASSERT_NO_FATAL_FAILURE(enregistrer_lecteur(VITALE, "0"));
  // The CPS card's module loses its session once, as when the terminal restarted: the card
  // management presents the code again and says so (0xA211), which the read takes as done.
  const std::string module = racine() / "usr/local/lib/libcps3_pkcs11_osx.dylib";
  void* h = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  reinterpret_cast<unsigned long (*)(const char*, unsigned long)>(::dlsym(h, "p11proxy_injecter_faute"))(
      "C_GetSessionInfo", 0x30 /* CKR_DEVICE_ERROR */);
  ::dlclose(h);
  Zone z;
  ASSERT_EQ(KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille), 0) << lignes_kob();
  EXPECT_NE(z.octets, nullptr);
  EXPECT_EQ(etat_lecteur(VITALE), "1");
}

TEST_F(LecturesCartes, the_reading_date_must_be_a_calendar_date_of_eight_digits) {
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  for (const char* date : {"20260230", "2026121", "2026121X", "", static_cast<const char*>(nullptr)}) {
    Zone z;
    EXPECT_EQ(KOB_LireDroitsOrbile(CPS, VITALE, "", date, &z.octets, &z.taille), 0xF802) << (date ? date : "null");
    EXPECT_EQ(z.octets, nullptr);
  }
  EXPECT_TRUE(commandes_vitale().empty());
}

TEST_F(LecturesCartes, a_test_card_is_answered_from_the_test_files_in_turn) {
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  thelvane::test::ecrire_fichier(travail_ + "/fichier1.zone", "PREMIER");
  thelvane::test::ecrire_fichier(travail_ + "/fichier2.zone", "SECOND");
  ecrire_korum("[TESTKOB]\r\nNumeroFichierOrbile=2\r\nNomFichierOrbile1=fichier1.zone\r\n"
               "NomFichierOrbile2=fichier2.zone\r\n");
  ::chmod(korum().c_str(), 0644);
  std::vector<std::string> servis, numeros;
  for (int i = 0; i < 6; ++i) {
    Zone z;
    ASSERT_EQ(KOB_LireDroitsOrbile(CPS, VITALE, CODE, DATE, &z.octets, &z.taille), 0) << i;
    servis.emplace_back(reinterpret_cast<const char*>(z.octets), z.taille);
    numeros.push_back(std::to_string(KOB_LIE(MC_lLireLongKorum)("TESTKOB", "NumeroFichierOrbile")));
  }
  EXPECT_EQ(servis, (std::vector<std::string>{"SECOND", "PREMIER", "PREMIER", "SECOND", "PREMIER", "PREMIER"}));
  EXPECT_EQ(numeros, (std::vector<std::string>{"3", "1", "2", "3", "1", "2"}));
  // Writing the counter leaves korum.ini's permissions as they were.
  struct stat e {};
  ASSERT_EQ(::stat(korum().c_str(), &e), 0);
  EXPECT_EQ(e.st_mode & 07777, 0644u);
}

TEST_F(LecturesCartes, the_serial_check_converts_the_card_managements_answer) {
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  EXPECT_EQ(KOB_LireNumSerieCarteOrbile(VITALE, nullptr), 0xF800);
  EXPECT_EQ(KOB_LireNumSerieCarteOrbile(TROP_LONG.c_str(), "12345678"), 0xF802);
  // The card management's answer, converted, for the card in the reader and once it is taken out.
  const auto attendu = [](const char* nom, const char* serie) {
    uint8_t etat = 0, nature = 0;
    return kob::usConverCodeRetourMGC(MGC_ControlePresenceCarteOrbile(nom, const_cast<char*>(serie), &etat), &nature);
  };
  EXPECT_EQ(KOB_LireNumSerieCarteOrbile(VITALE, "12345678"), attendu(VITALE, "12345678"));
  banc_.trelm().signaler_second(SIGUSR1);
  const kob::Statut absente = KOB_LireNumSerieCarteOrbile(VITALE, "12345678");
  EXPECT_NE(absente, 0);
  EXPECT_EQ(absente, attendu(VITALE, "12345678"));
  // The framework ended: the card management answers that it is not started (0xA022), converted.
  ASSERT_EQ(KOB_TermLIB(), 0);
  EXPECT_EQ(KOB_LireNumSerieCarteOrbile(VITALE, "12345678"), 0xFFFF);
  EXPECT_EQ(KOB_LireNumSerieCarteOrbile(nullptr, "12345678"), 0xFFFF) << "a null name is an empty one";
}

TEST_F(LecturesCartes, the_invoice_securing_compares_the_cards_nir_read_without_protection) {
  ASSERT_NO_FATAL_FAILURE(carte_vitale());
  const std::string nir = carte::essai::famille().substr(0, 13);
  char travail1[257] = {}, travail2[257] = {};
  char type = 0;
  uint8_t serie[4] = {};
  kob::test::CaptureTraces traces;
  EXPECT_EQ(kob::usControlesSecurisationOrbile(travail1, VITALE, travail2, nir.c_str(), &type, serie), 0);
  const std::string autre = "2" + nir.substr(1);
  EXPECT_EQ(kob::usControlesSecurisationOrbile(travail1, VITALE, travail2, autre.c_str(), &type, serie), 0xF023);
  // The nature given to the conversion script: 3, a read without protection.
  EXPECT_TRUE(traces.contient("Appel KOB_LCPConverMsgV1TER avec ucNatMess  = 0x03"));
  // What the reader layer now does is never reported as unavailable.
  for (const auto& l : traces.lignes())
    for (const char* nom : {"usLECLireDV", "usSPUpdateEtatConfigLecteur", "usConstruireChemin", "KOB_LireCartePS",
                            "KOB_LireDroitsOrbile"})
      EXPECT_NE(l.texte, std::string(nom) + " non disponible");
}

}  // namespace
