// The signing operations' share with the cards: typed records, the CPS export's situation check,
// the certificate's serial text, the certificate checks against the CPS authority's roots, and
// the CMS helpers, over the real frame with the built siblings bound.
#include "signature_cartes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "certificats_essai.h"
#include "cp1252.h"
#include "essai_kob.h"
#include "initialisation_kob.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::cryptographie::essai::Emis;
using thelvane::cryptographie::essai::emettre;
using Octets = std::vector<uint8_t>;

// Exercises the signing helpers against a live library: each fixture object holds a binding to the
// framework, and a test runs only once that binding reports status zero. The first tests need
// nothing but that binding, because they work on records, serial texts and card exports built in
// memory. The certificate tests add a temporary installation on top, whose settings file names the
// root certificates, and issue their own certificates under two test authorities. Process-wide
// settings changed along the way are put back in the fixture's teardown, so the order of the tests
// does not matter to them.
class SignatureCartes : public ::testing::Test {
 protected:
  // ASSERT rather than EXPECT: when the binding fails, the test body is skipped instead of calling
  // an unbound library.
  void SetUp() override { ASSERT_EQ(lie_.statut(), 0); }
  kob::test::Lie lie_;
};

// With a one-byte complement a record carries 125 - 1 = 124 data bytes. The cases sit on both
// sides of that limit: 124 bytes fit one record, 125 need two, 248 fill two exactly and 249 open a
// third. Zero bytes still take one record.
TEST_F(SignatureCartes, TypesEnregistrementsParTailleDeDonnees) {
  const uint8_t un = '1';
  const struct {
    uint64_t donnees;
    uint64_t enregistrements;
  } cas[] = {{0, 1}, {1, 1}, {124, 1}, {125, 2}, {248, 2}, {249, 3}, {70000, 565}};
  for (const auto& c : cas) {
    Octets donnees(c.donnees);
    // A varying pattern makes a slice copied from the wrong place or in the wrong order show up,
    // which a constant fill would hide.
    for (std::size_t i = 0; i < donnees.size(); ++i) donnees[i] = static_cast<uint8_t>(i * 7 + 1);
    uint64_t taille = 0;
    // A null buffer asks for the size alone; the caller allocates that much and repeats the same
    // call to have the records written.
    ASSERT_EQ(kob::usCreeTypes('E', &un, 1, donnees.data(), donnees.size(), nullptr, &taille), 0);
    ASSERT_EQ(taille, c.enregistrements * 128) << c.donnees;
    // The 0xAA fill shows padding that was left unwritten, since the checks below expect zeros
    // there.
    Octets b(taille, 0xAA);
    ASSERT_EQ(kob::usCreeTypes('E', &un, 1, donnees.data(), donnees.size(), b.data(), &taille), 0);
    Octets relues;
    for (uint64_t r = 0; r < c.enregistrements; ++r) {
      const uint8_t* e = b.data() + r * 128;
      EXPECT_EQ(e[0], 'E');
      EXPECT_EQ(e[1], '1');
      // The length is the total of the run, not of the slice, so every record must repeat it. The
      // casts keep 16 bits: for 249 bytes the pair is 0x00, 0xF9.
      EXPECT_EQ(e[2], static_cast<uint8_t>(c.donnees >> 8)) << c.donnees;
      EXPECT_EQ(e[3], static_cast<uint8_t>(c.donnees));
      relues.insert(relues.end(), e + 4, e + 128);
    }
    // The slices put end to end may be longer than the data, by the padding of the last record.
    // For 125 bytes they give 248, of which the last 123 must be zero.
    ASSERT_GE(relues.size(), donnees.size());
    EXPECT_TRUE(std::equal(donnees.begin(), donnees.end(), relues.begin()));
    EXPECT_TRUE(std::all_of(relues.begin() + static_cast<long>(donnees.size()), relues.end(),
                            [](uint8_t o) { return o == 0; }));
  }
  // 70000 bytes: 0x11170 keeps its low 16 bits, 0x1170.
  uint64_t taille = 0;
  // 564 records would hold 69936 bytes, so 70000 bytes need a 565th.
  Octets grand(70000, 1), b(565 * 128);
  ASSERT_EQ(kob::usCreeTypes('F', &un, 1, grand.data(), grand.size(), b.data(), &taille), 0);
  EXPECT_EQ(b[2], 0x11);
  EXPECT_EQ(b[3], 0x70);
  // The patient card's record: a 17-byte complement and no data.
  uint8_t complement[17] = {'4'};
  for (int i = 1; i < 17; ++i) complement[i] = static_cast<uint8_t>(i);
  Octets d(128, 0xAA);
  // With a complement of 17 bytes the length field moves to offsets 18 and 19 and the data would
  // begin at 20. A null data pointer is accepted along with a zero length.
  ASSERT_EQ(kob::usCreeTypes('D', complement, 17, nullptr, 0, d.data(), &taille), 0);
  EXPECT_EQ(taille, 128u);
  EXPECT_EQ(d[0], 'D');
  EXPECT_EQ(0, std::memcmp(d.data() + 1, complement, 17));
  EXPECT_EQ(d[18], 0);
  EXPECT_EQ(d[19], 0);
  EXPECT_TRUE(std::all_of(d.begin() + 20, d.end(), [](uint8_t o) { return o == 0; }));
  // A complement that leaves no room for the length is refused.
  uint8_t long_complement[124] = {};
  // The letter and 124 bytes make 125, one more than LG_ENTETE_TYPE_MAX allows. The size query
  // already refuses it, before there is a buffer to write to.
  EXPECT_EQ(kob::usCreeTypes('X', long_complement, 124, nullptr, 0, nullptr, &taille), 0xFFFF);
}

