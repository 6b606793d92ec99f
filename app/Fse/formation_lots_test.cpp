// Lot formation over invoice folders written by tools/dossiers_factures: the services of command
// 67 driven run by run as the command drives them, with the card-system framework's formatting
// and signing stood in by this test (the formatted lot is the invoices' bytes, the signature a
// tag), and the signed lot read back with the builder's own unscrambler and sha256sum.
#include "formation_lots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "code_porteur.h"
#include "code_porteur_garde.h"
#include "commande.h"
#include "commandes_lots.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "racine_lots_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

// The fsyncs and syncfs of the process, counted; and a kill at a chosen point of a lot's recording: with
// g_tuer_au_deplacement at n >= 0, the process kills itself (SIGKILL) when it is about to move
// the invoice part of index n of the lot (0 the first) to its lot form.
namespace {
std::atomic<int> g_synchronisations{0};
std::atomic<int> g_tuer_au_deplacement{-1};
bool finit_par(const char* texte, const char* fin) {
  const std::size_t n = std::strlen(texte), f = std::strlen(fin);
  return n >= f && std::strcmp(texte + n - f, fin) == 0;
}
}  // namespace
extern "C" int fsync(int fd) {
  ++g_synchronisations;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int syncfs(int fd) {
  ++g_synchronisations;
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}
extern "C" int rename(const char* ancien, const char* nouveau) {
  if (g_tuer_au_deplacement.load() >= 0 && finit_par(ancien, ".fse") && finit_par(nouveau, ".fs_") &&
      g_tuer_au_deplacement.fetch_sub(1) == 0)
    ::kill(::getpid(), SIGKILL);
  return ::renameat(AT_FDCWD, ancien, AT_FDCWD, nouveau);
}

namespace {

using namespace thelvane::cp1252;
using thelvane::test::boites_vues;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
namespace fs = std::filesystem;

constexpr const char* kPS = "12345678";

// A groups data zone written group after group through the zone library, fields of any length.
class Zone {
 public:
  explicit Zone(uint64_t capacite = 4u << 20) : octets_(capacite) {}
  Zone& groupe(int32_t id, const std::vector<std::string>& champs) {
    const uint64_t debut = utilise_;
    utilise_ += KOB_Init_struct(id, static_cast<int32_t>(champs.size()), octets_.data() + utilise_,
                                octets_.size() - utilise_);
    // Fill the group just written: it is the last occurrence of its id.
    int32_t o = 1;
    while (KOB_Find_struct(id, o + 1, octets_.data(), utilise_) < utilise_) ++o;
    (void)debut;
    for (std::size_t n = 0; n < champs.size(); ++n)
      utilise_ += static_cast<uint64_t>(KOB_Replace_field(
          id, o, static_cast<int32_t>(n + 1), octets_.data(), octets_.size(), utilise_,
          champs[n].data(), champs[n].size()));
    return *this;
  }
  const uint8_t* donnees() const { return octets_.data(); }
  uint64_t utilise() const { return utilise_; }

 private:
  std::vector<uint8_t> octets_;
  uint64_t utilise_ = 0;
};

std::string champ(const uint8_t* z, uint64_t n, int32_t g, int32_t f) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(g, 1, f, z, n, &d, &t) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), t);
}

// What one run did.
struct Passage {
  int32_t resultat = -1;
  int32_t fin = 0;
  std::string lot;
  int32_t nombre = 0;
  std::string sequence;
  bool enregistre = false;
};

struct FormationLots : thelvane::test::RacineLots {
  thelvane::coquille::CoquilleSansEcran coquille;
  thelvane::coquille::Coquille* coquille_avant = nullptr;
  SaisieCodePorteur_Fonction saisie_avant = nullptr;
  std::vector<uint8_t> ps;

  void SetUp() override {
    RacineLots::SetUp();
    FormationLots_ReinitialiserPourTests();
    coquille_avant = thelvane::coquille::installer(&coquille);
    saisie_avant = CodePorteur_DefinirSaisie(nullptr);
    const std::string app = racine.chemin();
    ecrire_fichier(app + "/ThelvaneOSX.ini",
                   "[PS]\r\nIdentifiant=" + std::string(kPS) + "\r\n[R\xE9pertoires]\r\nTables=" +
                       app + "/Tables\r\n");
    thelvane::test::creer_dossiers(app + "/Tables");
    RepertoireCharge_Definir("Tables", (app + "/Tables").c_str());
    ecrire_fichier(app + "/Tables/An3_421.tab", "01,751,Tous,CPAM de Paris,751,751\r");
    ecrire_fichier(app + "/Tables/Regimes.tab", "01,Regime general\r\n");
    Ini_ReinitialiserPourTests();
    // Situation 1: billing number 12345678 (not a health centre), logical number 1.
    ps = thelvane::test::zone_essai(
        {{1, {"", "", "", "", "", "DOCTEUR"}},
         {2, {"1", "", "", "", "S5", "S6", "", "Dr Test", "12345678", "K", "", ""}}});
    ZonePS = {};
    ZonePS.donnees = ps.data();
    ZonePS.utilise = ZonePS.capacite = ps.size();
  }
  void TearDown() override {
    ZonePS = {};
    CodePorteur_Memoriser(nullptr);
    CodePorteur_DefinirSaisie(saisie_avant);
    thelvane::coquille::installer(coquille_avant);
    FormationLots_ReinitialiserPourTests();
    RacineLots::TearDown();
  }

