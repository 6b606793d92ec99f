// Files of batches end to end, on what the system itself sends: the built kobosx, bound by name as
// the application binds it and started with KOB_InitLIB2 on an installation of the test norm
// (its tables, dictionary and business scripts), formats invoices, puts them in one batch and
// that batch in a file; tools/arl then writes the receiving centre's return for the batch and
// KOB_TraduireARL reads it back. Batches of every size up to 20 records, from one invoice or
// several, those of a multiple of 256 bytes among them, each form their file, asked as the
// workstation asks it. The workstation's batch request forms its batch, closed for the CPS card's
// signature.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "essai_kobosx_norme.h"

namespace {

using kob::norme::ajouter_groupe;
using kob::norme::groupes;
using kob::norme::Octets;
using kob::norme::texte;
using FormaterFichier_t = uint16_t (*)(const uint8_t*, uint64_t, uint8_t**, uint64_t*);

constexpr const char* PROFESSIONNEL = "123456789";
constexpr std::size_t LG_B2 = 128;

class FichierNorme : public kob::test::KobosxNorme {
 protected:
  static Octets facture(const std::string& numero, int actes) {
    return KobosxNorme::facture(PROFESSIONNEL, numero, "20261214", actes);
  }

  // The file of that batch as the workstation asks it, for a destination of regime 01 without a
  // destination type of its own (the batch's byte volume in group 12): its status and zone.
  static uint16_t fichier(const std::vector<Octets>& groupe_lot, Octets* sortie_fichier) {
    return formater(demande(false, groupe_lot.at(0).size()), sortie_fichier);
  }

  // The workstation's request for a file of FSE batches, or of DRE batches (`dre`: the same groups
  // plus 80, group 92 of the first four fields), of `volume` bytes of batches, `lots` announced,
  // from emitter number `emetteur`.
  static Octets demande(bool dre, std::size_t volume, const std::string& lots = "1",
                        const std::string& emetteur = "00000" + std::string(PROFESSIONNEL)) {
    const uint16_t plus = dre ? 80 : 0;
    std::vector<Octets> donnees = {texte("202612140000"), texte(dre ? "CTR002" : "XXR001"), texte(lots),
                                   texte(std::to_string(volume))};
    if (!dre) {
      donnees.push_back(texte("TR"));
      donnees.push_back({});
      donnees.push_back(texte("00000001751751"));
    }
    Octets entree;
    ajouter_groupe(entree, 10 + plus, {texte("                  DU")});
    ajouter_groupe(entree, 12 + plus, donnees);
    ajouter_groupe(entree, 14 + plus, {texte("TP"), texte(emetteur), {}});
    return entree;
  }

  static uint16_t formater(const Octets& entree, Octets* sortie_fichier) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    const uint16_t s = kob_->lier<FormaterFichier_t>("KOB_FormaterFichier")(entree.data(), entree.size(),
                                                                           &sortie, &taille);
    if (sortie != nullptr) *sortie_fichier = kob_->prendre(sortie, taille);
    return s;
  }

  // tools/arl's return for the batch zone with those options, translated back: its status, its
  // groups 31 one line each.
  static uint16_t retour_traduit(const Octets& zone_lot, const std::string& options,
                                 std::vector<std::string>* lignes) {
    const std::string chemin_lot = *racine_ / "lot.zone";
    thelvane::test::ecrire_fichier(chemin_lot, std::string(zone_lot.begin(), zone_lot.end()));
    std::string retour, journal;
    EXPECT_EQ(ecrire_retour(chemin_lot, options, &retour, &journal), 0) << journal;
    return traduire(retour, lignes);
  }
};

// An invoice of the norm holds four records and one per act beyond the first; a batch adds its
// header and trailer records. The cases run the batch's records field through every size from
// the smallest batch to 20 records, from one invoice or several: those of 6, 8, 10, 12... records
// fill a multiple of 256 bytes. Each file's trailer record (group 21, type 999) counts the batch's
// records plus 2, its header record (group 20, type 000) takes the regime's destination type and
// the emitter; the centre's return for the batch, its last invoice
// rejected then the batch accepted, reads back that invoice's number and the batch. The cases
// run in three slices of the list (every third case), each a test of its own, side by side.
class FichierNormeTailles : public FichierNorme, public ::testing::WithParamInterface<int> {};

