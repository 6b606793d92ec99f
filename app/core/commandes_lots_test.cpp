// The batch, transmission and history commands driven through the dispatcher and the
// posted-message queue, with the test double of kobosx answering the framework calls
// (tests/frameworks/kobosx_essai: formatting and signing echo their input) and the batches,
// returns and history subsystems stood in by recording services.
#include "commandes_lots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "cache_historique.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "kobosx_essai_test.h"
#include "resultat_fenetre.h"
#include "verrous.h"
#include "zone_essai_test.h"

#define FUZZ_EXERCER_SEUL
#include "commandes_lots_fuzz.cpp"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;

namespace fs = std::filesystem;

// Gives a literal as a std::string, so that it can be joined with + and compared with the texts
// the tests collect.
std::string w(std::string_view t) { return std::string(t); }

// What the stand-in services hold and saw.
struct Faux {
  int lots = 0;              // batches left to form
  int fichiers = 0;          // B2 files left
  int arl = 0;               // acknowledgements left
  int noemie = 0;            // NOEMIE returns left
  int arl_non_traites = 0;   // untranslated acknowledgements before a transmission
  std::vector<uint8_t> lot;  // the batch input handed out
  bool echec_suivant = false;
  bool echec_signature = false;
  bool echec_ecriture = false;
  bool echec_b2 = false;
  bool echec_noemie = false;
  bool reclamation_reconnue = false;
  bool echec_transmission = false;
  int32_t fin_transmission = 0;  // command the transmission posts when it ends (0: none)
  int32_t echec_services = 0;    // the mail, unlock and history services' result
  int32_t erreurs_transfert = 0;  // the transfer's error keys tell an error (1)

  std::vector<std::string> codes;   // card-holder codes given to the batch preparation
  std::vector<bool> verrous_tenus;  // both workspace locks held while preparing
  std::vector<std::vector<uint8_t>> parametres;
  int ecritures = 0, annulations = 0, b2_ecrits = 0, arl_traites = 0, noemie_vides = 0;
  std::vector<uint16_t> erreurs_lot, erreurs_b2;
  // One character for each attempt, added before the failure flag is tested: a transmission that
  // refuses to start is recorded too.
  std::string transmissions;        // mode characters
  std::vector<std::string> appels;  // other services: "<name> <argument>"
  // The window each history listing was made in, and the text it held when the listing began.
  std::vector<std::pair<int64_t, int64_t>> fenetres_listage;
};
Faux f;

uint8_t* allouer(const std::vector<uint8_t>& octets, uint64_t* longueur) {
  void* z = nullptr;
  Appel_KOB_AllouerZoneMem(&z, octets.size());
  // An empty vector may have a null data(), which memcpy must not receive even for zero bytes.
  if (!octets.empty()) std::memcpy(z, octets.data(), octets.size());
  *longueur = octets.size();
  return static_cast<uint8_t*>(z);
}

// A workspace counts as locked as soon as its "Lock" file exists, whoever wrote it. A test that
// cares about the owner has to read the file's content, the workstation's identifier.
bool verrou_tenu(const char* cle) {
  char d[512];
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return existe(std::string(d) + "/Lock");
}

// A batch input: its data groups 87 to 89 and the invoices behind.
const std::vector<uint8_t> kLot =
    zone_essai({{87, {"TYPE"}}, {88, {"PS", "123"}}, {89, {"FIN"}}, {150, {"FACTURE"}}});

// A history window: named in the calls, shown.
constexpr char kTableFactures[] = "table factures";
constexpr char kWebFactures[] = "web factures";
constexpr char kTableLots[] = "table lots";
constexpr char kWebLots[] = "web lots";
constexpr char kTablePaiements[] = "table paiements";
constexpr char kWebPaiements[] = "web paiements";
// The name is a template argument, so that each window gets a distinct plain function without any
// capture. This is why the names above are arrays with static storage: a string literal cannot be
// a template argument. Returning 1 tells the command that the window was shown.
template <const char* kNom>
int32_t montrer(int64_t) {
  f.appels.push_back(kNom);
  return 1;
}

ServicesCommandesLots faux() {
  ServicesCommandesLots s;
  s.Lot_PreparerSuivant = [](int32_t, int64_t, const char*, const char*, const char* code,
                             uint8_t** zone, uint64_t* longueur, int32_t* fin) -> int32_t {
    // Noted ahead of the failure and end tests, so that codes and verrous_tenus have one entry for
    // each call, including the one that finds no batch.
    f.codes.push_back(code);
    // Both locks must be there at this very moment. Looking after the command would tell nothing,
    // since it has released them by then.
    f.verrous_tenus.push_back(verrou_tenu("FSE") && verrou_tenu("Lots"));
    // A failure returns before *fin, *zone or *longueur is written, so the command under test has
    // to cope with outputs left as it initialised them.
    if (f.echec_suivant) return 1;
    *fin = f.lots == 0 ? 1 : 0;
    if (f.lots == 0) return 0;
    --f.lots;
    *zone = allouer(f.lot, longueur);
    return 0;
  };
  s.Lot_PreparerSignature = [](int64_t, const uint8_t*, uint64_t, char* situation, const uint8_t* p,
                               uint64_t n, uint8_t** entree, uint64_t* taille) -> int32_t {
    // Copied, since the tests compare the parameters after the command is over. The copy is made
    // even when the signature is about to fail.
    f.parametres.emplace_back(p, p + n);
    if (f.echec_signature) return 1;
    *situation = '1';
    *entree = allouer(zone_essai({{11, {"B2"}}, {16, {"7", "", ""}}}), taille);
    return 0;
  };
  s.Lot_EcrireFichiers = [](int64_t, const uint8_t*, uint64_t, const uint8_t*,
                            uint64_t) -> int32_t {
    if (f.echec_ecriture) return 1;
    ++f.ecritures;
    return 0;
  };
  s.Lot_Annuler = [] { ++f.annulations; };
  s.Lot_EcrireErreur = [](int64_t, uint16_t statut, const uint8_t*, uint64_t) {
    f.erreurs_lot.push_back(statut);
  };
  s.FichierB2_PreparerSuivant = [](int32_t, int64_t, uint8_t** zone, uint64_t* longueur,
                                   int32_t* fin) -> int32_t {
    *fin = f.fichiers == 0 ? 1 : 0;
    if (f.fichiers == 0) return 0;
    --f.fichiers;
    *zone = allouer(zone_essai({{20, {"B2"}}}), longueur);
    return 0;
  };
  s.FichierB2_Ecrire = [](int64_t, const uint8_t*, uint64_t) -> int32_t {
    if (f.echec_b2) return 1;
    ++f.b2_ecrits;
    return 0;
  };
  s.FichierB2_EcrireErreur = [](int64_t, uint16_t statut, const uint8_t*, uint64_t) {
    f.erreurs_b2.push_back(statut);
  };
  // Nothing is really sent. The mode character is recorded and, if asked, the command that ends a
  // transmission is posted, which lets a whole chain run inside one test.
  s.Transmission_Demarrer = [](int64_t fenetre, char mode) -> int32_t {
    f.transmissions.push_back(mode);
    if (f.echec_transmission) return 1;
    // Posted with mode 2, the value of kModeDiffere: the end command waits in the queue and runs
    // after the command that started the transmission has returned.
    if (f.fin_transmission != 0) PosterMessage(fenetre, f.fin_transmission, 2);
    return 0;
  };
  s.Transmission_TraiterEnvois = [](int64_t) -> int32_t {
    f.appels.push_back("envois");
    return 0;
  };
  s.Transmission_DecoderErreurs = [](int64_t) { return f.erreurs_transfert; };
  s.Courriers_TraiterRetours = [](int64_t) { return f.echec_services; };
  s.Courriers_TraiterConventions = [](int64_t) { return f.echec_services; };
  s.Courriers_TraiterAvis = [](int64_t) { return f.echec_services; };
  s.Reception_EnregistrerDate = [] {
    f.appels.push_back("date_reception");
    return 0;
  };
  s.Reception_DeverrouillerLots = [](int64_t) {
    f.appels.push_back("deverrouiller");
    return f.echec_services;
  };
  s.MisesAJour_Traiter = [](int64_t) {
    f.appels.push_back("mises_a_jour");
    return 0;
  };
  s.Purge_FacturesAcquittees = [](int64_t) {
    f.appels.push_back("factures_acquittees");
    return 0;
  };
  s.Purge_LotsAcquittes = [](int64_t) {
    f.appels.push_back("lots_acquittes");
    return 0;
  };
  s.ARL_NombreNonTraites = [] { return f.arl_non_traites; };
  s.ARL_Suivant = [](int32_t, int64_t, int32_t noemie, uint8_t** zone, uint64_t* longueur,
                     int32_t* fin) -> int32_t {
    // One service feeds two chains: the flag picks the NOEMIE returns or the batch
    // acknowledgements, and the reference makes the decrement below count down the right one.
    int& reste = noemie != 0 ? f.noemie : f.arl;
    *fin = reste == 0 ? 1 : 0;
    if (reste == 0) return 0;
    --reste;
    *zone = allouer(zone_essai({{30, {noemie != 0 ? "RSP" : "ARL"}}}), longueur);
    return 0;
  };
  s.ARL_TraiterResultat = [](int64_t, const uint8_t*, uint64_t, const uint8_t* traduction,
                             uint64_t) -> int32_t {
    // Asked first whether the file is empty: it is not.
    if (traduction == nullptr) return 0;
    // The call made without a translation returned above, so an acknowledgement asked about first
    // and processed next counts once.
    ++f.arl_traites;
    return 0;
  };
  s.Reclamation_TraiterARL = [](int64_t, const uint8_t*, uint64_t) -> int32_t {
    f.appels.push_back("reclamation");
    // 0 means that the return was recognised as a claim report, 1 that it was not. The command
    // decides from this whether there is a result to write.
    return f.reclamation_reconnue ? 0 : 1;
  };
  s.NOEMIE_Vider = [](int64_t, const uint8_t*, uint64_t) -> int32_t {
    ++f.noemie_vides;
    return f.echec_noemie ? 1 : 0;
  };
  s.Resultat_EcrireOutput = [] { f.appels.push_back("output"); };
  s.Historique_Lister = [](int64_t fenetre, const char* dossier, const char* sorte) {
    // The text length is read on entry, before anything is listed, because an empty window at that
    // moment is what the listing test has to prove.
    f.fenetres_listage.emplace_back(fenetre, Fen_LongueurTexte(fenetre));
    // The last component of the folder is enough to tell "FSE" from "Lots", and leaves the test's
    // temporary directory out of the expected strings.
    f.appels.push_back(std::string("lister ") + fs::path(dossier).filename().string() + " " +
                       sorte);
    return f.echec_services;
  };
  s.Historique_Reconstruire = [](int64_t, const char* dossier) {
    f.appels.push_back("reconstruire " + fs::path(dossier).filename().string());
    return f.echec_services;
  };
  s.Purge_Fichiers = [](int64_t, const char* dossier, const char* sorte, int32_t definitif) {
    // The verb carries the flag: "supprimer" for a definitive deletion, "purger" otherwise. The
    // tests can then tell the two from the recorded text alone.
    f.appels.push_back(std::string(definitif != 0 ? "supprimer " : "purger ") +
                       fs::path(dossier).filename().string() + " " + sorte);
    return f.echec_services;
  };
  s.HistoriqueFactures_Charger = [](int64_t, const char* dossier) {
    f.appels.push_back("factures " + fs::path(dossier).filename().string());
    return f.echec_services;
  };
  s.HistoriqueLots_Charger = [](int64_t, const char* dossier) {
    f.appels.push_back("lots " + fs::path(dossier).filename().string());
    return f.echec_services;
  };
  s.HistoriquePaiements_Charger = [](int64_t, const char* dossier) {
    f.appels.push_back("paiements " + fs::path(dossier).filename().string());
    return f.echec_services;
  };
  s.Historique_ExporterCSV = [](int64_t, const char* dossier) {
    f.appels.push_back("csv " + fs::path(dossier).filename().string());
    return 0;
  };
  s.Dlg_HistoriqueFactures = montrer<kTableFactures>;
  s.DlgWeb_HistoriqueFactures = montrer<kWebFactures>;
  s.Dlg_HistoriqueLots = montrer<kTableLots>;
  s.DlgWeb_HistoriqueLots = montrer<kWebLots>;
  s.Dlg_HistoriquePaiements = montrer<kTablePaiements>;
  s.DlgWeb_HistoriquePaiements = montrer<kWebPaiements>;
  return s;
}

