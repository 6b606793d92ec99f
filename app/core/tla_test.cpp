// The portable reader terminal's commands driven end to end through the dispatcher, with the
// test double of kobosx answering as the terminal (tests/frameworks/kobosx_essai). The software
// and data loads (309, 310) run against the real kobosx and the terminal simulator instead
// (tests/e2e/app_tla_reel_test.cpp).
#include "tla.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "appels_kob.h"
#include "base_patients.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur.h"
#include "dialogue_essai_test.h"
#include "commande_essai_test.h"
#include "encodages.h"
#include "identifiant_patient.h"
#include "kobosx_essai_test.h"
#include "resultat_fenetre.h"
#include "retour.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;

// Turns a _w1252 literal into an owned std::string, so that it can be joined with + and searched
// for. The expected texts are compared byte for byte in code page 1252, so an accented text
// written as a plain literal in this source would not match.
std::string w(std::string_view t) { return std::string(t); }

// Drives the terminal module from reset state against a kobosx double that takes its replies from
// files. A test writes a reply with reponse or terminal, runs a command number, then checks what
// is left behind: the counters in TLA_Etat, the ini files, the double's journal of calls and the
// texts gathered by boites. The derived fixtures add invoices, direct unloads and dialogs to this
// base.
class Tla : public essai_commande::CommandeEssai {
 protected:
  // The base fixture comes first because the folders and profiles below live under its dossier_.
  // The double is put in place and loaded by Charger_KOB before anything calls the library, and
  // the profile describes a practitioner whom the commands accept, so that a test changes only the
  // value it is about.
  void SetUp() override {
    CommandeEssai::SetUp();
    TLA_ReinitialiserPourTests();
    Resultat_Effacer();
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    essai_.reponses(reponses_.chemin());
    factures_ = dossier_ / "FSE";
    thelvane::test::creer_dossiers(factures_);
    profil("Répertoires", "FSE", factures_.c_str());
    profil("PS", "Identifiant", "12345678");
    profil("PS", "Code_spécialité", "24");
    // With "O" the holder code is typed on the reader, so an unload run by these tests opens no
    // dialog to ask for it.
    parametre("Code_au_lecteur", "O");
    ServicesTLA s;
    s.lire_ressource_ps = [](char* t, std::size_t n, const char*) {
      std::snprintf(t, n, "%s", "LecteurPS");
    };
    s.lire_ressource_lecteur = [](char* t, std::size_t n, const char*) {
      std::snprintf(t, n, "%s", "LecteurVitale");
    };
    // The card gives nine digits, 12345678 followed by 0, where the profile's Identifiant has
    // eight. That pair counts as the same practitioner, so no substitution notice appears. The
    // return value 1 means that the card was read; a test of a failed re-read returns 0.
    s.relire_carte_ps = [](int64_t, const char*, char* numero) {
      std::strcpy(numero, "123456780");
      return 1;
    };
    // The previous services are kept for TearDown. The three set here stay in force after
    // TLA_Installer below: the journal lines the tests expect carry the names LecteurPS and
    // LecteurVitale.
    avant_tla_ = TLA_DefinirServices(s);
    // The practitioner zone must not look empty to the commands, so 3 of its 16 bytes are declared
    // used. The memory comes from the KOB allocator, and TearDown gives it back through
    // Commande_LibererZone.
    void* z = nullptr;
    Appel_KOB_AllouerZoneMem(&z, 16);
    ZonePS.donnees = static_cast<uint8_t*>(z);
    ZonePS.capacite = 16;
    ZonePS.utilise = 3;
    TLA_Installer();
  }
  // The services, the terminal state, the result window and ZonePS are global and would leak into
  // the next test, so they are put back here. The base fixture goes last, once nothing above it is
  // still in use.
  void TearDown() override {
    TLA_DefinirServices(avant_tla_);
    TLA_ReinitialiserPourTests();
    Resultat_Effacer();
    Commande_LibererZone(ZonePS);
    CommandeEssai::TearDown();
  }

  // Section and key are written in UTF-8 in this source and converted, because the program looks
  // them up in code page 1252. The value is passed through as it is, so it should stay ASCII. A
  // null value removes the key, which is how a test gets an absent setting.
  void profil(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(w1252(section).c_str(), w1252(cle).c_str(), valeur,
                              Chemin_ProfilPrincipal());
  }
  static std::string w1252(const char* utf8) {
    std::string s;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
      // In UTF-8 the letters U+00C0 to U+00FF are 0xC3 followed by a byte that is 0x40 below their
      // code page 1252 value: é is C3 A9, and A9 + 40 gives E9. Other bytes are copied as they
      // are. The test on p[1] keeps the extra step from jumping over the terminating zero.
      if (*p == 0xC3 && p[1] != 0) {
        s += static_cast<char>(p[1] + 0x40);
        ++p;
      } else {
        s += static_cast<char>(*p);
      }
    }
    return s;
  }
  // An absent key and an empty one both read as "", so an expected "" means that nothing was
  // recorded. Values longer than 255 characters would be cut.
  std::string cle(const std::string& fichier, const char* section, const char* c) {
    char t[256];
    GetPrivateProfileString(section, c, "", t, sizeof t, fichier.c_str());
    return t;
  }
  // The double looks for a file named after the function. The reply stays in place for later calls
  // of that function until another one replaces it, and an empty zone stands for a terminal that
  // answers without any record.
  void reponse(const char* fonction, const std::vector<uint8_t>& zone) {
    ecrire_fichier(reponses_ / (std::string(fonction) + ".zone"),
                   std::string(zone.begin(), zone.end()));
  }
  // An identification: version, software, serial, functions, range; then one practitioner
  // with its counters (fields 3 to 11).
  void terminal(const char* cdc, const char* serie, const char* fonctions, const char* plage,
                std::vector<std::string> ps) {
    // Group 65 describes the terminal and group 66 the practitioner. The list ps may stop early: a
    // reply with only the first three fields is still accepted as an identification.
    reponse("KOB_IdentifierTLA",
            zone_essai({{65, {cdc, "V2.1", serie, fonctions, plage}}, {66, std::move(ps)}}));
  }
  void commande(CodeCommande code) { KOB_Command(0, code); }
  // Messages reach the tests by two routes, the boxes recorded in g and the dialogs of the
  // headless shell, and both are joined here. Clearing g.boites empties only the first, so a test
  // that expects a text to be absent must also allow for the dialogs of earlier commands.
  std::string boites() const {
    std::string t;
    for (const auto& b : g.boites) t += b + "\n";
    for (const auto& d : coquille_.dialogues()) t += d.titre + "|" + d.texte + "\n";
    return t;
  }
  // A terminal invoice of the workstation: "File<id>.fse" beginning with its id, and its index.
  void facture(const std::string& id, const std::string& octets, const char* marque = "",
               const char* ext = ".fse") {
    // The bytes start with the invoice number, as the rewritten file does after an unload, so a
    // mix-up between two invoices shows in the content and not only in the file name.
    ecrire_fichier(factures_ + "/File" + id + ext, id + octets);
    const std::string index = factures_ + "/File" + id + ".hif";
    WritePrivateProfileString(id.c_str(), "Type", "T", index.c_str());
    WritePrivateProfileString(id.c_str(), "NumPS", "12345678", index.c_str());
    // The regrouping key depends on the kind of invoice: RegroupFSE for ".fse", RegroupDRE for any
    // other extension.
    WritePrivateProfileString(id.c_str(), std::strcmp(ext, ".fse") == 0 ? "RegroupFSE" : "RegroupDRE",
                              "R1", index.c_str());
    if (*marque != '\0') WritePrivateProfileString(id.c_str(), "TLA", marque, index.c_str());
    // A call with four arguments of which the first three are null flushes the cached ini file, so
    // the index is on disk before a command reads it.
    WritePrivateProfileString(nullptr, nullptr, nullptr, index.c_str());
  }
  std::string index(const std::string& id) { return factures_ + "/File" + id + ".hif"; }

  thelvane::test::KobosxEssai essai_;
  thelvane::test::DossierTemporaire reponses_;
  std::string factures_;
  ServicesTLA avant_tla_;
};

