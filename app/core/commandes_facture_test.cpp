// The invoice commands driven through the dispatcher, with the invoice builder's services
// replaced by doubles and the card-system calls answered by the reader-peer route (each call
// recorded, its status taken from a list per function).
#include "commandes_facture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "code_porteur.h"
#include "configuration_demarrage.h"
#include "dates_nombres.h"
#include "commande_essai_test.h"
#include "eob_contextes.h"
#include "etat_cartes.h"
#include "kobosx_fonctions.h"
#include "textes_web.h"
#include "verrous.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;
using thelvane::test::zone_essai;

// What the doubles saw and what they answer.
struct Doubles {
  // SetUp replaces the whole struct once per test, so tests that loop over a table of cases clear
  // the records they compare at the start of each pass.
  std::vector<std::string> appels;                         // card-system calls, in order
  // A function with no entry, or whose queue has run out, answers 0. A test therefore queues just
  // the failures it wants: {0xFF21, 0} fails the first call, and from the second call on
  // everything succeeds.
  std::map<std::string, std::deque<uint16_t>> statuts;     // per function, popped per call
  std::vector<std::string> codes;                          // codes given to the CPS signature
  std::vector<std::string> services;                       // builder services called
  std::deque<std::string> desynchro;                       // invoices waiting for securing
  // Handed to the dispatcher by Facture_PreparerFormatage. It decides which card-system calls
  // follow the formatting: '2' stops after Formater, while '1' goes on to Chiffrer and SignerCPS.
  char mode = '1';
  // Result of Facture_PreparerFormatage. 0 lets the formatting start, and a non-zero value ends
  // the command before the first card-system call.
  int32_t preparer = 0;
  // Result of EcrireFSE, where the convention is reversed compared with the preparation: 1 means
  // the files were written, 0 that they could not be.
  int32_t ecrire = 1;
  // Sampled from inside a double while the command is running, because by the time the command
  // returns the lock is normally gone and can no longer be observed. It must be set back to false
  // between two runs of one test, or an earlier sample would pass for a new one.
  bool verrou_pendant = false;
  std::string verrou;                                      // the lock file's path
  const char* code_saisi = nullptr;                        // null: the dialog is cancelled
  std::vector<uint8_t> droits_lus;                         // the rights a re-read gives
  std::string droits_facture;                              // the rights given to the data file
  std::string droits_frais, droits_precedents;             // what the AMC period copy was given
  // DateReference takes one date per call, so the first entry is what the command sees before the
  // evaluation and the second what it sees after. Two different dates simulate an invoice whose
  // reference date has moved.
  std::deque<std::string> dates_reference;                 // before and after the evaluation
  int32_t couverture = 0;
  int32_t droits_adri = 0;
  std::string modele;                                      // the template name to save
  uint16_t signature_distante = 0;
  std::string empreinte;                                   // the hashes given to the service
  std::string signatures_inserees;                         // the zone given to AjouterSignature
};
Doubles d;

// Records the call before looking for a status, so a call that is made to fail still appears in
// the sequence the tests compare. Each queued status serves once, and an empty queue means
// success.
uint16_t statut(const char* fonction) {
  d.appels.push_back(fonction);
  auto& file = d.statuts[fonction];
  if (file.empty()) return 0;
  const uint16_t s = file.front();
  file.pop_front();
  return s;
}
// Gives the caller a malloc'd copy and keeps no pointer to it, so releasing it is up to the
// receiver. An empty zone still gets a one-byte block, since malloc(0) may return null and would
// then look like a missing output.
uint16_t copie(const uint8_t* zone, uint64_t longueur, uint8_t** sortie, uint64_t* taille) {
  *sortie = static_cast<uint8_t*>(std::malloc(longueur == 0 ? 1 : longueur));
  if (longueur != 0) std::memcpy(*sortie, zone, longueur);
  *taille = longueur;
  return 0;
}
// The doubled transformations echo their input, so the zone passes unchanged from one step to the
// next. The output is filled before the status is taken, which means a failing call also leaves an
// allocated zone behind.
uint16_t formater(char, char, char, const uint8_t* z, uint64_t n, uint8_t** s, uint64_t* t) {
  copie(z, n, s, t);
  return statut("Formater");
}
uint16_t chiffrer(const uint8_t* z, uint64_t n, uint8_t** s, uint64_t* t) {
  copie(z, n, s, t);
  return statut("Chiffrer");
}
uint16_t signer_orbile(const char*, const uint8_t* z, uint64_t n, uint8_t** s, uint64_t* t) {
  copie(z, n, s, t);
  return statut("SignerOrbile");
}
// Keeps the code received at each signature, with null recorded as an empty string. The resulting
// list shows whether a second attempt really carried the code typed in the dialog.
uint16_t signer_cps(const char*, const char*, const char* code, char, const uint8_t* z, uint64_t n,
                    uint8_t** s, uint64_t* t) {
  d.codes.push_back(code != nullptr ? code : "");
  copie(z, n, s, t);
  return statut("SignerCPS");
}
// Does not go through statut() because the recorded text and the queue key differ: the text holds
// the date and whether a code was given, as in "LireDroits 20240305 code", while the statuses stay
// under the plain key "LireDroits". The code itself is left out of the record.
uint16_t lire_droits(const char*, const char*, const char* code, const char* date, uint8_t** s,
                     uint64_t* t) {
  d.appels.push_back(std::string("LireDroits ") + date + (code != nullptr && code[0] != '\0' ? " code" : ""));
  copie(d.droits_lus.data(), d.droits_lus.size(), s, t);
  auto& file = d.statuts["LireDroits"];
  if (file.empty()) return 0;
  const uint16_t r = file.front();
  file.pop_front();
  return r;
}
// The serial number is part of the recorded name, so a call for S123 appears as "Hash S123". A
// status meant for this function has to be queued under that full name.
uint16_t empreinte(const char* serie, const uint8_t* z, uint64_t n, uint8_t** s, uint64_t* t) {
  copie(z, n, s, t);
  return statut((std::string("Hash ") + serie).c_str());
}
// Keeps the zone it was given, so a test can tell whether the signatures came from the remote
// service's zone or from the invoice. A null zone is recorded as empty, its length being ignored.
uint16_t ajouter_signature(const uint8_t* z, uint64_t n, uint8_t** s, uint64_t* t) {
  d.signatures_inserees.assign(reinterpret_cast<const char*>(z), z != nullptr ? n : 0);
  copie(z, n, s, t);
  return statut("AjouterSignature");
}
// Resolves a card-system function by name. Each static_cast to the declared function type makes
// the compiler check the double's signature, which the reinterpret_cast to void* would otherwise
// hide. A name that is not listed gives null.
void* route(const char* nom) {
  const std::string n = nom;
  if (n == "KOB_CalculerHashFactureAssure")
    return reinterpret_cast<void*>(static_cast<KOB_CalculerHashFactureAssure_t>(empreinte));
  if (n == "KOB_AjouterSignatureAssureFacture")
    return reinterpret_cast<void*>(static_cast<KOB_ZoneVersZone_t>(ajouter_signature));
  if (n == "KOB_LireDroitsOrbile") return reinterpret_cast<void*>(static_cast<KOB_LireDroitsOrbile_t>(lire_droits));
  if (n == "KOB_FormaterFactures") return reinterpret_cast<void*>(static_cast<KOB_FormaterFactures_t>(formater));
  if (n == "KOB_ChiffrerFacture") return reinterpret_cast<void*>(static_cast<KOB_ZoneVersZone_t>(chiffrer));
  if (n == "KOB_SignerFactureOrbile")
    return reinterpret_cast<void*>(static_cast<KOB_SignerFactureOrbile_t>(signer_orbile));
  if (n == "KOB_SignerFactureCPS") return reinterpret_cast<void*>(static_cast<KOB_SignerFactureCPS_t>(signer_cps));
  return nullptr;
}

// Looks for the lock file on disk at the moment of the call. d.verrou has to follow the invoice
// folder: a test that changes that folder in the profile must change the path too, or this looks
// in the wrong place.
bool verrou_pose() { return thelvane::test::existe(d.verrou); }

