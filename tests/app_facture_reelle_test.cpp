// End to end: the headless application with its TCP command server, both cards read from their
// recorded cases, the real act-coding framework on its test norm and the reference tables of the
// application's test norm: a host drops Actes.par and runs the act entry (command 61) silently,
// then the formatting (command 64).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::PosteFactureReelle;

const std::string kFin = "\r\n.\r\n";

// One consultation of the host's act flux on `date`, prescribed on 10/06/26 (a prescriber number
// with its key and speciality), the act's quality, insurance and coefficient rules forced;
// `prestation` adds keys to the act, `fin` sections after the prescription.
std::string flux_consultation(const std::string& date, const std::string& prestation = "",
                              const std::string& fin = "") {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C\r\n"
         "Date=" + date + "\r\nMontant_honoraires=25\r\n" + prestation +
         "[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n" +
         fin;
}
// The patient's declared treating physician, as the care pathway reads it.
const std::string kMedecinTraitant = "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";

// The start-up line names every service still on its fallback: none of the rule groups the act
// entry and the closing call may be among them, else the invoice would be refused by a stand-in.
TEST_F(PosteFactureReelle, every_rule_group_is_installed_at_start) {
  // The program started (its server is up); the line, when there is one, names no rule service.
  const std::string analyse = thelvane::test::lire_fichier(dossier_.chemin("Analyse.txt"));
  ASSERT_NE(analyse.find("Socket TCP"), std::string::npos) << analyse;
  const std::string ligne = thelvane::test::ligne_services_non_installes(dossier_);
  for (const std::string& service : thelvane::test::services_de_regles())
    EXPECT_EQ(ligne.find(service), std::string::npos) << service << " in " << ligne;
}

// The host reads both cards, drops one consultation act with its prescription and runs the act
// entry silently, then the formatting (command 64). Every rule group runs for real: the general
// rules pass, the act-coding framework's coding check passes the consultation, and the per-act
// rules of the test norm's general practice (every rule switched on) find the act outside its
// quality, insurance and coefficient tables: in automatic mode each of those forcings is answered
// from the act flux's keys, never shown, and noted among the warnings. The act is entered; the
// formatting then checks the beneficiary's coverage at the reference date, which the recorded
// card no longer gives: the host is told to define the patient by hand, and no invoice file is
// written.
TEST_F(PosteFactureReelle, a_consultation_is_entered_and_the_formatting_checks_the_coverage) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/V", 0), 0u) << v;
  deposer_actes(flux_consultation("15/06/26"));
  const std::string r = hote.demander("EXEC://A");
  const std::string couverture =
      "Code couverture pr\xE9sent\xE9 obsol\xE8te \xE0 la date de r\xE9" "f\xE9rence - effectuer une "
      "saisie manuelle du patient";
  EXPECT_EQ(r.rfind("OK/E" + couverture, 0), 0u) << r;
  std::string sortie;
  const std::string erreurs = dossier_.chemin("Interf/Erreurs.par");
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c \"import configparser,sys; c=configparser.RawConfigParser(); "
                "c.read(sys.argv[1], encoding='cp1252'); print(c['Erreur'].get('Code', '-')); "
                "s=c['Signalements']; "
                "[print(s['Titre_%d' % n], s['Message_%d' % n].endswith('-> Oui')) "
                "for n in range(1, int(s['Nombre']) + 1)]\" " +
                    thelvane::test::entre_apostrophes(erreurs),
                &sortie),
            0)
      << sortie;
  EXPECT_EQ(sortie,
            "-\n"
            "For\xC3\xA7" "age en tarification (sur erreur P2103) True\n"
            "For\xC3\xA7" "age en tarification (sur erreur P2104) True\n"
            "For\xC3\xA7" "age en tarification (sur erreur P2110) True\n")
      << r;
  // Answered from the flux: no forcing question went to the screen.
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_.chemin("Analyse.txt")).find("BoiteMessage (For"),
            std::string::npos);
  for (const auto& e : fs::directory_iterator(dossier_.chemin("FSE")))
    EXPECT_NE(e.path().filename().string().rfind("File", 0), 0u) << e.path();
}

}  // namespace

