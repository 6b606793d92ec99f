// End to end, the complementary part of an invoice on the invoice's road: the headless application
// with its TCP command server and the built kobosx, the professional's CPS card in the reader
// LECT1, the patient card read from its recorded case, the act-coding framework on its test norm,
// and the built tariff front tarifosx with its five modules on the test norm's packages: the
// front's package of the workstation's requests (zuv/poste/tablesi.zuv, whose TCHPZIN describes
// the groups the application sends, with the invoice zone's own field counts) and the modules'
// own. The complementary part the front's module answers is the one the invoice's summary holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The insured person of the covered card (a test card, as the CPS card is one) whose
// complementary coverage is C2S managed by a complementary organism (112.3 '1'): a mutual
// (group 107, the coordinated third-party number 99999997, guarantees open, treatment indicator
// 02) covered through 2026 (group 108). The complementary-insurer determination makes of it the
// C2S case (1321.1 "89", 1321.2 "         M") with no member number on the card: 1321.3 is
// eight blanks, as the invoice carries it; the request then goes to the universal-coverage
// module (3700.1 "1").
std::string carte_c2s() {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "107|99999997|O|02|||\n108|20260101|20261231\n112|||1|||\n";
}

// One consultation on 12 June under the attending doctor's pathway, its quality, insurance and
// coefficient rules forced, prescribed on 10 June; complementary billing chosen, both parts in
// third-party payment.
const std::string kConsultationAMC =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=C\r\n"
    "Date=12/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
    "[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
    "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n"
    "[Remboursement]\r\nAMC=O\r\nTP_AMO=O\r\nTP_AMC=O\r\n";

// The workstation of the real invoice road (CPS card in LECT1, recorded patient card of
// carte_c2s()) with the tariff front switched on: the front and its five modules beside the
// other frameworks in "lib", the packages and their signed scripts in the tables folder that
// korum.ini names for the front.
class PosteRouteAMC : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.zone_patient_texte = carte_c2s();
    return r;
  }

  void avant_demarrage() override {
    const std::string sortie = thelvane::test::dossier_sortie(), lib = dossier_.chemin("lib");
    for (const char* nom : {"tarifosx", "tarifuosx", "tarif4osx", "tarifmosx", "tarif8osx", "tarifrosx"})
      fs::create_directory_symlink(sortie + "/lib/" + nom + ".framework", lib + "/" + nom + ".framework");
    const std::string fixtures = thelvane::test::dossier_fixtures() + "/";
    for (const auto& [source, nom] : std::vector<std::pair<std::string, std::string>>{
             {"zuv/poste/tablesi.zuv", "tablesi.zuv"},
             {"zuv/front/scriptsi.zuv", "scriptsi.zuv"},
             {"zuv/modules/tablesu.zuv", "tablesu.zuv"},
             {"zuv/modules/tables4.zuv", "tables4.zuv"},
             {"zuv/modules/tables8.zuv", "tables8.zuv"},
             {"zuv/modules/tablesr.zuv", "tablesr.zuv"},
             {"zuv/poste/tablesrm.zuv", "tablesrm.zuv"},
             {"zuv/modules/tablesm.zuv", "tablesm.zuv"},
             {"zuv/modules/scriptsm.zuv", "scriptsm.zuv"}})
      thelvane::test::ecrire_fichier(dossier_.chemin("Tables/" + nom), lire_fichier(fixtures + source));
    const std::string korum = dossier_.chemin("korum.ini");
    thelvane::test::ecrire_fichier(
        korum, lire_fichier(korum) + "[zuv]\r\nrepertoiretable=" + dossier_.chemin("Tables") + "\r\n");
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    std::string profil = lire_fichier(ini);
    const auto p = profil.find("ZUV_lib=N\r\n");
    ASSERT_NE(p, std::string::npos);
    profil.replace(p, 11, "ZUV_lib=O\r\n");
    thelvane::test::ecrire_fichier(ini, profil);
  }
};