// Identifies the same terminal twice, then another one on the same range, to show that the
// reservation is tied to the serial number. From the reply, software "KW140200" gives version
// "140" and range "5" is padded to "005" in memory.
TEST_F(Tla, IdentificationWritesTlaParReservesTheRangeAndLoadsTheCounters) {
  terminal("KW140200", "SERIE1", "2", "5",
           {"12345678", "0", "3", "1", "2", "2", "0", "9", "1", "0", "0"});
  profil("KORUM-Orbile", "Numéro_FSE_fin", "4999999");
  commande(301);
  EXPECT_NE(essai_.journal().find("KOB_IdentifierTLA LecteurVitale KW140200"), std::string::npos);
  EXPECT_EQ(TLA_Etat.identification_valide, 1) << boites();
  EXPECT_STREQ(TLA_Etat.serie, "SERIE1");
  EXPECT_STREQ(TLA_Etat.plage, "005");
  EXPECT_STREQ(TLA_Etat.version, "140");
  EXPECT_EQ(TLA_Etat.beneficiaires, 3);
  EXPECT_EQ(TLA_Etat.fse_pdt, 2);
  EXPECT_EQ(TLA_Etat.dre_pdt, 1);
  // TLA.par keeps the range as the terminal sent it, "5", while the state and the reservation in
  // the main profile use the padded "005".
  const std::string par = dossier_ / "TLA.par";
  EXPECT_EQ(cle(par, "Identification", "Numero_serie"), "SERIE1");
  EXPECT_EQ(cle(par, "Identification", "Plage_numero"), "5");
  EXPECT_EQ(cle(par, "PS_1", "Nb_FSE_PdT"), "2");
  EXPECT_EQ(cle(par, "PS_1", "Nb_DRE_PdT"), "1");
  // This entry is the reservation: the padded range is the key and the serial number its value.
  // The third identification below finds SERIE1 here and is refused, and the entry must still name
  // SERIE1 afterwards.
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "TLA", "005"), "SERIE1");
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "TLA", "Versions"), "140");

  // The same terminal again: silent; a second terminal on the same range: refused.
  g.boites.clear();
  commande(301);
  EXPECT_EQ(TLA_Etat.identification_valide, 1) << boites();
  terminal("KW140200", "SERIE2", "2", "5", {"12345678", "0", "0", "0", "1"});
  commande(301);
  EXPECT_EQ(TLA_Etat.identification_valide, 0);
  EXPECT_NE(boites().find(w("Plage de numérotation FSE 005 déjà réservée par le TLA SERIE1"_w1252)),
            std::string::npos)
      << boites();
  EXPECT_NE(boites().find("Erreur de configuration TLA SERIE2"), std::string::npos);
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "TLA", "005"), "SERIE1");
}

// Range 5 is accepted when the workstation's last number is 4999999 and refused from 5000000 on,
// so the two number series cannot overlap. With no last number recorded the range is refused too.
// The old software, version 131, brings a message in all three cases but does not by itself
// invalidate the identification, as the first case shows.
TEST_F(Tla, RangeAgainstTheWorkstationsLastNumberAndOldTerminals) {
  struct Cas {
    const char* fin;
    bool valide;
  } cas[] = {{"4999999", true}, {"5000000", false}, {nullptr, false}};
  for (const auto& k : cas) {
    // Without this reset a valid identification from the first case could still be in TLA_Etat
    // when the next one is checked.
    TLA_ReinitialiserPourTests();
    profil("KORUM-Orbile", "Numéro_FSE_fin", k.fin);
    terminal("KW131000", "S9", "2", "5", {"12345678", "0", "1"});
    g.boites.clear();
    commande(301);
    EXPECT_EQ(TLA_Etat.identification_valide, k.valide ? 1 : 0) << (k.fin ? k.fin : "absent");
    EXPECT_EQ(boites().find(w("Plage de numérotation FSE incorrecte"_w1252)) == std::string::npos,
              k.valide);
    EXPECT_NE(boites().find(w("Logiciel TLA non compatible du CdC 1.40"_w1252)), std::string::npos);
  }
  EXPECT_EQ(cle(Chemin_ProfilPrincipal(), "TLA", "Versions"), "131");
}

TEST_F(Tla, RefusedSpecialitiesNeverReachTheTerminal) {
  terminal("KW140200", "S1", "2", "5", {"12345678"});
  // The journal is read after the loop, so a single call to the terminal for any of the seven
  // codes fails the test. The message, on the other hand, is only required to have appeared at
  // least once.
  for (const char* s : {"6", "74", "18", "69", "37", "38", "78"}) {
    profil("PS", "Code_spécialité", s);
    commande(301);
  }
  EXPECT_EQ(essai_.journal().find("KOB_IdentifierTLA"), std::string::npos);
  EXPECT_NE(boites().find(w("Spécialité de PS incorrecte"_w1252)), std::string::npos);
  EXPECT_EQ(coquille_.champ(3), "Erreur identification TLA");
}

// Command 300 serves a host program's terminal request only (command mode and letter 'B'),
// and only its three letters; each is queued.
TEST_F(Tla, HostManagementPostsOnlyItsThreeLetters) {
  struct Cas {
    uint64_t mode;
    const char* parametre;
    std::size_t postes;
  } cas[] = {
      {kModeCommandeHote | 0x8000, "X", 0}, {kModeCommandeHote | 0x8000, "I", 1},
      {kModeCommandeHote | 0x8000, "C", 1}, {kModeCommandeHote | 0x8000, "D1234", 1},
      {kModeCommandeHote, "I", 0},          {0x8000, "I", 0},
  };
  for (const Cas& c : cas) {
    // Emptied for each row, so that the count is that of this row alone and not the sum of the
    // rows before it.
    Messages_ReinitialiserPourTests();
    Mode_KOB = c.mode;
    std::strcpy(szParam_KOB, c.parametre);
    TLA_Commande(0, 300);
    EXPECT_EQ(Messages_NombreEnAttente(), c.postes) << c.mode << " " << c.parametre;
  }
  // The mode is a global. Left set, it would make later commands behave as requests from a host
  // program.
  Mode_KOB = 0;
}

// Adds a terminal that identifies without trouble and has no beneficiaries. A test calls
// identifier before it loads invoices, because the serial number read there, SERIE1, becomes the
// marker that the load writes into each index.
class TlaFactures : public Tla {
 protected:
  void SetUp() override {
    Tla::SetUp();
    terminal("KW140200", "SERIE1", "2", "5",
             {"12345678", "0", "0", "0", "2", "2", "0", "0", "0", "0", "0"});
    profil("KORUM-Orbile", "Numéro_FSE_fin", "4999999");
  }
  void identifier() {
    commande(302);
    ASSERT_EQ(TLA_Etat.identification_valide, 1) << boites();
  }
};

// Four invoices, two of which may go: 000000003 already carries another terminal's marker, and
// 000000004 has type K instead of T. The refusal of the third is reported, yet it does not stop
// the load of the others, and the final count passed to the terminal is 2.
TEST_F(TlaFactures, LoadMarksAndImagesTheInvoicesAndRefusesThoseOfAnotherTerminal) {
  identifier();
  facture("000000001", "-premiere");
  facture("000000002", "-seconde-plus-longue");
  facture("000000003", "-ailleurs", "AUTRE");
  // Written by hand because facture gives every index type T, and this invoice must differ in just
  // that.
  ecrire_fichier(factures_ + "/File000000004.fse", "000000004-pas-pour-le-TLA");
  WritePrivateProfileString("000000004", "Type", "K", index("000000004").c_str());
  commande(305);
  EXPECT_EQ(coquille_.champ(2), w("Factures chargées en TLA"_w1252));
  for (const char* id : {"000000001", "000000002"}) {
    const std::string f = factures_ + "/File" + id + ".fse";
    // The double returns as image the bytes it was given, preceded by "IMG", so this also proves
    // that each invoice went out whole and that the images were not swapped.
    EXPECT_EQ(lire_fichier(f + ".img"), "IMG" + lire_fichier(f));
    EXPECT_EQ(cle(index(id), id, "TLA"), "SERIE1");
  }
  EXPECT_FALSE(existe(factures_ + "/File000000003.fse.img"));
  EXPECT_FALSE(existe(factures_ + "/File000000004.fse.img"));
  // A refusal must leave the marker alone: overwriting it would lose track of the terminal that
  // really holds the invoice.
  EXPECT_EQ(cle(index("000000003"), "000000003", "TLA"), "AUTRE");
  EXPECT_NE(boites().find(w("Factures 000000003 déjà chargée dans le TLA AUTRE"_w1252)),
            std::string::npos);
  EXPECT_NE(essai_.journal().find("KOB_ChargerFacturesPdT LecteurVitale 12345678 2"),
            std::string::npos);
}

