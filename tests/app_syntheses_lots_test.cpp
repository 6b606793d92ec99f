// End to end: the lot summaries posted by the end of a send-and-receive run from the menu (95
// typed on the program's input, as a menu item stores it: outside command mode), each kind once
// its key is "O", printed as PDF sheets that outside readers accept. A host's 95, and the 95
// that the mailbox transfer runs as an outside caller's command, post none of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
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
  // The sheets of one day without a current patient share the print file's name (prefix, the
  // current beneficiary's fields, the day): the last kind printed, the prescriptions, is the
  // file left, a PDF that outside readers accept.
  std::vector<std::string> pdf;
  for (const auto& e : fs::directory_iterator(dossier.chemin("Impressions")))
    if (e.path().extension() == ".pdf") pdf.push_back(e.path().string());
  ASSERT_EQ(pdf.size(), 1u);
  const auto verification = thelvane::test::verifier_pdf(pdf[0]);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
  const std::string texte = thelvane::test::texte_pdf(pdf[0]);
  for (const char* ligne : {"Bordereau r\xC3\xA9" "capitulatif des ordonnances",
                            "Lot n\xC2\xB0 008 du 15/01/2024", "Lot n\xC2\xB0 011 du 15/01/2024",
                            "Nombre d'ordonnances : 2"})
    EXPECT_NE(texte.find(ligne), std::string::npos) << ligne << "\n" << texte;
}

}  // namespace