  void source(const std::string& corps) {
    construire("ps " + std::string(kPS) + "\ndate 202401150930\n" + corps);
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }

  // One run of command 67 with the framework stood in: the formatted lot is group 9's bytes.
  Passage run() {
    Passage r;
    char ressource_ps[kTailleRessourceLot] = {};
    char lecteur[kTailleRessourceLot] = {};
    char code[kTailleCodePorteurLot] = {};
    uint8_t* zone = nullptr;
    uint64_t longueur = 0;
    r.resultat = Lot_Preparer(0, 0, ressource_ps, lecteur, code, &zone, &longueur, &r.fin);
    if (r.resultat != 0 || r.fin != 0) return r;
    const bool dre = KOB_Struct_exists(88, 1, zone, longueur) == 1;
    const int32_t d = dre ? 80 : 0;
    r.lot = champ(zone, longueur, 8 + d, 9);
    r.nombre = std::stoi(champ(zone, longueur, 8 + d, 10));
    const std::string factures = champ(zone, longueur, 9 + d, 1);
    Zone sortie;
    sortie.groupe(10 + d, {champ(zone, longueur, 6 + d, 1)});
    if (dre)
      sortie.groupe(93, {"", "", "", "dest", "exemple.fr", "", "CT"});
    else
      sortie.groupe(13, {"", "", "", "00000001751000", "", "", "ENT"});
    sortie.groupe(11 + d, {factures, "SIG"});
    uint8_t parametres[kTailleParametresLot];
    uint64_t n = 0;
    EXPECT_EQ(Lot_ConstruireParametres(zone, longueur, sortie.donnees(), sortie.utilise(),
                                       parametres, sizeof parametres, &n),
              0);
    Appel_KOB_LibererZoneMem(zone);
    char situation = 0;
    uint8_t* signature = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(Lot_PreparerSignature(0, sortie.donnees(), sortie.utilise(), &situation, parametres,
                                    n, &signature, &taille),
              0);
    r.sequence = champ(signature, taille, 16, 1);
    EXPECT_EQ(champ(signature, taille, 11 + d, 1), factures);
    EXPECT_EQ(situation, '1');
    Appel_KOB_LibererZoneMem(signature);
    Zone signe;
    signe.groupe(11 + d, {factures});
    r.enregistre = Lot_Enregistrer(0, parametres, n, signe.donnees(), signe.utilise());
    return r;
  }

  // In a forked child: lots formed one after the other until none is left (or a run fails),
  // then the child ends; the parent kills it on the way or waits for it.
  [[noreturn]] void former_jusqu_au_bout_et_sortir() {
    for (int i = 0; i < 100; ++i) {
      const Passage r = run();
      if (r.resultat != 0 || r.fin != 0 || !r.enregistre) break;
    }
    ::_exit(0);
  }

  std::string invoice(const std::string& id, const char* ext) const {
    return fse() + "/File" + id + ext;
  }
  // The plain content of a scrambled file, through the builder's own reader.
  std::string en_clair(const std::string& chemin) const {
    std::string sortie;
    thelvane::test::executer_commande(
        std::string(LIRE_BROUILLE) + " " + thelvane::test::entre_apostrophes(chemin), &sortie);
    return sortie;
  }
  std::string sha256sum(const std::string& chemin) const {
    std::string sortie;
    thelvane::test::executer_commande(
        "sha256sum " + thelvane::test::entre_apostrophes(chemin), &sortie);
    return sortie.substr(0, 64);
  }
};