// The answer of the tariff front as the trace window dumped it after "ZUV_Tarification = 0" in
// the program's output, read by python3: the act line's AMC amount (1610 field 15) and the AMC
// total (1910 field 6), in hundredths; then the summary Facture.par as python3's own profile
// reader sees it: [Tarification] Montant_remboursable_AMC, Total_AMC and Total_assure, in euros.
// Prints "answer=<act>/<total> summary=<act>/<total>/<patient's part>".
const char* const kComparer = R"(import configparser, re, sys
sortie = open(sys.argv[1], 'rb').read().decode('cp1252')
debut = sortie.index('ZUV_Tarification = 0 ')
groupe, reponse = None, {}
for l in sortie[debut:].splitlines()[1:]:
    m = re.match(r'Ident\. Structure = (\d+),', l)
    if m:
        groupe = int(m.group(1))
        continue
    m = re.match(r'Champ (\d+), \(\d+\)\s+<(.*)>', l)
    if m and groupe is not None:
        reponse.setdefault((groupe, int(m.group(1))), m.group(2))
    elif l.strip() and not m:
        if reponse:
            break
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read_file(open(sys.argv[2], encoding='cp1252'))
t = c['Tarification']
print('answer=%s/%s summary=%s/%s/%s' % (reponse.get((1610, 15)), reponse.get((1910, 6)),
      t.get('Montant_remboursable_AMC'), t.get('Total_AMC'), t.get('Total_assure')))
)";

// The invoice of a C2S beneficiary whose complementary insurer is billed: the determination
// writes group 1321 as the card gives it (no member number: eight blanks), the workstation's
// request passes the front's checks, the universal-coverage module prices the complementary
// part, and the invoice is closed, formatted, ciphered and signed by the CPS card. The summary
// holds the module's amounts: the act's AMC amount and the AMC total of the answer (the
// patient's part of 7.50 after the statutory 17.50), in euros, and the patient pays nothing.
TEST_F(PosteRouteAMC, the_complementary_part_is_priced_by_the_tariff_module) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(kConsultationAMC);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"ZUV_Tarification = 0 ", "Formater Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;

  std::string lu;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kComparer) + " " +
                                  entre_apostrophes(dossier_.chemin("sortie.txt")) + " " +
                                  entre_apostrophes(dossier_.chemin("Interf/Facture.par")),
                              &lu),
            0)
      << lu;
  EXPECT_EQ(lu, "answer=750/750 summary=7.50/7.50/0.00\n");
}

