// End to end, the invoice counter against a kill -9 while an invoice is written: the headless
// application with its TCP command server and the built kobosx, the CPS card and a first-generation
// patient card each in its card simulator at the reader (PosteRouteCartes), an invoice of a dossier
// entered, closed, formatted, signed and written by a host (EXEC://A) and killed at each rename of
// that command and at each opening of the dossier list (strace's fault injection), then the program
// started again and the host going on: the invoice of the same dossier asked again, an invoice of
// another dossier and one without a dossier. Each run ends as a run never killed: no invoice
// written over another (the killed invoice's files read by their sha256 before and after), no
// dossier refused for good, no dossier invoiced twice (the dossier list ListDoss.ind and the
// invoices' index files read as files and through python3's configparser).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "application_test.h"
#include "coupure_renommage_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";
const std::string kDoublon = "Erreur sur le num\xE9ro de dossier : doublon d\xE9tect\xE9";

class CompteurCoupure : public thelvane::test::PosteRouteCartes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteCartes::reglages();
    // The card's first beneficiary chosen at each of the card's reads, one answer a showing.
    for (int i = 0; i < 8; ++i) r.dialogues += "Choisir un patient dans la liste|ligne=0|Entree\n";
    return r;
  }

  std::string fse() const { return dossier_.chemin("FSE"); }
  std::string liste() const { return dossier_.chemin("FSE/ListDoss.ind"); }
  std::string fichier(const std::string& numero, const char* extension) const {
    return dossier_.chemin("FSE/File" + numero + "." + extension);
  }

  void demarrer() {
    demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, reglages().dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void arreter() {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    demarrage_.pid = -1;
  }

  // The host reads the patient card again and lays the acts of one consultation of `dossier`
  // (none when empty) on `date` (a day apart from the others: the same acts for the same
  // patient on the same day would be refused as typed twice).
  void preparer(thelvane::test::ClientBoucleLocale& hote, const std::string& dossier,
                const std::string& date) {
    const std::string v = hote.demander("EXEC://V");
    EXPECT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    std::string actes = thelvane::test::kConsultation;
    const std::size_t d = actes.find("Dossier=D42\r\n");
    if (dossier.empty())
      actes.erase(d, 13);
    else
      actes.replace(d, 11, "Dossier=" + dossier);
    actes.replace(actes.find("Date=12/06/26"), 13, "Date=" + date);
    deposer_actes(actes);
  }
  std::string facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& dossier,
                       const std::string& date) {
    preparer(hote, dossier, date);
    return hote.demander("EXEC://A");
  }
  void lire_carte_ps(thelvane::test::ClientBoucleLocale& hote) {
    const std::string p = hote.demander("EXEC://P");
    ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  }

  // The host's work after the kill, the program started again: `d44` is the answer the dossier
  // of the killed invoice must get when asked again, then D45 and an invoice without a dossier.
  void poursuivre(const std::string& d44) {
    ASSERT_NO_FATAL_FAILURE(demarrer());
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 120s);
    ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
    const std::string r = facturer(hote, "D44", "12/06/26");
    if (d44 == kDoublon)
      EXPECT_NE(r.find(kDoublon), std::string::npos) << r;
    else
      EXPECT_EQ(r, d44) << r;
    EXPECT_EQ(facturer(hote, "D45", "13/06/26"), "OK/A_000000003" + kFin);
    EXPECT_EQ(facturer(hote, "", "14/06/26"), "OK/A_000000004" + kFin);
    arreter();
  }

  std::string sha256(const std::string& chemin) const {
    std::string s;
    executer_commande("sha256sum " + entre_apostrophes(chemin) + " | cut -c1-64", &s);
    return s;
  }
  // The invoice files of the folder by name, temporaries aside, and the data file's ".bak":
  // forming a number again keeps the earlier data file of that number (here the killed
  // forming's) as its backup, as after any forming that failed.
  std::set<std::string> factures() const {
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(fse())) {
      const std::string nom = e.path().filename().string();
      if (nom.rfind("File", 0) == 0 && nom.find(".thv~") == std::string::npos &&
          e.path().extension() != ".bak")
        noms.insert(nom);
    }
    return noms;
  }
  // The dossier each invoice's index names, as python3 reads the index ("" for none).
  std::string dossier_de(const std::string& numero) const {
    const std::string index = thelvane::test::lire_profil_python(fichier(numero, "hif"));
    const std::string cle = numero + ".Dossier=";
    const std::size_t p = index.find(cle);
    if (p == std::string::npos) return {};
    return index.substr(p + cle.size(), index.find('\n', p) - p - cle.size());
  }
};

