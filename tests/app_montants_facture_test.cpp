// End to end, what the invoice's readers show of a real invoice: the headless application with
// its TCP command server and the built kobosx, the CPS card and a first-generation patient card
// each in its card simulator at the reader (PosteRouteCartes), an invoice entered, closed,
// formatted, signed and written by a host (EXEC://A). Each reader is read as its receiver reads
// it: the receipt (80, 81) and the duplicate care sheet (84) through pdftotext, the invoice
// history's export (218) and listing through python3's csv, the lot summaries (146 to 148)
// through pdftotext, the scanned prescription's SCANORDO through python3's XML reader, the
// folder index and the invoice index as files, the template saved from the invoice (174) as a
// profile file. The host's dossiers of 16 and 127 characters are refused the
// second time; a refused deletion (124) keeps the folder index byte for byte, and a deletion
// killed at each of its writes then run again leaves the files of a deletion never killed. A
// forming whose CPS card has gone leaves no data file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
using thelvane::test::lire_profil_python;

const std::string kFin = "\r\n.\r\n";
const std::string kDoublon = "Erreur sur le num\xE9ro de dossier : doublon d\xE9tect\xE9";
// The patient's address given by command 51 (its dialog answered by the headless responder).
const std::string kAdresse = "7 AVENUE FOCH 69006 LYON";