// Commands run, in order, as the dispatcher's start traces name them.
std::vector<int> commandes_lancees() {
  // Rebuilds the order of execution from the journal. An entry labelled "#" with ": id=" in it
  // counts, and the 5 skips those five characters: a text holding ": id=67" gives 67, stoi
  // stopping at the first character that is no digit. Other "#" entries are passed over.
  std::vector<int> codes;
  for (const auto& e : g.journal) {
    if (e.etiquette != "#") continue;
    const std::size_t p = e.texte.find(": id=");
    if (p != std::string::npos) codes.push_back(std::stoi(e.texte.substr(p + 5)));
  }
  return codes;
}

// Codes handed to the posted-message handler, when a test puts this one in place.
std::vector<int> g_postes;
// Records without running, so a test sees what one command posted and not what the posted commands
// would post in turn.
void enregistrer(int64_t, int32_t code) { g_postes.push_back(code); }

class CommandesLots : public essai_commande::CommandeEssai {
 protected:
  // The base fixture comes first, since the folders and profile keys written here rest on what it
  // prepares. The assertion on loading is fatal: without the framework double the test body is not
  // run.
  void SetUp() override {
    CommandeEssai::SetUp();
    f = Faux{};
    f.lot = kLot;
    g_postes.clear();
    Resultat_Effacer();
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    // Both workspaces are real directories under the test's folder, named by their keys in the
    // profile. The locks and caches checked later are therefore real files.
    for (const char* d : {"FSE", "Lots"}) {
      fs::create_directories(dossier_ / d);
      profil("Répertoires"_w1252.c_str(), d, (dossier_ / d).c_str());
    }
    // The name written into this workstation's locks. A "Lock" holding another name, such as
    // POSTE2, belongs to someone else and must survive a command's cleanup.
    parametre("Lock_identificateur", "POSTE1");
    // Both values are a thousandth of those TearDown puts back, so that a folder held by another
    // workstation makes its test fail over quickly instead of waiting.
    Verrou_DefinirAttentePourTests(1, 20);
    avant_ = CommandesLots_DefinirServices(faux());
    carte_ps("123456789");
    CommandesLots_Installer();
  }
  // Puts back the process-wide state that SetUp or a test changed: services, lock waits, cache
  // switch, card zone and results. It does so before the base fixture takes down its own part;
  // otherwise the next test would inherit them.
  void TearDown() override {
    CommandesLots_DefinirServices(avant_);
    Verrou_DefinirAttentePourTests(1000, 20000);
    Cache_Activer(0);
    Commande_LibererZone(ZonePS);
    Resultat_Effacer();
    CommandeEssai::TearDown();
  }

  static void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  // The practitioner card zone, situation 1 with that billing number.
  void carte_ps(const char* numero) {
    // Releases the previous card first, so that a test can change cards in a loop without leaking
    // a zone. The billing number goes in as the ninth field of group 2, where a test varies it to
    // change the kind of practice.
    Commande_LibererZone(ZonePS);
    const auto z = zone_essai(
        {{1, {"0", "8", "99999999"}}, {2, {"1", "0", "", "", "", "", "", "", numero, "0"}}});
    // Allocated through the framework like a zone read from a real card, to match the release by
    // Commande_LibererZone here and in TearDown.
    ZonePS.donnees = allouer(z, &ZonePS.utilise);
    ZonePS.capacite = ZonePS.utilise;
  }
  // Runs a command and everything it queued.
  void lancer(CodeCommande code) {
    // The command runs at once on window 0, and draining the queue then runs what it posted and
    // what those commands post in turn. A chain that kept reposting itself would keep this from
    // returning. Tests that must look at the queue in between call KOB_Command directly.
    KOB_Command(0, code);
    TraiterMessagesPostes();
  }
  // Puts the reports recorded in g and the shell's dialogues into one text, as "title|text" lines,
  // for tests that do not care which of the two ways was taken.
  std::string boites() const {
    std::string t;
    for (const auto& b : g.boites) t += b + "\n";
    for (const auto& d : coquille_.dialogues()) t += d.titre + "|" + d.texte + "\n";
    return t;
  }
  bool contient(const std::string& texte, std::string_view morceau) const {
    return texte.find(morceau) != std::string::npos;
  }
  std::string ligne_etat() const { return coquille_.champ(2); }
  std::string ligne_erreur() const { return coquille_.champ(3); }
  // Lock files left in either workspace.
  static bool verrous_libres() { return !verrou_tenu("FSE") && !verrou_tenu("Lots"); }
  // One line for each answer to the host, cut at 22 characters: ">> KOB_Retour : code=2" is
  // exactly that long, so the answer's letter stays and its text goes. Counting lines shows
  // whether a command answered twice.
  std::string retours() const {
    std::string t;
    for (const auto& e : g.journal)
      if (e.etiquette == "-") t += e.texte.substr(0, 22) + "\n";
    return t;
  }

