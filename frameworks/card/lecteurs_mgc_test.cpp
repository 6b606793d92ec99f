// The card management's readers, resources and sessions: against the PC/SC test double installed
// as the platform's framework (readers and the card they hold), and against the reader-access
// manager stand-in with the card simulator in its reader (a reader terminal).
#include "lecteurs_mgc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "codes_mgc.h"
#include "cp1252.h"
#include "carte_scriptee.h"
#include "essai_carte.h"
#include "gestion_cartes.h"
#include "support_test.h"
#include "transport_trelm.h"

#define FUZZ_EXERCER_SEUL
#include "nom_lecteur_fuzz.cpp"

using namespace thelvane::cp1252;

namespace carte {
namespace {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;

const Octets ATR_CPS{0x3B, 0x3D, 0x11, 0x00, 0x80, 0x00, 0x12, 0x25, 0x00, 0x64, 0x80, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00};
const Octets ATR_ORBILE{0x3F, 0x65, 0x25, 0x00, 0x2C, 0x09, 0x69, 0x90, 0x00};
const Octets ATR_AUTRE{0x3B, 0x02, 0x14, 0x50};

// The module started with its traces (captured by the test's host).
uint16_t demarrer_mgc() {
  ListeInitMGC liste{};
  liste.lNombre = 1;
  liste.paires[0] = {"log4c_config", "/dossier/traces/"};
  return MGC_Init(&liste);
}

std::size_t lignes(const std::string& texte) {
  std::size_t n = 0;
  for (const auto& l : essai::capture().lignes) n += l.texte == texte;
  return n;
}

class LecteursPCSC : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dossier = racine_ / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework", dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    fonction<void (*)()>("factice_raz")();
  }
  void TearDown() override {
    MGC_Terminer();
    if (double_ != nullptr) ::dlclose(double_);
  }
  template <typename F>
  F fonction(const char* nom) {
    return reinterpret_cast<F>(::dlsym(double_, nom));
  }
  void lecteurs(const std::vector<std::string>& noms) {
    std::string tout;
    for (const std::string& n : noms) tout += n + '\0';
    fonction<void (*)(const char*, size_t)>("factice_lecteurs")(tout.data(), tout.size());
  }
  // Every reader of the double holds the same card.
  void carte(bool presente, const Octets& atr = {}) {
    fonction<void (*)(int, const uint8_t*, size_t)>("factice_carte")(presente, atr.empty() ? nullptr : atr.data(),
                                                                     atr.size());
  }
  void script(const char* appel, long code) { fonction<void (*)(const char*, long)>("factice_script")(appel, code); }
  void demarrer() { ASSERT_EQ(demarrer_mgc(), MGC_PKCS11_ABSENT); }

  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  void* double_ = nullptr;
};

TEST_F(LecteursPCSC, ZeroUnOuDeuxLecteurs) {
  struct Cas {
    std::vector<std::string> noms;
  } const cas[] = {{{}}, {{"Lecteur A 00 00"}}, {{"Lecteur A 00 00", "Lecteur B 01 00"}}};
  carte(true, ATR_CPS);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.noms.size());
    lecteurs(c.noms);
    demarrer();
    EXPECT_EQ(etat_mgc().G_ausNbLecteurs, c.noms.size());  // counted at the start
    uint16_t n = 99;
    ASSERT_EQ(MGC_ListeLecteurs(nullptr, &n), 0);
    ASSERT_EQ(n, c.noms.size());
    std::vector<InfosLecteur> table(n + 1);
    ASSERT_EQ(MGC_ListeLecteurs(table.data(), &n), 0);
    for (uint16_t i = 0; i < n; ++i) {
      EXPECT_STREQ(table[i].nom_ressource, c.noms[i].c_str());
      EXPECT_EQ(table[i].mode_acces, 1);
      EXPECT_EQ(table[i].type_carte, 2);
    }
    InfosLecteur trouve{};
    const Statut attendu = c.noms.empty() ? MGC_AUCUN_LECTEUR : c.noms.size() == 1 ? 0 : MGC_ERR_DETECTION;
    EXPECT_EQ(MGC_InfosLecteur("", CARTE_CPS, &trouve, nullptr, nullptr), attendu);
    if (attendu == 0) {
      EXPECT_STREQ(trouve.nom_ressource, "Lecteur A 00 00");
    } else {
      EXPECT_EQ(trouve.nom_ressource[0], '\0');  // cleared on failure
    }
    MGC_Terminer();
  }
  EXPECT_EQ(lignes("Plus d'une carte est detecté"_w1252.c_str()), 1u);
  EXPECT_EQ(lignes("Aucun lecteur est detecte"), 1u);
}