// The workstation of the road's cards, with a lots folder and a templates folder, and the
// address dialog of command 51 answered.
class MontantsFacture : public thelvane::test::PosteRouteCartes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteCartes::reglages();
    // The card's first beneficiary chosen at each of the card's reads, one answer a showing.
    for (int i = 0; i < 6; ++i) r.dialogues += "Choisir un patient dans la liste|ligne=0|Entree\n";
    r.repertoires_en_plus = "Lots=" + dossier_.chemin("Lots") + "\r\nTypes=" + dossier_.chemin("Types") +
                            "\r\nPages=" + dossier_.chemin("Pages") + "\r\nPJ=" + dossier_.chemin("PJ") +
                            "\r\n";
    // Scanned prescriptions taken from the interface folder by their name, without a look.
    r.profil_en_plus += "[SCOR]\r\nAutomatique=O\r\nControle_visuel=N\r\nTeste_version_PDF=N\r\n";
    // The invoice history's page closed as soon as it is shown.
    r.dialogues += "ThelvaneHX.htm|Echap\n";
    // Titled by the patient card's name while the card is read, else by the plain title (the
    // responder's titles are UTF-8).
    r.dialogues += "Patient MARTIN PAUL|500=" + kAdresse + "|OK\n";
    r.dialogues += "D\xC3\xA9" "finir une adresse patient|500=" + kAdresse + "|OK\n";
    return r;
  }
  void avant_demarrage() override {
    fs::create_directories(dossier_.chemin("Types"));
    fs::create_directories(dossier_.chemin("Pages"));
    fs::create_directories(dossier_.chemin("PJ"));
    for (const char* table : {"Pjtypes.tab", "Pjspec.tab"})
      fs::copy_file(thelvane::test::dossier_sources() + "/fixtures/tab/" + table,
                    dossier_.chemin(std::string("Tables/") + table), fs::copy_options::overwrite_existing);
    fs::copy_file(thelvane::test::dossier_sources() + "/fixtures/web/pages/ThelvaneHX.htm",
                  dossier_.chemin("Pages/ThelvaneHX.htm"));
  }

  // The row of invoice 000000001 in a ';'-separated file of the interface folder, as python3's
  // csv reads it (its cells' repr), with the rows a multi-line cell carries after it.
  std::string ligne_csv(const std::string& fichier) const {
    std::string ligne;
    executer_commande(
        "python3 -c " +
            entre_apostrophes(
                "import csv, sys\n"
                "lignes = list(csv.reader(open(sys.argv[1], encoding='cp1252', newline=''), delimiter=';'))\n"
                "for i, r in enumerate(lignes):\n"
                "    if r and r[0] == '000000001':\n"
                "        print(repr(r))\n"
                "        for s in lignes[i + 1:]:\n"
                "            if s and len(s[0]) == 9 and s[0].isdigit(): break\n"
                "            print(repr(s))\n") +
            " " + entre_apostrophes(dossier_.chemin("Interf/" + fichier)) + " 2>&1",
        &ligne);
    return ligne;
  }

  std::string sortie() const { return dossier_.chemin("sortie.txt"); }

  // Types `ligne` (a code, or a code and its parameter) on the program's input and waits for
  // the code's end in its output.
  void taper(const std::string& ligne) {
    const std::string code = ligne.substr(0, ligne.find(' '));
    const std::size_t avant = contenu_ou_vide(sortie()).size();
    envoyer_ligne(ligne);
    const std::string fin = ">> KOB_Command fin : id=" + code;
    for (int i = 0; i < 1200 && contenu_ou_vide(sortie()).find(fin, avant) == std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    const std::string s = contenu_ou_vide(sortie());
    ASSERT_NE(s.find(fin, avant), std::string::npos) << ligne << "\n" << s.substr(avant);
  }
  void envoyer_ligne(const std::string& ligne) const {
    const std::string l = ligne + "\n";
    ASSERT_EQ(::write(demarrage_.entree, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }

  // The PDF files of the interface folder.
  std::set<std::string> pdf() const {
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier_.chemin("Interf")))
      if (e.path().extension() == ".pdf") noms.insert(e.path().string());
    return noms;
  }
  // The text of the PDF a command wrote (the one new file, or `document` rewritten), as
  // pdftotext reads it.
  std::string texte_pdf_apres(const std::string& ligne, const std::string& document = "") {
    const std::set<std::string> avant = pdf();
    if (!document.empty()) fs::remove(document);
    taper(ligne);
    std::string chemin = document;
    if (chemin.empty())
      for (const std::string& p : pdf())
        if (!avant.count(p)) chemin = p;
    if (chemin.empty() || !fs::exists(chemin)) return "(no PDF written by " + ligne + ")";
    std::string texte;
    if (executer_commande("pdftotext -layout " + entre_apostrophes(chemin) + " -", &texte) != 0)
      return "(unreadable) " + texte;
    return texte;
  }

  // The host reads the CPS card at the reader.
  void lire_carte_ps(thelvane::test::ClientBoucleLocale& hote) {
    const std::string p = hote.demander("EXEC://P");
    ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p << contenu_ou_vide(sortie());
  }

  // The host reads the patient card again (the formatting frees it) and enters `actes`;
  // the answer of EXEC://A.
  std::string facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& actes) {
    const std::string v = hote.demander("EXEC://V");
    EXPECT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    deposer_actes(actes);
    return hote.demander("EXEC://A");
  }

  // A value of the summary file as python3 reads it.
  std::string resume(const std::string& cle) const {
    const std::string r = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
    const std::size_t p = r.find(cle + "=");
    return p == std::string::npos ? std::string() : r.substr(p + cle.size() + 1, r.find('\n', p) - p - cle.size() - 1);
  }

  // name -> sha256 of the folder's files (the temporary files of an interrupted replacement
  // left out: the start-up removes them).
  std::map<std::string, std::string> empreintes(const std::string& dossier) const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dossier)) {
      const std::string nom = e.path().filename().string();
      if (!e.is_regular_file() || nom.find(".thv~") != std::string::npos) continue;
      std::string s;
      executer_commande("sha256sum " + entre_apostrophes(e.path().string()) + " | cut -c1-64", &s);
      m[nom] = s;
    }
    return m;
  }
};

