// End to end: the headless application with the real kobosx on an installation of the test
// norm, a host program driving the acknowledgement translation (interaction letter "T",
// command 69) over the TCP command server. The acknowledgement files are those tools/arl wrote
// for a batch kobosx formatted (build time), and hand-made ones; the batch and invoice folders
// come from tools/dossiers_factures. The index files are read back by a Windows-1252 profile
// reader in python3.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "application_test.h"
#include "coupure_renommage_test.h"
#include "dossiers_factures_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

#ifndef RETOURS_ARL
#error "the test program defines RETOURS_ARL, the folder of the generated acknowledgement files"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// A key of a section of a profile file as a Windows-1252 reader sees it, printed in UTF-8.
constexpr const char* kLecteurProfil = R"(
import sys
section, valeur = None, None
for ligne in open(sys.argv[1], 'rb').read().decode('cp1252', 'replace').splitlines():
    if ligne.startswith('['):
        section = ligne.strip()[1:-1]
    elif section == sys.argv[2] and '=' in ligne and valeur is None:
        cle, v = ligne.split('=', 1)
        if cle == sys.argv[3]:
            valeur = v
sys.stdout.write(valeur or '')
)";

std::string cle(const std::string& fichier, const std::string& section, const std::string& nom) {
  std::string sortie;
  executer_commande("python3 -c " + entre_apostrophes(kLecteurProfil) + " " +
                        entre_apostrophes(fichier) + " " + entre_apostrophes(section) + " " +
                        entre_apostrophes(nom),
                    &sortie);
  return sortie;
}

std::string sha256(const std::string& fichier) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(fichier), &sortie);
  return sortie.substr(0, 64);
}

// The batches of the acknowledgements tools/arl wrote: emitter, destination and date of the
// batch kobosx formatted; batch 012 of two invoices, batch 013 of the two invoices that the
// batch itself holds (the rejection names its first one).
constexpr const char* kDossiers =
    "ps 12345678\n"
    "date 202612140930\n"
    "facture 000000011\nfacture 000000012\nfacture 987654321\nfacture 987654322\n"
    "lot 012\n  factures 000000011 000000012\n  etat lo_\n"
    "  NumEmet=00000123456789\n  NumDest=CPAM0100000001\n  Date=202612140000\n"
    "lot 013\n  factures 987654321 987654322\n  etat lo_\n"
    "  NumEmet=00000123456789\n  NumDest=CPAM0100000001\n  Date=202612140000\n";

class ApplicationRetours : public thelvane::test::ApplicationEnService {
 public:
  // `demarrage` false: the folder only, the program started by the test.
  explicit ApplicationRetours(bool demarrage = true)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "lib", "travail", "mgc",
                              "Interf", "Rapports"}) {
    thelvane::test::installer_kobosx(dossier());
    thelvane::test::installer_module_pkcs11(chemin("racine"));
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) +
        "\r\nRecyclage=O\r\nExport_Lots=O\r\nExport_FSE=O\r\nMarque_acquitte=O\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nRapports=" +
        chemin("Rapports") + "\r\n[Fen\xEAtre]\r\nARL=N\r\n[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::construire_dossiers(kDossiers, dossier().racine().chemin());
    if (demarrage) demarrer();
  }
  std::string arl(const std::string& nom) const { return chemin("ARL/" + nom); }
  std::string hil(const std::string& lot) const { return chemin("Lots/File0" + lot + ".hil"); }
  std::string hif(const std::string& id) const { return chemin("FSE/File" + id + ".hif"); }
  bool existe(const std::string& chemin) const { return fs::exists(chemin); }
  // What the program wrote, for a failure's message.
  std::string journaux() const {
    return contenu_ou_vide(chemin("sortie.txt")) + "\n--- Analyse.txt\n" +
           contenu_ou_vide(chemin("Analyse.txt"));
  }
  // Runs the translation of every waiting file as a host does: the answer of the last run.
  std::string traduire() {
    thelvane::test::ClientBoucleLocale hote(port(), 60s, 60s);
    hote.envoyer("EXEC://T" + kFin);
    return hote.recevoir(kFin);
  }
};

