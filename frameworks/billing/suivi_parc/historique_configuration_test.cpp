// The configuration history and the batch configuration article, over the norm's tables with the
// history's date format (sspValeur 2) set to the 12 digits AAAAMMJJHHMM; every history file the
// framework writes is read back by the outside reader tools/suivi_parc/lire_article.py.
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "horloge_systeme.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "suivi_parc/essai_parc.h"
#include "suivi_parc/lecture_historique_essai.h"
#include "suivi_parc/zone_essai_parc.h"

namespace {

using kob::ListeElement;
using Octets = std::vector<uint8_t>;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

using kob::test::article_parc;

// Copies the value bytes of each list node in list order, so a whole history compares in one step:
// the creation date comes first, then the articles.
std::vector<Octets> entrees(ListeElement* h) {
  std::vector<Octets> v;
  for (; h != nullptr; h = h->pSuivant)
    v.emplace_back(h->pObjet->pValeur->pucDonnees, h->pObjet->pValeur->pucDonnees + h->pObjet->pValeur->usLongueur);
  return v;
}

// Carries no terminating zero, so a date built here is exactly the 12 digits the history stores.
Octets texte(const std::string& s) { return Octets(s.begin(), s.end()); }

Octets concat(std::initializer_list<Octets> parties) {
  Octets o;
  for (const Octets& p : parties) o.insert(o.end(), p.begin(), p.end());
  return o;
}

// The clock hook is a plain function without context, so the time a test wants has to live in a
// global that horloge_essai reads.
std::time_t g_horloge = 0;
timeval horloge_essai() { return timeval{g_horloge, 0}; }

using kob::test::date_historique;

// The tables are converted and the library initialised once for the whole suite, so the tests
// share the library's global state and the working directory. A test that changes a flag there has
// to put it back itself; TearDown only handles the list, the history file and the clock.
class Historique : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lie_ = std::make_unique<kob::test::Lie>();
    installation_ = std::make_unique<kob::test::InstallationParc>();
    // The norm with the history's date format.
    const std::string norme = installation_->racine() + "/norme";
    std::string sortie;
    ASSERT_EQ(executer_commande("cp -r " + entre_apostrophes(thelvane::test::dossier_sources() + "/fixtures/norme") +
                                    " " + entre_apostrophes(norme),
                                &sortie),
              0)
        << sortie;
    std::string suivi = thelvane::test::lire_fichier(norme + "/ssp/suivi.txt");
    const std::size_t p = suivi.find("LIGNE 2 \"", suivi.find("TABLE 803"));
    ASSERT_NE(p, std::string::npos);
    // The replacement stops before the line feed, so the following table line stays separate.
    suivi.replace(p, suivi.find('\n', p) - p, "LIGNE 2 \"%Y%m%d%H%M\"");
    thelvane::test::ecrire_fichier(norme + "/ssp/suivi.txt", suivi);
    // The patched text has to be converted before KOB_InitLIB2 runs, otherwise the library would
    // start without the history's date format.
    ASSERT_EQ(executer_commande(entre_apostrophes(TABLESSP) + " " + entre_apostrophes(norme) + " " +
                                    entre_apostrophes(installation_->tables()),
                                &sortie),
              0)
        << sortie;
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  // Undoes the setup in reverse: the library ends while its installation directory still exists,
  // and the bindings go last.
  static void TearDownTestSuite() {
    thelvane::plateforme::remplacer_horloge(nullptr);
    KOB_TermLIB();
    installation_.reset();
    lie_.reset();
  }
  void TearDown() override {
    kob::usSupprimerTous(&h_);
    fermer();
    // Repeated here because a failed ASSERT leaves the test body early and would leave the frozen
    // clock to the next test.
    thelvane::plateforme::remplacer_horloge(nullptr);
  }
  // What the batch operation does at its end: the history file unlocked and closed.
  static void fermer() {
    // A reference to the shared state, so the assignment of nullptr below clears the library's own
    // handle. The handle can also be the fichier_parc_ferme() marker, which must not be handed to
    // the unlocking and closing function.
    FILE*& f = kob::etat_parc().pvFichier;
    if (f != nullptr && f != kob::fichier_parc_ferme()) kob::usKOB_DeverrouillerFermerFichier(f);
    f = nullptr;
    kob::etat_portabilite().bIsFichierVerrouille = 0;
  }
  // Builds 1 January 1990, 00:00:01 local time: tm_year counts from 1900 and the month left at 0
  // is January. The date format stops at minutes, so the second disappears and the text is
  // 199001010000. A tm_isdst of -1 lets mktime work out summer time, which avoids an hour's shift.
  static std::string defaut() {
    std::tm t{};
    t.tm_year = 90;
    t.tm_mday = 1;
    t.tm_sec = 1;
    t.tm_isdst = -1;
    return date_historique(std::mktime(&t));
  }
  static std::string fichier_historique() { return installation_->fichier("historique.log"); }