TEST_F(FormationLots, twelve_hundred_invoices_of_one_key_make_lots_of_999_then_201) {
  source("masse 1200 000000001\n");
  struct Attendu {
    const char* lot;
    int32_t nombre;
    const char* sequence;
  };
  for (const Attendu& a : {Attendu{"001", 999, "5"}, Attendu{"002", 201, "6"}}) {
    const Passage r = run();
    ASSERT_EQ(r.resultat, 0) << a.lot;
    EXPECT_EQ(r.lot, a.lot);
    EXPECT_EQ(r.nombre, a.nombre) << a.lot;
    EXPECT_EQ(r.sequence, a.sequence) << a.lot;
    ASSERT_TRUE(r.enregistre) << a.lot;
  }
  const Passage trois = run();
  EXPECT_EQ(trois.resultat, 0);
  EXPECT_EQ(trois.fin, 1);
  EXPECT_EQ(Lot_Cycle().en_cours, 0);

  for (int i : {1, 999, 1000, 1200}) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", i);
    EXPECT_FALSE(existe(invoice(id, ".fse"))) << id;
    EXPECT_TRUE(existe(invoice(id, ".fs_"))) << id;
    EXPECT_EQ(cle(hif(id), id, "DansFSE"), i <= 999 ? "001" : "002") << id;
  }
  for (const char* lot : {"001", "002"}) {
    const std::string fichier = lots() + "/File0" + lot + ".lot";
    struct stat s{};
    ASSERT_EQ(::stat(fichier.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    const std::string plain = racine / (std::string("plain") + lot);
    ecrire_fichier(plain, en_clair(fichier));
    EXPECT_EQ(cle(hil(lot), lot, "SHA256Lot"), sha256sum(plain)) << lot;
    EXPECT_EQ(cle(hil(lot), lot, "NumDest"), "00000001000751") << lot;
    EXPECT_EQ(cle(hil(lot), lot, "Info"), "Regime general CPAM de Paris") << lot;
  }
  EXPECT_EQ(cle(hil("001"), "001", "NbFact"), "999");
  EXPECT_EQ(cle(hil("002"), "002", "NbFact"), "201");
  EXPECT_FALSE(existe(lots() + "/En_cours.hix"));
  EXPECT_EQ(cle(lots() + "/Numero.rpl", "KORUM-Orbile", "Numero_Lots_FSE"), "002");
}

// Invoice numbers of 20 characters: the lot's list (9,990 characters) holds 475 of them. The
// 476th ends the first lot before it and opens the second; each invoice's bytes travel in the one
// signed lot whose list names it, and in no other.
// Copies of an invoice under names the program never writes: its number is the nine digits
// after "File", so a name holding the list's separators, or more or fewer digits, would make
// the lot's list name invoices other than those signed. Each copy is left where it is; the lot
// holds the invoices of the program's names only, and nothing is left for a second lot.
TEST_F(FormationLots, invoice_files_not_named_by_nine_digits_are_left_alone) {
  source("facture 000000001\nfacture 000000002\n");
  const std::string octets = lire_fichier(invoice("000000001", ".fse"));
  const std::string index = lire_fichier(hif("000000001"));
  const std::vector<std::string> noms = {"9+9", "000000001+000000002", "000000001,2",
                                         "1000000000000000001", "12345678", "00000000A"};
  for (const std::string& nom : noms) {
    ecrire_fichier(invoice(nom, ".fse"), octets);
    std::string copie = index;
    copie.replace(copie.find("[000000001]"), 11, "[" + nom + "]");
    ecrire_fichier(hif(nom), copie);
  }
  Ini_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();

  const Passage r = run();
  ASSERT_EQ(r.resultat, 0);
  EXPECT_EQ(r.lot, "001");
  EXPECT_EQ(r.nombre, 2);
  EXPECT_EQ(cle(hil("001"), "001", "Liste"), "000000001+000000002");
  EXPECT_EQ(run().fin, 1);
  EXPECT_FALSE(existe(hil("002")));
  for (const std::string& nom : noms) {
    EXPECT_EQ(lire_fichier(invoice(nom, ".fse")), octets) << nom;
    EXPECT_EQ(cle(hif(nom), nom, "DansFSE"), "") << nom;
  }
}

TEST_F(FormationLots, fse_and_dre_never_share_a_lot_and_two_keys_go_one_per_run) {
  // Invoices 1 and 3 of key A (the default), 2 of key B, 4 with both parts.
  source(
      "facture 000000001\nfacture 000000002\n  RegroupFSE=AUTRECLE0000000000000000000000\n"
      "facture 000000003\nfacture 000000004 FSE DRE\n");
  struct Attendu {
    std::string lot, liste, sequence;
  };
  const std::vector<Attendu> attendus = {{"001", "000000001+000000003+000000004", "5"},
                                         {"002", "000000002", "4"},
                                         {"AAA", "000000004", "6"}};
  for (const Attendu& a : attendus) {
    const Passage r = run();
    ASSERT_EQ(r.resultat, 0) << a.lot;
    EXPECT_EQ(r.lot, a.lot);
    EXPECT_EQ(r.sequence, a.sequence) << a.lot;
    EXPECT_TRUE(r.enregistre) << a.lot;
    EXPECT_EQ(cle(hil(a.lot), a.lot, "Liste"), a.liste);
  }
  EXPECT_EQ(run().fin, 1);
  EXPECT_EQ(cle(hif("000000004"), "000000004", "DansFSE"), "001");
  EXPECT_EQ(cle(hif("000000004"), "000000004", "DansDRE"), "AAA");
  EXPECT_EQ(cle(hil("AAA"), "AAA", "Info"), "Lot de DRE");
  EXPECT_TRUE(existe(invoice("000000004", ".dr_")));
}

// The invoices that block a lot, one case each: what the run answers, the question asked and
// what is left of the invoice.
TEST_F(FormationLots, blocking_invoices_are_left_asked_about_or_travel_alone) {
  struct Cas {
    const char* nom;
    const char* cles;          // key lines of invoice 000000002
    int32_t reponse;           // the answer to the neutralisation question (0: none asked)
    int32_t resultat;
    const char* message;       // the report shown ("" none)
    const char* liste;         // the lot formed ("" none)
    const char* forme;         // the suffix invoice 2 is left with
  };
  const std::vector<Cas> cas = {
      {"created after the cycle start", "  Datetime=20991231235959\n", 0, 0, "",
       "000000001+000000003", ".fse"},
      {"dated after the lot, Non", "  Date=209912311200\n", 3, 1,
       "Dates de la FSE ou DRE 000000002 et du lot en cours incohérentes", "", ".fse"},
      {"dated after the lot, Oui", "  Date=209912311200\n", 2, 1,
       "Dates de la FSE ou DRE 000000002 et du lot en cours incohérentes", "", ".fs_"},
      {"digest mismatch, Oui",
       "  SHA256FSE=0000000000000000000000000000000000000000000000000000000000000000\n", 2, 1,
       "FSE 000000002 incohérente ou corrompue", "", ".f__"},
      {"an incident passed behind others", "  Incident=F0A0\n", 0, 0, "",
       "000000001+000000003", ".fse"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    for (const auto& e : fs::directory_iterator(racine.chemin()))
      if (e.is_directory() && e.path().filename() != "Tables") fs::remove_all(e.path());
    for (const char* d : {"FSE", "Lots", "B2"}) thelvane::test::creer_dossiers(racine / d);
    FormationLots_ReinitialiserPourTests();
    boites_vues().clear();
    source(std::string("facture 000000001\nfacture 000000002\n") + c.cles + "facture 000000003\n");
    if (c.reponse != 0) coquille.ajouter_reponse(c.reponse);
    const std::size_t questions = coquille.dialogues().size();
    const Passage r = run();
    EXPECT_EQ(r.resultat, c.resultat);
    EXPECT_EQ(coquille.dialogues().size() - questions, c.reponse != 0 ? 1u : 0u);
    if (c.message[0] != '\0') {
      ASSERT_FALSE(boites_vues().empty());
      EXPECT_EQ(boites_vues().front().texte, std::string(thelvane::test::utf8_vers_w1252(c.message)));
    } else {
      EXPECT_TRUE(boites_vues().empty());
    }
    if (c.liste[0] != '\0') {
      EXPECT_EQ(cle(hil(r.lot), r.lot, "Liste"), c.liste);
    }
    EXPECT_TRUE(existe(invoice("000000002", c.forme)));
  }
}

TEST_F(FormationLots, an_invoice_with_an_incident_met_first_travels_alone) {
  source("facture 000000001\n  Incident=F0A0\nfacture 000000002\n");
  const Passage r = run();
  ASSERT_EQ(r.resultat, 0);
  EXPECT_EQ(r.nombre, 1);
  EXPECT_EQ(cle(hil(r.lot), r.lot, "Liste"), "000000001");
  EXPECT_EQ(r.sequence, "5");  // the other invoice was passed: not the last lot
}

TEST_F(FormationLots, signing_refusals_mark_the_invoices_unless_the_status_says_nothing_of_them) {
  source("facture 000000001\nfacture 000000002\n");
  char ps_[64], lec[64], code[13] = {};
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  int32_t fin = 0;
  ASSERT_EQ(Lot_Preparer(0, 0, ps_, lec, code, &zone, &n, &fin), 0);
  Appel_KOB_LibererZoneMem(zone);
  Lot_TraiterErreurSignature(0, 0xF001, nullptr, 0);
  EXPECT_EQ(cle(hif("000000001"), "000000001", "Incident"), "");
  Lot_TraiterErreurSignature(0, 0xF0A0, nullptr, 0);
  for (const char* id : {"000000001", "000000002"})
    EXPECT_EQ(cle(hif(id), id, "Incident"), "F0A0") << id;
  // Marked once already: a second refusal offers each for neutralisation.
  coquille.ajouter_reponse(3);
  coquille.ajouter_reponse(3);
  const std::size_t avant = coquille.dialogues().size();
  Lot_TraiterErreurSignature(0, 0xF0A1, nullptr, 0);
  EXPECT_EQ(coquille.dialogues().size() - avant, 2u);
  EXPECT_EQ(cle(hif("000000001"), "000000001", "Incident"), "F0A1");
}

TEST_F(FormationLots, a_lot_write_stopped_short_changes_nothing_and_leaves_no_lot) {
  source("masse 200 000000001\n");
  const std::string compteur_avant = lire_fichier(lots() + "/Numero.rpl");
  Passage r;
  {
    // The lot's 200 invoices of 128 bytes do not fit.
    const thelvane::test::TailleFichierLimitee limite(16384);
    r = run();
  }
  ASSERT_EQ(r.resultat, 0);
  EXPECT_FALSE(r.enregistre);
  EXPECT_FALSE(existe(lots() + "/File0001.lot"));
  for (const auto& e : fs::directory_iterator(lots()))
    EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos);
  EXPECT_TRUE(existe(invoice("000000001", ".fse")));
  EXPECT_EQ(cle(hif("000000001"), "000000001", "DansFSE"), "");
  EXPECT_EQ(cle(hil("001"), "001", "SHA256Lot"), "");
  EXPECT_EQ(lire_fichier(lots() + "/Numero.rpl"), compteur_avant);
  EXPECT_TRUE(existe(lots() + "/En_cours.hix"));
}

// The holder code asked on a cycle's first run is kept by the card zones' keeper for the later
// runs, forgotten at the cycle's end, and written nowhere.
TEST_F(FormationLots, the_holder_code_asked_once_stays_in_the_keeper_for_the_cycle_only) {
  source("masse 3 000000001\nfacture 000000010\n  RegroupFSE=AUTRECLE0000000000000000000000\n");
  CodePorteur_DefinirSaisie([](const DialogueCodePorteur&, int32_t* valeur) -> int32_t {
    *valeur = 9731;
    return 1;
  });
  char code[5] = {};
  ASSERT_EQ(run().resultat, 0);
  EXPECT_EQ(CodePorteur_Restituer(code), 1);
  EXPECT_STREQ(code, "9731");
  ASSERT_EQ(run().resultat, 0);
  EXPECT_EQ(CodePorteur_Restituer(code), 1);  // still there for the last lot's signing
  EXPECT_EQ(run().fin, 1);
  EXPECT_EQ(CodePorteur_Restituer(code), 0);
  for (const auto& e : fs::recursive_directory_iterator(racine.chemin()))
    if (e.is_regular_file()) {
      EXPECT_EQ(lire_fichier(e.path()).find("9731"), std::string::npos) << e.path();
    }
}

TEST_F(FormationLots, a_lot_number_still_held_by_a_lot_file_stops_the_run) {
  source("compteur lots_fse 006\nfacture 000000001\n");
  ecrire_fichier(lots() + "/File0007.lot", "lot non encore formaté");
  EXPECT_EQ(run().resultat, 1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].texte,
            std::string(thelvane::test::utf8_vers_w1252("Lot 007 existant et non encore formaté")));
  EXPECT_TRUE(existe(invoice("000000001", ".fse")));
}

