// End to end: NOEMIE statements dumped by command 70, run by a host program through the TCP
// command server ("EXEC://N"). Each run takes one statement of the ARL directory and posts the
// next run; the run that finds none answers the host with the letter "N".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "coupure_renommage_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// A statement written by tools/noemie from `source` (with `options`: "--gzip").
std::string releve(const std::string& dossier, const std::string& source,
                   const std::string& options = "") {
  const std::string entree = dossier + "/source.txt", sortie = dossier + "/releve.rsp";
  thelvane::test::ecrire_fichier(entree, source);
  std::string messages;
  EXPECT_EQ(thelvane::test::executer_commande("python3 " + thelvane::test::dossier_sources() +
                                                  "/tools/noemie/releve_noemie.py " + entree + " " +
                                                  sortie + " " + options + " 2>&1",
                                              &messages),
            0)
      << messages;
  return lire_fichier(sortie);
}

TEST(ApplicationNoemie, a_host_run_dumps_every_statement_and_answers_N_last) {
  thelvane::test::ApplicationEnService application(
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  application.dossier().profil(
      std::string("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n") +
      "Serveur_port=" + std::to_string(application.port()) +
      "\r\nServeur_delai=1\r\n[R\xE9pertoires]\r\nInterface=" + application.chemin("Interf") +
      "\r\n[Fen\xEAtre]\r\nRSP=N\r\n");
  const std::string arl = application.chemin("ARL");
  const std::string source =
      "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n"
      "r 070 01 6=150324\n"
      "r 100 02 6=000000101\n"
      "r 198 02 14=P 15=00001000\n"
      "r 990 01\n"
      "fin 85=00000001000\n";
  const std::string statement = releve(application.dossier().racine().chemin(), source);
  thelvane::test::ecrire_fichier(arl + "/NoemiABC.rsp", statement);
  // The second as the mail reception may lay it: gzip'ed (taken inflated).
  const std::string autre = releve(application.dossier().racine().chemin(),
                                   "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n"
                                   "r 070 01 6=150324\n"
                                   "r 100 02 6=000000102\n"
                                   "r 198 02 14=P 15=00002000\n"
                                   "r 990 01\n"
                                   "fin 85=00000002000\n");
  thelvane::test::ecrire_fichier(
      arl + "/NoemiDEF.rsp",
      releve(application.dossier().racine().chemin(),
             "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n"
             "r 070 01 6=150324\n"
             "r 100 02 6=000000102\n"
             "r 198 02 14=P 15=00002000\n"
             "r 990 01\n"
             "fin 85=00000002000\n",
             "--gzip"));
  // A statement taken by an earlier run under the same name.
  thelvane::test::ecrire_fichier(arl + "/NoemiABC.rs_", "ancien");
  application.demarrer();

  thelvane::test::ClientBoucleLocale hote(application.port(), 30s, 60s);
  EXPECT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);

  EXPECT_FALSE(fs::exists(arl + "/NoemiABC.rsp"));
  EXPECT_FALSE(fs::exists(arl + "/NoemiDEF.rsp"));
  EXPECT_EQ(lire_fichier(arl + "/NoemiABC.rs_"), statement);
  EXPECT_EQ(lire_fichier(arl + "/NoemiDEF.rs_"), autre);
  // The older taken statement moved aside under its dated name.
  std::size_t anciens = 0;
  for (const auto& e : fs::directory_iterator(arl)) {
    const std::string nom = e.path().filename().string();
    if (nom != "NoemiABC.rs_" && nom != "NoemiDEF.rs_" && nom.rfind("Noem", 0) == 0) {
      EXPECT_EQ(lire_fichier(e.path().string()), "ancien") << nom;
      ++anciens;
    }
  }
  EXPECT_EQ(anciens, 1u);
  // Each statement decoded: its payment file, its section of Noemie.par.
  EXPECT_TRUE(fs::exists(arl + "/File240315_ABC001.hip"));
  EXPECT_TRUE(fs::exists(arl + "/File240315_DEF001.hip"));
  const std::string noemie = lire_fichier(application.chemin("Interf/Noemie.par"));
  EXPECT_NE(noemie.find("[ABC001]"), std::string::npos) << noemie;
  EXPECT_NE(noemie.find("[DEF001]"), std::string::npos) << noemie;

  // Nothing left: the next run answers at once.
  EXPECT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);
}