  // The outside reader's lines for the history file.
  static std::vector<std::string> lu() {
    std::string sortie;
    EXPECT_EQ(executer_commande("python3 " + entre_apostrophes(LECTEUR_ARTICLE) +
                                    " --historique --type-a A --type-b B " + entre_apostrophes(fichier_historique()),
                                &sortie),
              0)
        << sortie;
    std::vector<std::string> l;
    // Only text ended by a line feed becomes an entry; f is the end of the current line and the
    // next search starts just after it.
    for (std::size_t d = 0, f; (f = sortie.find('\n', d)) != std::string::npos; d = f + 1)
      l.push_back(sortie.substr(d, f - d));
    return l;
  }

  // Owned by the fixture and emptied in TearDown; tests that loop over cases also empty it at the
  // start of each pass.
  ListeElement* h_ = nullptr;
  static std::unique_ptr<kob::test::Lie> lie_;
  static std::unique_ptr<kob::test::InstallationParc> installation_;
};
std::unique_ptr<kob::test::Lie> Historique::lie_;
std::unique_ptr<kob::test::InstallationParc> Historique::installation_;

// Each case gives the raw bytes of a file and the complete list expected from it. A damaged file
// still returns 0: the damage shows only in the list, which falls back to the default date and
// keeps none of the articles, even those that were intact.
TEST_F(Historique, loads_a_history_file_or_starts_again_from_the_default_date) {
  const Octets un = article_parc({{4, "Linux"}, {26, "20260101000000"}});
  const Octets deux = article_parc({{4, "Autre"}, {26, "20260101000000"}}, 2);
  Octets autre(128, 'X');
  // A B record continues an article, so one that directly follows the date has no A record to
  // belong to.
  Octets b_seul(128, 0);
  b_seul[0] = 'B';
  // 600 records: more than a one-byte key can number.
  Octets long_article = article_parc({{4, "Long"}}, 600);
  // The position of a foreign record decides its effect: between two articles it invalidates the
  // whole file, at the very end it is dropped and the articles before it stay. In partial_record
  // the 5 extra bytes after 12 + 128 cannot form a 128-byte record, so everything is rejected.
  struct Cas {
    const char* nom;
    Octets fichier;
    std::vector<Octets> attendu;
  } const cas[] = {
      {"empty", {}, {texte(defaut())}},
      {"date_only", texte("202601020304"), {texte("202601020304")}},
      {"one_article", concat({texte("202601020304"), un}), {texte("202601020304"), un}},
      {"two_articles", concat({texte("202601020304"), un, deux}), {texte("202601020304"), un, deux}},
      {"type_b_first", concat({texte("202601020304"), b_seul, un}), {texte(defaut())}},
      {"other_record_before_the_last", concat({texte("202601020304"), un, autre, deux}), {texte(defaut())}},
      {"other_record_last_is_ignored", concat({texte("202601020304"), un, autre}), {texte("202601020304"), un}},
      {"partial_record", concat({texte("202601020304"), un, Octets(5, 'A')}), {texte(defaut())}},
      {"article_of_600_records", concat({texte("202601020304"), long_article}), {texte(defaut())}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    kob::usSupprimerTous(&h_);
    ASSERT_EQ(kob::lire_historique(&h_, c.fichier.data(), c.fichier.size()), 0);
    EXPECT_EQ(entrees(h_), c.attendu);
  }
  // Pins the helper to a literal, since the cases above would otherwise only compare the library
  // with the same calculation.
  EXPECT_EQ(defaut(), "199001010000");
}

// Component 26 is the date that decides between two articles with the same key. Only a strictly
// later date replaces the stored article, except that a new article carrying both 0xA1 and 0xA0
// replaces it even with an older date, here 2025 against 2026.
TEST_F(Historique, merges_an_article_by_its_key_components) {
  const Octets stocke = article_parc({{4, "Linux"}, {26, "20260102000000"}});
  // The equal-date case carries an extra component 30 so that its bytes differ from the stored
  // article; without it, keeping and replacing would look the same.
  struct Cas {
    const char* nom;
    Octets nouveau;
    bool remplace;
  } const cas[] = {
      {"later_date_replaces", article_parc({{4, "Linux"}, {26, "20260103000000"}}), true},
      {"earlier_date_is_dropped", article_parc({{4, "Linux"}, {26, "20260101000000"}}), false},
      {"equal_date_is_dropped", article_parc({{4, "Linux"}, {26, "20260102000000"}, {30, "x"}}), false},
      {"reader_identification_replaces", article_parc({{4, "Linux"}, {26, "20250101000000"}, {0xA1, "id"}, {0xA0, "2"}}),
       true},
      {"no_date_is_dropped", article_parc({{4, "Linux"}}), false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    kob::usSupprimerTous(&h_);
    // Puts the creation date in position 0, which is why the article is looked for at index 1
    // below.
    ASSERT_EQ(kob::usAjoutDateCreationInit(&h_), 0);
    ASSERT_EQ(kob::ajouteConfig(&h_, stocke.data(), stocke.size()), 0);
    ASSERT_EQ(kob::ajouteConfig(&h_, c.nouveau.data(), c.nouveau.size()), 0);
    const std::vector<Octets> e = entrees(h_);
    // Two entries, the date and one article, show that a matching key never adds a second article,
    // whichever of the two is kept.
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[1], c.remplace ? c.nouveau : stocke);
  }
  // The pair on the stored side: a new article without it replaces only by its date.
  kob::usSupprimerTous(&h_);
  // The identified article is dated 2 January and the plain one 5 January, so the date alone is
  // enough to replace it.
  const Octets identifie = article_parc({{4, "Linux"}, {26, "20260102000000"}, {0xA1, "id"}, {0xA0, "2"}});
  const Octets plus_tard = article_parc({{4, "Linux"}, {26, "20260105000000"}});
  kob::usAjoutDateCreationInit(&h_);
  kob::ajouteConfig(&h_, identifie.data(), identifie.size());
  kob::ajouteConfig(&h_, plus_tard.data(), plus_tard.size());
  EXPECT_EQ(entrees(h_).back(), plus_tard);
  // Other key components: both stay, in insertion order.
  const Octets autre = article_parc({{4, "Autre"}, {26, "20200101000000"}});
  kob::ajouteConfig(&h_, autre.data(), autre.size());
  ASSERT_EQ(entrees(h_).size(), 3u);
  EXPECT_EQ(entrees(h_)[2], autre);
}

// The article's two values already take 5 + 14 bytes. With 120 bytes of extraction items that
// makes at least 139, more than a 128-byte record holds, so a second record is needed; with 100
// bytes one record is enough.
TEST_F(Historique, finishes_an_article_with_the_extraction_items) {
  struct Cas {
    const char* nom;
    std::size_t lg_extraction;
    std::size_t enregistrements;
  } const cas[] = {{"fits_in_the_last_record", 100, 1}, {"needs_a_type_b_record", 120, 2}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    kob::usSupprimerTous(&h_);
    kob::usAjoutDateCreationInit(&h_);
    const Octets a = article_parc({{4, "Linux"}, {26, "20260101000000"}});
    std::vector<kob::Enregistrement128> config(1);
    std::memcpy(config[0].data(), a.data(), 128);
    Octets extraction(c.lg_extraction, 0);
    extraction[0] = 9;
    // The length byte counts the value alone, without the identifier and the length byte
    // themselves: 120 bytes of item give 118.
    extraction[1] = static_cast<uint8_t>(c.lg_extraction - 2);
    std::memset(&extraction[2], 'v', c.lg_extraction - 2);
    ASSERT_EQ(kob::usAjouteNouvelleConfig(&h_, &config, extraction.data(), extraction.size()), 0);
    const std::vector<Octets> e = entrees(h_);
    ASSERT_EQ(e.size(), 2u);
    ASSERT_EQ(e[1].size(), 128 * c.enregistrements);
    std::vector<std::vector<std::string>> lignes;
    // The outside reader checks the stored bytes, so an error shared by the library's writer and
    // reader would still show up.
    EXPECT_EQ(kob::test::lire_articles(installation_->racine(), {e[1]}, &lignes), 0) << "CRC and layout";
    ASSERT_EQ(lignes.size(), 1u);
    // Three lines stand for components 4, 26 and 9; the extraction item must come last, after the
    // article's own components.
    ASSERT_EQ(lignes[0].size(), 3u);
    EXPECT_EQ(lignes[0][2].substr(0, 2), "9\t");
  }
}

// The batch field holds seven 128-byte records: H, the two records of a1, X, a2 twice and Y. Only
// H, X and Y may remain, 384 bytes in their original order, while the groups around the field are
// copied unchanged.
TEST_F(Historique, takes_the_articles_out_of_the_batch_into_the_history) {
  const Octets en_tete(128, 'H');
  const Octets a1 = article_parc({{4, "Linux"}, {26, "20260101000000"}}, 2);
  const Octets a2 = article_parc({{4, "Autre"}, {26, "20260101000000"}});
  Octets x(128, 'X'), y(128, 'Y');
  const Octets enregistrements = concat({en_tete, a1, x, a2, a2, y});
  kob::test::ZoneParc lot;
  lot.groupe(1).champ("avant").groupe(11).champ(std::string(enregistrements.begin(), enregistrements.end()))
      .champ("suite").groupe(12).champ("apres");
  ASSERT_TRUE(lot.ecrit());
  kob::test::ZoneParc attendu;
  const Octets gardes = concat({en_tete, x, y});
  attendu.groupe(1).champ("avant").groupe(11).champ(std::string(gardes.begin(), gardes.end())).champ("suite")
      .groupe(12).champ("apres");

  kob::usAjoutDateCreationInit(&h_);
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  // The descriptor points at bloc and taille, so parcourir_lot sets both through it. The block it
  // returns belongs to the caller, who releases it with kob::liberer before the descriptor is used
  // again.
  kob::ZData sortie{1, &bloc, &taille};
  const Octets extraction = {9, 3, '1', '.', '0'};
  ASSERT_EQ(kob::parcourir_lot(&sortie, lot.z(), &h_, extraction), 0);
  EXPECT_EQ(Octets(bloc, bloc + taille), attendu.octets())
      << "A and B records removed, the groups after the batch group copied";
  kob::liberer(bloc);
  const std::vector<Octets> e = entrees(h_);
  // The date and a1 make two entries. Had one of the adjacent a2 articles been taken in, there
  // would be three.
  ASSERT_EQ(e.size(), 2u) << "the articles back to back are both left out";
  // The 5-byte extraction item fits into the space left in a1's two records, so the size stays at
  // 256 bytes.
  EXPECT_EQ(e[1].size(), 256u);
  const uint8_t* v = nullptr;
  uint16_t lg = 0;
  EXPECT_EQ(kob::usGetComposantByID(e[1].data(), 256, 9, &v, &lg), 0) << "extraction items added";

  // Without a history the records only leave the batch; a truncated length is 0xFB04.
  ASSERT_EQ(kob::parcourir_lot(&sortie, lot.z(), nullptr, {}), 0);
  EXPECT_EQ(Octets(bloc, bloc + taille), attendu.octets());
  kob::liberer(bloc);
  Octets casse = lot.octets();
  casse.resize(casse.size() - 10);
  // This pointer refers to the buffer of casse, so it is taken after the resize and casse must not
  // change size before the call.
  uint8_t* pcasse = casse.data();
  uint64_t tcasse = casse.size();
  EXPECT_NE(kob::parcourir_lot(&sortie, kob::ZData{1, &pcasse, &tcasse}, &h_, {}), 0);
}

// The four requests build on one another: each one finds the history file, the clock and the purge
// flag as the previous step left them, so their order matters.
TEST_F(Historique, hands_the_history_to_a_batch_once_the_delay_has_run_out) {
  kob::EtatSuiviParc& e = kob::etat_suivi_parc();
  const Octets stocke = article_parc({{4, "Ancien"}, {26, "20200101000000"}});
  // A fixed time, 15 January 2027 at 08:00 UTC, makes the creation dates predictable. The file
  // starts with this very time as its creation date, so no delay has elapsed at the first request.
  g_horloge = 1'800'000'000;
  thelvane::plateforme::remplacer_horloge(&horloge_essai);
  const std::string creation = date_historique(g_horloge);
  thelvane::test::ecrire_fichier(fichier_historique(), creation + std::string(stocke.begin(), stocke.end()));
  const std::string adm_partage = installation_->racine() + "/Library/Application Support/calvenor/commun/adm/produits";
  thelvane::test::creer_dossiers(adm_partage);
  // Serves as a witness for the purge: it must survive the first batch and be gone after the
  // second.
  thelvane::test::ecrire_fichier(adm_partage + "/77.adm", "1.0\n");

  kob::test::ZoneParc lot;
  const Octets a1 = article_parc({{4, "Lot"}, {26, "20260101000000"}});
  const Octets recs = concat({Octets(128, 'H'), a1});
  lot.groupe(11).champ(std::string(recs.begin(), recs.end()));
  const uint8_t lecteur[] = {0xA0, 2, 'r', '1'};
  // Every call gets a fresh output zone and releases it, as only the returned history matters
  // here. The article block is left to the caller, who has to free it.
  const auto demander = [&](uint8_t** article_lot, uint32_t* lg) {
    uint8_t* bloc = nullptr;
    uint64_t taille = 0;
    kob::ZData sortie{1, &bloc, &taille};
    const kob::Statut s = kob::usSSP_DonneArticleConfigurationLot(lecteur, sizeof lecteur, 'R', &sortie, article_lot,
                                                                   lg, lot.z());
    kob::liberer(bloc);
    return s;
  };

  // Within the delay: nothing returned, the history file rewritten with the workstation's and
  // the batch's articles after the stored one.
  uint8_t* article_lot = nullptr;
  // Starts at a value other than zero, so the check for 0 proves that the call wrote the length.
  uint32_t lg = 99;
  ASSERT_EQ(demander(&article_lot, &lg), 0);
  EXPECT_EQ(lg, 0u);
  EXPECT_EQ(e.bPurgeHisto, 0);
  EXPECT_EQ(kob::usSSP_KOBTraitement(1), 0);
  // The file is still open and locked by this process at this point; it is closed before the
  // outside reader opens it.
  fermer();
  std::vector<std::string> l = lu();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], "date\t" + creation);
  // The three articles are the stored one, the workstation's and the batch's. Calling rfind with
  // position 0 tests for a prefix only.
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.rfind("article\t", 0) == 0; }), 3);
  EXPECT_TRUE(std::filesystem::exists(adm_partage + "/77.adm"));

  // Two years later: the whole history (without its date) goes to the batch, and after the batch
  // the file holds only a new creation date and the shared product's version files are deleted.
  g_horloge += 2 * 366 * 86400;
  ASSERT_EQ(demander(&article_lot, &lg), 0);
  ASSERT_NE(article_lot, nullptr);
  const std::string contenu = thelvane::test::lire_fichier(fichier_historique());
  // The first 12 bytes of the file are the creation date, which is not part of what the batch
  // receives.
  EXPECT_EQ(lg, contenu.size() - 12);
  EXPECT_EQ(std::memcmp(article_lot, contenu.data() + 12, lg), 0);
  kob::liberer(article_lot);
  // The request only raises the flag; the file is cut down to its date later, by
  // usSSP_KOBTraitement, which also clears the flag.
  EXPECT_EQ(e.bPurgeHisto, 1);
  EXPECT_EQ(kob::usSSP_KOBTraitement(1), 0);
  EXPECT_EQ(e.bPurgeHisto, 0);
  fermer();
  EXPECT_EQ(thelvane::test::lire_fichier(fichier_historique()), date_historique(g_horloge));
  EXPECT_FALSE(std::filesystem::exists(adm_partage + "/77.adm"));

  // Fleet tracking inactive: the records still leave the batch, nothing is returned and the file
  // stays as it was.
  e.bSSPActif = 0;
  // The delay has run out again, so only the inactive flag can explain why nothing is returned.
  // The date expected in the file is therefore the one written at the previous purge, 732 days
  // earlier.
  g_horloge += 2 * 366 * 86400;
  ASSERT_EQ(demander(&article_lot, &lg), 0);
  EXPECT_EQ(lg, 0u);
  fermer();
  EXPECT_EQ(thelvane::test::lire_fichier(fichier_historique()), date_historique(g_horloge - 2 * 366 * 86400));
  e.bSSPActif = 1;

  // Not initialised: 0xF600 and an empty output.
  const kob::Statut etat = e.usSSPEtatInitialisation;
  e.usSSPEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  EXPECT_EQ(demander(&article_lot, &lg), kob::KOB_ERR_NON_INITIALISE);
  // The state is shared by the whole suite, so the real status is put back for the tests that
  // follow.
  e.usSSPEtatInitialisation = etat;
}

