// End to end: the lot summaries posted by the end of a send-and-receive run from the menu (95
// typed on the program's input, as a menu item stores it: outside command mode), each kind once
// its key is "O", printed as PDF sheets that outside readers accept. A host's 95, and the 95
// that the mailbox transfer runs as an outside caller's command, post none of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "patients_sans_carte_test.h"
#include "support_test.h"
#include "verification_pdf_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;

void envoyer(int entree, const std::string& ligne) {
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

TEST(ApplicationSynthesesLots, the_end_of_a_send_and_receive_from_the_menu_prints_the_summaries) {
  thelvane::test::DossierApplication dossier({"Tables", "ARL", "Impressions"});
  // The invoice, lot and B2 folders of every state, as tools/dossiers_factures generates them.
  fs::copy(thelvane::test::dossier_fixtures() + "/dossiers_factures/etats", dossier.chemin(""),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  dossier.profil(
      "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nBordereaux_Lots=O\r\n"
      "Bordereaux_Lots_d\xE9grad\xE9s=O\r\nBordereaux_Ordonnances=O\r\n"
      "[R\xE9pertoires]\r\nFSE=" + dossier.chemin("FSE") + "\r\nLots=" + dossier.chemin("Lots") +
      "\r\nFichiers=" + dossier.chemin("B2") + "\r\nARL=" + dossier.chemin("ARL") +
      "\r\nImpressions=" + dossier.chemin("Impressions") +
      "\r\n[PS]\r\nIdentifiant=12345678\r\n[Terminal]\r\nAnalyse=O\r\n");
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  envoyer(d.entree, "95");
  for (const char* commande : {"95", "146", "148", "147"})
    ASSERT_TRUE(thelvane::test::attendre_texte(
        sortie, std::string(">> KOB_Command fin : id=") + commande))
        << commande << "\n" << contenu_ou_vide(sortie);
  envoyer(d.entree, "quitter");
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  // Each lot put on a sheet is marked for its kind, never printed again by that kind: the sent
  // lots 008 and 011 on the lot and prescription sheets, the degraded lot 011 on its own.
  struct Marque {
    const char* index;
    const char* cle;
    bool marque;
  };
  for (const Marque& m : {Marque{"Lots/File0008.hil", "PrintL=O", true},
                          Marque{"Lots/File0008.hil", "PrintO=O", true},
                          Marque{"Lots/File0008.hil", "PrintD=O", false},
                          Marque{"Lots/File0011.hil", "PrintL=O", true},
                          Marque{"Lots/File0011.hil", "PrintD=O", true},
                          Marque{"Lots/File0011.hil", "PrintO=O", true},
                          Marque{"Lots/File0009.hil", "PrintL=O", false}}) {
    const std::string index = contenu_ou_vide(dossier.chemin(m.index));
    EXPECT_EQ(index.find(m.cle) != std::string::npos, m.marque) << m.index << " " << m.cle;
  }
  // The sheets of one day without a current patient share the print file's composed name
  // (prefix, the current beneficiary's empty fields, the day): none replaces another, the later
  // ones are numbered, in the order printed (lots, degraded lots, prescriptions), each a PDF
  // that outside readers accept.
  const std::vector<std::string> pdf = thelvane::test::impressions_pdf(dossier);
  ASSERT_EQ(pdf.size(), 3u);
  const std::string base = pdf[0].substr(0, pdf[0].size() - 4);
  EXPECT_EQ(base.rfind("Tab_____", 0), 0u) << base;
  EXPECT_EQ(pdf[1], base + "_2.pdf");
  EXPECT_EQ(pdf[2], base + "_3.pdf");
  struct Feuille {
    std::string nom;
    std::vector<const char*> lignes;
  };
  for (const Feuille& f :
       {Feuille{pdf[0], {"Lot n\xC2\xB0 008", "Lot n\xC2\xB0 011"}},
        Feuille{pdf[1], {"Lot n\xC2\xB0 011"}},
        Feuille{pdf[2], {"Bordereau r\xC3\xA9" "capitulatif des ordonnances",
                         "Lot n\xC2\xB0 008 du 15/01/2024", "Lot n\xC2\xB0 011 du 15/01/2024",
                         "Nombre d'ordonnances : 2"}}}) {
    const std::string chemin = dossier.chemin("Impressions/" + f.nom);
    const auto verification = thelvane::test::verifier_pdf(chemin);
    EXPECT_EQ(verification.statut, 0) << f.nom << "\n" << verification.sortie;
    const std::string texte = thelvane::test::texte_pdf(chemin);
    for (const char* ligne : f.lignes)
      EXPECT_NE(texte.find(ligne), std::string::npos) << f.nom << " " << ligne << "\n" << texte;
  }
  EXPECT_EQ(thelvane::test::texte_pdf(dossier.chemin("Impressions/" + pdf[1]))
                .find("capitulatif des ordonnances"),
            std::string::npos);
}

// Three summaries printed on one day, each after a host defined another patient from its flux:
// each print's file is named after the patient then current (name, first name, birth date with
// blanks for its separators, the insured person's number, the day), three files.
TEST(ApplicationSynthesesLots, prints_for_three_patients_on_one_day_leave_three_files_named_after_them) {
  thelvane::test::DossierApplication dossier({"Tables", "ARL", "Impressions", "Interf"});
  const int port = thelvane::test::port_libre();
  thelvane::test::preparer_impressions_sans_carte(dossier, port);

  struct Patient {
    const char* nom;
    const char* prenom;
    const char* naissance;
    const char* numero;
    const char* cle;
    const char* commande;
  };
  const Patient patients[] = {{"MARTIN", "PAUL", "01/06/1975", "1750569123456", "46", "146"},
                              {"LEROY", "ANNE", "12/11/1980", "2801175123456", "73", "147"},
                              {"BERNARD", "LUC", "03/02/1990", "1900275123456", "71", "148"}};
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  {
    thelvane::test::ClientBoucleLocale hote(port, std::chrono::seconds(30),
                                            std::chrono::seconds(30));
    for (const Patient& p : patients) {
      ASSERT_TRUE(thelvane::test::definir_patient_par_hote(dossier, hote, p.nom, p.prenom,
                                                           p.naissance, p.numero, p.cle));
      envoyer(d.entree, p.commande);
      ASSERT_TRUE(thelvane::test::attendre_texte(
          sortie, std::string(">> KOB_Command fin : id=") + p.commande))
          << p.commande << "\n" << contenu_ou_vide(sortie);
    }
  }
  envoyer(d.entree, "quitter");
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  const std::vector<std::string> pdf = thelvane::test::impressions_pdf(dossier);
  std::vector<std::string> attendus;
  for (const Patient& p : patients)
    attendus.push_back(
        thelvane::test::impression_du_patient(p.nom, p.prenom, p.naissance, p.numero));
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(pdf, attendus);
  for (const std::string& nom : pdf) {
    const auto verification = thelvane::test::verifier_pdf(dossier.chemin("Impressions/" + nom));
    EXPECT_EQ(verification.statut, 0) << nom << "\n" << verification.sortie;
  }
}

}  // namespace
