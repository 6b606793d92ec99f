/*
 * Drives the payment entries end to end on a temporary invoice folder, with scripted dialog
 * answers, and checks what reaches the index, the information line, the journal and the screen.
 * The fixture sets a valid current invoice, a fixed working day and a table of four modes; a test
 * writes an index, runs an entry through saisir and reads the files back. kPartage is the invoice
 * reused across tests, with 13.00 open for the patient and 35.00 for the insurers.
 */
#include "reglement_facture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "praticiens_essai_test.h"
#include "reglages_brouilles.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;

constexpr const char* kId = "000000123";

// UTF-8 accented letters of the Latin-1 range as their one Windows-1252 byte.
std::string w(const std::string& utf8) {
  std::string r;
  for (std::size_t k = 0; k < utf8.size(); ++k) {
    const auto c = static_cast<unsigned char>(utf8[k]);
    if ((c == 0xC2 || c == 0xC3) && k + 1 < utf8.size()) {
      // The lead byte supplies the top two bits and the next byte the lower six: "è", C3 A8,
      // becomes 0xC0 | 0x28 = 0xE8. The ++k steps over that second byte.
      r += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++k]) & 0x3F));
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

class ReglementFacture : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ecrire(Ini_SectionRepertoires(), "FSE", fse().c_str());
    // Fixes the date the dialog proposes, hence the "14/12/26" of the lists and the 2026 in the
    // journal's name.
    ecrire(Ini_SectionParametres(), "Date_du_jour", "14/12/26");
    thelvane::test::creer_dossiers(fse());
    thelvane::test::ecrire_fichier(dossier_ / "Tables/ModePaie.tab",
                                   "Modes de paiement\r\nVersion: 1\r\n#DEBUT\r\n"
                                   "ES,Esp\xe8"
                                   "ces\r\nCH,Ch\xe8que\r\nAO,Assurance obligatoire\r\n"
                                   "AC,Assurance compl\xe9mentaire\r\n#FIN\r\n");
    ZonesFacture_Vider(ZonesFacture_Principales());
    // State and number are both needed: the entry tests the state first, then builds the index
    // name from the number.
    ZonesFacture_Principales().fse.etat = kEtatValide;
    IdFactureCourante_Definir(kId);
  }
  void TearDown() override {
    ZonesFacture_Vider(ZonesFacture_Principales());
    FactureCourante_ReinitialiserPourTests();
    PosteEssai::TearDown();
  }
  std::string fse() { return dossier_ / "FSE"; }
  std::string index(const std::string& dossier) { return dossier + "/File" + kId + ".hif"; }
  std::string journal() { return interface("Recettes_2026.par"); }
  // The message boxes and alerts the shell showed, "title|text".
  std::vector<std::string> montres() {
    // The confirmation question and the refusal of too high an amount are found here; the other
    // refusals go to boites(), whose texts also end with the flags, as in "|8".
    std::vector<std::string> r;
    for (const auto& d : coquille_.dialogues()) r.push_back(d.titre + "|" + d.texte);
    return r;
  }

  void ecrire_index(const std::string& chemin,
                    const std::vector<std::pair<std::string, std::string>>& cles,
                    const char* info =
                        "Facture s\xe9"
                        "curis\xe9"
                        "e") {
    // SetUp creates only the FSE folder, so the back-up folder is made here. The flush at the end
    // puts the index on disk before a test compares its bytes.
    std::filesystem::create_directories(std::filesystem::path(chemin).parent_path());
    for (const auto& [k, v] : cles) ecrire("Tarification", k, v.c_str(), chemin);
    ecrire(kId, "RegroupFSE", "1", chemin);
    Ini_EcrireBrouille(kId, "Info", info, chemin.c_str());
    Ini_ViderSiModifie(chemin.c_str());
  }
  std::string info(const std::string& chemin) {
    // Reset first, so that the value comes from the file and not from what the profile functions
    // still hold in memory.
    Ini_ReinitialiserPourTests();
    char t[512] = {};
    Ini_LireBrouille(kId, "Info", "", t, sizeof t, chemin.c_str());
    return t;
  }
  std::string tarif(const std::string& cle, const std::string& chemin) {
    Ini_ReinitialiserPourTests();
    return lire("Tarification", cle, chemin);
  }

  // Runs an entry with the dialog answers given; `pendant` sees the dialog while it is shown.
  int32_t saisir(bool patient, const std::string& reponses, double* prerempli = nullptr,
                 const std::function<void()>& pendant = {}) {
    for (auto& [titre, rep] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(titre, rep);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(3000));
    bool vu = false;
    // The entry does not return until its dialog ends, so it runs on a worker while the second
    // function looks at the open dialog. That function may be called several times; `vu` keeps the
    // prefilled amount of the first call from being replaced by a typed one.
    return essai_dialogue::sur_travailleur(
        coquille_, [&] { return patient ? SaisirPaiementPatient(1) : SaisirPaiementAssurance(1); },
        [&] {
          if (!vu && prerempli != nullptr) Dlg_LireNombre(0, prerempli);
          vu = true;
          if (pendant) pendant();
        });
  }
};