// Whether the condition holds within 30 seconds.
template <typename F>
bool attendre(F&& condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

std::string genere_arl(const std::string& nom) { return lire_fichier(std::string(RETOURS_ARL) + "/" + nom); }

// The file compressed by gzip into `cible`.
void gzip(const std::string& fichier, const std::string& cible) {
  std::string sortie;
  ASSERT_EQ(executer_commande("gzip -n -c " + entre_apostrophes(fichier) + " > " +
                                  entre_apostrophes(cible),
                              &sortie),
            0)
      << sortie;
}

TEST(ApplicationRetours, acknowledgements_are_applied_to_their_batches_one_file_per_run) {
  ApplicationRetours app;
  ecrire_fichier(app.arl("a.arl"), genere_arl("accepte_012.arl"));
  ecrire_fichier(app.arl("b.tmp"), genere_arl("rejet_013.arl"));
  gzip(app.arl("b.tmp"), app.arl("b.arl"));
  fs::remove(app.arl("b.tmp"));
  ASSERT_EQ(app.traduire(), "OK/T" + kFin) << app.journaux();

  EXPECT_TRUE(app.existe(app.arl("a.ar_")));
  EXPECT_TRUE(app.existe(app.arl("b.ar_")));
  EXPECT_EQ(lire_fichier(app.arl("b.ar_")), genere_arl("rejet_013.arl")) << "inflated in place";
  EXPECT_FALSE(app.existe(app.arl("a.arl")));
  // Field 6 "12": section 012 of File0012.hil.
  EXPECT_EQ(cle(app.hil("012"), "012", "Erreur"), "0");
  for (const char* id : {"000000011", "000000012"}) {
    EXPECT_EQ(cle(app.hif(id), id, "ErreurFSE"), "0") << id;
    EXPECT_TRUE(app.existe(app.chemin(std::string("FSE/File") + id + ".f__"))) << id;
  }
  // 2004 naming invoice 987654321: the other one goes back to be batched again.
  EXPECT_EQ(cle(app.hil("013"), "013", "Erreur"), "2004");
  EXPECT_TRUE(app.existe(app.chemin("FSE/File987654322.fse")));
  EXPECT_EQ(cle(app.hif("987654322"), "987654322", "R\xC3\xA9\xC3\xA9missionFSE"), "O");
  EXPECT_EQ(cle(app.hif("987654322"), "987654322", "ErreurFSE"), "");
  EXPECT_TRUE(app.existe(app.chemin("FSE/File987654321.fs_")));
  EXPECT_NE(cle(app.hif("987654321"), "987654321", "Info").find("<< FSE/DRE en erreur et rejet\xC3\xA9" "e"),
            std::string::npos);
  const std::string lots = contenu_ou_vide(app.chemin("Interf/Lots.par"));
  EXPECT_NE(lots.find(",012,A,LOT ACCEPTE\r\n"), std::string::npos) << lots;
  EXPECT_NE(lots.find(",013,X,987654321 FACTURE REJETEE\r\n"), std::string::npos) << lots;
  EXPECT_TRUE(app.existe(app.chemin("Lots/File0012.l__")));
}

TEST(ApplicationRetours, empty_unmatched_claim_report_and_unreadable_returns) {
  ApplicationRetours app;
  // Batch 012 acknowledged once already: a second acknowledgement is unmatched.
  ecrire_fichier(app.arl("a.arl"), genere_arl("accepte_012.arl"));
  ASSERT_EQ(app.traduire(), "OK/T" + kFin) << app.journaux();
  ecrire_fichier(app.arl("c.arl"), "");
  ecrire_fichier(app.arl("d.arl"), "000 message\r\nType=ARLRR\r\nIn_Reply_To=<rr1@x>\r\nfin\r\n");
  ecrire_fichier(app.arl("e.arl"), genere_arl("accepte_012.arl"));
  ecrire_fichier(app.chemin("Rapports/R00001.hir"),
                 "[00001]\r\nIdentification=<rr1@x>\r\nEnvoi=202612140930\r\n");
  ecrire_fichier(app.chemin("Rapports/R00002.hir"),
                 "[00002]\r\nIdentification=<autre@x>\r\nEnvoi=202612140930\r\n");
  ASSERT_EQ(app.traduire(), "OK/T" + kFin);

  EXPECT_TRUE(app.existe(app.arl("c.ar_"))) << "an empty file stays taken";
  const std::string sortie = contenu_ou_vide(app.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("R\xE9" "ception d'un ARL vide (\xE9limin\xE9 automatiquement)"),
            std::string::npos);
  EXPECT_EQ(cle(app.chemin("Rapports/R00001.hir"), "00001", "Erreur"), "0");
  EXPECT_EQ(cle(app.chemin("Rapports/R00002.hir"), "00002", "Erreur"), "");
  EXPECT_TRUE(app.existe(app.arl("d.ar_")));
  EXPECT_TRUE(app.existe(app.arl("e.nrp")));
  EXPECT_NE(contenu_ou_vide(app.chemin("ARL_nrap.log")).find("Lot 012 non trouv\xE9 pour l'ARL :"),
            std::string::npos);

  // Neither a batch acknowledgement (0xFD01, no recogniser takes it: any text, a return cut
  // short), nor a message of the norm (0xFD00), nor a whole one (0xFD02: stray bytes after it,
  // its translation not applied): each reported through the framework's error, which answers
  // the host; the chain goes on with the next file all the same.
  ecrire_fichier(app.arl("f.arl"), "n importe quoi");
  ecrire_fichier(app.arl("g.arl"), genere_arl("lot_999.arl"));
  ecrire_fichier(app.arl("h.arl"), genere_arl("coupe_012.arl"));
  ecrire_fichier(app.arl("i.arl"), genere_arl("ajout_013.arl"));
  EXPECT_EQ(app.traduire().rfind("OK/E", 0), 0u) << app.journaux();
  EXPECT_TRUE(attendre([&] { return app.existe(app.arl("i.ar_")); })) << app.journaux();
  for (const char* pris : {"f.ar_", "g.ar_", "h.ar_"}) EXPECT_TRUE(app.existe(app.arl(pris))) << pris;
  EXPECT_EQ(cle(app.hil("013"), "013", "Erreur"), "");
  // A return that no batch recogniser takes is offered to the attachment batches' reader.
  EXPECT_EQ(contenu_ou_vide(app.chemin("Analyse.txt")).find("ArlSCOR_Traiter non disponible"),
            std::string::npos);
}

// Returns that cannot be taken, laid before a good acknowledgement (the listing yields them
// in no fixed order): a gzip stream cut short, a gzip bomb (past the 64 MB cap once inflated),
// a folder and a pipe named like acknowledgements. Each is set aside as it came under its taken
// name with its error, the good one is applied, and the host gets its answer at once: the pipe
// is never opened for a writer to come.
TEST(ApplicationRetours, damaged_returns_are_set_aside_and_the_good_one_beside_them_applied) {
  ApplicationRetours app;
  ecrire_fichier(app.arl("b.tmp"), genere_arl("accepte_012.arl"));
  gzip(app.arl("b.tmp"), app.arl("b.gz"));
  const std::string entier = lire_fichier(app.arl("b.gz"));
  fs::remove(app.arl("b.tmp"));
  fs::remove(app.arl("b.gz"));
  ecrire_fichier(app.arl("a.arl"), entier.substr(0, entier.size() - 10));
  std::string sortie;
  ASSERT_EQ(executer_commande("head -c 70000000 /dev/zero | gzip -n -9 > " +
                                  entre_apostrophes(app.arl("bombe.arl")),
                              &sortie),
            0)
      << sortie;
  fs::create_directory(app.arl("dossier.arl"));
  ASSERT_EQ(::mkfifo(app.arl("tube.arl").c_str(), 0600), 0);
  ecrire_fichier(app.arl("z.arl"), genere_arl("accepte_012.arl"));
  const std::string coupe = sha256(app.arl("a.arl")), bombe = sha256(app.arl("bombe.arl"));

  // The host is answered at once with the error of the first file set aside (as with any
  // error box of the chain); the chain goes on with the others.
  const auto debut = std::chrono::steady_clock::now();
  const std::string reponse = app.traduire();
  EXPECT_EQ(reponse.rfind("OK/EFichier retour ", 0), 0u) << reponse << app.journaux();
  EXPECT_NE(reponse.find(" \xE9" "cart\xE9 : "), std::string::npos) << reponse;
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 50s);
  EXPECT_TRUE(attendre([&] {
    return cle(app.hil("012"), "012", "Erreur") == "0" && app.existe(app.arl("z.ar_")) &&
           !app.existe(app.arl("bombe.arl")) && !app.existe(app.arl("tube.arl")) &&
           !app.existe(app.arl("dossier.arl")) && !app.existe(app.arl("a.arl"));
  })) << app.journaux();
  EXPECT_EQ(sha256(app.arl("a.ar_")), coupe);
  EXPECT_EQ(sha256(app.arl("bombe.ar_")), bombe);
  EXPECT_TRUE(fs::is_directory(app.arl("dossier.ar_")));
  EXPECT_TRUE(fs::is_fifo(app.arl("tube.ar_")));
  for (const char* attente : {"a.arl", "bombe.arl", "dossier.arl", "tube.arl", "z.arl"})
    EXPECT_FALSE(app.existe(app.arl(attente))) << attente;
  const std::string analyse = contenu_ou_vide(app.chemin("Analyse.txt"));
  for (const char* nom : {"a.arl", "bombe.arl", "dossier.arl", "tube.arl"})
    EXPECT_NE(analyse.find(std::string("Fichier retour ") + nom + " \xE9" "cart\xE9 : "),
              std::string::npos)
        << nom << "\n" << analyse;
  EXPECT_NE(analyse.find("bombe.arl \xE9" "cart\xE9 : d\xE9" "compression impossible"),
            std::string::npos);
  // Nothing of the inflations is left beside them.
  for (const auto& e : fs::directory_iterator(app.chemin("ARL")))
    EXPECT_EQ(e.path().filename().string().find(".thv~"), std::string::npos) << e.path();
  // Nothing waits any more: the next run answers at once.
  EXPECT_EQ(app.traduire(), "OK/T" + kFin);
}

