// The readers and workstation versions that fleet tracking records, and the reader configuration
// article built from them, over the norm's tables (component-group rows of table 702: group 61
// the reader, its software's version appended, 69 its applications).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "services_attendus.h"
#include "suivi_parc/essai_parc.h"
#include "suivi_parc/zone_essai_parc.h"

namespace {

using kob::ListeElement;

using Items = std::vector<std::pair<int, std::string>>;

// Reads entries of one id byte, one length byte and the value: 97 07 followed by "1.40.14" gives
// {151, "1.40.14"}. An entry cut short by the end of the zone is dropped without error, and a zero
// length never dereferences the pointer.
Items items(const uint8_t* a, uint64_t lg) {
  Items v;
  // The header test comes first so that the length byte is read only when it lies inside the zone.
  // The step uses the same byte, so an entry with an empty value still advances by two.
  for (uint64_t p = 0; p + 2 <= lg && p + 2 + a[p + 1] <= lg; p += 2 + a[p + 1])
    v.emplace_back(a[p], std::string(reinterpret_cast<const char*>(a + p + 2), a[p + 1]));
  return v;
}

// Flattens the linked list under each entry whose key is cle into (key, value) pairs in list
// order. Entries with the same key are concatenated, so a duplicated record shows up as extra
// pairs; an unknown key gives an empty vector. A matching entry must have a non-null ppListeLiee.
std::vector<std::pair<std::string, std::string>> sous_entrees(ListeElement* liste, const std::string& cle) {
  std::vector<std::pair<std::string, std::string>> v;
  for (ListeElement* e = liste; e != nullptr; e = e->pSuivant) {
    const auto* c = e->pObjet->pCle;
    // Keys are compared over their stored length, so one key that merely begins with another does
    // not match.
    if (std::string(reinterpret_cast<const char*>(c->pucDonnees), c->usLongueur) != cle) continue;
    for (ListeElement* s = *e->pObjet->ppListeLiee; s != nullptr; s = s->pSuivant)
      v.emplace_back(std::string(reinterpret_cast<const char*>(s->pObjet->pCle->pucDonnees), s->pObjet->pCle->usLongueur),
                     std::string(reinterpret_cast<const char*>(s->pObjet->pValeur->pucDonnees),
                                 s->pObjet->pValeur->usLongueur));
  }
  return v;
}

// The library is started once for the whole suite, so its global state outlives each test. SetUp
// resets the reader configuration and the flag; a test that changes anything else has to put it
// back itself.
class LecteursParc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    lie_ = std::make_unique<kob::test::Lie>();
    installation_ = std::make_unique<kob::test::InstallationParc>();
    // The installation must exist first, since its korum() supplies the path given to the library.
    // Teardown runs in the reverse order, ending the library before the installation goes.
    ASSERT_EQ(KOB_InitLIB2(installation_->korum().c_str()), 0);
  }
  static void TearDownTestSuite() {
    KOB_TermLIB();
    installation_.reset();
    lie_.reset();
  }
  void SetUp() override {
    kob::usSPLibererConfig();
    // A test may end with this flag at 1, and the next article would then be suppressed.
    kob::etat_suivi_parc().bClefDejaUtilisee = 0;
  }

  struct Article {
    uint16_t statut = 0xFFFF;
    uint64_t taille = 0;
    Items items;
    bool alloue = false;
  };
  // Copies the items out before the buffer is freed; alloue keeps the one fact lost with the
  // pointer, whether a buffer was returned at all.
  static Article article(const char* nom, int lire, int versions, const kob::InfoLecteurPCSC& s) {
    Article a;
    uint8_t* octets = nullptr;
    a.statut = kob::usSPDonneArticleConfiguration(nom, lire, versions, &octets, &a.taille, s);
    a.alloue = octets != nullptr;
    if (octets != nullptr) a.items = items(octets, a.taille);
    kob::liberer(octets);
    return a;
  }
  // The second identifier and the model follow from ident1 and fabricant: an empty argument
  // empties its pair as well. Copies stop one byte short of each field, leaving the last byte as
  // the structure initialises it.
  static kob::InfoLecteurPCSC pcsc(const char* serie, const char* ident1, const char* fabricant) {
    kob::InfoLecteurPCSC s;
    std::memcpy(s.szNumSerie, serie, std::min(std::strlen(serie), sizeof s.szNumSerie - 1));
    std::strncpy(s.szIdent1, ident1, sizeof s.szIdent1 - 1);
    std::strncpy(s.szIdent2, *ident1 != '\0' ? "ident2" : "", sizeof s.szIdent2 - 1);
    std::strncpy(s.szFabricant, fabricant, sizeof s.szFabricant - 1);
    std::strncpy(s.szModele, *fabricant != '\0' ? "Modele X" : "", sizeof s.szModele - 1);
    return s;
  }

  static std::unique_ptr<kob::test::Lie> lie_;
  static std::unique_ptr<kob::test::InstallationParc> installation_;
};
std::unique_ptr<kob::test::Lie> LecteursParc::lie_;
std::unique_ptr<kob::test::InstallationParc> LecteursParc::installation_;