// The 130-byte CMS takes two records and the 60-byte certificate one, so behind the 256-byte part
// the runs start at 256 (E), 384 (second E) and 512 (Z). Offset 515 is the low byte of the
// certificate's length.
TEST_F(SignatureCartes, PartieSuivieDeSesTypesEZ_LotDeSonTypeF) {
  const Octets partie(256, 'P'), cms(130, 0xC5), cert(60, 0x3C);
  uint64_t lg = 0;
  uint8_t* nouvelle = nullptr;
  ASSERT_EQ(kob::usCreationTypesEZ(cms.size(), cms.data(), cert.size(), cert.data(), partie.size(), partie.data(),
                                   &lg, &nouvelle),
            0);
  ASSERT_EQ(lg, 256u + 2 * 128 + 128);
  EXPECT_EQ(0, std::memcmp(nouvelle, partie.data(), partie.size()));
  EXPECT_EQ(nouvelle[256], 'E');
  EXPECT_EQ(nouvelle[384], 'E');
  EXPECT_EQ(nouvelle[512], 'Z');
  EXPECT_EQ(nouvelle[512 + 3], 60);
  // The new block belongs to the caller and comes from the common allocator, so it goes back
  // through liberer and not free.
  kob::liberer(nouvelle);
  ASSERT_EQ(kob::usCreationTypeF(cms.size(), cms.data(), partie.size(), partie.data(), &lg, &nouvelle), 0);
  ASSERT_EQ(lg, 256u + 2 * 128);
  EXPECT_EQ(nouvelle[256], 'F');
  kob::liberer(nouvelle);
  // An empty part is refused with the argument status instead of yielding records that follow
  // nothing.
  EXPECT_EQ(kob::usCreationTypesEZ(cms.size(), cms.data(), cert.size(), cert.data(), 0, nullptr, &lg, &nouvelle),
            0xF801);
}

