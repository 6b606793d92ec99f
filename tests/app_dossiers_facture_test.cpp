// End to end, the host's dossiers and the folder index ListDoss.ind that keeps a dossier from
// being invoiced twice: the headless application with its TCP command server and the built
// kobosx, the CPS card and a first-generation patient card each in its card simulator at the
// reader (PosteRouteCartes), invoices entered, closed, formatted, signed and written by a host
// (EXEC://A). The folder index is read as a file, the invoices by their index files. A damaged
// index refuses the invoice, a "?" in a dossier is no pattern, and an invoice whose dossier the
// index cannot take is not made (its number stays free).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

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

const std::string kFin = "\r\n.\r\n";
const std::string kDoublon = "Erreur sur le num\xE9ro de dossier : doublon d\xE9tect\xE9";
const std::string kIntegrite = "Erreur d'int\xE9grit\xE9 du fichier ListDoss.ind d\xE9tect\xE9" "e";

class DossiersFacture : public thelvane::test::PosteRouteCartes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteCartes::reglages();
    // The card's first beneficiary chosen at each of the card's reads, one answer a showing.
    for (int i = 0; i < 8; ++i) r.dialogues += "Choisir un patient dans la liste|ligne=0|Entree\n";
    return r;
  }

  std::string liste() const { return dossier_.chemin("FSE/ListDoss.ind"); }
  std::string index(const std::string& numero) const {
    return dossier_.chemin("FSE/File" + numero + ".hif");
  }

  // The host reads the patient card again (the formatting frees it) and enters one consultation
  // of dossier `dossier` on `date` (a day apart from the others: the same acts for the same
  // patient on the same day would be refused as typed twice); the answer of EXEC://A.
  std::string facturer(thelvane::test::ClientBoucleLocale& hote, const std::string& dossier,
                       const std::string& date) {
    const std::string v = hote.demander("EXEC://V");
    EXPECT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
    std::string actes = thelvane::test::kConsultation;
    actes.replace(actes.find("Dossier=D42"), 11, "Dossier=" + dossier);
    actes.replace(actes.find("Date=12/06/26"), 13, "Date=" + date);
    deposer_actes(actes);
    return hote.demander("EXEC://A");
  }

  std::string sha256(const std::string& chemin) const {
    std::string s;
    executer_commande("sha256sum " + entre_apostrophes(chemin) + " | cut -c1-64", &s);
    return s;
  }
};

// A "?" in a dossier stands for itself: D4? is not D42's duplicate, and is its own the second
// time. The index's damaged shapes refuse the next invoice as damage, the list left as it was
// and no invoice written: a record cut before its comma and run into the next one (whose
// dossier it would hide, and invoice again), and a record of the wrong length.
TEST_F(DossiersFacture, a_question_mark_is_no_pattern_and_a_damaged_index_refuses_the_invoice) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  ASSERT_EQ(facturer(hote, "D42", "11/06/26"), "OK/A_000000001" + kFin);
  EXPECT_EQ(facturer(hote, "D4?", "12/06/26"), "OK/A_000000002" + kFin);
  for (const char* dossier : {"D4?", "D42"}) {
    const std::string r = facturer(hote, dossier, "13/06/26");
    EXPECT_NE(r.find(kDoublon), std::string::npos) << dossier << " " << r;
  }
  EXPECT_EQ(lire_fichier(liste()), "D42            ,000000001\r\nD4?            ,000000002\r\n");
  EXPECT_FALSE(fs::exists(index("000000003")));

  const struct {
    const char* forme;
    std::string contenu;
  } endommagees[] = {
      {"a record cut before its comma, run into the next",
       "D41      D42            ,000000001\r\nD4?            ,000000002\r\n"},
      {"a record of the wrong length", "D42            ,00000001\r\nD4?            ,000000002\r\n"},
  };
  for (const auto& e : endommagees) {
    SCOPED_TRACE(e.forme);
    thelvane::test::ecrire_fichier(liste(), e.contenu);
    const std::string avant = sha256(liste());
    const std::string r = facturer(hote, "D42", "14/06/26");
    EXPECT_NE(r.find(kIntegrite), std::string::npos) << r;
    EXPECT_EQ(r.find("OK/A_"), std::string::npos) << r;
    EXPECT_EQ(sha256(liste()), avant);
    EXPECT_FALSE(fs::exists(index("000000003")));
  }
}

// The folder index made immutable (chattr +i; unwritable to a user that cannot): the invoice of
// dossier D43 is formed and signed, but its dossier cannot be recorded, so it is not made: the
// host is told the writing failed, no index, part or data file of it is left, and the list holds
// what it held. Once the index takes records again, D43 is invoiced under the number that stayed
// free, and is refused the next time.
TEST_F(DossiersFacture, an_invoice_whose_dossier_cannot_be_recorded_is_not_made) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p;
  ASSERT_EQ(facturer(hote, "D42", "11/06/26"), "OK/A_000000001" + kFin);
  const std::string avant = lire_fichier(liste());
  ASSERT_EQ(avant, "D42            ,000000001\r\n");

  // Immutable while this object lives; the folder can be removed afterwards.
  struct Fige {
    std::string chemin;
    bool attribut;
    explicit Fige(std::string c) : chemin(std::move(c)) {
      std::string sortie;
      attribut = executer_commande("chattr +i " + entre_apostrophes(chemin) + " 2>&1", &sortie) == 0;
      if (!attribut) ::chmod(chemin.c_str(), 0400);
    }
    ~Fige() {
      std::string sortie;
      if (attribut) executer_commande("chattr -i " + entre_apostrophes(chemin) + " 2>&1", &sortie);
      ::chmod(chemin.c_str(), 0600);
    }
  };
  {
    Fige fige(liste());
    const std::string r = facturer(hote, "D43", "12/06/26");
    EXPECT_EQ(r.rfind("OK/A_", 0), std::string::npos) << r;
    EXPECT_NE(r.find("Ecriture Facture impossible"), std::string::npos) << r;
    for (const char* extension : {".hif", ".fse", ".dre", ".inf", ".kob"})
      EXPECT_FALSE(fs::exists(dossier_.chemin(std::string("FSE/File000000002") + extension)))
          << extension;
    EXPECT_EQ(lire_fichier(liste()), avant);
  }

  ASSERT_EQ(facturer(hote, "D43", "13/06/26"), "OK/A_000000002" + kFin);
  EXPECT_EQ(lire_fichier(liste()), avant + "D43            ,000000002\r\n");
  const std::string indexe = thelvane::test::lire_profil_python(index("000000002"));
  EXPECT_NE(indexe.find("000000002.Dossier=D43\n"), std::string::npos) << indexe;
  const std::string r = facturer(hote, "D43", "14/06/26");
  EXPECT_NE(r.find(kDoublon), std::string::npos) << r;
}

}  // namespace
