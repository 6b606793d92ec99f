/*
 * Drives the complementary-insurer directory lookup without a network and checks what it leaves
 * behind. The address splitter is tested alone over a table; the other tests run on a fixture that
 * fills the main profile, the patient file and the rights zone, then puts a scripted double in
 * place of the SELAMC exchange. Each lookup takes its answers from that double in call order, and
 * the tests read back the profile sections, the statistics file, the text window and the dialogs.
 * The double's script is one static object, so a test that runs a second lookup resets it first.
 */
#include "annuaire_amc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "export_ccam.h"
#include "fenetres_texte.h"
#include "selamc.h"
#include "statistiques_amc.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

TEST(AdresseAnnuaireAMC, only_an_https_address_with_a_clean_host_and_path_reaches_the_connection) {
  struct Cas {
    std::string adresse;
    bool prise;
    std::string hote, chemin;
  };
  const std::vector<Cas> cas = {
      {"https://idb.assureur.fr/services/idb", true, "idb.assureur.fr", "/services/idb"},
      {"HTTPS://clc-1.assureur.fr/a/b?x=1", true, "clc-1.assureur.fr", "/a/b?x=1"},
      {"https://idb.assureur.fr/", true, "idb.assureur.fr", "/"},
      {"http://idb.assureur.fr/services", false, "", ""},
      {"https://idb.assureur.fr", false, "", ""},
      {"https:/x/idb.assureur.fr/p", false, "", ""},
      {"https:///p", false, "", ""},
      {"https://idb.assureur.fr\r\nX-Autre: 1/p", false, "", ""},
      {"https://idb.assureur.fr:8443/p", false, "", ""},
      {"https://idb_assureur.fr/p", false, "", ""},
      {"https://idb.assureur.fr/a b", false, "", ""},
      {"https://idb.assureur.fr/a\r\nHost: x", false, "", ""},
      {"https://idb.assureur.fr/a\tb", false, "", ""},
      {std::string("https://idb.assureur.fr/a\x7f", 27), false, "", ""},
  };
  for (const Cas& c : cas) {
    // Both outputs start with a marker, so a refused address that wrote even one of them would
    // show.
    std::string hote = "avant", chemin = "avant";
    EXPECT_EQ(AnnuaireAMC_DecouperAdresse(c.adresse, &hote, &chemin), c.prise) << c.adresse;
    EXPECT_EQ(hote, c.prise ? c.hote : "avant") << c.adresse;
    EXPECT_EQ(chemin, c.prise ? c.chemin : "avant") << c.adresse;
  }
}

// The exchange double: one answer per request, in order.
struct Echange {
  // The answer for call i is element i; a call past the end of the list gets an empty text.
  std::vector<std::string> reponses;
  // The exchange's return value per call, 0 when the list is shorter, so a test fills it only to
  // make a call fail.
  std::vector<int> resultats;
  // One entry per call, so its size is also the number of requests made and the index of the next
  // answer.
  std::vector<uint32_t> drapeaux;
  std::vector<std::string> services;  // [Standard] Service, Norme_service at each call
};
// The double is installed as a bare function with no context argument, so its script and its
// records have to be reachable from a static object.
Echange& echange() {
  static Echange e;
  return e;
}
int echanger(int64_t, int32_t, uint32_t drapeaux, char* resultat, int32_t taille) {
  Echange& e = echange();
  // Taken before the push below, so the first call has index 0 and writes the message identifier
  // uuid-1, the second uuid-2; the statistics lines are expected to carry them.
  const std::size_t i = e.drapeaux.size();
  e.drapeaux.push_back(drapeaux);
  const char* p = Chemin_ProfilPrincipal();
  // Read during the call because both requests use the same two keys: after the lookup only the
  // last values could be seen.
  e.services.push_back(Ini_LireCle("Standard", "Service", "", p) + "," + Ini_LireCle("Standard", "Norme_service", "", p));
  WritePrivateProfileString("Standard", "MessageID", ("uuid-" + std::to_string(i + 1)).c_str(), p);
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", i < e.reponses.size() ? e.reponses[i].c_str() : "");
  return i < e.resultats.size() ? e.resultats[i] : 0;
}