// The same workstation billing for a complementary insurer's OCT service ([Fichiers] OCT and
// Type_OCT "E" in the profile).
class PosteRouteAMCOCT : public PosteRouteAMC {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteAMC::reglages();
    r.profil_en_plus += "[Fichiers]\r\nOCT=O\r\nType_OCT=E\r\n";
    return r;
  }

  // Field 5 of the first group 1321 in the complementary tariff block of an invoice data file
  // (the request the tariff front was given: the invoice's groups), read by python3 from the
  // plain content that the tools' lire_brouille gives; "absent" when there is none.
  std::string champ_1321_5(const std::string& kob) const {
    const std::string clair = kob + ".clair";
    std::string lu;
    if (executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " +
                              entre_apostrophes(kob) + " > " + entre_apostrophes(clair) +
                              " && python3 -c " + entre_apostrophes(kLire1321) + " " +
                              entre_apostrophes(clair),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }

  // Waits for the n-th end of the form-invoice command in the program's output.
  bool attendre_fin_64(std::size_t n) const {
    for (int i = 0; i < 3000; ++i) {
      const std::string sortie = thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt"));
      std::size_t vues = 0;
      for (std::size_t p = sortie.find(">> KOB_Command fin : id=64"); p != std::string::npos;
           p = sortie.find(">> KOB_Command fin : id=64", p + 1))
        ++vues;
      if (vues >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The groups of a data file: id on two bytes, coded length (below 0x80 one byte, else 0x80 + n
  // and n bytes), then its fields, each a coded length and its bytes; the tariff block between
  // the marker groups 0 that open and close it.
  static constexpr const char* kLire1321 = R"(import sys
d = open(sys.argv[1], 'rb').read()
def longueur(p):
    b = d[p]
    if b < 0x80:
        return b, p + 1
    n = b - 0x80
    return int.from_bytes(d[p + 1:p + 1 + n], 'big'), p + 1 + n
def champs(q, fin):
    v = []
    while q < fin:
        n, q = longueur(q)
        v.append(d[q:q + n])
        q += n
    return v
p, zuv = 0, False
while p < len(d):
    gid = int.from_bytes(d[p:p + 2], 'big')
    lg, q = longueur(p + 2)
    if gid == 0:
        t = champs(q, q + lg)[0]
        zuv = t == b'\xab\xab\xabZUV'
    elif gid == 1321 and zuv:
        print(champs(q, q + lg)[4].decode('cp1252'), end='')
        sys.exit(0)
    p = q + lg
print('absent', end='')
)";
};

// An OCT invoice whose act settings recycle the complementary part alone ([Recyclage] Part_RC):
// the fourth character of 1321.5 says '5' only when the current invoice's data file already
// holds the complementary part. The first invoice has no data file yet when its complementary
// insurer is determined: '6'. Formed, its data file holds the invoice's groups with 1321 (the
// tariff front's request). The host then bills the same invoice again ([Recyclage] Facture):
// that data file is the current invoice's, so '5' is kept; the new data file says so, the
// first one, kept as its backup, still says '6'.
TEST_F(PosteRouteAMCOCT, a_recycled_complementary_part_keeps_5_once_the_invoices_data_file_holds_it) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(kConsultationAMC + "[Recyclage]\r\nPart_RC=O\r\n");
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(attendre_fin_64(1));
  const std::string kob = dossier_.chemin("FSE/File000000001.kob");
  EXPECT_EQ(champ_1321_5(kob), "2 T6");

  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + "[Recyclage]\r\nPart_RC=O\r\nFacture=1\r\n");
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(attendre_fin_64(2));
  EXPECT_EQ(champ_1321_5(kob), "2 T5");
  EXPECT_EQ(champ_1321_5(kob + ".bak"), "2 T6");
}


// The insured person of the covered card whose complementary insurer is routed by the tariff
// front to one of its modules: a mutual (group 107, guarantees open, treatment indicator 02,
// covered through 2026) whose routing character (107.6) is `aiguillage`, with no C2S.
std::string carte_routee(const std::string& aiguillage) {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "107|12345678|O|02|20260101|20261231|" + aiguillage + "\n108|20260101|20261231\n";
}

// The insured person of the covered card whose complementary insurer is an insurance company or
// a provident institution: group 109 (number 1234567890, contract, treatment indicator 21: third-party payment and DRE allowed) whose
// routing character (109.10) is `aiguillage`.
std::string carte_societe(const std::string& aiguillage) {
  std::string carte = lire_fichier(thelvane::test::dossier_sources() + "/fixtures/cartes/assure_couvert.zone");
  carte.replace(carte.find("\n101|R|"), 7, "\n101|T|");
  return carte + "109|1234567890|ASSUREUR|CONTRAT|21||||||" + aiguillage + "||\n";
}

// An invoice part (128-byte records) read as an outside reader reads it, against the test norm's
// record layout: each act record 4A's complementary amount in cents (25, 8; "-" when blank), one
// line per act record. The act's code and fee are ciphered for the complementary insurer (blanks
// in the stored record); the typed records the cipher and the signature append (their type a
// letter) are not B2 records.
const char* const kLireActesB2 = R"(import sys
d = open(sys.argv[1], 'rb').read()
for i in range(0, len(d) - 127, 128):
    e = d[i:i + 128]
    if e[0:1] + e[35:36] == b'4A':
        print('4A', e[24:32].decode().strip() or '-')
)";

// A case of the complementary invoice's road: the card, the practitioner's convention routing
// its insurer, the host's [AMC] keys, then the act's complementary amount as the module's answer,
// the summary and the act's B2 record give it ("<answer>/<total> <summary>/<total>/<patient's
// part> <B2 act record>").
struct CasRouteAMC {
  const char* nom;
  std::string carte;
  std::string aiguillage;
  std::string amc;
  std::string montants;
};

