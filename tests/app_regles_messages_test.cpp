// End to end: the act-coding framework's diagnostics of a CCAM act reach the host program as the
// rule's own message, a CCAM act the CCAMbis complement or the host's [PU] prices is invoiced, and
// one whose price nobody gives is refused, named, never invoiced at a base of 0. The headless
// application with its TCP command server, the built kobosx and the CPS card in the reader, the
// act-coding framework on its test norm (fixtures/vod/norme) and the application's test-norm
// tables (fixtures/norme_tab). A host drops one act flux and runs the act entry then the
// formatting (EXEC://A): the complete act-coding control of the final rules answers each act.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_amc_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The act flux of CCAM acts on 12 June under the attending doctor's pathway, case number
// `dossier`: `codes` the CCAM codes joined by "+", each act of activity 1, phase 0, without
// modifier, its fee left to the workstation ("?"), the exceptional reimbursement its admission
// asks; the NGAP quality, insurance and coefficient rules forced as the road's acts have them.
// `honoraires` is the fee of every act ("?": left to the workstation); `en_plus` lines added to the
// flux as they are (sections and keys, CRLF-ended).
std::string actes_ccam(const std::string& dossier, const std::vector<std::string>& codes,
                       const std::string& honoraires = "?", const std::string& en_plus = "") {
  std::string code, date, montant, coefficient, ccam, activites, modificateurs, suppl;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string plus = i == 0 ? "" : "+";
    code += plus + "CCAM";
    date += plus + "12/06/26";
    montant += plus + honoraires;
    coefficient += plus + "1";
    ccam += plus + codes[i];
    activites += plus + "10";
    modificateurs += plus + thelvane::test::kNeant;
    suppl += plus + "_O_";
  }
  return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=" + dossier + "\r\nCode=" + code +
         "\r\nDate=" + date + "\r\nMontant_honoraires=" + montant + "\r\nCoefficient=" + coefficient +
         "\r\nCode_CCAM=" + ccam + "\r\nCode_compl_CCAM=" + activites + "\r\nModificateurs_CCAM=" + modificateurs +
         "\r\nCode_suppl_CCAM=" + suppl +
         "\r\n[OSKA]\r\nNature_piece_justificative=0\r\n"
         "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n" + en_plus;
}

// The text the host is answered for a diagnostic of the complete act-coding control: the rule's
// label and its detail message as the act-coding norm words them, its reference, and the mark
// of a rule the user could have forced.
std::string diagnostic(const std::string& libelle, const std::string& detail, const std::string& regle,
                       bool forcable) {
  return "OK/EErreur de tarification CCAM :\n>> " + libelle + "\n>> " + detail + "\n>> R\xE8gle ref. " + regle +
         (forcable ? "\n(cette r\xE8gle peut \xEAtre forc\xE9" "e)" : "") + kFin;
}

// The workstation of the invoice's road with the CPS card in the reader (a general practitioner
// under the convention, sector 1) and the insured person's card of a person covered through 2026
// without a complementary insurer. `outrepasse` lists the act-coding rules the practitioner
// overrides ([VOD] Outrepasse), `ccam_bis` switches the CCAMbis complement on.
class PosteReglesCCAM : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    if (ccam_bis_) r.parametres_en_plus = "CCAM_bis=O\r\n";
    if (!outrepasse_.empty()) r.profil_en_plus += "[VOD]\r\nOutrepasse=" + outrepasse_ + "\r\n";
    return r;
  }

  // Both cards read, the act flux of `codes` dropped, EXEC://A: the host's answer.
  std::string facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& dossier,
                       const std::vector<std::string>& codes, const std::string& honoraires = "?",
                       const std::string& en_plus = "") const {
    if (hote.demander("EXEC://P").rfind("OK/P", 0) != 0) return "no CPS card";
    const std::string v = hote.demander("EXEC://V");
    if (v.rfind("OK/VMARTIN/PAUL/", 0) != 0) return "no patient card: " + v;
    deposer_actes(actes_ccam(dossier, codes, honoraires, en_plus));
    return hote.demander("EXEC://A");
  }

  std::string actes_b2(const std::string& numero) const { return thelvane::test::actes_dechiffres(dossier_, numero); }

  bool ccam_bis_ = false;
  std::string outrepasse_;
};

