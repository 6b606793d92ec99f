// Invoice masking over masking tables laid out for the tests. The masking decision belongs to
// invoice formatting, not built yet: the tests put in its place a decision by the tables (the
// first mask type of the selector whose operations hold the code and whose conditions hold).
#include "masquage_factures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "essai_facturation.h"
#include "services_attendus.h"
#include "support_test.h"

namespace {

using kob::test::TableEnPlace;
using Facture = std::vector<uint8_t>;

kob::Statut decision_par_les_tables(char operation, uint8_t selecteur, uint8_t* facture,
                                    uint64_t longueur, uint8_t* masquable, uint16_t* indice) {
  for (uint16_t i = 0; i < g_usNbPosteTabstTypeMasque; ++i) {
    const TypeMasque& t = g_stTypeMasque[i];
    if (t.usCleSelection != selecteur || t.pcOperations == nullptr ||
        std::strchr(t.pcOperations, operation) == nullptr)
      continue;
    bool verifie = false;
    kob::usCtrlDonneeGroupe(facture, longueur, t.usIndPremiereCondition, t.usNbConditions,
                            &verifie);
    if (verifie) {
      *masquable = 1;
      *indice = i;
      return 0;
    }
  }
  return 0;
}

kob::Statut decision_en_echec(char, uint8_t, uint8_t*, uint64_t, uint8_t*, uint16_t*) {
  return 0xFFFF;
}

// A 128-byte record of the kind (type, complement), its other bytes the digits of its rank.
Facture enregistrement(char type, char complement, int rang) {
  Facture e(kob::TAILLE_ENREGISTREMENT_B2);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>('0' + (i + rang) % 10);
  e[0] = static_cast<uint8_t>(type);
  e[kob::POSITION_COMPLEMENT_B2] = static_cast<uint8_t>(complement);
  return e;
}

Facture facture(std::initializer_list<std::pair<char, char>> sortes) {
  Facture f;
  int rang = 0;
  for (auto [t, c] : sortes) {
    const Facture e = enregistrement(t, c, rang++);
    f.insert(f.end(), e.begin(), e.end());
  }
  return f;
}

char operations_34[] = "34";
char operations_3[] = "3";
char valeur_cond[] = "7";

// Mask type 0 (selector 1, operations 3 and 4): records A/1 lose bytes 10-14 (fill '*') and
// 12-19 (fill ' ', overlapping), records B/2 lose bytes 40-41 (fill '0'); the mark goes into
// byte 100 of records A/1 ('M' under option 1, '0' under option 2).
// Mask type 1 (selector 2, operation 3): conditioned on records C/3 holding '7' at byte 50;
// masks bytes 60-63 of records C/3; mark at byte 0 of records C/3 (a place masking may not
// change).
class Masquage : public kob::test::AvecFrame {
 protected:
  void SetUp() override {
    AvecFrame::SetUp();
    kob::essai::remplacer_services_facture(&services_);
    kob::etat_masquage() = {};
  }
  void TearDown() override {
    kob::usLiberationMasquageFactures();
    kob::essai::remplacer_services_facture(nullptr);
  }

  kob::ServicesFacture services_{&decision_par_les_tables, &kob::usFSEGetIdTypeB2,
                                 &kob::usLECEnteteMsgIn, &kob::usLECInsereCtxMsgIn};
  TableEnPlace<TypeMasque, uint16_t> types_{
      g_stTypeMasque, g_usNbPosteTabstTypeMasque,
      {{0, 1, operations_34, 0, 0, 2, 0, 'A', '1', 100, 'M', '0'},
       {0, 2, operations_3, 1, 0, 1, 2, 'C', '3', 0, 'X', 'Y'}}};
  TableEnPlace<MasqueCondB2, uint16_t> conditions_{g_stMasqueCondB2, g_usNbPosteTabstMasqueCondB2,
                                                   {{0, 'C', '3', 50, 1, valeur_cond}}};
  TableEnPlace<MasqueTypeB2, uint16_t> sortes_{
      g_stMasqueTypeB2, g_usNbPosteTabstMasqueTypeB2,
      {{0, 'A', '1', 2, 0}, {0, 'B', '2', 1, 2}, {0, 'C', '3', 1, 3}}};
  TableEnPlace<MasqueTypeChpB2, uint16_t> champs_{
      g_stMasqueTypeChpB2, g_usNbPosteTabstMasqueTypeChpB2,
      {{10, 5, '*'}, {12, 8, ' '}, {40, 2, '0'}, {60, 4, '#'}}};
};

std::string hexa(const uint8_t* o, std::size_t n) {
  std::string h;
  for (std::size_t i = 0; i < n; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", o[i]);
    h += b;
  }
  return h;
}

// The standard output of a program run with its arguments (no shell).
std::string sortie_de(std::vector<std::string> arguments) {
  int tube[2];
  if (::pipe(tube) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(tube[1], 1);
    ::close(tube[0]);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(tube[1]);
  std::string sortie;
  char tampon[256];
  for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) > 0;) sortie.append(tampon, n);
  ::close(tube[0]);
  int etat = 0;
  ::waitpid(pid, &etat, 0);
  return sortie;
}