TEST_F(LecteursPCSC, LaDetectionAutomatiqueChercheLaCarteDuGenreDemande) {
  struct Cas {
    Octets atr;
    std::size_t lecteurs;
    uint16_t type;
    Statut attendu;
  } const cas[] = {
      {ATR_CPS, 1, CARTE_CPS, 0},
      {ATR_CPS, 2, CARTE_CPS, MGC_ERR_DETECTION},
      {ATR_ORBILE, 1, CARTE_CPS, MGC_ERR_CPS_ABSENTE},
      {ATR_ORBILE, 1, CARTE_ORBILE, 0},
      {ATR_ORBILE, 2, CARTE_ORBILE, MGC_ERR_DETECTION},
      {ATR_CPS, 1, CARTE_ORBILE, MGC_ERR_ORBILE_ABSENTE},
      {ATR_AUTRE, 1, CARTE_TERMINAL, MGC_ERR_DETECTION},  // no " TL " reader of slot 1
      {ATR_AUTRE, 1, 3, MGC_ERR_TYPE_CARTE},
  };
  demarrer();
  for (const Cas& c : cas) {
    SCOPED_TRACE(::testing::Message() << c.lecteurs << " lecteurs, type " << c.type);
    lecteurs(c.lecteurs == 1 ? std::vector<std::string>{"Lecteur A"} : std::vector<std::string>{"Lecteur A", "Lecteur B"});
    carte(true, c.atr);
    InfosLecteur i{};
    EXPECT_EQ(rechercheRessource(nullptr, c.type, &i), c.attendu);
  }
  // A terminal is a reader whose name holds " TL " and whose slot is 1.
  lecteurs({"Lecteur TL 00 00", "Autre TL (01)", "Lecteur TL 01 01"});
  InfosLecteur i{};
  ASSERT_EQ(rechercheRessource("", CARTE_TERMINAL, &i), 0);
  EXPECT_STREQ(i.nom_ressource, "Autre TL (01)");
  // Without automatic detection a missing name is the kind's name error.
  etat_mgc().G_detectionAuto = 0;
  EXPECT_EQ(rechercheRessource("", CARTE_ORBILE, &i), MGC_ERR_NOM_ORBILE);
  EXPECT_EQ(rechercheRessource(nullptr, CARTE_CPS, &i), MGC_ERR_NOM_CPS);
  EXPECT_EQ(rechercheRessource(nullptr, CARTE_TERMINAL, &i), MGC_ERR_TYPE_CARTE);
}