namespace {

using thelvane::test::lire_profil_python;

// The workstation with the built kobosx, the patient card of one insured person covered through
// 2026 without a complementary insurer (a test card, as the CPS card in the reader LECT1 is one),
// and the invoice summary in the layout the parameter names (false: "+"-lists; true: numbered
// sections).
class PosteFactureTroisActes : public PosteFactureReelle,
                               public ::testing::WithParamInterface<bool> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.parametres_en_plus = GetParam() ? "Flux_transpose=O\r\n" : "Flux_transpose=N\r\n";
    return r;
  }
};

// Three acts of the host's flux under case number `dossier`: a consultation on `jour1`, two K
// acts of coefficients 2 and 3 on `jour2` (fees computed by the workstation), under a
// prescription of 10 June and the attending doctor's pathway, their rules forced.
std::string flux_trois_actes(const std::string& dossier, const std::string& jour1, const std::string& jour2) {
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=" + dossier +
         "\r\nCode=C+K+K\r\nDate=" + jour1 + "+" + jour2 + "+" + jour2 +
         "\r\nMontant_honoraires=25+?+?\r\nCoefficient=1+2+3\r\n"
         "[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
         "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
         "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";
}

// A file's sha256, as sha256sum prints it; the tool's failure otherwise.
std::string empreinte(const std::string& chemin) {
  std::string sortie;
  if (thelvane::test::executer_commande("sha256sum " + thelvane::test::entre_apostrophes(chemin), &sortie) != 0)
    return "sha256sum: " + sortie;
  return sortie.substr(0, sortie.find(' '));
}

