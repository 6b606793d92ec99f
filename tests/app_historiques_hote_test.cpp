// End to end: a host program that asks the running application for the invoice history (letter H)
// or the batch history (letter I) over the TCP command server gets its answer, with the history's
// result letter, once the window has closed, on an empty folder and on folders of invoices and
// batches, as native tables and as web pages; and a patient cleared by command 20 or 21 is no
// longer the one a later print's file is named after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "patients_sans_carte_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;

const std::string kFin = "\r\n.\r\n";

struct CasHistoriques {
  const char* nom;
  bool factures;        // the folders of every state of the batch road, else empty ones
  const char* version;  // VersionDialog: "0" native tables, "1" web pages
};

class HistoriquesHote : public ::testing::TestWithParam<CasHistoriques> {};

TEST_P(HistoriquesHote, the_host_gets_the_history_letter_once_the_window_has_closed) {
  const CasHistoriques& k = GetParam();
  thelvane::test::ApplicationEnService application(
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Pages"});
  const auto chemin = [&](const std::string& nom) { return application.chemin(nom); };
  if (k.factures)
    fs::copy(fs::path(thelvane::test::dossier_fixtures()) / "dossiers_factures" / "etats",
             application.dossier().racine().chemin(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path modeles = fs::path(thelvane::test::dossier_sources()) / "fixtures/web/pages";
  for (const char* nom : {"ThelvaneHX.htm", "ThelvaneIX.htm"})
    fs::copy_file(modeles / nom, chemin(std::string("Pages/") + nom));
  application.dossier().profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
      "Serveur_port=" + std::to_string(application.port()) + "\r\nVersionDialog=" + k.version +
      "\r\n[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nPages=" + chemin("Pages") +
      "\r\n[Terminal]\r\nAnalyse=O\r\n");
  // The web pages are closed by Escape, each of the two times it is shown; the native tables,
  // unanswered, end as Escape at once.
  ::setenv("THELVANE_DIALOGUES",
           "ThelvaneHX.htm|Echap\nThelvaneIX.htm|Echap\nThelvaneHX.htm|Echap\n"
           "ThelvaneIX.htm|Echap\n",
           1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "0", 1);
  application.demarrer();
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");

  // The answer is awaited for a generous few seconds: a host left without one waits for ever.
  thelvane::test::ClientBoucleLocale hote(application.port(), 30s, 10s);
  // Twice each, in turn: the first answer leaves no state that holds back the next command.
  for (const char* lettre : {"H", "I", "H", "I"}) {
    SCOPED_TRACE(lettre);
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(hote.demander(std::string("EXEC://") + lettre), "OK/" + std::string(lettre) + kFin)
        << contenu_ou_vide(chemin("sortie.txt")).substr(0, 4000);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 10s);
  }
  // Each answer came after its window: four windows shown, of the kind the profile asks for.
  const std::string sortie = contenu_ou_vide(chemin("sortie.txt"));
  const auto compter = [&](const std::string& marque) {
    std::size_t n = 0;
    for (std::size_t p = sortie.find(marque); p != std::string::npos;
         p = sortie.find(marque, p + 1))
      ++n;
    return n;
  };
  if (std::string(k.version) == "0") {
    EXPECT_EQ(compter("[TableNative] "), 4u) << sortie.substr(0, 4000);
  } else {
    EXPECT_EQ(compter("[Dialogue] ThelvaneHX.htm\n"), 2u) << sortie.substr(0, 4000);
    EXPECT_EQ(compter("[Dialogue] ThelvaneIX.htm\n"), 2u) << sortie.substr(0, 4000);
  }
  // The window was shown over what the folders hold: on the invoices' folders, the web page lists
  // the invoices with a link each.
  if (k.factures && std::string(k.version) == "1") {
    const std::string page = contenu_ou_vide(chemin("Interf/Dialog.html"));
    EXPECT_NE(page.find("thelvanehide?IY011\""), std::string::npos) << page;
  }
}

INSTANTIATE_TEST_SUITE_P(Dossiers, HistoriquesHote,
                         ::testing::Values(CasHistoriques{"vides_tables", false, "0"},
                                           CasHistoriques{"factures_tables", true, "0"},
                                           CasHistoriques{"vides_pages", false, "1"},
                                           CasHistoriques{"factures_pages", true, "1"}),
                         [](const ::testing::TestParamInfo<CasHistoriques>& i) {
                           return std::string(i.param.nom);
                         });

void envoyer(int entree, const std::string& ligne) {
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

// Each print's file is named after the patient then current: after command 20 (the session cleared)
// or 21 (the patient cleared), the next print carries no patient's name.
TEST(ApplicationPatientEfface, a_print_after_the_patient_is_cleared_carries_no_patients_name) {
  thelvane::test::DossierApplication dossier({"Tables", "ARL", "Impressions", "Interf"});
  const int port = thelvane::test::port_libre();
  thelvane::test::preparer_impressions_sans_carte(dossier, port);

  struct Patient {
    const char* nom;
    const char* prenom;
    const char* naissance;
    const char* numero;
    const char* cle;
    const char* effacement;  // the command that clears him before the next print
  };
  const Patient patients[] = {{"MARTIN", "PAUL", "01/06/1975", "1750569123456", "46", "20"},
                              {"LEROY", "ANNE", "12/11/1980", "2801175123456", "73", "21"}};
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  // Each command typed is awaited to its end (the n-th end of that code in the trace).
  std::map<std::string, std::size_t> fins;
  auto executer = [&](const std::string& code) {
    const std::string fin = ">> KOB_Command fin : id=" + code + ",";
    envoyer(d.entree, code);
    const auto compter = [&] {
      const std::string texte = contenu_ou_vide(sortie);
      std::size_t n = 0;
      for (std::size_t p = texte.find(fin); p != std::string::npos; p = texte.find(fin, p + 1)) ++n;
      return n;
    };
    const std::size_t voulu = ++fins[code];
    for (int i = 0; i < 600 && compter() < voulu; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_GE(compter(), voulu) << code << "\n" << contenu_ou_vide(sortie);
  };
  {
    thelvane::test::ClientBoucleLocale hote(port, 30s, 30s);
    for (const Patient& p : patients) {
      ASSERT_TRUE(thelvane::test::definir_patient_par_hote(dossier, hote, p.nom, p.prenom,
                                                           p.naissance, p.numero, p.cle));
      // One print while he is the patient, one after he was cleared.
      executer("146");
      executer(p.effacement);
      executer("146");
    }
  }
  envoyer(d.entree, "quitter");
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  const std::vector<std::string> pdf = thelvane::test::impressions_pdf(dossier);
  // Two named after their patients, two after nobody (the second beside the first, not over it).
  std::vector<std::string> attendus = {"Tab_____15 06 26.pdf", "Tab_____15 06 26_2.pdf"};
  for (const Patient& p : patients)
    attendus.push_back(
        thelvane::test::impression_du_patient(p.nom, p.prenom, p.naissance, p.numero));
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(pdf, attendus) << contenu_ou_vide(sortie).substr(0, 4000);
}

}  // namespace
