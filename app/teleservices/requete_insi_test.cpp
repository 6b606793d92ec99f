/*
 * Drives the identity queries through their public functions, with the other subsystems replaced
 * by doubles. The fixture fills in the profile and installs the doubles; a query test then loads a
 * Scenario with the answers to give, runs the query and compares what the doubles recorded with
 * the keys and files left behind. The Scenario is shared by the whole process, so a table that
 * runs several queries assigns a fresh one for each row. The doubles read the profile at the
 * moment they are called, which is how transient keys can be checked.
 */
#include "requete_insi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "fenetres_texte.h"

using thelvane::cp1252::operator""_w1252;

namespace {

const char* ben() { return "Bénéficiaire"_w1252.c_str(); }
const char* profil() { return Chemin_ProfilPrincipal(); }
std::string cle(const char* section, const char* nom) { return Ini_LireCle(section, nom, "", profil()); }
std::string interface(const char* nom) { return Chemin_FichierInterfaceTexte(nom); }

// A window of the test's own, and its text with its lines joined by "\n".
constexpr int64_t kFenetre = 43;
std::string texte_fenetre() { return thelvane::test::lignes_fenetre(kFenetre); }

// What the doubles saw at each exchange and what they answer.
struct Envoi {
  // Profile keys copied during the exchange itself, because the query changes or deletes some of
  // them before it returns.
  std::string prenom, liste_prenom, nom_naissance, enveloppe, adeli;
};
struct Scenario {
  std::vector<std::string> codes;  // the [INS] Code of each answer, in turn
  int echec_a = -1;                // the exchange (from 0) that fails with an empty text
  std::vector<Envoi> envois;
  int assertions_cps = 0;
  std::vector<std::string> emetteurs;      // issuers given to the patient card's assertion
  std::vector<std::string> adeli_pendant;  // [PS] ADELI of the profile meanwhile
  int32_t definir = 1;
  int32_t presente = 1, patient = 1, ecarte = 0, ecarte_valide = 0;
};
// The services are plain function pointers, so their doubles can capture nothing and reach the
// scenario through this single object.
Scenario& sc() {
  static Scenario s;
  return s;
}

int echanger(int64_t, char* resultat, int32_t taille) {
  Scenario& s = sc();
  // Taken before the push, so it is the rank of this exchange from 0, the same base as `codes` and
  // `echec_a`. Past the end of `codes` the answer is "01", person not found.
  const int n = static_cast<int>(s.envois.size());
  s.envois.push_back({cle("Standard", "Prenom"), cle("Standard", "ListePrenom"), cle(ben(), "Nom_naissance"),
                      cle("Requete", "Envelope"), cle("PS", "ADELI")});
  if (n == s.echec_a) {
    resultat[0] = '\0';
    return 1;
  }
  const std::string code = n < static_cast<int>(s.codes.size()) ? s.codes[n] : "01";
  // The answer carries an INS whatever its code, with readable text before the first section line
  // as the service's answers have. A test that expects the INS therefore finds it after a "01"
  // too.
  std::snprintf(resultat, static_cast<std::size_t>(taille),
                "Réponse : (%s)\nINS : 2850599123456-45\n\n[INS]\nCode=%s\nINS=2850599123456-45\n", code.c_str(),
                code.c_str());
  return 0;
}
int32_t assertion_orbile(const char* emetteur) {
  sc().emetteurs.push_back(emetteur);
  // Read while the assertion is being asked for: a profile rewritten for the call and put back
  // afterwards would show here, and nowhere else in the test.
  sc().adeli_pendant.push_back(cle("PS", "ADELI"));
  return 1;
}

class RequeteINSi : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    sc() = Scenario{};
    for (auto [s, k, v] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"KORUM-Orbile", "Accept_APIKW", "O"},
             {"PS", "ADELI", "851234567"},
             {ben(), "Nom", "MARTIN"},
             {ben(), "Prénom"_w1252.c_str(), "JEAN"},
             {"Standard", "Nom", "MARTIN"}})
      WritePrivateProfileString(s, k, v, profil());
    // The initialisers are positional and must follow the member order of ServicesINSi. Most of
    // these members share one signature, so two of them swapped would still compile. The second
    // lambda counts its call, then answers 1 through the comma operator.
    avant_ = INSi_DefinirServices(ServicesINSi{
        [] { return 1; }, [] { return ++sc().assertions_cps, 1; }, [] { return sc().presente; },
        [] { return sc().patient; }, assertion_orbile, [] { return sc().ecarte; },
        [] { return sc().ecarte_valide; }, [] { return 1; }, echanger, [](int64_t) { return sc().definir; },
        [](int64_t) { return sc().definir; }});
  }
  void TearDown() override {
    // The previous services go back before the base class takes its own set-up down, so the
    // doubles do not stay in place for the tests of other files.
    INSi_DefinirServices(avant_);
    INSi_LibererReponse();
    EssaiDialoguePatient::TearDown();
  }
  // Runs one query without a window of its own and frees its answer buffer inside the same call,
  // so that a table row does not inherit the answer of the row before.
  template <typename F>
  int32_t requete(F f) {
    return repondre("", [&] {
      const int32_t r = f(0);
      INSi_LibererReponse();
      return r;
    });
  }
  std::string erreur() { return Ini_LireCle("Erreur", "Message", "", interface("Erreurs.par").c_str()); }

  ServicesINSi avant_{};
};