// Builds an answer as a readable preamble followed by the [SELAMC] section holding the code. The
// list of addresses goes into the preamble only, and without a `url` the section has no URL line,
// as in reponse("4").
std::string reponse(const std::string& code, const std::string& url = "", const std::string& liste = "") {
  return "\nEnvoyé : 812\nRequête AMCbody.txt undef\nPartie 1 : 640\nRéponse : \nCode retour : "_w1252.c_str() + code +
         (liste.empty() ? "" : "\n\nListe des URL :\n" + liste) + "\n[SELAMC]\nCode_retour=" + code + "\n" +
         (url.empty() ? "" : "URL=" + url + "\n");
}

class AnnuaireAMC : public thelvane::test::EssaiDialoguePatient {
 protected:
  // The base is set up first, since the profile and the folder used here come from it. The [IDB]
  // and [CLC] sections get old endpoints on purpose: a test can then tell a section left alone
  // ("ancien...") from one rewritten or deleted.
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    const char* p = Chemin_ProfilPrincipal();
    for (auto [s, k, v] : std::initializer_list<std::tuple<std::string, std::string, std::string>>{
             {"SELAMC", "Trace", "AMC.csv"},
             {"SELAMC", "Host", "annuaire.essai"},
             {"SELAMC", "Top", "O"},
             {"Bénéficiaire"_w1252.c_str(), "Nom", "DUPONT"},
             {"Bénéficiaire"_w1252.c_str(), "Prénom"_w1252.c_str(), "JEAN"},
             {"PS", "ADELI", "123456789"},
             {"IDB", "Host", "ancien.idb"},
             {"IDB", "URL", "/ancien"},
             {"CLC", "Host", "ancien.clc"},
             {"CLC", "URL", "/ancien"}})
      WritePrivateProfileString(s.c_str(), k.c_str(), v.c_str(), p);
    // In this fixture CSR1, expected in the statistics lines, stands only in NumComplEDI.
    thelvane::test::ecrire_fichier(dossier_.chemin() + "/Patient.par",
                                   "[Beneficiaire]\nIdentifiant_AMC=12345678\nNumComplEDI=0ROCSR1\n");
    // Group 109 carries the insurer; the last test leaves it out to get a cover that calls for no
    // lookup.
    droits_ = thelvane::test::depuis_texte(
        "101||||||||||01|751|0751\n104|DUPONT||JEAN|||||||||||||\n"
        "109|12345678|RO|ADH00001|32|202601010000|202612310000|RT|123|DOM|4||\n");
    // Built from the pointer and size of `droits_`, so it must be built again whenever `droits_`
    // is reassigned.
    ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size(), 1};
    echange() = Echange{};
    avant_ = SELAMC_DefinirEchange(echanger);
    Fen_Ouvrir(Fen_Trace());
    Fen_Ouvrir(kFenetre);
  }
  // The previous exchange is put back and the global zone emptied before the base is torn down, so
  // that no later test meets this double or a zone describing this fixture's bytes.
  void TearDown() override {
    SELAMC_DefinirEchange(avant_);
    Fen_Fermer(kFenetre);
    ZoneDroitsPatient = ZoneGroupes{};
    EssaiDialoguePatient::TearDown();
  }
  // The clean-up runs inside the same call, after the result is kept, so every lookup made through
  // here has its answer buffer released before the test checks anything.
  int32_t rechercher() {
    return repondre("", [] {
      const int32_t r = AnnuaireAMC_Rechercher(kFenetre);
      AnnuaireAMC_Terminer(kFenetre);
      return r;
    });
  }
  // A missing key reads as "-", so a deleted endpoint gives "--", and a present one gives the host
  // and path joined, such as "clc.assureur.fr/n".
  std::string point(const char* section) {
    const char* p = Chemin_ProfilPrincipal();
    return Ini_LireCle(section, "Host", "-", p) + Ini_LireCle(section, "URL", "-", p);
  }
  std::string texte_fenetre() { return thelvane::test::texte_fenetre(kFenetre); }
  // The name is that of the Trace setting with a fixed day inserted, so the file is found only
  // while the clock seen by the code gives that day.
  std::string csv() { return thelvane::test::lire_fichier(dossier_.chemin() + "/AMC_20260615.csv"); }
  static constexpr int64_t kFenetre = 7;
  thelvane::test::Octets droits_;
  SELAMC_Echange avant_ = nullptr;
};