// What a run leaves that a reader of the folders sees: the names of the batch, invoice and
// return files (the program's temporaries aside), every line of the batch and invoice index
// files, and the export lines without their date. The analysis and trace files are not
// compared.
std::map<std::string, std::string> etat_des_dossiers(const ApplicationRetours& app) {
  std::map<std::string, std::string> etat;
  for (const char* dossier : {"Lots", "FSE", "ARL"}) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(app.chemin(dossier))) {
      const std::string nom = e.path().filename().string();
      if (nom.find(".thv~") != std::string::npos) continue;
      noms.push_back(nom);
      const std::string ext = e.path().extension().string();
      if (ext == ".hil" || ext == ".hif") etat[std::string(dossier) + "/" + nom] = lire_fichier(e.path().string());
    }
    std::sort(noms.begin(), noms.end());
    std::string liste;
    for (const std::string& n : noms) liste += n + "\n";
    etat[std::string(dossier) + "/"] = liste;
  }
  for (const char* exportation : {"Interf/Lots.par", "Interf/FSE.par"}) {
    std::string lignes;
    const std::string texte = contenu_ou_vide(app.chemin(exportation));
    for (std::size_t debut = 0; debut < texte.size();) {
      std::size_t fin = texte.find("\r\n", debut);
      if (fin == std::string::npos) fin = texte.size();
      const std::string ligne = texte.substr(debut, fin - debut);
      lignes += ligne.substr(std::min(ligne.find(','), ligne.size())) + "\n";
      debut = fin + 2;
    }
    etat[exportation] = lignes;
  }
  return etat;
}

