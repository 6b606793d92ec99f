/*
 * Checks the directory search from end to end, with the network exchange replaced by a scripted
 * function. The fixture fills a temporary profile, a patient file and a rights zone, then installs
 * that function. A test chooses the answer text, runs the search followed by its ending step, and
 * reads back what they left: section `DRE`, the dialogs shown, the statistics file, the error file
 * and the trace window. The exchange state is process-wide, so it is reset at set-up, and the
 * previous exchange is put back at tear-down. Further tests cover the answer flux writer alone and
 * the reset at a new beneficiary.
 */
#include "selamc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "annuaire_amc.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "fenetres_texte.h"
#include "statistiques_amc.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// What the exchange double gives and saw.
struct Echange {
  std::string reponse;
  // Zero makes the search read `reponse` as a directory answer; the failure test uses 1, and the
  // text then becomes the error message.
  int resultat = 0;
  std::vector<uint32_t> drapeaux;
  std::vector<std::string> hotes;  // [Host] Host at each call
};
// The exchange is installed as a plain function pointer, which cannot carry state, so the function
// and the tests meet in this one static object.
Echange& echange() {
  static Echange e;
  return e;
}
// Keeps the flags and the [Host] `Host` value as they stand at the moment of the call, which
// proves the settings were copied before it. It also writes the `MessageID` that the statistics
// line must later contain. The answer is cut to `taille` - 1 characters.
int echanger(int64_t, int32_t, uint32_t drapeaux, char* resultat, int32_t taille) {
  Echange& e = echange();
  e.drapeaux.push_back(drapeaux);
  e.hotes.push_back(Ini_LireCle("Host", "Host", "", Chemin_ProfilPrincipal()));
  WritePrivateProfileString("Standard", "MessageID", "uuid-dre", Chemin_ProfilPrincipal());
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", e.reponse.c_str());
  return e.resultat;
}

// The exchange's own lines, then the directory answer as the answer decoder writes it.
std::string reponse(const std::string& code, const std::string& cles, const std::string& liste = "") {
  // The code appears twice: in the readable lines and as `Code_retour` in the section that goes to
  // the flux file. The list of insurers comes before the section header, so it belongs to the
  // readable part and not to the keys.
  return "\nEnvoyé : 812\nRequête DREbody.txt undef\nPartie 1 : 640\nRéponse : \nDate réponse : 2026-06-15\n"
         "Annuaire interrogé : annuaire\nCode retour : "_w1252.c_str() +
         code + (liste.empty() ? "" : "\n\nListe des URL :\n" + liste) + "\n[SELAMC]\nDate=2026-06-15\nCode_retour=" +
         code + "\nAnnuaire=annuaire\n" + cles;
}

// Stands in for the rights request's flag setter and leaves the received value in the profile,
// where the reset test can read it.
void marquer_clc(int32_t v) { WritePrivateProfileString("Essai", "CLC", std::to_string(v).c_str(), Chemin_ProfilPrincipal()); }