// The application folder of the cases below: invoices 000000101 to 000000100 + n of one
// practitioner, each owing the statutory part of the statement "masse n 101 576" pays
// (10.00, 10.01, ...); the statement itself.
class Releves : public thelvane::test::ApplicationEnService {
 public:
  explicit Releves(int factures = 1)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"}),
        factures_(factures) {
    dossier().profil(
        std::string("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n") +
        "Serveur_port=" + std::to_string(port()) + "\r\nServeur_delai=1\r\n[R\xE9pertoires]\r\n" +
        "Interface=" + chemin("Interf") + "\r\n[Fen\xEAtre]\r\nRSP=N\r\n[Terminal]\r\nAnalyse=O\r\n");
    statement_ = releve(dossier().racine().chemin(),
                        "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n"
                        "r 070 01 6=150324\n"
                        "masse " + std::to_string(factures) + " 101 576\n"
                        "fin 85=00000001000\n");
  }
  const std::string& statement() const { return statement_; }
  std::string numero(int k) const {
    char n[16];
    std::snprintf(n, sizeof n, "%09d", 101 + k);
    return n;
  }
  std::string montant(int k) const {
    char m[16];
    std::snprintf(m, sizeof m, "%d.%02d", (1000 + k % 500) / 100, (1000 + k % 500) % 100);
    return m;
  }
  std::string hif(int k) const { return chemin("FSE/File" + numero(k) + ".hif"); }
  // The invoices unpaid again, the host's file and the payment files gone, the statement waiting.
  void remettre() const {
    for (const auto& e : fs::directory_iterator(chemin("ARL"))) fs::remove_all(e.path());
    fs::remove(chemin("Interf/Noemie.par"));
    for (int k = 0; k < factures_; ++k)
      thelvane::test::ecrire_fichier(
          hif(k), "[" + numero(k) + "]\r\nDate=202403010930\r\n[Remboursement]\r\n"
                  "Tiers_payant_partie_obligatoire=O\r\n[Tarification]\r\nTotal_AMO=" +
                      montant(k) + "\r\nTotal_AMC=0.00\r\n");
    thelvane::test::ecrire_fichier(chemin("ARL/NoemiABC.rsp"), statement_);
  }
  // The payments an invoice's index file records (key `Paiement` of "Tarification").
  std::string paiement(int k) const {
    const std::string texte = lire_fichier(hif(k));
    const std::size_t p = texte.find("\r\nPaiement=");
    if (p == std::string::npos) return {};
    const std::size_t debut = p + 11;
    return texte.substr(debut, texte.find("\r\n", debut) - debut);
  }
  std::string noemie_par() const {
    return thelvane::test::contenu_ou_vide(chemin("Interf/Noemie.par"));
  }
  // What the host's file holds of the statement: its section, and each invoice paid in a
  // "Liste=" line.
  bool interface_tient(int k) const {
    const std::string par = noemie_par();
    return par.find("[ABC001]") != std::string::npos &&
           par.find(numero(k) + " " + montant(k) + "-0.00") != std::string::npos;
  }

 private:
  int factures_;
  std::string statement_;
};

// The names of the program's temporary form among the files of `dossier`.
std::vector<std::string> temporaires(const std::string& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier))
    if (e.path().filename().string().find(".thv~") != std::string::npos)
      noms.push_back(e.path().filename().string());
  return noms;
}