TEST_F(TlaFactures, AHostListLoadsOnlyItsIdsAndAnInvoiceBeyondFourMegabytesStillFits) {
  identifier();
  // Five times 1024 × 1024 bytes, after the nine digits of the number, is above four megabytes.
  // The last check asks for an input of more than 5,242,880 bytes, which a truncated invoice could
  // not reach.
  facture("000000001", std::string(5 * 1024 * 1024, 'x'));
  facture("000000002", "-hors-liste");
  Mode_KOB = kModeCommandeHote;
  // After the letter C come the numbers, separated by "+" and without leading zeros: 1 designates
  // 000000001. There is no invoice 7, which must not prevent the load of the first, and 000000002
  // is left out because the list does not name it.
  std::strcpy(szParam_KOB, "C1+7");
  commande(305);
  EXPECT_TRUE(existe(factures_ + "/File000000001.fse.img"));
  EXPECT_FALSE(existe(factures_ + "/File000000002.fse.img"));
  EXPECT_GT(essai_.derniere_entree("KOB_ChargerFacturesPdT").size(), 5u * 1024 * 1024);
}

// A host program's list names invoices by number: anything else names no file, so the list
// never reaches an invoice outside the invoice folder.
TEST_F(TlaFactures, AHostListOfNonNumbersLoadsNothing) {
  identifier();
  // Needed for the test to mean something: with a directory named File in place, the path
  // FSE/File/../../ab.fse resolves to ab.fse next to the invoice folder. Without it the path would
  // lead nowhere, and nothing would be loaded whatever the program did with the list.
  std::filesystem::create_directories(factures_ + "/File");
  const std::string dehors = dossier_ / "ab";
  ecrire_fichier(dehors + ".fse", "dehors");
  WritePrivateProfileString("0000000ab", "Type", "T", (dehors + ".hif").c_str());
  WritePrivateProfileString("0000000ab", "RegroupFSE", "R1", (dehors + ".hif").c_str());
  WritePrivateProfileString(nullptr, nullptr, nullptr, (dehors + ".hif").c_str());
  Mode_KOB = kModeCommandeHote;
  std::strcpy(szParam_KOB, "C/../../ab");
  commande(305);
  // An empty last input means that the double never received a load. The marker checked next shows
  // that the index outside the folder was not written either.
  EXPECT_EQ(essai_.derniere_entree("KOB_ChargerFacturesPdT"), "");
  EXPECT_EQ(cle(dehors + ".hif", "0000000ab", "TLA"), "");
}

// Follows two invoices through a whole round trip. The load leaves a marker and an image beside
// each one; the unload replaces the bytes by the secured ones, changes the type from T to KORUM,
// records the hash, and removes marker and image. Only then is the terminal's invoice store,
// "PDT", erased and its counter set to zero.
TEST_F(TlaFactures, UnloadRewritesTheSecuredInvoicesThenErasesTheTerminal) {
  identifier();
  facture("000000001", "-premiere");
  facture("000000002", "-seconde");
  commande(305);
  std::strcpy(TLA_CodePorteurCPS, "4321");
  commande(306);
  for (const char* id : {"000000001", "000000002"}) {
    const std::string f = factures_ + "/File" + id + ".fse";
    const std::string octets = lire_fichier(f);
    // The double marks a secured invoice with "SEC" in front of the original bytes. The last digit
    // of the number selects the expected ending, so 000000001 must give "SEC000000001-premiere".
    EXPECT_EQ(octets, "SEC" + std::string(id) + (id[8] == '1' ? "-premiere" : "-seconde"));
    EXPECT_EQ(cle(index(id), id, "Type"), "KORUM");
    EXPECT_EQ(cle(index(id), id, "TLA"), "");
    // The hash must be that of the rewritten bytes now on disk, not that of the invoice as it was
    // loaded.
    EXPECT_EQ(cle(index(id), id, "SHA256FSE"), SHA256_Hexa(octets.data(), octets.size()));
    EXPECT_FALSE(existe(f + ".img"));
  }
  EXPECT_NE(essai_.journal().find("KOB_EffacerTLA LecteurPS LecteurVitale 12345678 PDT"),
            std::string::npos);
  EXPECT_EQ(TLA_Etat.fse_pdt, 0);
  // The holder code is never written to a trace, journal or file.
  std::string tout = essai_.journal() + lire_fichier(dossier_ / "Analyse.txt");
  for (const auto& l : g.sortie) tout += l;
  for (const auto& e : g.journal) tout += e.texte + e.suite;
  EXPECT_EQ(tout.find("4321"), std::string::npos);
}

// The same round trip with a ".dre" invoice that the terminal gives back as out of step. It is
// still recorded: the index gets the type DESYNCHRO and a hash, under the key SHA256DRE that goes
// with its kind.
TEST_F(TlaFactures, DesynchronisedInvoicesComeBackAsDesynchro) {
  identifier();
  facture("000000007", "-dre", "", ".dre");
  commande(305);
  essai_.definir_statut("DESYNCHRO", 1);
  // The counters are set here directly instead of identifying the terminal again, so that the
  // unload finds one loaded and one secured invoice of this kind.
  TLA_Etat.dre_pdt = 1;
  TLA_Etat.dre_pdt_sec = 1;
  commande(306);
  EXPECT_EQ(cle(index("000000007"), "000000007", "Type"), "DESYNCHRO");
  // A SHA-256 in hexadecimal is 64 characters long. The length is enough to tell a recorded hash
  // from an absent key, which reads as "".
  EXPECT_EQ(cle(index("000000007"), "000000007", "SHA256DRE").size(), 64u);
}

// The terminal says it holds secured invoices but none came back: it is not erased, and the
// images and markers stay for the next unload.
TEST_F(TlaFactures, SecuredInvoicesThatDidNotComeBackKeepTheTerminalUnerased) {
  identifier();
  facture("000000001", "-premiere");
  facture("000000002", "-seconde");
  commande(305);
  // Replaces the double's own answer, which would have returned the loaded invoices, by an empty
  // one. Together with the counter set to 1 below, the terminal claims a secured invoice that the
  // answer does not contain.
  reponse("KOB_DechargerFacturesPdT", {});
  TLA_Etat.fse_pdt_sec = 1;
  commande(306);
  EXPECT_EQ(essai_.journal().find("KOB_EffacerTLA"), std::string::npos);
  EXPECT_TRUE(existe(factures_ + "/File000000001.fse.img"));
  EXPECT_EQ(cle(index("000000001"), "000000001", "TLA"), "SERIE1");
  EXPECT_EQ(coquille_.champ(3), w("Effacement Factures PdT du TLA différé"_w1252));
}

// An unload killed at random points never loses an invoice, and the terminal is erased only
// once every secured invoice is on disk with its index. The kill points are drawn in slices of
// rounds, each slice from a seed of its own, so that the slices run side by side as tests of
// their own: each slice first measures a whole unload, then kills eight at random points.
class TlaFacturesTuees : public TlaFactures, public ::testing::WithParamInterface<int> {};