TEST_F(LecteursParc, lists_every_component_flat) {
  // A reference to the library's own pointer, so setting it to null empties the list the library
  // sees. The saved list returns at the end, after the test's own entries are deleted.
  ListeElement*& liste = kob::etat_magasin().listeInfoVersionSSP;
  ListeElement* sauvee = liste;
  liste = nullptr;
  uint8_t* octets = nullptr;
  uint32_t lg = 0;
  // Starts at a non-zero value so that the 0 expected below can only come from the call, even
  // though it returns 1.
  uint16_t nombre = 7;
  EXPECT_EQ(kob::usSSP_DonneComposants(&octets, &lg, &nombre), 1) << "an empty list";
  EXPECT_EQ(nombre, 0);
  ASSERT_EQ(kob::ajouter_composant_cle_liste(&liste, "151", "1.40.14"), 0);
  ASSERT_EQ(kob::usSSP_DonneComposants(&octets, &lg, &nombre), 0);
  ASSERT_EQ(lg, 9u);
  EXPECT_EQ(nombre, 1);
  // Id 151 is 0x97 and "1.40.14" has 7 characters, hence 2 + 7 = 9 bytes.
  const uint8_t attendu[] = {0x97, 0x07, '1', '.', '4', '0', '.', '1', '4'};
  EXPECT_EQ(std::memcmp(octets, attendu, sizeof attendu), 0);
  kob::liberer(octets);
  kob::usSupprimerTous(&liste);
  liste = sauvee;
}

// The rows share one state and their order matters: "then_again" obtains its article only because
// the call in "already_reported" cleared the flag. Every row expects status 0, so the absence of
// an article shows only in the length.
TEST_F(LecteursParc, gives_an_invoice_article_unless_off_or_already_reported) {
  kob::EtatSuiviParc& e = kob::etat_suivi_parc();
  struct Cas {
    const char* nom;
    uint8_t actif;
    kob::Statut etat_tables;
    uint8_t deja_utilisee;
    bool article;
  } const cas[] = {
      {"inactive", 0, 0, 0, false},
      {"tables_freed", 1, kob::KOB_ERR_NON_INITIALISE, 0, false},
      {"already_reported", 1, 0, 1, false},
      {"then_again", 1, 0, 0, true},
  };
  const kob::Statut etat = e.usSSPEtatInitialisation;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    e.bSSPActif = c.actif;
    e.usSSPEtatInitialisation = c.etat_tables;
    // Only ever sets the flag; clearing it here would hide whether the call does so.
    if (c.deja_utilisee != 0) e.bClefDejaUtilisee = 1;
    uint8_t* enreg = nullptr;
    uint32_t lg = 99;
    const uint8_t item[] = {0xA0, 2, 'n', 'o'};
    EXPECT_EQ(kob::usSSP_DonneArticleConfiguration(item, sizeof item, &enreg, &lg), 0);
    EXPECT_EQ(lg != 0, c.article);
    if (c.article) {
      ASSERT_NE(enreg, nullptr);
      EXPECT_EQ(enreg[0], 'A');
      EXPECT_EQ(lg % 128, 0u);
    }
    EXPECT_EQ(e.bClefDejaUtilisee, 0) << "one article only is suppressed";
    kob::liberer(enreg);
  }
  // Later tests need tracking switched on and the tables' state restored.
  e.bSSPActif = 1;
  e.usSSPEtatInitialisation = etat;
}