// One consultation and a suture of the eyelid (BACA008) on 12 June, prescribed on 10 June by
// 75112345 (key 6), dossier D42: the invoice is closed, formatted, signed and written as
// 000000001. Every reader shows the amounts the summary file holds, the prescription and the
// acts with their rates: the receipt shown (80) and printed (81), the duplicate care sheet (84),
// the history export (218) and listing (H), the three lot summaries of a lot holding the invoice
// (146 to 148, read from its workspace image), the SCANORDO of its scanned prescription (601,
// "YA"); the address given by 51 is on the receipt; the template saved
// from the invoice (174) holds its CCAM code.
TEST_F(MontantsFacture, every_reader_shows_the_invoice_amounts_and_prescription) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
  ASSERT_EQ(facturer(hote, thelvane::test::kCCAMEtNGAP), "OK/A_000000001" + kFin)
      << contenu_ou_vide(sortie());
  const std::string total = resume("Tarification.Total_honoraires");
  const std::string amo = resume("Tarification.Total_AMO");
  const std::string assure = resume("Tarification.Total_assure");
  ASSERT_FALSE(total.empty());
  ASSERT_NE(total, "0.00");
  ASSERT_FALSE(amo.empty());
  ASSERT_FALSE(assure.empty());

  // The patient's address, then the receipt shown (Document.pdf) and printed (a new PDF).
  ASSERT_NO_FATAL_FAILURE(taper("51"));
  const std::string recu = texte_pdf_apres("80", dossier_.chemin("Interf/Document.pdf"));
  const std::string imprime = texte_pdf_apres("81");
  for (const std::string& texte : {recu, imprime}) {
    SCOPED_TRACE(texte);
    EXPECT_NE(texte.find("QUITTANCE"), std::string::npos);
    EXPECT_NE(texte.find("10/06/2026"), std::string::npos) << "prescription date";
    EXPECT_NE(texte.find("Num. prescripteur: 751123456"), std::string::npos);
    EXPECT_NE(texte.find(kAdresse), std::string::npos) << "the address given by 51\n" << contenu_ou_vide(sortie());
    for (const std::string& m : {total, amo, assure})
      EXPECT_NE(texte.find(m + " E"), std::string::npos) << m;
    // One line per act, each with its rate and " % ".
    EXPECT_EQ(std::count(texte.begin(), texte.end(), '%'), 2);
    EXPECT_NE(texte.find("70"), std::string::npos);
  }

  // The duplicate care sheet: the total billed under its acts.
  const std::string feuille = texte_pdf_apres("84");
  EXPECT_NE(feuille.find(total), std::string::npos) << feuille;
  EXPECT_NE(feuille.find("751123456"), std::string::npos) << feuille;

  // The invoice history's export: the invoice's row carries its total billed.
  ASSERT_NO_FATAL_FAILURE(taper("218"));
  const std::string ligne = ligne_csv("Historique.csv");
  EXPECT_NE(ligne.find("MARTIN"), std::string::npos) << ligne;
  EXPECT_NE(ligne.find(total), std::string::npos) << ligne;

  // The invoice history's listing: its line, read from the index's scrambled information text,
  // shows the name and the total billed (the listing's table is exported beside its page).
  const std::string h = hote.demander("EXEC://H");
  EXPECT_EQ(h.rfind("OK/H", 0), 0u) << h;
  const std::string liste = ligne_csv("Export_debug.csv");
  EXPECT_NE(liste.find("MARTIN"), std::string::npos) << liste;
  EXPECT_NE(liste.find(total), std::string::npos) << liste;

  // A sent degraded lot holding the invoice: its summaries read the invoice's workspace image.
  thelvane::test::ecrire_fichier(dossier_.chemin("Lots/File0001.hil"),
                                 "[001]\r\nListe=000000001\r\nDate=20260615\r\n"
                                 "Envoi=20260615103000\r\nType=DEGRADE\r\n");
  for (const char* commande : {"146", "148", "147"}) {
    const std::string synthese = texte_pdf_apres(commande);
    SCOPED_TRACE(commande);
    EXPECT_NE(synthese.find("000000001"), std::string::npos) << synthese;
    EXPECT_NE(synthese.find(total + " E"), std::string::npos) << synthese;
    EXPECT_NE(synthese.find("D42"), std::string::npos) << synthese;
  }

  // The prescription scanned for the invoice: the SCANORDO document sent to the insurer carries
  // the invoice's amounts, and the attachment is identified by the prescriber and the
  // prescription's date.
  thelvane::test::ecrire_fichier(dossier_.chemin("Interf/ORD_000000001.pdf"), "%PDF-1.4\n%%EOF\n");
  const std::string scan = hote.demander("EXEC://cYA");
  EXPECT_EQ(scan.rfind("OK/", 0), 0u) << scan;
  std::string document, historique;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("PJ"))) {
    const std::string nom = e.path().filename().string();
    if (nom.rfind("D-", 0) == 0 && e.path().extension() == ".xml") document = e.path().string();
    if (e.path().extension() == ".his") historique = e.path().string();
  }
  ASSERT_FALSE(document.empty()) << scan << contenu_ou_vide(sortie());
  std::string mt;
  ASSERT_EQ(executer_commande(
                "python3 -c " +
                    entre_apostrophes("import sys, xml.etree.ElementTree as E\n"
                                      "f = E.parse(sys.argv[1]).getroot().find('{*}Facture')\n"
                                      "print(f.find('{*}MtTotal').text, f.find('{*}MtCaisse').text)\n") +
                    " " + entre_apostrophes(document),
                &mt),
            0)
      << mt << lire_fichier(document);
  EXPECT_EQ(mt, total + " " + amo + "\n") << lire_fichier(document);
  const std::string his = contenu_ou_vide(historique);
  EXPECT_NE(his.find("751123456.ORD."), std::string::npos) << his;
  EXPECT_NE(his.find(".20260610000000."), std::string::npos) << his;

  // The template saved from the invoice holds its codes, the CCAM act's among them.
  const std::string enregistre = hote.demander("EXEC://%EChirurgie");
  EXPECT_EQ(enregistre.rfind("OK/", 0), 0u) << enregistre;
  const std::string modele = lire_profil_python(dossier_.chemin("Types/Actes_CHIRURGIE.par"));
  EXPECT_NE(modele.find("Prestation.Code=C+CCAM\n"), std::string::npos) << modele;
  EXPECT_NE(modele.find("Prestation.Code_CCAM=N\xC3\xA9" "ant+BACA008\n"), std::string::npos) << modele;
}

