/*
 * Exercises the electronic patient card's context, restitution, signature and destruction requests
 * with canned answers, then checks that the decoder's own output feeds them too. A test puts an
 * answer text and a return code in the shared scenario(), calls a request, and echanger hands that
 * text back while noting what the profile held at that moment. Results are read where the requests
 * leave them: the profile, Patient_EOB.par, Erreurs.par, the patient or signature zone and the
 * trace windows. SetUp clears the scenario, the requests' state and the mode and fixes the clock
 * before the first request runs.
 */
#include "eob_contextes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "commandes_ecarte.h"
#include "commandes_facture.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "decodeur_reponse.h"
#include "dialogue_patient_essai_test.h"
#include "dialogues_lots.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "reglages_brouilles.h"
#include "tables_natives_essai_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

namespace {

// 15/06/26 10:00:00 UTC; the answers' contexts end at 18:30 that day.
constexpr int64_t kMaintenant = 1781517600;

// What the next exchange answers, and what the past ones saw. echange is the code echanger
// returns: 0 is an exchange that went through, and the tests use 2 for one that failed. The three
// vectors grow by one entry per exchange, so their size also tells how many requests really went
// out.
struct Scenario {
  std::string reponse;
  int echange = 0;
  std::vector<std::string> enveloppes;  // [Requete] Envelope of each exchange
  std::vector<std::string> hach_fse, hach_dre;
};
Scenario& scenario() {
  static Scenario s;
  return s;
}

// Takes the place of the network. The envelope name and the hashes are read from the profile
// during the call, because that is where a request puts them before it calls the exchange; reading
// them afterwards could show a later state. The answer is cut to taille - 1 characters.
int echanger(int64_t, char* resultat, int32_t taille) {
  Scenario& s = scenario();
  const char* p = Chemin_ProfilPrincipal();
  s.enveloppes.push_back(Ini_LireCle("Requete", "Envelope", "", p, 80));
  s.hach_fse.push_back(Ini_LireCle("EOB4", "HachFSE", "", p, 256));
  s.hach_dre.push_back(Ini_LireCle("EOB4", "HachDRE", "", p, 256));
  // The first column of the statistics line is checked against this identifier, so it has to be in
  // the profile before the exchange returns.
  WritePrivateProfileString("Standard", "MessageID", "5f0c9e1a-0000-4000-8000-000000000001", p);
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", s.reponse.c_str());
  return s.echange;
}
int32_t un() { return 1; }

std::string source(const std::string& nom) {
  return thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/teleservices/" + nom);
}
std::string interface(const char* nom) {
  char t[1024];
  Chemin_FichierInterface(nom, t, sizeof t);
  return t;
}
// Keeps only the permission bits. The structure starts at zero, so a file that cannot be read by
// stat gives 0 and fails a comparison with 0600.
mode_t mode(const std::string& chemin) {
  struct stat s{};
  ::stat(chemin.c_str(), &s);
  return s.st_mode & 0777;
}
std::string fenetre(int64_t f) { return thelvane::test::texte_fenetre(f); }

// Declared ahead of its definition in the signature part, because the destruction test already
// needs it.
Octets zone_hashes();

class ContextesEOB : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    heure_ = std::make_unique<thelvane::test::HeureFixeUtc>(kMaintenant);
    const std::string d = dossier_.chemin();
    std::filesystem::create_directories(d + "/Scripts");
    // The context request needs its envelope template: without EOBenv.txt it returns 0 and no
    // exchange takes place.
    thelvane::test::ecrire_fichier(d + "/Scripts/EOBenv.txt", "<Envelope/>");
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionRepertoires(), "Scripts", (d + "/Scripts/").c_str(), p);
    WritePrivateProfileString("EOB", "Trace", "Stats.eob.csv", p);
    WritePrivateProfileString("PS", "ADELI", "123456789", p);
    // The request state and the mode are cleared separately; both are cleared here and in TearDown
    // so that no context passes from one test to the next.
    EOB_ReinitialiserPourTests();
    EOB_DefinirMode(0);
    // scenario() is static and outlives a test, so old answers and captured envelopes must go
    // before the counts are checked.
    scenario() = Scenario{};
    scenario().reponse = source("eob_authentification.txt");
    // EOB_DefinirServices returns the services it replaces; TearDown hands them back.
    avant_ = EOB_DefinirServices(ServicesEOB{un, un, echanger});
    // The trace window and window -1, the one the tests pass to the requests, are opened first so
    // that their text can be read back.
    Fen_Ouvrir(Fen_Trace());
    Fen_Ouvrir(-1);
  }
  void TearDown() override {
    EOB_DefinirServices(avant_);
    EOB_ReinitialiserPourTests();
    EOB_DefinirMode(0);
    Commande_LibererZone(ZoneCartePatient);
    Commande_LibererZone(ZoneDroitsPatient);
    heure_.reset();
    Fen_Fermer(-1);
    Fen_Fermer(Fen_Trace());
    EssaiDialoguePatient::TearDown();
  }
  std::string profil(const char* s, const char* k) { return Ini_LireCle(s, k, "", Chemin_ProfilPrincipal(), 4096); }
  std::string erreur() { return Ini_LireCle("Erreur", "Message", "", interface("Erreurs.par").c_str(), 4096); }
  // The context's request with its beneficiary chooser answered by the user's `actions`.
  int32_t choisir(std::vector<std::string> actions) {
    // The actions are queued before the request because the chooser opens while EOB_Requete is
    // running. The third argument 1 asks for the chooser; the tests that pass 0 get no dialog to
    // answer.
    coquille_.ajouter_actions_natives("Choisir un patient dans la liste", std::move(actions));
    int32_t r = 0;
    essai_table_native::sur_travailleur(coquille_, [&] { r = EOB_Requete(-1, 1, 1); });
    return r;
  }

  std::unique_ptr<thelvane::test::HeureFixeUtc> heure_;
  ServicesEOB avant_;
};

