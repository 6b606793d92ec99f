// End to end over the TCP command server: a CCAM price changed by a host through the modification
// command (135) prices the next invoices. The workstation of the real invoice road (the built
// kobosx, the CPS card at the reader signing, the act-coding framework on its test norm with its
// modifications file in the folder korum.ini names, the application's tables of the norm), its
// dialogs answered by the headless responder. The suture of the eyelid (BACA008, activity 1,
// phase 0) is delivered at 41.80 on the grid of the practitioner's classes (sector 1, coverage
// 1); the host types 52.50 for it: the next invoice is priced 52.50, and again after a restart
// (the framework takes the change back from its modifications file); once 136 has cancelled it,
// the next invoice is priced 41.80 again. Each invoice is formatted, ciphered, signed and
// written; its stored part is read as the complementary insurer reads it (the act record's code,
// the act's grouping code ATM, and its fee, both ciphered for that insurer), and its summary
// Facture.par by python3.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
using thelvane::test::lire_profil_python;

const std::string kFin = "\r\n.\r\n";

// The dialogs, in the order the host starts them: the price of BACA008 typed 52.50; after the
// restart, its cancel.
const std::string kDialogues =
    "Modification d'acte CCAM|500=BACA008|501=Prix modifiable|OK\n"
    "Param\xC3\xA9trer un montant|800=52.5|OK\n";
const std::string kDialoguesApresRedemarrage =
    "Annulation modification d'acte CCAM|500=BACA008|501=Prix modifiable|OK\n";

class PosteTarifCCAMModifie : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.dialogues = dialogues();
    // Errors go back to the host without a message box waiting for the responder.
    r.parametres_en_plus += "Capture_Erreurs=O\r\nVerif_FSE=N\r\n";
    return r;
  }
  // The responder's answers to the commands' dialogs, in the order the host starts them.
  virtual std::string dialogues() const { return kDialogues; }

  // The application stopped and started again, its dialogs answered by `reponses`.
  void redemarrer(const std::string& reponses) {
    thelvane::test::arreter_application(demarrage_.pid);
    demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, reponses);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }

  // The modifications folder named by korum.ini, empty: the user has changed nothing yet.
  void avant_demarrage() override {
    thelvane::test::creer_dossiers(dossier_.chemin("Modifs"));
    const std::string korum = dossier_.chemin("korum.ini");
    std::string texte = lire_fichier(korum);
    const std::size_t vod = texte.find("[VOD]\r\n");
    ASSERT_NE(vod, std::string::npos);
    texte.insert(vod + 7, "RepertoireModification=" + dossier_.chemin("Modifs") + "\r\n");
    thelvane::test::ecrire_fichier(korum, texte);
  }

  // The patient card read again and the suture alone on the day of the invoice (15 June, the
  // working date, from which the change applies), its fee left to the workstation, under case
  // number `dossier`; the invoice entered, priced, formatted and written as `numero`.
  void facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& dossier, const std::string& numero) {
    const std::string v = hote.demander("EXEC://V");
    ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    deposer_actes(thelvane::test::ccam_sans_modificateur(dossier, "15/06/26", ""));
    ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_" + numero + kFin);
  }

  // The act records of the written invoice `numero` ("<code> <fee in cents>" a line), as the
  // complementary insurer deciphers them.
  std::string actes(const std::string& numero) const { return thelvane::test::actes_dechiffres(dossier_, numero); }

  // The fee and the statutory part of the last invoice as the summary Facture.par gives them.
  std::string resume() const {
    const std::string r = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
    std::string montants;
    for (const std::string cle : {"Prestation.Montant_honoraires=", "Tarification.Total_AMO="}) {
      const std::size_t p = r.find("\n" + cle);
      montants += p == std::string::npos ? cle + "?" : r.substr(p + 1, r.find('\n', p + 1) - p - 1);
      montants += ' ';
    }
    return montants;
  }
};

