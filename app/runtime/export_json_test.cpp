/*
 * Checks the exported JSON in two ways: byte for byte against expected texts, and by handing it to
 * an independent JSON reader run as a child process. The fixture makes a temporary folder act as
 * the application's folder and holds a history table of one row with one string, to which an
 * export adds a second. A test first writes the index file and the main profile with fichiers(),
 * then calls exporter(). Since an export appends, a test that exports twice must change the row in
 * between.
 */
#include "export_json.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "conteneurs.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;

// Runs a JSON reader (python3's json module, started with an argument vector) on the text and
// answers its canonical form: keys sorted, no blanks, every non-ASCII character escaped. Empty
// when the text is not JSON; nothing when python3 cannot be started (setup.sh installs it).
std::optional<std::string> relire_json(const std::string& texte) {
  // One pipe carries the text to the child, the other brings back its answer. Each side closes the
  // ends it does not use; if the child kept the writing end of its own input, it would never see
  // the end of the text.
  int entree[2], sortie[2];
  if (::pipe(entree) != 0 || ::pipe(sortie) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(entree[0], 0);
    ::dup2(sortie[1], 1);
    ::close(entree[1]);
    ::close(sortie[0]);
    // The decoding as ASCII makes a byte above 0x7F a failure too, not only a fault of syntax.
    const char* argv[] = {
        "python3", "-c",
        "import json,sys\n"
        "d=json.loads(sys.stdin.buffer.read().decode('ascii'))\n"
        "sys.stdout.write(json.dumps(d,sort_keys=True,separators=(',',':')))\n",
        nullptr};
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(entree[0]);
  ::close(sortie[1]);
  std::size_t ecrit = 0;
  // A write to a pipe may take only part of the text. All of it can be sent before anything is
  // read back, because the script reads its input to the end before it writes.
  while (ecrit < texte.size()) {
    const ssize_t n = ::write(entree[1], texte.data() + ecrit, texte.size() - ecrit);
    if (n <= 0) break;
    ecrit += static_cast<std::size_t>(n);
  }
  ::close(entree[1]);
  std::string lu;
  char bloc[4096];
  ssize_t n;
  while ((n = ::read(sortie[0], bloc, sizeof bloc)) > 0) lu.append(bloc, static_cast<size_t>(n));
  ::close(sortie[0]);
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  // 127 is the child's own exit code when execvp fails, and means that there is no reader. Another
  // non-zero code comes from a reader that ran and refused the text, which gives the empty string.
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) == 127) return std::nullopt;
  return WEXITSTATUS(statut) == 0 ? lu : std::string();
}

// Given to the table at its creation as the function that frees a row.
void detruire_ligne(void* ligne) { ListeChaines_Liberer(static_cast<ListeChaines*>(ligne)); }