TEST_F(FormationLots, without_blocking_elimination_a_blocking_invoice_is_exported_not_asked) {
  source("facture 000000001\n  Date=209912311200\n");
  parametre("Eliminer_blocages", "N");
  parametre("Export_FSE", "O");
  const std::size_t questions = coquille.dialogues().size();
  EXPECT_EQ(run().resultat, 1);
  EXPECT_EQ(coquille.dialogues().size(), questions);
  std::string export_fse;
  for (const auto& e : fs::recursive_directory_iterator(racine.chemin()))
    if (e.path().filename() == "FSE.par") export_fse = lire_fichier(e.path());
  EXPECT_NE(export_fse.find(",000000001,X,Erreur r\xE9" "currente\r\n"), std::string::npos)
      << export_fse;
  EXPECT_TRUE(existe(invoice("000000001", ".fse")));
}

// A health centre's situation (third character of the billing number '0'): its category and its
// agreement and speciality codes must be set, and CS.par's values travel in group 15.
TEST_F(FormationLots, a_health_centre_needs_its_settings_and_sends_its_cs_par_values) {
  ps = thelvane::test::zone_essai(
      {{2, {"1", "", "", "", "S5", "S6", "", "Centre", "12045678", "K", "", ""}}});
  ZonePS.donnees = ps.data();
  ZonePS.utilise = ZonePS.capacite = ps.size();
  source("facture 000000001\n");
  struct Cas {
    const char* cs_par;
    const char* ps;  // keys added to section PS
    int32_t resultat;
    const char* message;
  };
  const std::vector<Cas> cas = {
      {"", "", 1, "Paramétrage du Centre de Santé incomplet (Catégorie)"},
      {"[Centre]\r\nCat\xE9gorie=C1", "", 1, "PS en Centre de Santé non paramétré"},
      {"[Centre]\r\nCategorie=C1\r\nStatut_juridique=SJ\r\nMode_fixation_tarifs=MF\r\n"
       "[CS99]\r\nCat\xE9gorie=C2",
       "Code_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\nNum\xE9ro=CS99\r\n", 0, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.message);
    ecrire_fichier(racine / "CS.par", c.cs_par);
    ecrire_fichier(racine / "ThelvaneOSX.ini",
                   "[PS]\r\nIdentifiant=" + std::string(kPS) + "\r\n" + c.ps);
    Ini_ReinitialiserPourTests();
    boites_vues().clear();
    char a[64], b[64], code[13] = "L";
    uint8_t* zone = nullptr;
    uint64_t n = 0;
    int32_t fin = 0;
    EXPECT_EQ(Lot_Preparer(0, 0, a, b, code, &zone, &n, &fin), c.resultat);
    if (c.message[0] != '\0') {
      ASSERT_EQ(boites_vues().size(), 1u);
      EXPECT_EQ(boites_vues()[0].texte, std::string(thelvane::test::utf8_vers_w1252(c.message)));
      continue;
    }
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(champ(zone, n, 15, 1), "C2");
    EXPECT_EQ(champ(zone, n, 15, 2), "SJ");
    EXPECT_EQ(champ(zone, n, 15, 3), "MF");
    EXPECT_EQ(champ(zone, n, 8, 6), "TE");
    EXPECT_EQ(champ(zone, n, 8, 7), "00000012345678");
    Appel_KOB_LibererZoneMem(zone);
  }
}