class RechercheSELAMC : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    // `Usage` = "ancien" is a leftover address element: it must vanish when a search runs and
    // survive when the cover rules one out.
    for (auto [s, k, v] : std::initializer_list<std::tuple<std::string, std::string, std::string>>{
             {"SELAMC", "Trace", "AMC.csv"},
             {"SELAMC", "Host", "annuaire.essai"},
             {"Bénéficiaire"_w1252.c_str(), "Nom", "DUPONT"},
             {"Bénéficiaire"_w1252.c_str(), "Prénom"_w1252.c_str(), "JEAN"},
             {"PS", "ADELI", "123456789"},
             {"DRE", "Usage", "ancien"}})
      WritePrivateProfileString(s.c_str(), k.c_str(), v.c_str(), Chemin_ProfilPrincipal());
    thelvane::test::ecrire_fichier(dossier_.chemin() + "/Patient.par", "[Beneficiaire]\nIdentifiant_AMC=12345678\n");
    // The insured and one beneficiary with a separate-management support open in 2026.
    droits_ = thelvane::test::depuis_texte(
        "101||||||||||01|751|0751\n104|DUPONT||JEAN|||||||||||||\n"
        "109|12345678|RO|ADH00001|32|202601010000|202612310000|RT|123|DOM|4||\n");
    // `u` keeps the length of the text before 256 spare bytes are added. The zone is built after
    // the resize because growing the buffer may move it and leave an earlier pointer dangling.
    const uint64_t u = droits_.size();
    droits_.resize(u + 256);
    ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), u, 1};
    echange() = Echange{};
    avant_ = SELAMC_DefinirEchange(echanger);
    Fen_Ouvrir(Fen_Trace());
  }
  void TearDown() override {
    SELAMC_DefinirEchange(avant_);
    SELAMC_DefinirMarquageCLC(nullptr);
    // The zone points into `droits_`, which is destroyed with the fixture, so it is emptied first.
    ZoneDroitsPatient = ZoneGroupes{};
    EssaiDialoguePatient::TearDown();
  }
  // Runs the two steps in their required order, with Echap ready as the reply to the result page.
  // The search's own result is returned, because the ending step answers 1 whatever happened.
  int32_t rechercher() {
    return repondre("DRE.htm|Echap\n", [] {
      const int32_t r = SELAMC_Rechercher(0);
      SELAMC_Terminer(0);
      return r;
    });
  }
  // The default "\x01" separates a missing key from an empty one: a key written with an empty
  // value would enter the map and fail the comparison.
  std::map<std::string, std::string> section_dre() {
    std::map<std::string, std::string> m;
    for (const char* k : {"Adressage", "Operateur", "Routage", "Hote", "Domaine", "Aiguillage", "Usage",
                          "Type_convention", "Critere_secondaire"}) {
      const std::string v = Ini_LireCle("DRE", k, "\x01", Chemin_ProfilPrincipal());
      if (v != "\x01") m[k] = v;
    }
    return m;
  }
  // Counts since the start of the test, so a test with several searches gets their total.
  int pages() {
    int n = 0;
    for (const auto& [titre, reponse] : coquille_.dialogues_montres()) n += titre == "DRE.htm" ? 1 : 0;
    return n;
  }
  // The configured name AMC.csv receives the day before its extension, hence AMC_20260615.csv.
  std::string csv() { return thelvane::test::lire_fichier(dossier_.chemin() + "/AMC_20260615.csv"); }
  std::string erreur() {
    return Ini_LireCle("Erreur", "Message", "", (dossier_.chemin() + "/Erreurs.par").c_str());
  }

  thelvane::test::Octets droits_;
  SELAMC_Echange avant_ = nullptr;
};