struct ExportJson : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  std::string index = dossier / "F0001.hif";
  std::string principal = dossier / "ThelvaneOSX.ini";
  Tableau* historique = nullptr;

  void SetUp() override {
    // The setting for ISO dates is read from the main profile, so the application's folder has to
    // be the temporary one before any export.
    Chemin_DefinirDossierApplicationPourTests((dossier.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
    historique = Tableau_CreerPointeurs(&detruire_ligne);
    ListeChaines* ligne = ListeChaines_Creer();
    ListeChaines_Ajouter(ligne, "F0001");
    // The row belongs to the table from here on; the tests do not free it unless they take it out.
    Tableau_AjouterPointeur(historique, ligne);
  }
  void TearDown() override {
    Tableau_Detruire(historique);
    Ini_ReinitialiserPourTests();
  }
  void fichiers(std::string_view contenu_index, bool iso) {
    ecrire_fichier(index, contenu_index);
    // The section name is written in Windows-1252 bytes, the encoding of the profile files, and
    // not in that of this source.
    ecrire_fichier(principal, std::string(std::string_view("[Paramètres]\r\nIso_date="_w1252)) +
                                  (iso ? "O" : "N") + "\r\n");
    // Comes after both writes, so that the next export starts from the files just written and not
    // from settings of an earlier turn.
    Ini_ReinitialiserPourTests();
  }
  std::string exporter() {
    Facture_ExporterJSON(historique, index.c_str());
    auto* ligne = static_cast<ListeChaines*>(Tableau_Lire(historique, 0));
    // The name put in by the set-up and the JSON. A second export into the same row would make
    // three and fail here.
    EXPECT_EQ(ListeChaines_Nombre(ligne), 2);
    const char* json = ListeChaines_Element(ligne, 1);
    return json == nullptr ? "" : json;
  }
};

TEST(JsonPaire, appends_a_pair_with_its_text_escaped) {
  struct Cas {
    const char* nom;
    std::string valeur;
    int dernier;
    std::string attendu;
  };
  const Cas cas[] = {
      {"code", "C", 0, "\"code\":\"C\","},
      {"code", "C", 1, "\"code\":\"C\""},
      {"v", "", 1, "\"v\":\"\""},
      {"v", "a\"b\\c/d", 1, "\"v\":\"a\\\"b\\\\c/d\""},
      {"v", "\t\n\r\b\f\x01\x1f\x7f", 1, "\"v\":\"\\t\\n\\r\\b\\f\\u0001\\u001f\x7f\""},
      {"v", std::string(std::string_view("é€œ"_w1252)) + "\x81", 1,
       "\"v\":\"\\u00e9\\u20ac\\u0153\\u0081\""},
      {"n\"m", "x", 1, "\"n\\\"m\":\"x\""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.attendu);
    // A buffer that already holds a text shows that the pair is added after it and does not
    // replace it.
    Tampon* t = NouveauTamponChaine("{");
    ASSERT_EQ(Json_AjouterPaire(t, c.nom, c.valeur.c_str(), c.dernier), 1);
    EXPECT_EQ(std::string(TexteTampon(t)), "{" + c.attendu);
    LibererTampon(t);
  }
}

TEST_F(ExportJson, an_invoice_without_situation_gives_one_act_with_an_empty_code) {
  // An unrelated key leaves every key the export reads missing, so the result shows the defaults:
  // one act, quantity and coefficient "1", amount "?". "codefin" is there but empty, because a
  // missing coding is not "Néant".
  fichiers("[Prestation]\r\nAutre=1\r\n", false);
  EXPECT_EQ(exporter(),
            "{\"actes\":[\r\n"
            "{\"code\":\"\",\"date\":\"\",\"quantite\":\"1\",\"coefficient\":\"1\","
            "\"codefin\":\"\",\"modificateurs\":\"\",\"code_compl_ccam\":\"\","
            "\"code_suppl_ccam\":\"\",\"montant\":\"?\",\"exoneration\":\"\"}\r\n"
            "]}");
}

// Three acts: the first without CCAM coding, the second under a long-term illness, the third
// with an exoneration of 8 characters; one amount and one rate for all; dates of two-digit
// years; the illness list kept scrambled.
constexpr std::string_view kFacture =
    "[Assurance]\r\nNature=10\r\nDate=01/02/2018\r\nNumero=1234\r\nCle=5\r\n"
    "[Remboursement]\r\nVictimes_attentat=N\r\n"
    "[Beneficiaire]\r\nADR_AMO=ADR1\r\n"
    "[MT]\r\nCode_PdS=P\r\nNom=Durand\r\nTop_MT=O\r\n"
    "[Prescription]\r\nDate=03/03/2018\r\nNumero=99\r\n"
    "[Prestation]\r\nCode=C+K+ACT\r\nDate=05/03/18+06/03/18\r\nMontant_honoraires=25.00\r\n"
    "Code_CCAM=N\xE9" "ant+ABCD001+EFGH002\r\nModificateurs_CCAM=N\xE9" "ant+F+____\r\n"
    "Code_compl_CCAM=N\xE9" "ant+1+N\xE9" "ant\r\nCode_suppl_CCAM=N\xE9" "ant,N\xE9" "ant,X\r\n"
    "Date_DEP=01/01/00+15/02/2018\r\nCoefficient=1+2\r\n"
    "[Tarification]\r\nExoneration=3+0+12345678\r\nTaux=70\r\n";

std::string facture_attendue(bool iso) {
  // Picks year, month and day by position: 05/03/2018 gives 2018-03-05.
  auto d = [iso](const char* jjmmaaaa) {
    const std::string s = jjmmaaaa;
    return iso ? s.substr(6, 4) + "-" + s.substr(3, 2) + "-" + s.substr(0, 2) : s;
  };
  // Lists shorter than the three codes repeat their last item: the third act takes the date
  // 06/03/2018, the coefficient 2 and the date_dep 15/02/2018 of the second. The first has no
  // date_dep, since 01/01/00 is left out, and no coding fields, since its coding is "Néant". The
  // third drops the modifiers "____", and its exoneration of 8 characters becomes empty.
  return "{\"assurance\":{\r\n\"date\":\"" + d("01/02/2018") +
         "\",\"numero\":\"1234\",\"cle\":\"5\",\"victimes_attentat\":\"N\",\"adr_amo\":\"ADR1\","
         "\"nature\":\"10\"},"
         "\"mt\":{\r\n\"nom\":\"Durand\",\"top_mt\":\"O\",\"code_pds\":\"P\"},"
         "\"prescription\":{\r\n\"num\":\"99\",\"date\":\"" + d("03/03/2018") + "\"},"
         "\"actes\":[\r\n"
         "{\"code\":\"C\",\"date\":\"" + d("05/03/2018") +
         "\",\"quantite\":\"1\",\"taux\":\"70\",\"coefficient\":\"1\",\"montant\":\"25.00\","
         "\"exoneration\":\"3\"}\r\n,\r\n"
         "{\"code\":\"K\",\"date\":\"" + d("06/03/2018") +
         "\",\"quantite\":\"1\",\"taux\":\"70\",\"coefficient\":\"2\",\"codefin\":\"ABCD001\","
         "\"modificateurs\":\"F\",\"code_compl_ccam\":\"1\",\"montant\":\"25.00\","
         "\"date_dep\":\"" + d("15/02/2018") + "\",\"exoneration\":\"4\"}\r\n,\r\n"
         "{\"code\":\"ACT\",\"date\":\"" + d("06/03/2018") +
         "\",\"quantite\":\"1\",\"taux\":\"70\",\"coefficient\":\"2\",\"codefin\":\"EFGH002\","
         "\"code_suppl_ccam\":\"X\",\"montant\":\"25.00\","
         "\"date_dep\":\"" + d("15/02/2018") + "\",\"exoneration\":\"\"}\r\n"
         "]}";
}

TEST_F(ExportJson, writes_the_situation_and_every_act_in_day_month_year_or_iso_dates) {
  for (const bool iso : {false, true}) {
    SCOPED_TRACE(iso ? "Iso_date=O" : "Iso_date=N");
    fichiers(kFacture, iso);
    // Must follow fichiers(), which writes the index file anew at each turn and would erase this
    // key. The "O" in second place turns the exoneration "0" of the second act into "4".
    ASSERT_EQ(Ini_EcrireBrouille("Prestation", "ALD", "N+O+N", index.c_str()), 1);
    auto* ligne = static_cast<ListeChaines*>(Tableau_Lire(historique, 0));
    const std::string json = exporter();
    EXPECT_EQ(json, facture_attendue(iso));
    // The next export goes to a fresh row.
    ListeChaines* neuve = ListeChaines_Creer();
    // The same single string as in the set-up, so that exporter() again finds two elements after
    // the export.
    ListeChaines_Ajouter(neuve, "F0001");
    Tableau_EcrirePointeur(historique, 0, neuve);
    // The old row is freed by hand once the table points to the new one.
    ListeChaines_Liberer(ligne);
  }
}

TEST_F(ExportJson, exports_a_table_without_rows_as_nothing) {
  Tableau* vide = Tableau_CreerPointeurs(&detruire_ligne);
  fichiers(kFacture, false);
  // The index file is complete here, so the missing row alone keeps the export from doing
  // anything.
  Facture_ExporterJSON(vide, index.c_str());
  EXPECT_EQ(Tableau_Nombre(vide), 0);
  Tableau_Detruire(vide);
}

TEST_F(ExportJson, texts_with_quotes_backslashes_controls_and_accents_give_valid_json) {
  // Windows-1252 bytes: e-acute 0xE9, euro 0x80, oe 0x9C, the unassigned 0x81.
  fichiers("[Assurance]\r\nNature=a\"b\r\nNumero=c\\d\r\n"
           "[MT]\r\nCode_PdS=P\r\nNom=D\xE9sir\xE9\t\x01\x1f\r\nPrenom=\x80\x9C\x81\r\n"
           "[Prescription]\r\nDate=\\\r\n"
           "[Prestation]\r\nCode=\"+\\\\+x\"y\r\nMontant_honoraires=1\"0\r\n"
           "[Tarification]\r\nExoneration=\\u0041\r\n",
           false);
  const std::string json = exporter();
  // Checked on the raw text, before a reader could turn the escapes back into characters.
  for (const char c : json) {
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << "non-ASCII byte in " << json;
  }
  // Empty optional: no reader could be started. An empty string inside it would mean invalid JSON,
  // and fails in the comparison below.
  const auto relu = relire_json(json);
  ASSERT_TRUE(relu) << "python3 cannot be started";
  const std::string acte =
      "\"code_compl_ccam\":\"\",\"code_suppl_ccam\":\"\",\"codefin\":\"\",\"coefficient\":\"1\","
      "\"date\":\"\",\"exoneration\":\"\\\\u0041\",\"modificateurs\":\"\","
      "\"montant\":\"1\\\"0\",\"quantite\":\"1\"";
  // The code list splits into a quote, two backslashes and x"y, since '+' separates items even
  // among characters that need escapes. "top_mt" is present and empty because it is written even
  // when its key is missing.
  EXPECT_EQ(*relu,
            "{\"actes\":["
            "{\"code\":\"\\\"\"," + acte + "},"
            "{\"code\":\"\\\\\\\\\"," + acte + "},"
            "{\"code\":\"x\\\"y\"," + acte + "}],"
            "\"assurance\":{\"nature\":\"a\\\"b\",\"numero\":\"c\\\\d\"},"
            "\"mt\":{\"code_pds\":\"P\",\"nom\":\"D\\u00e9sir\\u00e9\\t\\u0001\\u001f\","
            "\"prenom\":\"\\u20ac\\u0153\\u0081\",\"top_mt\":\"\"},"
            "\"prescription\":{\"date\":\"\\\\\"}}");
}

TEST_F(ExportJson, the_full_invoice_reads_back_as_json) {
  fichiers(kFacture, true);
  const auto relu = relire_json(exporter());
  ASSERT_TRUE(relu) << "python3 cannot be started";
  // The reader writes no blanks, so a pair can be searched as one piece of text. The last act
  // being there shows that the array was read to its end, and the date is that of the first act,
  // 05/03/18 in the file.
  EXPECT_NE(relu->find("\"code\":\"ACT\""), std::string::npos) << *relu;
  EXPECT_NE(relu->find("\"date\":\"2018-03-05\""), std::string::npos) << *relu;
}

}  // namespace