// Frees what the zone held, then gives it a new block of at least `capacite` bytes. With the
// default 0 the block fits the content exactly, while 0x10000 leaves an invoice room to grow. The
// function returns void because ASSERT_EQ needs it; a failed allocation leaves this helper, not
// the test that called it.
void remplir(ZoneGroupes& zone, const std::vector<uint8_t>& octets, uint64_t capacite = 0) {
  Commande_LibererZone(zone);
  const uint64_t c = std::max<uint64_t>(capacite, octets.size());
  void* z = nullptr;
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, c), 0);
  std::memcpy(z, octets.data(), octets.size());
  zone = ZoneGroupes{static_cast<uint8_t*>(z), c, octets.size(), 1};
}

// A minimal invoice with a single act, group 1600 being the one the act commands count. The host
// answers expected below end in 000000123, which is the 123 of group 1110 padded to nine digits.
const std::vector<uint8_t> kFacture = zone_essai({{1110, {"123"}}, {1600, {"1"}}, {1601, {"C"}}});

// Builds a complete table in which the services succeed. A test that needs another behaviour takes
// a copy, replaces one or two members and installs the copy. The lambdas capture nothing, so what
// they record and what they answer goes through the global `d`.
ServicesCommandesFacture doubles() {
  ServicesCommandesFacture s;
  // Stands for a definition that worked: it leaves a one-act invoice in ZoneFacture and returns 0.
  // The table of installer_definition_refusee returns 1 instead and fills nothing.
  s.Facture_Definir = [](int64_t, int32_t, const char*, const ZoneGroupes&, const ZoneGroupes&,
                         const ZoneGroupes&) {
    d.services.push_back("Facture_Definir");
    remplir(ZoneFacture, kFacture, 0x10000);
    return 0;
  };
  // Clears the entry bit 0x10 as a completed entry would. From a request of 0x50 the bit 0x40 is
  // left, and the command goes on to the formatting.
  s.Facture_SaisirActes = [](int64_t, const char*, const ZoneGroupes&, const ZoneGroupes&) {
    d.services.push_back("Facture_SaisirActes");
    Mode_KOB &= ~uint64_t{0x10};
    return 0;
  };
  // Notes whether the lock is held at this point, then supplies what the securing loop works on:
  // two reader names, a nature, the mode chosen by the test and a small malloc'd zone. The zone is
  // handed out even when d.preparer reports a failure.
  s.Facture_PreparerFormatage = [](int32_t, int64_t, char* ps, char* lecteur, char* nature, char* mode,
                                   uint8_t** entree, uint64_t* taille) {
    d.verrou_pendant = verrou_pose();
    std::strcpy(ps, "LecteurPS");
    std::strcpy(lecteur, "LecteurVitale");
    *nature = 'F';
    *mode = d.mode;
    const auto z = zone_essai({{150, {"FSE"}}});
    copie(z.data(), z.size(), entree, taille);
    return d.preparer;
  };
  s.EcrireFSE = [](int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
    d.services.push_back("EcrireFSE");
    return d.ecrire;
  };
  s.FichierDonnees_EcrireBlocCarte = [](int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) { return 1; };
  s.FichierDonnees_EcrireBlocKOB = [](int64_t, const uint8_t*, uint64_t) {
    d.services.push_back("EcrireBlocKOB");
    return 1;
  };
  s.FichierDonnees_Restaurer = [](int64_t, int64_t, const uint8_t*, uint64_t) {
    d.services.push_back("Restaurer");
    return 1;
  };
  // The counterpart of Facture_PreparerFormatage for an invoice that is already formatted and
  // waits for its signature. It samples the lock in the same way, so the securing commands can be
  // checked for it too.
  s.Securisation_TrouverFactureEnAttente = [](int32_t, int64_t, char* ps, char* lecteur, char* situation,
                                              char* numero, uint8_t** entree, uint64_t* taille) {
    d.verrou_pendant = verrou_pose();
    std::strcpy(ps, "LecteurPS");
    std::strcpy(lecteur, "LecteurVitale");
    *situation = '1';
    std::strcpy(numero, "123456789");
    const auto z = zone_essai({{150, {"FSE"}}});
    copie(z.data(), z.size(), entree, taille);
    return 0;
  };
  s.Securisation_EcrireFactureSignee = [](int64_t, int64_t, int64_t, const uint8_t*, uint64_t) {
    d.services.push_back("EcrireFactureSignee");
    return 1;
  };
  // Hands out one waiting invoice per call and removes it from the queue, then answers 0 once the
  // queue is empty. What remains in d.desynchro after a batch is therefore what the batch did not
  // reach.
  s.Securisation_FactureDesynchroSuivante = [](char* id, std::size_t taille) {
    if (d.desynchro.empty()) return 0;
    std::snprintf(id, taille, "%s", d.desynchro.front().c_str());
    d.desynchro.pop_front();
    return 1;
  };
  // The date set here is the one the rights re-read is expected to use, and it comes back in the
  // recorded call "LireDroits 20240305". Both reader names are left empty.
  s.DefinirDateLecture = [](int32_t, char* ps, char* lecteur, char* date, int32_t) {
    ps[0] = lecteur[0] = '\0';
    std::strcpy(date, "20240305");
    return 0;
  };
  s.DateReference = [](char* date) { std::strcpy(date, "20240305"); };
  s.EffacerDateLecture = [] { d.services.push_back("EffacerDateLecture"); };
  s.ADR_Present = [] { return 0; };
  s.LPP_ControlerFacture = [](int64_t, const uint8_t*, uint64_t) { return 0; };
  // The invoice's act dates need no re-read: the rights checks are skipped.
  s.Facture_EvaluerDateReference = [](int64_t, const uint8_t*, uint64_t, int32_t* r) {
    *r = 0;
    // With *r at 0 and a result of 1, the default table keeps the rights checks out of most tests.
    // The tests about the re-read set *r to 1 and return 0 to reach them.
    return 1;
  };
  s.Facture_LireNumero = nullptr;
  return s;
}

// Replaces the code dialog. A null d.code_saisi answers 0 and leaves *valeur untouched, as a
// cancelled dialog does; otherwise the text is converted to a number, "4321" giving 4321.
int32_t saisie(const DialogueCodePorteur&, int32_t* valeur) {
  if (d.code_saisi == nullptr) return 0;
  *valeur = std::atoi(d.code_saisi);
  return 1;
}