TEST_F(LecteursPCSC, LaCartePresenteContreLeGenreCherche) {
  lecteurs({"Lecteur A"});
  demarrer();
  struct Ligne {
    const char* nom;
    bool presente;
    Octets atr;
    Statut orbile, cps, terminal;
  } const matrice[] = {
      {"aucune", false, {}, MGC_ERR_ORBILE_ABSENTE, MGC_ERR_CPS_ABSENTE, 0},
      {"orbile", true, ATR_ORBILE, 0, MGC_ERR_CPS_ABSENTE, 0},
      {"cps", true, ATR_CPS, MGC_ERR_PAS_ORBILE, 0, 0},
      {"autre", true, ATR_AUTRE, MGC_ERR_PAS_ORBILE, MGC_ERR_CPS_ABSENTE, 0},
  };
  for (const Ligne& l : matrice) {
    carte(l.presente, l.atr);
    InfosLecteur i{};
    EXPECT_EQ(rechercheRessource("Lecteur A", CARTE_ORBILE, &i), l.orbile) << l.nom;
    EXPECT_EQ(rechercheRessource("Lecteur A", CARTE_CPS, &i), l.cps) << l.nom;
    EXPECT_EQ(rechercheRessource("Lecteur A", CARTE_TERMINAL, &i), l.terminal) << l.nom;
    EXPECT_EQ(i.mode_acces, 1) << l.nom;
  }
  EXPECT_EQ(lignes("Nom de ressource utilise :Lecteur A, access:1"), 6u);
  // A name too long is refused before any look-up; 255 characters are looked up (unknown to
  // PC/SC, and no reader-access manager here to ask: the layer's manager error comes back raw).
  InfosLecteur i{};
  essai::capture().lignes.clear();
  EXPECT_EQ(rechercheRessource(std::string(256, 'L').c_str(), CARTE_CPS, &i), MGC_ERR_NOM_CPS);
  EXPECT_EQ(rechercheRessource(std::string(256, 'L').c_str(), CARTE_ORBILE, &i), MGC_ERR_NOM_ORBILE);
  EXPECT_EQ(lignes("API = L_InfosLecteur start ... "), 0u);
  EXPECT_EQ(rechercheRessource(std::string(255, 'L').c_str(), CARTE_ORBILE, &i), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(lignes("API = L_InfosLecteur start ... "), 1u);
}

TEST_F(LecteursPCSC, LesInformationsDuLecteurPourLAppelant) {
  lecteurs({"Lecteur A"});
  carte(true, ATR_CPS);
  InfosLecteur i{};
  uint8_t ident[TAILLE_IDENT_LECTEUR];
  uint16_t lg = 0;
  EXPECT_EQ(MGC_InfosLecteur("Lecteur A", CARTE_CPS, &i, nullptr, nullptr), MGC_ERR_NON_INITIALISE);
  demarrer();
  EXPECT_EQ(MGC_InfosLecteur("Lecteur A", CARTE_CPS, nullptr, nullptr, nullptr), MGC_ERR_INFOS_LECTEUR_NUL);
  EXPECT_EQ(MGC_InfosLecteur("Lecteur A", CARTE_CPS, &i, ident, nullptr), MGC_ERR_LG_INFOS_NUL);
  EXPECT_EQ(MGC_InfosLecteur("Lecteur A", 3, &i, nullptr, nullptr), MGC_ERR_TYPE_CARTE);
  const uint8_t fabricant[] = {'T', 'H', 'L', 0};
  fonction<void (*)(unsigned long, const uint8_t*, size_t)>("factice_attribut")(0x10100, fabricant, sizeof fabricant);
  ASSERT_EQ(MGC_InfosLecteur("Lecteur A", CARTE_CPS, &i, ident, &lg), 0);
  EXPECT_EQ(i.type_carte, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(ident), "THL");
  EXPECT_GT(lg, 0);
  EXPECT_EQ(MGC_InfosLecteur("Lecteur A", CARTE_ORBILE, &i, nullptr, nullptr), MGC_ERR_PAS_ORBILE);
  carte(false);
  EXPECT_EQ(MGC_InfosLecteur("Lecteur A", CARTE_CPS, &i, nullptr, nullptr), MGC_ERR_CPS_ABSENTE);
}

TEST_F(LecteursPCSC, LaSessionEstRenouveleeUneFoisQuandLeLecteurLaPerdue) {
  lecteurs({"Lecteur A"});
  carte(true, ATR_CPS);
  demarrer();
  InfosLecteur i{};
  ASSERT_EQ(rechercheRessource("Lecteur A", CARTE_CPS, &i), 0);
  uint16_t n = 0;
  ASSERT_EQ(lecture_Init(i.mode_acces, CARTE_CPS, &i, &n), 0);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(ouvrirSession(n, 1), 0);
  const uint16_t premiere = etat_mgc().g_session_lecteur[0].usSession;
  ASSERT_NE(premiere, 0);
  finExclu(n);
  // The session is reused by the next operation.
  essai::capture().lignes.clear();
  ASSERT_EQ(ouvrirSession(n, 1), 0);
  EXPECT_EQ(lignes("API = GEST_OuvrirSession start, numlect = 1 "), 0u);
  finExclu(n);

  // Closed behind the module's back: exclusivity answers 0xB3, the session is renewed once.
  ASSERT_EQ(GEST_FermerSession(n, premiere), 0);
  essai::capture().lignes.clear();
  EXPECT_EQ(ouvrirSession(n, 1), 0);
  EXPECT_EQ(lignes("API = GEST_DebutExclu end ... code retour : 0xb3"), 1u);
  EXPECT_EQ(lignes("API = GEST_DebutExclu end ... code retour : 0x0"), 1u);
  EXPECT_EQ(lignes("API = GEST_OuvrirSession end ... code retour : 0x0 num_session = " +
                   std::to_string(etat_mgc().g_session_lecteur[0].usSession)),
            1u);
  finExclu(n);

  // A session number the layer does not know, while the module's own is still open: the
  // renewal's reopening is refused (0xB2) and that second failure is returned.
  const uint16_t vraie = etat_mgc().g_session_lecteur[0].usSession;
  etat_mgc().g_session_lecteur[0].usSession = static_cast<uint16_t>(vraie + 40);
  essai::capture().lignes.clear();
  EXPECT_EQ(ouvrirSession(n, 1), TOR_SESSION_OUVERTE);
  EXPECT_EQ(lignes("API = GEST_DebutExclu start ... "), 1u);  // asked once only
  EXPECT_EQ(lignes("API = GEST_RecupErreur start ... "), 1u);
}

TEST_F(LecteursPCSC, LEtatDeLaCarte) {
  lecteurs({"Lecteur A"});
  carte(true, ATR_CPS);
  demarrer();
  InfosLecteur i{};
  ASSERT_EQ(rechercheRessource("Lecteur A", CARTE_CPS, &i), 0);
  uint16_t n = 0;
  ASSERT_EQ(lecture_Init(i.mode_acces, CARTE_CPS, &i, &n), 0);
  ASSERT_EQ(ouvrirSession(n, 1), 0);
  // Not powered yet: the card is mute, which the caller answers by powering it up.
  uint8_t etat = 9;
  EXPECT_EQ(checkEtat(n, &etat, 1), TOR_CARTE_MUETTE);
  EXPECT_EQ(etat, ETAT_MUETTE);
  uint8_t atr[40];
  uint16_t lg_atr = 0;
  ASSERT_EQ(L_On(n, atr, &lg_atr), 0);
  EXPECT_EQ(checkEtat(n, &etat, 1), 0);  // powered by the layer: usable, even for the strict check
  EXPECT_EQ(etat, ETAT_SOUS_TENSION);
  carte(false);
  EXPECT_EQ(checkEtat(n, &etat, 1), MGC_ERR_CARTE_ABSENTE);
  EXPECT_EQ(etat, ETAT_ABSENTE);
  EXPECT_EQ(lignes("EtatCarte = CARTE_ABSENTE (0x03)"), 1u);
  finExclu(n);
  EXPECT_EQ(lignes("Fin Exclu"), 1u);
  // The reading on an access mode the module does not handle.
  EXPECT_EQ(lecture_Init(2, CARTE_CPS, &i, &n), MGC_ERR_GENERALE);
}

TEST(LecteursMGC, LeNumeroDeSlotEnFinDeNom) {
  essai::TracesCapturees traces;
  struct Cas {
    const char* nom;
    uint8_t slot;
    bool averti;
  } const cas[] = {
      {"Lecteur TL (01)", 1, false},
      {"Lecteur TL 00 01", 0, false},
      {"Lecteur TL 00 12", 0, false},
      {"Lecteur (07)", 7, false},
      {"Reader 07", 255, true},  // the first blank discards the digits read before it
      {"Lecteur (123)", 255, false},
      {"Lecteur ()", 255, false},
      {"Lecteur TL 0A 01", 255, false},
      {"42", 42, true},  // the start of the name reached: the rule applies to what was read
      {"", 255, true},
      {"Lecteur TL 03 ", 3, false},  // a trailing blank is the first one met
  };
  for (const Cas& c : cas) {
    essai::capture().lignes.clear();
    EXPECT_EQ(ucGetSlot(c.nom), c.slot) << c.nom;
    EXPECT_EQ(lignes("Pas de slot trouvé dans le FriendlyName"_w1252.c_str()), c.averti ? 1u : 0u) << c.nom;
  }
}

TEST(LecteursMGC, LesGrainesDuHarnaisDesNomsPassent) {
  essai::TracesCapturees traces;
  for (const auto& e : fs::directory_iterator(std::string(GRAINES_CARTE) + "/nom_lecteur_fuzz")) {
    const std::string nom = thelvane::test::lire_fichier(e.path());
    nom_lecteur_fuzz::exercer(reinterpret_cast<const uint8_t*>(nom.data()), nom.size());
  }
}

// A reader terminal of the reader-access manager with the card simulator in its reader.
// The PC/SC service is there too, without readers: a name unknown to it is asked to the manager.
class LecteursTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dossier = banc_.racine() / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework", dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    reinterpret_cast<void (*)()>(::dlsym(double_, "factice_raz"))();
    reinterpret_cast<void (*)(const char*, size_t)>(::dlsym(double_, "factice_lecteurs"))("", 0);
    // The second-generation patient card with its directory entry for the application.
    std::string modele = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele");
    const std::string classe = "CLASSE 00\n";
    const auto p = modele.find(classe);
    ASSERT_NE(p, std::string::npos);
    modele.replace(p, classe.size(),
                   classe + "FICHIER 2F00 DONNEES 61 0F 4F 0B D2 50 00 00 02 4F 52 42 49 4C 45 50 00\n");
    thelvane::test::ecrire_fichier(maison_ / "orbile2.modele", modele);
    ASSERT_TRUE(banc_.inserer(maison_ / "orbile2.modele"));
    ASSERT_EQ(demarrer_mgc(), MGC_PKCS11_ABSENT);
  }
  void TearDown() override {
    MGC_Terminer();
    if (double_ != nullptr) ::dlclose(double_);
  }
  void* double_ = nullptr;
  thelvane::test::DossierTemporaire maison_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
};