// Two acknowledgements waiting: batch 012 accepted, batch 013 rejected for its first invoice
// (the recovery puts the other back to be batched again).
void deposer_deux_arl(const ApplicationRetours& app) {
  ecrire_fichier(app.arl("a.arl"), genere_arl("accepte_012.arl"));
  ecrire_fichier(app.arl("b.arl"), genere_arl("rejet_013.arl"));
}

// The application killed at each step of the translation of the two acknowledgements in turn
// (at the k-th file it renames into place, for every k until the run ends untouched), then
// started again and the translation asked again: the folders hold what a run without a kill
// leaves. Each acknowledgement is set aside only once applied, and applied once: the batch's
// Erreur and its invoices' ErreurFSE written, the export lines not doubled, no acknowledgement
// ending unmatched against its own batch.
TEST(ApplicationRetours, a_kill_at_any_step_of_the_translation_then_a_new_run_gives_the_files_of_a_run_without_it) {
  std::map<std::string, std::string> attendu;
  {
    ApplicationRetours app(false);
    deposer_deux_arl(app);
    app.demarrer();
    ASSERT_EQ(app.traduire(), "OK/T" + kFin) << app.journaux();
    attendu = etat_des_dossiers(app);
    ASSERT_EQ(cle(app.hil("012"), "012", "Erreur"), "0");
    ASSERT_EQ(cle(app.hil("013"), "013", "Erreur"), "2004");
    ASSERT_EQ(cle(app.hif("000000011"), "000000011", "ErreurFSE"), "0");
  }
  int coupures = 0;
  for (int k = 1; k < 400; ++k) {
    SCOPED_TRACE("kill at rename " + std::to_string(k));
    ApplicationRetours app(false);
    deposer_deux_arl(app);
    const thelvane::test::coupure::Issue issue =
        thelvane::test::coupure::executer_coupe(app.dossier(), app.port(), "EXEC://T", k);
    if (!issue.tue) {
      // Past the run's last rename: it ran whole.
      EXPECT_EQ(issue.reponse, "OK/T" + kFin);
      EXPECT_EQ(etat_des_dossiers(app), attendu);
      break;
    }
    ++coupures;
    const pid_t pid = thelvane::test::lancer_application(app.dossier());
    EXPECT_EQ(app.traduire(), "OK/T" + kFin) << app.journaux();
    thelvane::test::arreter_application(pid);
    const auto etat = etat_des_dossiers(app);
    for (const auto& [fichier, contenu] : attendu)
      EXPECT_EQ(etat.count(fichier) ? etat.at(fichier) : std::string("<absent>"), contenu) << fichier;
    EXPECT_FALSE(app.existe(app.chemin("ARL_nrap.log")));
    if (HasFailure()) break;
  }
  // The kills fell within the run, at every one of its renames.
  EXPECT_GT(coupures, 4);
}

}  // namespace