TEST_F(Masquage, masking_then_unmasking_gives_the_invoice_back_byte_for_byte_with_several_marks) {
  const Facture original = facture({{'A', '1'}, {'B', '2'}, {'A', '1'}, {'Z', '9'}, {'A', '1'}});
  Facture f = original;
  // The marked bytes differ from record to record: each must come back as it was.
  f[100] = '7';
  f[2 * 128 + 100] = 'A';
  f[4 * 128 + 100] = 0xF3;
  const Facture avant = f;
  uint8_t masque = 9;
  ASSERT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 1, 2, &masque), 0);
  EXPECT_EQ(masque, 1);
  // Fields 10-14 filled with '*', then 12-19 with ' ' (the second entry over the first).
  EXPECT_EQ(std::string(f.begin() + 10, f.begin() + 20), "**        ");
  EXPECT_EQ(std::string(f.begin() + 128 + 40, f.begin() + 128 + 42), "00");
  for (int r : {0, 2, 4}) EXPECT_EQ(f[r * 128 + 100], '0');
  EXPECT_EQ(std::memcmp(f.data() + 3 * 128, avant.data() + 3 * 128, 128), 0);  // Z/9 untouched
  EXPECT_EQ(kob::etat_masquage().usTailleMasquage, 3 * (5 + 8 + 1) + 2);

  ASSERT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 2, 2, &masque), 0);
  EXPECT_EQ(masque, 1);
  EXPECT_EQ(f, avant);
  EXPECT_EQ(kob::etat_masquage().pucMasquage, nullptr);
  // A second unmasking has nothing to put back.
  EXPECT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 2, 2, &masque), 0xFFFF);
  EXPECT_EQ(masque, 1);
  EXPECT_EQ(f, avant);
}

TEST_F(Masquage, sha256_of_the_masked_invoice_is_the_digest_openssl_gives_for_the_same_bytes) {
  Facture f = facture({{'A', '1'}, {'B', '2'}, {'A', '1'}});
  uint8_t masque = 0;
  ASSERT_EQ(kob::usMasquageFactures('3', 1, f.data(), f.size(), 1, 2, &masque), 0);
  std::array<uint8_t, 32> condensat{};
  kob::SHA256_Condensat(f.data(), f.size(), condensat.data());
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "facture_masquee.bin";
  thelvane::test::ecrire_fichier(chemin, std::string(f.begin(), f.end()));
  const std::string openssl = sortie_de({"openssl", "dgst", "-sha256", "-r", chemin});
  ASSERT_GE(openssl.size(), 64u) << "openssl dgst gave nothing";
  EXPECT_EQ(openssl.substr(0, 64), hexa(condensat.data(), condensat.size()));
  EXPECT_EQ(kob::usMasquageFactures('3', 1, f.data(), f.size(), 2, 2, &masque), 0);
}

TEST_F(Masquage, option_1_leaves_its_mark_and_saves_no_byte_for_it) {
  Facture f = facture({{'A', '1'}});
  const Facture avant = f;
  uint8_t masque = 0;
  ASSERT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 1, 1, &masque), 0);
  EXPECT_EQ(f[100], 'M');
  EXPECT_EQ(kob::etat_masquage().usTailleMasquage, 5 + 8);
  ASSERT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 2, 1, &masque), 0);
  EXPECT_EQ(f[100], 'M');
  f[100] = avant[100];
  EXPECT_EQ(f, avant);
}

