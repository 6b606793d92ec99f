// End to end over the TCP command server with every rule for real (the act-coding framework on
// its test norm, the tables of the application's test norm): a host drops Actes.par and runs the
// act entry (command 61) silently.
//
// - Each nature of insurance (illness, maternity, work accident with and without the card's
//   accident records, free medical care) is defined and its consultation entered; the formatting
//   that follows checks the rights and closes the invoice, whose summary Facture.par (read by
//   python's configparser) is compared with its golden text of fixtures/factures_natures.
// - Three acts C, V and K of coefficient 1,5 are entered in one run with the formatting deferred
//   (parameter "D"), so the invoice stays open: act entry's summary lists the three acts, the
//   host takes the last act back ("/Z") and a continued run ("/C") enters the flux's third item
//   again as act 3. With the dialogs shown and answered by the headless responder, cancelling the
//   second act's dialog leaves C and K numbered 1 and 2. The mileage allowances follow a home
//   visit: IKM is an allowance line (no home-visit field), IKA an act line.
//
// THELVANE_ECRIRE_ATTENDUS=1 writes the golden texts afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ClientBoucleLocale;
using thelvane::test::ReglagesPosteFacture;

const std::string kFin = "\r\n.\r\n";

// A golden text of fixtures/factures_natures.
std::string attendu(const std::string& nom, const std::string& obtenu) {
  const std::string chemin = thelvane::test::dossier_sources() + "/fixtures/factures_natures/" + nom;
  if (const char* e = std::getenv("THELVANE_ECRIRE_ATTENDUS"); e != nullptr && *e == '1')
    thelvane::test::ecrire_fichier(chemin, obtenu);
  return thelvane::test::lire_fichier(chemin);
}

// The named sections of a profile file ("Section") or single keys of it ("Section.key"), in the
// file's order, as python's configparser reads the file in Windows-1252 (printed as UTF-8).
std::string lire_par(const std::string& fichier, const std::vector<std::string>& parties) {
  std::string arguments;
  for (const std::string& p : parties) arguments += " " + thelvane::test::entre_apostrophes(p);
  std::string sortie;
  const int statut = thelvane::test::executer_commande(
      "python3 -c \"import configparser,sys\n"
      "c=configparser.RawConfigParser(); c.optionxform=str\n"
      "c.read(sys.argv[1], encoding='cp1252')\n"
      "for p in sys.argv[2:]:\n"
      "  s,_,k=p.partition('.')\n"
      "  if not c.has_section(s): continue\n"
      "  print('[%s]' % s) if not k else None\n"
      "  for cle,v in c.items(s):\n"
      "    if not k or cle==k: print('%s=%s' % (p if k else cle, v))\n\" " +
          thelvane::test::entre_apostrophes(fichier) + arguments,
      &sortie);
  return statut == 0 ? sortie : "python3: " + sortie;
}

// The consultation a host sends with its prescription, behind the insurance keys of a case. The
// general practitioner's per-act rules find it outside their quality, insurance and coefficient
// tables: the host forces them (answered from the flux, never shown).
std::string flux_consultation(const std::string& assurance, const std::string& dossier = "D42",
                              const std::string& date = "15/06/26") {
  return "[Assurance]\r\n" + assurance +
         "[Prestation]\r\nDossier=" + dossier + "\r\nCode=C\r\nDate=" + date + "\r\nMontant_honoraires=25\r\n"
         "[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
         "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";
}

// The invoice-level part of the closing's summary: the invoice, its prescription, its nature of
// insurance (group 1511, 1512, 1513 or 1515 and the fund of 1310) and its tiers payant.
std::string resume_facture(const thelvane::test::DossierApplication& dossier) {
  return lire_par(dossier.chemin("Interf/Facture.par"),
                  {"Facture.Numero", "Facture.Date", "Prescription", "Assurance", "Remboursement"});
}

// The workstation on the insured person of the recorded card `zone` (fixtures/cartes), who holds
// rights and a plain coverage over 2026; the free medical care's fund (08, 835) has its
// destination body beside the general régime's.
class PosteNatures : public thelvane::test::PosteFactureReelle {
 protected:
  explicit PosteNatures(const char* zone = "assure_couvert.zone") : zone_(zone) {}
  ReglagesPosteFacture reglages() const override {
    ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    std::string carte = thelvane::test::lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/" + zone_);
    carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
    r.zone_patient_texte = carte;
    return r;
  }
  void SetUp() override {
    PosteFactureReelle::SetUp();
    if (HasFatalFailure()) return;
    thelvane::test::ecrire_fichier(dossier_.chemin("Tables/An3_421.tab"),
                                   "01+xxx+Tous+CPAM+xxx\r08+835+Tous+SMG+835\r");
  }
  // Reads both cards as a host does before its first invoice.
  void lire_cartes(ClientBoucleLocale& hote) {
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    ASSERT_EQ(hote.demander("EXEC://V"), "OK/VMARTIN/PAUL/0/197506011/1750569123456" + kFin);
  }
  const char* zone_;
};