TEST_F(PosteTarifCCAMModifie, a_price_changed_by_the_host_prices_the_next_invoices_across_a_restart_until_cancelled) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    // The delivered price.
    ASSERT_NO_FATAL_FAILURE(facturer(hote, "D51", "000000001"));
    EXPECT_EQ(actes("000000001"), "ATM 4180\n");
    EXPECT_EQ(resume(), "Prestation.Montant_honoraires=41.80 Tarification.Total_AMO=29.26 ");

    const std::string modifie = hote.demander("EXEC://C*4");
    EXPECT_EQ(modifie.rfind("OK/", 0), 0u) << modifie;
    EXPECT_NE(modifie.rfind("OK/E", 0), 0u) << modifie;
    EXPECT_TRUE(std::filesystem::exists(dossier_.chemin("Modifs/modrefv2.vod"))) << "the change saved";

    ASSERT_NO_FATAL_FAILURE(facturer(hote, "D52", "000000002"));
    EXPECT_EQ(actes("000000002"), "ATM 5250\n");
    EXPECT_EQ(resume(), "Prestation.Montant_honoraires=52.50 Tarification.Total_AMO=36.75 ");
  }
  // The framework of the restarted application takes the change back from its modifications file.
  ASSERT_NO_FATAL_FAILURE(redemarrer(kDialoguesApresRedemarrage));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D53", "000000003"));
  EXPECT_EQ(actes("000000003"), "ATM 5250\n");
  EXPECT_EQ(resume(), "Prestation.Montant_honoraires=52.50 Tarification.Total_AMO=36.75 ");

  const std::string annule = hote.demander("EXEC://C*5");
  EXPECT_EQ(annule.rfind("OK/", 0), 0u) << annule;
  EXPECT_NE(annule.rfind("OK/E", 0), 0u) << annule;
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D54", "000000004"));
  EXPECT_EQ(actes("000000004"), "ATM 4180\n");
  EXPECT_EQ(resume(), "Prestation.Montant_honoraires=41.80 Tarification.Total_AMO=29.26 ");
}

// A change the framework cannot save is not kept. The price typed 52.50 is saved; the folder's
// backup of the modifications file is then made a folder, so that the next save cannot put the
// file it replaces aside: the host types 60.00, the save fails (traced D700), and the host is
// answered the failure. The next invoice is priced 52.50, as the modifications file still says,
// and so it is after a restart.
class PosteTarifCCAMNonEnregistre : public PosteTarifCCAMModifie {
 protected:
  std::string dialogues() const override {
    return kDialogues + "Modification d'acte CCAM|500=BACA008|501=Prix modifiable|OK\n"
                        "Param\xC3\xA9trer un montant|800=60|OK\n";
  }
};

TEST_F(PosteTarifCCAMNonEnregistre, a_price_change_that_cannot_be_saved_is_answered_a_failure_and_not_applied) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    const std::string modifie = hote.demander("EXEC://C*4");
    EXPECT_EQ(modifie.rfind("OK/", 0), 0u) << modifie;
    EXPECT_NE(modifie.rfind("OK/E", 0), 0u) << modifie;
    const std::string enregistre = contenu_ou_vide(dossier_.chemin("Modifs/modrefv2.vod"));
    ASSERT_FALSE(enregistre.empty()) << "the first change saved";

    thelvane::test::creer_dossiers(dossier_.chemin("Modifs/modifv2~.vod"));
    const std::string refuse = hote.demander("EXEC://C*4");
    EXPECT_EQ(refuse.rfind("OK/EErreur d'enregistrement pour : BACA008", 0), 0u) << refuse;
    EXPECT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), "Sauvegarde donn\xE9" "e = D700"));
    EXPECT_EQ(contenu_ou_vide(dossier_.chemin("Modifs/modrefv2.vod")), enregistre);
    ASSERT_NO_FATAL_FAILURE(facturer(hote, "D55", "000000001"));
    EXPECT_EQ(actes("000000001"), "ATM 5250\n");
    EXPECT_EQ(resume(), "Prestation.Montant_honoraires=52.50 Tarification.Total_AMO=36.75 ");
  }
  ASSERT_NO_FATAL_FAILURE(redemarrer(""));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D56", "000000002"));
  EXPECT_EQ(actes("000000002"), "ATM 5250\n");
}