// Fixture that runs the commands through the dispatcher with three parts replaced: the builder
// services, the card-system routes and the code dialog. Those replacements are global, so the
// previous ones are kept in the members and put back at the end. A test starts with both cards
// read and real, no invoice, and an existing invoice folder.
class CommandesFactureEssai : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    // Has to come before the doubles are used, so that no status, date or record of the previous
    // test is left. The lock path is part of the struct and is filled in again below.
    d = Doubles{};
    CommandesFacture_ReinitialiserPourTests();
    avant_ = CommandesFacture_DefinirServices(doubles());
    avant_routes_ = Pont_DefinirRoutesDistantes(RoutesDistantes{nullptr, route});
    avant_saisie_ = CodePorteur_DefinirSaisie(saisie);
    CommandesFacture_Installer();
    WritePrivateProfileString("KORUM-Orbile", "Accept_APIKW", "O", Chemin_ProfilPrincipal());
    parametre("Lock_identificateur", "POSTE1");
    const std::string fse = dossier_ / "FSE";
    // The folder must exist and be named in the profile, because the workspace lock is a file
    // created inside it.
    thelvane::test::creer_dossiers(fse);
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", fse.c_str(), Chemin_ProfilPrincipal());
    d.verrou = fse + "/Lock";
    remplir(ZonePS, zone_essai({{1, {"PS"}}, {2, {"1", "x"}}}));
    patient();
    // Act entry refuses cards that were not really read, so both flags are raised here and the
    // tests about refusals lower one of them.
    CartePSReelle = CartePatientReelle = 1;
  }
  // Releases the four zones, then puts the replacements back in the reverse order of SetUp. The
  // base class comes last because it was set up first.
  void TearDown() override {
    for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient, &ZoneFacture})
      Commande_LibererZone(*z);
    CodePorteur_DefinirSaisie(avant_saisie_);
    Pont_DefinirRoutesDistantes(avant_routes_);
    CommandesFacture_DefinirServices(avant_);
    CommandesFacture_ReinitialiserPourTests();
    CommandeEssai::TearDown();
  }

  // The patient zones of a patient card read (a formatted invoice frees them).
  void patient() {
    remplir(ZoneCartePatient, zone_essai({{4, {"Patient"}}}));
    remplir(ZoneDroitsPatient, zone_essai({{101, {"Droits"}}}));
  }

  // Runs the command as a host program would (command mode with the letter's bits), the posted
  // commands included; answers the result.
  std::string executer(CodeCommande code, uint64_t bits, const char* parametre = "") {
    // Sets the mode and the parameter afresh, since a command consumes both. The posted messages
    // must be drained before reading the result, because act entry started by a template is
    // posted, not called. The result is the last one kept: a test that has to prove this very
    // command answered resets it first with Retour_ReinitialiserPourTests.
    Mode_KOB = kModeCommandeHote | bits;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre);
    KOB_Command(0, code);
    TraiterMessagesPostes();
    return Retour_DernierResultat();
  }
  std::string boites() const {
    std::string t;
    for (const auto& b : g.boites) t += b + "\n";
    return t;
  }
  // Joins the trace window and the journal, so that a search for something that must not be traced
  // covers both outputs at once.
  std::string traces() const {
    std::string t;
    for (const auto& l : g.sortie) t += l + "\n";
    for (const auto& e : g.journal) t += e.texte + e.suite + "\n";
    return t;
  }

  // What the three Definir calls returned in SetUp, kept for TearDown.
  ServicesCommandesFacture avant_;
  RoutesDistantes avant_routes_;
  SaisieCodePorteur_Fonction avant_saisie_ = nullptr;
};

using Appels = std::vector<std::string>;

// The tables of cases hold UTF-8 texts; the application's are Windows-1252 (for these accented
// letters, the same bytes as Latin-1).
std::string w(const char* utf8) { return Web_Utf8VersLatin1(utf8); }