  thelvane::test::KobosxEssai essai_;
  ServicesCommandesLots avant_;
};

TEST_F(CommandesLots,
       form_send_confirmed_with_three_batches_chains_batches_files_and_transmission) {
  f.lots = 3;
  f.fichiers = 1;
  f.fin_transmission = 95;
  lancer(96);

  // Fatal on purpose: the next two lines index the first dialogue.
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  EXPECT_EQ(coquille_.dialogues()[0].titre, "Confirmer l'action");
  EXPECT_EQ(coquille_.dialogues()[0].texte, w("Tout formater et télétransmettre ?"_w1252));
  // The end of the transmission translates the acknowledgements itself: none is left here.
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{96, 67, 67, 67, 67, 68, 68, 92, 95, 69}));
  EXPECT_EQ(f.ecritures, 3);
  EXPECT_EQ(f.annulations, 0);
  EXPECT_EQ(f.b2_ecrits, 1);
  EXPECT_EQ(f.transmissions, "2");
  EXPECT_EQ(f.verrous_tenus, (std::vector<bool>{true, true, true, true}));
  EXPECT_TRUE(verrous_libres());
  EXPECT_EQ(Mode_KOB, 0u) << "every bit of the chain served";
  EXPECT_EQ(Messages_NombreEnAttente(), 0u);
  EXPECT_NE(essai_.journal().find("KOB_SignerLotCPS"), std::string::npos);
  // Each batch's parameter zone is its input's data, groups 87 up to 89.
  ASSERT_EQ(f.parametres.size(), 3u);
  // Group 89 is missing here because it ends the span without belonging to it, and group 150 lies
  // behind it.
  const std::vector<uint8_t> donnees = zone_essai({{87, {"TYPE"}}, {88, {"PS", "123"}}});
  EXPECT_EQ(f.parametres[0], donnees);
}

TEST_F(CommandesLots, form_send_declined_starts_nothing) {
  // The answer is queued before the command runs, ready for the confirmation box to take.
  coquille_.ajouter_reponse(thelvane::coquille::kReponseNon);
  f.lots = 3;
  lancer(96);
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{96}));
  EXPECT_EQ(Mode_KOB, 0u);
}

TEST_F(CommandesLots, a_failed_batch_stops_its_chain_keeps_the_others_and_releases_the_locks) {
  using K = thelvane::test::KobosxEssai;
  // A case arms one failure. The cancellation count follows how far the batch went: 0 when the
  // preparation or the lock failed, as no batch was handed out, and 1 for a failure after that. A
  // status is expected in erreurs_lot when the library itself refused, not when a service or the
  // size check did.
  struct Cas {
    const char* nom;
    void (*preparer)(const K&);
    int annulations;
    std::vector<uint16_t> erreurs;
    std::string ligne;
  };
  // Two texts tell the stages apart: this one is for a batch that was obtained and then failed in
  // formatting, parameters or signing, the next for a batch that could not be obtained at all.
  const std::string formatage = w("Erreur formatage lot, vérifiez et recommencez"_w1252);
  const std::string impossible = w("Formatage lot impossible, vérifiez et recommencez"_w1252);
  const Cas cas[] = {
      {"preparation", [](const K&) { f.echec_suivant = true; }, 0, {}, impossible},
      {"formatting refused",
       [](const K& k) { k.definir_statut("KOB_FormaterLot", 0x9003); },
       1,
       {0x9003},
       formatage},
      {"signature input", [](const K&) { f.echec_signature = true; }, 1, {}, formatage},
      {"signature refused",
       [](const K& k) { k.definir_statut("KOB_SignerLotCPS", 0x0C34); },
       1,
       {0x0C34},
       formatage},
      {"oversize parameters",
       [](const K&) {
         // One group 87 and nine groups 88 of 120 characters make 1200 bytes of data even without
         // their headers, more than the 1024 that the parameter zone takes, so the command must
         // fail before signing.
         f.lot = zone_essai({{87, {std::string(120, 'A')}}});
         for (int i = 0; i < 9; ++i) {
           const auto g88 = zone_essai({{88, {std::string(120, 'B')}}});
           f.lot.insert(f.lot.end(), g88.begin(), g88.end());
         }
         // The end group is still added, so that the size alone is at fault and not a missing end.
         const auto g89 = zone_essai({{89, {"FIN"}}});
         f.lot.insert(f.lot.end(), g89.begin(), g89.end());
       },
       1,
       {},
       formatage},
      {"files not written",
       [](const K&) { f.echec_ecriture = true; },
       1,
       {},
       w("Ecriture lot impossible, vérifiez et recommencez"_w1252)},
      {"folder locked by another workstation",
       [](const K&) {
         // Writes the lock in another workstation's name before the command starts. The FSE folder
         // stays free, which checks that a lock obtained there is given back when the second one
         // is refused.
         char d[512];
         Chemin_RepertoireTravail("Lots", d, sizeof d);
         ecrire_fichier(std::string(d) + "/Lock", "POSTE2");
       },
       0,
       {},
       impossible},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    f = Faux{};
    f.lot = kLot;
    f.lots = 3;
    f.fichiers = 1;
    g = essai_commande::Enregistrement{};
    // Clears the error field, or a message left by the previous case could pass for this one's.
    AfficherChampPanneau(0, 3, "");
    k.preparer(essai_);
    lancer(96);

    // Three batches and a file were waiting, yet 67 runs once and 68 not at all: the failed run
    // neither posts itself again nor moves on to the files.
    EXPECT_EQ(commandes_lancees(), (std::vector<int>{96, 67}));
    EXPECT_EQ(f.annulations, k.annulations);
    EXPECT_EQ(f.erreurs_lot, k.erreurs);
    EXPECT_EQ(f.ecritures, 0);
    EXPECT_EQ(ligne_erreur(), k.ligne);
    // The preparations and the locks report on the status line alone.
    EXPECT_EQ(g.boites.empty(), k.ligne == impossible || std::string(k.nom) == "signature input");
    // Confirming 96 asked for 0x80, 0x100, 0x200, 0x400 and 0x10000. The failure takes away 0x80
    // (kBitLots) and leaves the other four for the steps that did not run.
    EXPECT_EQ(Mode_KOB, uint64_t{0x100 | 0x200 | 0x400 | 0x10000})
        << "the batch bit alone is cleared";
    EXPECT_EQ(Messages_NombreEnAttente(), 0u);
    EXPECT_FALSE(verrou_tenu("FSE"));
    char d[512];
    Chemin_RepertoireTravail("Lots", d, sizeof d);
    const std::string verrou = std::string(d) + "/Lock";
    // The file remains just in the case that planted it. It is removed by hand, since the command
    // rightly leaves a lock that is not its own.
    if (existe(verrou)) {
      EXPECT_EQ(lire_fichier(verrou), "POSTE2") << "only another workstation's lock stays";
      fs::remove(verrou);
    }
    // These statuses live in the framework double and not in f or g, so the resets at the top of
    // the loop would not undo them.
    essai_.definir_statut("KOB_FormaterLot", 0);
    essai_.definir_statut("KOB_SignerLotCPS", 0);
    // The bits kept by the failure would otherwise count as requests in the next case.
    Mode_KOB = 0;
  }
}

TEST_F(CommandesLots, fast_lock_forms_the_batch_without_the_workspace_locks) {
  parametre("Fast_lock", "O");
  f.lots = 1;
  lancer(67);
  // Two entries for one batch: the preparation that gave it and the one that found the end,
  // neither under a lock.
  EXPECT_EQ(f.verrous_tenus, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.ecritures, 1);
}

