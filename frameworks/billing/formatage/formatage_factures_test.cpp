// The invoice formatting over the norm's tables, its dictionary and the formatting scripts of
// fixtures/scripts/kobosx: the parts built as groups 150 and 160, their securing by mode, the
// status of each argument and script case, and the field replacement.
#include "formatage_factures.h"

#include "allocation_kob.h"
#include "essai_formatage.h"
#include "zone_memoire.h"

namespace {

using kob::test::champ_de;
using kob::test::concat;
using kob::test::groupe;
using kob::test::hexa;
using kob::test::hmac_openssl;
using kob::test::lire_champ;
using kob::test::octets;
using kob::test::Octets;
using kob::test::texte;
using kob::test::types_b2;
using namespace kob::test;

// A physician's invoice of the norm, with `actes` acts.
Octets facture(int actes = 0, const std::string& convention = "1") {
  Octets z = concat({groupe(101, {octets("123456789"), octets("DURAND"), octets("")}),
                     groupe(102, {octets(convention), octets("01")}),
                     groupe(110, {octets("1234567890123"), octets("MARTIN"), octets("19800101")}),
                     groupe(120, {octets("987654321"), octets("20261214"), octets("1")})});
  for (int i = 0; i < actes; ++i)
    z = concat({z, groupe(130, {octets("C" + std::to_string(i)), octets("2500"), octets("")})});
  return z;
}

struct Resultat {
  uint16_t statut;
  Octets sortie;
  bool sortie_nulle;
};

class FormatageFactures : public Formatage {
 protected:
  Resultat formater(char type, char mode, char flux, const Octets& entree) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 99;
    const uint16_t s = KOB_FormaterFactures(type, mode, flux, entree.data(), entree.size(), &sortie, &taille);
    Resultat r{s, sortie != nullptr ? Octets(sortie, sortie + taille) : Octets{}, sortie == nullptr};
    if (sortie != nullptr) KOB_LibererZoneMem(sortie);
    else EXPECT_EQ(taille, 0u);
    return r;
  }
};

TEST_F(FormatageFactures, builds_a_three_record_fse_sealed_in_mode_0) {
  const Resultat r = formater('1', '0', ' ', facture());
  ASSERT_EQ(r.statut, 0);
  Octets vide;
  EXPECT_FALSE(lire_champ(r.sortie, 160, 1, 1, &vide)) << "no DRE asked";
  const Octets crl = champ_de(r.sortie, 150, 1);
  ASSERT_EQ(crl.size(), 40u);
  EXPECT_EQ(crl[18], '0');
  const Octets fse = champ_de(r.sortie, 150, 2);
  ASSERT_EQ(fse.size(), 3 * 128u);
  EXPECT_EQ(types_b2(fse), (std::vector<std::string>{"2A", "1A", "5A"}));
  EXPECT_EQ(texte(fse, 11, 13), "1234567890123");     // the beneficiary
  EXPECT_EQ(texte(fse, 37, 7), "MARTIN ");
  EXPECT_EQ(texte(fse, 67, 6), "123456");              // the skeleton text, from its third character
  EXPECT_EQ(texte(fse, 128 + 11, 9), "987654321");     // the invoice number
  EXPECT_EQ(fse[383], '1') << "KOB_MajFact completed part 1";
  EXPECT_EQ(fse[36], ' ') << "no flux type in mode 0";
  // Field 3: the invoice HMAC of field 2 under the integrity key, as openssl computes it.
  const Octets hmac = champ_de(r.sortie, 150, 3);
  ASSERT_EQ(hmac.size(), 32u);
  EXPECT_EQ(hexa(hmac.data(), hmac.size()), hmac_openssl(fse, CLE_DEFAUT));
  EXPECT_TRUE(champ_de(r.sortie, 150, 4).empty());
  // The controls' step 1, then the skeleton, got the mode and the type as numbers.
  EXPECT_EQ(lu(0), 0);
  EXPECT_EQ(lu(1), 1);
  EXPECT_EQ(lu(2), 0) << "family";
  EXPECT_EQ(lu(3), '1');
  EXPECT_EQ(lu(4), 0) << "mode 0";
}