const std::vector<std::pair<std::string, std::string>> kPartage = {
    {"Total_assure", "23.00"},
    {"Total_honoraires", "50.00"},
    {"Total_AMO", "27.00"},
    {"Paiement", "10.00+5.00"},
    {"Mode_paiement", "ES+AO"},
    {"Date_paiement", "01/12/26+02/12/26"},
    {"Code_refus",
     "N\xe9"
     "ant+N\xe9"
     "ant"},
    {"Libelle_refus",
     "N\xe9"
     "ant+N\xe9"
     "ant"}};

TEST_F(ReglementFacture, the_amount_still_open_counts_the_payments_of_each_side) {
  struct Cas {
    const char* nom;
    std::vector<std::pair<std::string, std::string>> cles;
    double patient, assurance;
  };
  // In the third case the patient side is 20 - 4 = 16, the 6 being an "AC" payment, and the
  // insurer side 20 - 10 = 10; the 8 has no mode and is ignored. In the last one the comma is read
  // as a decimal separator: 30.50 - 1 = 29.50, with "x" counting 0.
  const std::vector<Cas> cas = {
      {"patient_share_less_patient_side_payments_only", kPartage, 13.00, 35.00},
      {"never_negative",
       {{"Total_assure", "10"}, {"Paiement", "12"}, {"Mode_paiement", "CH"}},
       0,
       0},
      {"lists_read_until_either_ends",
       {{"Total_assure", "20"},
        {"Total_honoraires", "20"},
        {"Paiement", "4+6+8"},
        {"Mode_paiement", "ES+AC"}},
       16,
       10},
      {"a_text_that_is_no_number_counts_0",
       {{"Total_assure", "abc"},
        {"Total_honoraires", "30,50"},
        {"Paiement", "x+1"},
        {"Mode_paiement", "ES+ES"}},
       0,
       29.50},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Removing the file keeps keys of the previous case out: "never_negative" sets no
    // Total_honoraires and would otherwise find the 50.00 of kPartage.
    std::filesystem::remove(index(fse()));
    Ini_ReinitialiserPourTests();
    ecrire_index(index(fse()), c.cles);
    EXPECT_DOUBLE_EQ(Paiement_ResteOuvert(index(fse()).c_str(), true), c.patient);
    EXPECT_DOUBLE_EQ(Paiement_ResteOuvert(index(fse()).c_str(), false), c.assurance);
  }
}