TEST_F(AnnuaireAMC, the_answer_buffer_is_freed_by_its_clean_up_and_a_second_one_is_harmless) {
  echange().reponses = {reponse("1", "https://idb.assureur.fr/services/idb"),
                        reponse("1", "https://clc.assureur.fr/clc/v1")};
  EXPECT_EQ(rechercher(), 1);  // the search's clean-up has freed its buffer
  EXPECT_EQ(AnnuaireAMC_Liberer(), 1);
  EXPECT_EQ(AnnuaireAMC_Terminer(kFenetre), 1);
  ASSERT_NE(AnnuaireAMC_AllouerReponse(16), nullptr);
  EXPECT_EQ(AnnuaireAMC_Liberer(), 1);
  EXPECT_EQ(AnnuaireAMC_Liberer(), 1);
}

TEST_F(AnnuaireAMC, two_requests_find_the_rights_then_the_commitment_endpoint) {
  echange().reponses = {reponse("1", "https://idb.assureur.fr/services/idb"),
                        reponse("1", "HTTPS://clc.assureur.fr/clc/v1")};
  EXPECT_EQ(rechercher(), 1);
  EXPECT_EQ(echange().drapeaux, (std::vector<uint32_t>{0x608, 0x608}));
  EXPECT_EQ(echange().services, (std::vector<std::string>{"IDB,IDB1", "CLC,CLC1"}));
  EXPECT_EQ(point("IDB"), "idb.assureur.fr/services/idb");
  EXPECT_EQ(point("CLC"), "clc.assureur.fr/clc/v1");
  // The rights request's header, one line per request: NUM_AMC, CONV, CSR, ID_PS, DOMAINE.
  const std::string t = csv();
  // A search backwards from position 0 can match only at the start, so this checks that the file
  // begins with the header line and then the IDB line.
  ASSERT_EQ(t.rfind(std::string(kEnteteStatistiquesAMCIDB) + "\r\nAMCIDB;uuid-1;", 0), 0u) << t;
  EXPECT_NE(t.find(";12345678;RO;CSR1;123456789;;1;https://idb.assureur.fr/services/idb;\r\nAMCCLC;uuid-2;"),
            std::string::npos) << t;
  // The file is expected to end on the last ';' with no CR LF, and the address to be kept as
  // received, its scheme in capitals, although the profile holds only host and path.
  const std::string fin = ";12345678;RO;CSR1;123456789;;1;HTTPS://clc.assureur.fr/clc/v1;";
  EXPECT_EQ(t.substr(t.size() - fin.size()), fin);
}

TEST_F(AnnuaireAMC, an_address_that_is_not_safe_https_changes_nothing_and_an_empty_answer_goes_on) {
  // A plain http address, then a host holding a character that no host name has.
  echange().reponses = {reponse("1", "http://idb.assureur.fr/services/idb"),
                        reponse("1", "https://clc.assureur.fr%0d%0aX/clc")};
  // A refused address is not a failure of the lookup: both requests ran with code 1, so the result
  // is 1 and the old endpoints stay.
  EXPECT_EQ(rechercher(), 1);
  EXPECT_EQ(point("IDB"), "ancien.idb/ancien");
  EXPECT_EQ(point("CLC"), "ancien.clc/ancien");
  // The statistics line still carries the address.
  EXPECT_NE(csv().find(";1;http://idb.assureur.fr/services/idb;"), std::string::npos);
  // An empty first answer: the second request still runs.
  echange() = Echange{};
  echange().reponses = {"", reponse("1", "https://clc.assureur.fr/n")};
  EXPECT_EQ(rechercher(), 1);
  EXPECT_EQ(echange().drapeaux.size(), 2u);
  EXPECT_EQ(point("CLC"), "clc.assureur.fr/n");
}