// The duplicate care sheet (84) of an invoice of a consultation (NGAP) and a CCAM act prints each
// act's coding on its own line: the CCAM act's code BACA008 beside its own fee, no coding beside
// the consultation's. The address dialog (51) after the invoice, whose formatting freed the card,
// is titled by the invoice's patient. An invoice refused afterwards (the CPS card gone before its
// signature) leaves no invoice to give a receipt of: 80 and 81 write none and say so.
TEST_F(MontantsFacture, each_act_keeps_its_coding_and_the_patient_stays_known) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
  ASSERT_EQ(facturer(hote, thelvane::test::kCCAMEtNGAP), "OK/A_000000001" + kFin)
      << contenu_ou_vide(sortie());
  const std::string total = resume("Tarification.Total_honoraires");
  char ccam[32];
  std::snprintf(ccam, sizeof ccam, "%.2f", std::stod(total) - 25.0);

  // The care sheet's act lines as pdftotext lays them out: one line per act.
  const std::string feuille = texte_pdf_apres("84");
  const auto ligne_avec = [&](const std::string& texte) {
    const std::size_t p = feuille.find(texte);
    if (p == std::string::npos) return std::string("(no line with " + texte + ")");
    const std::size_t debut = feuille.rfind('\n', p) + 1;
    return feuille.substr(debut, feuille.find('\n', p) - debut);
  };
  const std::string consultation = ligne_avec("25.00");
  const std::string acte_ccam = ligne_avec("BACA008");
  EXPECT_NE(consultation.find("C1"), std::string::npos) << feuille;
  EXPECT_EQ(consultation.find("BACA008"), std::string::npos) << feuille;
  EXPECT_NE(acte_ccam.find(ccam), std::string::npos) << ccam << "\n" << feuille;

  const std::size_t avant = contenu_ou_vide(sortie()).size();
  ASSERT_NO_FATAL_FAILURE(taper("51"));
  const std::string adresse = contenu_ou_vide(sortie()).substr(avant);
  EXPECT_NE(adresse.find("[Dialogue] Patient MARTIN PAUL\n"), std::string::npos) << adresse;

  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  carte_ps_.retirer();
  std::string actes = thelvane::test::kConsultation;
  actes.replace(actes.find("Dossier=D42"), 11, "Dossier=D43");
  deposer_actes(actes);
  const std::string refus = hote.demander("EXEC://A");
  ASSERT_EQ(refus.rfind("OK/E", 0), 0u) << refus;
  for (const char* commande : {"80", "81"}) {
    SCOPED_TRACE(commande);
    const std::size_t debut = contenu_ou_vide(sortie()).size();
    EXPECT_EQ(texte_pdf_apres(commande, commande == std::string("80")
                                            ? dossier_.chemin("Interf/Document.pdf")
                                            : std::string()),
              "(no PDF written by " + std::string(commande) + ")");
    EXPECT_NE(contenu_ou_vide(sortie()).find("Il manque la facture correspondante", debut),
              std::string::npos);
  }
}