// One CCAM act and the rule of the act-coding norm it breaks.
struct CasRegle {
  const char* nom;
  const char* code;
  bool ccam_bis;
  std::string reponse;  // the host's answer
};

class ReglesCCAM : public PosteReglesCCAM, public ::testing::WithParamInterface<CasRegle> {
 protected:
  void SetUp() override {
    ccam_bis_ = GetParam().ccam_bis;
    PosteReglesCCAM::SetUp();
  }
};

// The host drops one CCAM act the act-coding norm does not price on the practitioner's grid
// (its phase has no price on grid 1: the workstation prices it from nothing, or from its CCAMbis
// table) and that breaks one rule of the norm; the complete control of the final rules answers
// that rule's diagnostic, which the host is answered word for word, and no invoice is written:
// - the extraction of a tooth, whose activity 1 only the dental classes perform (PROD670, an
//   executant not allowed; the practitioner could force it);
// - the skull radiography, out of the nomenclature since 31 December 2019 (PROD510, an act out of
//   force; blocking);
// - the supplement for a child, a complementary act without its principal act on that day
//   (PROD580; the practitioner could force it), with or without the CCAMbis table that prices it.
TEST_P(ReglesCCAM, the_host_is_answered_the_rule_s_own_message) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  EXPECT_EQ(facturer(hote, "D71", {GetParam().code}), GetParam().reponse);
  EXPECT_FALSE(std::filesystem::exists(dossier_.chemin("FSE/File000000001.fse")));
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("Controle complet = D12"), std::string::npos) << "the control's diagnostics";
}

INSTANTIATE_TEST_SUITE_P(
    ActesDeLaNorme, ReglesCCAM,
    ::testing::Values(
        CasRegle{"dent", "HBGD035", false,
                 diagnostic("Executant non autorise", "Acte HBGD035 activite 1 : specialite non autorisee", "E670",
                            true)},
        CasRegle{"radio", "LAQK003", false,
                 diagnostic("Acte hors validite", "L'acte LAQK003 n'est pas en vigueur a la date des soins", "E510",
                            false)},
        CasRegle{"supplement", "YYYY010", false,
                 diagnostic("Acte complementaire isole",
                            "L'acte complementaire YYYY010 est sans acte principal le meme jour", "E580", true)},
        CasRegle{"supplement_ccambis", "YYYY010", true,
                 diagnostic("Acte complementaire isole",
                            "L'acte complementaire YYYY010 est sans acte principal le meme jour", "E580", true)}),
    [](const ::testing::TestParamInfo<CasRegle>& i) { return std::string(i.param.nom); });

// The supplement for a child under the CCAMbis complement, its isolation overridden by the
// practitioner ([VOD] Outrepasse): the act-coding norm has no price for it on grid 1, the CCAMbis
// table prices it (42.00), the complete control passes it, and the invoice is formatted, signed
// and written; its B2 act record, read as a receiver reads it, carries the table's price as the
// act's fee. The per-act rule that holds the fee to the act-coding base (which the framework
// cannot give) only warns: the host finds its warning in the error report.
class SupplementCCAMbis : public PosteReglesCCAM {
 protected:
  void SetUp() override {
    ccam_bis_ = true;
    outrepasse_ = "E580";
    PosteReglesCCAM::SetUp();
  }
};

TEST_F(SupplementCCAMbis, the_act_the_table_prices_is_invoiced_at_the_table_s_price) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  EXPECT_EQ(facturer(hote, "D72", {"YYYY010"}), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"Controle complet = 0 ", "Formater Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  // The act's grouping code and the table's price, in cents.
  EXPECT_EQ(actes_b2("000000001"), "ATM 4200\n");
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  EXPECT_NE(resume.find("Prestation.Montant_honoraires=42.00\n"), std::string::npos) << resume;
  const std::string erreurs = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Erreurs.par"));
  EXPECT_NE(erreurs.find("Signalements.Message_1=Qualificatif de la d\xC3\xA9pense peut-\xC3\xAAtre incorrect sur "
                         "d\xC3\xA9passement d'honoraires [1]\n"),
            std::string::npos)
      << erreurs;
}