// D42 invoiced, then the invoice of D44 killed at its k-th rename (then at its k-th opening of the
// dossier list) for k = 1, 2, ... until the command ends untouched. After each kill: an invoice of
// D44 written whole (its index there) keeps its files byte for byte and D44 is refused when asked
// again, else D44 is invoiced under the number 2; D45 and an invoice without a dossier then take 3
// and 4, and the folder holds the invoices, the dossier list and the counter of a run never killed.
TEST_F(CompteurCoupure,
       an_invoice_killed_at_each_write_then_the_host_going_on_ends_as_never_killed) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 120s);
    ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
    ASSERT_EQ(facturer(hote, "D42", "11/06/26"), "OK/A_000000001" + kFin);
  }
  arreter();
  const std::string copie = dossier_.chemin("FSE.copie");
  fs::copy(fse(), copie, fs::copy_options::recursive);
  const auto remettre = [&] {
    fs::remove_all(fse());
    fs::copy(copie, fse(), fs::copy_options::recursive);
  };

  // The reference: the same work never killed.
  ASSERT_NO_FATAL_FAILURE(poursuivre("OK/A_000000002" + kFin));
  const std::string liste_attendue = lire_fichier(liste());
  ASSERT_EQ(liste_attendue, "D42            ,000000001\r\nD44            ,000000002\r\n"
                            "D45            ,000000003\r\n");
  const std::set<std::string> attendues = factures();
  ASSERT_EQ(attendues.count("File000000002.inf"), 1u);
  ASSERT_EQ(attendues.count("File000000004.hif"), 1u);
  const std::string compteur = lire_fichier(dossier_.chemin("FSE/Numero.rpf"));

  // Where the kills fall: at each rename of the command (every file it rewrites is written
  // beside and renamed over its target), and at each opening of the dossier list (its reads,
  // then its append, which follows the index with no rename between them).
  const struct {
    const char* quoi;
    std::string appels;
    std::string chemin;  // the calls on this file only, when not empty
    int tues_minimum;
    int sans_dossier_minimum;
  } coupes[] = {
      {"rename", "rename,renameat,renameat2", "", 3, 0},
      {"opening of the dossier list", "open,openat", liste(), 2, 1},
  };
  for (const auto& coupe : coupes) {
    int tues = 0, ecrites = 0, sans_dossier = 0;
    bool intouchee = false;
    for (int k = 1; k <= 80 && !intouchee; ++k) {
      SCOPED_TRACE(std::string("killed at ") + coupe.quoi + " " + std::to_string(k));
      remettre();
      ASSERT_NO_FATAL_FAILURE(demarrer());
      const pid_t pid = demarrage_.pid;
      thelvane::test::ClientBoucleLocale hote(port_, 30s, 120s);
      ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
      ASSERT_NO_FATAL_FAILURE(preparer(hote, "D44", "12/06/26"));
      const pid_t traceur = ::fork();
      ASSERT_GE(traceur, 0);
      if (traceur == 0) {
        const std::string p = std::to_string(pid), trace = "trace=" + coupe.appels;
        const std::string injection =
            "inject=" + coupe.appels + ":signal=KILL:when=" + std::to_string(k);
        if (coupe.chemin.empty())
          ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e",
                   injection.c_str(), "-p", p.c_str(), static_cast<char*>(nullptr));
        else
          ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-P", coupe.chemin.c_str(),
                   "-e", trace.c_str(), "-e", injection.c_str(), "-p", p.c_str(),
                   static_cast<char*>(nullptr));
        ::_exit(127);
      }
      bool attache = false;
      for (int i = 0; i < 3000 && !attache; ++i) {
        attache = thelvane::test::coupure::tous_traces_par(pid, traceur);
        if (!attache) std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(attache);
      hote.envoyer("EXEC://A" + kFin);
      const std::string reponse = hote.recevoir(kFin);
      int statut = 0;
      if (!thelvane::test::coupure::reaper_si_tue(pid, &statut)) {
        // Not killed: the command ended before its k-th call, as a run never killed.
        ::kill(traceur, SIGTERM);
        thelvane::test::coupure::attendre_ou_tuer(traceur);
        EXPECT_EQ(reponse, "OK/A_000000002" + kFin);
        arreter();
        intouchee = true;
        continue;
      }
      demarrage_.pid = -1;
      thelvane::test::coupure::attendre_ou_tuer(traceur);
      ASSERT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL) << statut;
      ++tues;

      // The killed invoice's files, when its index made it an invoice.
      const bool ecrite = fs::exists(fichier("000000002", "hif"));
      std::map<std::string, std::string> avant;
      if (ecrite) {
        ++ecrites;
        if (lire_fichier(liste()).find("D44") == std::string::npos) ++sans_dossier;
        for (const char* extension : {"hif", "fse", "dre", "inf"})
          if (fs::exists(fichier("000000002", extension)))
            avant[extension] = sha256(fichier("000000002", extension));
      }
      ASSERT_NO_FATAL_FAILURE(poursuivre(ecrite ? kDoublon : "OK/A_000000002" + kFin));
      for (const auto& [extension, empreinte] : avant)
        EXPECT_EQ(sha256(fichier("000000002", extension.c_str())), empreinte) << extension;
      EXPECT_EQ(lire_fichier(liste()), liste_attendue);
      EXPECT_EQ(factures(), attendues);
      EXPECT_EQ(lire_fichier(dossier_.chemin("FSE/Numero.rpf")), compteur);
      EXPECT_EQ(dossier_de("000000002"), "D44");
      EXPECT_EQ(dossier_de("000000003"), "D45");
      EXPECT_EQ(dossier_de("000000004"), "");
    }
    SCOPED_TRACE(coupe.quoi);
    EXPECT_TRUE(intouchee) << "the invoice's writing ended untouched within the calls walked";
    EXPECT_GE(tues, coupe.tues_minimum) << "the invoice's calls were reached";
    EXPECT_GE(ecrites, 1) << "a kill fell after the invoice's index";
    EXPECT_GE(sans_dossier, coupe.sans_dossier_minimum)
        << "a kill fell between the index and the dossier's record";
    std::printf("%s: kills %d, after the index %d, of which before the dossier's record %d\n",
                coupe.quoi, tues, ecrites, sans_dossier);
  }
}

}  // namespace