class PosteNaturesAccidentEnCarte : public PosteNatures {
 protected:
  PosteNaturesAccidentEnCarte() : PosteNatures("natures_at.zone") {}
};

struct CasNature {
  const char* nom;  // also the golden text's name
  std::string assurance;
};

// Runs each case's flux silently and compares the summary of the invoice made with its golden
// text: the invoice the definition built, closed, formatted, signed by the CPS card and written.
// Each invoice has a case number of its own (the workstation takes a case number once) and its
// consultation a day of its own from 15 June back (the same patient's same act on the same day
// would be billed twice).
void comparer_natures(const thelvane::test::DossierApplication& dossier, ClientBoucleLocale& hote,
                      const std::vector<CasNature>& cas) {
  int numero_dossier = 50;
  for (const CasNature& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each invoice made asks for the patient card read again before the next one.
    const std::string v = hote.demander("EXEC://V");
    EXPECT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    thelvane::test::ecrire_fichier(dossier.chemin("Interf/Actes.par"),
                                   flux_consultation(c.assurance, "D" + std::to_string(numero_dossier),
                                                     std::to_string(65 - numero_dossier) + "/06/26"));
    ++numero_dossier;
    const std::string r = hote.demander("EXEC://A");
    EXPECT_EQ(r.rfind("OK/A_", 0), 0u) << r;
    const std::string obtenu = resume_facture(dossier);
    ASSERT_NE(obtenu.find("Facture.Numero="), std::string::npos) << r << obtenu;
    EXPECT_EQ(obtenu, attendu(std::string(c.nom) + ".txt", obtenu)) << r;
  }
}

// Illness, maternity with its date, a work accident at its 9-character organism with the
// accident's number and key (the card holds no accident record: the organism takes the invoice's
// fund, the number and key go to the accident group), and free medical care (fund 08 835 0300).
TEST_F(PosteNatures, each_nature_of_insurance_gives_its_invoice_from_a_silent_host_flux) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  lire_cartes(hote);
  if (HasFatalFailure()) return;
  comparer_natures(
      dossier_, hote,
      {{"maladie", "Nature=10\r\nAccident=N\r\n"},
       {"maternite", "Nature=30\r\nDate=01/03/26\r\n"},
       {"accident_travail_sans_carte",
        "Nature=41\r\nDate=01/03/26\r\nOrganisme=011751234\r\nNumero=26031512\r\nCle=2\r\n"},
       {"soins_medicaux_gratuits", "Nature=22\r\n[AMO]\r\nMontant_PEC=N\xE9" "ant\r\n"}});
}

// The card lists two work accidents: the first record's organism, and the second record's
// organism with its accident date, each match the card and give their invoice. An organism the
// card does not list, without the accident sheet, makes the invoice doubtful: the silent run
// takes the question's default "Non" and the invoice is not defined.
TEST_F(PosteNaturesAccidentEnCarte, a_work_accident_the_card_lists_gives_its_invoice) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  lire_cartes(hote);
  if (HasFatalFailure()) return;
  comparer_natures(dossier_, hote,
                   {{"accident_travail_en_carte",
                     "Nature=41\r\nDate=01/03/26\r\nOrganisme=011751234\r\nNumero=26031512\r\n"
                     "Cle=2\r\n"},
                    {"accident_travail_en_carte_date",
                     "Nature=41\r\nDate=01/03/26\r\nOrganisme=011759999\r\n"}});
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  thelvane::test::ecrire_fichier(
      dossier_.chemin("Interf/Actes.par"),
      flux_consultation("Nature=41\r\nDate=01/03/26\r\nOrganisme=?11751234\r\n"));
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/EParam\xE8tres de FSE non d\xE9" "finis" + kFin);
  const std::string erreurs =
      thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Erreurs.par"));
  EXPECT_NE(erreurs.find("Pas de feuillet AT"), std::string::npos) << erreurs;
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("Interf/Facture.par")));
}

// A host flux of several acts on one sitting at the patient's home or the surgery, the rules
// that general practice does not list for them forced.
std::string flux_actes(const std::string& prestation) {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\n" + prestation +
         "Date=15/06/26\r\n[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2102=O\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\nP2116=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n";
}

// The lines "Acte : <n>  le <date>  Code : <code> <coefficient>" that act entry writes to the
// trace window (the application's standard output), once the act entry run whose start line
// holds `debut` has been written out.
std::string actes_tracees(const thelvane::test::DossierApplication& dossier, const std::string& debut) {
  const std::string sortie = dossier.chemin("sortie.txt");
  if (!thelvane::test::attendre_texte(sortie, debut)) return "no run " + debut;
  std::string actes;
  const std::string texte = thelvane::test::lire_fichier(sortie);
  for (std::size_t p = texte.find("\nActe : "); p != std::string::npos; p = texte.find("\nActe : ", p + 1))
    actes += texte.substr(p + 1, texte.find('\n', p + 1) - p - 1) + "\n";
  return actes;
}