TEST_F(FormatageFactures, builds_the_dre_and_both_parts_with_their_acts) {
  const Resultat dre = formater('2', '0', ' ', facture());
  ASSERT_EQ(dre.statut, 0);
  Octets vide;
  EXPECT_FALSE(lire_champ(dre.sortie, 150, 1, 1, &vide));
  EXPECT_EQ(champ_de(dre.sortie, 160, 1).size(), 71u);
  const Octets enr = champ_de(dre.sortie, 160, 2);
  EXPECT_EQ(types_b2(enr), (std::vector<std::string>{"2A", "3A", "1A", "5A"}));
  EXPECT_EQ(texte(enr, 128 + 1, 9), "123456789") << "the practitioner in the DRE";
  EXPECT_EQ(enr.back(), '2');
  EXPECT_EQ(hexa(champ_de(dre.sortie, 160, 3).data(), 32), hmac_openssl(enr, CLE_DEFAUT));

  const Resultat les_deux = formater('3', '0', ' ', facture(2));
  ASSERT_EQ(les_deux.statut, 0);
  const Octets fse = champ_de(les_deux.sortie, 150, 2);
  EXPECT_EQ(types_b2(fse), (std::vector<std::string>{"2A", "1A", "4A", "4A", "5A"}));
  EXPECT_EQ(texte(fse, 2 * 128 + 11, 5), "C0   ");
  EXPECT_EQ(texte(fse, 3 * 128 + 16, 8), "00002500");
  EXPECT_EQ(texte(fse, 3 * 128 + 119, 2), "02") << "act sequence counter";
  EXPECT_EQ(types_b2(champ_de(les_deux.sortie, 160, 2)),
            (std::vector<std::string>{"2A", "3A", "1A", "4A", "4A", "5A"}));
}

// Modes 1, 3 and 5: the replacement's copy, with the flux type at byte 36 of its first record,
// takes the place of field 2 and is sealed; mode 2 adds nothing to the group.
TEST_F(FormatageFactures, secures_by_mode_with_the_flux_type) {
  for (const auto& [mode, flux] : std::vector<std::pair<char, char>>{{'1', 'D'}, {'3', 'R'}, {'5', 'T'}}) {
    SCOPED_TRACE(std::string(1, mode) + flux);
    regler(0, 0);
    const Resultat r = formater('1', mode, flux, facture());
    ASSERT_EQ(r.statut, 0);
    const Octets fse = champ_de(r.sortie, 150, 2);
    ASSERT_EQ(fse.size(), 384u);
    EXPECT_EQ(fse[36], flux);
    EXPECT_EQ(fse[127], 'R') << "the replacement's copy is in place";
    EXPECT_EQ(hexa(champ_de(r.sortie, 150, 3).data(), 32), hmac_openssl(fse, CLE_DEFAUT));
    // The certification got: mode, part, type, caller 1, the flux, 9 characters of the
    // replacement's text and the low byte of its number, 0.
    // What the scripts recorded: step 1 (2 values), the skeleton (4), the part update (4), the
    // replacement (4), then the certification.
    const int certif = 2 + 4 + 4 + 4;
    EXPECT_EQ(lu(certif), mode - '0');
    EXPECT_EQ(lu(certif + 1), 1);
    EXPECT_EQ(lu(certif + 2), '1');
    EXPECT_EQ(lu(certif + 3), 1);
    EXPECT_EQ(lu(certif + 6), 0x07);
    EXPECT_EQ(lu(certif + 7), 0);
  }
  const Resultat deux = formater('1', '2', ' ', facture());
  ASSERT_EQ(deux.statut, 0);
  Octets v;
  EXPECT_FALSE(lire_champ(deux.sortie, 150, 1, 3, &v)) << "mode 2 adds no field";
  EXPECT_EQ(champ_de(deux.sortie, 150, 2)[36], ' ');
}