TEST_F(LecteursTerminal, UnTerminalEnMode3DeLaRechercheALaNatureDeSaCarte) {
  for (const uint16_t type : {CARTE_ORBILE, CARTE_CPS, CARTE_TERMINAL}) {
    InfosLecteur i{};
    ASSERT_EQ(rechercheRessource("SESAM1", type, &i), 0) << type;
    EXPECT_EQ(i.mode_acces, 3);
    EXPECT_EQ(i.type_carte, 4);
  }
  EXPECT_EQ(lignes("Nom de ressource utilise :SESAM1, access:3"), 3u);
  // A name the manager does not know either is the kind's name error.
  InfosLecteur inconnu{};
  EXPECT_EQ(rechercheRessource("LECTZ", CARTE_ORBILE, &inconnu), MGC_ERR_NOM_ORBILE);
  EXPECT_EQ(rechercheRessource("LECTZ", CARTE_CPS, &inconnu), MGC_ERR_NOM_CPS);
  // Never listed among the PC/SC readers.
  uint16_t n = 9;
  EXPECT_EQ(MGC_ListeLecteurs(nullptr, &n), 0);
  EXPECT_EQ(n, 0);

  InfosLecteur i{};
  ASSERT_EQ(rechercheRessource("SESAM1", CARTE_ORBILE, &i), 0);
  uint16_t lecteur = 0;
  ASSERT_EQ(lecture_Init(i.mode_acces, CARTE_ORBILE, &i, &lecteur), 0);  // the terminal's coupler 2
  EXPECT_EQ(lignes("Mode d'accès TRELM TL"_w1252.c_str()), 1u);
  ASSERT_EQ(ouvrirSession(lecteur, 1), 0);
  EXPECT_NE(etat_mgc().g_session_lecteur[lecteur - 1].usSession, 0);
  uint8_t etat = 0;
  EXPECT_EQ(checkEtat(lecteur, &etat, 1), TOR_CARTE_MUETTE);  // in the terminal, not powered yet
  EXPECT_EQ(etat, ETAT_MUETTE);
  // The caller powers the card up (and the layer recognises it).
  const uint16_t mst = M_Mst(lecteur, nullptr);
  ASSERT_EQ(mst & 0xFF, 0);
  EXPECT_EQ(checkEtat(lecteur, &etat, 1), 0);
  EXPECT_EQ(etat, ETAT_SOUS_TENSION);
  // The card's nature from its general information.
  char nature = 0, quatre[4] = {}, vingt[20] = {};
  EXPECT_EQ(natureCarte(lecteur, 1, quatre, vingt, &nature), 0);
  EXPECT_NE(std::string("RDT").find(nature), std::string::npos) << nature;
  T_TORVAL_Gen gen{};
  M_InfoGen(lecteur, &gen);
  EXPECT_EQ(std::memcmp(vingt, gen.num_serie_texte, 20), 0);
  EXPECT_EQ(std::memcmp(quatre, gen.num_serie, 4), 0);
  banc_.signaler(SIGUSR1);  // the card taken out
  EXPECT_EQ(natureCarte(lecteur, 1, nullptr, nullptr, &nature), MGC_ERR_ORBILE_ABSENTE);
  EXPECT_EQ(lignes("Carte arrachée"_w1252.c_str()), 1u);
  EXPECT_EQ(checkEtat(lecteur, &etat, 1), MGC_ERR_CARTE_ABSENTE);
  finExclu(lecteur);
  // The termination closes the module's session.
  essai::capture().lignes.clear();
  MGC_Terminer();
  EXPECT_EQ(lignes("API = GEST_FermerSession end ... code retour : 0x0"), 1u);
}