TEST_F(LecteursParc, builds_the_reader_article_of_each_kind_of_reader) {
  // The eCPS row passes serial "00" yet expects twenty zeros, and its maker is left out of the
  // items. With lire at 0, items 13 to 16 give way to the two identifiers. The last row succeeds
  // without allocating anything.
  const std::string zeros(20, '0');
  struct Cas {
    const char* nom;
    const char* lecteur;
    int lire, versions;
    kob::InfoLecteurPCSC s;
    Items attendus;
  } const cas[] = {
      {"ecps", "eCPS", 1, 0, pcsc("00", "", "Fab"),
       {{13, "eCPS"}, {14, "eCPS-FFFF"}, {15, zeros}, {16, "0000"}}},
      {"pcsc_with_identification", "Lecteur 1", 1, 0, pcsc("0123456789ABCDEF0123", "ident1", "Fab"),
       {{13, "PCSC"}, {14, "PCSC-FFFF"}, {15, "0123456789ABCDEF0123"}, {16, "0000"}, {0xA2, "Fab"},
        {0xA3, "Modele X"}}},
      {"pcsc_without_reading", "Lecteur 1", 0, 0, pcsc("0123456789ABCDEF0123", "ident1", "Fab"),
       {{0xA2, "Fab"}, {0xA3, "Modele X"}, {0xA0, "ident1"}, {0xA1, "ident2"}}},
      {"nothing", "", 1, 0, pcsc("", "", ""), {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const Article a = article(c.lecteur, c.lire, c.versions, c.s);
    EXPECT_EQ(a.statut, 0);
    EXPECT_EQ(a.items, c.attendus);
    EXPECT_EQ(a.alloue, !c.attendus.empty());
  }
  // These lists are filled by the calls in the loop, so the checks must follow it.
  EXPECT_EQ(sous_entrees(kob::listes_lecteurs_parc().listeInfoLectPCSC, zeros).size(), 4u);
  EXPECT_EQ(sous_entrees(kob::listes_lecteurs_parc().listeInfosOrbiles, "0123456789ABCDEF0123ident1").size(), 4u)
      << "the patient-card reader's key carries the identification";
}

// A repeated reader is not an error: both calls return 0 and only the two flags swap. The first
// call counts as new thanks to SetUp, as the preceding test uses the same serial and identifier.
TEST_F(LecteursParc, a_reader_seen_again_sets_the_already_known_flag) {
  const kob::InfoLecteurPCSC s = pcsc("0123456789ABCDEF0123", "ident1", "");
  EXPECT_EQ(article("Lecteur 1", 1, 0, s).statut, 0);
  EXPECT_EQ(kob::lecteurs_suivi_parc().bLecteurAjoute, 1);
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 0);
  EXPECT_EQ(article("Lecteur 1", 1, 0, s).statut, 0);
  EXPECT_EQ(kob::lecteurs_suivi_parc().bLecteurAjoute, 0);
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 1);
}