TEST_F(FormationLots, a_recorded_case_forms_nothing) {
  source("facture 000000001\n");
  char a[64], b[64], code[13] = {};
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  int32_t fin = 0;
  EXPECT_EQ(Lot_Preparer(3, 0, a, b, code, &zone, &n, &fin), 0);
  EXPECT_EQ(fin, 1);
  EXPECT_EQ(zone, nullptr);
  DefinirCasSimulation(0);
  EXPECT_TRUE(existe(invoice("000000001", ".fse")));
}

// A formation killed at random points: every invoice is still there, in its waiting form or in
// exactly one whole lot that lists it, and no lot number went to two lots. (A temporary file
// beside a lot may stay behind a kill: the start-up removes those.)
TEST_F(FormationLots, a_formation_killed_at_random_points_loses_no_invoice_and_no_lot_number) {
  constexpr int kFactures = 28;
  auto former_dans_un_enfant = [this](std::chrono::microseconds delai, bool tuer) {
    const pid_t pid = ::fork();
    if (pid == 0) former_jusqu_au_bout_et_sortir();
    if (tuer) {
      std::this_thread::sleep_for(delai);
      ::kill(pid, SIGKILL);
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
  };
  auto preparer = [this] {
    for (const auto& e : fs::directory_iterator(racine.chemin()))
      if (e.is_directory() && e.path().filename() != "Tables") fs::remove_all(e.path());
    for (const char* d : {"FSE", "Lots", "B2"}) thelvane::test::creer_dossiers(racine / d);
    FormationLots_ReinitialiserPourTests();
    source("masse " + std::to_string(kFactures) + " 000000001\n");
    WritePrivateProfileString("KORUM-Orbile", "NBMAX_FSE_LOT", "7", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  };
  preparer();
  const auto debut = std::chrono::steady_clock::now();
  former_dans_un_enfant({}, false);
  const auto duree = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - debut);
  ASSERT_TRUE(existe(lots() + "/File0004.lot"));  // 28 invoices by 7: four lots

  std::mt19937 alea(20261216);
  for (int essai = 0; essai < 5; ++essai) {
    SCOPED_TRACE(essai);
    preparer();
    former_dans_un_enfant(
        std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, duree.count())(alea)),
        true);
    Ini_ReinitialiserPourTests();
    // The lots on the disk, each whole, and the invoices they list.
    std::map<std::string, std::set<std::string>> lots_ecrits;
    for (const auto& e : fs::directory_iterator(lots())) {
      const std::string nom = e.path().filename();
      if (nom.size() != 12 || nom.substr(8) != ".lot") continue;
      const std::string lot = nom.substr(5, 3);
      const std::string liste = cle(hil(lot), lot, "Liste");
      std::set<std::string> ids;
      for (std::size_t i = 0; i < liste.size(); i += 10) ids.insert(liste.substr(i, 9));
      EXPECT_EQ(en_clair(e.path()).size(), 128 * ids.size()) << nom;
      lots_ecrits[lot] = ids;
    }
    for (int i = 1; i <= kFactures; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "%09d", i);
      const bool attend = existe(invoice(id, ".fse"));
      const bool pris = existe(invoice(id, ".fs_"));
      EXPECT_NE(attend, pris) << id;
      int dans = 0;
      for (const auto& [lot, ids] : lots_ecrits) dans += ids.count(id) != 0 ? 1 : 0;
      EXPECT_LE(dans, 1) << id;
      if (pris) {
        EXPECT_EQ(dans, 1) << id;
      }
      const std::string marque = cle(hif(id), id, "DansFSE");
      if (!marque.empty()) {
        ASSERT_TRUE(lots_ecrits.count(marque) != 0) << id;
        EXPECT_EQ(lots_ecrits[marque].count(id), 1u) << id;
      }
    }
  }
}