// ---- The manager given function by function: what the stand-in cannot answer ------------------

struct Gestionnaire {
  std::deque<uint16_t> codes_exclusivite;  // one per request, then 0
  std::deque<uint16_t> codes_echange;
  int ouvertures = 0, fermetures = 0, exclusivites = 0;
};
Gestionnaire& gestionnaire() {
  static Gestionnaire g;
  return g;
}
uint16_t suivant(std::deque<uint16_t>& codes) {
  if (codes.empty()) return 0;
  const uint16_t c = codes.front();
  codes.pop_front();
  return c;
}

extern "C" {
uint16_t mgc_faux_ouvrir(const char*, const char*, uint16_t* s, uint8_t*) {
  *s = static_cast<uint16_t>(40 + ++gestionnaire().ouvertures);
  return 0;
}
uint16_t mgc_faux_fermer(uint16_t, uint16_t*) {
  ++gestionnaire().fermetures;
  return 0;
}
uint16_t mgc_faux_debut(const char*, int32_t, int32_t, uint16_t* e) {
  ++gestionnaire().exclusivites;
  *e = 9;
  return suivant(gestionnaire().codes_exclusivite);
}
uint16_t mgc_faux_fin(uint16_t) { return 0; }
uint16_t mgc_faux_echange(uint16_t, uint16_t, const uint8_t*, uint32_t, uint8_t* r, uint32_t* lr) {
  if (const uint16_t c = suivant(gestionnaire().codes_echange); c != 0) return c;
  const uint8_t presente[] = {0x00, 0x03, 0x07};  // a powered card, counter 7
  std::memcpy(r, presente, 3);
  *lr = 3;
  return 0;
}
}