TEST_F(Masquage, what_the_decision_answers_decides_what_is_masked) {
  Facture f = facture({{'C', '3'}, {'B', '2'}});
  f[50] = '7';
  uint8_t masquable = 9;
  uint16_t indice = 0;
  // Operation 3 under selector 2: the condition holds, mask type 1.
  EXPECT_EQ(kob::usEstMasquable('3', 2, f.data(), f.size(), &masquable, &indice), 0);
  EXPECT_EQ(masquable, 1);
  EXPECT_EQ(indice, 1);
  // Operation 4 is not one of mask type 1's: nothing maskable, the index 0xFFFF.
  EXPECT_EQ(kob::usEstMasquable('4', 2, f.data(), f.size(), &masquable, &indice), 0);
  EXPECT_EQ(masquable, 0);
  EXPECT_EQ(indice, 0xFFFF);
  // A condition that fails in a record of its kind makes the type unfit.
  f[50] = '8';
  EXPECT_EQ(kob::usEstMasquable('3', 2, f.data(), f.size(), &masquable, &indice), 0);
  EXPECT_EQ(masquable, 0);
  // Not maskable: nothing changes, and unmasking does nothing.
  const Facture avant = f;
  uint8_t masque = 9;
  EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 1, 2, &masque), 0);
  EXPECT_EQ(masque, 0);
  EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 2, 2, &masque), 0);
  EXPECT_EQ(masque, 0);
  EXPECT_EQ(f, avant);
  // A decision that fails ends the masking before anything changes.
  kob::ServicesFacture echec = services_;
  echec.type_masquage = &decision_en_echec;
  kob::essai::remplacer_services_facture(&echec);
  EXPECT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 1, 2, &masque), 0xFFFF);
  EXPECT_EQ(masque, 0);
  EXPECT_EQ(kob::etat_masquage().sDernierIndiceMasque, -1);
  EXPECT_EQ(f, avant);
}

TEST_F(Masquage, conditions_only_constrain_records_of_their_kind) {
  const Facture sans_c = facture({{'A', '1'}, {'B', '2'}});
  Facture avec_c = facture({{'C', '3'}, {'C', '3'}});
  avec_c[50] = '7';
  avec_c[128 + 50] = '7';
  const struct {
    const uint8_t* f;
    uint64_t n;
    uint16_t nombre;
    bool attendu;
  } cas[] = {
      {sans_c.data(), sans_c.size(), 1, true},  // no record of the kind: holds
      {avec_c.data(), avec_c.size(), 1, true},
      {avec_c.data(), 128, 0, true},            // no condition
      {avec_c.data(), 0, 1, true},              // no record
  };
  for (const auto& c : cas) {
    bool verifie = !c.attendu;
    EXPECT_EQ(kob::usCtrlDonneeGroupe(c.f, c.n, 0, c.nombre, &verifie), 0);
    EXPECT_EQ(verifie, c.attendu);
  }
  avec_c[128 + 50] = '6';
  bool verifie = true;
  kob::usCtrlDonneeGroupe(avec_c.data(), avec_c.size(), 0, 1, &verifie);
  EXPECT_FALSE(verifie);
}

TEST_F(Masquage, a_mask_type_naming_what_cannot_be_masked_is_refused_before_any_change) {
  Facture f = facture({{'C', '3'}});
  f[50] = '7';
  const Facture avant = f;
  uint8_t masque = 9;
  // Mask type 1 puts its mark on the record's type byte, which unmasking must read again.
  EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 1, 2, &masque), 0xFFFF);
  EXPECT_EQ(masque, 0);
  EXPECT_EQ(f, avant);
  // A field running past the record, a field over the complement byte, a range past its table.
  types_.lignes()[1].usPositionMarque = 90;
  for (const MasqueTypeChpB2 mauvais :
       {MasqueTypeChpB2{126, 3, '#'}, MasqueTypeChpB2{30, 6, '#'}}) {
    champs_.lignes()[3] = mauvais;
    EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 1, 2, &masque), 0xFFFF);
    EXPECT_EQ(f, avant);
  }
  champs_.lignes()[3] = {60, 4, '#'};
  types_.lignes()[1].usNbTypesB2 = 2;  // indexes 2 and 3 of a 3-record table
  EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 1, 2, &masque), 0xFFFF);
  EXPECT_EQ(f, avant);
  types_.lignes()[1].usNbTypesB2 = 1;
  EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 1, 2, &masque), 0);
  EXPECT_EQ(std::string(f.begin() + 60, f.begin() + 64), "####");
  EXPECT_EQ(f[90], 'Y');
  EXPECT_EQ(kob::usMasquageFactures('3', 2, f.data(), f.size(), 2, 2, &masque), 0);
  EXPECT_EQ(f, avant);
}