class PosteRouteAMCModules : public PosteRouteAMC, public ::testing::WithParamInterface<CasRouteAMC> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteAMC::reglages();
    r.zone_patient_texte = GetParam().carte;
    return r;
  }
  // The practitioner's conventions with the card's insurers, routed as the case says: the mutual
  // of type RO for the insured's scheme, fund and centre (01 751 1234), and the company; both
  // with complementary third-party payment and the tariff engines on.
  void avant_demarrage() override {
    PosteRouteAMC::avant_demarrage();
    if (HasFatalFailure() || GetParam().aiguillage.empty()) return;
    const std::string suite = ",1,0,X,900000001,RT,7,domaine-amc.fr\r\n";
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Tables/Convention.tab"),
        "Conventions compl\xE9mentaires\r\nVersion: 2026.01\r\n#DEBUT\r\n"
        "12345678,MUTUELLE RO,0,RO,017511234,T,N\xE9" "ant,X,0," + GetParam().aiguillage + suite +
            "1234567890,ASSUREUR,0,N\xE9" "ant,N\xE9" "ant,T,N\xE9" "ant,X,0," + GetParam().aiguillage +
            suite + "#FIN\r\n");
  }
  // The stored part of invoice 1, unscrambled by the tools' reader, read by kLireActesB2.
  std::string actes_b2() const {
    const std::string fse = dossier_.chemin("FSE/File000000001.fse"), clair = fse + ".clair";
    std::string lu;
    if (executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(fse) +
                              " > " + entre_apostrophes(clair) + " && python3 -c " +
                              entre_apostrophes(kLireActesB2) + " " + entre_apostrophes(clair),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }
};

// The host reads both cards, drops one consultation of 25.00 (17.50 statutory) with the case's
// [AMC] keys and formats the invoice. The tariff front routes the request to the card's module;
// the module's answer becomes the invoice's complementary part, its act marker 2010 included, and
// the invoice is formatted, ciphered and signed: the summary and the act's B2 record carry the
// module's amounts.
TEST_P(PosteRouteAMCModules, the_modules_answer_becomes_an_invoice_that_formats) {
  const CasRouteAMC& c = GetParam();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(kConsultationAMC + c.amc);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"ZUV_Tarification = 0 ", "Formater Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  std::string lu;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(kComparer) + " " +
                                  entre_apostrophes(dossier_.chemin("sortie.txt")) + " " +
                                  entre_apostrophes(dossier_.chemin("Interf/Facture.par")),
                              &lu),
            0)
      << lu;
  EXPECT_EQ(lu + actes_b2(), c.montants);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCModules,
    ::testing::Values(
        // The company keeps the amount the practitioner gave (remark 140527) and marks the act.
        CasRouteAMC{"company_with_an_amount", carte_societe("4"), "4",
                    "[AMC]\r\nMontant_remboursable=7.50\r\n",
                    "answer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"},
        // The mutual insurer's scripts price each act at the part the statutory insurer leaves.
        CasRouteAMC{"mutual", carte_routee("M"), "M", "", "answer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"},
        // The universal-coverage module prices the patient's part.
        CasRouteAMC{"c2s", carte_c2s(), "", "", "answer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

// The same workstation with the tariff front loaded but switched off ([Paramètres] ZUV=N): the
// complementary amounts come from the host's act flux (the local path).
class PosteRouteAMCLocale : public PosteRouteAMCModules {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteAMCModules::reglages();
    r.parametres_en_plus += "ZUV=N\r\n";
    return r;
  }
};

// The host gives the act's complementary amount with the front off: the local path takes it for
// the act (marking it as set by the user) and the invoice is formatted, ciphered and signed; the
// summary and the act's B2 record carry the amount.
TEST_P(PosteRouteAMCLocale, a_complementary_amount_given_by_the_host_makes_an_invoice_that_formats) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + GetParam().amc);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"Formater Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  EXPECT_EQ(sortie.find("ZUV_Tarification"), std::string::npos);
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string ligne : {"Tarification.Montant_remboursable_AMC=5.00\n", "Tarification.Total_AMC=5.00\n",
                                  "Tarification.Total_assure=2.50\n",
                                  "Remboursement.Tiers_payant_partie_complementaire=O\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
  EXPECT_EQ(actes_b2(), GetParam().montants);
}