// The host keys its folders on 16 and 127 characters: each invoice is written with its whole
// dossier (the folder index's line, the invoice index's Dossier key), and the same dossier
// sent again is refused. A deletion refused (the invoice loaded in a reader terminal) keeps the
// folder index byte for byte, and the dossier stays refused.
TEST_F(MontantsFacture, long_dossiers_are_refused_the_second_time_and_a_refused_deletion_keeps_them) {
  const std::string seize = "DOSSIER-ABCDEF16", long127 = "DOSSIER-" + std::string(119, 'L');
  const auto actes = [](const std::string& dossier, const std::string& date) {
    std::string a = thelvane::test::kConsultation;
    a.replace(a.find("Dossier=D42"), 11, "Dossier=" + dossier);
    a.replace(a.find("Date=12/06/26"), 13, "Date=" + date);
    return a;
  };
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
  ASSERT_EQ(facturer(hote, actes(seize, "12/06/26")), "OK/A_000000001" + kFin);
  EXPECT_NE(facturer(hote, actes(seize, "13/06/26")).find(kDoublon), std::string::npos);
  ASSERT_EQ(facturer(hote, actes(long127, "14/06/26")), "OK/A_000000002" + kFin);
  EXPECT_NE(facturer(hote, actes(long127, "15/06/26")).find(kDoublon), std::string::npos);

  const std::string liste = dossier_.chemin("FSE/ListDoss.ind");
  EXPECT_EQ(lire_fichier(liste), seize + ",000000001\r\n" + long127 + ",000000002\r\n");
  for (const auto& [numero, dossier] : {std::pair{"000000001", seize}, std::pair{"000000002", long127}}) {
    const std::string index =
        lire_profil_python(dossier_.chemin("FSE/File" + std::string(numero) + ".hif"));
    EXPECT_NE(index.find(std::string(numero) + ".Dossier=" + dossier + "\n"), std::string::npos) << index;
  }

  // The first invoice loaded in a reader terminal: its deletion is refused.
  const std::string hif = dossier_.chemin("FSE/File000000001.hif");
  std::string index = lire_fichier(hif);
  ASSERT_EQ(index.rfind("[000000001]\r\n", 0), 0u) << index;
  index.insert(13, "TLA=T1\r\n");
  thelvane::test::ecrire_fichier(hif, index);
  const std::string avant = lire_fichier(liste);
  ASSERT_NO_FATAL_FAILURE(taper("124 000000001"));
  EXPECT_TRUE(fs::exists(dossier_.chemin("FSE/File000000001.fse")));
  EXPECT_EQ(lire_fichier(liste), avant) << "the refused deletion keeps the folder index";
  EXPECT_NE(facturer(hote, actes(seize, "16/06/26")).find(kDoublon), std::string::npos);
}