// A CCAM act and how its price is found: the act-coding norm's grid, the CCAMbis table, the host's
// [PU] value, or nowhere.
struct CasPrix {
  const char* nom;
  const char* code;
  const char* outrepasse;  // the rule the practitioner overrides, so that the control passes
  bool ccam_bis;
  std::string honoraires;  // the fee the host gives ("?": left to the workstation)
  std::string en_plus;     // lines added to the act flux
  std::string reponse;     // the host's answer
  std::string acte_b2;     // the written invoice's act record as its receiver reads it
};

// The refusal of an act whose unit price nobody gives, naming the act, its activity and phase.
std::string sans_prix(const std::string& code) {
  return "OK/EActe CCAM " + code + " (activit\xE9 1, phase 0) : prix unitaire introuvable pour la grille tarifaire "
         "du praticien - l'acte ne peut \xEAtre factur\xE9 \xE0 une base nulle" + kFin;
}

class PrixCCAM : public PosteReglesCCAM, public ::testing::WithParamInterface<CasPrix> {
 protected:
  void SetUp() override {
    ccam_bis_ = GetParam().ccam_bis;
    outrepasse_ = GetParam().outrepasse;
    PosteReglesCCAM::SetUp();
  }
};

// The act's rule overridden, the complete control passes it: an act the norm prices on the
// practitioner's grid, or the host through [PU], is invoiced at that price; an act nobody prices
// (the extraction of a tooth, priced on no grid of the practitioner; the supplement for a child
// without the CCAMbis table) is never invoiced at a base of 0, its fee left to the workstation or
// given by the host: the host is answered the act and the missing price, and no invoice is
// written.
TEST_P(PrixCCAM, an_act_is_invoiced_at_a_price_found_or_refused_naming_it) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  const CasPrix& c = GetParam();
  EXPECT_EQ(facturer(hote, "D74", {c.code}, c.honoraires, c.en_plus), c.reponse);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const bool faite = c.reponse.rfind("OK/A_", 0) == 0;
  EXPECT_EQ(std::filesystem::exists(dossier_.chemin("FSE/File000000001.fse")), faite);
  if (faite) {
    EXPECT_EQ(actes_b2("000000001"), c.acte_b2);
    // The summary's base is the act's price, never 0.
    const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
    EXPECT_NE(resume.find("Tarification.Base_remboursement=" + c.acte_b2.substr(4, c.acte_b2.size() - 7) + "." +
                          c.acte_b2.substr(c.acte_b2.size() - 3, 2) + "\n"),
              std::string::npos)
        << resume;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prix, PrixCCAM,
    ::testing::Values(
        CasPrix{"grille", "BACA008", "", false, "?", "", "OK/A_000000001" + kFin, "ATM 4180\n"},
        CasPrix{"pu_hote", "HBGD035", "E670", false, "?", "[PU]\r\nHBGD035=35.00\r\n", "OK/A_000000001" + kFin,
                "DEN 3500\n"},
        CasPrix{"sans_prix", "HBGD035", "E670", false, "?", "", sans_prix("HBGD035"), ""},
        CasPrix{"sans_prix_honoraires_hote", "HBGD035", "E670", false, "500.00", "", sans_prix("HBGD035"), ""},
        CasPrix{"sans_ccambis", "YYYY010", "E580", false, "?", "", sans_prix("YYYY010"), ""}),
    [](const ::testing::TestParamInfo<CasPrix>& i) { return std::string(i.param.nom); });

// The suture of the eyelid for a C2S beneficiary (the C2S card of the complementary road, its
// insurer priced by the tariff front): the practitioner of sector 1 bills a C2S beneficiary on
// the grid of sector 1, where the act-coding norm prices the act (41.80); no rule is broken, the
// invoice is formatted and written, its B2 act record carrying that price as the act's fee.
class SutureC2S : public thelvane::test::amc::PosteRouteAMC {};

TEST_F(SutureC2S, a_c2s_beneficiary_s_act_is_priced_on_the_practitioner_s_grid) {
  thelvane::test::ClientBoucleLocale hote(port_, 60s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(actes_ccam("D73", {"BACA008"}));
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"Recherche en table 42 (CMU-C, ACS, ...) : \n->CMU\n=>2", "Controle complet = 0 ",
                                  "Formater Factures = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  EXPECT_NE(resume.find("Prestation.Montant_honoraires=41.80\n"), std::string::npos) << resume;
  EXPECT_EQ(thelvane::test::actes_dechiffres(dossier_, "000000001"), "ATM 4180\n");
}

}  // namespace