// Each round loads twelve invoices, runs the unload in a child process and inspects the disk
// afterwards. Whatever the moment of the kill, an invoice must be either entirely the old one or
// entirely the secured one, and a terminal found erased must have left nothing behind. The parent
// relies on files alone, since the child's memory is gone.
TEST_P(TlaFacturesTuees, AnUnloadKilledAtRandomPointsNeverLosesAnInvoice) {
  identifier();
  constexpr int kFactures = 12;
  std::vector<std::string> ids;
  for (int i = 1; i <= kFactures; ++i) {
    char id[10];
    std::snprintf(id, sizeof id, "%09d", i);
    ids.push_back(id);
  }
  // The double's journal is in memory and dies with the child. This file lets the parent learn
  // whether the terminal was erased before the kill.
  const std::string effacements = dossier_ / "effacements";
  essai_.effacements(effacements);
  // Slices 0 to 4 use seeds 39 to 43, so each draws its own series of delays. The exact point of a
  // kill still depends on how the processes are scheduled.
  std::mt19937 hasard(static_cast<std::mt19937::result_type>(39 + GetParam()));
  int effaces = 0;
  int partiels = 0;
  // The first round runs to its end: it measures the unload and must erase the terminal.
  auto duree = std::chrono::microseconds(0);
  for (int tour = 0; tour <= 8; ++tour) {
    // The list of erasures must describe the current round only. An entry left by the previous one
    // would count as an erasure and demand that all twelve invoices be rewritten.
    std::remove(effacements.c_str());
    for (const auto& id : ids) facture(id, "-contenu-" + id);
    // The child changes its own copy of TLA_Etat, so nothing an unload does there comes back to
    // the parent. The counters are therefore set by hand in each round: zero before the load,
    // twelve before the unload.
    TLA_Etat.fse_pdt = TLA_Etat.fse_pdt_sec = 0;
    commande(305);
    TLA_Etat.fse_pdt = TLA_Etat.fse_pdt_sec = kFactures;
    // The pending ini writes go to disk before the fork, so that the child starts from complete
    // indexes and the parent holds no unwritten change that could later cover the child's.
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
      // The child runs the command, then leaves by _exit, which skips the destructors and exit
      // handlers inherited from the test program. A normal exit could remove the temporary folders
      // the parent is still using.
      KOB_Command(0, 306);
      ::_exit(0);
    }
    const auto debut = std::chrono::steady_clock::now();
    int etat = 0;
    // Round 0 waits for the end and takes the time. The others sleep for between 0 and that many
    // microseconds, then kill. An unload that has already ended is no problem: until waitpid
    // collects it, its process number cannot be reused, so the signal reaches no other process.
    if (tour == 0) {
      ::waitpid(enfant, &etat, 0);
      duree = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - debut);
    } else {
      ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int64_t>(
          0, duree.count())(hasard)));
      ::kill(enfant, SIGKILL);
      ::waitpid(enfant, &etat, 0);
    }
    // Drops the indexes that the parent read before the fork. Without this, cle would answer from
    // memory and not see what the child wrote.
    Ini_ReinitialiserPourTests();
    const bool efface = lire_fichier(effacements).find("PDT") != std::string::npos;
    effaces += efface ? 1 : 0;
    if (tour == 0) {
      ASSERT_TRUE(efface) << "a whole unload erases the terminal";
    }
    int reecrites = 0;
    for (const auto& id : ids) {
      const std::string f = factures_ + "/File" + id + ".fse";
      ASSERT_TRUE(existe(f)) << id;
      const std::string octets = lire_fichier(f);
      // facture puts the number in front of the content, so the original bytes for 3 are
      // "000000003-contenu-000000003".
      const std::string avant = id + "-contenu-" + id;
      // Only two contents are allowed. A file cut short, or a mix of old and new bytes, fails here
      // even if the terminal still holds the invoice.
      ASSERT_TRUE(octets == avant || octets == "SEC" + avant) << id << ": " << octets;
      reecrites += octets != avant ? 1 : 0;
      // Once the terminal is erased the disk holds the only copy, so bytes, type and hash must all
      // be there for every invoice. Before that, an invoice not yet rewritten must keep its image
      // so that the next unload can take it up.
      if (efface) {
        EXPECT_EQ(octets, "SEC" + avant) << "erased before " << id << " was written";
        EXPECT_EQ(cle(index(id), id.c_str(), "Type"), "KORUM");
        EXPECT_EQ(cle(index(id), id.c_str(), "SHA256FSE"),
                  SHA256_Hexa(octets.data(), octets.size()));
      } else if (octets == avant) {
        // Not rewritten yet: it is still in the terminal with its image and marker.
        EXPECT_TRUE(existe(f + ".img")) << id;
      }
    }
    // Counts the rounds stopped between the first and the twelfth rewriting, the ones that really
    // cut the work in two.
    partiels += reecrites > 0 && reecrites < kFactures ? 1 : 0;
    // The next round must start as if nothing had been loaded. Removing the index also discards
    // the type KORUM and the hash; the invoice itself is simply overwritten by facture.
    for (const auto& id : ids) {
      std::remove((factures_ + "/File" + id + ".fse.img").c_str());
      std::remove(index(id).c_str());
    }
  }
  // Recorded and printed, not checked: where the kills fall depends on the machine's speed, so no
  // fixed number can be required.
  RecordProperty("effaces", effaces);
  RecordProperty("partiels", partiels);
  std::printf("unload of %d invoices: %lld us; %d erased, %d killed half-way\n", kFactures,
              static_cast<long long>(duree.count()), effaces, partiels);
}
// The upper bound is excluded, so this makes five slices, 0 to 4. With nine rounds each that is 45
// unloads, 40 of which receive a kill.
INSTANTIATE_TEST_SUITE_P(Tranches, TlaFacturesTuees, ::testing::Range(0, 5));

class TlaDechargement : public Tla {
 protected:
  void SetUp() override {
    Tla::SetUp();
    TLA_Etat.identification_valide = 1;
    std::strcpy(TLA_Etat.serie, "SERIE1");
    // TLA_DefinirServices hands back the services in force. They are taken out, completed and put
    // back, so the card and reader functions of the parent fixture remain.
    ServicesTLA s = TLA_DefinirServices(ServicesTLA{});
    // Knows regime "01" only and gives "ABC" for it, a code easy to find again in the input of the
    // translation. For another regime it returns 0 and leaves the buffer untouched.
    s.chercher_organisme = [](const char* regime, const char*, const char*, char* code) {
      if (std::strcmp(regime, "01") != 0) return 0;
      std::strcpy(code, "ABC");
      return 1;
    };
    espaces_.clear();
    s.preparer_espace_secondaire = [](int64_t, const char* id, const char* date) {
      espaces_.push_back(std::string("secondaire ") + id + " " + date);
    };
    s.ecrire_espace_secondaire = [](const char* dossier) {
      espaces_.push_back(std::string("image ") + dossier);
      return 1;
    };
    TLA_DefinirServices(s);
  }
  // Static because the service functions capture nothing and so cannot reach a member of the test
  // object. It outlives each test, which is why SetUp clears it.
  static inline std::vector<std::string> espaces_;
  std::string patients() { return dossier_ / "PatTLA.par"; }
  // One record of group 72: the invoice bytes, its number as the terminal writes it, the
  // practitioner, then regime, caisse and centre. The default regime is the one the lookup knows;
  // passing another leads to the case of an unknown destination.
  void fse_terminal(const std::string& id, const std::string& octets, const char* regime = "01") {
    reponse("KOB_DechargerFSETLA",
            zone_essai({{72, {octets, "", id, "12345678", regime, "123", "4567"}}}));
  }
  void traduction(const std::string& id) {
    // A translated invoice with two acts, C and AMI. Amounts have no decimal point: the total 3500
    // stands for 35.00, and its two parts 2450 and 1050 add up to it. The third field of group
    // 1110, 20240115, is what the index records as the invoice date.
    reponse("KOB_TraduireFSE",
            zone_essai({{6, {"REGROUPE"}},
                        {1110, {id, "", "20240115"}},
                        {1130, {"", "1234567890123", "45", "19800115", "1"}},
                        {1410, {"2"}},
                        {1321, {"99", "AMC1"}},
                        {1511, {"20240110"}},
                        {1610, {"", "20240115", "1", "C", "N", "2500", "", "150", "1", "", "", "",
                                "70"}},
                        {1620, {"", "20240116", "AMI", "1000", "2", "", "", "60", "", "", "B"}},
                        {1910, {"", "3500", "2450", "", "", "1050"}}}));
  }
};

