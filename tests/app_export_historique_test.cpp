// End to end: the invoice history export (218) typed on the headless application's input, on an
// invoice folder built by tools/dossiers_factures with the invoices' workspace images written
// from the image layout (app/Fse/espace_facture_images.py), one invoice numbered on the counter's
// nine digits and one whose number an acts file imposed, longer. The file is read by python3's
// csv as a spreadsheet reads it: ';' between cells, no quoting, the invoice's JSON cell keeping
// its line breaks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "dossiers_factures_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using namespace thelvane::test;

// The workspace image of an invoice (version 1.54.00, plain), its texts given by field.
void ecrire_image(const std::string& chemin, const std::string& valeurs) {
  const std::string script =
      "import sys, struct\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import espace_facture_images as e\n"
      "v = dict(x.split('=', 1) for x in sys.argv[3].split('|'))\n"
      "flux = b'1.54.00\\0'\n"
      "for nom, largeur in e.disposition('1.54.00'):\n"
      "    if e.SORTE[nom] == 'i':\n"
      "        flux += struct.pack('<i', 1 if nom == 'fse.etat' else 2)\n"
      "        continue\n"
      "    t = v.get(nom, '').encode('cp1252')[: largeur - 1]\n"
      "    flux += t + b'\\0' * (largeur - len(t))\n"
      "open(sys.argv[2], 'wb').write(flux)\n";
  std::string sortie;
  ASSERT_EQ(executer_commande("python3 -c " + entre_apostrophes(script) + " " +
                                  entre_apostrophes(dossier_sources() + "/app/Fse") + " " +
                                  entre_apostrophes(chemin) + " " + entre_apostrophes(valeurs) +
                                  " 2>&1",
                              &sortie),
            0)
      << sortie;
}

// The rows of the file as python3's csv reads it with no quoting (Windows-1252, cells in UTF-8).
std::vector<std::vector<std::string>> lignes_csv(const std::string& chemin) {
  const std::string script =
      "import sys, csv\n"
      "for r in csv.reader(open(sys.argv[1], encoding='cp1252', newline=''), delimiter=';',"
      " quoting=csv.QUOTE_NONE):\n"
      "  print('\\x1f'.join(r))\n";
  std::string sortie;
  executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(chemin) +
                        " 2>&1",
                    &sortie);
  std::vector<std::vector<std::string>> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    std::size_t fin = sortie.find('\n', debut);
    if (fin == std::string::npos) fin = sortie.size();
    const std::string ligne = sortie.substr(debut, fin - debut);
    std::vector<std::string> cellules;
    std::size_t c = 0;
    for (;;) {
      const std::size_t s = ligne.find('\x1f', c);
      cellules.push_back(ligne.substr(c, s == std::string::npos ? std::string::npos : s - c));
      if (s == std::string::npos) break;
      c = s + 1;
    }
    lignes.push_back(cellules);
    debut = fin + 1;
  }
  return lignes;
}