TEST_F(CommandesLots, the_end_of_batches_outside_command_mode_posts_the_automatic_attachments) {
  WritePrivateProfileString("SCOR", "Automatique", "O", Chemin_ProfilPrincipal());
  // No batch is waiting, so the first run of 67 is already the end. 0x80 is the batch bit alone,
  // and 0x81 adds bit 0, a host's command, for which 603 must not be posted.
  for (const uint64_t mode : {uint64_t{0x80}, uint64_t{0x81}}) {
    g = essai_commande::Enregistrement{};
    Mode_KOB = mode;
    lancer(67);
    const std::vector<int> attendues =
        mode == 0x80 ? std::vector<int>{67, 603} : std::vector<int>{67};
    EXPECT_EQ(commandes_lancees(), attendues);
  }
}

TEST_F(CommandesLots, a_health_centre_library_result_names_the_wrong_kind_of_practice) {
  // The same library status is read against the practitioner's card. With "121234567", whose third
  // character is not '0', 0xB00F is a wrong installation and is reported as such; with "120234567"
  // it is an ordinary batch error. 0xA004 works the other way round.
  struct Cas {
    uint16_t statut;
    const char* numero;  // billing number: a '0' third character makes a health centre
    std::string rapport;
    bool erreur_lot;
  };
  const Cas cas[] = {
      {0xB00F, "121234567",
       w("Librairies installées incorrectes dans le cas d'une activité libérale"_w1252), false},
      {0xA004, "120234567",
       w("Librairies installées incorrectes dans le cas d'un Centre de Santé"_w1252), false},
      {0xB00F, "120234567", "", true},
      {0xA004, "121234567", "", true},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(std::to_string(k.statut) + " " + k.numero);
    carte_ps(k.numero);
    essai_.definir_statut("KOB_FormaterLot", k.statut);
    f.lots = 1;
    f.erreurs_lot.clear();
    g.boites.clear();
    lancer(67);
    if (k.rapport.empty()) {
      EXPECT_EQ(f.erreurs_lot, (std::vector<uint16_t>{k.statut}));
    } else {
      EXPECT_TRUE(f.erreurs_lot.empty());
      // The configuration report replaces the batch error: nothing goes to Lot_EcrireErreur. at()
      // makes a missing box throw instead of reading past the end.
      EXPECT_EQ(g.boites.at(0), w("Erreur de configuration sur le poste|") + k.rapport);
    }
  }
}

TEST_F(CommandesLots, batch_parameter_zone_takes_both_spans_or_fails_when_they_do_not_fit) {
  // n groups 88 of 100 bytes of data each (104 bytes a group).
  auto groupes = [](uint16_t id, int n) {
    std::vector<uint8_t> z;
    // Each group is filled with its own letter ('a', 'b' and so on), so that a group dropped,
    // doubled or moved shows in the comparison of bytes.
    for (int i = 0; i < n; ++i) {
      const auto g1 = zone_essai({{id, {std::string(100, static_cast<char>('a' + i))}}});
      z.insert(z.end(), g1.begin(), g1.end());
    }
    return z;
  };
  auto concat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> z;
    for (const auto& p : parts) z.insert(z.end(), p.begin(), p.end());
    return z;
  };
  const auto tete87 = zone_essai({{87, {"T"}}});  // 5 bytes
  const auto tete7 = zone_essai({{7, {"T"}}});
  const auto fin89 = zone_essai({{89, {"F"}}});
  const auto fin9 = zone_essai({{9, {"F"}}});
  const auto tete90 = zone_essai({{90, {"L"}}});
  const auto tete10 = zone_essai({{10, {"L"}}});
  // Placed as the end of an output span. Its 120 bytes must not reach the zone, and a copy that
  // wrongly took the end group would show in the length.
  const auto lot91 = zone_essai({{91, {std::string(120, 'X')}}});
  const auto lot11 = zone_essai({{11, {std::string(120, 'X')}}});
  // An empty sortie is passed as a null pointer, the form used before any output exists. longueur
  // is the length expected back, 0 when the call fails.
  struct Cas {
    const char* nom;
    std::vector<uint8_t> entree, sortie;
    uint16_t statut;
    uint64_t longueur;
  };
  // First case: 5 + 208 for groups 87 and 88, stopping before 89, then 5 + 104 for groups 90 and
  // 92, stopping before 91, so 322. Full zone: 5 + 936 + 83 = 1024. Too long: 5 + 1040 = 1045. Two
  // spans of 525 bytes fit alone, but together need 1050. A malformed output adds nothing, which
  // leaves the 5 bytes of group 87.
  const Cas cas[] = {
      {"87 to 89 and 90 to 91", concat({tete87, groupes(88, 2), fin89}),
       concat({tete90, groupes(92, 1), lot91}), 0, 5 + 208 + 5 + 104},
      {"7 to 9 and 10 to 11", concat({tete7, groupes(8, 1), fin9}), concat({tete10, lot11}), 0,
       5 + 104 + 5},
      {"no end group: the span runs to the end", concat({tete87, groupes(88, 1)}), {}, 0, 5 + 104},
      {"exactly full",
       concat({tete87, groupes(88, 9), zone_essai({{88, {std::string(79, 'z')}}}), fin89}),
       {},
       0,
       1024},
      {"input alone too long", concat({tete87, groupes(88, 10), fin89}), {}, 0xF801, 0},
      {"both fit alone, not together", concat({tete87, groupes(88, 5), fin89}),
       concat({tete90, groupes(92, 5), lot91}), 0xF801, 0},
      {"malformed output: no span", concat({tete87, fin89}), {0x00, 0x5A, 0xFF, 0x01}, 0, 5},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // Sixteen bytes of 0xEE behind the size announced to the function act as a guard: any write
    // beyond the zone changes one of them.
    std::vector<uint8_t> zone(kTailleParametresLot + 16, 0xEE);
    // Starts at a value that no case expects, so that a call which failed without setting the
    // length to 0 would be caught.
    uint64_t n = 99;
    EXPECT_EQ(Lot_ConstruireParametres(k.entree.data(), k.entree.size(),
                                       k.sortie.empty() ? nullptr : k.sortie.data(),
                                       k.sortie.size(), zone.data(), kTailleParametresLot, &n),
              k.statut);
    EXPECT_EQ(n, k.longueur);
    for (std::size_t i = kTailleParametresLot; i < zone.size(); ++i)
      ASSERT_EQ(zone[i], 0xEE) << "nothing past the zone";
    // The order of the spans can be checked only where both were copied. The last case has an
    // output that yields no span and a length of 5, which the final condition leaves out.
    if (k.statut == 0 && !k.sortie.empty() && k.longueur > 5) {
      // e is where the input's end group starts and so also the length of the input span, 213 in
      // the first case. An offset at or past the size is taken as not found, and the search then
      // falls back from group 89 to group 9.
      const std::size_t e =
          KOB_Find_struct(89, 1, k.entree.data(), k.entree.size()) < k.entree.size()
              ? KOB_Find_struct(89, 1, k.entree.data(), k.entree.size())
              : KOB_Find_struct(9, 1, k.entree.data(), k.entree.size());
      EXPECT_TRUE(
          std::equal(k.entree.begin(), k.entree.begin() + static_cast<long>(e), zone.begin()));
      EXPECT_EQ(zone[e], k.sortie[0]) << "the output span follows the input span";
    }
  }
}

TEST_F(CommandesLots,
       batch_formatting_in_command_mode_takes_the_code_and_answers_L_when_none_is_left) {
  struct Cas {
    uint64_t mode;
    const char* param;
    const char* code;
  };
  // The parameter is read as a code only when both bit 0 and the batch bit 0x80 are set; with 0x80
  // or 0x01 alone the preparation gets an empty code. "H" is passed on as "L", while "12" goes
  // through unchanged.
  const Cas cas[] = {{0x81, "1234", "1234"},
                     {0x81, "H", "L"},
                     {0x81, "12", "12"},
                     {0x80, "1234", ""},
                     {0x01, "1234", ""}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.param + std::string(" ") + std::to_string(k.mode));
    f.codes.clear();
    g = essai_commande::Enregistrement{};
    Retour_ReinitialiserPourTests();
    Mode_KOB = k.mode;
    std::strcpy(szParam_KOB, k.param);
    // Called directly and not through lancer, which would drain the queue and hide a message
    // posted by mistake.
    KOB_Command(0, 67);
    ASSERT_EQ(f.codes.size(), 1u);
    EXPECT_EQ(f.codes[0], k.code);
    EXPECT_EQ(Messages_NombreEnAttente(), 0u) << "answered at once, nothing posted";
    // No batch is left, so the host gets "L" whatever code it gave. Outside command mode there is
    // nobody to answer.
    if ((k.mode & 1) != 0) {
      EXPECT_STREQ(Retour_DernierResultat(), "L");
    }
    EXPECT_EQ(Mode_KOB & 0x80, 0u);
    // The card-holder's code must not appear in the traces or the output. The fixture's billing
    // number, 123456789, contains the same four digits, so writing that number in full would fail
    // here as well.
    if (std::string(k.code) == "1234") {
      for (const auto& e : g.journal) EXPECT_FALSE(contient(e.texte, "1234")) << e.texte;
      for (const auto& l : g.sortie) EXPECT_FALSE(contient(l, "1234")) << l;
    }
    EXPECT_TRUE(verrous_libres());
    Mode_KOB = 0;
  }
}