TEST_F(ReglementFacture,
       a_patient_payment_above_the_share_is_refused_and_the_open_amount_recorded) {
  ecrire_index(index(fse()), kPartage,
               "Facture s\xe9"
               "curis\xe9"
               "e\xff\x81\x40* Reste : 1.00E 2.00E 3.00E");
  const std::string titre = std::string("Paiement patient pour la facture ") + kId;
  double prerempli = -1;
  // Two answers for one entry: 14 exceeds the 13.00 open and is refused with the dialog still
  // open, then 13 is accepted. The index starts with an old remainder so that its replacement can
  // be checked.
  ASSERT_EQ(saisir(true, titre + "|500=Espèces|800=14|OK\n" + titre + "|500=Espèces|800=13|OK\n",
                   &prerempli),
            1);
  EXPECT_DOUBLE_EQ(prerempli, 13.00);
  const std::vector<std::string> m = montres();
  ASSERT_FALSE(m.empty());
  const std::string refus = w("Montant à percevoir supérieur au montant pouvant l'être");
  EXPECT_TRUE(std::any_of(m.begin(), m.end(), [&](const std::string& d) {
    return d.find(refus) != std::string::npos;
  })) << "the refusal is shown";
  EXPECT_EQ(m.back(), w("Règlement patient|Règlement d'une somme de 13.00 euros\nen 'Espèces'.\n"
                        "Confirmation et enregistrement ?"));
  const std::string i = index(fse());
  EXPECT_EQ(tarif("Paiement", i), "10.00+5.00+13.00");
  EXPECT_EQ(tarif("Mode_paiement", i), "ES+AO+ES");
  EXPECT_EQ(tarif("Date_paiement", i), "01/12/26+02/12/26+14/12/26");
  EXPECT_EQ(tarif("Code_refus", i),
            "N\xe9"
            "ant+N\xe9"
            "ant+N\xe9"
            "ant");
  EXPECT_EQ(tarif("Libelle_refus", i),
            "N\xe9"
            "ant+N\xe9"
            "ant+N\xe9"
            "ant");
  // AMO: not paid by the insurer here, less 5.00 it paid; AMC nothing; the patient's share paid.
  EXPECT_EQ(info(i),
            "Facture s\xe9"
            "curis\xe9"
            "e\xff\x81\x40* Reste : -5.00E 0.00E 0.00E");
  // A single line: the two payments already in the index are not journaled again.
  EXPECT_EQ(fichier(journal()), "14/12/26,000000123,13.00,ES\r\n");
}

TEST_F(ReglementFacture, an_index_that_cannot_be_written_reports_the_failure_and_journals_nothing) {
  // The index is larger than any file the dialog writes: a limit at its own size lets the dialog
  // work and refuses every longer index.
  std::vector<std::pair<std::string, std::string>> cles = kPartage;
  for (int k = 0; k < 200; ++k)
    cles.emplace_back("Bourrage" + std::to_string(k), std::string(500, 'x'));
  ecrire_index(index(fse()), cles);
  const std::string avant = fichier(index(fse()));
  const std::string titre = std::string("Paiement patient pour la facture ") + kId;
  // The index is read for the dialog; from then on no file can grow past its size.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the
  // process.
  rlimit ancienne{};
  ::getrlimit(RLIMIT_FSIZE, &ancienne);
  bool limite = false;
  const int32_t r = saisir(true, titre + "|500=Espèces|800=13|OK\n", nullptr, [&] {
    if (limite) return;
    rlimit petite = ancienne;
    // Only the soft limit is lowered, so it can be raised again afterwards without privileges.
    petite.rlim_cur = avant.size();
    limite = ::setrlimit(RLIMIT_FSIZE, &petite) == 0;
  });
  ::setrlimit(RLIMIT_FSIZE, &ancienne);
  // The limit is lifted before the first assertion, because a failing ASSERT leaves the test at
  // once and later tests have to write files.
  ASSERT_TRUE(limite);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(fichier(index(fse())), avant);
  EXPECT_FALSE(std::filesystem::exists(journal()));
  ASSERT_FALSE(boites().empty());
  EXPECT_EQ(
      boites().back(),
      std::string("Règlement de la part patient|L'index de la facture ne peut pas être écrit : "
                  "règlement non enregistré|8"_w1252.c_str()));
}