// The other types of data the modification dialog offers, by the host through the same
// commands: the grouping code of the suture's activity 1 (ATM delivered) changed to ADA, the
// supplement of charges of its phase (0.00 delivered) to 3.25 and the exoneration threshold of
// the practitioner's fund to 150.00, each answered a success and saved. The next invoice's act
// record carries the new grouping code as its code, the fee unchanged; the consultation command
// (132) shows the new supplement and threshold in Output.par, as a host reads it. A grouping code
// the norm does not know is refused, answered as an error. All of it again after a restart; then
// the three cancels (136) give the delivered values back, and a cancel with nothing left to
// cancel is answered as an error.
const std::string kConsultations =
    "Acte CCAM|500=BACA008|503=Suppl\xC3\xA9ment de charges|OK\n"
    "Acte CCAM|500=BACA008|503=Seuil d'exon\xC3\xA9ration|OK\n";
const std::string kModifications =
    "Modification d'acte CCAM|500=BACA008|501=Code de regroupement|OK\n"
    "Param\xC3\xA9trer un code|500=ADA|OK\n"
    "Modification d'acte CCAM|500=BACA008|501=Suppl\xC3\xA9ment de charges|OK\n"
    "Param\xC3\xA9trer un montant|800=3.25|OK\n"
    "Modification d'acte CCAM|500=BACA008|501=Seuil d'exon\xC3\xA9ration|OK\n"
    "Param\xC3\xA9trer un montant|800=150|OK\n"
    "Modification d'acte CCAM|500=BACA008|501=Code de regroupement|OK\n"
    "Param\xC3\xA9trer un code|500=ZZZ|OK\n";
const std::string kAnnulations =
    "Annulation modification d'acte CCAM|500=BACA008|501=Code de regroupement|OK\n"
    "Annulation modification d'acte CCAM|500=BACA008|501=Suppl\xC3\xA9ment de charges|OK\n"
    "Annulation modification d'acte CCAM|500=BACA008|501=Seuil d'exon\xC3\xA9ration|OK\n"
    "Annulation modification d'acte CCAM|500=BACA008|501=Suppl\xC3\xA9ment de charges|OK\n";

// Output.par after the two consultations, as a host reads it (Windows-1252): each result under
// its title, the type's name and the act's code, then the value in euros.
std::string affiche(const std::string& supplement, const std::string& seuil) {
  return "* R\xE9sultat :\nSuppl\xE9ment de charges (BACA008) :\n" + supplement +
         "\n* R\xE9sultat :\nSeuil d'exon\xE9ration (BACA008) :\n" + seuil + "\n";
}

class PosteTypesCCAMModifies : public PosteTarifCCAMModifie {
 protected:
  std::string dialogues() const override { return kConsultations + kModifications + kConsultations; }

  // The supplement and the threshold as the consultation command shows them: Output.par emptied,
  // each consultation answered a success, then the file's text.
  std::string consulter(thelvane::test::ClientBoucleLocale& hote) {
    std::filesystem::remove(dossier_.chemin("Interf/Output.par"));
    for (int k = 0; k < 2; ++k) {
      const std::string r = hote.demander("EXEC://C*1");
      EXPECT_EQ(r.rfind("OK/", 0), 0u) << r;
      EXPECT_NE(r.rfind("OK/E", 0), 0u) << r;
    }
    return contenu_ou_vide(dossier_.chemin("Interf/Output.par"));
  }
  // A command answered a success.
  static void reussi(thelvane::test::ClientBoucleLocale& hote, const std::string& commande) {
    const std::string r = hote.demander(commande);
    EXPECT_EQ(r.rfind("OK/", 0), 0u) << commande << " " << r;
    EXPECT_NE(r.rfind("OK/E", 0), 0u) << commande << " " << r;
  }
};