// A host's formula naming a key of [AMC] the profile does not hold stops the invoice, and the host
// is answered that error (no invoice number, no invoice file).
TEST_P(PosteRouteAMCLocale, a_formula_naming_a_missing_key_is_answered_as_an_error) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + "[AMC]\r\nFormule_1=123$1$1$\r\n");
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/EFormule AMC non param\xE9tr\xE9" "e : 123$1$1$ [1]" + kFin);
  EXPECT_FALSE(std::filesystem::exists(dossier_.chemin("FSE/File000000001.fse")));
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCLocale,
    ::testing::Values(CasRouteAMC{"company", carte_societe("4"), "4", "[AMC]\r\nMontant_remboursable=5.00\r\n",
                                  "4A 00000500\n"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

class PosteRouteAMCSansGarantie : public PosteRouteAMCModules {};

// The module answers that it covers nothing (its warning, no amount; for the company, no formula
// and no amount given): the invoice is made with
// its complementary part dropped (the payment code 3, both parts in third-party payment, becomes
// 2, the statutory part alone), the patient pays the rest, and the module's diagnostic reaches
// the host among the warnings of the error report Erreurs.par.
TEST_P(PosteRouteAMCSansGarantie, the_modules_diagnostic_reaches_the_host_and_the_part_is_dropped) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + GetParam().amc);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string rapport = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Erreurs.par"));
  EXPECT_NE(rapport.find("Diagnostic Services de Tarification Sp\xC3\xA9" "cifiques\n"), std::string::npos) << rapport;
  EXPECT_NE(rapport.find("=1/ avertissement " + GetParam().montants + "\n"), std::string::npos) << rapport;
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  // The summary says the payment as decided: the statutory part alone in third-party payment.
  for (const std::string ligne : {"Tarification.Total_AMC=0.00\n", "Tarification.Total_assure=7.50\n",
                                  "Remboursement.Tiers_payant_partie_obligatoire=O\n",
                                  "Remboursement.Tiers_payant_partie_complementaire=N\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
  // The invoice as it was formatted: its payment group says the statutory part alone.
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  const std::size_t paiement = sortie.rfind("Ident. Structure = 1410, (longueur = 003)\nChamp 001, (001)  <");
  ASSERT_NE(paiement, std::string::npos);
  EXPECT_EQ(sortie.substr(paiement + 61, 1), "2") << sortie.substr(paiement, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCSansGarantie,
    ::testing::Values(CasRouteAMC{"provident", carte_societe("8"), "8", "",
                                  "280301 : Pas de garanties de prevoyance en carte"},
                      CasRouteAMC{"company_without_formula_or_amount", carte_societe("4"), "4", "",
                                  "240526 : Ni formule ni montant [1]"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

class PosteRouteAMCFormule : public PosteRouteAMCModules {};

// The host's formula for every act is checked with the company module's assistance before the
// pricing: the front passes the module's proposals (each with its two texts before its
// parameters' count) back to the workstation, which finds the host's formula 001 among them.
// The host is answered neither the front's parameter error nor the formula's refusal.
TEST_P(PosteRouteAMCFormule, the_hosts_formula_is_checked_by_the_modules_assistance) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultationAMC + GetParam().amc);
  const std::string reponse = hote.demander("EXEC://A");
  EXPECT_EQ(reponse.find("Erreur de param\xE8tre d'entr\xE9" "e"), std::string::npos) << reponse;
  EXPECT_EQ(reponse.find("Formule AMC sp\xE9" "cifi\xE9" "e incorrecte"), std::string::npos) << reponse;
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  const std::size_t verification = sortie.find("ZUV_Assistance V\xE9rif. (MotifAppel P, iSelect 1) = 0 ");
  ASSERT_NE(verification, std::string::npos) << sortie;
  EXPECT_NE(sortie.find("Ident. Structure = 3760, (longueur = 044)\nChamp 001, (001)  <1>\nChamp 002, (003)  <001>\n"
                        "Champ 003, (017)  <Ticket moderateur>\nChamp 004, (017)  <Formule de calcul>\n"
                        "Champ 005, (001)  <0>\n",
                        verification),
            std::string::npos)
      << sortie.substr(verification);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCFormule,
    ::testing::Values(CasRouteAMC{"company", carte_societe("4"), "4", "[AMC]\r\nFormule_0=001$0\r\n", ""}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

}  // namespace