// Killed between the lot index's sync and the end of its invoices' marks (before the first one,
// and after two): the next formation marks the lot's invoices from the lot index, commits its
// number, and forms the next lots of the invoices left; nothing is lost, nothing is in two lots.
TEST_F(FormationLots, a_kill_before_the_marks_are_done_has_them_rebuilt_from_the_lot_index) {
  for (const int tue_a : {0, 2}) {
    SCOPED_TRACE(tue_a);
    for (const char* d : {"FSE", "Lots"}) {
      fs::remove_all(racine / d);
      thelvane::test::creer_dossiers(racine / d);
    }
    FormationLots_ReinitialiserPourTests();
    source("masse 12 000000001\n");
    WritePrivateProfileString("KORUM-Orbile", "NBMAX_FSE_LOT", "5", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    parametre("Type_log", "E");
    fs::remove(racine / "Thelvane.log");
    const std::string compteur_avant = lire_fichier(lots() + "/Numero.rpl");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      g_tuer_au_deplacement = tue_a;
      run();
      ::_exit(0);
    }
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    ASSERT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL);
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();

    // What the kill left: lot 001 recorded whole with its complete index, still in progress,
    // its first `tue_a` invoices moved and marked, the others still waiting, unmarked.
    ASSERT_TRUE(existe(lots() + "/File0001.lot"));
    const std::string liste = "000000001+000000002+000000003+000000004+000000005";
    EXPECT_EQ(cle(hil("001"), "001", "Liste"), liste);
    EXPECT_NE(cle(hil("001"), "001", "SHA256Lot"), "");
    EXPECT_EQ(lire_fichier(lots() + "/En_cours.hix"), "[001]\r\nListe=" + liste);
    EXPECT_EQ(lire_fichier(lots() + "/Numero.rpl"), compteur_avant);
    for (int i = 1; i <= 5; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "%09d", i);
      EXPECT_EQ(existe(invoice(id, ".fs_")), i <= tue_a) << id;
      EXPECT_EQ(cle(hif(id), id, "DansFSE"), i <= tue_a ? "001" : "") << id;
    }

    // The next formation, to its end.
    std::vector<Passage> passages;
    for (int n = 0; n < 10; ++n) {
      passages.push_back(run());
      if (passages.back().resultat != 0 || passages.back().fin != 0) break;
    }
    ASSERT_EQ(passages.size(), 3u);
    EXPECT_EQ(passages[0].lot, "002");
    EXPECT_EQ(passages[1].lot, "003");
    EXPECT_EQ(passages[2].fin, 1);
    EXPECT_FALSE(existe(lots() + "/En_cours.hix"));
    EXPECT_EQ(cle(lots() + "/Numero.rpl", "KORUM-Orbile", "Numero_Lots_FSE"), "003");
    const std::map<std::string, std::string> listes = {
        {"001", liste},
        {"002", "000000006+000000007+000000008+000000009+000000010"},
        {"003", "000000011+000000012"}};
    for (const auto& [lot, ids] : listes) {
      EXPECT_EQ(cle(hil(lot), lot, "Liste"), ids) << lot;
      const std::string date = cle(hil(lot), lot, "Date");
      const std::string nb = cle(hil(lot), lot, "NbFact");
      EXPECT_FALSE(date.empty()) << lot;
      for (std::size_t p = 0; p < ids.size(); p += 10) {
        const std::string id = ids.substr(p, 9);
        EXPECT_FALSE(existe(invoice(id, ".fse"))) << id;
        EXPECT_TRUE(existe(invoice(id, ".fs_"))) << id;
        EXPECT_EQ(cle(hif(id), id, "DansFSE"), lot) << id;
        EXPECT_EQ(cle(hif(id), id, "Date_lotFSE"), date) << id;
        EXPECT_EQ(cle(hif(id), id, "NbFact_lotFSE"), nb) << id;
      }
    }
    // The journal says the lot's marks were taken up again.
    EXPECT_NE(lire_fichier(racine / "Thelvane.log").find("reprise marquage lot de FSE 001 " + liste),
              std::string::npos);
  }
}