TEST_F(PosteTypesCCAMModifies, the_grouping_code_supplement_and_threshold_are_changed_kept_across_a_restart_and_cancelled) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    EXPECT_EQ(consulter(hote), affiche("0.00", "120.00"));
    for (int k = 0; k < 3; ++k) reussi(hote, "EXEC://C*4");
    const std::string enregistre = contenu_ou_vide(dossier_.chemin("Modifs/modrefv2.vod"));
    EXPECT_FALSE(enregistre.empty()) << "the changes saved";
    // A grouping code the norm does not know: refused, answered as an error, nothing saved.
    const std::string refuse = hote.demander("EXEC://C*4");
    EXPECT_EQ(refuse.rfind("OK/EErreur d'enregistrement pour : BACA008", 0), 0u) << refuse;
    EXPECT_EQ(contenu_ou_vide(dossier_.chemin("Modifs/modrefv2.vod")), enregistre);
    ASSERT_NO_FATAL_FAILURE(facturer(hote, "D61", "000000001"));
    EXPECT_EQ(actes("000000001"), "ADA 4180\n");
    EXPECT_EQ(consulter(hote), affiche("3.25", "150.00"));
  }
  ASSERT_NO_FATAL_FAILURE(redemarrer(kConsultations + kAnnulations + kConsultations));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D62", "000000002"));
  EXPECT_EQ(actes("000000002"), "ADA 4180\n");
  EXPECT_EQ(consulter(hote), affiche("3.25", "150.00"));
  for (int k = 0; k < 3; ++k) reussi(hote, "EXEC://C*5");
  const std::string rien = hote.demander("EXEC://C*5");
  EXPECT_EQ(rien.rfind("OK/EErreur d'annulation pour : BACA008", 0), 0u) << rien;
  ASSERT_NO_FATAL_FAILURE(facturer(hote, "D63", "000000003"));
  EXPECT_EQ(actes("000000003"), "ATM 4180\n");
  EXPECT_EQ(consulter(hote), affiche("0.00", "120.00"));
}

// The supplement of charges and the exoneration threshold changed by the host price the next
// invoices. The base of a CCAM act is its price plus the supplement of charges of its phase when
// the act is entered with the supplement box ticked ("Code_suppl_CCAM" third character "O") and
// not performed at the patient's home; otherwise the supplement does not count. The suture's act
// carries, besides "0", an exoneration code of the class that waives the patient's share once the
// act's base reaches the threshold of the practitioner's place: a base at or above the threshold
// is covered at 100 % with the justification "C", a base below it at the usual 70 %. Each case:
// the invoices of its entries on the delivered values; the change (135); the same invoices on the
// changed value; again after a restart; after the cancel (136), the delivered values once more.
// Each invoice is read as its receivers read it: the act record's code and fee as the
// complementary insurer deciphers them, and the rate, justification, base and statutory part of
// the summary Facture.par.
struct EntreeActe {
  const char* quoi;        // what the entry shows, for the failure messages
  const char* supplement;  // "Code_suppl_CCAM": unplanned association, exceptional refund, supplement
  const char* domicile;    // "Domicile": the act performed at the patient's home
  const char* livre;       // act record and summary on the delivered values
  const char* modifie;     // the same once the value is changed
};

struct CasTarification {
  const char* nom;
  const char* type;     // the type of data the modification dialog offers (UTF-8)
  const char* montant;  // the amount typed
  std::vector<EntreeActe> entrees;
};

// "<act record>| Taux Exoneration Base_remboursement Total_AMO" of the summary.
constexpr const char* kLivre = "ATM 4180\n| 70 0 41.80 29.26";
constexpr const char* kSuppl = "ATM 4505\n| 70 0 45.05 31.54";
constexpr const char* kExonere = "ATM 4180\n| 100 C 41.80 41.80";

const std::vector<CasTarification> kCasTarification = {
    {"supplement_of_charges_set_to_3_25", "Suppl\xC3\xA9ment de charges", "3.25",
     {{"box ticked, at the practice", "_OO", "N", kLivre, kSuppl},
      {"box not ticked", "_O_", "N", kLivre, kLivre},
      {"box ticked, at the patient's home", "_OO", "O", kLivre, kLivre}}},
    {"threshold_lowered_under_the_base", "Seuil d'exon\xC3\xA9ration", "40",
     {{"base 41.80, threshold 120.00 then 40.00", "_O_", "N", kLivre, kExonere}}},
    {"threshold_set_to_the_base_itself", "Seuil d'exon\xC3\xA9ration", "41.80",
     {{"base 41.80, threshold 41.80: reached", "_O_", "N", kLivre, kExonere}}},
    {"threshold_set_one_cent_over_the_base", "Seuil d'exon\xC3\xA9ration", "41.81",
     {{"base 41.80, threshold 41.81: not reached", "_O_", "N", kLivre, kLivre}}},
};