// Runs the answer codes through one table. The result and the error flag are independent: code 2
// gives 1 with the flag set, code 3 gives 0 with the flag set, codes 4 and 9 give 0 with it clear.
// Code 1 without an address still counts as handled and leaves the section empty.
TEST_F(RechercheSELAMC, the_directory_codes_give_the_address_or_their_message_and_error_flag) {
  const std::string liste = "> OP1/RT/123/DOM/4/US\n   pour RO - CSR1\n> OP2/RT/456\n";
  struct Cas {
    const char* nom;
    std::string reponse;
    int32_t resultat, erreur;
    std::map<std::string, std::string> dre;
    std::string titre_boite, texte_boite;  // the information box; empty for none
    std::string fin_statistique;           // after "...;123456789;"
  };
  const std::vector<Cas> cas = {
      {"six elements",
       reponse("1", "Nb=1\nURL=OP1/RT/123/DOM/4/US\nType_convention=RO\nCritere_secondaire=CSR1\n"),
       1, 0,
       {{"Adressage", "OP1/RT/123/DOM/4/US"}, {"Operateur", "OP1"}, {"Routage", "RT"}, {"Hote", "123"},
        {"Domaine", "DOM"}, {"Aiguillage", "4"}, {"Usage", "US"}, {"Type_convention", "RO"},
        {"Critere_secondaire", "CSR1"}},
       "", "", "1;OP1/RT/123/DOM/4/US;"},
      // Keys beyond the address's elements are not written, and the previous address's "Usage"
      // is gone: the section is deleted before each search, whoever asks for it.
      {"three elements", reponse("1", "URL=OP2/RT/456\n"), 1, 0,
       {{"Adressage", "OP2/RT/456"}, {"Operateur", "OP2"}, {"Routage", "RT"}, {"Hote", "456"}},
       "", "", "1;OP2/RT/456;"},
      {"no address", reponse("1", ""), 1, 0, {}, "", "", "1;"},
      {"several insurers", reponse("2", "Nb=2\n", liste), 1, 1, {},
       "Plusieurs occurences (2) - affiner la recherche avec la liste suivante", liste + "\n", "2;:"},
      {"too many", reponse("3", ""), 0, 1, {}, "Annuaire AMC", "Trop de réponses en retour (3) - affiner la recherche"_w1252.c_str(), "3;:"},
      {"no address for the criteria", reponse("4", ""), 0, 0, {}, "Annuaire AMC",
       "Aucune adresse restituée avec les critères actuels (4) - affiner la recherche"_w1252.c_str(), "4;:"},
      {"unknown insurer", reponse("9", ""), 0, 0, {}, "Annuaire AMC",
       "AMC inconnue dans l'annuaire (9) - affiner la recherche", "9;:"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    echange().reponse = c.reponse;
    // The section is rebuilt with just the stale key, so a case cannot pass on what the previous
    // one wrote.
    WritePrivateProfileString("DRE", nullptr, nullptr, Chemin_ProfilPrincipal());
    WritePrivateProfileString("DRE", "Usage", "ancien", Chemin_ProfilPrincipal());
    // The dialog list grows through the whole loop; remembering its size lets the case look at its
    // own boxes.
    const std::size_t boites = coquille_.dialogues().size();
    EXPECT_EQ(rechercher(), c.resultat);
    EXPECT_EQ(SELAMC_Erreur(), c.erreur);
    EXPECT_EQ(section_dre(), c.dre);
    const auto d = coquille_.dialogues();
    std::vector<std::pair<std::string, std::string>> nouvelles;
    for (std::size_t i = boites; i < d.size(); ++i) nouvelles.emplace_back(d[i].titre, d[i].texte);
    if (c.titre_boite.empty()) {
      EXPECT_TRUE(nouvelles.empty() || nouvelles.back().first != "Annuaire AMC") << nouvelles.back().second;
    } else {
      ASSERT_FALSE(nouvelles.empty());
      EXPECT_EQ(nouvelles.back(), std::make_pair(c.titre_boite, c.texte_boite));
    }
    const std::string t = csv();
    // The text after the last CR LF is the newest line, which relies on the file not ending with a
    // line break.
    const std::string derniere = t.substr(t.rfind("\r\n") + 2);
    EXPECT_EQ(derniere.substr(0, 16), "AMCDRE;uuid-dre;") << derniere;
    // Compares the end of the line, leaving the fields between the message identifier and the
    // insurer number unchecked. For the case without an address the expected end is
    // "12345678;123456789;1;".
    EXPECT_EQ(derniere.substr(derniere.size() - (std::string("12345678;123456789;") + c.fin_statistique).size()),
              "12345678;123456789;" + c.fin_statistique);
  }
  // The recorded flags were not reset between cases, so this also proves one exchange per search,
  // none repeated after an error code.
  EXPECT_EQ(echange().drapeaux, std::vector<uint32_t>(cas.size(), 0x408u));
  // The result page after each answer of code 1.
  EXPECT_EQ(pages(), 3);
  EXPECT_EQ(echange().hotes[0], "annuaire.essai");
  // One header, one line per request.
  const std::string t = csv();
  EXPECT_EQ(t.rfind(std::string(kEnteteStatistiquesAMCDRE) + "\r\nAMCDRE;", 0), 0u) << t;
  std::size_t n = 0;
  // Moving `p` one past each match lets the next find advance. The header's own CR LF precedes the
  // first data line, so that line is counted too.
  for (std::size_t p = 0; (p = t.find("\r\nAMCDRE;", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(n, cas.size());
  // The answer flux names the insurer: private.
  struct stat st{};
  ASSERT_EQ(::stat((dossier_.chemin() + "/Actes_DRE.par").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RechercheSELAMC, a_command_parameter_with_h_second_shows_no_result_page) {
  echange().reponse = reponse("1", "URL=OP1/RT/123\n");
  std::snprintf(szParam_KOB, sizeof szParam_KOB, "%s", "xH");
  EXPECT_EQ(rechercher(), 1);
  // The parameter is a global buffer and would suppress the page in later tests if left set.
  szParam_KOB[0] = '\0';
  EXPECT_EQ(pages(), 0);
  EXPECT_EQ(section_dre().at("Hote"), "123");
}

// With a non-zero exchange result the returned text becomes the error message, and an empty text
// gets the general one. The stale `Usage` from set-up must be gone as well.
TEST_F(RechercheSELAMC, a_failed_exchange_reports_its_text_and_deletes_the_address) {
  struct Cas {
    std::string texte, message;
  };
  for (const Cas& c :
       {Cas{"Connexion impossible", "Connexion impossible"},
        Cas{"", "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str()}}) {
    echange().reponse = c.texte;
    echange().resultat = 1;
    EXPECT_EQ(rechercher(), 0);
    EXPECT_EQ(section_dre(), (std::map<std::string, std::string>{}));
    EXPECT_EQ(erreur(), c.message);
  }
}

TEST_F(RechercheSELAMC, a_beneficiary_without_complementary_cover_is_not_searched) {
  droits_ = thelvane::test::depuis_texte("101||||||||||01|751|0751\n104|DUPONT||JEAN|||||||||||||\n");
  // Assigning `droits_` replaces its buffer, so the zone must be pointed at it again.
  ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size(), 1};
  EXPECT_EQ(rechercher(), 0);
  EXPECT_TRUE(echange().drapeaux.empty());
  // The old address stays: the cover is checked before the section is deleted, so a search that
  // does not run changes nothing there.
  EXPECT_EQ(section_dre().count("Usage"), 1u);
}

// Puts the same rights through the DRE search and the endpoint lookup, since the two differ for an
// ACS contract with an organism in group 109: the first stops with a trace, the second goes ahead.
TEST_F(RechercheSELAMC, the_beneficiarys_cover_decides_whether_the_directory_is_asked) {
  // 104 with its service code (field 15) open in 2026; 107/108 or 109 the complementary organism.
  auto beneficiaire = [](const std::string& service) {
    // Counting from 0, JEAN is field 3; the eleven separators and the one after them bring the
    // service code to field 15, and its dates to 16 and 17.
    return "101||||||||||01|751|0751\n104|DUPONT||JEAN" + std::string(11, '|') + "|" + service +
           "|20260101|20261231\n";
  };
  const std::string support109 = "109|12345678|RO|ADH00001|32|202601010000|202612310000|RT|123|DOM|4||\n";
  auto mutuelle = [](const std::string& numero) { return "107|" + numero + "|O|02|||\n108|20260101|20261231\n"; };
  struct Cas {
    const char* nom;
    std::string droits;
    bool recherche_dre, annuaire;
    std::string trace;  // the DRE search's line in the trace window
  };
  const std::vector<Cas> cas = {
      {"C2S with an organism in 109", beneficiaire("1") + support109, false, false,
       "CMU-C en GS (pas de TP coordonné) - pas d'appel @DRE"_w1252.c_str()},
      {"ACS contract with an organism in 109", beneficiaire("13") + support109, false, true,
       "ACS en GS (mode AMC classique) - pas d'appel @DRE"},
      {"C2S managed by the statutory insurer, an organism in 107", beneficiaire("10") + mutuelle("12345678"), true,
       true, ""},
      {"C2S managed by the statutory insurer under its pseudo-insurer", beneficiaire("10") + mutuelle("55555551"),
       false, false, ""},
      {"no complementary cover", beneficiaire(""), false, false, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    droits_ = thelvane::test::depuis_texte(c.droits);
    ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size(), 1};
    // Emptied so that a refusal traced by the previous case is not found again.
    Fen_Vider(Fen_Trace());
    echange() = Echange{};
    rechercher();
    EXPECT_EQ(echange().drapeaux.size(), c.recherche_dre ? 1u : 0u);
    std::string trace;
    for (int32_t i = 0, n = Fen_NombreLignes(Fen_Trace()); i < n; ++i) {
      char l[512] = {};
      Fen_LireLigne(Fen_Trace(), i, l, sizeof l);
      trace += l;
    }
    // Checks both directions: a refusal without an expected trace must stay silent, as for the
    // pseudo-insurer.
    EXPECT_EQ(trace.find("pas d'appel @DRE") != std::string::npos, !c.trace.empty()) << trace;
    if (!c.trace.empty()) {
      EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
    }
    // A fresh state, so that the count below belongs to the lookup alone.
    echange() = Echange{};
    repondre("", [] {
      const int32_t r = AnnuaireAMC_Rechercher(0);
      AnnuaireAMC_Terminer(0);
      return r;
    });
    // Where the cover allows it, the lookup makes two exchanges, even with the empty answers given
    // here.
    EXPECT_EQ(echange().drapeaux.size(), c.annuaire ? 2u : 0u);
  }
}

TEST(FluxSELAMC, only_the_sections_are_written_and_the_readable_lines_before_them_are_counted) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  // Mixes CR LF and LF and leaves the last line open; the file must still come out with CR LF
  // after each line. The CR is not counted: "ligne une" gives 9 + 1 and "de" gives 2 + 1, so 13,
  // and the two headers bring it to 99 under the directory search's rule.
  const char* texte = "ligne une\r\nde\n[SELAMC]\nCode_retour=1\n[Autre]\nA=b";
  // 10 + 3 before the first section; 43 per section header in the directory search.
  EXPECT_EQ(AMC_EcrireFlux("Actes_DRE.par", texte, true), 13 + 2 * 43);
  EXPECT_EQ(AMC_EcrireFlux("Actes_AMC.par", texte, false), 13);
  EXPECT_EQ(SELAMC_EcrireFlux(texte), 1);
  for (const char* nom : {"/Actes_DRE.par", "/Actes_AMC.par"})
    EXPECT_EQ(thelvane::test::lire_fichier(dossier.chemin() + nom), "[SELAMC]\r\nCode_retour=1\r\n[Autre]\r\nA=b\r\n");
  EXPECT_EQ(Ini_LireCle("SELAMC", "Code_retour", "", (dossier.chemin() + "/Actes_DRE.par").c_str()), "1");
  // A text without sections: an empty file, everything counted.
  EXPECT_EQ(AMC_EcrireFlux("Actes_DRE.par", "abc", true), 4);
  EXPECT_EQ(thelvane::test::lire_fichier(dossier.chemin() + "/Actes_DRE.par"), "");
  Ini_ReinitialiserPourTests();
}

TEST_F(RechercheSELAMC, each_new_beneficiary_resets_the_services_keys) {
  const char* p = Chemin_ProfilPrincipal();
  // `Top` starts at "N" so that an unchanged key can be told from one the reset wrote or deleted.
  for (const char* k : {"Annuaire_IDB", "Annuaire_CLC", "Top"}) WritePrivateProfileString("SELAMC", k, "N", p);
  WritePrivateProfileString("IDB", "Context_mod", "1", p);
  SELAMC_DefinirMarquageCLC(marquer_clc);
  // "N" has to come first: the "O" pass leaves `Top` = "O", which would then fail the check for an
  // untouched key.
  for (const char* automatique : {"N", "O"}) {
    WritePrivateProfileString("SELAMC", "Automatique_infine", automatique, p);
    SELAMC_Reinitialiser();
    EXPECT_EQ(Ini_LireCle("SELAMC", "Top", "", p), std::string(automatique) == "O" ? "O" : "N");
    EXPECT_EQ(Ini_CleRenseignee("SELAMC", "Annuaire_IDB", p), 0);
    EXPECT_EQ(Ini_CleRenseignee("SELAMC", "Annuaire_CLC", p), 0);
    EXPECT_EQ(Ini_CleRenseignee("IDB", "Context_mod", p), 0);
    EXPECT_EQ(Ini_LireCle("Essai", "CLC", "", p), "0");
  }
  SELAMC_EffacerTop();
  EXPECT_EQ(Ini_CleRenseignee("SELAMC", "Top", p), 0);
}

}  // namespace