TEST_P(FichierNormeTailles, batches_of_every_size_form_their_file_and_their_return_reads_back) {
  const std::string ACCEPTE =
      "||202612140000|2|00000123456789|CPAM0100000001|1|202612140000|||LOT ACCEPTE|";
  const std::vector<std::vector<int>> tous = {
      {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}, {13}, {14}, {15},
      {1, 1}, {1, 2}, {2, 2}, {1, 5}, {3, 4}, {1, 1, 1}, {2, 1, 3}, {1, 1, 1, 1}, {3, 1, 1, 1}};
  std::vector<std::vector<int>> cas;
  for (std::size_t n = static_cast<std::size_t>(GetParam()); n < tous.size(); n += 3)
    cas.push_back(tous[n]);
  for (const std::vector<int>& actes : cas) {
    std::string nom;
    for (int a : actes) nom += std::to_string(a) + " act(s) ";
    SCOPED_TRACE("invoices of " + nom);
    Octets enregistrements;
    std::size_t attendus = 2;
    std::string derniere;
    for (std::size_t i = 0; i < actes.size(); ++i) {
      derniere = "98765432" + std::to_string(i);
      const Octets f = facture(derniere, actes[i]);
      enregistrements.insert(enregistrements.end(), f.begin(), f.end());
      attendus += 3 + static_cast<std::size_t>(actes[i]);
    }
    const Octets zone_lot = lot(PROFESSIONNEL, enregistrements);
    ASSERT_FALSE(zone_lot.empty());
    const std::vector<Octets> groupe_lot = groupes(zone_lot).at({11, 1});
    ASSERT_EQ(groupe_lot.at(0).size(), attendus * LG_B2);
    ASSERT_LE(attendus, 20u);

    Octets forme;
    ASSERT_EQ(fichier(groupe_lot, &forme), 0) << attendus << " records";
    const auto g = groupes(forme);
    const Octets& tete = g.at({20, 1}).at(0);
    ASSERT_EQ(tete.size(), LG_B2);
    EXPECT_EQ(std::string(tete.begin(), tete.end()),
              "000CPTP00000" + std::string(PROFESSIONNEL) + "XXR001" "202612140000" "TR" "00000001751751" +
                  std::string(37 + 36, ' '));
    const Octets& queue = g.at({21, 1}).at(0);
    ASSERT_EQ(queue.size(), LG_B2);
    char compte[16];
    std::snprintf(compte, sizeof compte, "%09zu", attendus + 2);
    EXPECT_EQ(std::string(queue.begin(), queue.begin() + 3), "999");
    EXPECT_EQ(std::string(queue.begin() + 3, queue.end() - 9), std::string(LG_B2 - 12, '0'));
    EXPECT_EQ(std::string(queue.end() - 9, queue.end()), compte);

    std::vector<std::string> lignes;
    EXPECT_EQ(retour_traduit(zone_lot,
                             "--issue facture:2004:" + std::to_string(actes.size()) + " --issue accepte",
                             &lignes),
              0);
    EXPECT_EQ(lignes, (std::vector<std::string>{"||202612140000|2|00000123456789|CPAM0100000001|1|"
                                                "202612140000|9|2004|" + derniere + " FACTURE REJETEE|",
                                                ACCEPTE}));
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, FichierNormeTailles, ::testing::Range(0, 3));

// The workstation's batch request (its practitioner in group 7, the batch's data in group 8, the
// grouping key in group 6, the invoices' records in group 9) forms a batch whose records close
// with the type-6 record the CPS card's signature fills: the practitioner's billing number and
// key at offsets 1 and 87, the batch number at 10, the flux type at 54 (the grouping key's 24th
// character when it says test or demonstration, else real), the agreement number at 60, byte 127
// a space; beside them the grouping key (group 10) and the batch's data (group 13), whose
// destination number the key's scheme, fund and centre give.
TEST_F(FichierNorme, the_workstations_batch_request_closes_its_records_with_the_type_6_record) {
  Octets enregistrements = facture("987654320", 1);
  const Octets seconde = facture("987654321", 2);
  enregistrements.insert(enregistrements.end(), seconde.begin(), seconde.end());
  ASSERT_EQ(enregistrements.size(), 9 * LG_B2);
  const std::string blanc(40, ' ');
  // The key's scheme, fund and centre at offset 9 give the destination (the centre's last three
  // digits); a key naming none gives the catch-all fund of the general scheme.
  struct Cas {
    char lettre, flux;
    std::string organisme, destination;
  };
  for (const Cas& c : std::vector<Cas>{{' ', 'R', "", "00000001xxx000"},
                                       {'T', 'T', "017510751", "00000001751751"},
                                       {'D', 'D', "023451234", "00000002345234"},
                                       {'X', 'R', "", "00000001xxx000"}}) {
    const char lettre = c.lettre, flux = c.flux;
    SCOPED_TRACE(std::string("key letter ") + lettre + " fund " + c.organisme);
    std::string cle = blanc;
    cle.replace(9, c.organisme.size(), c.organisme);
    cle[18] = 'D';
    cle[19] = 'U';
    cle[23] = lettre;
    Octets entree;
    ajouter_groupe(entree, 7, {texte("75112345"), texte("2")});
    ajouter_groupe(entree, 8, {texte("AGR000000042"), texte("75112345"), texte("2"),
                               texte("\xC9lodie d'Arc-M\xE9nard"), texte("1"), texte("TP"),
                               texte("00000751123452"), texte("202612140000"), texte("004"),
                               texte("2")});
    ajouter_groupe(entree, 6, {texte(cle)});
    ajouter_groupe(entree, 9, {enregistrements});
    const Octets forme = lot_forme(entree);
    ASSERT_FALSE(forme.empty());
    const auto g = groupes(forme);
    EXPECT_EQ(g.at({10, 1}).at(0), texte(cle));
    EXPECT_EQ(g.at({13, 1}), (std::vector<Octets>{texte("0002"), texte("0000000009"),
                                                    texte("ELODIE D ARC MENARD        "),
                                                    texte(c.destination), texte("75112345"),
                                                    texte("TP"), texte("AGR000000042")}));
    const Octets& lot = g.at({11, 1}).at(0);
    ASSERT_EQ(lot.size(), 11 * LG_B2);
    EXPECT_EQ(std::string(lot.begin(), lot.begin() + 10), "0751123452");
    EXPECT_TRUE(std::equal(enregistrements.begin(), enregistrements.end(), lot.begin() + LG_B2));
    const std::string cloture(lot.end() - LG_B2, lot.end());
    EXPECT_EQ(cloture.substr(0, 13), "6751123452004");
    EXPECT_EQ(cloture[54], flux);
    EXPECT_EQ(cloture.substr(60, 12), "AGR000000042");
    EXPECT_EQ(cloture.substr(87, 9), "751123452");
    EXPECT_EQ(cloture[127], ' ') << "not yet signed";
    EXPECT_EQ(g.at({11, 1}).at(1).size(), 32u) << "the seal";
  }
}

// The workstation's request for a batch of DRE, its groups those of a batch of FSE plus 80 (87,
// 88, 86 the DRE grouping key, 89): the batch of DRE formats into group 91, closed by the same
// type-6 record (the flux type from the key's 58th character), beside the grouping key (90) and
// the batch's data (93), whose address is the complementary insurer's number the key carries at
// its head, in its local part, and the norm's domain; a key naming no insurer addresses "dre".
TEST_F(FichierNorme, the_workstations_request_for_a_batch_of_dre_forms_it_in_group_91) {
  Octets enregistrements = facture("987654320", 1);
  const Octets seconde = facture("987654321", 2);
  enregistrements.insert(enregistrements.end(), seconde.begin(), seconde.end());
  struct Cas {
    std::string organisme;
    char lettre, flux;
    std::string adresse;
  };
  for (const Cas& c : std::vector<Cas>{{"1234567890", 'T', 'T', "1234567890"}, {"", ' ', 'R', "dre"}}) {
    SCOPED_TRACE("insurer " + c.organisme);
    std::string cle(71, ' ');
    cle.replace(0, c.organisme.size(), c.organisme);
    cle[40] = 'D';
    cle[57] = c.lettre;
    Octets entree;
    ajouter_groupe(entree, 87, {texte("75112345"), texte("2")});
    ajouter_groupe(entree, 88, {texte("AGR000000042"), texte("75112345"), texte("2"), texte("Dupont"), texte("1"),
                                texte("TP"), texte("00000751123452"), texte("202612140000"), texte("AAB"),
                                texte("2")});
    ajouter_groupe(entree, 86, {texte(cle)});
    ajouter_groupe(entree, 89, {enregistrements});
    const Octets forme = lot_forme(entree);
    ASSERT_FALSE(forme.empty());
    const auto g = groupes(forme);
    EXPECT_EQ(g.count({11, 1}) + g.count({13, 1}) + g.count({10, 1}), 0u) << "nothing of a batch of FSE";
    EXPECT_EQ(g.at({90, 1}).at(0), texte(cle));
    EXPECT_EQ(g.at({93, 1}), (std::vector<Octets>{texte("0002"), texte("0000000009"),
                                                    texte("DUPONT                     "), texte(c.adresse),
                                                    texte("amc.norme-thelvane.test"), texte("TP"),
                                                    texte("AGR000000042")}));
    const Octets& lot = g.at({91, 1}).at(0);
    ASSERT_EQ(lot.size(), 11 * LG_B2);
    EXPECT_EQ(std::string(lot.begin(), lot.begin() + 10), "0751123452");
    EXPECT_EQ(lot[36], 'D') << "the batch type in its header record";
    EXPECT_TRUE(std::equal(enregistrements.begin(), enregistrements.end(), lot.begin() + LG_B2));
    const std::string cloture(lot.end() - LG_B2, lot.end());
    EXPECT_EQ(cloture.substr(0, 13), "6751123452AAB");
    EXPECT_EQ(cloture[54], c.flux);
    EXPECT_EQ(cloture.substr(60, 12), "AGR000000042");
    EXPECT_EQ(cloture[127], ' ') << "not yet signed";
    EXPECT_EQ(g.at({91, 1}).at(1).size(), 32u) << "the seal";
  }
}

// A file of DRE batches as the workstation asks it: the same head and tail records in groups 25
// and 26, the head without destination type, application nor destination number.
TEST_F(FichierNorme, a_file_of_dre_batches_forms_its_head_and_tail) {
  Octets forme;
  ASSERT_EQ(formater(demande(true, 7 * LG_B2), &forme), 0);
  const auto g = groupes(forme);
  EXPECT_EQ(g.count({20, 1}) + g.count({21, 1}), 0u);
  const Octets& tete = g.at({25, 1}).at(0);
  EXPECT_EQ(std::string(tete.begin(), tete.end()), "000TP00000" + std::string(PROFESSIONNEL) +
                                                       "CTR002" "202612140000" + std::string(37 + 54, ' '));
  const Octets& queue = g.at({26, 1}).at(0);
  EXPECT_EQ(std::string(queue.begin(), queue.end()), "999" + std::string(LG_B2 - 3 - 9, '0') + "000000009");
}

// The norm's checks of a file request of either kind: the emitter number padded with "0" to 14
// characters, its last nine the whole number (read at offset 5 for 9 bytes: a number that ends
// before has no such portion, and the file is refused); 1 to 99 batches.
TEST_F(FichierNorme, the_emitter_number_and_the_batch_count_are_checked) {
  const std::string numero = "00000" + std::string(PROFESSIONNEL);
  struct Cas {
    const char* nom;
    std::string lots, emetteur;
    uint16_t statut;
  } const cas[] = {
      {"padded", "1", numero, 0},
      {"99 batches", "99", numero, 0},
      {"no batch", "0", numero, 0xE200},
      {"100 batches", "100", numero, 0xE200},
      {"one character short", "1", numero.substr(1), 0xFFFF},
      {"not padded", "1", PROFESSIONNEL, 0xFFFF},
      {"padded on the right", "1", std::string(PROFESSIONNEL) + "00000", 0xFC01},
  };
  for (const bool dre : {false, true}) {
    for (const Cas& c : cas) {
      SCOPED_TRACE(std::string(c.nom) + (dre ? " (DRE)" : " (FSE)"));
      Octets forme;
      EXPECT_EQ(formater(demande(dre, 7 * LG_B2, c.lots, c.emetteur), &forme), c.statut);
    }
  }
}

}  // namespace