TEST_F(CommandesFactureEssai, act_entry_then_formatting_answers_the_invoice_number_by_securing_mode) {
  // 0x50 is act entry (0x10) followed by formatting (0x40). 0x70 adds the complete mode (0x20),
  // which changes the first letter of the answer from '@' to 'A' while the number stays the same.
  struct Cas {
    char mode;
    uint64_t bits;
    const char* resultat;
    Appels appels;
  };
  // The mode selects the steps after Formater: '2' has none, '1' and '5' encrypt and sign with
  // SignerCPS, '3' puts SignerOrbile before SignerCPS, and '4' stops at SignerOrbile. The vectors
  // are compared in order, so a swapped signature fails as well as a missing one.
  const Cas cas[] = {
      {'1', 0x50, "@_000000123", {"Formater", "Chiffrer", "SignerCPS"}},
      {'2', 0x50, "@_000000123", {"Formater"}},
      {'3', 0x50, "@_000000123", {"Formater", "Chiffrer", "SignerOrbile", "SignerCPS"}},
      {'4', 0x50, "@_000000123", {"Formater", "Chiffrer", "SignerOrbile"}},
      {'5', 0x70, "A_000000123", {"Formater", "Chiffrer", "SignerCPS"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.mode);
    d.appels.clear();
    d.services.clear();
    d.verrou_pendant = false;
    d.mode = c.mode;
    // The invoice formatted by the previous case freed the patient zones, and without new ones act
    // entry would answer that the card was not read.
    patient();
    EXPECT_EQ(executer(61, c.bits), c.resultat) << boites();
    EXPECT_EQ(d.appels, c.appels);
    EXPECT_EQ(d.services, (Appels{"Facture_Definir", "Facture_SaisirActes", "EcrireFSE",
                                  "EffacerDateLecture", "EcrireBlocKOB"}));
    EXPECT_TRUE(d.verrou_pendant) << "the invoice is formatted under the workspace lock";
    EXPECT_FALSE(verrou_pose());
    EXPECT_EQ(ZoneFacture.capacite, 0u);
    EXPECT_EQ(ZoneCartePatient.utilise, 0u) << "the next invoice needs a new patient read";
    EXPECT_EQ(coquille_.champ(2), "Facture formatée, c'est fini"_w1252.c_str());
    EXPECT_EQ(coquille_.etat(70), std::make_pair(1, 2));
    EXPECT_EQ(Mode_KOB, 0u);
  }
}

TEST_F(CommandesFactureEssai, formatting_without_an_invoice_asks_for_acts_and_clears_the_invoice_fields) {
  // The field is given an old value first; otherwise finding it empty afterwards would prove
  // nothing about the command clearing it.
  AfficherChampPanneau(0, 71, "ancienne");
  EXPECT_EQ(executer(64, 0x50), "EErreur de définition des actes"_w1252.c_str());
  EXPECT_EQ(coquille_.champ(3), "Il faut préparer des actes"_w1252.c_str());
  EXPECT_EQ(coquille_.champ(71), "");
  EXPECT_TRUE(d.appels.empty());
}

TEST_F(CommandesFactureEssai, the_certificate_warning_shows_once_a_day_and_the_invoice_goes_on) {
  for (int fois = 0; fois < 2; ++fois) {
    // The same warning is queued for both passes. The second invoice must go through to
    // EcrireBlocKOB like the first, yet the two runs together may show a single message box.
    d.statuts["Chiffrer"] = {0xFE20};
    Mode_KOB = 0x50;
    szParam_KOB[0] = '\0';
    KOB_Command(0, 61);
    TraiterMessagesPostes();
    EXPECT_EQ(d.services.back(), "EcrireBlocKOB") << "a warning counts as a success";
    patient();
  }
  int avertissements = 0;
  for (const auto& b : g.boites)
    avertissements += b.find("certificats de chiffrement") != std::string::npos ? 1 : 0;
  EXPECT_EQ(avertissements, 1) << boites();
}

TEST_F(CommandesFactureEssai, a_missing_code_is_asked_and_the_loop_runs_again_never_tracing_the_code) {
  // The first signature asks for the code and the second succeeds. The whole loop starts again, so
  // Formater and Chiffrer are expected twice, and the signature receives first an empty code, then
  // the one typed.
  d.statuts["SignerCPS"] = {0xFF21, 0};
  d.code_saisi = "4321";
  EXPECT_EQ(executer(61, 0x50), "@_000000123");
  EXPECT_EQ(d.appels, (Appels{"Formater", "Chiffrer", "SignerCPS", "Formater", "Chiffrer", "SignerCPS"}));
  EXPECT_EQ(d.codes, (std::vector<std::string>{"", "4321"}));
  EXPECT_EQ(traces().find("4321"), std::string::npos);
  EXPECT_NE(traces().find("Code porteur : ****"), std::string::npos);
  EXPECT_EQ(CodePorteurCPS[0], '\0') << "the code is wiped after the signature";
}

TEST_F(CommandesFactureEssai, an_empty_code_ends_on_the_error_path_with_the_lock_released) {
  // d.code_saisi is still null, so the dialog opened by 0xFF21 is cancelled. There must be no
  // second attempt: three calls are recorded, then the data file is restored and the error
  // answered.
  d.statuts["SignerCPS"] = {0xFF21};
  const std::string r = executer(61, 0x50);
  EXPECT_EQ(r.substr(0, 1), "E");
  EXPECT_EQ(d.appels, (Appels{"Formater", "Chiffrer", "SignerCPS"}));
  EXPECT_EQ(d.services.back(), "Restaurer");
  EXPECT_EQ(coquille_.champ(3), "Erreur formatage Facture, vérifiez et recommencez"_w1252.c_str());
  EXPECT_EQ(coquille_.etat(70), std::make_pair(2, 2));
  EXPECT_FALSE(verrou_pose());
  EXPECT_EQ(ZoneFacture.capacite, 0u);
}

TEST_F(CommandesFactureEssai, errors_after_the_loop_by_status) {
  // Each row is a final status of the CPS signature and the status line it must lead to. 0xF015
  // appears twice because its text depends on the mode: with 0x10 it tells the user to check the
  // Orbile card, with 0x50 it is the general text.
  struct Cas {
    uint16_t statut;
    uint64_t bits;
    const char* etat;
    bool restaure;
  };
  const Cas cas[] = {
      // Every failure after the loop takes the data file's card block back: no invoice was written.
      {0xF001, 0x10, "Erreur formatage Facture, vérifiez et recommencez", true},
      {0xF015, 0x10, "Erreur formatage Facture, vérifiez la carte Orbile et recommencez", true},
      {0xF015, 0x50, "Erreur formatage Facture, vérifiez et recommencez", true},
      {0xF006, 0x10, "Erreur formatage Facture, vérifiez et recommencez", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.statut);
    d.services.clear();
    g.boites.clear();
    d.statuts["SignerCPS"] = {c.statut};
    // The previous case ended with its invoice freed, so a new one is installed before command 64,
    // which formats without going through act entry.
    remplir(ZoneFacture, kFacture, 0x10000);
    Mode_KOB = c.bits;
    szParam_KOB[0] = '\0';
    KOB_Command(0, 64);
    EXPECT_EQ(coquille_.champ(3), w(c.etat));
    EXPECT_EQ(!d.services.empty() && d.services.back() == "Restaurer", c.restaure);
    // The message about the desynchronised mode must appear for 0xF006 and for no other row, which
    // is why the comparison is between two conditions.
    EXPECT_EQ(boites().find("mode désynchronisé"_w1252.c_str()) != std::string::npos, c.statut == 0xF006);
    EXPECT_FALSE(verrou_pose());
  }
}

TEST_F(CommandesFactureEssai, files_that_cannot_be_written_are_not_answered_as_done) {
  d.ecrire = 0;
  EXPECT_EQ(executer(61, 0x50), "EEcriture Facture impossible");
}

TEST_F(CommandesFactureEssai, a_failed_preparation_answers_without_number_and_releases_the_lock) {
  d.preparer = 1;
  // The 'A' comes from the complete mode bit in 0x70 and the 'S' repeats the simulation parameter.
  // No number follows, since the invoice was not formatted.
  EXPECT_EQ(executer(61, 0x70, "S"), "AS");
  EXPECT_TRUE(d.appels.empty());
  EXPECT_FALSE(verrou_pose());
  EXPECT_EQ(coquille_.etat(70), std::make_pair(2, 2));
}

TEST_F(CommandesFactureEssai, deleting_the_last_act_does_nothing_else_and_answers_tilde) {
  // Two acts are installed. After "/Z" the second must be gone and the first still there, and the
  // empty service list shows that neither definition nor entry was started.
  remplir(ZoneFacture, zone_essai({{1110, {"1"}}, {1600, {"1"}}, {1600, {"2"}}}), 0x10000);
  EXPECT_EQ(executer(61, 0x10, "/Z"), "~");
  EXPECT_EQ(KOB_Struct_exists(1600, 2, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  EXPECT_EQ(KOB_Struct_exists(1600, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  EXPECT_TRUE(d.services.empty());
}

TEST_F(CommandesFactureEssai, act_entry_refuses_missing_or_unreal_cards) {
  struct Cas {
    const char* nom;
    // A plain function pointer, which the lambdas of the table convert to because they capture
    // nothing.
    void (*preparer)();
    const char* resultat;
  };
  const Cas cas[] = {
      {"no CPS", [] { Commande_LibererZone(ZonePS); }, "ECarte CPS non lue"},
      {"no patient", [] { Commande_LibererZone(ZoneDroitsPatient); }, "ECarte Orbile réelle non lue"},
      {"CPS from a file", [] { CartePSReelle = 0; }, "ECarte CPS réelle non lue"},
      {"patient from a file", [] { CartePatientReelle = 0; }, "ECarte Orbile réelle non lue"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case starts again from two valid, real cards and then spoils one thing, so the refusal
    // can be put down to that one change.
    remplir(ZonePS, zone_essai({{1, {"PS"}}}));
    patient();
    CartePSReelle = CartePatientReelle = 1;
    c.preparer();
    EXPECT_EQ(executer(61, 0x10), w(c.resultat));
    EXPECT_EQ(coquille_.champ(3), "Il faut lire les deux cartes");
    EXPECT_TRUE(d.services.empty());
  }
}

// An invoice definition that fails, noting whether the invoice lock was held while it ran.
void installer_definition_refusee() {
  // The refusing double adds nothing to d.services, unlike the one it replaces. A list that is
  // still empty afterwards shows that no later service ran.
  ServicesCommandesFacture s = doubles();
  s.Facture_Definir = [](int64_t, int32_t, const char*, const ZoneGroupes&, const ZoneGroupes&,
                         const ZoneGroupes&) {
    d.verrou_pendant = verrou_pose();
    return 1;
  };
  CommandesFacture_DefinirServices(s);
}

TEST_F(CommandesFactureEssai, an_invoice_that_cannot_be_defined_answers_the_host_an_error_and_leaves_no_lock) {
  installer_definition_refusee();
  // Clears the kept result, so the error read below can come from this command and not from an
  // earlier one.
  Retour_ReinitialiserPourTests();
  EXPECT_EQ(executer(61, 0x50), w("EErreur dans la création des actes"));
  EXPECT_TRUE(d.verrou_pendant);
  EXPECT_FALSE(verrou_pose());
  EXPECT_EQ(coquille_.champ(3), w("Erreur dans la création des actes"));
  EXPECT_EQ(coquille_.etat(70), std::make_pair(2, 2));
  EXPECT_TRUE(d.services.empty()) << "no act entry, no formatting";
}

// A per-practitioner invoice folder ("…/#") is locked in the practitioner's own folder, the one
// the batch commands lock, and the lock is lifted when the invoice is ended.
TEST_F(CommandesFactureEssai, the_lock_of_a_per_practitioner_folder_is_taken_in_that_folder) {
  const std::string fse = dossier_ / "FSE";
  thelvane::test::creer_dossiers(fse + "/12345678");
  // The '#' at the end of the folder is replaced by the practitioner's identifier, here 12345678.
  // The lock is expected in FSE/12345678, and the last check makes sure that no lock was left in a
  // folder literally named '#'.
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", (fse + "/#").c_str(),
                            Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  d.verrou = fse + "/12345678/Lock";
  installer_definition_refusee();
  executer(61, 0x50);
  EXPECT_TRUE(d.verrou_pendant);
  EXPECT_FALSE(verrou_pose());
  EXPECT_FALSE(thelvane::test::existe(fse + "/#/Lock"));
}

// Another workstation still holds the invoice folder at the end of the bounded wait: the
// invoice is refused rather than numbered without the lock, and that workstation's lock stays.
TEST_F(CommandesFactureEssai, an_invoice_folder_locked_by_another_workstation_refuses_the_invoice) {
  // The lock file names its holder. SetUp gave this workstation the identifier POSTE1, so a file
  // containing POSTE2 is somebody else's and must be waited for, not taken over.
  thelvane::test::ecrire_fichier(d.verrou, "POSTE2");
  // Shortens the wait from 1000 and 20000 to 10 and 50, so the test does not sit through the real
  // delay. The setting is global, hence the second call that puts the usual values back straight
  // after the command.
  Verrou_DefinirAttentePourTests(10, 50);
  const std::string resultat = executer(61, 0x50);
  Verrou_DefinirAttentePourTests(1000, 20000);
  EXPECT_EQ(resultat, w("ELe répertoire des factures est utilisé par un autre poste : la facture "
                        "n'est pas créée, recommencez dans un instant"));
  EXPECT_EQ(coquille_.champ(3), w("Verrou des factures non posé"));
  EXPECT_EQ(coquille_.etat(70), std::make_pair(2, 2));
  EXPECT_TRUE(d.services.empty()) << "the invoice is not defined, so not numbered";
  EXPECT_EQ(thelvane::test::lire_fichier(d.verrou), "POSTE2");
  // Once the other workstation lifted its lock, the invoice is made.
  std::remove(d.verrou.c_str());
  EXPECT_EQ(executer(61, 0x50), "@_000000123");
}

TEST_F(CommandesFactureEssai, a_degraded_mode_takes_a_patient_defined_from_a_file) {
  WritePrivateProfileString("FSE", "Type", "g", Chemin_ProfilPrincipal());
  // A patient defined from a file is refused in act_entry_refuses_missing_or_unreal_cards. Here
  // the operating mode "g" lets the same patient through, and the invoice is answered with its
  // number.
  CartePatientReelle = 0;
  d.mode = '2';
  EXPECT_EQ(executer(61, 0x50), "@_000000123");
}

TEST_F(CommandesFactureEssai, an_opposed_card_is_refused) {
  const std::string ob = dossier_ / "OB";
  thelvane::test::creer_dossiers(ob);
  // The list holds one card per line between #DEBUT and #FIN, with the serial number before the
  // comma. The serial 123456 written to the profile below matches its single entry, which is what
  // makes the card refused.
  thelvane::test::ecrire_fichier(ob + "/Oppositions.par",
                                 "Liste des OB en opposition\r\nVersion: 1.0\r\n#DEBUT\r\n123456,DUPONT\r\n#FIN\r\n");
  WritePrivateProfileString("Répertoires"_w1252.c_str(), "OB", ob.c_str(), Chemin_ProfilPrincipal());
  WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(), "123456",
                            Chemin_ProfilPrincipal());
  EXPECT_EQ(executer(61, 0x10),
            "ECarte Orbile en opposition : elle ne peut être utilisée en facturation"_w1252.c_str());
  EXPECT_EQ(coquille_.etat(20), std::make_pair(2, 2));
}

TEST_F(CommandesFactureEssai, securing_signs_the_waiting_invoice_under_the_lock_and_answers_equal) {
  // The first signature asks for the code and the second passes with it. EcrireFactureSignee is
  // expected once, so the failed attempt must write nothing.
  d.statuts["SignerCPS"] = {0xFF21, 0};
  d.code_saisi = "1234";
  EXPECT_EQ(executer(65, 0x40, "E"), "=");
  EXPECT_TRUE(d.verrou_pendant);
  EXPECT_FALSE(verrou_pose());
  EXPECT_EQ(d.codes, (std::vector<std::string>{"", "1234"}));
  EXPECT_EQ(d.services, (Appels{"EcrireFactureSignee"}));
  CartePSReelle = 0;
  EXPECT_EQ(executer(65, 0x40), "ECarte CPS réelle non lue"_w1252.c_str());
}

TEST_F(CommandesFactureEssai, batch_securing_loops_over_waiting_invoices_and_stops_at_a_failure) {
  d.desynchro = {"0000000001", "0000000002", "0000000003"};
  // The first invoice is signed and the second refused. The third is then still in the queue,
  // which the size of 1 checks. A code is made available on purpose: two empty codes show that the
  // batch did not open the dialog even though it would have been answered.
  d.statuts["SignerCPS"] = {0, 0xFF21};
  d.code_saisi = "1234";
  executer(66, 0x40);
  EXPECT_EQ(d.codes, (std::vector<std::string>{"", ""})) << "no code dialog in a batch";
  EXPECT_EQ(d.desynchro.size(), 1u) << "the failure stops the run";
  EXPECT_FALSE(verrou_pose());
  std::vector<std::string> lignes;
  for (const auto& e : g.journal)
    if (e.etiquette == "IDM_SECU_FSE_BATCH") lignes.push_back(e.texte + (e.suite.empty() ? "" : " " + e.suite));
  EXPECT_EQ(lignes, (std::vector<std::string>{"start", "loop", "loop fse 0000000001", "sign fse", "loop",
                                              "loop fse 0000000002", "sign fse", "end"}));
}

TEST_F(CommandesFactureEssai, a_host_formatting_request_is_redirected_by_its_letter) {
  struct Cas {
    char lettre;
    int code;
  };
  for (const Cas c : {Cas{'D', 66}, Cas{'X', 66}, Cas{'I', 66}, Cas{'E', 65}, Cas{'J', 65}, Cas{'T', 965}}) {
    g.journal.clear();
    const char p[2] = {c.lettre, '\0'};
    executer(64, 0x40, p);
    bool vu = false;
    // The comma closes the number and "id=" opens it, so looking for 65 matches neither 965 nor a
    // longer identifier that begins with 65.
    for (const auto& e : g.journal)
      vu = vu || e.texte.find("id=" + std::to_string(c.code) + ",") != std::string::npos;
    EXPECT_TRUE(vu) << c.lettre;
  }
}

TEST(FactureType, supplementary_codes_take_1_at_the_first_use_of_their_letter_and_2_afterwards) {
  FactureType_ReinitialiserCompteurs();
  // X is used twice, so X1 becomes 11 and X3 becomes 23. Y2 and Z5 are first uses and become 12
  // and 15. A4 starts with another letter and is copied as it is.
  EXPECT_EQ(FactureType_RecoderSupplements("X1+Y2+X3+A4+Z5"), "11+12+23+A4+15");
  EXPECT_EQ(FactureType_RecoderSupplements("Y6"), "26") << "the counters run across templates";
  FactureType_ReinitialiserCompteurs();
  // After the reset Y counts as a first use again. The empty elements between and after the '+'
  // signs are kept, so the positions in the list still match those of the acts.
  EXPECT_EQ(FactureType_RecoderSupplements("Y6++"), "16++");
}

TEST_F(CommandesFactureEssai, a_reduced_template_appends_only_the_act_keys) {
  const std::string modele = dossier_ / "Actes_Modele.par";
  thelvane::test::ecrire_fichier(modele,
                                 "[Prestation]\r\nCode=C\r\nQuantite=1\r\nAutre=z\r\n[MT]\r\nTop_MT=O\r\n"
                                 "Autre=y\r\n[Assurance]\r\nNature=10\r\n");
  const std::string actes = dossier_ / "Actes.par";
  // Actes.par already holds a code, which shows that the reduced copy adds to the list: V followed
  // by the template's C gives "V+C". Quantite had no value before and simply becomes "1".
  WritePrivateProfileString("Prestation", "Code", "V", actes.c_str());
  ASSERT_EQ(FactureType_CopierModele(modele.c_str(), actes.c_str(), 1), 1);
  auto cle = [&](const char* s, const char* c) { return Ini_LireCle(s, c, "", actes.c_str()); };
  EXPECT_EQ(cle("Prestation", "Code"), "V+C");
  EXPECT_EQ(cle("Prestation", "Quantite"), "1");
  EXPECT_EQ(cle("MT", "Top_MT"), "O");
  EXPECT_EQ(cle("Prestation", "Autre"), "");
  EXPECT_EQ(cle("Assurance", "Nature"), "");
  // Without the reduced option the whole template is merged, so Nature, which the first copy left
  // out, now reaches the file.
  ASSERT_EQ(FactureType_CopierModele(modele.c_str(), actes.c_str(), 0), 1);
  EXPECT_EQ(cle("Assurance", "Nature"), "10") << "the whole copy takes every key";
  EXPECT_EQ(FactureType_CopierModele((dossier_ / "absent.par").c_str(), actes.c_str(), 1), 0);
}

TEST_F(CommandesFactureEssai, a_template_prepares_actes_par_and_runs_act_entry_at_once) {
  const std::string types = dossier_ / "Types";
  thelvane::test::creer_dossiers(types);
  // C+V holds one '+', so two codes, which gives the "(2)" after the name. X1+X2 uses X twice and
  // becomes 11+22, the counters having restarted because there is no act yet. Nature 10 without an
  // Accident key brings up the accident question.
  thelvane::test::ecrire_fichier(types + "/Actes_Visite.par",
                                 "[Prestation]\r\nCode=C+V\r\nCode_suppl_CCAM=X1+X2\r\n"
                                 "[Assurance]\r\nNature=10\r\n");
  thelvane::test::ecrire_fichier(dossier_ / "Actes.par", "[Reference]\r\nEn_cours=7\r\nType=ancien\r\nVieux=1\r\n");
  thelvane::test::ecrire_fichier(dossier_ / "Patient.par", "[Remboursement]\r\nTiers_payant=O\r\n");
  // Static because the lambda that returns this path captures nothing and can reach it in no other
  // way.
  static std::string choisi;
  choisi = types + "/Actes_Visite.par";
  ServicesCommandesFacture s = doubles();
  s.FactureType_Choisir = [](int64_t, int64_t, const char*, char* chemin, std::size_t n) {
    std::snprintf(chemin, n, "%s", choisi.c_str());
  };
  s.Assurance_QuestionAccident = [](int64_t) { d.services.push_back("QuestionAccident"); };
  s.Facture_SaisirActes = [](int64_t, const char*, const ZoneGroupes&, const ZoneGroupes&) {
    d.services.push_back(std::string("Facture_SaisirActes ") + szParam_KOB);
    // Clears both the entry and the formatting bit, so the run ends after act entry and the list
    // of services stays short.
    Mode_KOB &= ~uint64_t{0x50};
    return 0;
  };
  CommandesFacture_DefinirServices(s);
  // The "S" given here does not reach act entry: the template command writes its own parameter.
  // 183 gives HVVVVVVV, Nature 10 turns the character at index 4 into H, and "/C" is added, hence
  // HVVVHVVV/C.
  executer(183, 0x100000, "S");
  const std::string actes = dossier_ / "Actes.par";
  auto cle = [&](const char* sec, const char* c) { return Ini_LireCle(sec, c, "", actes.c_str()); };
  EXPECT_EQ(cle("Reference", "Type"), "Actes_Visite.par (2)");
  EXPECT_EQ(cle("Reference", "En_cours"), "7");
  EXPECT_EQ(cle("Reference", "Vieux"), "") << "the old Actes.par is gone";
  EXPECT_EQ(cle("Prestation", "Code_suppl_CCAM"), "11+22");
  EXPECT_EQ(cle("Remboursement", "Tiers_payant"), "O");
  EXPECT_EQ(d.services, (Appels{"QuestionAccident", "Facture_Definir", "Facture_SaisirActes HVVVHVVV/C"}));
}

TEST_F(CommandesFactureEssai, no_template_chosen_is_reported_only_to_a_host_sub_command) {
  ServicesCommandesFacture s = doubles();
  s.FactureType_Choisir = [](int64_t, int64_t, const char*, char* chemin, std::size_t) { chemin[0] = '\0'; };
  CommandesFacture_DefinirServices(s);
  // The error needs both the host mode and the bit 0x100000. The second run has neither, and a
  // user who closes the choice without a template must not get a message box.
  EXPECT_EQ(executer(172, 0x100000), "EFacture type non sélectionnée"_w1252.c_str());
  g.boites.clear();
  Mode_KOB = 0;
  KOB_Command(0, 172);
  EXPECT_TRUE(g.boites.empty()) << boites();
}

TEST_F(CommandesFactureEssai, invoice_management_answers_by_letter) {
  ServicesCommandesFacture s = doubles();
  s.Compteur_FSE_Lire = [](char* n, const char*) {
    std::strcpy(n, "000000042");
    return 1;
  };
  s.Facture_Valider = [](int64_t, const char* id) { return std::strcmp(id, "0000000001") == 0 ? 1 : 0; };
  CommandesFacture_DefinirServices(s);
  // The first letter of the parameter is the action and the rest its argument. 'C' answers '%'
  // followed by the counter, 'V' with an accepted identifier answers '%' alone, and a letter that
  // is not known answers an error.
  EXPECT_EQ(executer(122, 0x40000000, "C"), "%000000042");
  EXPECT_EQ(executer(122, 0x40000000, "V0000000001"), "%");
  EXPECT_EQ(coquille_.champ(2), "Facture validée..."_w1252.c_str());
  EXPECT_EQ(executer(122, 0x40000000, "V0000000002"), "EImpossible de relire cette Facture pour la valider");
  EXPECT_EQ(executer(122, 0x40000000, "Q"), "ECommande inconnue");
  // Even reading the counter, which succeeded above, is refused once the CPS zone is empty, so the
  // card check comes before the letter is looked at.
  Commande_LibererZone(ZonePS);
  EXPECT_EQ(executer(122, 0x40000000, "C"), "ECarte CPS non lue");
}

}  // namespace

namespace {

TEST_F(CommandesFactureEssai, the_rights_are_checked_and_re_read_at_the_reference_date_before_formatting) {
  // Each row changes one answer of an otherwise successful re-read. A refused card lights panel 20
  // when formatting was asked (0x40) but not during entry (0x10). In mode "T" the status 0x400
  // does not stop the invoice.
  struct Cas {
    const char* nom;
    const char* type;         // operating mode
    uint64_t bits;            // Mode_KOB (no command mode)
    uint16_t lecture;         // status of the re-read
    int32_t couverture;       // result of each coverage check
    int32_t droits_adri;      // result of the online-rights check
    const char* avant;        // reference date before the evaluation
    const char* erreur;       // status line error, "" when formatted
    std::pair<int32_t, int32_t> lumiere_patient;
  };
  const Cas cas[] = {
      {"re-read", "S", 0x40, 0, 0, 0, "20240305", "", {0, 0}},
      {"card refused, entry", "S", 0x10, 0xF011, 0, 0, "20240305",
       "Erreur relecture carte Orbile, vérifiez et recommencez", {0, 0}},
      {"card refused, formatting", "S", 0x40, 0xF011, 0, 0, "20240305",
       "Erreur relecture carte Orbile, vérifiez et recommencez", {2, 2}},
      {"terminal mode without reader", "T", 0x40, 0x400, 0, 0, "20240305", "", {0, 0}},
      {"coverage", "S", 0x40, 0, 1, 0, "20240305", "Facturation interrompue, vérifiez et recommencez",
       {0, 0}},
      {"online rights closed", "S", 0x10, 0, 0, 0xF023, "20240305",
       "Erreur relecture carte Orbile, vérifiez et recommencez", {0, 0}},
      {"reference date changed", "S", 0x40, 0, 0, 0, "20200101",
       "Erreur dans la redéfinition de la facture", {0, 0}},
  };
  const auto nouveaux = zone_essai({{101, {"Relus"}}});
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    d.appels.clear();
    d.services.clear();
    d.droits_lus = nouveaux;
    d.statuts["LireDroits"] = {c.lecture};
    d.couverture = c.couverture;
    d.droits_adri = c.droits_adri;
    d.dates_reference = {c.avant, "20240305"};
    ServicesCommandesFacture s = doubles();
    // *r at 1 with a result of 0 sends the command through the re-read and the coverage checks,
    // which the default double avoids.
    s.Facture_EvaluerDateReference = [](int64_t, const uint8_t*, uint64_t, int32_t* r) {
      *r = 1;
      return 0;
    };
    s.DateReference = [](char* date) {
      std::snprintf(date, 9, "%s", d.dates_reference.empty() ? "" : d.dates_reference.front().c_str());
      if (!d.dates_reference.empty()) d.dates_reference.pop_front();
    };
    s.Couverture_ControlerALD = [](int64_t, uint8_t*, uint64_t) { return d.couverture; };
    s.Couverture_ControlerMaternite = [](int64_t, uint8_t*, uint64_t) { return 0; };
    s.Couverture_ControlerCMUC = [](int64_t, uint8_t*, uint64_t) { return 0; };
    s.Couverture_ControlerObsolete = [](int64_t, uint8_t*, uint64_t) { return 0; };
    s.Couverture_ControlerDroitsADRi = [](int64_t, const uint8_t*, uint64_t, uint8_t*, uint64_t) {
      return d.droits_adri;
    };
    s.FichierDonnees_EcrireBlocCarte = [](int64_t, const uint8_t*, uint64_t, const uint8_t* z, uint64_t n) {
      d.droits_facture.assign(reinterpret_cast<const char*>(z), n);
      return 1;
    };
    CommandesFacture_DefinirServices(s);
    WritePrivateProfileString("FSE", "Type", c.type, Chemin_ProfilPrincipal());
    patient();
    remplir(ZoneFacture, kFacture, 0x10000);
    // The panel and the status line are global and would still show the previous case's error, so
    // both are blanked before the command.
    AfficherEtatPanneau(0, 20, 0, 0);
    AfficherChampPanneau(0, 3, "");
    Mode_KOB = c.bits;
    szParam_KOB[0] = '\0';
    KOB_Command(0, 64);
    // The call to Formater is the sign that the checks let the invoice through. It must be absent
    // exactly when the row names an error.
    const bool formatee = std::find(d.appels.begin(), d.appels.end(), "Formater") != d.appels.end();
    EXPECT_EQ(formatee, c.erreur[0] == '\0') << coquille_.champ(3);
    if (c.erreur[0] != '\0') {
      EXPECT_EQ(coquille_.champ(3), w(c.erreur));
    }
    EXPECT_EQ(coquille_.etat(20), c.lumiere_patient);
    EXPECT_FALSE(verrou_pose());
    // The invoice is released in both outcomes, which is why each case has to install a new one.
    EXPECT_EQ(ZoneFacture.capacite, 0u);
  }
  // The rights read replaced the patient's and went into the invoice data file.
  d.appels.clear();
  d.statuts["LireDroits"] = {0};
  d.dates_reference = {"20240305", "20240305"};
  d.couverture = d.droits_adri = 0;
  WritePrivateProfileString("FSE", "Type", "S", Chemin_ProfilPrincipal());
  remplir(ZoneFacture, kFacture, 0x10000);
  Mode_KOB = 0x40;
  // The fresh rights keep the complementary periods of the rights read before where they have
  // none: the copy gets both, and what it leaves in the fresh zone becomes the rights.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  // The service is added to the table of the last case, which the exchange above gave back, so the
  // coverage checks and the recording of the data file stay in place.
  s.Beneficiaire_RecopierPeriodesAMC = [](uint8_t* z, uint64_t n, uint64_t capacite,
                                          const uint8_t* avant, uint64_t l) -> uint64_t {
    d.droits_frais.assign(reinterpret_cast<const char*>(z), n);
    d.droits_precedents.assign(reinterpret_cast<const char*>(avant), l);
    // The fresh rights must arrive in a block twice their size, so that periods copied from the
    // earlier rights have room.
    EXPECT_EQ(capacite, 2 * n);
    // Marks the zone by changing its last byte. The final check looks for that 'x' in the data
    // file, which proves that the zone passed on is the one modified here and not the rights as
    // they were read.
    z[n - 1] = 'x';
    return n;
  };
  CommandesFacture_DefinirServices(s);
  // Copied before the command runs, because the command replaces ZoneDroitsPatient and the
  // previous content could not be compared afterwards.
  const std::string precedents(reinterpret_cast<const char*>(ZoneDroitsPatient.donnees),
                               ZoneDroitsPatient.utilise);
  KOB_Command(0, 64);
  EXPECT_EQ(d.appels.front(), "LireDroits 20240305") << "an empty code, at the reading date";
  const std::string lus(nouveaux.begin(), nouveaux.end());
  EXPECT_EQ(d.droits_frais, lus);
  EXPECT_EQ(d.droits_precedents, precedents);
  EXPECT_EQ(d.droits_facture, lus.substr(0, lus.size() - 1) + "x");
}

// A re-read the card refuses stops the invoice; the host program that asked for it is told so
// (a kept error), instead of being left without any answer.
TEST_F(CommandesFactureEssai, a_refused_rights_re_read_answers_the_host_an_error) {
  struct Cas {
    uint16_t lecture;
    uint64_t bits;
  };
  // The refusal has to be answered both during entry and during formatting, and for two unrelated
  // statuses, so that the answer does not depend on one particular code.
  for (const Cas c : {Cas{0xF011, 0x10}, Cas{0xF011, 0x40}, Cas{0x6A82, 0x40}}) {
    SCOPED_TRACE(c.lecture);
    ServicesCommandesFacture s = doubles();
    s.Facture_EvaluerDateReference = [](int64_t, const uint8_t*, uint64_t, int32_t* r) {
      *r = 1;
      return 0;
    };
    CommandesFacture_DefinirServices(s);
    d.appels.clear();
    d.statuts["LireDroits"] = {c.lecture};
    patient();
    remplir(ZoneFacture, kFacture, 0x10000);
    // Without this reset, the error kept by the previous case would satisfy the check on the
    // letter 'E' even if the command had answered nothing.
    Retour_ReinitialiserPourTests();
    const std::string r = executer(64, c.bits);
    EXPECT_EQ(r.substr(0, 1), "E") << r;
    EXPECT_EQ(std::find(d.appels.begin(), d.appels.end(), "Formater"), d.appels.end());
    EXPECT_EQ(coquille_.champ(3), "Erreur relecture carte Orbile, vérifiez et recommencez"_w1252.c_str());
    EXPECT_FALSE(verrou_pose());
    EXPECT_EQ(ZoneFacture.capacite, 0u);
  }
}

// An invoice whose device lines mix the pharmacist's situations (the coherence check answers 1)
// stops before any rights check or formatting, on "Erreur relecture carte Orbile".
TEST_F(CommandesFactureEssai, an_incoherent_device_invoice_stops_the_formatting) {
  ServicesCommandesFacture s = doubles();
  s.LPP_ControlerFacture = [](int64_t, const uint8_t*, uint64_t) {
    // Recorded among the card-system calls so that one list shows both facts: the coherence check
    // ran once, and Formater did not follow it.
    d.appels.push_back("LPP");
    return 1;
  };
  CommandesFacture_DefinirServices(s);
  d.appels.clear();
  patient();
  remplir(ZoneFacture, kFacture, 0x10000);
  Retour_ReinitialiserPourTests();
  executer(64, 0x40);
  EXPECT_EQ(std::count(d.appels.begin(), d.appels.end(), "LPP"), 1);
  EXPECT_EQ(std::find(d.appels.begin(), d.appels.end(), "Formater"), d.appels.end());
  EXPECT_EQ(coquille_.champ(3), "Erreur relecture carte Orbile");
}

TEST_F(CommandesFactureEssai, the_dre_re_reads_need_both_cards_and_trace_their_result) {
  ServicesCommandesFacture s = doubles();
  // 0 is a successful re-read and 5 a failed one. The two commands run one after the other without
  // a formatting in between, so the second finds the lock that the first left in place.
  s.DRE_RelireAnnulation = [](int32_t, int64_t) { return 0; };
  s.DRE_RelireRectification = [](int32_t, int64_t) { return 5; };
  CommandesFacture_DefinirServices(s);
  KOB_Command(0, 62);
  EXPECT_EQ(coquille_.champ(2), "DRE relue - formatez la facture...");
  EXPECT_TRUE(verrou_pose()) << "the re-read invoice waits for its formatting under the lock";
  KOB_Command(0, 63);
  EXPECT_EQ(coquille_.champ(3), "Relecture Facture impossible, vérifiez et recommencez"_w1252.c_str());
  EXPECT_FALSE(verrou_pose()) << "a failed re-read leaves no lock";
  std::string sortie;
  for (const auto& l : g.sortie) sortie += l + "\n";
  EXPECT_NE(sortie.find("DLG Annuler Facture (cas 0) = 0"), std::string::npos);
  EXPECT_NE(sortie.find("DLG Rectifier Facture (cas 0) = 5"), std::string::npos);
  // The searched text stops before the accented letter, so the comparison does not depend on the
  // encoding of the trace.
  EXPECT_EQ(sortie.find("Verrou des factures non pos"), std::string::npos)
      << "a second re-read takes the lock its first one left, instead of waiting it out";
  Commande_LibererZone(ZoneCartePatient);
  EXPECT_EQ(executer(62, 0), "EIl faut lire les deux cartes");
}

TEST_F(CommandesFactureEssai, the_invoice_management_saves_a_template_under_the_name_it_gives) {
  ServicesCommandesFacture s = doubles();
  s.Facture_EnregistrerModele = [](int64_t, char* identifiant) {
    d.modele = identifiant;
    return 0;
  };
  CommandesFacture_DefinirServices(s);
  // The 'E' selects the saving and the name starts at the second character, so "EVisite" gives
  // "Visite". The command also drops the bit 0x40000000 from the mode, as the last check requires.
  executer(122, 0x40000000, "EVisite");
  EXPECT_EQ(d.modele, "Visite");
  EXPECT_EQ(coquille_.champ(2), "Enregistrement facture type effectué"_w1252.c_str());
  EXPECT_EQ(Mode_KOB & 0x40000000, 0u);
}

}  // namespace

namespace {

TEST_F(CommandesFactureEssai, an_electronic_patient_card_session_signs_through_its_remote_service) {
  char maintenant[16] = {};
  // The session is dated now and stays valid until the end of 2999, so the test does not depend on
  // the day it is run.
  MaintenantAAAAMMJJHHMMSS(maintenant);
  WritePrivateProfileString("KORUM-Orbile", "EOB_date", maintenant, Chemin_ProfilPrincipal());
  WritePrivateProfileString("KORUM-Orbile", "EOB_date_validite", "29991231235959", Chemin_ProfilPrincipal());
  WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(), "S123",
                            Chemin_ProfilPrincipal());
  // A global mode that the fixture's TearDown does not itself put back, hence the call with 0 at
  // the end of the test.
  EOB_DefinirMode(1);
  ServicesCommandesFacture s = doubles();
  // The service keeps the hashes with its signatures appended; the securing must insert from
  // that zone, not from the invoice.
  static const std::string kSignatures = "<157/170 157/180>";
  // Behaves like the remote service: it keeps the hashes it was sent, appends the signatures and
  // deposits the result as the signature zone. The zone is deposited before the status is
  // returned, so a refused signature leaves one behind as well.
  s.ECarte_SignatureDistante = [](int64_t, const uint8_t* z, uint64_t n) {
    d.services.push_back("SignatureDistante");
    d.empreinte.assign(reinterpret_cast<const char*>(z), n);
    const std::string zone = d.empreinte + kSignatures;
    EOB_DefinirZoneSignature(reinterpret_cast<const uint8_t*>(zone.data()), zone.size());
    return d.signature_distante;
  };
  CommandesFacture_DefinirServices(s);
  struct Cas {
    char mode;
    const char* parametre;
    uint16_t distante;
    Appels appels;
    std::pair<int32_t, int32_t> lumiere;
  };
  // In mode '3' the patient's part is signed by hashing, by the remote service and by
  // AjouterSignature, in that order and before SignerCPS. With the status 0x1234 the sequence
  // stops right after the hash, and the light of panel 70 shows the failure.
  const Cas cas[] = {
      {'3', "", 0, {"Formater", "Chiffrer", "Hash S123", "AjouterSignature", "SignerCPS"}, {1, 2}},
      {'3', "", 0x1234, {"Formater", "Chiffrer", "Hash S123"}, {2, 2}},
      // A simulation leaves the session alone, and its card signatures are the simulated ones.
      {'3', "S", 0, {"Formater", "Chiffrer"}, {1, 2}},
      // Outside the secured mode the CPS card signs alone: the patient's signature would make the
      // part one the CPS card can no longer sign.
      {'5', "", 0, {"Formater", "Chiffrer", "SignerCPS"}, {1, 2}},
      {'1', "", 0, {"Formater", "Chiffrer", "SignerCPS"}, {1, 2}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.distante);
    SCOPED_TRACE(c.mode);
    d.mode = c.mode;
    d.appels.clear();
    g.boites.clear();
    d.signatures_inserees.clear();
    d.empreinte.clear();
    d.signature_distante = c.distante;
    remplir(ZoneFacture, kFacture, 0x10000);
    patient();
    Mode_KOB = 0x40;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", c.parametre);
    KOB_Command(0, 64);
    EXPECT_EQ(d.appels, c.appels);
    EXPECT_EQ(coquille_.etat(70), c.lumiere);
    EXPECT_TRUE(g.boites.empty()) << "the service reports its own errors: " << boites();
    const bool inseree = std::find(c.appels.begin(), c.appels.end(), "AjouterSignature") != c.appels.end();
    // Where an insertion is expected, it must have received the hashes followed by the signatures.
    // In the other rows nothing was inserted and the record must still be empty.
    EXPECT_EQ(d.signatures_inserees, inseree ? d.empreinte + kSignatures : std::string());
    uint64_t reste = 1;
    // Takes whatever signature zone is left, and null means there was none. This covers the
    // refused signature too, whose zone was deposited but not inserted. Freeing the null pointer
    // afterwards does nothing.
    uint8_t* laisse = EOB_PrendreZoneSignature(&reste);
    EXPECT_EQ(laisse, nullptr) << "the securing took the service's zone over";
    std::free(laisse);
  }
  EXPECT_EQ(LireCasSimulation(), 0) << "the simulated invoice's case does not outlive it";
  EOB_DefinirMode(0);
}

}  // namespace

namespace {

TEST_F(CommandesFactureEssai, outside_command_mode_a_formatted_invoice_posts_its_print_and_exports) {
  // Each row is an operating mode, the setting that turns an output on and the command that must
  // then be posted: 84, 312 or 995.
  struct Cas {
    const char* type;
    const char* cle;
    int code;
  };
  for (const Cas c : {Cas{"G", "Impression_FSE", 84}, Cas{"S", "Export_Facture", 312},
                      Cas{"S", "Export_qelweb_FSE", 995}}) {
    SCOPED_TRACE(c.cle);
    WritePrivateProfileString("FSE", "Type", c.type, Chemin_ProfilPrincipal());
    parametre(c.cle, "O");
    g.journal.clear();
    patient();
    remplir(ZoneFacture, kFacture, 0x10000);
    Mode_KOB = 0x40;
    szParam_KOB[0] = '\0';
    KOB_Command(0, 64);
    TraiterMessagesPostes();
    bool vu = false;
    // The posted commands are recognised by their journal line, the comma keeping a number such as
    // 84 from matching a longer one.
    for (const auto& e : g.journal)
      vu = vu || e.texte.find("id=" + std::to_string(c.code) + ",") != std::string::npos;
    EXPECT_TRUE(vu);
    g.journal.clear();
    executer(61, 0x50);
    for (const auto& e : g.journal)
      EXPECT_EQ(e.texte.find("id=" + std::to_string(c.code) + ","), std::string::npos)
          << "a host program's invoice posts nothing more";
    // Switches the setting off again, so the next row is tested with its own output alone.
    parametre(c.cle, "N");
  }
}

TEST_F(CommandesFactureEssai, act_entry_takes_a_named_acts_file_and_keeps_the_offset_of_a_continued_entry) {
  static std::string charge;
  ServicesCommandesFacture s = doubles();
  s.Actes_ChargerFichier = [](const char* nom) {
    charge = nom;
    return 1;
  };
  CommandesFacture_DefinirServices(s);
  // The name after the slash is given in capitals and must reach the loader as "Actes_Visite", the
  // form used for the template files.
  executer(61, 0x10, "H/ACTES_Visite");
  EXPECT_EQ(charge, "Actes_Visite");
  EXPECT_EQ(CarteDepuisFichier, 0) << "the file-card flag lasts one command";
  // "/C" continues an entry. With no offset stored yet, the command writes the number of acts the
  // invoice holds, which is 1 here.
  executer(61, 0x10, "/C");
  EXPECT_EQ(Ini_LireCle("Dialogues", "Decalage", "", (dossier_ / "Actes.par").c_str()), "1")
      << "the act already in the invoice";
  // An offset that is already stored must be kept and not counted again: 2 is written although the
  // invoice holds one act, and entry then works with -2, the same value with its sign reversed.
  WritePrivateProfileString("Dialogues", "Decalage", "2", (dossier_ / "Actes.par").c_str());
  executer(61, 0x10, "/C");
  EXPECT_EQ(DecalageSaisieActes, -2);
}

}  // namespace