const essai::FonctionTrelm GESTIONNAIRE[] = {
    {"OuvrirSession", reinterpret_cast<void*>(&mgc_faux_ouvrir)},
    {"FermerSession", reinterpret_cast<void*>(&mgc_faux_fermer)},
    {"DebutExclusivite", reinterpret_cast<void*>(&mgc_faux_debut)},
    {"FinExclusivite", reinterpret_cast<void*>(&mgc_faux_fin)},
    {"Echange", reinterpret_cast<void*>(&mgc_faux_echange)},
    {"LireVersion", reinterpret_cast<void*>(&carte::essai::scriptee::version)},
    {"DonneNombreRessources", reinterpret_cast<void*>(&carte::essai::scriptee::nombre)},
    {"DonneTableRessources", reinterpret_cast<void*>(&carte::essai::scriptee::table)},
};

class TerminalFaux : public ::testing::Test {
 protected:
  void SetUp() override {
    gestionnaire() = {};
    essai::remplacer_trelm(GESTIONNAIRE, std::size(GESTIONNAIRE));
    ASSERT_EQ(demarrer_mgc(), MGC_PKCS11_ABSENT);
    InfosLecteur i{};
    std::strcpy(i.nom_ressource, "LECT1");
    ASSERT_EQ(lecture_Init(3, CARTE_ORBILE, &i, &n_), 0);
  }
  void TearDown() override {
    MGC_Terminer();
    essai::remplacer_trelm(nullptr, 0);
  }
  thelvane::test::RacineTemporaire racine_;
  essai::TracesCapturees traces_;
  uint16_t n_ = 0;
};