TEST_F(CommandesLots, chain_commands_without_their_services_fail_once_without_looping) {
  CommandesLots_DefinirServices(ServicesCommandesLots{});
  struct Cas {
    CodeCommande code;
    uint64_t bit;
  };
  for (const Cas& k : {Cas{67, 0x80}, Cas{68, 0x100}, Cas{69, 0x10000}, Cas{70, 0x10000000}}) {
    SCOPED_TRACE(k.code);
    g = essai_commande::Enregistrement{};
    Mode_KOB = k.bit;
    lancer(k.code);
    EXPECT_EQ(commandes_lancees(), (std::vector<int>{k.code}));
    EXPECT_EQ(Mode_KOB, 0u);
    EXPECT_FALSE(ligne_erreur().empty());
  }
  EXPECT_TRUE(verrous_libres());
  // The log names the service that was absent. Three names cover the four commands, since 69 and
  // 70 both ask ARL_Suivant.
  const std::string analyse = lire_fichier(dossier_ / "Analyse.txt");
  for (const char* s : {"Lot_PreparerSuivant", "FichierB2_PreparerSuivant", "ARL_Suivant"})
    EXPECT_TRUE(contient(analyse, std::string("Service CommandesLots.") + s)) << analyse;
}

TEST_F(CommandesLots, file_formatting_failures_clear_its_bit_and_its_end_chooses_the_transmission) {
  // A failed file stops the file chain.
  f.fichiers = 2;
  essai_.definir_statut("KOB_FormaterFichier", 0x9001);
  Mode_KOB = 0x100;
  lancer(68);
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{68}));
  EXPECT_EQ(f.erreurs_b2, (std::vector<uint16_t>{0x9001}));
  EXPECT_EQ(ligne_erreur(), w("Erreur formatage fichier, vérifiez et recommencez"_w1252));
  EXPECT_EQ(Mode_KOB, 0u);

  essai_.definir_statut("KOB_FormaterFichier", 0);
  // The failure above used up one of the two files, and this run takes the second. The cases that
  // follow thus find no file left and go straight to the end of the chain.
  f.echec_b2 = true;
  g = essai_commande::Enregistrement{};
  lancer(68);
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{68}));
  EXPECT_EQ(ligne_erreur(), w("Ecriture fichier impossible, vérifiez et recommencez"_w1252));
  EXPECT_TRUE(contient(boites(), w("Erreur système|Ecriture fichier impossible"_w1252)));

  // The end: the transmission the bits ask for, else the answer 'F'.
  struct Cas {
    uint64_t mode;
    std::vector<int> suite;
    const char* reponse;
  };
  // 0x601 asks for sending (0x200) and receiving (0x400) and leads to 92; 0x201 asks for sending
  // alone and leads to 90. Receiving alone starts nothing from here, so 0x401 is answered 'F' like
  // 0x001.
  const Cas cas[] = {
      {0x601, {68, 92}, ""}, {0x201, {68, 90}, ""}, {0x401, {68}, "F"}, {0x001, {68}, "F"}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.mode);
    g = essai_commande::Enregistrement{};
    Retour_ReinitialiserPourTests();
    Mode_KOB = k.mode;
    lancer(68);
    const auto lancees = commandes_lancees();
    // Compares at most the first two runs, 68 and what it chose. The minimum keeps the range valid
    // when 68 ran alone.
    EXPECT_EQ(std::vector<int>(lancees.begin(),
                               lancees.begin() + std::min<std::size_t>(2, lancees.size())),
              k.suite);
    // A chain that goes on to a transmission has not answered yet: the answer belongs to the end
    // of that transmission.
    EXPECT_STREQ(Retour_DernierResultat(), k.reponse);
    Mode_KOB = 0;
  }
}

TEST_F(CommandesLots, acknowledgements_one_per_run_then_the_transmission_or_the_answer_T) {
  struct Cas {
    uint64_t mode;
    std::vector<int> lancees;
    const char* reponse;
  };
  // Two acknowledgements take three runs, the last finding none. That last run reads the remaining
  // bits: nothing more to do gives the answer 'T', 0x600 gives 92 and 0x200 gives 90.
  const Cas cas[] = {{0x10001, {69, 69, 69}, "T"},
                     {0x10601, {69, 69, 69, 92}, ""},
                     {0x10201, {69, 69, 69, 90}, ""}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.mode);
    g = essai_commande::Enregistrement{};
    Retour_ReinitialiserPourTests();
    f.arl = 2;
    f.arl_traites = 0;
    f.appels.clear();
    Mode_KOB = k.mode;
    lancer(69);
    EXPECT_EQ(commandes_lancees(), k.lancees);
    EXPECT_EQ(f.arl_traites, 2);
    EXPECT_EQ(f.appels, std::vector<std::string>{})
        << "each result shown: the window itself appends it to Output.par, once";
    EXPECT_STREQ(Retour_DernierResultat(), k.reponse);
    if (*k.reponse != '\0') {
      EXPECT_EQ(ligne_etat(), "Fin de la traduction des ARL");
    }
    Mode_KOB = 0;
  }
  // A translation failure is reported and the chain goes on with the next file (each was
  // taken); a return that is no batch acknowledgement is offered to the claim reports first.
  // "Fenêtre" ARL other than "S" writes the result to Output.par without showing it.
  profil("Fenêtre"_w1252.c_str(), "ARL", "N");
  struct Echec {
    uint16_t statut;
    bool reclamation;
    std::vector<std::string> appels;
  };
  // 0x0C01 is a plain translation failure and is not offered to the claim reports. 0xFD01 is
  // offered, once for each of the two files; when it is recognised, its result also goes to
  // Output.par.
  const Echec echecs[] = {{0x0C01, false, {}},
                          {0xFD01, false, {"reclamation", "reclamation"}},
                          {0xFD01, true, {"reclamation", "output", "reclamation", "output"}}};
  for (const Echec& e : echecs) {
    SCOPED_TRACE(e.statut);
    f.arl = 2;
    f.arl_traites = 0;
    f.appels.clear();
    f.reclamation_reconnue = e.reclamation;
    essai_.definir_statut("KOB_TraduireARL", e.statut);
    g = essai_commande::Enregistrement{};
    Mode_KOB = 0x10000;
    lancer(69);
    EXPECT_EQ(commandes_lancees(), (std::vector<int>{69, 69, 69}));
    // A failed translation never reaches ARL_TraiterResultat with a result, even when the claim
    // reports recognise the return.
    EXPECT_EQ(f.arl_traites, 0);
    EXPECT_EQ(f.appels, e.appels);
  }
  // Back to success with the window still turned off: the translated result is written to
  // Output.par once.
  essai_.definir_statut("KOB_TraduireARL", 0);
  f.arl = 1;
  f.appels.clear();
  Mode_KOB = 0;
  lancer(69);
  EXPECT_EQ(f.appels, (std::vector<std::string>{"output"}));
}