// Types `code` on the program's input and waits for its end in the program's output.
void taper_code(const thelvane::test::DossierApplication& dossier,
                const thelvane::test::Demarrage& d, const std::string& code) {
  const std::string sortie = dossier.chemin("sortie.txt");
  const std::size_t avant = contenu_ou_vide(sortie).size();
  const std::string ligne = code + "\n";
  ASSERT_EQ(::write(d.entree, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
  const std::string fin = ">> KOB_Command fin : id=" + code;
  for (int i = 0; i < 600 && contenu_ou_vide(sortie).find(fin, avant) == std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(contenu_ou_vide(sortie).find(fin, avant), std::string::npos)
      << contenu_ou_vide(sortie).substr(avant);
}

class ExportHistorique : public ::testing::Test {
 protected:
  ExportHistorique() : dossier_({"Tables", "ARL", "Interf", "Simulateur"}) {}

  void SetUp() override {
    construire_dossiers(
        "ps 75112345\n"
        "date 202606150930\n"
        "facture 000000123\n"
        "  Dossier=D-17\n"
        "  section Tarification\n  Total_honoraires=25.00\n  Total_AMO=17.50\n"
        "  Total_assure=7.50\n  Paiement=7.50\n  Mode_paiement=CB\n"
        "  section Remboursement\n  Tiers_payant_partie_obligatoire=O\n"
        "facture 000000124\n"
        "  Dossier=D-18\n"
        "  section Tarification\n  Total_honoraires=30.00\n",
        dossier_.racine().chemin());
    // The invoice whose number an acts file imposed: its files under that number, its index's
    // section named after it.
    for (const char* ext : {".fse", ".hif"}) {
      std::string texte = lire_fichier(dossier_.chemin(std::string("FSE/File000000124") + ext));
      if (std::string(ext) == ".hif") {
        const std::size_t p = texte.find("[000000124]");
        ASSERT_NE(p, std::string::npos);
        texte.replace(p, 11, "[1234567890]");
      }
      ecrire_fichier(dossier_.chemin(std::string("FSE/File1234567890") + ext), texte);
      std::filesystem::remove(dossier_.chemin(std::string("FSE/File000000124") + ext));
    }
    ASSERT_NO_FATAL_FAILURE(ecrire_image(
        dossier_.chemin("FSE/File000000123.inf"),
        "fse.fact_num=000000123|fse.fact_date=15/06/26|benef.nom=DUPONT|benef.prenom=JEANNE|"
        "benef.date_naissance=02/03/1980 1|benef.num=2800375112345 67|assu.regime=01|"
        "assu.caisse=751|assu.centre=0001|fse.code_assurance=0"));
    ASSERT_NO_FATAL_FAILURE(ecrire_image(
        dossier_.chemin("FSE/File1234567890.inf"),
        "fse.fact_num=123456789|fse.fact_date=03/01/27|benef.nom=MARTIN|benef.prenom=PAUL|"
        "assu.regime=01|assu.caisse=751|assu.centre=0001|fse.code_assurance=0"));
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "[R\xE9pertoires]\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nFSE=" +
        dossier_.chemin("FSE") + "\r\nLots=" + dossier_.chemin("Lots") + "\r\nFichiers=" +
        dossier_.chemin("B2") + "\r\nARL=" + dossier_.chemin("ARL") + "\r\nInterface=" +
        dossier_.chemin("Interf") + "\r\n[PS]\r\nIdentifiant=751123452\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
    d_ = demarrer_application(dossier_);
    ASSERT_GT(d_.pid, 0) << d_.echec;
  }
  void TearDown() override {
    if (d_.pid > 0) arreter_application(d_.pid);
  }

  void taper(const std::string& code) { taper_code(dossier_, d_, code); }

  DossierApplication dossier_;
  Demarrage d_;
};

// Each invoice's row gives its number, its case folder, the invoice's own date as JJ/MM/AAAA and
// its patient; the number longer than nine digits keeps its row whole.
TEST_F(ExportHistorique, the_export_rows_carry_the_invoice_dates_and_long_numbers) {
  ASSERT_NO_FATAL_FAILURE(taper("218"));
  const auto lignes = lignes_csv(dossier_.chemin("Interf/Historique.csv"));
  ASSERT_FALSE(lignes.empty());
  EXPECT_EQ(lignes[0].size(), 14u);
  EXPECT_EQ(lignes[0][0], "N\xC2\xB0 facture");
  struct Attendu {
    const char* numero;
    const char* dossier;
    const char* date;
    const char* nom;
    const char* prenom;
  };
  for (const Attendu& a : {Attendu{"000000123", "D-17", "15/06/2026", "DUPONT", "JEANNE"},
                           Attendu{"1234567890", "D-18", "03/01/2027", "MARTIN", "PAUL"}}) {
    SCOPED_TRACE(a.numero);
    const std::vector<std::string>* ligne = nullptr;
    for (const auto& l : lignes)
      if (!l.empty() && l[0] == a.numero) ligne = &l;
    ASSERT_NE(ligne, nullptr) << contenu_ou_vide(dossier_.chemin("Interf/Historique.csv"));
    ASSERT_GE(ligne->size(), 10u);
    EXPECT_EQ((*ligne)[1], a.dossier);
    EXPECT_EQ((*ligne)[2], a.date);
    EXPECT_EQ((*ligne)[3], a.nom);
    EXPECT_EQ((*ligne)[4], a.prenom);
    EXPECT_EQ((*ligne)[7], "01-751-0001");
  }
  // No row lost its invoice: every row that starts an invoice starts with its number.
  for (const auto& l : lignes)
    if (l.size() >= 8 && l[7] == "--") ADD_FAILURE() << "a row without its invoice: " << l[0];
}

// The invoice numbers of a CSV file's rows (its first cells but the header's).
std::vector<std::string> numeros(const std::vector<std::vector<std::string>>& lignes) {
  // The rows an invoice's multi-line JSON cell carries after it begin with no number.
  std::vector<std::string> n;
  for (std::size_t i = 1; i < lignes.size(); ++i) {
    const std::string& c = lignes[i].empty() ? std::string() : lignes[i][0];
    if (!c.empty() && c.find_first_not_of("0123456789") == std::string::npos) n.push_back(c);
  }
  std::sort(n.begin(), n.end());
  return n;
}


// The exports (218 Historique.csv, 9218 Export.csv) list the invoices of the folder whether or
// not its history cache can be used: with the folder locks off (Fast_lock: caching off from the
// start) and no cache, and with caching on and a cache that cannot be read (a scrambled file
// whose header announces more than it holds). Each file, read by python3's csv, has one row per
// invoice, the index files' invoices, beside its header.
TEST(ExportHistoriqueSansCache, the_exports_list_the_invoices_without_a_usable_cache) {
  struct Cas {
    const char* nom;
    const char* parametres;
    std::string cache;  // FSE/cache written before the start (empty: none)
  };
  const std::string tronque = std::string("\0a\0", 3) + "000000001000" + std::string(1, '\0') +
                              std::string(16, 'x');
  const Cas cas[] = {{"verrou_rapide", "Fast_lock=O\r\nCache=O\r\n", ""},
                     {"cache_illisible", "Cache=O\r\n", tronque}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierApplication dossier({"Tables", "ARL", "Interf", "Simulateur"});
    construire_dossiers(
        "ps 75112345\n"
        "date 202606150930\n"
        "facture 000000123\n  section Tarification\n  Total_honoraires=25.00\n"
        "facture 000000124\n  section Tarification\n  Total_honoraires=30.00\n",
        dossier.racine().chemin());
    if (!c.cache.empty()) ecrire_fichier(dossier.chemin("FSE/cache"), c.cache);
    dossier.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n" +
        std::string(c.parametres) + "[R\xE9pertoires]\r\nSimulateur=" +
        dossier.chemin("Simulateur") + "\r\nFSE=" +
        dossier.chemin("FSE") + "\r\nLots=" + dossier.chemin("Lots") + "\r\nFichiers=" +
        dossier.chemin("B2") + "\r\nARL=" + dossier.chemin("ARL") + "\r\nInterface=" +
        dossier.chemin("Interf") +
        "\r\n[PS]\r\nIdentifiant=751123452\r\n[Terminal]\r\nAnalyse=O\r\n");
    const Demarrage d = demarrer_application(dossier);
    ASSERT_GT(d.pid, 0) << d.echec;
    for (const char* code : {"218", "9218"})
      ASSERT_NO_FATAL_FAILURE(taper_code(dossier, d, code));
    arreter_application(d.pid);
    const std::vector<std::string> attendus = {"000000123", "000000124"};
    for (const char* fichier : {"Interf/Historique.csv", "Interf/Export.csv"}) {
      SCOPED_TRACE(fichier);
      const auto lignes = lignes_csv(dossier.chemin(fichier));
      ASSERT_FALSE(lignes.empty()) << contenu_ou_vide(dossier.chemin("sortie.txt"));
      EXPECT_EQ(lignes[0][0], "N\xC2\xB0 facture");
      EXPECT_EQ(numeros(lignes), attendus) << contenu_ou_vide(dossier.chemin(fichier));
    }
  }
}

// "Voir Factures épurées..." (101) asked by a host (letter B of the invoice history), the period
// answered in "Recherche dans l'historique": the purged invoices of the back-up folder FSEbak
// (laid by another station, so without a history cache yet) are listed by the program, and the
// lines it wrote are filtered by their invoice dates. The host is answered once the search has
// run; the lines found are those it reads in Output.par: "Une semaine" keeps the working day
// (15/06/2026), the day eight days before and a later day, not the ninth day before; "Sans
// limite de dates" keeps all four; a second search reads the cache the first one made. Without
// any back-up folder the search finds nothing and the host is answered all the same.
TEST(RechercheFacturesEpurees, the_purged_invoices_are_found_by_their_dates) {
  struct Recherche {
    const char* choix;
    std::vector<std::string> trouvees;
  };
  const std::vector<Recherche> recherches = {
      {"Une semaine", {"000000101", "000000102", "000000104"}},
      {"Sans limite de dates", {"000000101", "000000102", "000000103", "000000104"}},
      {"Une semaine", {"000000101", "000000102", "000000104"}}};
  for (const bool sauvegardes : {true, false}) {
    SCOPED_TRACE(sauvegardes ? "a back-up folder" : "no back-up folder");
    DossierApplication dossier({"Tables", "ARL", "Interf", "Simulateur", "FSE"});
    if (sauvegardes)
      construire_dossiers(
          "repertoires FSEbak Lots B2\nps 75112345\n"
          "date 202606150930\nfacture 000000101\n"
          "date 202606070930\nfacture 000000102\n"
          "date 202606060930\nfacture 000000103\n"
          "date 202606200930\nfacture 000000104\n",
          dossier.racine().chemin());
    ASSERT_EQ(std::filesystem::exists(dossier.chemin("FSEbak/cache")), false);
    const int port = port_libre();
    dossier.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port) + "\r\nDate_du_jour=15/06/26\r\n"
        "[R\xE9pertoires]\r\nSimulateur=" + dossier.chemin("Simulateur") + "\r\nFSE=" +
        dossier.chemin("FSE") + "\r\nInterface=" + dossier.chemin("Interf") +
        "\r\n[Terminal]\r\nAnalyse=O\r\n");
    std::string reponses;
    for (const Recherche& r : recherches)
      reponses += std::string("Recherche dans l'historique|500=") + r.choix + "|OK\n";
    const Demarrage d = demarrer_avec_dialogues(dossier, reponses);
    ASSERT_GT(d.pid, 0) << d.echec;
    ClientBoucleLocale hote(port, 30s, 30s);
    for (const Recherche& r : recherches) {
      SCOPED_TRACE(r.choix);
      std::filesystem::remove(dossier.chemin("Interf/Output.par"));
      EXPECT_EQ(hote.demander("EXEC://HB"), "OK/H\r\n.\r\n")
          << contenu_ou_vide(dossier.chemin("sortie.txt"));
      const std::string sortie = contenu_ou_vide(dossier.chemin("Interf/Output.par"));
      EXPECT_NE(sortie.find("* Recherche dans l'historique :"), std::string::npos) << sortie;
      std::vector<std::string> trouvees;
      for (const char* n : {"000000101", "000000102", "000000103", "000000104"})
        if (sortie.find(n) != std::string::npos) trouvees.push_back(n);
      EXPECT_EQ(trouvees, sauvegardes ? r.trouvees : std::vector<std::string>{}) << sortie;
    }
    // The back-up folder's listing is kept as its cache; no folder is made where there was none.
    EXPECT_EQ(std::filesystem::exists(dossier.chemin("FSEbak/cache")), sauvegardes);
    arreter_application(d.pid);
  }
}

}  // namespace