// C, V and K of coefficient 1,5 in one flux: act entry runs once per act within the command and
// numbers them 1 to 3; the formatting is deferred (parameter "D": the deferred securing command
// answers, the invoice stays open). Act entry's summary lists the three acts. The host takes the
// last act back ("/Z"); continuing the same flux ("/C") enters its third item again, numbered 3
// after the two acts left.
TEST_F(PosteNatures, three_acts_of_one_flux_are_numbered_and_the_last_one_taken_back) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  lire_cartes(hote);
  if (HasFatalFailure()) return;
  deposer_actes(flux_actes("Code=C+V+K\r\nCoefficient=1,5\r\nMontant_honoraires=23+25+30\r\n"));
  ASSERT_EQ(hote.demander("EXEC://AD"), "OK/=" + kFin);
  const std::string resume = lire_par(dossier_.chemin("Interf/Facture.par"), {"Prestation"});
  EXPECT_EQ(resume, attendu("actes_c_v_k.txt", resume));
  const std::string trois =
      "Acte : 1  le 15/06/26  Code : C 1.5 \nActe : 2  le 15/06/26  Code : V 1.5 \n"
      "Acte : 3  le 15/06/26  Code : K 1.5 \n";
  EXPECT_EQ(actes_tracees(dossier_, "Param=D, Interact_en_cours=1"), trois);

  EXPECT_EQ(hote.demander("EXEC://~/Z"), "OK/~" + kFin);
  EXPECT_EQ(hote.demander("EXEC://AD/C"), "OK/=" + kFin);
  EXPECT_EQ(actes_tracees(dossier_, "Param=D/C, Interact_en_cours=1"),
            trois + "Acte : 3  le 15/06/26  Code : K 1.5 \n");
}

// A home visit followed by its mileage allowances: IKM (mountain) is an allowance line, which has
// no home-visit field, IKA an act line like the visit. Act entry's summary shows it: three acts,
// their quantities, and the home-visit mark of the two act lines only.
TEST_F(PosteNatures, the_mileage_allowances_follow_the_home_visit_in_their_own_lines) {
  ClientBoucleLocale hote(port_, 30s, 30s);
  lire_cartes(hote);
  if (HasFatalFailure()) return;
  deposer_actes(flux_actes("Code=V+IKM+IKA\r\nQuantite=1+12+3\r\nDomicile=O+O+O\r\n"
                           "Montant_honoraires=25+0+0\r\n"));
  ASSERT_EQ(hote.demander("EXEC://AD"), "OK/=" + kFin);
  const std::string resume = lire_par(dossier_.chemin("Interf/Facture.par"), {"Prestation"});
  EXPECT_EQ(resume, attendu("actes_visite_indemnites.txt", resume));
}

// The same acts entered with the dialogs shown (letter "@", not silent), the headless responder
// answering them: the definition's dialogs are validated as the flux fills them, the act dialog
// of the second act (V) is cancelled. The next act (K) takes its number: C and K are acts 1 and 2,
// and act entry's summary lists those two.
class PosteNaturesDialogues : public PosteNatures {
 protected:
  ReglagesPosteFacture reglages() const override {
    ReglagesPosteFacture r = PosteNatures::reglages();
    const std::string acte = "D\xC3\xA9" "finition de la prestation ";
    const std::string suite = " - TP AMO - prescrite le 10/06/26 - date de la FSE 15/06/26";
    r.dialogues = "D\xC3\xA9" "finir la prescription|OK\n"
                  "D\xC3\xA9" "finition des param\xC3\xA8tres de la feuille de soins|OK\n"
                  "Pi\xC3\xA8" "ce justificative AMO|OK\n" +
                  acte + "1" + suite + "|OK\n" + acte + "2" + suite + "|Echap\n" + acte + "2" +
                  suite + "|OK\n";
    return r;
  }
};

TEST_F(PosteNaturesDialogues, a_cancelled_act_leaves_its_number_to_the_next_one) {
  ClientBoucleLocale hote(port_, 60s, 60s);
  lire_cartes(hote);
  if (HasFatalFailure()) return;
  deposer_actes(flux_actes("Code=C+V+K\r\nCoefficient=1,5\r\nMontant_honoraires=23+25+30\r\n"));
  const std::string r = hote.demander("EXEC://@D");
  EXPECT_EQ(r, "OK/=" + kFin);
  EXPECT_EQ(actes_tracees(dossier_, "Param=D, Interact_en_cours=1"),
            "Acte : 1  le 15/06/26  Code : C 1.5 \nActe : 2  le 15/06/26  Code : K 1.5 \n");
  const std::string resume = lire_par(dossier_.chemin("Interf/Facture.par"), {"Prestation"});
  EXPECT_EQ(resume, attendu("actes_c_k_apres_annulation.txt", resume));
}

}  // namespace