// One statement laid three times, as a mail fetched again after a crash lays it: under another
// name, and gzip'ed under a third. The first is decoded; the others are the same statement
// and change nothing: one payment file, one payment in the invoice, one section in the host's
// file.
TEST(ApplicationNoemie, a_statement_taken_again_under_another_name_changes_nothing) {
  Releves app;
  app.remettre();
  app.demarrer();
  thelvane::test::ClientBoucleLocale hote(app.port(), 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);
  ASSERT_EQ(app.paiement(0), "10.00");
  const std::string par = app.noemie_par();
  ASSERT_TRUE(app.interface_tient(0)) << par;

  thelvane::test::ecrire_fichier(app.chemin("ARL/NoemiXYZ.rsp"), app.statement());
  thelvane::test::ecrire_fichier(
      app.chemin("ARL/NoemiUVW.rsp"),
      releve(app.dossier().racine().chemin(),
             "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\nr 070 01 6=150324\n"
             "masse 1 101 576\nfin 85=00000001000\n",
             "--gzip"));
  ASSERT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);
  EXPECT_EQ(app.paiement(0), "10.00");
  EXPECT_EQ(app.noemie_par(), par);
  std::vector<std::string> paiements;
  for (const auto& e : fs::directory_iterator(app.chemin("ARL")))
    if (e.path().extension() == ".hip") paiements.push_back(e.path().filename().string());
  EXPECT_EQ(paiements, std::vector<std::string>{"File240315_ABC001.hip"});
  EXPECT_EQ(lire_fichier(app.chemin("ARL/NoemiXYZ.rs_")), app.statement());
  EXPECT_EQ(lire_fichier(app.chemin("ARL/NoemiUVW.rs_")), app.statement());
  EXPECT_NE(thelvane::test::contenu_ou_vide(app.chemin("Analyse.txt"))
                .find("Fichier retour NoemiXYZ.rsp d\xE9j\xE0 pris"),
            std::string::npos);
}

