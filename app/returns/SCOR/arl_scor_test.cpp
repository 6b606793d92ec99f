// SCOR acknowledgements: zips written by the returns generator (tools/noemie/arl_scor.py),
// handed over as field 1 of group 30, applied to the batch of attachments they acknowledge.
#include "arl_scor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commandes_lots.h"

#include "lot_envoye_essai_test.h"

namespace thelvane::test {
namespace {

namespace scor = thelvane::scor;
// The part after the hyphen is the batch number the results show ("Lot : 2025121609300000001");
// both parts also make up the batch name "E-<before>-ENTSCANORDO-<after>" that the log quotes when
// the batch is not found.
constexpr char kIdentification[] = "12345678-2025121609300000001";

// Extends the sent batch of LotPJEnvoye with the path from generator arguments to ArlSCOR_Traiter,
// and with readers for what processing leaves in the ARL directory and in Output.par.
struct ArlSCOR : LotPJEnvoye {
  // The archive the generator writes with these arguments, as the return zone carries it.
  std::vector<uint8_t> zone(const std::string& arguments) {
    const std::string zip = racine / "genere.zip";
    std::string sortie;
    // The arguments reach the shell as they stand, so a test quotes its own values, as in 'Lot
    // illisible'; only the path is quoted here. EXPECT is used because ASSERT needs a void
    // function: after a failure the generator's output is printed and the test goes on.
    EXPECT_EQ(executer_commande("python3 " + dossier_sources() + "/tools/noemie/arl_scor.py " +
                                    entre_apostrophes(zip) + " " + arguments,
                                &sortie),
              0)
        << sortie;
    const std::string octets = lire_fichier(zip);
    // Once its bytes are read, the zip exists only in the return zone.
    std::filesystem::remove(zip);
    return zone_groupes(30, {{octets}});
  }
  // Gives back the raw result: 0 when the zip was taken, 1 when the return is left to the caller.
  int32_t traiter(const std::string& arguments) {
    const std::vector<uint8_t> z = zone(arguments);
    return ArlSCOR_Traiter(0, z.data(), z.size());
  }
  // The names come in no defined order, so the tests use the list for emptiness and cleaning, not
  // for comparison.
  std::vector<std::string> restes_arl() {
    std::vector<std::string> noms;
    for (const auto& e : std::filesystem::directory_iterator(arl()))
      noms.push_back(e.path().filename().string());
    return noms;
  }
  // A missing Output.par reads as an empty text, so a search in it fails as an ordinary
  // expectation.
  std::string output() {
    char interface[1024];
    Chemin_FichierInterface("Output.par", interface, sizeof interface);
    return existe(interface) ? lire_fichier(interface) : std::string();
  }
};

// Two separate refusals: field 1 of group 30 without the "PK" prefix, then a "PK" that sits in
// group 31, where it does not count.
TEST_F(ArlSCOR, a_return_that_is_no_zip_is_left_to_the_caller) {
  const std::vector<uint8_t> autre = zone_groupes(30, {{"000 pas une archive"}});
  EXPECT_EQ(ArlSCOR_Traiter(0, autre.data(), autre.size()), 1);
  const std::vector<uint8_t> sans = zone_groupes(31, {{"PK"}});
  EXPECT_EQ(ArlSCOR_Traiter(0, sans.data(), sans.size()), 1);
}

TEST_F(ArlSCOR, an_accepted_batch_records_A_on_every_attachment_and_exports_it) {
  parametre("Export_PJ", "O");
  // This day becomes the first column of the export: 17/12/25 is written as 20251217.
  parametre("Date_du_jour", "17/12/25");
  ASSERT_EQ(traiter(std::string("--identification ") + kIdentification + " --etat A"), 0);
  for (const std::string& n : pieces_envoyees()) EXPECT_EQ(cle_pj(n, "Erreur"), "A") << n;
  EXPECT_EQ(export_pj(),
            "20251217,000000011,A\r\n20251217,000000012,A\r\n20251217,000000021,A\r\n");
  EXPECT_EQ(Resultat_Lignes(),
            (std::vector<std::string>{"Lot : 2025121609300000001   (A)"}));
  EXPECT_TRUE(restes_arl().empty()) << "the header, the document and Arl.zip are removed";
}

// The cause is given for the whole batch, without a --dossier, so every attachment is reset: its
// sending keys are emptied, its re-sending key is set to "O" and its scan leaves the batch.
TEST_F(ArlSCOR, a_first_rejection_restores_the_batch_to_be_sent_again) {
  parametre("Export_PJ", "O");
  ASSERT_EQ(traiter(std::string("--identification ") + kIdentification +
                    " --etat R --cause 0123 --libelle 'Lot illisible'"),
            0);
  for (const std::string& n : pieces_envoyees()) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cle_pj(n, "R\xE9\xE9mission"), "O");
    for (const char* vide : {"Erreur", "Envoi", "Dans"}) EXPECT_EQ(cle_pj(n, vide), "") << vide;
    EXPECT_TRUE(existe(scor::chemin_scan(n)));
    EXPECT_FALSE(existe(scor::chemin_scan_en_lot(n)));
  }
  EXPECT_EQ(Resultat_Lignes(), (std::vector<std::string>{
                                   "Lot : 2025121609300000001   (ARL code 0123)", "Lot illisible"}));
  // A rejection is exported as "X" followed by the cause in a fourth column. Only the tail is
  // compared because this test sets no day of its own.
  EXPECT_NE(export_pj().find(",000000021,X,0123\r\n"), std::string::npos) << export_pj();
}

