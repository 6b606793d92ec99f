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
#include "route_amc_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;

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
  EXPECT_EQ(montants_lus(), c.montants);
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
        // The family module (practitioner's speciality 1: family M, regime 01 in table logic)
        // finds in its T5 table the line of the mutual's number 00005678, its link code: formula
        // 002, the ticket modérateur at 10 % of the responsibility tariff (its fixed parameter).
        CasRouteAMC{"family", carte_routee("R", "00005678"), "R", "",
                    "answer=250/250 summary=2.50/2.50/5.00\n4A 00000250\n"},
        // The universal-coverage module prices the patient's part.
        CasRouteAMC{"c2s", carte_c2s(), "", "", "answer=750/750 summary=7.50/7.50/0.00\n4A 00000750\n"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

// The same workstation with the tariff front loaded but switched off ([ParamÃ¨tres] ZUV=N): the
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
// and no amount given; for the family module, no formula for the act): the invoice is made with
// its complementary part dropped (the payment code 3, both parts in third-party payment, becomes
// 2, the statutory part alone), the patient pays the rest, and the module's diagnostic reaches
// the host among the warnings of the error report Erreurs.par. The summary, written from the
// invoice as it is formatted, says that payment; the program's output dumps the invoice only as
// the tariff was asked, before its part is dropped.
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
  // The complementary insurer's group left the invoice with the part: the summary no longer marks
  // the invoice as billed to a complementary insurer.
  EXPECT_EQ(resume.find("Remboursement.AMC="), std::string::npos) << resume;
  // The act's B2 record as the complementary insurer deciphers it: no complementary amount.
  EXPECT_EQ(actes_b2(), "4A 00000000\n");
}

INSTANTIATE_TEST_SUITE_P(
    Routes, PosteRouteAMCSansGarantie,
    ::testing::Values(CasRouteAMC{"provident", carte_societe("8"), "8", "",
                                  "280301 : Pas de garanties de prevoyance en carte"},
                      CasRouteAMC{"company_without_formula_or_amount", carte_societe("4"), "4", "",
                                  "240526 : Ni formule ni montant [1]"},
                      // The family module (practitioner's speciality 1: family M, regime 01 in
                      // table logic) searches its T5 table under the mutual's number 12345678 as
                      // the link code, then for a default line: the norm's family package holds
                      // neither, and the act is refused (0205, blocking): no amount, no total.
                      CasRouteAMC{"family", carte_routee("R"), "R", "", "2R0205 : Refus 0205 [1]"}),
    [](const ::testing::TestParamInfo<CasRouteAMC>& i) { return std::string(i.param.nom); });

}  // namespace

namespace {

// The summary an earlier invoice left the host, as the host still holds it.
const std::string kResumePrecedent =
    "[Tarification]\r\nTotal_honoraires=30.00\r\nTotal_AMO=21.00\r\nTotal_AMC=9.00\r\nTotal_assure=0.00\r\n";

// A file's sha256, as sha256sum prints it; the tool's failure otherwise.
std::string empreinte(const std::string& chemin) {
  std::string sortie;
  if (executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie) != 0) return "sha256sum: " + sortie;
  return sortie.substr(0, sortie.find(' '));
}

// The CPS card pulled out after the cards were read: the invoice is closed and priced (its
// complementary part by the module), then its signature fails and the host is answered the error.
// The refused invoice leaves the summary Facture.par byte for byte as the host had it (its sha256
// unchanged), never the refused invoice's amounts.
TEST_F(PosteRouteAMC, a_refused_invoice_leaves_the_summary_as_it_was) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  const std::string resume = dossier_.chemin("Interf/Facture.par");
  thelvane::test::ecrire_fichier(resume, kResumePrecedent);
  const std::string avant = empreinte(resume);
  ASSERT_EQ(avant.size(), 64u) << avant;
  carte_cps_.retirer();
  deposer_actes(kConsultationAMC);
  const std::string refus = hote.demander("EXEC://A");
  EXPECT_EQ(refus.rfind("OK/E", 0), 0u) << refus;
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"ZUV_Tarification = 0 ", "Formater Factures = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  EXPECT_EQ(sortie.find("Signer Facture CPS = 0"), std::string::npos);
  ASSERT_TRUE(fs::exists(resume));
  EXPECT_EQ(empreinte(resume), avant);
  EXPECT_EQ(lire_fichier(resume), kResumePrecedent);
  EXPECT_FALSE(fs::exists(dossier_.chemin("FSE/File000000001.fse")));
}

}  // namespace