// Two unloads of the same two beneficiaries: in the first, one name is unacceptable, and in the
// second both are sound. The erasure depends on the whole set, because the terminal erases its
// beneficiaries together.
TEST_F(TlaDechargement, BeneficiariesGoToPatTlaParThenLeaveTheTerminal) {
  TLA_Etat.beneficiaires = 2;
  // Each beneficiary takes three consecutive groups: 40 for the insured number and body, 41 for
  // the person, 42 for the insurance. The second name contains "]" and a line break, which in an
  // ini file would end the section title and start another.
  reponse("KOB_DechargerBeneficiaires",
          zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                      {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "0"}},
                      {42, {"", "AT", "N", "", "", "20240101", "42"}},
                      {40, {"", "", "", "2222222222222", "11", "01", "123", "4567"}},
                      {41, {"MAL]\r\n[X]", "", "Y", "", "19900101", "2", "0"}},
                      {42, {"", "ML"}}}));
  parametre("Code_au_lecteur", "O");
  commande(307);
  // The section name is the 13-digit number, its key, an underscore, the birth date and the birth
  // rank: 1234567890123, 45, 19800115 and 1 give "123456789012345_198001151".
  EXPECT_EQ(cle(patients(), "123456789012345_198001151", "Nom"), "DUPONT");
  EXPECT_EQ(cle(patients(), "123456789012345_198001151", w("Prénom"_w1252).c_str()), "JEAN");
  // A name that would break the file's lines is refused, and the terminal keeps its
  // beneficiaries.
  EXPECT_EQ(lire_fichier(patients()).find("MAL"), std::string::npos);
  // DUPONT has been written, but erasing now would lose the refused beneficiary. The terminal and
  // its counter therefore stay as they were, and the next unload finds both again.
  EXPECT_EQ(essai_.journal().find("KOB_EffacerTLA"), std::string::npos);
  EXPECT_EQ(TLA_Etat.beneficiaires, 2);
  // Both sound: written, listed, then erased from the terminal.
  reponse("KOB_DechargerBeneficiaires",
          zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                      {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "0"}},
                      {42, {"", "AT", "N", "", "", "20240101", "42"}},
                      {40, {"", "", "", "2222222222222", "11", "01", "123", "4567"}},
                      {41, {"MARTIN", "", "Y", "", "19900101", "2", "0"}},
                      {42, {"", "MT", "N", "", "20240301"}}}));
  profil("Fenêtre", "TLA", "N");
  commande(307);
  EXPECT_EQ(cle(patients(), "222222222222211_199001012", "Nom"), "MARTIN");
  EXPECT_NE(essai_.journal().find("KOB_EffacerTLA LecteurPS LecteurVitale 12345678 BEN"),
            std::string::npos)
      << essai_.journal() << boites() << coquille_.champ(3);
  EXPECT_EQ(TLA_Etat.beneficiaires, 0);
}

// Calls the display function directly with one beneficiary in which every part of the insurance
// text is filled. Dates turn from 20240102 into 02/01/2024, and the accident number 42 is padded
// to nine digits. The blank first line is part of the expected result.
TEST_F(TlaDechargement, BeneficiaryList) {
  const auto z = zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                             {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "0"}},
                             {42, {"", "AT", "O", "20240102", "", "20240101", "42"}}});
  ASSERT_EQ(TLA_AfficherBeneficiaires(z.data(), z.size()), 0);
  const std::vector<std::string> attendu = {
      " ",
      w("Bénéficiaire : DUPONT JEAN né(e) le 15/01/1980 (1) numéro : 1234567890123 45 régime : "
        "01 123 4567"_w1252),
      "Assurance :  accident du travail accident de droit commun en date du 02/01/2024 accident "
      "en date du 01/01/2024" + w(" numéro d'accident : 000000042"_w1252)};
  EXPECT_EQ(Resultat_Lignes(), attendu);
  EXPECT_EQ(Resultat_Titre(), w("Liste des bénéficiaires TLA"_w1252));
}

// The counter says two beneficiaries and the answer has none. Erasing on the strength of an empty
// answer would lose them, so neither the terminal nor the counter may change.
TEST_F(TlaDechargement, NoBeneficiaryAnsweredLeavesTheTerminalAsItIs) {
  TLA_Etat.beneficiaires = 2;
  reponse("KOB_DechargerBeneficiaires", {});
  commande(307);
  EXPECT_EQ(essai_.journal().find("KOB_EffacerTLA"), std::string::npos);
  EXPECT_EQ(TLA_Etat.beneficiaires, 2);
}

// With the patient base kept, beneficiaries the terminal gives back in the card layout are each
// saved into the base under their own identifier; in the terminal's own layout only the
// terminal's patient file is written.
TEST_F(TlaDechargement, BeneficiariesOfTheCardLayoutAreSavedIntoThePatientBase) {
  const std::string base = dossier_ / "OB";
  std::filesystem::create_directories(base);
  // The base's directory is a global setting. It is pointed at a folder of this test and cleared
  // at the end, so that later tests do not write into a folder that no longer exists.
  RepertoireCharge_Definir("OB", base.c_str());
  BasePatients_Installer();
  parametre("Enregistre_Patients", "O");
  // Two people under the same insured: a2 copies a1 entirely, and they differ only in group 104.
  // JULIE has a number of her own there and PAUL has none, so identifiers built from the insured's
  // data alone could not tell the files apart reliably.
  std::vector<std::string> a1(14), p1(18), a2(14), p2(18);
  a1[7] = "1750569123456", a1[8] = "46", a1[9] = "01", a1[10] = "751", a1[11] = "0123";
  p1[0] = "MARTIN", p1[2] = "PAUL", p1[11] = "19750601", p1[12] = "1";
  a2 = a1;
  p2[0] = "MARTIN", p2[2] = "JULIE", p2[8] = "2090675123456", p2[11] = "20090615", p2[12] = "1";
  const auto zone = zone_essai({{101, a1}, {104, p1}, {101, a2}, {104, p2}});
  // The expected names are computed from the same zone by rank, starting at 1, so the test follows
  // the identifier's rules without repeating them.
  char paul[32] = {}, julie[32] = {};
  IdentifiantPatientRang(1, zone.data(), zone.size(), paul, sizeof paul);
  IdentifiantPatientRang(2, zone.data(), zone.size(), julie, sizeof julie);
  // Lists only the ".par" files and sorts them, since directory_iterator gives no order. The
  // expected names are sorted too before the comparison.
  auto fichiers = [&] {
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(base))
      if (e.path().extension() == ".par") noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  };
  // The terminal's layout: no base file.
  TLA_Etat.beneficiaires = 1;
  reponse("KOB_DechargerBeneficiaires",
          zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                      {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "0"}},
                      {42, {"", "AT", "N", "", "", "20240101", "42"}}}));
  commande(307);
  EXPECT_TRUE(fichiers().empty());
  TLA_Etat.beneficiaires = 2;
  reponse("KOB_DechargerBeneficiaires", zone);
  commande(307);
  std::vector<std::string> attendus = {std::string("OB_") + paul + ".par",
                                       std::string("OB_") + julie + ".par"};
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(fichiers(), attendus) << boites();
  RepertoireCharge_Definir("OB", "");
}

// Takes one invoice from the terminal to the disk. The bytes are written under the number padded
// to nine digits, 123 becoming 000000123, then the translation supplies the index, and the erasure
// of the terminal's own store, "TLA", comes only after that.
TEST_F(TlaDechargement, TerminalFseAreWrittenTranslatedAndCompleted) {
  TLA_Etat.fse_terminal = 1;
  fse_terminal("123", "FSE-OCTETS");
  traduction("123");
  commande(308);
  const std::string f = factures_ + "/File000000123.fse";
  const std::string i = index("000000123");
  EXPECT_EQ(lire_fichier(f), "FSE-OCTETS");
  EXPECT_EQ(cle(i, "000000123", "Type"), "KORUM");
  EXPECT_EQ(cle(i, "000000123", "NumPS"), "12345678");
  EXPECT_EQ(cle(i, "000000123", "RegroupFSE"), "REGROUPE");
  EXPECT_EQ(cle(i, "000000123", "Date"), "20240115");
  EXPECT_EQ(cle(i, "Tarification", "Total_honoraires"), "35.00");
  // The codes of the two acts are joined with "+", in the order of the translation.
  EXPECT_EQ(cle(i, "Prestation", "Code"), "C+AMI");
  // The coefficient arrives as 150, in hundredths, and is recorded as 1.5.
  EXPECT_EQ(cle(i, "Prestation", "Coefficient"), "1.5");
  EXPECT_EQ(cle(i, "Prestation", "Qualificatif_depense"), w("Néant"_w1252) + "+DA*ED");
  EXPECT_EQ(cle(i, "Prestation", "Nuit"), "O");
  // Tiers-payant code 2 with complementary insurer "99" reads as 3: both parts paid.
  EXPECT_EQ(cle(i, "Remboursement", "Tiers_payant_partie_obligatoire"), "O");
  EXPECT_EQ(cle(i, "Remboursement", "Tiers_payant_partie_complementaire"), "O");
  EXPECT_EQ(cle(i, "Tarification", "Total_assure"), "0.00");
  EXPECT_EQ(cle(i, "Assurance", "Nature"), "10");
  EXPECT_EQ(cle(i, "Assurance", "Date"), "10/01/2024");
  // The secondary invoice workspace takes the invoice, and its image goes beside the index.
  EXPECT_EQ(espaces_, (std::vector<std::string>{"secondaire 000000123 20240115",
                                                "image " + factures_}));
  // The destination body went to the translation.
  EXPECT_NE(essai_.derniere_entree("KOB_TraduireFSE").find("ABC"), std::string::npos);
  EXPECT_NE(essai_.journal().find("KOB_EffacerTLA LecteurPS LecteurVitale 12345678 TLA"),
            std::string::npos)
      << essai_.journal() << boites() << coquille_.champ(3);
  EXPECT_EQ(TLA_Etat.fse_terminal, 0);
}