TEST_F(ArlSCOR, a_second_rejection_of_two_dossiers_sends_the_batch_to_the_paper_circuit) {
  // Results that are not shown go to Output.par through the batch commands' writer.
  const ServicesCommandesLots avant = CommandesLots_DefinirServices({});
  // Starting from the services that were in place and changing one entry keeps the others as they
  // were.
  ServicesCommandesLots ecrivain = avant;
  ecrivain.Resultat_EcrireOutput = [] { Resultat_EcrireOutput(); };
  CommandesLots_DefinirServices(ecrivain);
  // The re-sending mark on a single attachment is enough for this rejection to count as the second
  // one for all three.
  scor::ecrire_historique_pj("000000021", {{scor::kCleReemission, "O"}});
  ASSERT_EQ(traiter(std::string("--identification ") + kIdentification +
                    " --etat R --dossier 001:E12:Illisible --dossier 003"),
            0);
  // Dossier 001 holds two attachments, so its code E12 lands on both. Dossier 003 has no
  // attachment checked here, yet it still gets a result line, with the state R standing in for the
  // code it was not given.
  EXPECT_EQ(cle_pj("000000011", "Erreur"), "E12");
  EXPECT_EQ(cle_pj("000000012", "Erreur"), "E12");
  EXPECT_EQ(cle_pj("000000021", "Erreur"), "") << "dossier 002 was not rejected";
  for (const std::string& n : pieces_envoyees())
    EXPECT_EQ(cle_pj(n, "Mention"), "Circuit papier") << n;
  EXPECT_TRUE(existe(scor::chemin_scan_en_lot("000000011"))) << "not restored";
  EXPECT_EQ(Resultat_Lignes(),
            (std::vector<std::string>{"Lot : 2025121609300000001[001]   (ARL code E12)",
                                      "Illisible",
                                      "Lot : 2025121609300000001[003]   (ARL code R)"}));
  const std::string sortie = output();
  // The literal is cut after \xE9 because the "f" that follows is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_NE(sortie.find("* Avertissement :\n"
                        "Erreur persistante de t\xE9l\xE9transmiion :\n"
                        ">> Des PJ sont d\xE9""finitivement en erreur"),
            std::string::npos)
      << sortie;
  // The services outlive this test, so the previous ones are put back for the tests that follow.
  CommandesLots_DefinirServices(avant);
}

TEST_F(ArlSCOR, an_acknowledgement_of_an_unknown_batch_is_logged_and_the_file_ends_nrp) {
  struct Cas {
    const char* arguments;
    const char* log;
  };
  const Cas cas[] = {
      {"--identification 99999999-1 --etat R",
       "Lot E-99999999-ENTSCANORDO-1 non trouv\xE9 pour l'ARL : Erreur = R"},
      {"--identification 99999999-1 --etat A --recepteur CPAM",
       " Emetteur = CPAM 01 R\xE9""cepteur = CPAM Erreur = A"},
      // Fields that are not letters and digits name no file.
      {"--identification '../12345678-2025121609300000001' --etat A", "Lot E-../12345678-ENTSCANORDO-2025121609300000001 non"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.arguments);
    ecrire_fichier(arl() + "/r.arl", "000");
    // Run again for each case, after r.arl is written, because the previous case ended its file as
    // r.nrp.
    prendre();
    ASSERT_EQ(traiter(k.arguments), 0);
    EXPECT_TRUE(existe(arl() + "/r.nrp"));
    EXPECT_NE(lire_fichier(racine / "ARL_nrap.log").find(k.log), std::string::npos)
        << lire_fichier(racine / "ARL_nrap.log");
    // Removed so that the next case cannot pass on this one's file. The log is not removed, which
    // is why it is searched rather than compared.
    std::filesystem::remove(arl() + "/r.nrp");
  }
  // This covers the third case too, whose identification differs from the real batch's only by its
  // leading "../".
  for (const std::string& n : pieces_envoyees()) EXPECT_EQ(cle_pj(n, "Erreur"), "") << n;
}

// The identification and the state A would be accepted in a plain archive, so an empty "Erreur"
// shows that the whole archive was refused. The result is still 0, since the bytes are a zip.
TEST_F(ArlSCOR, a_hostile_archive_is_refused_whole_and_nothing_leaves_the_ARL_folder) {
  for (const char* hostile : {"dotdot", "absolu", "lien", "adresse"}) {
    SCOPED_TRACE(hostile);
    ASSERT_EQ(traiter(std::string("--identification ") + kIdentification +
                      " --etat A --hostile " + hostile),
              0);
    for (const std::string& n : pieces_envoyees()) EXPECT_EQ(cle_pj(n, "Erreur"), "") << n;
    EXPECT_FALSE(existe(racine / "x"));
    EXPECT_FALSE(existe(racine / "vol.xml"));
    EXPECT_FALSE(existe(arl() + "/lien"));
    // symlink_status looks at the entry itself instead of following it, so a link is seen even
    // when its target does not exist.
    for (const auto& e : std::filesystem::recursive_directory_iterator(arl()))
      EXPECT_FALSE(std::filesystem::is_symlink(e.symlink_status())) << e.path();
    // Each archive starts from an empty directory. The names are collected before the first
    // removal, so nothing is deleted under a running iterator.
    for (const auto& nom : restes_arl()) std::filesystem::remove_all(arl() + "/" + nom);
  }
}

}  // namespace
}  // namespace thelvane::test