// The marks of a lot's invoices are synced together: a lot of 40 invoices costs the fsyncs of a
// lot of 2.
TEST_F(FormationLots, a_lot_costs_the_same_fsyncs_whatever_its_number_of_invoices) {
  source("masse 42 000000001\n");
  std::vector<int> synchronisations;
  for (int n = 0; n < 2; ++n) {
    WritePrivateProfileString("KORUM-Orbile", "NBMAX_FSE_LOT", n == 0 ? "2" : "40",
                              Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    const int avant = g_synchronisations.load();
    const Passage r = run();
    ASSERT_TRUE(r.enregistre);
    synchronisations.push_back(g_synchronisations.load() - avant);
    EXPECT_EQ(r.nombre, n == 0 ? 2 : 40);
  }
  EXPECT_EQ(synchronisations[0], synchronisations[1]);
  EXPECT_LE(synchronisations[0], 10);
}

// Two formations killed at random points, one after the other, then a third run to its end:
// every invoice is taken in exactly one lot and marked with it, every lot number is committed
// once, or (a kill between the lot file and its index) the run stops on the lot file left,
// nothing taken twice.
TEST_F(FormationLots, formations_killed_at_random_then_resumed_take_each_invoice_once) {
  constexpr int kFactures = 28;
  auto tuer_une_formation = [this](std::chrono::microseconds delai) {
    const pid_t pid = ::fork();
    if (pid == 0) former_jusqu_au_bout_et_sortir();
    std::this_thread::sleep_for(delai);
    ::kill(pid, SIGKILL);
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  };
  auto preparer = [this] {
    for (const char* d : {"FSE", "Lots"}) {
      fs::remove_all(racine / d);
      thelvane::test::creer_dossiers(racine / d);
    }
    FormationLots_ReinitialiserPourTests();
    source("masse " + std::to_string(kFactures) + " 000000001\n");
    WritePrivateProfileString("KORUM-Orbile", "NBMAX_FSE_LOT", "7", Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    boites_vues().clear();
  };
  preparer();
  const auto debut = std::chrono::steady_clock::now();
  for (int i = 0; i < 10 && run().fin == 0;) ++i;
  const auto duree = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - debut);
  ASSERT_TRUE(existe(lots() + "/File0004.lot"));

  std::mt19937 alea(20261217);
  for (int essai = 0; essai < 4; ++essai) {
    SCOPED_TRACE(essai);
    preparer();
    for (int tour = 0; tour < 2; ++tour)
      tuer_une_formation(std::chrono::microseconds(
          std::uniform_int_distribution<int64_t>(0, duree.count())(alea)));
    FormationLots_ReinitialiserPourTests();
    Passage r;
    for (int n = 0; n < 10; ++n) {
      r = run();
      if (r.resultat != 0 || r.fin != 0) break;
    }
    // The lots on the disk with a complete index, and the invoices they list.
    std::map<std::string, std::string> lot_de;
    int lots_complets = 0;
    for (const auto& e : fs::directory_iterator(lots())) {
      const std::string nom = e.path().filename();
      if (nom.size() != 12 || nom.substr(8) != ".lot") continue;
      const std::string lot = nom.substr(5, 3);
      if (cle(hil(lot), lot, "SHA256Lot").empty()) {
        // Killed between the lot file and its index: the run stops on it, as it always did.
        EXPECT_EQ(r.resultat, 1) << lot;
        ASSERT_FALSE(boites_vues().empty());
        EXPECT_EQ(boites_vues().back().texte,
                  "Lot " + lot + std::string(thelvane::test::utf8_vers_w1252(" existant et non encore formaté")));
        continue;
      }
      ++lots_complets;
      const std::string liste = cle(hil(lot), lot, "Liste");
      for (std::size_t p = 0; p < liste.size(); p += 10) {
        const std::string id = liste.substr(p, 9);
        EXPECT_EQ(lot_de.count(id), 0u) << id << " in two lots";
        lot_de[id] = lot;
      }
    }
    for (int i = 1; i <= kFactures; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "%09d", i);
      const bool pris = lot_de.count(id) != 0;
      EXPECT_EQ(existe(invoice(id, ".fs_")), pris) << id;
      EXPECT_NE(existe(invoice(id, ".fse")), pris) << id;
      EXPECT_EQ(cle(hif(id), id, "DansFSE"), pris ? lot_de[id] : "") << id;
    }
    if (r.resultat == 0) {
      EXPECT_EQ(r.fin, 1);
      EXPECT_EQ(lots_complets, 4);
      EXPECT_EQ(lot_de.size(), static_cast<std::size_t>(kFactures));
      EXPECT_FALSE(existe(lots() + "/En_cours.hix"));
      EXPECT_EQ(cle(lots() + "/Numero.rpl", "KORUM-Orbile", "Numero_Lots_FSE"), "004");
    }
  }
}