TEST_F(TerminalFaux, UneErreurDuGestionnaireALExclusiviteRenouvelleLaSessionUneFois) {
  gestionnaire().codes_exclusivite = {7};
  ASSERT_EQ(ouvrirSession(n_, 1), 0);
  EXPECT_EQ(gestionnaire().ouvertures, 2);
  EXPECT_EQ(gestionnaire().fermetures, 1);
  EXPECT_EQ(gestionnaire().exclusivites, 2);
  EXPECT_EQ(etat_mgc().g_session_lecteur[n_ - 1].usSession, 42);
  EXPECT_EQ(lignes("API = GEST_DebutExclu end ... code retour : 0xc0"), 1u);
  finExclu(n_);

  // Refused again after the renewal: that second answer is returned, no third request.
  gestionnaire() = {};
  gestionnaire().codes_exclusivite = {7, 7};
  EXPECT_EQ(ouvrirSession(n_, 1), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(gestionnaire().exclusivites, 2);
  EXPECT_EQ(gestionnaire().ouvertures, 1);
}

TEST_F(TerminalFaux, UnEtatEnEchecEstRedemandeUneFois) {
  ASSERT_EQ(ouvrirSession(n_, 1), 0);
  uint8_t etat = 0;
  gestionnaire().codes_echange = {7};
  EXPECT_EQ(checkEtat(n_, &etat, 1), 0);
  EXPECT_EQ(etat, ETAT_SOUS_TENSION);
  EXPECT_EQ(lignes("Warning : Le lecteur TL a probablement été rebooté"_w1252.c_str()), 1u);
  gestionnaire().codes_echange = {7, 7};
  EXPECT_EQ(checkEtat(n_, &etat, 1), TOR_ERR_GESTIONNAIRE);
  finExclu(n_);
}

}  // namespace
}  // namespace carte