class PosteTarificationCCAMModifiee : public PosteTarifCCAMModifie,
                                      public ::testing::WithParamInterface<CasTarification> {
 protected:
  std::string dialogues() const override {
    return std::string("Modification d'acte CCAM|500=BACA008|501=") + GetParam().type + "|OK\n" +
           "Param\xC3\xA9trer un montant|800=" + GetParam().montant + "|OK\n";
  }
  std::string annulation() const {
    return std::string("Annulation modification d'acte CCAM|500=BACA008|501=") + GetParam().type + "|OK\n";
  }

  // A command answered a success.
  static void reussi(thelvane::test::ClientBoucleLocale& hote, const std::string& commande) {
    const std::string r = hote.demander(commande);
    EXPECT_EQ(r.rfind("OK/", 0), 0u) << commande << " " << r;
    EXPECT_NE(r.rfind("OK/E", 0), 0u) << commande << " " << r;
  }

  // The invoice of `e`, written as the next number, read back as "<act records>| <summary>".
  std::string facturer_entree(thelvane::test::ClientBoucleLocale& hote, const EntreeActe& e) {
    ++numero_;
    char numero[16];
    std::snprintf(numero, sizeof numero, "%09d", numero_);
    const std::string v = hote.demander("EXEC://V");
    if (v.rfind("OK/VMARTIN/PAUL/", 0) != 0) return "patient card: " + v;
    std::string flux = thelvane::test::ccam_sans_modificateur("T" + std::to_string(numero_), "15/06/26", "");
    const std::string cle = "Code_suppl_CCAM=_O_\r\n";
    const std::size_t p = flux.find(cle);
    if (p == std::string::npos) return "act flux without " + cle;
    flux.replace(p, cle.size(),
                 std::string("Code_suppl_CCAM=") + e.supplement + "\r\nDomicile=" + e.domicile + "\r\n");
    deposer_actes(flux);
    const std::string a = hote.demander("EXEC://A");
    if (a != "OK/A_" + std::string(numero) + kFin) return "invoice: " + a;
    const std::string r = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
    std::string resume = "|";
    for (const std::string c : {"Taux", "Exoneration", "Base_remboursement", "Total_AMO"}) {
      const std::string cle_resume = "\nTarification." + c + "=";
      const std::size_t q = r.find(cle_resume);
      const std::size_t d = q + cle_resume.size();
      resume += ' ' + (q == std::string::npos ? c + "?" : r.substr(d, r.find('\n', d) - d));
    }
    return actes(numero) + resume;
  }

  // Every entry of the case invoiced, each read back against its delivered or changed result.
  void facturer_tout(thelvane::test::ClientBoucleLocale& hote, bool change, const char* moment) {
    for (const EntreeActe& e : GetParam().entrees)
      EXPECT_EQ(facturer_entree(hote, e), change ? e.modifie : e.livre) << e.quoi << ", " << moment;
  }

  int numero_ = 0;
};

TEST_P(PosteTarificationCCAMModifiee, the_changed_value_prices_the_next_invoices_across_a_restart_until_cancelled) {
  {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
    ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    facturer_tout(hote, false, "delivered");
    reussi(hote, "EXEC://C*4");
    facturer_tout(hote, true, "changed");
  }
  // The framework of the restarted application takes the change back from its modifications file.
  ASSERT_NO_FATAL_FAILURE(redemarrer(annulation()));
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  facturer_tout(hote, true, "after the restart");
  reussi(hote, "EXEC://C*5");
  facturer_tout(hote, false, "cancelled");
}

INSTANTIATE_TEST_SUITE_P(SupplementEtSeuil, PosteTarificationCCAMModifiee, ::testing::ValuesIn(kCasTarification),
                         [](const ::testing::TestParamInfo<CasTarification>& i) { return std::string(i.param.nom); });

}  // namespace