// A statement followed by 70 MB of zeros: bytes that make no section after its trailer. It is
// refused whole, as its message says ("non traité"): its invoice is not marked, no payment
// file, the host's file untouched; it is taken (not read again) and the host answered with the
// error.
TEST(ApplicationNoemie, a_statement_with_zeros_after_its_end_is_refused_whole) {
  Releves app;
  app.remettre();
  {
    std::FILE* f = std::fopen(app.chemin("ARL/NoemiABC.rsp").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::string zeros(1 << 20, '\0');
    for (int i = 0; i < 70; ++i) std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
  app.demarrer();
  thelvane::test::ClientBoucleLocale hote(app.port(), 30s, 120s);
  // The host is answered with the error, at once.
  EXPECT_EQ(hote.demander("EXEC://N"),
            "OK/EFin de fichier non atteinte : fichier rsp vraisemblablement endommag\xE9 non "
            "trait\xE9" + kFin);
  // Nothing else waits: the next run answers that none is left.
  EXPECT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);
  EXPECT_EQ(app.paiement(0), "");
  EXPECT_FALSE(fs::exists(app.chemin("ARL/File240315_ABC001.hip")));
  EXPECT_FALSE(fs::exists(app.chemin("Interf/Noemie.par")));
  EXPECT_TRUE(fs::exists(app.chemin("ARL/NoemiABC.rs_")));
  EXPECT_FALSE(fs::exists(app.chemin("ARL/NoemiABC.rsp")));
}

// The application killed outright (a power cut, a crash) at moments spread over command 70's
// run, 50 times, then started again and the command run again: every invoice that its index
// file shows paid is in the host's Noemie.par, paid once, and the statement is taken. After a
// last start, no temporary file is left of the kills, nor of the program's own form laid by
// hand (one a temporary of a temporary), while a user's look-alike files stay.
TEST(ApplicationNoemie, a_kill_at_any_moment_of_a_statement_leaves_the_host_file_holding_what_is_paid) {
  constexpr int kFactures = 20;
  Releves app(kFactures);
  const auto lancer = [&] { return thelvane::test::lancer_application(app.dossier()); };
  const auto vider = [&] {
    thelvane::test::ClientBoucleLocale hote(app.port(), 30s, 60s);
    return hote.demander("EXEC://N");
  };
  // A run without a kill: how long the command takes here.
  app.remettre();
  pid_t pid = lancer();
  { thelvane::test::ClientBoucleLocale attente(app.port(), 30s, 1s); }
  auto debut = std::chrono::steady_clock::now();
  ASSERT_EQ(vider(), "OK/N" + kFin);
  const auto duree = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - debut);
  thelvane::test::arreter_application(pid);
  for (int k = 0; k < kFactures; ++k) ASSERT_TRUE(app.interface_tient(k)) << k;

  std::mt19937 hasard(140);
  std::uniform_int_distribution<int64_t> moment(0, duree.count() * 13 / 10);
  int payees_avant = 0, non_payees_avant = 0;
  for (int essai = 0; essai < 50; ++essai) {
    SCOPED_TRACE("essai " + std::to_string(essai));
    app.remettre();
    pid = lancer();
    {
      thelvane::test::ClientBoucleLocale hote(app.port(), 30s, 1s);
      hote.envoyer("EXEC://N" + kFin);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(hasard)));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // What the kill left, as the next start finds it.
    int payees = 0;
    for (int k = 0; k < kFactures; ++k) {
      if (app.paiement(k).empty()) continue;
      ++payees;
      // A statement taken is in the host's file; one not yet taken waits to be taken again.
      if (!fs::exists(app.chemin("ARL/NoemiABC.rsp"))) {
        EXPECT_TRUE(app.interface_tient(k)) << k;
      }
    }
    (payees > 0 ? payees_avant : non_payees_avant) += 1;
    pid = lancer();
    EXPECT_EQ(vider(), "OK/N" + kFin);
    thelvane::test::arreter_application(pid);
    EXPECT_FALSE(fs::exists(app.chemin("ARL/NoemiABC.rsp")));
    EXPECT_TRUE(fs::exists(app.chemin("ARL/NoemiABC.rs_")));
    for (int k = 0; k < kFactures; ++k) {
      EXPECT_EQ(app.paiement(k), app.montant(k)) << k;
      EXPECT_TRUE(app.interface_tient(k)) << k << "\n" << app.noemie_par();
    }
    if (HasFailure()) break;
  }
  // The kills fell both before and within the decoding.
  EXPECT_GT(payees_avant, 0);
  EXPECT_GT(non_payees_avant, 0);

  // The last start: the program's own temporaries go (those left by the kills, and laid ones
  // of its form, a temporary of a temporary among them); a user's look-alikes stay.
  for (const char* nom : {"..XXER001.b2.thv~Ab12Cd.thv~Zz9aQ1", ".XXER002.b2.thv~Qw3rTy"})
    thelvane::test::ecrire_fichier(app.chemin(std::string("B2/") + nom), "x");
  thelvane::test::ecrire_fichier(app.chemin("FSE/.File000000101.hif.thv~a1B2c3"), "x");
  const std::vector<std::string> utilisateur = {"B2/.notes.backup", "B2/XXER001.b2.thv~Ab12Cd",
                                                "FSE/.File000000101.hif.thv~court",
                                                "Interf/.Noemie.par.copie1"};
  for (const std::string& f : utilisateur) thelvane::test::ecrire_fichier(app.chemin(f), "x");
  pid = lancer();
  { thelvane::test::ClientBoucleLocale attente(app.port(), 30s, 1s); }
  // Temporaries seen within seconds of their last write wait that long before they go (they
  // may be another workstation's write in progress).
  std::this_thread::sleep_for(8s);
  for (const char* dossier : {"ARL", "FSE", "B2", "Interf", "Lots"}) {
    std::vector<std::string> restes = temporaires(app.chemin(dossier));
    std::erase_if(restes, [&](const std::string& n) {
      return std::find(utilisateur.begin(), utilisateur.end(), std::string(dossier) + "/" + n) !=
             utilisateur.end();
    });
    EXPECT_TRUE(restes.empty()) << dossier << ": " << (restes.empty() ? "" : restes[0]);
  }
  for (const std::string& f : utilisateur) EXPECT_TRUE(fs::exists(app.chemin(f))) << f;
  thelvane::test::arreter_application(pid);
}