// The host reads both cards and drops three acts (a consultation, two K acts of coefficients 2
// and 3, on 12 and 15 June, under a prescription of 10 June and the attending doctor's pathway),
// then runs the act entry and the formatting. Every rule group runs for real on each act (its
// forcings answered from the flux); the formatting takes the prescription's date as reference,
// checks the coverage there, prices and closes the invoice (third-party payment of the statutory
// part: the patient owes the co-payment) and writes the summary and the data file's card block,
// the summary's patient key being the one the card read answered. The built kobosx then
// checks the invoice zone against its test norm: every field of every group the workstation
// wrote (identification, practitioner, beneficiary, care pathway, prescription, fund, third-party
// payment, supporting document, forcing record, insurance nature, each act's detail, exoneration,
// forcings and complement, the totals) passes its dictionary's kind and length, and its structure
// that of the workstation's invoice (the norm's family chosen by its identification group); the
// invoice is formatted, ciphered with the recipients' certificates laid beside the tables, signed
// by the CPS card and written.
// The same acts are then billed again on other days under another case number with the CPS card
// pulled out: the professional's signature finds no card, no invoice part nor index is written,
// the card block goes with them, and the summary Facture.par stays byte for byte the one of the
// invoice made (its sha256 unchanged): the host never reads a refused invoice's amounts.
TEST_P(PosteFactureTroisActes, three_acts_are_entered_priced_and_closed_then_handed_to_kobosx) {
  const std::string ligne = thelvane::test::ligne_services_non_installes(dossier_);
  for (const std::string& service : thelvane::test::services_de_regles())
    EXPECT_EQ(ligne.find(service), std::string::npos) << service << " in " << ligne;

  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(flux_trois_actes("D42", "12/06/26", "15/06/26"));
  const std::string r = hote.demander("EXEC://A");
  EXPECT_EQ(r, "OK/A_000000001" + kFin);

  // Three forcings per act, each answered "Oui" from the flux.
  const std::string erreurs = lire_profil_python(dossier_.chemin("Interf/Erreurs.par"));
  EXPECT_NE(erreurs.find("Signalements.Nombre=9\n"), std::string::npos) << erreurs;
  std::size_t oui = 0;
  for (std::size_t p = erreurs.find("-> Oui\n"); p != std::string::npos; p = erreurs.find("-> Oui\n", p + 1))
    ++oui;
  EXPECT_EQ(oui, 9u) << erreurs;

  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = thelvane::test::lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape :
       {"R\xE8gles g\xE9n\xE9rales", "Acte : 3  le 15/06/26  Code : K 3",
        "Date de r\xE9" "f\xE9rence : 10/06/26", "Exon\xE9ration facture",
        "R\xE8gles finales", "Controle complet = 0",
        "DLG Formater Factures (cas 0) (FactureACreer 1 - ModeSecur 5) = 0",
        "Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;

  // The summary, as python3 reads it, against its golden file.
  const std::string resume = dossier_.chemin("Interf/Facture.par");
  const std::string attendu = thelvane::test::lire_fichier(
      thelvane::test::dossier_sources() + "/fixtures/facture_reelle/" +
      (GetParam() ? "facture_trois_actes_sections.txt" : "facture_trois_actes.txt"));
  EXPECT_EQ(lire_profil_python(resume), attendu);
  const std::string avant = empreinte(resume);

  carte_cps_.retirer();
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(flux_trois_actes("D43", "11/06/26", "13/06/26"));
  const std::string refus = hote.demander("EXEC://A");
  EXPECT_EQ(refus.rfind("OK/EErreur KORUM-Orbile n\xB0 ", 0), 0u) << refus;
  // The second formatting's end, once the program's output holds it.
  const auto fins = [&] {
    const std::string texte = thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt"));
    std::size_t n = 0;
    for (std::size_t p = texte.find(">> KOB_Command fin : id=64"); p != std::string::npos;
         p = texte.find(">> KOB_Command fin : id=64", p + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 3000 && fins() < 2; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(fins(), 2u);
  const std::string suite = thelvane::test::lire_fichier(dossier_.chemin("sortie.txt")).substr(sortie.size());
  EXPECT_NE(suite.find("Formater Factures = 0"), std::string::npos);
  EXPECT_EQ(suite.find("Signer Facture CPS = 0"), std::string::npos);
  EXPECT_EQ(empreinte(resume), avant);
  EXPECT_EQ(lire_profil_python(resume), attendu);

  // The forming failed: the data file's card block written for it is taken back (no earlier
  // file of that number was kept), and no part nor index exists.
  EXPECT_FALSE(fs::exists(dossier_.chemin("FSE/File000000002.kob")));
  EXPECT_FALSE(fs::exists(dossier_.chemin("FSE/File000000002.kob.bak")));
  for (const auto& e : fs::directory_iterator(dossier_.chemin("FSE")))
    EXPECT_EQ(e.path().filename().string().rfind("File000000002", 0), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Dispositions, PosteFactureTroisActes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("sections") : std::string("listes");
                         });

// The same workstation with the professional's CPS card in the reader LECT1 (the card simulator
// behind our reader-access manager, the platform's PC/SC framework) and LECT1 named as the PS
// resource.
class PosteFactureCPSAuLecteur : public PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    return thelvane::test::reglages_cps_au_lecteur();
  }
};

// With the card in the reader the invoice goes the whole road: formatted by the built kobosx on
// the test norm, ciphered for the test cipher authority's recipients, signed by the CPS card
// (its code typed on the reader), then written. The host is answered the invoice's number; its
// part, index, data file and workspace image are for their owner only; the index's digest is the
// plain part's, its HMAC the part's; the part reads back with the practitioner's billing number
// after each record's type; the data file holds the card block and the card system's block.
TEST_F(PosteFactureCPSAuLecteur, the_invoice_is_formatted_ciphered_signed_by_the_card_and_written) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(flux_consultation("12/06/26", "Coefficient=1\r\n", kMedecinTraitant));
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);

  // The program's output reaches its file a little after the answer: its last step is awaited.
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"),
                                             ">> KOB_Command fin : id=64"));
  const std::string sortie = thelvane::test::lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape :
       {"Ressource PS : LECT1", "Code porteur : (aucun)", "Formater Factures = 0",
        "Chiffrer Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;

  const std::string base = dossier_.chemin("FSE/File000000001.");
  for (const char* ext : {"fse", "hif", "kob", "inf"}) {
    struct stat st {};
    ASSERT_EQ(::stat((base + ext).c_str(), &st), 0) << ext;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << ext;
  }
  EXPECT_FALSE(fs::exists(base + "dre"));
  EXPECT_EQ(fs::file_size(base + "inf"), 34240u);

  // The part as stored, unscrambled by the tools' reader.
  const auto en_clair = [&](const std::string& chemin, const std::string& clair) {
    std::string sortie_outil;
    EXPECT_EQ(thelvane::test::executer_commande(
                  thelvane::test::dossier_sortie() + "/bin/lire_brouille " +
                      thelvane::test::entre_apostrophes(chemin) + " > " +
                      thelvane::test::entre_apostrophes(clair),
                  &sortie_outil),
              0)
        << sortie_outil;
    return thelvane::test::lire_fichier(clair);
  };
  const std::string partie = en_clair(base + "fse", dossier_.chemin("fse.clair"));
  ASSERT_FALSE(partie.empty());
  ASSERT_EQ(partie.size() % 128, 0u);
  // Every record that is not a cipher run carries the billing number; the first one is the
  // beneficiary's, its name blanked by the cipher.
  int runs = 0;
  for (std::size_t r = 0; r < partie.size(); r += 128) {
    if (partie[r] == 'C') ++runs;
    if (partie[r] >= 'A' && partie[r] <= 'Z') continue;
    EXPECT_EQ(partie.substr(r + 1, 8), "75112345") << "record " << r / 128;
  }
  EXPECT_GT(runs, 0);
  EXPECT_EQ(partie.substr(0, 1) + partie.substr(35, 1), "2A");
  EXPECT_EQ(partie.substr(37, 25), std::string(25, ' '));

  std::string index_lu;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation="
                "None); c.optionxform=str; c.read(sys.argv[1], encoding='cp1252'); "
                "s=c['000000001']; print(s['NumPS'], s['SHA256FSE'], s['HMACFSE'], s['Type'])\" " +
                    thelvane::test::entre_apostrophes(base + "hif"),
                &index_lu),
            0)
      << index_lu;
  std::string empreinte;
  ASSERT_EQ(thelvane::test::executer_commande(
                "sha256sum " + thelvane::test::entre_apostrophes(dossier_.chemin("fse.clair")) +
                    " | cut -c1-64",
                &empreinte),
            0);
  const std::size_t e1 = index_lu.find(' '), e2 = index_lu.find(' ', e1 + 1),
                    e3 = index_lu.find(' ', e2 + 1);
  ASSERT_NE(e3, std::string::npos) << index_lu;
  EXPECT_EQ(index_lu.substr(0, e1), "75112345");
  EXPECT_EQ(index_lu.substr(e1 + 1, e2 - e1 - 1) + "\n", empreinte);
  EXPECT_EQ(index_lu.substr(e2 + 1, e3 - e2 - 1).size(), 64u);

  std::string blocs;
  ASSERT_FALSE(en_clair(base + "kob", dossier_.chemin("kob.clair")).empty());
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 " +
                    thelvane::test::entre_apostrophes(thelvane::test::dossier_sources() +
                                                      "/fixtures/facture_reelle/blocs_kob.py") +
                    " " + thelvane::test::entre_apostrophes(dossier_.chemin("kob.clair")),
                &blocs),
            0)
      << blocs;
  EXPECT_EQ(blocs, "OB/101/104/105/106 KOB/150\n");
}

}  // namespace