TEST_F(Masquage, a_save_area_that_cannot_be_held_refuses_the_masking) {
  // 600 records A/1 save 14 bytes each: 8400 bytes, held; 5000 records would need 70000.
  Facture petite;
  for (int i = 0; i < 600; ++i) {
    const Facture e = enregistrement('A', '1', i);
    petite.insert(petite.end(), e.begin(), e.end());
  }
  Facture grande;
  for (int i = 0; i < 5000; ++i) grande.insert(grande.end(), petite.begin(), petite.begin() + 128);
  const Facture avant = grande;
  uint8_t masque = 9;
  EXPECT_EQ(kob::usMasquageFactures('4', 1, grande.data(), grande.size(), 1, 2, &masque), 0xF801);
  EXPECT_EQ(masque, 0);
  EXPECT_EQ(grande, avant);
  EXPECT_EQ(kob::usMasquageFactures('4', 1, grande.data(), grande.size(), 2, 2, &masque), 0);
  EXPECT_EQ(masque, 0);
  const Facture petite_avant = petite;
  EXPECT_EQ(kob::usMasquageFactures('4', 1, petite.data(), petite.size(), 1, 2, &masque), 0);
  EXPECT_EQ(kob::usMasquageFactures('4', 1, petite.data(), petite.size(), 2, 2, &masque), 0);
  EXPECT_EQ(petite, petite_avant);
}

TEST_F(Masquage, edge_lengths_and_records_changed_between_masking_and_unmasking) {
  uint8_t masque = 9;
  uint8_t rien = 0;
  // A maskable invoice of length 0: masked, an empty save area, nothing to put back.
  EXPECT_EQ(kob::usMasquageFactures('4', 1, &rien, 0, 1, 2, &masque), 0);
  EXPECT_EQ(masque, 1);
  EXPECT_EQ(kob::usMasquageFactures('4', 1, &rien, 0, 2, 2, &masque), 0xFFFF);
  EXPECT_EQ(masque, 1);
  // A trailing part of a record is left as it is.
  Facture f = facture({{'A', '1'}});
  f.insert(f.end(), {'A', '1', '2'});
  const Facture avant = f;
  EXPECT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 1, 2, &masque), 0);
  EXPECT_EQ(std::vector<uint8_t>(f.end() - 3, f.end()), std::vector<uint8_t>({'A', '1', '2'}));
  // Records that are no longer those masked are refused rather than restored out of step.
  Facture autre = facture({{'B', '2'}});
  EXPECT_EQ(kob::usMasquageFactures('4', 1, autre.data(), autre.size(), 2, 2, &masque), 0xFFFF);
  EXPECT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 2, 2, &masque), 0);
  EXPECT_EQ(f, avant);
}

TEST_F(Masquage, the_digest_is_sha256) {
  std::array<uint8_t, 32> c{};
  kob::SHA256_Condensat(reinterpret_cast<const uint8_t*>("abc"), 3, c.data());
  EXPECT_EQ(hexa(c.data(), c.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace

namespace {

// The masking decision itself: without a business script named for its step, the mask types of
// table 900 decide, and unmasking gives the invoice back byte for byte.
TEST_F(Masquage, without_a_script_for_the_step_the_tables_decide) {
  kob::essai::remplacer_services_facture(nullptr);
  Facture f = facture({{'A', '1'}});
  const Facture avant = f;
  uint8_t masque = 9;
  ASSERT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 1, 2, &masque), 0);
  EXPECT_EQ(masque, 1);
  EXPECT_NE(f, avant);
  ASSERT_EQ(kob::usMasquageFactures('4', 1, f.data(), f.size(), 2, 2, &masque), 0);
  EXPECT_EQ(f, avant);
  // An operation that no mask type lists masks nothing.
  ASSERT_EQ(kob::usMasquageFactures('7', 1, f.data(), f.size(), 1, 2, &masque), 0);
  EXPECT_EQ(masque, 0);
  EXPECT_EQ(f, avant);
}

}  // namespace