TEST_F(ReglementFacture, refusals_record_nothing) {
  const std::string titre = std::string("Paiement patient pour la facture ") + kId;
  struct Cas {
    const char* nom;
    std::string reponses;
    int32_t boite;
    bool extension;
    std::string message;
  };
  // 4 is within the open 13.00, so only the answer to the question stops the second case; 0 passes
  // the dialog's check and is stopped after it. "cancelled" expects no message and must stay
  // first, because montres() is not emptied between cases.
  const std::vector<Cas> cas = {
      {"cancelled", titre + "|Annuler\n", 2, false, ""},
      {"non_at_the_confirmation", titre + "|500=Chèque|800=4|OK\n", 3, false,
       "Règlement patient|Règlement d'une somme de 4.00 euros\nen 'Chèque'.\nConfirmation et "
       "enregistrement ?"},
      {"zero_amount", titre + "|500=Chèque|800=0|OK\n", 2, false,
       "Règlement patient de montant nul|Impossible d'inscrire ce règlement de somme nulle|8"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::filesystem::remove(index(fse()));
    Ini_ReinitialiserPourTests();
    ecrire_index(index(fse()), kPartage);
    const std::string avant = fichier(index(fse()));
    boites().clear();
    // 3 is not the 2 that means yes. With no answer queued the confirmation goes through, as the
    // recording tests show.
    if (c.boite == 3) coquille_.ajouter_reponse(3);
    EXPECT_EQ(saisir(true, c.reponses), 0);
    EXPECT_EQ(fichier(index(fse())), avant);
    const std::vector<std::string> m = montres();
    const std::string dernier = !boites().empty() ? boites().back() : m.empty() ? "" : m.back();
    EXPECT_EQ(dernier, w(c.message));
  }
  EXPECT_FALSE(std::filesystem::exists(journal()));
}

TEST_F(ReglementFacture, the_insurer_entry_records_at_once_and_a_zero_amount_without_journal) {
  ecrire_index(index(fse()), kPartage);
  const std::string titre = std::string("Paiement assurance pour la facture ") + kId;
  double prerempli = -1;
  // On the insurer side a zero amount is accepted and no question is asked, hence the two
  // emptiness checks below.
  ASSERT_EQ(saisir(false, titre + "|500=Assurance obligatoire|800=0|OK\n", &prerempli), 1);
  EXPECT_DOUBLE_EQ(prerempli, 35.00);
  EXPECT_TRUE(boites().empty()) << boites().front();
  EXPECT_TRUE(montres().empty()) << montres().front();
  EXPECT_EQ(tarif("Mode_paiement", index(fse())), "ES+AO+AO");
  EXPECT_EQ(tarif("Paiement", index(fse())), "10.00+5.00+0.00");
  EXPECT_FALSE(std::filesystem::exists(journal()));
  // A second payment keeps a single remainder in the information line.
  ASSERT_EQ(saisir(false, titre + "|500=Assurance compl\xc3\xa9mentaire|800=20|OK\n"), 1);
  EXPECT_EQ(tarif("Mode_paiement", index(fse())), "ES+AO+AO+AC");
  // The -5.00 is the earlier "AO" payment plus the new zero one, the -20.00 the "AC" payment, and
  // 13.00 the patient's 23.00 less 10.00.
  EXPECT_EQ(info(index(fse())),
            "Facture s\xe9"
            "curis\xe9"
            "e\xff\x81\x40* Reste : -5.00E -20.00E 13.00E");
  EXPECT_EQ(fichier(journal()), "14/12/26,000000123,20.00,AC\r\n");
}

TEST_F(ReglementFacture, an_index_in_the_backup_folder_serves_the_patient_entry_only) {
  const std::string bak = fse() + "bak";
  // Only the back-up folder holds an index, and the payment is appended to that same file.
  ecrire_index(index(bak), kPartage);
  const std::string titre = std::string("Paiement patient pour la facture ") + kId;
  double prerempli = -1;
  ASSERT_EQ(saisir(true, titre + "|500=Espèces|800=13|OK\n", &prerempli), 1);
  EXPECT_DOUBLE_EQ(prerempli, 13.00);
  EXPECT_EQ(tarif("Paiement", index(bak)), "10.00+5.00+13.00");
  // The insurer entry finds no index and returns before building a dialog, so the prepared answer
  // goes unused.
  EXPECT_EQ(saisir(false, "Paiement assurance pour la facture 000000123|800=1|OK\n"), 0);
  EXPECT_EQ(tarif("Paiement", index(bak)), "10.00+5.00+13.00");
}

TEST_F(ReglementFacture, without_a_current_invoice_the_entry_says_so) {
  ZonesFacture_Principales().fse.etat = kEtatVide;
  // Called without a worker, since the entry returns before a dialog opens. Both sides use the
  // same box title, on which the last check relies.
  EXPECT_EQ(SaisirPaiementPatient(1), 0);
  EXPECT_EQ(SaisirPaiementAssurance(1), 0);
  ASSERT_EQ(boites().size(), 2u);
  EXPECT_EQ(
      boites()[0],
      std::string(
          "Règlement de la part patient|Il manque la facture correspondante|8"_w1252.c_str()));
  EXPECT_EQ(boites()[1], boites()[0]);
}

}  // namespace