// Unloads number 123 three times: new, then the same content, then other content. What is already
// on disk is never replaced; only the third case produces another file.
TEST_F(TlaDechargement, IdenticalAndFalseDuplicates) {
  TLA_Etat.fse_terminal = 1;
  fse_terminal("123", "FSE-OCTETS");
  traduction("123");
  commande(308);
  // The same FSE again (signature records at its end differ): identical, not written again.
  TLA_Etat.fse_terminal = 1;
  // Set to 1 so that the 0 expected after the command is a change made by the command itself.
  TLA_Etat.identification_valide = 1;
  // One signature record at its end ('A', 127 bytes): the field is coded on two bytes.
  const std::string fse = "FSE-OCTETS" + ("A" + std::string(127, 's'));
  // The zone is encoded by hand. A length from 128 to 255 is written as 0x81 followed by one byte:
  // the invoice has 138 bytes, and the whole group 140 for that field plus 26 for the six short
  // ones, 166. A longer record would need another form of length, as these casts keep a single
  // byte.
  std::string z = {0, 72, '\x81'};
  std::string contenu = std::string("\x81") + static_cast<char>(fse.size()) + fse;
  for (const char* c : {"", "123", "12345678", "01", "123", "4567"})
    contenu += static_cast<char>(std::strlen(c)) + std::string(c);
  z += static_cast<char>(contenu.size());
  z += contenu;
  reponse("KOB_DechargerFSETLA", std::vector<uint8_t>(z.begin(), z.end()));
  g.boites.clear();
  commande(308);
  EXPECT_NE(boites().find(w("FSE 000000123 déjà existante et identique"_w1252)), std::string::npos)
      << boites() << essai_.journal() << lire_fichier(index("000000123"));
  EXPECT_EQ(TLA_Etat.identification_valide, 0);
  EXPECT_EQ(lire_fichier(factures_ + "/File000000123.fse"), "FSE-OCTETS");
  // A different FSE under the same id: a false duplicate, into the trash folder.
  TLA_Etat.fse_terminal = 1;
  fse_terminal("123", "AUTRE-FSE");
  g.boites.clear();
  commande(308);
  EXPECT_NE(boites().find("(faux doublon)"), std::string::npos);
  EXPECT_EQ(lire_fichier(factures_ + "/File000000123.fse"), "FSE-OCTETS");
  // The trash folder is named after the invoice folder with "bak" added, FSEbak, and lies beside
  // it rather than inside it.
  const std::string corbeille = factures_ + "bak";
  EXPECT_EQ(lire_fichier(corbeille + "/File000000123.fse"), "AUTRE-FSE");
  EXPECT_EQ(cle(corbeille + "/File000000123.hif", "000000123", "ErreurFSE"), "faux doublon TLA");
  // The rejected invoice gets a complete index of its own, translation included, so it can be
  // examined. The index of the invoice kept must show no trace of the error.
  EXPECT_EQ(cle(corbeille + "/File000000123.hif", "000000123", "Date"), "20240115");
  EXPECT_EQ(cle(index("000000123"), "000000123", "ErreurFSE"), "");
}