// What a dump leaves that the host and the workstation read: the host's Noemie.par as it
// reads it (its bytes), the payment files, the invoices' index files, and the names of the
// return files.
std::map<std::string, std::string> etat_apres_releve(const Releves& app, int factures) {
  std::map<std::string, std::string> etat;
  etat["Interf/Noemie.par"] = app.noemie_par();
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(app.chemin("ARL"))) {
    const std::string nom = e.path().filename().string();
    if (nom.find(".thv~") != std::string::npos) continue;
    noms.push_back(nom);
    if (e.path().extension() == ".hip") etat["ARL/" + nom] = lire_fichier(e.path().string());
  }
  std::sort(noms.begin(), noms.end());
  for (const std::string& n : noms) etat["ARL/"] += n + "\n";
  // The index files' lines; the scrambled information line ("InfoEnc…") takes a new random
  // start at each write and is compared by none.
  for (int k = 0; k < factures; ++k) {
    const std::string texte = lire_fichier(app.hif(k));
    std::string lignes;
    for (std::size_t debut = 0; debut < texte.size();) {
      std::size_t fin = texte.find("\r\n", debut);
      if (fin == std::string::npos) fin = texte.size();
      const std::string ligne = texte.substr(debut, fin - debut);
      if (ligne.rfind("InfoEnc", 0) != 0) lignes += ligne + "\n";
      debut = fin + 2;
    }
    etat[app.hif(k)] = lignes;
  }
  return etat;
}

// The application killed at each step of command 70's run over a statement of three invoices
// (at the k-th file it renames into place, for every k until the run ends untouched), then
// started again and the statements dumped again: the host's Noemie.par lists the statement's
// lines once, and every file is what a run without a kill leaves.
TEST(ApplicationNoemie, a_kill_at_each_step_of_a_statement_then_a_new_run_gives_the_files_of_a_run_without_it) {
  constexpr int kFactures = 3;
  Releves app(kFactures);
  const auto vider = [&] {
    thelvane::test::ClientBoucleLocale hote(app.port(), 30s, 120s);
    return hote.demander("EXEC://N");
  };
  app.remettre();
  pid_t pid = thelvane::test::lancer_application(app.dossier());
  ASSERT_EQ(vider(), "OK/N" + kFin);
  thelvane::test::arreter_application(pid);
  const auto attendu = etat_apres_releve(app, kFactures);
  for (int k = 0; k < kFactures; ++k) ASSERT_TRUE(app.interface_tient(k)) << k;

  int coupures = 0;
  for (int k = 1; k < 400; ++k) {
    SCOPED_TRACE("kill at rename " + std::to_string(k));
    app.remettre();
    const thelvane::test::coupure::Issue issue =
        thelvane::test::coupure::executer_coupe(app.dossier(), app.port(), "EXEC://N", k);
    if (!issue.tue) {
      EXPECT_EQ(issue.reponse, "OK/N" + kFin);
      EXPECT_EQ(etat_apres_releve(app, kFactures), attendu);
      break;
    }
    ++coupures;
    pid = thelvane::test::lancer_application(app.dossier());
    EXPECT_EQ(vider(), "OK/N" + kFin);
    thelvane::test::arreter_application(pid);
    EXPECT_EQ(etat_apres_releve(app, kFactures), attendu);
    if (HasFailure()) break;
  }
  EXPECT_GT(coupures, 2);

  // The record of a dump that a kill left once its statement was set aside goes at the next run.
  ASSERT_TRUE(fs::exists(app.chemin("ARL/NoemiABC.rs_")));
  thelvane::test::ecrire_fichier(app.chemin("ARL/NoemiABC.rsp.remis"), "0123456789ABCDEF");
  pid = thelvane::test::lancer_application(app.dossier());
  EXPECT_EQ(vider(), "OK/N" + kFin);
  thelvane::test::arreter_application(pid);
  EXPECT_FALSE(fs::exists(app.chemin("ARL/NoemiABC.rsp.remis")));
  EXPECT_EQ(etat_apres_releve(app, kFactures), attendu);
}

}  // namespace