// Whatever the layout of an invoice's index (another section after the invoice's, an end just
// before a page boundary, the usual one), the lot leaves it as the profile engine would have
// written the three marks.
TEST_F(FormationLots, marks_reach_indexes_of_any_layout_as_the_engine_writes_them) {
  source("masse 3 000000001\n");
  ecrire_fichier(hif("000000001"), lire_fichier(hif("000000001")) + "\r\n[Autre]\r\nDansFSE=x");
  const std::string deux = lire_fichier(hif("000000002")) + "\r\nPad=";
  ecrire_fichier(hif("000000002"), deux + std::string(4090 - deux.size() % 4096, 'p'));
  ASSERT_EQ(lire_fichier(hif("000000002")).size() % 4096, 4090u);
  std::map<std::string, std::string> avant;
  for (const char* id : {"000000001", "000000002", "000000003"}) avant[id] = lire_fichier(hif(id));
  Ini_ReinitialiserPourTests();
  const Passage r = run();
  ASSERT_TRUE(r.enregistre);
  const std::string date = cle(hil("001"), "001", "Date");
  for (const auto& [id, texte] : avant) {
    SCOPED_TRACE(id);
    const std::string copie = racine / "copie.hif";
    ecrire_fichier(copie, texte);
    Ini_ReinitialiserPourTests();
    WritePrivateProfileString(id.c_str(), "DansFSE", "001", copie.c_str());
    WritePrivateProfileString(id.c_str(), "Date_lotFSE", date.c_str(), copie.c_str());
    WritePrivateProfileString(id.c_str(), "NbFact_lotFSE", "3", copie.c_str());
    Ini_ViderSiModifie(copie.c_str());
    EXPECT_EQ(lire_fichier(hif(id)), lire_fichier(copie));
  }
}

// The invoices' marks are set on the index text as the profile engine sets keys, whatever the
// text: the same bytes as the engine writes, case by case.
TEST_F(FormationLots, marks_set_an_index_text_as_the_profile_engine_does) {
  struct Cas {
    const char* texte;
    const char* cle;
    const char* valeur;  // none: deleted
  };
  const std::vector<Cas> cas = {
      {"[000000001]\r\nDate=202401150930", "DansFSE", "001"},
      {"[000000001]\r\nDate=202401150930\r\n", "DansFSE", "001"},
      {"[000000001]\nDate=1\nDansFSE=\nX=2\n", "DansFSE", "007"},
      {"[000000001]\r\nDansFSE=003\r\n[Autre]\r\nDansFSE=9", "DansFSE", "004"},
      {"[Autre]\r\nA=1\r\n[000000001]\r\nB=2\r\n[000000001]\r\nDansFSE=5", "DansFSE", "006"},
      {"[Autre]\rA=1\r\r[000000001]\rB=2", "NbFact_lotFSE", "12"},
      {"", "DansFSE", "001"},
      {"\r\n\r\n", "DansFSE", "001"},
      {"A=1\r\n[Autre]", "DansFSE", "001"},
      {"[000000001]\r\n=x\r\nDansFSE\r\nDansFSE=1", "DansFSE", "2"},
      {"[000000001]\r\nDate_lotFSE=2024\r\nZ=1", "Date_lotFSE", nullptr},
      {"[000000001]\r\nZ=1", "Date_lotFSE", nullptr},
  };
  const std::string fichier = racine / "index.hif";
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    ecrire_fichier(fichier, c.texte);
    Ini_ReinitialiserPourTests();
    WritePrivateProfileString("000000001", c.cle, c.valeur, fichier.c_str());
    Ini_ViderSiModifie(fichier.c_str(), false);
    const std::string moteur = lire_fichier(fichier);
    const std::string pose =
        Index_PoserCle(c.texte, "000000001", c.cle,
                       c.valeur == nullptr ? std::nullopt : std::optional<std::string_view>(c.valeur));
    EXPECT_EQ(pose, moteur);
  }
}

}  // namespace