TEST_F(TlaDechargement, UnknownDestinationBodyAndHostileIds) {
  TLA_Etat.fse_terminal = 1;
  // Regime 99 is unknown to the lookup. The invoice is still saved, but with the extension ".fs_"
  // and an error in its index, so it does not pass for a usable ".fse", and the translation input
  // is expected to contain "000".
  fse_terminal("124", "FSE-X", "99");
  traduction("124");
  commande(308);
  EXPECT_TRUE(existe(factures_ + "/File000000124.fs_"));
  EXPECT_FALSE(existe(factures_ + "/File000000124.fse"));
  EXPECT_EQ(cle(index("000000124"), "000000124", "Erreur"), "TLA");
  EXPECT_NE(essai_.derniere_entree("KOB_TraduireFSE").find("000"), std::string::npos);

  // An id that is not digits names no file, and the terminal keeps its FSE.
  TLA_Etat.fse_terminal = 1;
  fse_terminal("../../x", "FSE-Y");
  // The first unload has already added to the journal, so only what follows this point is searched
  // for an erasure.
  const std::string avant = essai_.journal();
  commande(308);
  EXPECT_FALSE(existe(factures_ + "/File../../x.fse"));
  EXPECT_EQ(essai_.journal().substr(avant.size()).find("KOB_EffacerTLA"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The commands that show dialogs run on a worker thread while this thread serves the headless
// shell's main queue, as the program's main thread does.

class TlaDialogues : public TlaFactures {
 protected:
  void SetUp() override {
    TlaFactures::SetUp();
    courant_ = this;
    demandes_code_ = 0;
    code_saisi_ = 0;
    // Takes the place of the code dialog: counts the requests, checks the prompt, and gives
    // code_saisi_ if it is positive. Zero plays the user who gives no code. The function captures
    // nothing, hence the static members, which are reset before each test.
    avant_saisie_ = CodePorteur_DefinirSaisie([](const DialogueCodePorteur& d, int32_t* valeur) {
      ++demandes_code_;
      EXPECT_STREQ(d.texte, "Code porteur CPS :");
      if (code_saisi_ <= 0) return 0;
      *valeur = code_saisi_;
      return 1;
    });
  }
  void TearDown() override {
    CodePorteur_DefinirSaisie(avant_saisie_);
    courant_ = nullptr;
    // hote writes the mode and the parameter into globals, so both are cleared before the next
    // test runs.
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    TlaFactures::TearDown();
  }
  void sur_travailleur(CodeCommande code) {
    essai_dialogue::sur_travailleur(coquille_, [code] {
      KOB_Command(0, code);
      return 0;
    });
  }
  // A host program's command text, started as the servers start it: its letter becomes the
  // interaction flags, the rest the parameter, and the chosen command runs with what it posts.
  void hote(const std::string& texte) {
    essai_dialogue::sur_travailleur(coquille_, [texte] {
      // For "BD2468" the letter B is turned into the mode, and "D2468" goes into szParam_KOB,
      // where the queued command finds its own letter and the code. The text must hold at least
      // its first letter, since the rest is read from the second character on.
      const uint64_t mode = CodeInteraction(0, static_cast<uint8_t>(texte[0]), kModeCommandeHote);
      Mode_KOB = mode;
      std::snprintf(szParam_KOB, kTailleParamKOB, "%s", texte.c_str() + 1);
      ExecuterInteraction(0, static_cast<int32_t>(mode));
      return 0;
    });
  }
  // Must be called before the command: the answer waits under the dialog's title and is used when
  // that dialog opens. 340 is the control that receives the range.
  void repondre_plage(const char* valeur) {
    coquille_.ajouter_reponse_dialogue(kTitrePlage, essai_dialogue::confirmer({{340, valeur}}));
  }
  // Button 2 closes the dialog as a cancellation, with no value entered.
  void annuler_plage() {
    ReponseDialogue r;
    r.sorte = ReponseDialogue::Sorte::Bouton;
    r.bouton = 2;
    coquille_.ajouter_reponse_dialogue(kTitrePlage, r);
  }
  std::vector<std::string> dialogues_montres() const {
    std::vector<std::string> t;
    for (const auto& [titre, reponse] : coquille_.dialogues_montres()) t.push_back(titre);
    return t;
  }
  // The data-load record of range r.
  static std::string enregistrement(const char* r) {
    // The length 6 is given explicitly because the record starts with zero bytes; built from a
    // plain pointer, the string would stop at the first one and be empty.
    return std::string("\x00\x00\xA0\x05\x80\x03", 6) + r;
  }

  static inline const std::string kTitrePlage = w("Paramétrer la plage de n° du TLA en cours"_w1252);
  static inline TlaDialogues* courant_ = nullptr;
  static inline int demandes_code_ = 0;
  static inline int32_t code_saisi_ = 0;
  SaisieCodePorteur_Fonction avant_saisie_ = nullptr;
};

std::string patients_par(const thelvane::test::DossierTemporaire& d) { return d / "PatTLA.par"; }

// A terminal that has no numbering range yet answers 0xF052 to its identification: the range
// dialog follows, and its cancellation loads nothing.
TEST_F(TlaDialogues, AnIdentificationWithoutRangeLeadsToTheRangeDialog) {
  essai_.definir_statut("KOB_IdentifierTLA", 0xF052);
  annuler_plage();
  sur_travailleur(301);
  EXPECT_EQ(dialogues_montres(), std::vector<std::string>{kTitrePlage});
  EXPECT_EQ(essai_.journal().find("KOB_ChargerDonneesTLA"), std::string::npos);
  EXPECT_NE(boites().find("F052"), std::string::npos) << boites();

  // The typed "5" must reach the terminal as "005". Loading a range does not count as an
  // identification, so the state stays invalid.
  repondre_plage("5");
  sur_travailleur(301);
  EXPECT_NE(essai_.derniere_entree("KOB_ChargerDonneesTLA").find(enregistrement("005")),
            std::string::npos);
  EXPECT_EQ(TLA_Etat.identification_valide, 0);
}

// Command 303 identifies the terminal, then loads the workstation's terminal invoices; a host
// program gets "B" back. A prescriber may not load it.
TEST_F(TlaDialogues, LoadingTheTerminalIdentifiesItThenLoadsTheInvoices) {
  facture("000000001", "-premiere");
  hote("BC");
  EXPECT_EQ(TLA_Etat.identification_valide, 1) << boites();
  EXPECT_EQ(cle(index("000000001"), "000000001", "TLA"), "SERIE1");
  EXPECT_TRUE(existe(factures_ + "/File000000001.fse.img"));
  EXPECT_EQ(coquille_.champ(2), w("TLA chargé"_w1252));
  EXPECT_STREQ(Retour_DernierResultat(), "B");
  EXPECT_EQ(Mode_KOB, 0u);

  // A terminal whose identification fails is not loaded.
  facture("000000002", "-seconde");
  // An empty serial number makes the identification fail. The new invoice must then stay unmarked,
  // or it would be taken for one that a terminal holds.
  terminal("KW140200", "", "2", "5", {"12345678", "0", "0", "0", "2"});
  sur_travailleur(303);
  EXPECT_EQ(TLA_Etat.identification_valide, 0);
  EXPECT_EQ(cle(index("000000002"), "000000002", "TLA"), "");

  // A terminal that does not answer its identification: the report, and nothing loaded; the
  // host program receives the error, never "B".
  essai_.definir_statut("KOB_IdentifierTLA", 0x0601);
  g.boites.clear();
  hote("BC");
  // The first load of this test is also in the journal, so the search starts at the last
  // identification.
  EXPECT_EQ(essai_.journal().find("KOB_ChargerFacturesPdT", essai_.journal().rfind("KOB_IdentifierTLA")),
            std::string::npos);
  EXPECT_EQ(cle(index("000000002"), "000000002", "TLA"), "");
  EXPECT_EQ(coquille_.champ(3), w("Identification TLA impossible, vérifiez et recommencez"_w1252));
  EXPECT_EQ(Retour_DernierResultat()[0], 'E') << Retour_DernierResultat();
  EXPECT_NE(std::string(Retour_DernierResultat()).find("0601"), std::string::npos)
      << Retour_DernierResultat();
  essai_.definir_statut("KOB_IdentifierTLA", 0);

  // The refusal comes before any exchange: the journal must be exactly what it was, without even
  // an identification.
  profil("PS", "Code_spécialité", "1");
  const std::string avant = essai_.journal();
  g.boites.clear();
  sur_travailleur(303);
  EXPECT_EQ(essai_.journal(), avant);
  EXPECT_NE(boites().find(w("Spécialité PS non autorisée pour cette fonction"_w1252)),
            std::string::npos);
  EXPECT_EQ(coquille_.champ(3), w("Spécialité de PS non autorisée"_w1252));
}

// A host program's unload request "BD<code>": command 300 queues 304, which re-reads the CPS
// card with that code, identifies the terminal, runs the three unloads in order with the code
// (which never reaches a trace) and answers "B".
TEST_F(TlaDialogues, UnloadingTheTerminalRunsTheThreeUnloadsWithTheHostsCode) {
  facture("000000001", "-premiere");
  commande(302);
  commande(305);
  // With "N" the code is not typed on the reader, so an unload without one would open the dialog.
  // The count of zero requests below therefore proves that the host's code was used.
  parametre("Code_au_lecteur", "N");
  terminal("KW140200", "SERIE1", "2", "5",
           {"12345678", "0", "1", "1", "1", "1", "0", "0", "0", "0", "0"});
  reponse("KOB_DechargerBeneficiaires",
          zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                      {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "0"}},
                      {42, {"", "ML"}}}));
  // Static so that the service function, which captures nothing, can record the code it receives.
  static std::string code_relu;
  ServicesTLA s = TLA_DefinirServices(ServicesTLA{});
  s.relire_carte_ps = [](int64_t, const char* code, char* numero) {
    code_relu = code;
    std::strcpy(numero, "123456780");
    return 1;
  };
  TLA_DefinirServices(s);
  const std::size_t debut = essai_.journal().size();
  hote("BD2468");
  EXPECT_EQ(code_relu, "2468");
  EXPECT_EQ(demandes_code_, 0);
  const std::string j = essai_.journal().substr(debut);
  // Holds the position of the previous call. Each name's first occurrence must not come before it,
  // which checks the order of the four calls without fixing what happens between them.
  std::size_t avant = 0;
  for (const char* appel : {"KOB_IdentifierTLA", "KOB_DechargerFacturesPdT",
                            "KOB_DechargerBeneficiaires", "KOB_DechargerFSETLA"}) {
    const std::size_t p = j.find(appel);
    ASSERT_NE(p, std::string::npos) << appel << "\n" << j;
    EXPECT_LE(avant, p) << appel << "\n" << j;
    avant = p;
  }
  EXPECT_NE(j.find("KOB_EffacerTLA LecteurPS LecteurVitale 12345678 BEN"), std::string::npos);
  EXPECT_EQ(essai_.dernier_code(), "2468");
  EXPECT_EQ(lire_fichier(factures_ + "/File000000001.fse"), "SEC000000001-premiere");
  EXPECT_EQ(cle(patients_par(dossier_), "123456789012345_198001151", "Nom"), "DUPONT");
  EXPECT_EQ(coquille_.champ(2), w("TLA déchargé"_w1252));
  EXPECT_STREQ(Retour_DernierResultat(), "B");
  EXPECT_EQ(Mode_KOB, 0u);
  // The code is forgotten once the unload is over and was never written anywhere.
  EXPECT_STREQ(TLA_CodePorteurCPS, "");
  std::string tout = j + lire_fichier(dossier_ / "Analyse.txt");
  for (const auto& l : g.sortie) tout += l;
  for (const auto& e : g.journal) tout += e.texte + e.suite;
  EXPECT_EQ(tout.find("2468"), std::string::npos);

  // A failed re-read stops the unload.
  s.relire_carte_ps = [](int64_t, const char*, char*) { return 0; };
  TLA_DefinirServices(s);
  // The journal must be unchanged after the failed re-read: the command stops before it even
  // identifies the terminal.
  const std::string deja = essai_.journal();
  sur_travailleur(304);
  EXPECT_EQ(essai_.journal(), deja);
  EXPECT_NE(boites().find("Erreur de relecture carte CPS"), std::string::npos);
}