TEST_F(ContextesEOB, defines_both_beneficiaries_from_the_context_and_keeps_the_token_out_of_traces) {
  // Without the chooser, the first beneficiary becomes the patient, which is why Rang reads "1"
  // further down.
  ASSERT_EQ(EOB_Requete(-1, 1, 0), 1) << erreur();
  uint64_t u = 0;
  const uint8_t* z = EOB_ZonePatient(&u);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(thelvane::test::vers_texte(z, u), source("eob_zone_patient.attendu"));
  const std::string par = interface("Patient_EOB.par");
  EXPECT_EQ(thelvane::test::lire_fichier(par), source("eob_patient_eob.par"));
  // The file holds the answer with its token in clear, so only its owner may read or write it.
  EXPECT_EQ(mode(par), 0600u);

  // The configured name Stats.eob.csv receives the day of the fixed clock before its extension:
  // 15/06/2026 gives _20260615.
  const std::string stats = dossier_.chemin() + "/Stats.eob_20260615.csv";
  EXPECT_EQ(mode(stats), 0600u);
  const std::string entete = "MessageId;DateHeureRequete;DeltaDateHeureReponse;IdNationalPS\r\n";
  EXPECT_EQ(thelvane::test::lire_fichier(stats).substr(0, entete.size()), entete);
  // The leading line end ties the match to the start of a record, so the identifier has to be the
  // first column, followed by the request's date and time.
  EXPECT_NE(thelvane::test::lire_fichier(stats).find(
                "\r\n5f0c9e1a-0000-4000-8000-000000000001;20260615100000;"), std::string::npos);
  EXPECT_NE(thelvane::test::lire_fichier(stats).find(";123456789;"), std::string::npos);

  EXPECT_EQ(profil("EOB", "Identifiant"), "ctx-7f3a91");
  EXPECT_EQ(profil("KORUM-Orbile", "EOB_date"), "20260615100000");
  EXPECT_EQ(profil("KORUM-Orbile", "EOB_date_validite"), "20260615183000");
  EXPECT_EQ(profil("EOB", "Rang"), "1");
  // Section and key names with accents are stored in Windows-1252, so the literals are converted
  // before the lookup.
  EXPECT_EQ(profil("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str()), "0123456789");
  EXPECT_EQ(EOB_ModeActif(), 1);
  EXPECT_EQ(EOB_SessionValide(), 1);

  // The token reaches the profile scrambled (the following requests carry it), never in clear
  // where a peer could read the key, and nowhere that is traced.
  EXPECT_EQ(profil("EOB", "Token"), "");
  char jeton[256] = {};
  Ini_LireBrouille("EOB", "Token", "", jeton, sizeof jeton, Chemin_ProfilPrincipal());
  // rfind with position 0 tests a prefix only: the value must come back readable from its
  // scrambled form, without fixing its whole length.
  EXPECT_EQ(std::string(jeton).rfind("JETON-SECRET", 0), 0u) << jeton;
  const std::string trace = fenetre(Fen_Trace()) + fenetre(-1);
  EXPECT_EQ(trace.find("JETON-SECRET"), std::string::npos);
  // The masked form must be there as well: it proves that the token's line was traced, so the
  // absence checked just before means something.
  EXPECT_NE(trace.find("EOB_token=***"), std::string::npos);
  // Searches the whole test folder, whatever files the request wrote. Patient_EOB.par is left out
  // because it keeps the answer's lines as received.
  for (const auto& f : std::filesystem::recursive_directory_iterator(dossier_.chemin())) {
    if (!f.is_regular_file()) continue;
    const std::string nom = f.path().filename().string();
    if (nom == "Patient_EOB.par") continue;
    EXPECT_EQ(thelvane::test::lire_fichier(f.path().string()).find("JETON-SECRET"), std::string::npos)
        << f.path();
  }

  // The session ages with the clock: 31 minutes later it is no longer valid.
  heure_->definir(kMaintenant + 31 * 60);
  // The context itself runs until 18:30 and it is only 10:31, so it is the session's age that
  // makes it invalid here, not the end of the context.
  EXPECT_EQ(EOB_SessionValide(), 0);
}

// 424: the beneficiary chosen in the dialog gives the insured number of its own section; a
// cancelled choice keeps the context but defines no patient.
TEST_F(ContextesEOB, chosen_beneficiary_gives_group_4_its_insured_and_a_cancel_defines_none) {
  std::string r = source("eob_authentification.txt");
  // Searching from the end reaches the later beneficiary's section. The new number has the same 27
  // characters as the old one, so the rest of the answer does not move. If the fixture lost this
  // line, replace would throw and the test would fail.
  const std::size_t second = r.rfind("Numero_assure=2850475123456");
  r.replace(second, 27, "Numero_assure=1999999999999");
  r.replace(r.rfind("Cle_assure=42"), 13, "Cle_assure=07");
  scenario().reponse = r;
  // The second beneficiary chosen in the chooser's table.
  ASSERT_EQ(choisir({"ligne=1", "Entree"}), 1) << erreur();
  // The chooser's rows count from 0 and the ranks from 1, so "ligne=1" gives rank 2.
  EXPECT_EQ(profil("EOB", "Rang"), "2");
  uint64_t u = 0;
  const uint8_t* z = EOB_ZonePatient(&u);
  EXPECT_EQ(thelvane::test::vers_texte(z, u).substr(0, 30), "4||1999999999999|07|01|751|075");

  // Cleared so that the active mode read below can only come from the second request.
  EOB_DefinirMode(0);
  // A cancelled choice still returns 1: the context was obtained, and only the patient is missing.
  // The rank 2 left by the first choice must be gone.
  ASSERT_EQ(choisir({"Echap"}), 1);
  EXPECT_EQ(profil("EOB", "Rang"), "");
  EXPECT_EQ(profil("EOB", "Identifiant"), "ctx-7f3a91");
  EXPECT_EQ(EOB_ModeActif(), 1);
}

TEST_F(ContextesEOB, destruction_clears_the_mode_and_shutdown_destroys_a_valid_session) {
  // The installation reaches three other families: they are put back afterwards.
  const ServicesCommandesECarte commandes = CommandesECarte_DefinirServices(ServicesCommandesECarte{});
  // Setting services returns the ones in place, so an empty set is installed just long enough to
  // learn the current one, which goes straight back. The same is done for the three other
  // families.
  CommandesECarte_DefinirServices(commandes);
  const ServicesDemarrage demarrage = Configuration_DefinirServices(ServicesDemarrage{});
  Configuration_DefinirServices(demarrage);
  const ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(facture);
  const ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  CommandesCartes_DefinirServices(cartes);
  EOB_Installer();
  // Set after EOB_Installer, so that the requests reached through the installed services still use
  // the canned exchange.
  EOB_DefinirServices(ServicesEOB{un, un, echanger});
  ASSERT_EQ(EOB_Requete(-1, 0, 0), 1) << erreur();
  EXPECT_EQ(EOB_ModeActif(), 1);
  scenario().reponse = "Réponse : \n[Statut]\nCode=0\n"_w1252.c_str();
  // The call made at shutdown, reached through the start-up services. With a valid session it
  // sends a second exchange, recognised by the envelope EOB3env.txt, and the mode drops to 0.
  Configuration_Services().contexte_ecarte(Fen_Trace());
  ASSERT_EQ(scenario().enveloppes.size(), 2u);
  EXPECT_EQ(scenario().enveloppes[1], "EOB3env.txt");
  EXPECT_EQ(EOB_ModeActif(), 0);
  // The invoice securing's signature: a refusal stops it, a signature leaves the zone to take.
  const Octets z = zone_hashes();
  scenario().reponse = "[Statut]\nCode=3\n";
  // This entry point counts the other way round from EOB_SignatureDistante: 0 means signed, and
  // any other value stops the securing of the invoice.
  EXPECT_NE(CommandesFacture_Services().ECarte_SignatureDistante(-1, z.data(), z.size()), 0);
  scenario().reponse = "[Statut]\nCode=0\n[Signature]\nOccurrence=1\nFSE=AQID\n";
  EXPECT_EQ(CommandesFacture_Services().ECarte_SignatureDistante(-1, z.data(), z.size()), 0);
  uint64_t n = 0;
  // The caller now owns the signed zone and releases it with free.
  uint8_t* signee = EOB_PrendreZoneSignature(&n);
  EXPECT_EQ(KOB_Struct_exists(170, 1, signee, n), 1);
  std::free(signee);
  CommandesECarte_DefinirServices(commandes);
  Configuration_DefinirServices(demarrage);
  CommandesFacture_DefinirServices(facture);
  CommandesCartes_DefinirServices(cartes);
}

// The first case fails in the exchange and gives a general message. In the second the exchange
// succeeds but the answer has a [TLSi] section, whose Raison, Erreur and Detail are joined into
// "Refus\Erreur E42 - Contexte inconnu".
TEST_F(ContextesEOB, failures_leave_the_mode_and_report) {
  struct Cas {
    const char* reponse;
    int echange;
    const char* message;
  };
  const Cas cas[] = {
      {"", 2, "Une erreur est survenue lors de la connexion ou du traitement de la requête"},
      {"[TLSi]\nErreur=E42\nDetail=Contexte inconnu\nRaison=Refus\n", 0, "Refus\\Erreur E42 - Contexte inconnu"},
  };
  for (const Cas& c : cas) {
    scenario().reponse = thelvane::test::utf8_vers_w1252(c.reponse);
    scenario().echange = c.echange;
    EXPECT_EQ(ECarte_DetruireContexte(-1), 0);
    EXPECT_EQ(erreur(), thelvane::test::utf8_vers_w1252(c.message));
    EXPECT_EQ(EOB_ModeActif(), 0);
  }
  // A missing envelope template: the context request is not in service.
  std::filesystem::remove(dossier_.chemin() + "/Scripts/EOBenv.txt");
  EXPECT_EQ(EOB_Requete(-1, 1, 0), 0);
  // Still the two exchanges of the loop above: the missing template stopped the request before
  // anything was sent.
  EXPECT_EQ(scenario().enveloppes.size(), 2u);
}

// The flag reads what the last request did, whichever request it was: an exchange that failed,
// a refused answer after a good exchange, or a request that went through.
TEST_F(ContextesEOB, the_failure_flag_reads_what_the_last_request_did) {
  const std::string authentification = scenario().reponse;
  // Raised on purpose, so that the 0 read after a good request shows a reset and not just an
  // initial value.
  ECV_DefinirEchec(1);
  ASSERT_EQ(EOB_Requete(-1, 1, 0), 1) << erreur();
  EXPECT_EQ(ECV_EchecDernierAppel(), 0) << "reset as the request starts";
  scenario().echange = 2;
  scenario().reponse = "";
  EXPECT_EQ(ECarte_DetruireContexte(-1), 0);
  EXPECT_EQ(ECV_EchecDernierAppel(), 1);
  scenario().echange = 0;
  scenario().reponse = "[Statut]\nCode=1\n";
  EXPECT_EQ(EOB_RestituerContexte(-1), 0);
  EXPECT_EQ(ECV_EchecDernierAppel(), 1) << "a refused context after a good exchange";
  scenario().reponse = authentification;
  ASSERT_EQ(EOB_Requete(-1, 1, 0), 1) << erreur();
  EXPECT_EQ(ECV_EchecDernierAppel(), 0);
  const Octets z = zone_hashes();
  EOB_DefinirZoneSignature(z.data(), z.size());
  scenario().reponse = "[Statut]\nCode=3\n";
  EXPECT_EQ(EOB_SignatureDistante(-1), 0);
  EXPECT_EQ(ECV_EchecDernierAppel(), 1) << "a refused signature";
  // An empty answer is no failure in itself: with exchange code 0 the destruction succeeds, while
  // the same empty text with code 2 failed above.
  scenario().reponse = "";
  EXPECT_EQ(ECarte_DetruireContexte(-1), 1);
  EXPECT_EQ(ECV_EchecDernierAppel(), 0);
}

TEST_F(ContextesEOB, answer_file_keeps_the_sections_and_counts_the_readable_lines) {
  std::size_t lisibles = 0;
  ASSERT_EQ(EOB_EcrireFichierPatient("Reçu\n[Contexte]\nEOB_identifiant = X"_w1252.c_str(), &lisibles), 1);
  EXPECT_EQ(lisibles, 5u);
  // The line before the first section is dropped, line ends become CR LF, the last line gets one
  // although it had none, and the spaces around "=" stay.
  EXPECT_EQ(thelvane::test::lire_fichier(interface("Patient_EOB.par")), "[Contexte]\r\nEOB_identifiant = X\r\n");
}

// Records of any size: the zone is sized from the answer (many long names pass 4096 bytes).
TEST_F(ContextesEOB, record_is_sized_from_the_answer) {
  std::string par;
  // Each beneficiary gets its own letter, 'A' + k: the first is named with 80 "B", the twelfth
  // with 80 "M", so a record can be traced back to its section.
  for (int k = 1; k <= 12; ++k)
    par += "[Beneficiaire_" + std::to_string(k) + "]\nNom=" + std::string(80, 'A' + k) +
           "\nPrenom=" + std::string(80, 'b') + "\nDate_de_naissance=05/03/21\nNumero=1210375987654\nCle=17\n";
  par += "[Medico_administratif]\nCode_regime=01\n";
  ASSERT_EQ(EOB_EcrireFichierPatient(par.c_str()), 1);
  const uint64_t u = EOB_DecoderStructures(interface("Patient_EOB.par").c_str());
  ASSERT_GT(u, 2000u);
  uint64_t v = 0;
  const uint8_t* z = EOB_ZonePatient(&v);
  ASSERT_EQ(u, v);
  const std::string t = thelvane::test::vers_texte(z, u);
  // The twelfth beneficiary: the name fills two fields, the first name is put in capitals, and
  // 05/03/21 becomes 202103050000, a date in year, month, day order followed by four zeros.
  EXPECT_NE(t.find("5|" + std::string(80, 'M') + "|" + std::string(80, 'M') + "|" + std::string(80, 'B') +
                   "||202103050000|1|"),
            std::string::npos);
  int groupes5 = 0;
  // A group 5 is counted by the line end before it, so digits inside a field do not match; moving
  // p on by one avoids finding the same place again.
  for (std::size_t p = 0; (p = t.find("\n5|", p)) != std::string::npos; ++p) ++groupes5;
  EXPECT_EQ(groupes5, 12);
}

TEST_F(ContextesEOB, restitution_reads_the_rank_of_the_parameter) {
  struct Cas {
    const char* parametre;
    const char* code;
    int32_t attendu;
    const char* message;
    const char* rang;
  };
  // The rank is the third character of the parameter: "XK2" gives 2, and "XKa" is refused although
  // the context is good. With an empty parameter, code 1 has its own explanation and code 2 leaves
  // the bare prefix.
  const Cas cas[] = {
      {"XK2", "0", 1, "", "2"},
      {"XKa", "0", 0, "Valeur de rang incorrecte", ""},
      {"", "2", 0, "Erreur de contexte : ", ""},
      {"", "1", 0, "Erreur de contexte : contexte non valide", ""},
  };
  for (const Cas& c : cas) {
    // A null value deletes the key, so neither a message nor a rank from the previous case can
    // satisfy this one.
    WritePrivateProfileString("Erreur", "Message", nullptr, interface("Erreurs.par").c_str());
    WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", nullptr, Chemin_ProfilPrincipal());
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", c.parametre);
    std::string r = source("eob_authentification.txt");
    r.replace(r.find("Code=0"), 6, std::string("Code=") + c.code);
    scenario().reponse = r;
    EXPECT_EQ(EOB_RestituerContexte(-1), c.attendu) << c.parametre;
    // A defined patient goes on to the patient flux, whose own checks may speak.
    if (c.attendu == 0) {
      EXPECT_EQ(erreur(), c.message) << c.parametre;
    }
    if (c.attendu == 1) {
      EXPECT_EQ(profil("Bénéficiaire"_w1252.c_str(), "Rang"), c.rang);
      EXPECT_EQ(profil("EOB2", "Identifiant"), "ctx-7f3a91");
    }
  }
  // The parameter buffer is global; left filled, it would reach the next test.
  szParam_KOB[0] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Remote signature.

Octets zone_hashes() {
  // Two different 32-byte hashes, 00 to 1F for the invoice and FF down to E0 for the second one,
  // so that swapping them would show. They go in field 4 of groups 150 and 160.
  std::string h1(32, '\0'), h2(32, '\0');
  for (int i = 0; i < 32; ++i) {
    h1[i] = static_cast<char>(i);
    h2[i] = static_cast<char>(0xFF - i);
  }
  Octets z;
  thelvane::test::groupe(z, 150, {"F", "", "", h1});
  thelvane::test::groupe(z, 160, {"D", "", "", h2});
  return z;
}

TEST_F(ContextesEOB, signature_sends_both_hashes_and_appends_two_full_size_signatures) {
  const Octets z = zone_hashes();
  EOB_DefinirZoneSignature(z.data(), z.size());
  // 2047 characters each: padded with "=" to 2048, 1535 bytes.
  std::string fse(2047, 'Q'), dre(2047, 'w');
  scenario().reponse = "[Statut]\nCode=0\n[Signature]\nOccurrence=1\nFSE=" + fse + "\nDRE=" + dre + "\n";
  ASSERT_EQ(EOB_SignatureDistante(-1), 1) << erreur();
  EXPECT_EQ(EOB_ErreurSignature(), 0);
  ASSERT_EQ(scenario().hach_fse.size(), 1u);
  EXPECT_EQ(scenario().hach_fse[0], "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  // 32 bytes make eleven groups of four base64 characters, padding included: 44.
  EXPECT_EQ(scenario().hach_dre[0].size(), 44u);

  uint64_t n = 0;
  uint8_t* signee = EOB_PrendreZoneSignature(&n);
  ASSERT_NE(signee, nullptr);
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  // The second argument is the occurrence: each signature has its own group 157 before it, hence
  // the search for a second one below.
  EXPECT_EQ(KOB_Find_field(157, 1, 1, signee, n, &v, &l), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l), "1");
  ASSERT_EQ(KOB_Find_field(170, 1, 1, signee, n, &v, &l), 1);
  EXPECT_EQ(l, 1535u);
  ASSERT_EQ(KOB_Find_field(180, 1, 1, signee, n, &v, &l), 1);
  EXPECT_EQ(l, 1535u);
  EXPECT_EQ(KOB_Find_field(157, 2, 1, signee, n, &v, &l), 1);
  // The order: the hashes, then 157, 170, 157, 180.
  std::string ordre;
  for (const uint8_t* g = signee; g < signee + n; g = KOB_Next_struct(g)) ordre += std::to_string(KOB_Get_struct_id(g)) + " ";
  EXPECT_EQ(ordre, "150 160 157 170 157 180 ");
  std::free(signee);
  // Taking the zone hands it over, so a second call finds nothing.
  EXPECT_EQ(EOB_PrendreZoneSignature(&n), nullptr);
}

TEST_F(ContextesEOB, refused_signature_empties_the_zone_and_sets_the_flag) {
  const Octets z = zone_hashes();
  struct Cas {
    const char* code;
    const char* message;
  };
  // Code 3 has an explanation of its own; code 7 has none and gives the prefix alone.
  for (const Cas& c : {Cas{"3", "Erreur de signature : marquage incohérent"}, Cas{"7", "Erreur de signature : "}}) {
    EOB_DefinirZoneSignature(z.data(), z.size());
    scenario().reponse = std::string("[Statut]\nCode=") + c.code + "\n";
    EXPECT_EQ(EOB_SignatureDistante(-1), 0);
    EXPECT_EQ(erreur(), thelvane::test::utf8_vers_w1252(c.message));
    EXPECT_EQ(EOB_ErreurSignature(), 1);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint64_t n = 1;
    EXPECT_EQ(EOB_PrendreZoneSignature(&n), nullptr);
    EXPECT_EQ(n, 0u);
  }
  // A failed exchange keeps the hashes and leaves the flag clear.
  EOB_DefinirZoneSignature(z.data(), z.size());
  scenario().echange = 2;
  scenario().reponse = "";
  EXPECT_EQ(EOB_SignatureDistante(-1), 0);
  // The refusals above had set the flag, so reading 0 also shows that a new signature request
  // clears it.
  EXPECT_EQ(EOB_ErreurSignature(), 0);
  uint64_t n = 0;
  uint8_t* garde = EOB_PrendreZoneSignature(&n);
  EXPECT_EQ(n, z.size());
  std::free(garde);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The answers as the decoder writes them, then read by the requests.

namespace {

std::string decoder(const std::string& xml) {
  // The decoder writes to a window, so a spare one is opened and emptied first, and its text is
  // copied before it is closed.
  Fen_Ouvrir(7);
  Fen_Vider(7);
  Teleservice_DecoderTexte(7, xml.data(), xml.size(), 0x80008, nullptr);
  EXPECT_EQ(Teleservice_CheminsNonSurveilles(), 0);
  std::string t = fenetre(7);
  Fen_Fermer(7);
  return t;
}

TEST_F(ContextesEOB, authentication_answer_decodes_to_the_user_and_each_beneficiary) {
  const std::string texte = decoder(source("eob_authentification_soap.xml"));
  EXPECT_EQ(texte, source("eob_authentification.attendu"));
  // The decoded answer defines the same patient as the one the request tests use.
  scenario().reponse = texte;
  // Feeding the decoder's text back ties the two halves together: a change in the decoder's layout
  // that the requests cannot read fails here.
  ASSERT_EQ(EOB_Requete(-1, 1, 0), 1) << erreur();
  uint64_t u = 0;
  const uint8_t* z = EOB_ZonePatient(&u);
  EXPECT_EQ(thelvane::test::vers_texte(z, u), source("eob_zone_patient.attendu"));
}

TEST_F(ContextesEOB, signature_answer_with_only_the_fse_writes_no_dre_line) {
  const std::string texte = decoder(source("eob_signature_soap.xml"));
  EXPECT_NE(texte.find("[Signature]\nOccurrence=1\nFSE=AQIDBA"), std::string::npos) << texte;
  // An absent signature must leave no line at all, not an empty "DRE=".
  EXPECT_EQ(texte.find("DRE="), std::string::npos);
  EXPECT_NE(texte.find("Date réponse : 15/06/2026"_w1252.c_str()), std::string::npos) << texte;
}

}  // namespace