// A code such as 4 or 9 removes the endpoint of the request that got it and makes the lookup
// return 0. An error on the first request also stops the second, which is why [CLC] keeps its old
// values in the first half.
TEST_F(AnnuaireAMC, directory_codes_delete_the_endpoint_and_the_commitment_error_is_silent_for_the_rights_command) {
  // Code 4 on the rights endpoint: reported, endpoint and Top deleted, no second request.
  echange().reponses = {reponse("4")};
  EXPECT_EQ(rechercher(), 0);
  EXPECT_EQ(echange().drapeaux.size(), 1u);
  EXPECT_EQ(point("IDB"), "--");
  EXPECT_EQ(point("CLC"), "ancien.clc/ancien");
  EXPECT_EQ(Ini_CleRenseignee("SELAMC", "Top", Chemin_ProfilPrincipal()), 0);
  const auto d = coquille_.dialogues();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back().texte, "Aucune adresse restituée avec les critères actuels (4) - affiner la recherche"_w1252.c_str());
  // With Annuaire_CLC N, a CLC error is silent: the endpoint goes, no box.
  WritePrivateProfileString("SELAMC", "Annuaire_CLC", "N", Chemin_ProfilPrincipal());
  echange() = Echange{};
  echange().reponses = {reponse("1", "https://idb.assureur.fr/i"), reponse("9")};
  // The box shown for code 4 is already recorded, so the second half compares counts instead of
  // expecting none.
  const std::size_t boites = coquille_.dialogues().size();
  EXPECT_EQ(rechercher(), 0);
  EXPECT_EQ(point("IDB"), "idb.assureur.fr/i");
  EXPECT_EQ(point("CLC"), "--");
  EXPECT_EQ(coquille_.dialogues().size(), boites);
}

TEST_F(AnnuaireAMC, several_insurers_are_listed_in_the_window_within_the_answer) {
  // The list slice starts 100 bytes into the answer and runs for the preamble less 86 bytes,
  // never past the answer's end.
  const std::string liste = "> https://a.fr/x\n> https://b.fr/y\n";
  echange().reponses = {reponse("2", "", liste)};
  EXPECT_EQ(rechercher(), 1);
  EXPECT_EQ(point("IDB"), "--");
  const std::string t = texte_fenetre();
  EXPECT_EQ(t.rfind("Plusieurs occurences en retour (2) - affiner la recherche en se basant sur la liste suivante :"_w1252.c_str(), 0),
            0u) << t;
  const std::string r = echange().reponses[0];
  const std::size_t preambule = r.find("[SELAMC]");
  EXPECT_NE(t.find(r.substr(100, std::min(preambule - 86, r.size() - 100)).substr(0, 10)), std::string::npos) << t;
  // A short answer: nothing beyond its end.
  echange() = Echange{};
  // 25 bytes in all with a preamble of 2, so both the starting offset of 100 and the length less
  // 86 fall outside the answer; the lookup must still return 1.
  echange().reponses = {"x\n[SELAMC]\nCode_retour=2\n"};
  EXPECT_EQ(rechercher(), 1);
}

TEST_F(AnnuaireAMC, a_failed_exchange_or_a_cover_without_insurer_stops_the_lookup) {
  echange().reponses = {"Connexion impossible"};
  echange().resultats = {1};
  EXPECT_EQ(rechercher(), 0);
  EXPECT_EQ(point("IDB"), "--");
  EXPECT_EQ(point("CLC"), "ancien.clc/ancien");
  // Without group 109 the lookup must stop before any exchange, leaving its reason in Erreurs.par.
  droits_ = thelvane::test::depuis_texte("101||||||||||01|751|0751\n104|DUPONT||JEAN|||||||||||||\n");
  ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size(), 1};
  echange() = Echange{};
  EXPECT_EQ(rechercher(), 0);
  EXPECT_TRUE(echange().drapeaux.empty());
  EXPECT_EQ(Ini_LireCle("Erreur", "Message", "", (dossier_.chemin() + "/Erreurs.par").c_str()),
            "AMC non définie ou de nature incompatible avec une interrogation de l'annuaire AMC"_w1252.c_str());
}

}  // namespace