TEST_F(CommandesLots, noemie_returns_one_per_run_with_the_export_outside_command_mode) {
  parametre("Export_B2_RSP", "O");
  f.noemie = 2;
  Mode_KOB = 0x10000000;
  lancer(70);
  // The order follows from the queue. The first 70 queues the next 70 ahead of its export 314; the
  // second 70 runs before that export and queues its own pair behind it. The third 70 finds
  // nothing and exports nothing.
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{70, 70, 314, 70, 314}));
  EXPECT_EQ(f.noemie_vides, 2);
  EXPECT_EQ(ligne_etat(), "Fin du vidage NOEMIE");
  EXPECT_EQ(Mode_KOB, 0u);

  g = essai_commande::Enregistrement{};
  f.noemie = 2;
  f.echec_noemie = true;
  // Bit 0 makes this a host's command, so the same two returns run without any 314 between them.
  Mode_KOB = 0x10000001;
  lancer(70);
  // The failed return is taken all the same: the chain goes on, and its last run answers.
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{70, 70, 70}));
  EXPECT_TRUE(contient(ligne_erreur(), "NOEMIE impossible"));

  // Outside command mode the export follows the return taken, even one that failed.
  g = essai_commande::Enregistrement{};
  f.noemie = 2;
  Mode_KOB = 0x10000000;
  lancer(70);
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{70, 70, 314, 70, 314}));
  f.echec_noemie = false;

  // With no return waiting, the first run is also the last and answers 'N' at once.
  g = essai_commande::Enregistrement{};
  f.noemie = 0;
  Retour_ReinitialiserPourTests();
  Mode_KOB = 0x10000001;
  lancer(70);
  EXPECT_STREQ(Retour_DernierResultat(), "N");
}

TEST_F(CommandesLots, untranslated_acknowledgements_refuse_receiving_and_only_warn_before_sending) {
  struct Cas {
    CodeCommande code;
    int arl;
    const char* mode;  // the transmission started, "" when refused
    bool avertissement, refus;
  };
  // Left-over acknowledgements block 91 and 92, which receive, and bring only a warning before 90,
  // which sends. The letters are the modes given to the transmission: 'e' for 90, 'r' for 91 and
  // '2' for 92.
  const Cas cas[] = {{90, 2, "e", true, false},  {91, 2, "", false, true},
                     {92, 1, "", false, true},   {90, 0, "e", false, false},
                     {91, 0, "r", false, false}, {92, 0, "2", false, false}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(std::to_string(k.code) + " " + std::to_string(k.arl));
    g = essai_commande::Enregistrement{};
    // Resetting g empties its own boxes but not the shell's dialogues, which pile up over the
    // cases. The count taken here keeps an earlier warning from being taken for this case's.
    const std::size_t avant = coquille_.dialogues().size();
    f.arl_non_traites = k.arl;
    f.transmissions.clear();
    lancer(k.code);
    EXPECT_EQ(f.transmissions, k.mode);
    const auto d = coquille_.dialogues();
    const bool averti = d.size() > avant && d.back().titre == "Avertissement" &&
                        d.back().texte == w("Il reste des ARL non traités"_w1252);
    EXPECT_EQ(averti, k.avertissement);
    // The refusal is looked for in the recorded reports, the warning in the shell's dialogues: the
    // two come out by different ways.
    const bool refuse =
        !g.boites.empty() &&
        contient(g.boites[0], w("Télétransmission des FSE|Il reste des ARL non "
                                "traités bloquant la télétransmission:\nceci"_w1252));
    EXPECT_EQ(refuse, k.refus);
    if (k.refus) {
      EXPECT_EQ(ligne_erreur(), w("Il reste des ARL non traités"_w1252));
    }
  }
  // A transmission that cannot start is reported.
  f.arl_non_traites = 0;
  f.echec_transmission = true;
  g.boites.clear();
  lancer(91);
  EXPECT_EQ(ligne_erreur(), w("Télétransmission impossible, vérifiez"_w1252));
  EXPECT_EQ(g.boites.at(0), w("Erreur utilisateur|Télétransmission impossible"_w1252));
  f.echec_transmission = false;
  // No practitioner card: nothing starts.
  Commande_LibererZone(ZonePS);
  f.arl_non_traites = 0;
  f.transmissions.clear();
  lancer(92);
  EXPECT_EQ(f.transmissions, "");
  EXPECT_EQ(ligne_erreur(), "Il faut avoir lu la carte PS");
}

TEST_F(CommandesLots, reception_runs_its_follow_up_commands_by_their_keys_outside_command_mode) {
  // The follow-up commands are noted and not run, so the test sees exactly what the end of the
  // reception posts.
  Messages_DefinirGestionnaire(enregistrer);
  struct Cas {
    CodeCommande code;
    std::vector<const char*> cles;
    uint64_t mode;
    std::vector<int> immediats, differes;
  };
  // Each key brings its own commands, and "Compactage" brings two, 9108 and 8108. The batch
  // listing keys count after a send-and-receive (95) and not after a reception alone (94).
  // NOEMIE's 70 is the deferred one, and with bit 0 set no follow-up is posted.
  const Cas cas[] = {
      {95,
       {"Bordereaux_Lots", "Bordereaux_Lots_dégradés"_w1252.c_str(), "Bordereaux_Ordonnances"},
       0,
       {146, 148, 147},
       {}},
      {94,
       {"Bordereaux_Lots", "Bordereaux_Lots_dégradés"_w1252.c_str(), "Bordereaux_Ordonnances"},
       0,
       {},
       {}},
      {94,
       {"Export_Configuration", "Epuration", "Compactage", "Epuration_SCOR", "Noemie"},
       0,
       {149, 103, 9108, 8108, 608},
       {70}},
      {95, {"Compactage", "Noemie"}, 0, {9108, 8108}, {70}},
      {95, {"Bordereaux_Lots", "Compactage", "Noemie"}, 1, {}, {}},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(std::to_string(k.code) + " " + std::to_string(k.cles.size()));
    // The keys stay in the profile from one case to the next, so they are all turned off before
    // the case turns on its own.
    for (const char* c :
         {"Bordereaux_Lots", "Bordereaux_Lots_dégradés"_w1252.c_str(), "Bordereaux_Ordonnances",
          "Export_Configuration", "Epuration", "Compactage", "Epuration_SCOR", "Noemie"})
      parametre(c, "N");
    for (const char* c : k.cles) parametre(c, "O");
    g_postes.clear();
    // 0x2600 is the end of a send-and-receive (0x2000) with sending and receiving; 0x1400 is the
    // end of a reception (0x1000) with receiving. The mask 0x3600 checked below covers both.
    Mode_KOB = k.mode | (k.code == 95 ? 0x2600 : 0x1400);
    KOB_Command(0, k.code);
    // Immediate posts reach the handler while the command is still running and are seen here. The
    // deferred one shows after the queue is drained, which is why the list is emptied in between.
    EXPECT_EQ(g_postes, k.immediats);
    g_postes.clear();
    TraiterMessagesPostes();
    EXPECT_EQ(g_postes, k.differes);
    EXPECT_EQ(Mode_KOB & 0x3600, 0u);
    Mode_KOB = 0;
  }
}

TEST_F(CommandesLots, reception_translates_every_acknowledgement_itself_and_answers_once) {
  Cache_Activer(1);
  parametre("Epure_acquitte", "O");
  f.arl = 2;
  Mode_KOB = 0x2601;  // a host's send-and-receive, ended
  std::strcpy(szParam_KOB, "OK");
  lancer(95);
  // The three runs of 69 are the loop of CommandesLots_TraduireARLRestants: two acknowledgements
  // and the run that finds none. 0x2601 still held the sending and receiving bits, which would
  // have led a translation run on its own to start 92.
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{95, 69, 69, 69}))
      << "neither a second transmission nor a repeated translation";
  EXPECT_EQ(f.arl_traites, 2);
  // The answer is the reception's '2' followed by the parameter that the transmission left, "OK".
  EXPECT_STREQ(Retour_DernierResultat(), "2OK");
  EXPECT_EQ(retours(), ">> KOB_Retour : code=2\n") << "one answer, the reception's";
  EXPECT_EQ(f.appels,
            (std::vector<std::string>{"envois", "date_reception", "deverrouiller",
                                      "factures_acquittees", "lots_acquittes", "mises_a_jour"}));
  EXPECT_EQ(ligne_etat(), w("Fin de télétransmission"_w1252));
  EXPECT_TRUE(existe(fs::path(dossier_ / "FSE") / "cacheval"))
      << "the invoice cache declared valid";
  EXPECT_EQ(Mode_KOB, 0u);

  // Failed mail and unlock services are shown, the reception goes on.
  f.echec_services = 1;
  f.appels.clear();
  Mode_KOB = 0x1400;
  lancer(94);
  // The updates come last, so finding them at the end shows that the earlier failures did not cut
  // the reception short.
  EXPECT_TRUE(contient(f.appels.back(), "mises_a_jour"));
  // Several services failed and the error field holds one text: the unlocking's error, shown after
  // those of the mail.
  EXPECT_EQ(ligne_erreur(), w("Erreur dans le déverrouillage des lots"_w1252));
}