// The card re-read for an unload may be another practitioner's: the substitution is named,
// and the unload goes on with it. The card is compared with the practitioner's own number,
// not with the number a replacement bills under.
TEST_F(TlaDialogues, AnotherPractitionersCardIsNamedAndTheUnloadGoesOn) {
  static const char* numero_carte = nullptr;
  ServicesTLA s = TLA_DefinirServices(ServicesTLA{});
  s.relire_carte_ps = [](int64_t, const char*, char* numero) {
    std::strcpy(numero, numero_carte);
    return 1;
  };
  TLA_DefinirServices(s);
  parametre("Code_au_lecteur", "O");
  const std::string avis = w("Carte CPS substituée - n° PS de la carte dans le lecteur : "_w1252);
  // The first eight digits of the card count: 123456780 matches 12345678. With no Identifiant
  // there is nothing to compare, so no notice. In the last two rows 55555555 is the number billed
  // under: the practitioner's own card stays silent, and the card bearing that number brings the
  // notice.
  struct Cas {
    const char* carte;
    const char* identifiant;
    const char* remplace;
    bool avis;
  } cas[] = {{"987654320", "12345678", "", true},
             {"123456780", "12345678", "", false},
             {"987654320", "", "", false},
             {"123456780", "12345678", "55555555", false},
             {"555555550", "12345678", "55555555", true}};
  for (const Cas& c : cas) {
    numero_carte = c.carte;
    profil("PS", "Identifiant", c.identifiant);
    profil("PS", "Numéro_RP", c.remplace[0] != '\0' ? c.remplace : nullptr);
    // Dialogs pile up over the rows, so only those added from here on are examined. Otherwise the
    // notice of the first row would be found again in the second.
    const std::size_t boites_avant = coquille_.dialogues().size();
    const std::size_t debut = essai_.journal().size();
    sur_travailleur(304);
    std::string notes;
    for (std::size_t i = boites_avant; i < coquille_.dialogues().size(); ++i)
      notes += coquille_.dialogues()[i].titre + "|" + coquille_.dialogues()[i].texte + "\n";
    EXPECT_EQ(notes.find(w("Déchargement du TLA|"_w1252) + avis + c.carte) != std::string::npos,
              c.avis)
        << c.carte << "/" << c.identifiant << "\n" << notes;
    EXPECT_NE(essai_.journal().find("KOB_IdentifierTLA", debut), std::string::npos) << c.carte;
    EXPECT_EQ(coquille_.champ(2), w("TLA déchargé"_w1252)) << c.carte << "\n" << boites();
  }
}

// The holder code of an unload: asked for when none is set and it is not typed on the reader;
// a given code of 4 digits is kept, any other is typed on the reader.
TEST_F(TlaDialogues, TheHolderCodeIsAskedOnlyWhenItIsNeitherGivenNorTypedOnTheReader) {
  // The columns give the code already set, whether the reader takes it, what the user types in the
  // dialog, how many times the dialog must open, and the code that must reach the terminal. An
  // empty last column means that none is sent and the reader asks for it.
  struct Cas {
    const char* global;
    const char* au_lecteur;
    int32_t saisi;
    int demandes;
    const char* envoye;
  } cas[] = {
      {"", "N", 1357, 1, "1357"},  // asked, typed
      {"", "N", 0, 1, ""},         // asked, "Aucun code": typed on the reader
      {"", "O", 1357, 0, ""},      // typed on the reader
      {"9753", "N", 1357, 0, "9753"},
      {"12a4", "N", 0, 1, ""},     // not 4 digits: cleared, then asked
      {"L", "N", 1357, 1, "1357"},  // "L" alone is no code: asked
      {"L", "O", 1357, 0, ""},
  };
  for (const Cas& c : cas) {
    reponse("KOB_DechargerBeneficiaires",
            zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                        {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "0"}},
                        {42, {"", "ML"}}}));
    // A successful unload sets the counter to zero, so it is put back to 1 for each row; the check
    // at the end of the loop shows that the unload went through.
    TLA_Etat.beneficiaires = 1;
    parametre("Code_au_lecteur", c.au_lecteur);
    std::strcpy(TLA_CodePorteurCPS, c.global);
    demandes_code_ = 0;
    code_saisi_ = c.saisi;
    sur_travailleur(307);
    EXPECT_EQ(demandes_code_, c.demandes) << c.global << "/" << c.au_lecteur;
    EXPECT_EQ(essai_.dernier_code(), c.envoye) << c.global << "/" << c.au_lecteur;
    EXPECT_EQ(TLA_Etat.beneficiaires, 0) << c.global << "/" << c.au_lecteur;
  }
  // The workstation invoices' unload asks the same way.
  facture("000000001", "-premiere");
  commande(302);
  commande(305);
  parametre("Code_au_lecteur", "N");
  TLA_CodePorteurCPS[0] = '\0';
  demandes_code_ = 0;
  code_saisi_ = 8642;
  sur_travailleur(306);
  EXPECT_EQ(demandes_code_, 1);
  EXPECT_EQ(essai_.dernier_code(), "8642");
}

// Speciality classes come from table "Specialx" as well as from the fixed lists; the
// beneficiaries' quality comes from table "Qualite".
TEST_F(TlaDialogues, SpecialityClassesAndQualityLabelsComeFromTheTables) {
  const std::string tables = dossier_ / "Tables";
  thelvane::test::creer_dossiers(tables);
  RepertoireCharge_Definir("Tables", tables.c_str());
  // Each line between #DEBUT and #FIN gives a speciality followed by its classes. 90 and 91 get a
  // class only from here, while 24 already belongs to one by the fixed lists and 50 is in neither.
  ecrire_fichier(tables + "/Specialx.tab",
                 "Specialites\r\nVersion: 1\r\n#DEBUT\r\n90,PR,ER\r\n91,AMxx\r\n24,LB\r\n#FIN\r\n");
  ecrire_fichier(tables + "/Qualite.tab",
                 "Qualites\r\nVersion: 1\r\n#DEBUT\r\n00,Assure\r\n06,Conjoint\r\n#FIN\r\n");
  struct Cas {
    const char* specialite;
    const char* fonctions;
    const char* message;  // "" when the identification passes
  } cas[] = {
      {"90", "2", "pour un prescripteur"},  // a prescriber by the table
      {"90", "3", ""},
      {"91", "1", "pour un auxiliaire"},    // an auxiliary by the table
      {"24", "1", "pour un auxiliaire"},    // the table cannot take 24 out of its class
      {"50", "1", ""},                      // neither
  };
  for (const Cas& c : cas) {
    // The outcome depends on the pair of speciality and terminal functions: 90 is refused with
    // functions "2" and accepted with "3", so the class alone does not decide.
    profil("PS", "Code_spécialité", c.specialite);
    terminal("KW140200", "SERIE1", c.fonctions, "5",
             {"12345678", "0", "0", "0", "2", "2", "0", "0", "0", "0", "0"});
    g.boites.clear();
    commande(302);
    const std::string b = boites();
    if (*c.message == '\0') {
      EXPECT_EQ(TLA_Etat.identification_valide, 1) << c.specialite << "\n" << b;
    } else {
      EXPECT_EQ(TLA_Etat.identification_valide, 0) << c.specialite;
      EXPECT_NE(b.find(c.message), std::string::npos) << c.specialite << "\n" << b;
    }
  }
  RepertoireCharge_Definir("Tables", "");

  TLA_Etat.beneficiaires = 2;
  RepertoireCharge_Definir("Tables", tables.c_str());
  reponse("KOB_DechargerBeneficiaires",
          zone_essai({{40, {"", "", "", "1234567890123", "45", "01", "123", "4567"}},
                      {41, {"DUPONT", "", "JEAN", "", "19800115", "1", "6"}},
                      {42, {"", "ML"}},
                      {40, {"", "", "", "2222222222222", "11", "01", "123", "4567"}},
                      {41, {"MARTIN", "", "Y", "", "19900101", "2", "9"}},
                      {42, {"", "ML"}}}));
  commande(307);
  // The quality 6 is looked up as "06" and gives Conjoint. The quality 9 is not in the table: the
  // label stays empty, but MARTIN is still written.
  EXPECT_EQ(cle(patients_par(dossier_), "123456789012345_198001151", w("Qualité"_w1252).c_str()), "Conjoint");
  EXPECT_EQ(cle(patients_par(dossier_), "222222222222211_199001012", w("Qualité"_w1252).c_str()), "");
  EXPECT_EQ(cle(patients_par(dossier_), "222222222222211_199001012", "Nom"), "MARTIN");
  RepertoireCharge_Definir("Tables", "");
}

}  // namespace