namespace {

// A card value the formatting's dictionary refuses, and the refusal the host is answered: the
// field number the status carries, then the field's group and rank in its group, and its value.
struct CarteRefusee {
  const char* nom;
  const char* avant;  // text of the covered insured person's card to replace
  const char* apres;
  const char* refus;
};

// The covered insured person's card with one value changed.

class PosteFactureCarteRefusee : public thelvane::test::PosteFactureReelle,
                                 public ::testing::WithParamInterface<CarteRefusee> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r;
    r.dialogues = "";
    r.kobosx_reel = true;
    std::string carte = thelvane::test::lire_fichier(thelvane::test::dossier_sources() +
                                                     "/fixtures/cartes/assure_couvert.zone");
    const std::string avant = GetParam().avant;
    carte.replace(carte.find(avant), avant.size(), GetParam().apres);
    r.zone_patient_texte = carte;
    return r;
  }
};

// The host reads both cards and invoices one consultation; the invoice builder copies the card's
// values into the invoice zone as they are, every rule passes, and the built kobosx checks the
// zone's fields against its dictionary before anything else: a registration key that is not two
// digits, a birth date that is no day of the calendar, is refused there, and the host is told which
// field of which group held what.
TEST_P(PosteFactureCarteRefusee, the_formatting_names_the_field_its_dictionary_refuses) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/V", 0), 0u) << v;
  deposer_actes(flux_consultation("12/06/26", "", kMedecinTraitant));
  EXPECT_EQ(hote.demander("EXEC://A"), std::string("OK/E") + GetParam().refus + kFin);
}