TEST_F(Historique, reads_no_byte_outside_any_history_file) {
  const auto graines = thelvane::test::graines_du_dossier(GRAINES_HISTORIQUE);
  // Guards against a missing or emptied seed folder, with which the test would pass without
  // reading anything.
  ASSERT_GE(graines.size(), 7u);
  // The explicit length 6 keeps the leading zero byte, which would otherwise end the string at
  // once. The literal is split before AB because A and B are hexadecimal digits and would be taken
  // into the \xff escape.
  thelvane::test::exercer_graines_et_variantes(graines, 119, 3000, std::string("\0\x01\x80\xff" "AB", 6),
                                               [](const std::string& s) {
                                                 kob::test::exercer_lecture_historique(
                                                     reinterpret_cast<const uint8_t*>(s.data()), s.size());
                                               });
}

// With flags 0x01 the identity stays; with 0x11, which adds bit 0x10, the file, component 25 of
// the list and the flags are all cleared together.
TEST_F(Historique, drops_the_workstation_identity_once_sent_with_an_invoice) {
  kob::EtatSuiviParc& e = kob::etat_suivi_parc();
  const std::string identite = installation_->fichier("ident.pdt");
  for (const uint8_t drapeaux : {uint8_t{0x01}, uint8_t{0x11}}) {
    SCOPED_TRACE(static_cast<int>(drapeaux));
    // Both the file and the list component are set up anew on each pass, so the second one does
    // not depend on what the first left behind.
    thelvane::test::ecrire_fichier(identite, "uuid");
    ASSERT_EQ(kob::ajouter_composant_cle_liste(&kob::etat_magasin().listeInfoVersionSSP, "25", "uuid"), 0);
    e.ucIdentPoste = drapeaux;
    kob::SSP_KOBTraitementFacture(1);
    const bool envoye = drapeaux == 0x11;
    EXPECT_EQ(std::filesystem::exists(identite), !envoye);
    EXPECT_EQ(kob::test::composant("25") == "<absent>", envoye);
    EXPECT_EQ(e.ucIdentPoste, envoye ? 0 : drapeaux);
  }
  e.ucIdentPoste = 0;
}

}  // namespace