TEST_F(CommandesLots, end_of_sending_by_how_the_transmission_ended) {
  // The transmission's error text, in the file from which the last part of this test expects it
  // back.
  ecrire_fichier(dossier_ / "Erreurs.par", "[Transmission]\r\nCode=554\r\nMessage=Refus SMTP\r\n");
  struct Cas {
    const char* param;
    bool envois;
    const char* ligne_erreur;
    const char* boite;
  };
  // The parameter tells how the transmission ended: empty for success, "A" for an interruption,
  // which also warns in a box, and "E" for an error, shown on the status line.
  const Cas cas[] = {
      {"", true, "", ""},
      {"A", false, "Erreur de télétransmission"_w1252.c_str(),
       "Avertissement|La télétransmission a été interrompue prématurément"_w1252.c_str()},
      {"E", false, "Erreur de télétransmission"_w1252.c_str(), ""},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.param);
    f.appels.clear();
    AfficherChampPanneau(0, 3, "");
    const std::size_t avant = coquille_.dialogues().size();
    Retour_ReinitialiserPourTests();
    for (const fs::path d : {dossier_ / "FSE", dossier_ / "Lots"})
      ecrire_fichier(d / "Lock", "POSTE1");  // this workstation's, left by the transmission
    // 0xA01 is bit 0, sending (0x200) and the end of sending (0x800). The host's answer is "1" in
    // the three cases, so it marks the end and not the success.
    Mode_KOB = 0xA01;
    std::strcpy(szParam_KOB, k.param);
    lancer(93);
    EXPECT_EQ(f.appels.size() == 1 && f.appels[0] == "envois", k.envois);
    EXPECT_EQ(verrous_libres(), k.envois) << "a successful sending releases the locks";
    EXPECT_EQ(ligne_erreur(), k.ligne_erreur);
    const auto d = coquille_.dialogues();
    if (*k.boite != '\0') {
      ASSERT_GT(d.size(), avant);
      EXPECT_EQ(d.back().titre + "|" + d.back().texte, k.boite);
    }
    EXPECT_STREQ(Retour_DernierResultat(), "1");
    EXPECT_EQ(Mode_KOB, 0u);
  }
  // After 'E', the reception's answer carries the transmission's error text.
  // A failed transfer records its reception's date but unlocks no batch.
  Retour_ReinitialiserPourTests();
  f.appels.clear();
  Mode_KOB = 0x1401;
  std::strcpy(szParam_KOB, "E");
  lancer(94);
  // 'R' followed by the Message value written to Erreurs.par above.
  EXPECT_STREQ(Retour_DernierResultat(), "RRefus SMTP");
  EXPECT_EQ(f.appels, (std::vector<std::string>{"envois", "date_reception", "mises_a_jour"}));
}

// When the transfer's error keys tell an error, each follow-up stops on "Erreur de
// télétransmission": nothing of the sending or the reception is processed, its mode bits are
// cleared and its answer is given.
TEST_F(CommandesLots, the_follow_ups_stop_on_the_transfers_errors) {
  struct Cas {
    CodeCommande code;
    uint64_t mode;
    // Each mode holds bit 0, the request bits and the end bit of its command: 0x800 for 93, 0x1000
    // for 94 and 0x2000 for 95.
    const char* reponse;
  } cas[] = {{93, 0xA01, "1"}, {94, 0x1601, "R"}, {95, 0x2601, "2"}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.code);
    f = Faux{};
    f.erreurs_transfert = 1;
    Retour_ReinitialiserPourTests();
    AfficherChampPanneau(0, 3, "");
    Mode_KOB = k.mode;
    // An empty parameter is the successful ending of the test above, so the stop can come only
    // from the transfer's error keys.
    szParam_KOB[0] = '\0';
    lancer(k.code);
    // front() is evaluated only when the expectation fails, that is when the list has an entry.
    EXPECT_TRUE(f.appels.empty()) << f.appels.front();
    // The Windows-1252 bytes are written as escapes. Each one ends where it should because the
    // letters that follow, 'l' and 't', are not hexadecimal digits.
    EXPECT_EQ(ligne_erreur(), "Erreur de t\xE9l\xE9transmission");
    EXPECT_STREQ(Retour_DernierResultat(), k.reponse);
    EXPECT_EQ(Mode_KOB, 0u);
  }
  f = Faux{};
}

TEST_F(CommandesLots, history_letters_post_their_command_in_command_mode) {
  Messages_DefinirGestionnaire(enregistrer);
  struct Cas {
    CodeCommande historique;
    const char* param;
    int posee;  // 0: the window opens instead
  };
  // The second character matters for 'P' alone: "PX" posts 4109, while "PY" posts 109 like "P". A
  // letter unknown to one history opens its window, even when the other history knows it: 'Z'
  // exports for 100 and means nothing for 104.
  const Cas cas[] = {
      {100, "A", 9109}, {100, "B", 101},  {100, "C", 9108}, {100, "E", 103}, {100, "F", 8100},
      {100, "I", 7100}, {100, "N", 108},  {100, "O", 8109}, {100, "P", 109}, {100, "PX", 4109},
      {100, "PY", 109}, {100, "Q", 7109}, {100, "R", 102},  {100, "S", 105}, {100, "T", 110},
      {100, "X", 9100}, {100, "Y", 9100}, {100, "Z", 9100}, {100, "D", 0},   {100, "", 0},
      {104, "B", 9105}, {104, "C", 8108}, {104, "D", 148},  {104, "E", 107}, {104, "G", 143},
      {104, "R", 106},  {104, "X", 9104}, {104, "Y", 9104}, {104, "A", 0},   {104, "Z", 0},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(std::to_string(k.historique) + " " + k.param);
    const uint64_t bit = k.historique == 100 ? 0x20000 : 0x40000;
    g_postes.clear();
    f.appels.clear();
    Mode_KOB = 0x1 | bit;
    std::strcpy(szParam_KOB, k.param);
    KOB_Command(0, k.historique);
    TraiterMessagesPostes();
    EXPECT_EQ(g_postes, k.posee != 0 ? std::vector<int>{k.posee} : std::vector<int>{});
    EXPECT_EQ(f.appels.size(), k.posee != 0 ? 0u : 1u) << "the window opens without a letter";
    // The history's bit is served; a compaction gets bit 17, which it serves itself, so that
    // the host's compaction asks no question.
    const bool compactage = k.posee == 9108 || k.posee == 8108;
    // For 100 the history's own bit is 0x20000, the very bit a compaction needs, so "C" leaves it
    // set. For 104 the bit 0x40000 is cleared and 0x20000 is added.
    EXPECT_EQ(Mode_KOB & bit, compactage && bit == 0x20000 ? bit : 0u);
    EXPECT_EQ((Mode_KOB & 0x20000) != 0, compactage);
    // Checks the letter table directly against the same cases. The second character is read only
    // when there is a first one, since an empty parameter ends there.
    EXPECT_EQ(Historique_CommandeLettre(k.historique, static_cast<uint8_t>(k.param[0]),
                                        k.param[0] != 0 ? static_cast<uint8_t>(k.param[1]) : 0),
              k.posee);
    Mode_KOB = 0;
  }
  // Outside command mode, or without the history bit, the letter is not read.
  for (uint64_t mode : {uint64_t{0x20000}, uint64_t{0x1}}) {
    g_postes.clear();
    Mode_KOB = mode;
    std::strcpy(szParam_KOB, "PX");
    KOB_Command(0, 100);
    TraiterMessagesPostes();
    EXPECT_TRUE(g_postes.empty());
  }
}

// A host's history letter is answered once the command it posted has run, with the history's
// letter ('H' for the invoices', 'I' for the batches'), or with the error that command kept:
// never before the work, and never left unanswered.
std::vector<std::string> g_executes;
// Notes the answer as it stands just before the posted command runs, then runs it. "102 after []"
// proves that the host had received nothing by then.
void executer_et_noter(int64_t fenetre, int32_t code) {
  g_executes.push_back(std::to_string(code) + " after [" + Retour_DernierResultat() + "]");
  KOB_Command(fenetre, code);
}