// The digits are read after the last slash, so the prefix may hold slashes itself or be empty.
// 12345678 is 0x00BC614E, stored high byte first, and the text form is the same number padded with
// zeros on the left to 20 characters.
TEST_F(SignatureCartes, NumeroDeSerieDuCertificat) {
  const struct {
    const char* texte;
    kob::Statut statut;
    uint8_t octets[4];
    const char* texte20;
  } cas[] = {
      {"CPS/0012345678", 0, {0x00, 0xBC, 0x61, 0x4E}, "00000000000012345678"},
      {"a/b/4294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}, "00000000004294967295"},
      {"/0000000000", 0, {0, 0, 0, 0}, "00000000000000000000"},
      {"CPS/12345", 0xFF28, {}, nullptr},
      {"CPS/00123456789", 0xFF28, {}, nullptr},
      {"CPS0012345678", 0xFF28, {}, nullptr},
      {"CPS/00123a5678", 0xFF28, {}, nullptr},
      // Ten digits above 4294967295 do not fit the 4 bytes: refused, never wrapped.
      {"CPS/4294967296", 0xFF28, {}, nullptr},
  };
  for (const auto& c : cas) {
    uint8_t serie[4] = {};
    char texte[21] = {};
    ASSERT_EQ(kob::usConvNumSer(c.texte, serie, texte), c.statut) << c.texte;
    // On a refusal the status alone is compared; the expected text is null in those rows and must
    // not reach the string comparison.
    if (c.statut != 0) continue;
    EXPECT_EQ(0, std::memcmp(serie, c.octets, 4)) << c.texte;
    EXPECT_STREQ(texte, c.texte20);
  }
}

// A CPS export: the header, then situations of 117 bytes (number, billing identifier at 65,
// invoice right at 115, batch right at 116).
Octets export_cps(const char* categorie, std::initializer_list<std::tuple<uint8_t, const char*, char, char>> s) {
  // Blanks fill whatever the situation check does not need, so a case depends only on the bytes
  // set here. The category goes to offsets 5 and 6, and exactly 8 identifier characters are
  // copied, without a terminator.
  Octets e(95, ' ');
  e[0] = 'T';
  e[5] = static_cast<uint8_t>(categorie[0]);
  e[6] = static_cast<uint8_t>(categorie[1]);
  for (const auto& [numero, id, facture, lot] : s) {
    Octets r(117, ' ');
    r[0] = numero;
    std::memcpy(r.data() + 65, id, 8);
    r[115] = static_cast<uint8_t>(facture);
    r[116] = static_cast<uint8_t>(lot);
    e.insert(e.end(), r.begin(), r.end());
  }
  return e;
}

TEST_F(SignatureCartes, SituationDeLExportCPS) {
  // Situation 1 may sign invoices but not batches and situation 2 the reverse, so each usage meets
  // both an allowed and a forbidden record.
  const Octets deux = export_cps("10", {{1, "12345678", '1', '0'}, {2, "87654321", '0', '1'}});
  const Octets double_num = export_cps("10", {{3, "11111111", '1', '1'}, {3, "22222222", '1', '1'}});
  // For category "02" and a batch, neither the situation number nor the identifier counts: the
  // cases ask for situation 9 and still pass, because situation 2 holds the batch right. For an
  // invoice the usual checks apply.
  const Octets categorie2 = export_cps("02", {{1, "12345678", '1', '0'}, {2, "87654321", '1', '1'}});
  const Octets categorie2_sans = export_cps("02", {{1, "12345678", '1', '0'}});
  const struct {
    const Octets* e;
    uint8_t situation;
    const char* id;
    uint8_t usage;
    kob::Statut statut;
  } cas[] = {
      {&deux, 1, "12345678", 1, 0},
      {&deux, 1, "12345678", 2, 0xF006},
      {&deux, 2, "87654321", 1, 0xF006},
      {&deux, 2, "87654321", 2, 0},
      {&deux, 2, "87654320", 1, 0xF024},
      {&deux, 3, "12345678", 1, 0xF025},
      {&deux, 1, "12345678", 3, 0xFFFF},
      // The first record of a number decides, even when a later one would match.
      {&double_num, 3, "22222222", 1, 0xF024},
      {&double_num, 3, "11111111", 1, 0},
      // A category-2 card signs batches when any of its situations may.
      {&categorie2, 9, "xxxxxxxx", 2, 0},
      {&categorie2_sans, 9, "xxxxxxxx", 2, 0xF006},
      {&categorie2_sans, 1, "12345678", 1, 0},
  };
  for (const auto& c : cas)
    EXPECT_EQ(kob::usControleExportCPS(c.e->data(), c.e->size(), c.situation, c.id, c.usage), c.statut)
        << int(c.situation) << " " << c.id << " " << int(c.usage);
  const Octets sans = export_cps("10", {});
  EXPECT_EQ(kob::usControleExportCPS(sans.data(), sans.size(), 1, "12345678", 1), 0xF025);
  // A record cut short is not a situation.
  Octets coupe = deux;
  // 262 bytes leave the second record, which starts at 212, only 50 of its 117 bytes. It must
  // count as absent (0xF025), although its number can still be read.
  coupe.resize(95 + 117 + 50);
  EXPECT_EQ(kob::usControleExportCPS(coupe.data(), coupe.size(), 2, "87654321", 2), 0xF025);
}

// The refusal of another billing identifier traces the system's texts in the traces' code page,
// as every other trace of the framework.
TEST_F(SignatureCartes, IdentifiantRefuseTraceEnCP1252) {
  const Octets e = export_cps("10", {{4, "12345678", '1', '1'}});
  // The capture has to exist before the call, as the traces to check are emitted during it.
  kob::test::CaptureTraces traces;
  ASSERT_EQ(kob::usControleExportCPS(e.data(), e.size(), 4, "87654321", 1), 0xF024);
  EXPECT_TRUE(traces.contient("ERREUR : identifiant de facturation transmis différent de celui en carte"_w1252));
  EXPECT_TRUE(traces.contient("Numéro logique de situation : 4"_w1252));
}

// Certificates of a test CPS authority, and the installation naming its roots.
class CertificatsCPS : public SignatureCartes {
 protected:
  // Both authorities bear the same name, so a check that compared names alone would accept a
  // certificate of the wrong one. They are issued once for the suite, and the tests only read
  // them.
  static void SetUpTestSuite() {
    ac_ = new Emis;
    autre_ac_ = new Emis;
    emettre(*ac_, "TEST AUTORITE CPS", nullptr, -86400, 10 * 86400, nullptr, nullptr);
    emettre(*autre_ac_, "TEST AUTORITE CPS", nullptr, -86400, 10 * 86400, nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete ac_;
    delete autre_ac_;
  }
  // The base fixture comes first because configurer calls the bound library. The PEM file is
  // written before the settings that name it, and an instant of zero puts the validity checks back
  // on the clock.
  void SetUp() override {
    SignatureCartes::SetUp();
    racines_ = racine_ / "acps.pem";
    ASSERT_TRUE(thelvane::cryptographie::essai::ecrire_pem(racines_, ac_->certificat));
    configurer("[kob]\r\nRacinesAutoriteCPS=" + racines_ + "\r\n");
    kob::definir_instant_certificats(0);
  }
  // The switch and the settings file are state of the library, not of the fixture: left as they
  // are, they would reach the next test.
  void TearDown() override {
    kob::etat_kob().bDesactCrlSigCPS = 0;
    KOB_LIE(MC_usSetFichierKorum)(nullptr);
  }
  // Replaces the whole settings file and hands its path over again, so a test can change the roots
  // in mid-course.
  void configurer(const std::string& contenu) {
    const std::string korum = racine_ / "korum.ini";
    thelvane::test::ecrire_fichier(korum, contenu);
    ASSERT_EQ(KOB_LIE(MC_usSetFichierKorum)(korum.c_str()), 0);
  }
  static Emis* ac_;
  static Emis* autre_ac_;
  thelvane::test::RacineTemporaire racine_;
  std::string racines_;
};
Emis* CertificatsCPS::ac_ = nullptr;
Emis* CertificatsCPS::autre_ac_ = nullptr;

TEST_F(CertificatsCPS, CertificatReconnuDonneTypeEtNumero) {
  Emis carte;
  emettre(carte, "DOCTEUR ESSAI", ac_, -3600, 86400, "critical,digitalSignature,nonRepudiation", "CPS/0012345678");
  // The flux type 'R' is accepted although the issuer's name marks a test card: this check does
  // not compare the two. The 'T' found below comes from the name "TEST AUTORITE CPS".
  EXPECT_EQ(kob::usControleCertCPS(static_cast<uint16_t>(carte.der.size()), carte.der.data(), 'R'), 0);
  char type = 0;
  uint8_t serie[4] = {};
  char texte[21] = {};
  ASSERT_EQ(kob::usExtractDonnDuCertifCPS(carte.der.data(), carte.der.size(), &type, serie, texte), 0);
  EXPECT_EQ(type, 'T');
  EXPECT_EQ(serie[1], 0xBC);
  EXPECT_STREQ(texte, "00000000000012345678");
}

// The certificate is trusted only under the configured roots: another authority of the same
// name, or no roots at all, vouch for nothing.
TEST_F(CertificatsCPS, CertificatHorsDesRacinesRefuse) {
  Emis etrangere;
  emettre(etrangere, "DOCTEUR ESSAI", autre_ac_, -3600, 86400, "nonRepudiation", "CPS/0012345678");
  kob::test::CaptureTraces traces;
  EXPECT_EQ(kob::usControleCertCPS(static_cast<uint16_t>(etrangere.der.size()), etrangere.der.data(), 'T'), 0xFF28);
  char type = 0;
  uint8_t serie[4] = {};
  char texte[21] = {};
  EXPECT_EQ(kob::usExtractDonnDuCertifCPS(etrangere.der.data(), etrangere.der.size(), &type, serie, texte), 0xFF28);
  // A refused certificate must leave the outputs alone, so the caller cannot take a type from it.
  EXPECT_EQ(type, 0);
  Emis carte;
  emettre(carte, "DOCTEUR ESSAI", ac_, -3600, 86400, "nonRepudiation", "CPS/0012345678");
  // The same good certificate is refused first with no roots setting, then with a setting that
  // names a file that does not exist.
  configurer("[kob]\r\n");
  EXPECT_EQ(kob::usControleCertCPS(static_cast<uint16_t>(carte.der.size()), carte.der.data(), 'T'), 0xFF28);
  configurer("[kob]\r\nRacinesAutoriteCPS=" + (racine_ / "absent.pem") + "\r\n");
  EXPECT_EQ(kob::usControleCertCPS(static_cast<uint16_t>(carte.der.size()), carte.der.data(), 'T'), 0xFF28);
}

TEST_F(CertificatsCPS, DatesEtNonRepudiationSelonLeCommutateurDeTest) {
  Emis perimee, sans_nr, future;
  // The validity bounds are seconds from now: this one ended an hour ago, while the third starts
  // in an hour. Only the second is within its dates, and it lacks the non-repudiation usage.
  emettre(perimee, "DOCTEUR ESSAI", ac_, -7200, -3600, "nonRepudiation", "CPS/0012345678");
  emettre(sans_nr, "DOCTEUR ESSAI", ac_, -3600, 86400, "digitalSignature", "CPS/0012345678");
  emettre(future, "DOCTEUR ESSAI", ac_, 3600, 86400, "nonRepudiation", "CPS/0012345678");
  const auto controle = [](const Emis& e, char flux) {
    return kob::usControleCertCPS(static_cast<uint16_t>(e.der.size()), e.der.data(), flux);
  };
  for (const char flux : {'D', 'T', 'R'}) {
    EXPECT_EQ(controle(perimee, flux), 0xFF28);
    EXPECT_EQ(controle(future, flux), 0xFF28);
    EXPECT_EQ(controle(sans_nr, flux), 0xFF28);
  }
  // With the switch on, dates stop counting for the flux types 'D' and 'T' alone; 'R' is still
  // refused, and so is a missing non-repudiation usage. The use of the switch must leave an
  // error-level trace.
  kob::etat_kob().bDesactCrlSigCPS = 1;
  kob::test::CaptureTraces traces;
  EXPECT_EQ(controle(perimee, 'D'), 0);
  EXPECT_EQ(controle(perimee, 'T'), 0);
  EXPECT_EQ(controle(perimee, 'R'), 0xFF28);
  EXPECT_EQ(controle(sans_nr, 'T'), 0xFF28);
  bool signale = false;
  for (const auto& l : traces.lignes())
    signale |= l.niveau == kob::NIVEAU_ERREUR && l.texte.find("DesactiverControleSignatureCPSTest") != std::string::npos;
  EXPECT_TRUE(signale);
  // Bytes that are no certificate are refused even with the switch on.
  EXPECT_EQ(kob::usControleCertCPS(5, reinterpret_cast<const uint8_t*>("\x30\x03\x02\x01\x00"), 'T'), 0xFF28);
}

TEST_F(CertificatsCPS, AjoutDeCertificatAuCMS) {
  Emis carte;
  emettre(carte, "DOCTEUR ESSAI", ac_, -3600, 86400, "nonRepudiation", nullptr);
  uint8_t* cms = nullptr;
  uint64_t lg = 0;
  // The null buffer makes the call create the SignedData. Adding the same certificate again must
  // leave the length unchanged, while a different one makes it grow.
  ASSERT_EQ(kob::usAjouteCertificatDansCMS(&cms, &lg, carte.der.data(), carte.der.size()), 0);
  const uint64_t une_fois = lg;
  ASSERT_EQ(kob::usAjouteCertificatDansCMS(&cms, &lg, carte.der.data(), carte.der.size()), 0);
  EXPECT_EQ(lg, une_fois);
  ASSERT_EQ(kob::usAjouteCertificatDansCMS(&cms, &lg, ac_->der.data(), ac_->der.size()), 0);
  EXPECT_GT(lg, une_fois);
  EXPECT_EQ(kob::usAjouteCertificatDansCMS(&cms, &lg, nullptr, 0), 0xFFFF);
  EXPECT_EQ(kob::usAjouteCertificatDansCMS(&cms, &lg, carte.der.data(), 10), 0xFF28);
  std::free(cms);
  uint8_t abime[3] = {1, 2, 3};
  // The buffer must come from malloc because the function may pass it to realloc. After a refusal
  // it still belongs to the test, which frees it.
  uint8_t* p = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(p, abime, 3);
  lg = 3;
  EXPECT_EQ(kob::usAjouteCertificatDansCMS(&p, &lg, carte.der.data(), carte.der.size()), 0xFF28);
  std::free(p);
  EXPECT_EQ(kob::verifieSignature(abime, 3, abime, 3, carte.der.data(), carte.der.size()), 0xFF28);
}

}  // namespace