// A deletion of the whole invoice (124) killed at each of its file operations (an unlink or a
// rename, kill -9 sent by strace's fault injection) and then run again by the restarted
// program leaves the invoice folder as a deletion never killed leaves it.
TEST_F(MontantsFacture, a_deletion_killed_at_each_write_then_run_again_ends_as_one_never_killed) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
  ASSERT_EQ(facturer(hote, thelvane::test::kConsultation), "OK/A_000000001" + kFin);
  thelvane::test::arreter_application(demarrage_.pid);
  demarrage_.pid = -1;
  const std::string fse = dossier_.chemin("FSE"), copie = dossier_.chemin("FSE.copie");
  fs::copy(fse, copie, fs::copy_options::recursive);
  const auto remettre = [&] {
    fs::remove_all(fse);
    fs::copy(copie, fse, fs::copy_options::recursive);
  };
  const auto demarrer = [&] {
    // The start is seen in a new output file, not in the last run's.
    fs::remove(sortie());
    demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, reglages().dialogues);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  };

  // The reference: the deletion never killed.
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(taper("124 000000001"));
  thelvane::test::arreter_application(demarrage_.pid);
  demarrage_.pid = -1;
  const auto attendu = empreintes(fse);
  ASSERT_EQ(attendu.count("File000000001.hif"), 0u);
  ASSERT_EQ(attendu.count("ListDoss.ind"), 1u);
  EXPECT_EQ(lire_fichier(fse + "/ListDoss.ind"), "");

  const std::string appels = "unlink,unlinkat,rename,renameat,renameat2";
  int tues = 0;
  for (int k = 1; k <= 40; ++k) {
    SCOPED_TRACE("killed at operation " + std::to_string(k));
    remettre();
    ASSERT_NO_FATAL_FAILURE(demarrer());
    const pid_t pid = demarrage_.pid;
    const pid_t traceur = ::fork();
    ASSERT_GE(traceur, 0);
    if (traceur == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string p = std::to_string(pid), injection = "inject=" + appels + ":signal=KILL:when=" + std::to_string(k);
      ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-p", p.c_str(), "-e",
               ("trace=" + appels).c_str(), "-e", injection.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // strace is attached once the program shows a tracer.
    bool attache = false;
    for (int i = 0; i < 400 && !attache; ++i) {
      const std::string statut = contenu_ou_vide("/proc/" + std::to_string(pid) + "/status");
      const std::size_t t = statut.find("TracerPid:\t");
      attache = t != std::string::npos && statut[t + 11] != '0';
      if (!attache) std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(attache);
    const std::size_t debut = contenu_ou_vide(sortie()).size();
    envoyer_ligne("124 000000001");
    // Either the program is killed, or the deletion ends before the k-th operation.
    bool tue = false, fini = false;
    for (int i = 0; i < 1200 && !tue && !fini; ++i) {
      int statut = 0;
      if (::waitpid(pid, &statut, WNOHANG) == pid) {
        tue = WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL;
        demarrage_.pid = -1;
        ASSERT_TRUE(tue) << statut;
      }
      fini = contenu_ou_vide(sortie()).find(">> KOB_Command fin : id=124", debut) != std::string::npos;
      if (!tue && !fini) std::this_thread::sleep_for(25ms);
    }
    ::kill(traceur, SIGKILL);
    ::waitpid(traceur, nullptr, 0);
    ASSERT_TRUE(tue || fini);
    if (fini) {
      thelvane::test::arreter_application(demarrage_.pid);
      demarrage_.pid = -1;
      EXPECT_EQ(empreintes(fse), attendu);
      break;
    }
    ++tues;
    // Restarted, the deletion is asked again.
    ASSERT_NO_FATAL_FAILURE(demarrer());
    ASSERT_NO_FATAL_FAILURE(taper("124 000000001"));
    thelvane::test::arreter_application(demarrage_.pid);
    demarrage_.pid = -1;
    EXPECT_EQ(empreintes(fse), attendu);
  }
  EXPECT_GE(tues, 3) << "the deletion's writes were reached";
}

// The CPS card leaves the reader before the invoice is formed: the signature fails, no part nor
// index is written, and the data file's card block written for the forming goes with it.
TEST_F(MontantsFacture, a_failed_forming_leaves_no_data_file) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps(hote));
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  carte_ps_.retirer();
  deposer_actes(thelvane::test::kConsultation);
  const std::string r = hote.demander("EXEC://A");
  EXPECT_EQ(r.rfind("OK/E", 0), 0u) << r;
  ASSERT_TRUE(thelvane::test::attendre_texte(sortie(), "DLG Formater Factures")) << contenu_ou_vide(sortie());
  for (const auto& e : fs::directory_iterator(dossier_.chemin("FSE")))
    EXPECT_NE(e.path().filename().string().rfind("File000000001", 0), 0u) << e.path() << "\n" << r;
}

}  // namespace