// The first-name loop of both queries: each name alone, then all of them joined by blanks, until
// the service finds the person; the list key given back as it was, or left on the name of a
// failed exchange.
TEST_F(RequeteINSi, the_first_names_are_tried_one_by_one_then_together_and_the_list_is_restored) {
  struct Cas {
    bool ins;
    const char* liste;
    std::vector<std::string> codes;
    int echec_a;
    std::vector<std::string> envoyes;
    int32_t resultat;
    const char* apres;
  };
  // In the last row exchange 0 answers "01" for JEAN and exchange 1 fails for PAUL: the result is
  // 0, the joined names are not tried and the key stays on PAUL. The single name JEAN is sent
  // once, as joining a list of one would only repeat it.
  const Cas cas[] = {
      {false, "JEAN+PAUL", {"01", "01", "01"}, -1, {"JEAN", "PAUL", "JEAN PAUL"}, 1, "JEAN+PAUL"},
      {false, "JEAN+PAUL", {"01", "00"}, -1, {"JEAN", "PAUL"}, 1, "JEAN+PAUL"},
      {false, "JEAN", {"01"}, -1, {"JEAN"}, 1, "JEAN"},
      {true, "ANNE,MARIE;LOU", {"01", "01", "01", "01"}, -1, {"ANNE", "MARIE", "LOU", "ANNE MARIE LOU"}, 1,
       "ANNE,MARIE;LOU"},
      {true, "ANNE+MARIE", {"00"}, -1, {"ANNE"}, 1, "ANNE+MARIE"},
      {false, "JEAN+PAUL", {"01"}, 1, {"JEAN", "PAUL"}, 0, "PAUL"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.liste);
    sc() = Scenario{};
    sc().codes = c.codes;
    sc().echec_a = c.echec_a;
    // The two queries take their names from different keys of [Standard]; the row's flag picks the
    // key, the query and the recorded field together.
    const char* k = c.ins ? "ListePrenom" : "Prenom";
    WritePrivateProfileString("Standard", k, c.liste, profil());
    EXPECT_EQ(requete(c.ins ? INSi_RequeteINS : INSi_RequeteTraits), c.resultat);
    std::vector<std::string> envoyes;
    for (const Envoi& e : sc().envois) envoyes.push_back(c.ins ? e.liste_prenom : e.prenom);
    EXPECT_EQ(envoyes, c.envoyes);
    EXPECT_EQ(cle("Standard", k), c.apres);
    EXPECT_EQ(sc().envois.front().enveloppe, c.ins ? "INSRenv.txt" : "INSSenv.txt");
    if (c.echec_a >= 0) {
      EXPECT_EQ(erreur(), "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str());
    }
  }
}

TEST_F(RequeteINSi, an_identity_not_defined_sends_nothing) {
  // The same value answers both traits entries, so the two queries are refused in turn; their
  // messages differ, which shows that each one reported its own refusal.
  sc().definir = 0;
  EXPECT_EQ(requete(INSi_RequeteTraits), 0);
  EXPECT_EQ(erreur(), "Définition patient incomplète"_w1252.c_str());
  EXPECT_EQ(requete(INSi_RequeteINS), 0);
  EXPECT_EQ(erreur(), "Définition patient/INS incomplète"_w1252.c_str());
  EXPECT_TRUE(sc().envois.empty());
}

// The card query's name loop: a person not found, with a usual name other than the birth name
// (the beneficiary's, else the insured's), is asked once more under the usual name as birth
// name; the transient key is gone afterwards and the INS found is in Patient.par.
TEST_F(RequeteINSi, a_card_query_not_found_is_sent_again_under_the_usual_name) {
  struct Cas {
    const char* naissance_beneficiaire;
    const char* naissance_assure;
    std::vector<std::string> codes;
    std::vector<std::string> noms_naissance;
  };
  // The usual name is MARTIN throughout, from SetUp. In the second row the beneficiary has no
  // birth name, so the insured's DURAND is compared with MARTIN and a second request leaves; the
  // first one records an empty name because the double reads the beneficiary's key only. Equal
  // names, no birth name at all, or a person found at once give a single request.
  const Cas cas[] = {
      {"DUPONT", "", {"01", "01"}, {"DUPONT", "MARTIN"}},
      {"", "DURAND", {"01", "01"}, {"", "MARTIN"}},
      {"DUPONT", "", {"01", "00"}, {"DUPONT", "MARTIN"}},
      {"MARTIN", "", {"01"}, {"MARTIN"}},
      {"", "", {"01"}, {""}},
      {"DUPONT", "", {"00"}, {"DUPONT"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.naissance_beneficiaire) + "/" + c.naissance_assure);
    sc() = Scenario{};
    sc().codes = c.codes;
    // Removed for each row, so that the INS read back below can only come from this row's query.
    Ini_Supprimer(interface("Patient.par").c_str());
    // A null value deletes the key, where an empty string would leave it present without a value;
    // the row before may have written one.
    WritePrivateProfileString(ben(), "Nom_naissance", *c.naissance_beneficiaire ? c.naissance_beneficiaire : nullptr,
                              profil());
    WritePrivateProfileString("Assuré"_w1252.c_str(), "Nom_naissance",
                              *c.naissance_assure ? c.naissance_assure : nullptr, profil());
    EXPECT_EQ(requete(INSi_RequeteCarte), 1);
    std::vector<std::string> noms;
    for (const Envoi& e : sc().envois) noms.push_back(e.nom_naissance);
    EXPECT_EQ(noms, c.noms_naissance);
    // Expected absent in each row, including those where the test itself had put DUPONT there
    // before the query.
    EXPECT_EQ(cle(ben(), "Nom_naissance"), "");
    EXPECT_EQ(Ini_LireCle(ben(), "INS", "", interface("Patient.par").c_str()), "2850599123456-45");
    struct stat st {};
    ASSERT_EQ(::stat(interface("Patient_INS.par").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// Mutual authentication: no practitioner assertion, the mutual envelope, and the patient card's
// assertion issued under '4' in place of a leading '8', while the profile keeps its number.
TEST_F(RequeteINSi, mutual_mode_computes_no_cps_assertion_and_issues_the_patient_assertion_under_4) {
  struct Cas {
    const char* mutuelle;
    const char* adeli;
    int assertions_cps;
    const char* enveloppe;
    const char* emetteur;
  };
  // The second row shows that a number already starting with '4' goes through unchanged. The third
  // has the same number as the first without mutual mode: the issuer keeps its '8' and one
  // practitioner assertion is built.
  const Cas cas[] = {
      {"O", "851234567", 0, "INSAMVenv.txt", "451234567"},
      {"O", "451234567", 0, "INSAMVenv.txt", "451234567"},
      {"N", "851234567", 1, "INSVenv.txt", "851234567"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.mutuelle) + c.adeli);
    sc() = Scenario{};
    sc().codes = {"00"};
    WritePrivateProfileString("INSi", "Authentification_mutuelle", c.mutuelle, profil());
    WritePrivateProfileString("PS", "ADELI", c.adeli, profil());
    EXPECT_EQ(requete(INSi_RequeteCarte), 1);
    EXPECT_EQ(sc().assertions_cps, c.assertions_cps);
    EXPECT_EQ(sc().emetteurs, std::vector<std::string>{c.emetteur});
    EXPECT_EQ(sc().adeli_pendant, std::vector<std::string>{c.adeli});
    ASSERT_EQ(sc().envois.size(), 1u);
    EXPECT_EQ(sc().envois[0].enveloppe, c.enveloppe);
    // With the value seen during the assertion and the one read after the query, this covers the
    // three moments at which the profile's number could have been altered.
    EXPECT_EQ(sc().envois[0].adeli, c.adeli);
    EXPECT_EQ(cle("PS", "ADELI"), c.adeli);
    EXPECT_EQ(cle("Standard", "Orbile"), "O");
  }
}

// Which patient assertion goes with the card query, and what stops it.
TEST_F(RequeteINSi, the_card_query_takes_the_patient_assertion_the_card_or_its_application_gives) {
  struct Cas {
    int32_t presente, patient, ecarte, valide;
    int32_t resultat;
    const char* orbile;
    const char* message;
  };
  // A card in the reader must be the patient's, else the query stops. Without a card, the
  // electronic mode decides: valid, its application's assertion is used; expired, the query stops.
  // With neither, the last row still sends the request, but without a patient assertion, so
  // `Orbile` stays empty.
  const Cas cas[] = {
      {1, 1, 0, 0, 1, "O", ""},
      {1, 0, 0, 0, 0, "", "Carte Orbile retirée ou substituée"_w1252.c_str()},
      {0, 0, 1, 1, 1, "O", ""},
      {0, 0, 1, 0, 0, "", "Authentification patient expirée (une nouvelle authentification apOB doit être réalisée)"_w1252.c_str()},
      {0, 0, 0, 0, 1, "", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.message);
    sc() = Scenario{};
    sc().codes = {"00"};
    sc().presente = c.presente;
    sc().patient = c.patient;
    sc().ecarte = c.ecarte;
    sc().ecarte_valide = c.valide;
    // Cleared for each row: the rows that succeed expect an empty message, which a refusal of the
    // row before would otherwise leave in the file.
    WritePrivateProfileString("Erreur", "Message", nullptr, interface("Erreurs.par").c_str());
    EXPECT_EQ(requete(INSi_RequeteCarte), c.resultat);
    EXPECT_EQ(cle("Standard", "Orbile"), c.orbile);
    EXPECT_EQ(sc().envois.size(), c.resultat == 1 ? 1u : 0u);
    EXPECT_EQ(erreur(), c.message);
  }
}

// Patient_INS.par holds the answer from its first section line on, each line ended by CR LF; the
// text before it is what the caller's window shows.
TEST_F(RequeteINSi, the_answer_file_starts_at_the_first_section_line) {
  struct Cas {
    std::string reponse;
    std::string fichier;
    std::size_t avant;
  };
  // In the first row the text before [INS] is 13 + 8 + 1 = 22 bytes, line ends included. In the
  // third no line both starts with '[' and ends with ']', so the count is the whole text, 25 + 8 =
  // 33, and the file is made but empty. The second row shows that an existing CR LF is not
  // doubled.
  const Cas cas[] = {
      {"Reponse : OK\nINS : 1\n\n[INS]\nCode=00\n\n[X]\nA=1", "[INS]\r\nCode=00\r\n\r\n[X]\r\nA=1\r\n", 22},
      {"[INS]\r\nCode=01\r\n", "[INS]\r\nCode=01\r\n", 0},
      {"Une [ligne] sans section\n[ pas]x\n", "", 33},
      {"", "", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.reponse);
    // A value that no row expects, so a count left unwritten would be noticed.
    std::size_t avant = 99;
    ASSERT_EQ(INSi_EcrireReponsePar(c.reponse.c_str(), &avant), 1);
    EXPECT_EQ(avant, c.avant);
    EXPECT_EQ(thelvane::test::lire_fichier(interface("Patient_INS.par")), c.fichier);
  }
  // Its XML copy, asked by the flux setting, is as private as the file.
  WritePrivateProfileString(Ini_SectionParametres(), "FluxXML", "O", profil());
  ASSERT_EQ(INSi_EcrireReponsePar("[INS]\nCode=00\n"), 1);
  struct stat st {};
  ASSERT_EQ(::stat(interface("Patient_INS.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  INSi_EffacerReponse();
  EXPECT_FALSE(thelvane::test::existe(interface("Patient_INS.par")));
}

TEST_F(RequeteINSi, the_headers_name_the_card_beneficiary_or_the_traits) {
  const char* medico = "Médico_administratif"_w1252.c_str();
  WritePrivateProfileString(medico, "Code_régime"_w1252.c_str(), "01", profil());
  WritePrivateProfileString("Standard", "Prenom", "PAUL", profil());
  struct Cas {
    const char* caisse;
    const char* centre;
    const char* attendu;
  };
  // A caisse of "000" and a centre of "9999" are shown as nothing, exactly like absent keys. The
  // separating blanks stay, hence the two blanks after 01.
  const Cas cas[] = {{"751", "0751", " 01 751 0751\n\n"}, {"000", "9999", " 01  \n\n"}, {"", "", " 01  \n\n"}};
  for (const Cas& c : cas) {
    WritePrivateProfileString(medico, "Caisse_gestionnaire", *c.caisse ? c.caisse : nullptr, profil());
    WritePrivateProfileString(medico, "Centre_gestionnaire", *c.centre ? c.centre : nullptr, profil());
    // Opened and closed for each row, so that the text compared is that of one header only.
    ASSERT_EQ(Fen_Ouvrir(kFenetre), 0);
    INSi_EcrireEnteteCarte(kFenetre);
    EXPECT_EQ(texte_fenetre(), "Demande effectuée pour le bénéficiaire : MARTIN JEAN   régime - caisse - centre :"_w1252.c_str() +
                                   std::string(c.attendu));
    Fen_Fermer(kFenetre);
  }
  ASSERT_EQ(Fen_Ouvrir(kFenetre), 0);
  INSi_EcrireEnteteTraits(kFenetre);
  EXPECT_EQ(texte_fenetre(), "Demande effectuée pour le bénéficiaire : MARTIN PAUL\n\n"_w1252.c_str());
  Fen_Fermer(kFenetre);
}

TEST_F(RequeteINSi, the_mode_dialog_records_both_settings) {
  // The reply sets control 600 and clears control 601 before OK; the keys below show that 600
  // stands for the automatic query and 601 for mutual authentication.
  const int32_t r = repondre("Définir le mode de fonctionnement INSi|600=1|601=0|OK\n",
                             [] { return INSi_DialogueMode(0); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cle("INSi", "Automatique"), "O");
  EXPECT_EQ(cle("INSi", "Authentification_mutuelle"), "N");
}

}  // namespace