TEST_F(FormatageFactures, gives_the_status_of_each_argument_case) {
  const Octets f = facture();
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  struct Cas {
    const char* nom;
    char type, mode, flux;
    const uint8_t* entree;
    uint64_t taille;
    bool sans_sortie, sans_taille;
    uint16_t statut;
  } const cas[] = {
      {"null output", '1', '0', ' ', f.data(), f.size(), true, false, 0xF800},
      {"null output size", '1', '0', ' ', f.data(), f.size(), false, true, 0xF800},
      {"null input", '1', '0', ' ', nullptr, f.size(), false, false, 0xF803},
      {"empty input", '1', '0', ' ', f.data(), 0, false, false, 0xF803},
      {"input above MAXBLOC", '1', '0', ' ', f.data(), 0x80000000ULL, false, false, 0xF803},
      {"type 4", '4', '0', ' ', f.data(), f.size(), false, false, 0xF802},
      {"type X", 'X', '0', ' ', f.data(), f.size(), false, false, 0xF802},
      {"mode 4", '1', '4', ' ', f.data(), f.size(), false, false, 0xF802},
      {"mode 1 flux X", '1', '1', 'X', f.data(), f.size(), false, false, 0xF802},
      {"mode 3 flux blank", '1', '3', ' ', f.data(), f.size(), false, false, 0xF802},
      {"mode 2 flux blank", '1', '2', ' ', f.data(), f.size(), false, false, 0},
      {"mode 0 flux X", '1', '0', 'X', f.data(), f.size(), false, false, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    sortie = reinterpret_cast<uint8_t*>(1);
    taille = 7;
    const uint16_t s = KOB_FormaterFactures(c.type, c.mode, c.flux, c.entree, c.taille,
                                            c.sans_sortie ? nullptr : &sortie,
                                            c.sans_taille ? nullptr : &taille);
    EXPECT_EQ(s, c.statut);
    if (s == 0) {
      EXPECT_NE(sortie, nullptr);
      KOB_LibererZoneMem(sortie);
      continue;
    }
    if (!c.sans_sortie) {
      EXPECT_EQ(sortie, nullptr);
    }
    if (!c.sans_taille) {
      EXPECT_EQ(taille, 0u);
    }
  }
  // A library not initialised answers its state and frees the zone the caller left there.
  kob::etat_initialisation().usEtatInitialisation = 0xF600;
  void* ancienne = nullptr;
  ASSERT_EQ(KOB_AllouerZoneMem(&ancienne, 16), 0);
  sortie = static_cast<uint8_t*>(ancienne);
  taille = 16;
  EXPECT_EQ(KOB_FormaterFactures('1', '0', ' ', f.data(), f.size(), &sortie, &taille), 0xF600);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(taille, 0u);
}

// The input goes through the invoice controls, among them the dictionary's format control: a
// value outside the field's list, a letter in a numeric field, a group the dictionary lacks.
TEST_F(FormatageFactures, refuses_an_input_the_dictionary_refuses) {
  EXPECT_EQ(formater('1', '0', ' ', facture(0, "1")).statut, 0);
  for (const Octets& entree :
       {facture(0, "9"), facture(0, "A"),
        concat({facture(), groupe(777, {octets("1")})})}) {
    regler(0, 0);
    const Resultat r = formater('1', '0', ' ', entree);
    EXPECT_NE(r.statut, 0);
    EXPECT_TRUE(r.sortie_nulle);
    EXPECT_EQ(lu(2), -1) << "no skeleton was asked";
  }
}

TEST_F(FormatageFactures, passes_on_script_statuses_and_refuses_a_skeleton_that_disagrees) {
  struct Cas {
    const char* nom;
    int reglage, valeur;
    uint16_t statut;
  } const cas[] = {
      {"skeleton refused", STATUT_SQUELETTE, 0xE123, 0xE123},
      {"skeleton cannot run", LANCE_SQUELETTE, 1, 0xFFFF},
      {"announced length one byte more than the zone", ECART_TAILLE, 1, 0xFFFF},
      {"announced length one byte less", ECART_TAILLE, -1, 0xFFFF},
      {"announced records fewer than field 2 holds", NB_FSE, 2, 0xFFFF},
      {"announced records more than field 2 holds", NB_FSE, 4, 0xFFFF},
      {"part update refused", STATUT_MAJ, 0xE555, 0xE555},
      {"part update without its output", SANS_SORTIE_MAJ, 1, 0},
      {"replacement refused", STATUT_REMPLACANT, 0xE777, 0xE777},
      {"certification refused", STATUT_CERTIF, 0xE888, 0xE888},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler(0, 0);
    regler(c.reglage, c.valeur);
    const Resultat r = formater('1', '1', 'D', facture());
    if (c.statut == 0) {
      EXPECT_NE(r.statut, 0) << "an output parameter that cannot be read";
      EXPECT_TRUE(r.sortie_nulle);
      continue;
    }
    EXPECT_EQ(r.statut, c.statut);
    EXPECT_TRUE(r.sortie_nulle);
  }
  regler(0, 0);
  regler_texte("SQ1234");
  EXPECT_EQ(formater('1', '0', ' ', facture()).statut, 0xFFFF) << "a skeleton text of 6 characters";
}

// 0xE310 from the replacement: no replacement, the certification runs, its success leaves
// 0xE310 (not a warning: the output is freed). A 0xFExx warning keeps the output and lets the
// DRE be built.
TEST_F(FormatageFactures, special_replacement_answer_and_warnings) {
  regler(STATUT_REMPLACANT, 0xE310);
  Resultat r = formater('1', '1', 'D', facture());
  EXPECT_EQ(r.statut, 0xE310);
  EXPECT_TRUE(r.sortie_nulle);
  regler(0, 0);
  regler(STATUT_CERTIF, 0xFE12);
  r = formater('3', '1', 'D', facture());
  EXPECT_EQ(r.statut, 0xFE12);
  ASSERT_FALSE(r.sortie_nulle);
  Octets v;
  EXPECT_FALSE(lire_champ(r.sortie, 150, 1, 3, &v)) << "no HMAC after a warning";
  EXPECT_EQ(champ_de(r.sortie, 160, 2)[36], 'D') << "the DRE was built and replaced";
  // A failing FSE ends the build: the DRE's part update never runs.
  regler(0, 0);
  regler(STATUT_MAJ, 0xE555);
  r = formater('3', '0', ' ', facture());
  EXPECT_EQ(r.statut, 0xE555);
  EXPECT_EQ(lu(2 + 4 + 2), 1) << "part 1 only";
  EXPECT_EQ(lu(2 + 4 + 4), -1);
}

// The field replacement grows and shrinks a field of a registered zone, coded lengths included.
TEST_F(FormatageFactures, replaces_a_field_growing_or_shrinking_its_lengths) {
  const Octets z = concat({groupe(7, {octets("a")}), groupe(150, {octets("crl"), octets("xy"), octets("z")})});
  auto* bloc = static_cast<uint8_t*>(kob::allouer(z.size()));
  std::memcpy(bloc, z.data(), z.size());
  uint8_t* p = bloc;
  uint64_t taille = z.size();
  kob::ZData zone{1, &p, &taille};
  uint16_t numero = 0;
  ASSERT_EQ(KOB_LIE(MC_usInitialiserZoneMemoire)(bloc, taille, &numero, 1), 0);
  const Octets grand(300, 'G');
  ASSERT_EQ(kob::usInsereChampDansZData(&zone, numero, 150, 1, 2, grand.data(), grand.size()), 0);
  Octets apres(p, p + taille);
  EXPECT_EQ(apres, concat({groupe(7, {octets("a")}), groupe(150, {octets("crl"), grand, octets("z")})}));
  const Octets petit = octets("q");
  ASSERT_EQ(kob::usInsereChampDansZData(&zone, numero, 150, 1, 2, petit.data(), 1), 0);
  apres.assign(p, p + taille);
  EXPECT_EQ(apres, concat({groupe(7, {octets("a")}), groupe(150, {octets("crl"), petit, octets("z")})}));
  EXPECT_EQ(kob::usInsereChampDansZData(&zone, numero, 151, 1, 2, petit.data(), 1), 0xB097);
  KOB_LIE(MC_usLibererZoneMemoire)(numero);
  kob::liberer(p);
}

}  // namespace