TEST_F(CommandesLots, a_history_letter_is_answered_once_its_posted_command_has_run) {
  Messages_DefinirGestionnaire(executer_et_noter);
  Cache_Activer(1);
  struct Cas {
    CodeCommande historique;
    const char* param;
    int posee;
    const char* reponse;  // the answer's beginning
    std::string etat;     // the status line the posted command leaves, or the error answered
  };
  const Cas cas[] = {
      {100, "R", 102, "H", "Historique actualisé"_w1252.c_str()},
      {104, "R", 106, "I", "Historique actualisé"_w1252.c_str()},
      {104, "E", 107, "I", "Historique épuré"_w1252.c_str()},
      {100, "X", 9100, "E", "Carte CPS non lue"},  // no practitioner card: its error
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(std::to_string(k.historique) + k.param);
    g_executes.clear();
    Retour_ReinitialiserPourTests();
    AfficherChampPanneau(0, 2, "");
    // The export needs the card, and without it the command fails before doing any work. This is
    // the last case, so no later one misses the card.
    if (k.posee == 9100) Commande_LibererZone(ZonePS);  // the export then fails its guard
    Mode_KOB = 0x1 | (k.historique == 100 ? 0x20000 : 0x40000);
    std::strcpy(szParam_KOB, k.param);
    KOB_Command(0, k.historique);
    EXPECT_STREQ(Retour_DernierResultat(), "") << "nothing answered before the posted command runs";
    TraiterMessagesPostes();
    EXPECT_EQ(g_executes, std::vector<std::string>{std::to_string(k.posee) + " after []"});
    // Only the first character is compared, since an error's answer carries its text behind the
    // 'E'.
    EXPECT_EQ(std::string(Retour_DernierResultat()).substr(0, 1), k.reponse);
    if (k.reponse[0] == 'E')
      EXPECT_NE(std::string(Retour_DernierResultat()).find(k.etat), std::string::npos)
          << Retour_DernierResultat();
    else
      EXPECT_EQ(ligne_etat(), k.etat);
    EXPECT_EQ(Mode_KOB & 0x1, 0u) << "answered once: command mode is over";
    // A later command owes nothing: it does not answer the history's letter.
    Retour_ReinitialiserPourTests();
    // The same command again, this time asked directly by a host. A debt left over from the
    // history letter would show as an 'H' or an 'I' here.
    Mode_KOB = 0x1;
    KOB_Command(0, k.posee);
    EXPECT_NE(std::string(Retour_DernierResultat()).substr(0, 1), k.historique == 100 ? "H" : "I");
    Mode_KOB = 0;
  }
}

TEST_F(CommandesLots, history_windows_web_or_native_and_the_invoice_and_batch_histories_answer) {
  struct Cas {
    CodeCommande code;
    const char* version;  // VersionDialog, null when absent
    const char* fenetre;
  };
  // A missing VersionDialog key gives the web window just as "1" does, and "0" the native one. The
  // payments history, 109, shows its window but answers the host nothing.
  const Cas cas[] = {{100, nullptr, "web factures"}, {100, "0", "table factures"},
                     {104, "1", "web lots"},         {104, "0", "table lots"},
                     {109, "1", "web paiements"},    {109, "0", "table paiements"}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.fenetre);
    parametre("VersionDialog", k.version);
    f.appels.clear();
    AfficherChampPanneau(0, 2, "");
    Retour_ReinitialiserPourTests();
    Mode_KOB = 0x1;
    lancer(k.code);
    EXPECT_EQ(f.appels, (std::vector<std::string>{k.fenetre}));
    EXPECT_EQ(ligne_etat(), w("Historique édité"_w1252));
    EXPECT_STREQ(Retour_DernierResultat(), k.code == 104 ? "I" : k.code == 100 ? "H" : "");
    Mode_KOB = 0;
  }
  // A window that could not open is not reported as shown.
  CommandesLots_DefinirServices(ServicesCommandesLots{});
  AfficherChampPanneau(0, 2, "");
  lancer(100);
  EXPECT_EQ(ligne_etat(), "");
}

// The rebuilt listing is made in a window of its own, empty when the listing begins: the
// command's window is the trace's (a host's command runs on window 0), whose lines would be
// written into the cache ahead of the first entry.
TEST_F(CommandesLots, a_rebuilt_history_is_listed_in_an_empty_window_of_its_own) {
  Cache_Activer(1);
  for (const CodeCommande code : {102, 106}) {
    SCOPED_TRACE(code);
    f.fenetres_listage.clear();
    // Gives the trace window some text, so that a listing made there by mistake would not begin
    // empty.
    Fen_AjouterChaine(Fen_Trace(), "ligne de trace\n");
    lancer(code);
    ASSERT_EQ(f.fenetres_listage.size(), 1u);
    EXPECT_NE(f.fenetres_listage[0].first, Fen_Trace());
    EXPECT_LE(f.fenetres_listage[0].second, 1) << "an empty window (its length counts the end)";
  }
}

TEST_F(CommandesLots, history_caches_rebuilt_purges_and_exports) {
  Cache_Activer(1);
  struct Cas {
    CodeCommande code;
    const char* dossier;
    std::vector<std::string> appels;
    const char* fin;  // status line once every service succeeded ("" for none)
  };
  // The calls are compared in order. 108 first deletes definitively in the two "bak" folders and
  // then purges the live ones; the exports load their history before writing the CSV.
  const Cas cas[] = {
      {102, "FSE", {"lister FSE hif"}, "Historique actualisé"_w1252.c_str()},
      {106, "Lots", {"lister Lots hil"}, "Historique actualisé"_w1252.c_str()},
      {9102, "FSE", {"reconstruire FSE"}, "Historique actualisé"_w1252.c_str()},
      {103, "FSE", {"factures_acquittees", "purger FSE hif"}, "Historique épuré"_w1252.c_str()},
      {107, "Lots", {"lots_acquittes", "purger Lots hil"}, "Historique épuré"_w1252.c_str()},
      {108,
       "FSE",
       {"supprimer FSEbak hif", "supprimer Lotsbak hil", "purger FSE hif", "purger Lots hil"},
       "Historiques néttoyés"_w1252.c_str()},
      {9100, "FSE", {"factures FSE", "csv FSE"}, ""},
      {9104, "Lots", {"lots Lots", "csv Lots"}, ""},
      {4109, "FSE", {"paiements FSE", "csv FSE"}, ""},
  };
  parametre("Epure_acquitte", "O");
  for (const int echec : {0, 1}) {
    for (const Cas& k : cas) {
      SCOPED_TRACE(std::to_string(k.code) + " echec " + std::to_string(echec));
      const fs::path dossier = dossier_ / k.dossier;
      // Lays down an old cache and removes the validity marker for each case, so that what is
      // found afterwards is this command's doing.
      ecrire_fichier(dossier / "cache", "ancien");
      fs::remove(dossier / "cacheval");
      f.echec_services = echec;
      f.appels.clear();
      AfficherChampPanneau(0, 2, "");
      lancer(k.code);
      const std::string fin = k.fin;
      // With the services failing, a command may stop part of the way, so the list of calls is
      // compared only on success.
      if (echec == 0) {
        EXPECT_EQ(f.appels, k.appels);
        if (!fin.empty()) {
          EXPECT_EQ(ligne_etat(), fin);
        }
      } else if (!fin.empty()) {
        EXPECT_NE(ligne_etat(), fin) << "a failure never shows as done";
      }
      if (fin == w("Historique actualisé"_w1252)) {
        EXPECT_FALSE(existe(dossier / "cache")) << "the old cache deleted";
        // "cacheval" declares the cache valid, so it may appear only after a rebuild that
        // succeeded. The old cache is gone in both cases: a failed rebuild leaves none rather than
        // a stale one.
        EXPECT_EQ(existe(dossier / "cacheval"), echec == 0);
      }
    }
  }
  // The exports need the practitioner card.
  Commande_LibererZone(ZonePS);
  f.echec_services = 0;
  f.appels.clear();
  g.boites.clear();
  lancer(9100);
  EXPECT_TRUE(f.appels.empty());
  EXPECT_EQ(ligne_erreur(), "Il faut avoir lu la carte PS");
  EXPECT_EQ(g.boites.at(0), "Export d'historique|Carte CPS non lue");
}

// The batch-parameter harness over its seeds, so that every test run compiles and exercises it.
TEST(GrainesFuzz, commandes_lots_fuzz) {
  const std::string graines =
      thelvane::test::dossier_sources() + "/app/core/graines_fuzz/commandes_lots_fuzz";
  // The lower bound keeps the test from passing on an empty or misplaced seed folder, where no
  // seed would be run.
  EXPECT_GE(banc_fuzz::pour_chaque_graine(graines, commandes_lots_fuzz::exercer), 5u);
}

}  // namespace