TEST_F(LecteursParc, records_a_reader_from_its_configuration_zone) {
  kob::test::ZoneParc z;
  z.groupe(61).champ("TLA 3").champ("x").champ("42").champ("01").champ("4").champ("y").champ("0300").champ("Noyau")
      .champ("0104").champ("").champ("").champ("SupDC").champ("0207");
  // Group 69: 2 repetitions of (number, name) after the count: three values, the second skipped
  // by its condition; the partial read keeps 2 characters from offset 1.
  z.groupe(69).champ("2").champ("v1.10").champ("TLA").champ("v2.20").champ("XYZ").champ("v3.30").champ("TLA");
  ASSERT_TRUE(z.ecrit());
  const char* nom = "TRELM1";
  EXPECT_EQ(kob::usSPUpdateEtatConfigLecteur(nom, "1"), 1) << "no record yet";
  ASSERT_EQ(kob::usSPAjouterInfoLecteur(nom, 1, z.z()), 0);
  using Paires = std::vector<std::pair<std::string, std::string>>;
  // Values are picked by field position: the first field of group 61 becomes item 30, the third
  // item 1, the seventh item 34. Item 33 appears twice, once for each "TLA" repetition, the later
  // one first.
  EXPECT_EQ(sous_entrees(kob::lecteurs_suivi_parc().listeInfoLecteur, nom),
            (Paires{{"1", "42"}, {"30", "TLA 3"}, {"31", "0104"}, {"32", "0207"}, {"33", "v3.30"}, {"33", "v1.10"},
                    {"34", "0300"}}));
  uint8_t a_jour = 0;
  EXPECT_EQ(kob::usEstEtatConfigLecteurAJour(nom, &a_jour, nullptr), 0);
  EXPECT_EQ(a_jour, 1);

  // Partial values: the row's offset and length, cut to the field (offset 1, length 2 of "v1.10";
  // the 4 bytes asked of "TLA 3" from offset 0).
  ASSERT_EQ(kob::usSPMajInfoLecteur(nom, 1, 1, z.z()), 0);
  const Paires apres = sous_entrees(kob::lecteurs_suivi_parc().listeInfoLecteur, nom);
  // The count is 1 because the other version, "v3.30", is cut to "3.".
  EXPECT_EQ(std::count(apres.begin(), apres.end(), std::make_pair(std::string("33"), std::string("1."))), 1);
  EXPECT_EQ(std::count(apres.begin(), apres.end(), std::make_pair(std::string("30"), std::string("TLA "))), 1);

  // Marked to be read again, the reader's article reads it again; up to date, its components are
  // returned as they are.
  EXPECT_EQ(kob::usSPUpdateEtatConfigLecteur(nom, "1"), 0);
  EXPECT_EQ(kob::usEstEtatConfigLecteurAJour(nom, &a_jour, nullptr), 0);
  EXPECT_EQ(a_jour, 0);
  // Marks the record up to date again, so that the article below takes the stored components. The
  // PC/SC data is empty, so every item must come from that record, which is why the sizes match.
  EXPECT_EQ(kob::usSPUpdateEtatConfigLecteur(nom, "0"), 0);
  const Article a = article(nom, 1, 0, pcsc("", "", ""));
  EXPECT_EQ(a.statut, 0);
  EXPECT_EQ(a.items.size(), apres.size());
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 1);

  // A new reading replaces the record and its components.
  kob::test::ZoneParc z2;
  z2.groupe(61).champ("PCSC");
  ASSERT_EQ(kob::usSPAjouterInfoLecteur(nom, 1, z2.z()), 0);
  // Fields missing from the new zone leave no item, and none of the earlier components survives.
  EXPECT_EQ(sous_entrees(kob::lecteurs_suivi_parc().listeInfoLecteur, nom), (Paires{{"30", "PCSC"}}));
}

TEST_F(LecteursParc, keeps_workstation_versions_and_the_approval_number) {
  kob::test::ZoneParc z;
  z.groupe(61).champ("M").champ("").champ("1.2.3").champ("").champ("").champ("").champ("AB");
  ASSERT_TRUE(z.ecrit());
  EXPECT_EQ(kob::usSPMajInfoComposant(z.z()), 0);
  // The same zone is applied twice to tell the two rules apart: "1.2.3" stays single while "AB"
  // becomes "ABAB". Empty fields add no item.
  EXPECT_EQ(kob::usSPMajInfoComposant(z.z()), 0);
  EXPECT_EQ(kob::usSPMajNumAgreement("6", "AGREMENT0001"), 0);
  EXPECT_EQ(kob::usSPMajNumAgreement("6", "AGREMENT0002"), 0);
  // No reader name, no reading and empty PC/SC data, so the article holds workstation values
  // alone.
  const Article a = article("", 0, 1, pcsc("", "", ""));
  EXPECT_EQ(a.items, (Items{{1, "1.2.3"}, {30, "M"}, {34, "ABAB"}, {6, "AGREMENT0002"}}))
      << "the serial number replaces, the software's version appends, the second approval number replaces the first";
}

}  // namespace