const CarteRefusee kCartesRefusees[] = {
    {"cle_non_numerique", "|46|", "|4A|",
     "Erreur de param\xE8tre d'entr\xE9" "e (champ 26) : 1130-3 [4A]"},
    {"naissance_impossible", "|19750601|", "|19750631|",
     "Erreur de param\xE8tre d'entr\xE9" "e (champ 37) : 1130-4 [197506310000]"},
};

INSTANTIATE_TEST_SUITE_P(Valeurs, PosteFactureCarteRefusee, ::testing::ValuesIn(kCartesRefusees),
                         [](const ::testing::TestParamInfo<CarteRefusee>& i) {
                           return std::string(i.param.nom);
                         });

}  // namespace

namespace {

// The workstation of the whole road (the CPS card in the reader LECT1) whose insured person's card
// closed the statutory rights at the end of 2025 while its coverage runs through 2026; the
// statutory third-party payment is not the default and not yet imposed by its dates.
class PosteFactureDroitsFermes : public PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.zone_patient_texte.replace(r.zone_patient_texte.find("\n105|20240101|20261231"), 22,
                                 "\n105|20240101|20251231");
    r.parametres_en_plus = "Date1_TPG=01/01/2030\r\nDate2_TPG=01/01/2030\r\n";
    r.profil_en_plus = "[Remboursement]\r\nTiers_payant_partie_obligatoire=N\r\n";
    return r;
  }
};

// The definition warns that the card's statutory rights are closed ("Avertissement", kept for
// the host as the command's report, which answers it) and goes on: the act entry the host ran
// silently stays silent, no dialog is shown, every act of the flux is entered, and the invoice
// goes the whole road to its files. Two invoices in a row: three acts, then one.
TEST_F(PosteFactureDroitsFermes, the_closed_rights_warning_leaves_the_silent_act_entry_silent) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string avertissement =
      "Droits AMO ferm\xE9s en carte Orbile - mise \xE0 jour de cette carte \xE0 pr\xE9"
      "coniser au patient";
  // Each invoice has its own folder number: the same one twice is refused as a duplicate.
  std::string consultation = flux_consultation("13/06/26", "Coefficient=1\r\n", kMedecinTraitant);
  consultation.replace(consultation.find("Dossier=D42"), 11, "Dossier=D43");
  const struct {
    std::string actes;
    std::string dernier_acte;
  } cas[] = {
      {"[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C+K+K\r\n"
       "Date=12/06/26+15/06/26+15/06/26\r\nMontant_honoraires=25+?+?\r\nCoefficient=1+2+3\r\n"
       "[OSKA]\r\nNature_piece_justificative=0\r\n"
       "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
       "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n" +
           kMedecinTraitant,
       "Acte : 3  le 15/06/26  Code : K 3"},
      {consultation, "Acte : 1  le 13/06/26  Code : C 1"},
  };
  int numero = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(++numero);
    // Each invoice starts from a card read: a written invoice ends the patient's.
    const std::string v = hote.demander("EXEC://V");
    ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    const std::string sortie_avant = thelvane::test::lire_fichier(dossier_.chemin("sortie.txt"));
    deposer_actes(c.actes);
    EXPECT_EQ(hote.demander("EXEC://A"), "OK/E" + avertissement + kFin);
    const std::string fichier = dossier_.chemin("FSE/File00000000" + std::to_string(numero));
    ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"),
                                               "Cr\xE9" "ation de la FSE: " + fichier + ".fse"));
    const std::string sortie =
        thelvane::test::lire_fichier(dossier_.chemin("sortie.txt")).substr(sortie_avant.size());
    for (const std::string& etape :
         {std::string("Avertissement : ") + avertissement, c.dernier_acte,
          std::string("Formater Factures = 0"), std::string("Chiffrer Factures = 0"),
          std::string("Signer Facture CPS = 0")})
      EXPECT_NE(sortie.find(etape), std::string::npos) << etape << "\n" << sortie;
    EXPECT_EQ(sortie.find("[Dialogue]"), std::string::npos) << sortie;
    for (const char* ext : {"fse", "hif", "kob", "inf"})
      EXPECT_TRUE(fs::exists(fichier + "." + ext)) << ext;
    const std::string erreurs =
        thelvane::test::lire_profil_python(dossier_.chemin("Interf/Erreurs.par"));
    EXPECT_NE(erreurs.find("Erreur.Titre=Avertissement\n"), std::string::npos) << erreurs;
  }
}

}  // namespace
