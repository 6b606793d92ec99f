// KOB_SignerLotCPS over the real frame, the norm's tables and dictionary, the business scripts,
// and the simulated CPS card in a reader terminal of the reader-access manager's stand-in with
// its PKCS#11 module stand-in (banc_cps.h); the reader layer's check of the terminal's resources
// (not built yet) is put in place by the tests. The batch's CMS is checked by openssl's own
// command line against the test authority's root; the batch operations on their own.
#include "signature_lot_cps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_cps.h"
#include "cadre_operation.h"
#include "enregistrements_b2.h"
#include "essai_formatage.h"
#include "initialisation_kob.h"
#include "signature_cartes.h"

namespace {

using kob::test::enregistrement;
using kob::test::facture_signee;
using kob::test::groupe;
using kob::test::hmac;
using kob::test::Octets;
using kob::test::type6;

kob::Statut trelm_accepte(const char*, const char*, const char*) { return 0; }
constexpr kob::ServicesSignatureLot TRELM_ESSAI{&trelm_accepte};

Octets lot(uint16_t groupe_id, const Octets& enr, const char* rang = "7") {
  return kob::test::concat(
      {groupe(groupe_id, {enr, hmac(enr)}), groupe(16, {kob::test::octets(rang), kob::test::octets("2"),
                                                        kob::test::octets("3")})});
}

// The bytes the card signs, computed from a signed batch's records: the type-6 record, then the
// D and E records whole and the type-5 records' certification zones.
Octets octets_signes(const Octets& enr) {
  Octets b;
  Octets t6;
  for (std::size_t o = 0; o + 128 <= enr.size(); o += 128)
    if (enr[o] == '6') t6.assign(enr.begin() + static_cast<long>(o), enr.begin() + static_cast<long>(o) + 128);
  b = t6;
  for (std::size_t o = 0; o + 128 <= enr.size(); o += 128) {
    const auto d = enr.begin() + static_cast<long>(o);
    if (enr[o] == 'D' || enr[o] == 'E') b.insert(b.end(), d, d + 128);
    if (enr[o] == '5') b.insert(b.end(), d + 96, d + 128);
  }
  return b;
}

std::vector<char> types(const Octets& enr) {
  std::vector<char> t;
  for (std::size_t o = 0; o + 128 <= enr.size(); o += 128) t.push_back(static_cast<char>(enr[o]));
  return t;
}

class SignatureLotCPS : public kob::test::Formatage {
 protected:
  void SetUp() override {
    Formatage::SetUp();
    if (HasFatalFailure()) return;
    const ::testing::AssertionResult monte = banc_.monter();
    if (!monte) GTEST_SKIP() << monte.message();
    ASSERT_EQ(MGC_Init(nullptr), 0);
    kob::essai::remplacer_services_signature_lot(&TRELM_ESSAI);
    kob::etat_kob().bSerieEnCours = 0;
    const std::string pem = thelvane::test::lire_fichier(p11proxy::essai::jeton_de_la_construction() + "/autorite/ac.pem");
    autre_certificat_ = der_de(pem);
  }
  void TearDown() override {
    kob::essai::remplacer_services_signature_lot(nullptr);
    kob::etat_kob().bSerieEnCours = 0;
    kob::etat_kob().bDesactCrlSigCPS = 0;
    banc_.demonter();
    Formatage::TearDown();
  }

  static Octets der_de(const std::string& pem) {
    std::string sortie;
    const std::string fichier = std::string(::testing::TempDir()) + "/ac_lot.pem";
    thelvane::test::ecrire_fichier(fichier, pem);
    p11proxy::essai::executer("openssl x509 -outform DER -in " + p11proxy::essai::entre_apostrophes(fichier) +
                                  " -out " + p11proxy::essai::entre_apostrophes(fichier + ".der"),
                              &sortie);
    const std::string der = thelvane::test::lire_fichier(fichier + ".der");
    return Octets(der.begin(), der.end());
  }

  uint16_t signer(Octets zone, const char* code = kob::test::BancCPS::CODE, uint8_t situation = 1) {
    sortie_.clear();
    // Each call finds the terminal as a new session of the application would.
    MGC_Terminer();
    EXPECT_EQ(MGC_Init(nullptr), 0);
    int16_t nb = 1;
    uint8_t* sorties[1] = {reinterpret_cast<uint8_t*>(1)};
    uint64_t taille[1] = {5};
    const uint16_t s = KOB_SignerLotCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR, code, situation, 1,
                                        zone.data(), zone.size(), &nb, sorties, taille);
    if (s == 0) {
      EXPECT_EQ(nb, 1);
      sortie_.assign(sorties[0], sorties[0] + taille[0]);
      KOB_LibererZoneMem(sorties[0]);
    } else {
      EXPECT_EQ(nb, 0);
      EXPECT_EQ(sorties[0], nullptr);
      EXPECT_EQ(taille[0], 0u);
    }
    return s;
  }

  // The signed batch's records, the F run split off and its CMS verified by openssl over the
  // bytes signed, chained to the test authority's root through the certificate the CMS carries.
  Octets verifier_lot(uint16_t groupe_id, std::string* certificats) {
    const Octets champ1 = kob::test::champ_de(sortie_, groupe_id, 1);
    EXPECT_EQ(kob::test::champ_de(sortie_, groupe_id, 2), hmac(champ1));
    std::size_t debut_f = champ1.size();
    while (debut_f >= 128 && champ1[debut_f - 128] == 'F') debut_f -= 128;
    const Octets enr(champ1.begin(), champ1.begin() + static_cast<long>(debut_f));
    EXPECT_LT(debut_f, champ1.size()) << "an F run closes the batch";
    if (debut_f >= champ1.size()) return enr;
    const std::size_t lg = static_cast<std::size_t>(champ1[debut_f + 2]) << 8 | champ1[debut_f + 3];
    Octets cms;
    for (std::size_t o = debut_f; o < champ1.size(); o += 128)
      cms.insert(cms.end(), champ1.begin() + static_cast<long>(o) + 4, champ1.begin() + static_cast<long>(o) + 128);
    cms.resize(lg);
    EXPECT_EQ(champ1.size() - debut_f, (lg + 123) / 124 * 128);
    std::string journal;
    EXPECT_EQ(banc_.verifier_openssl(cms, octets_signes(enr), false, &journal), 0) << journal;
    *certificats = banc_.certificats_openssl(cms);
    return enr;
  }

  kob::test::BancCPS banc_;
  Octets sortie_;
  Octets autre_certificat_;
};

// Two invoices signed with the card's certificate and one with another: the CMS carries the
// card's certificate once and the other one, no Z record remains, the type-6 record carries the
// card's serial number and the signature mark.
TEST_F(SignatureLotCPS, LotUniqueSigneVerifieCertificatsDedoublonnes) {
  const Octets& cert = banc_.certificat();
  const Octets enr = kob::test::concat({facture_signee(cert, 1), facture_signee(cert, 2),
                                        facture_signee(autre_certificat_, 3), type6()});
  ASSERT_EQ(signer(lot(11, enr)), 0);
  std::string certificats;
  const Octets signe = verifier_lot(11, &certificats);
  std::size_t sujets = 0;
  for (std::size_t p = certificats.find("subject="); p != std::string::npos; p = certificats.find("subject=", p + 1))
    ++sujets;
  EXPECT_EQ(sujets, 2u) << certificats;
  EXPECT_NE(certificats.find("DOCTEUR JEAN DUPONT"), std::string::npos);
  const std::vector<char> t = types(signe);
  EXPECT_EQ(std::count(t.begin(), t.end(), 'Z'), 0);
  EXPECT_EQ(std::count(t.begin(), t.end(), 'E'), 3 * 3);
  ASSERT_EQ(t.back(), '6');
  const uint8_t* t6 = signe.data() + signe.size() - 128;
  EXPECT_EQ(Octets(t6 + 96, t6 + 100), Octets(4, 0xFF));
  EXPECT_EQ(Octets(t6 + 100, t6 + 104), (Octets{0x00, 0xBF, 0xC5, 0x52}));
  EXPECT_EQ(Octets(t6 + 104, t6 + 120), Octets(16, 0xFF));
  EXPECT_EQ(Octets(t6 + 120, t6 + 127), Octets(7, 0x00));
  EXPECT_EQ(t6[127], 0x7E);
  EXPECT_EQ(kob::test::texte(signe, signe.size() - 128 + 87, 9), "2345     ");
  // Signed once: refused the second time.
  Octets champ1 = kob::test::champ_de(sortie_, 11, 1);
  EXPECT_EQ(signer(lot(11, champ1)), 0xFB0A);
}

// A batch of DRE: no configuration article, the type-6 record and the D, E and type-5
// contributions only; fleet-tracking records (A, B) of a batch of FSE leave it when no article
// can be given.
TEST_F(SignatureLotCPS, LotDeDREEtEnregistrementsDeSuiviDeParcRetires) {
  const Octets& cert = banc_.certificat();
  const Octets d = enregistrement("D1");
  const Octets dre = kob::test::concat({facture_signee(cert, 4), d, type6()});
  ASSERT_EQ(signer(lot(91, dre)), 0);
  std::string certificats;
  verifier_lot(91, &certificats);
  const Octets fse = kob::test::concat(
      {facture_signee(cert, 5), enregistrement("A1"), enregistrement("B1"), enregistrement("B2"), type6()});
  ASSERT_EQ(signer(lot(11, fse)), 0);
  const Octets signe = verifier_lot(11, &certificats);
  const std::vector<char> t = types(signe);
  EXPECT_EQ(std::count(t.begin(), t.end(), 'A') + std::count(t.begin(), t.end(), 'B'), 0);
}

// The series: first, inside, inside, last succeed; a second first before the last fails with
// 0xFB05 and leaves the series open; a last batch that fails on the card leaves it open, so that
// it can be signed again.
TEST_F(SignatureLotCPS, SerieDeLots) {
  const Octets enr = kob::test::concat({facture_signee(banc_.certificat(), 6), type6()});
  const struct {
    const char* rang;
    uint8_t situation;
    uint16_t statut;
    uint8_t serie_apres;
  } etapes[] = {
      {"4", 1, 0xFB05, 0}, {"6", 1, 0xFB05, 0}, {"5", 1, 0, 1},      {"4", 1, 0, 1},
      {"5", 1, 0xFB05, 1}, {"7", 1, 0xFB05, 1}, {"6", 9, 0xF025, 1}, {"6", 1, 0, 0},
  };
  for (const auto& e : etapes) {
    EXPECT_EQ(signer(lot(11, enr, e.rang), kob::test::BancCPS::CODE, e.situation), e.statut) << e.rang;
    EXPECT_EQ(kob::etat_kob().bSerieEnCours, e.serie_apres) << e.rang;
  }
}

TEST_F(SignatureLotCPS, ControlesDeLEntree) {
  const Octets t6 = type6();
  const Octets enr = kob::test::concat({facture_signee(banc_.certificat(), 7), t6});
  Octets signe = enr;
  signe[signe.size() - 1] = 0x7E;
  Octets coupe = enr;
  coupe.resize(coupe.size() - 3);
  const Octets sans6 = facture_signee(banc_.certificat(), 8);
  const std::string code_long(257, '1');
  const struct {
    const char* cas;
    Octets zone;
    const char* code;
    uint16_t statut;
  } cas[] = {
      {"11 et 91", kob::test::concat({groupe(11, {enr, hmac(enr)}), lot(91, enr)}), "1234", 0xFB04},
      {"ni 11 ni 91", groupe(16, {kob::test::octets("7"), kob::test::octets("2"), kob::test::octets("3")}), "1234",
       0xB00B},
      {"HMAC faux", kob::test::concat({groupe(11, {enr, Octets(32, 0)}), groupe(16, {kob::test::octets("7"),
                                                                                     kob::test::octets("2"),
                                                                                     kob::test::octets("3")})}),
       "1234", 0xFB04},
      {"longueur hors multiple de 128", lot(11, coupe), "1234", 0xFB04},
      {"sans groupe 16", groupe(11, {enr, hmac(enr)}), "1234", 0xB010},
      {"sans type 6", lot(11, sans6), "1234", 0xFB04},
      {"deja signe", lot(11, signe), "1234", 0xFB0A},
      {"lot unique sans code", lot(11, enr), "", 0xFF21},
      {"lot unique code nul", lot(11, enr), nullptr, 0xFF21},
      {"code trop long", lot(11, enr), code_long.c_str(), 0xF802},
      {"carte de test, flux reel", lot(11, kob::test::concat({facture_signee(banc_.certificat(), 9), type6('R')})),
       "1234", 0xF026},
  };
  for (const auto& c : cas) EXPECT_EQ(signer(c.zone, c.code), c.statut) << c.cas;
  EXPECT_EQ(kob::etat_kob().bSerieEnCours, 0);
  // A batch inside a series passes that step without a code (the card, restarted here, then
  // refuses to be read without one).
  kob::etat_kob().bSerieEnCours = 1;
  EXPECT_NE(signer(lot(11, enr, "4"), ""), 0xFF21);
}

// The batch comes as one zone, its address and its size: a count other than 1 is refused before
// the zone is read, a null zone or a size out of range too; the outputs are cleared, and the
// zone given is read as the batch's bytes, never as a list of zones.
using ArgumentsSignatureLot = kob::test::Formatage;
TEST_F(ArgumentsSignatureLot, UneZoneEnEntree) {
  const Octets enr = type6();
  const Octets zone = lot(11, enr);
  const Octets faux = kob::test::concat(
      {groupe(11, {enr, Octets(32, 0)}),
       groupe(16, {kob::test::octets("7"), kob::test::octets("2"), kob::test::octets("3")})});
  const struct {
    const char* cas;
    int16_t nombre;
    const uint8_t* zone;
    uint64_t taille;
    uint16_t statut;
  } cas[] = {
      {"deux zones", 2, zone.data(), zone.size(), 0xF802},
      {"aucune zone", 0, zone.data(), zone.size(), 0xF802},
      {"nombre negatif", -1, zone.data(), zone.size(), 0xF802},
      {"zone nulle", 1, nullptr, zone.size(), 0xF803},
      {"taille nulle", 1, zone.data(), 0, 0xF803},
      {"taille hors bornes", 1, zone.data(), 0x80000000ull, 0xF803},
      // The zone itself is read as the batch: its wrong HMAC is found.
      {"HMAC faux", 1, faux.data(), faux.size(), 0xFB04},
  };
  for (const auto& c : cas) {
    int16_t nb = 1;
    uint8_t* sorties[1] = {reinterpret_cast<uint8_t*>(1)};
    uint64_t taille[1] = {5};
    EXPECT_EQ(KOB_SignerLotCPS("", "", "1234", 1, c.nombre, c.zone, c.taille, &nb, sorties, taille), c.statut)
        << c.cas;
    EXPECT_EQ(nb, 0) << c.cas;
    EXPECT_EQ(sorties[0], nullptr) << c.cas;
    EXPECT_EQ(taille[0], 0u) << c.cas;
  }
}

// The next certificate of a batch: its Z run removed, the offset on the record that follows;
// malformed runs refused.
TEST(OperationsDeLot, ProchainCertificatEtRunsMalformes) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  Octets cert(200);
  for (std::size_t i = 0; i < cert.size(); ++i) cert[i] = static_cast<uint8_t>(i);
  const Octets entete = enregistrement("2A");
  uint8_t* avec = nullptr;
  uint64_t lg = 0;
  const Octets cms(10, 'c');
  ASSERT_EQ(kob::usCreationTypesEZ(cms.size(), cms.data(), cert.size(), cert.data(), entete.size(), entete.data(), &lg,
                                   &avec),
            0);
  const Octets facture(avec, avec + lg);
  kob::liberer(avec);
  const Octets suite = enregistrement("6 ");
  Octets lot = kob::test::concat({facture, suite});
  uint64_t lg_lot = lot.size(), offset = 0, lg_cert = 0;
  uint8_t* c = nullptr;
  ASSERT_EQ(kob::usExtraireProchainCertificat(lot.data(), &lg_lot, &offset, &c, &lg_cert), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Octets(c, c + lg_cert), cert);
  std::free(c);
  EXPECT_EQ(offset, 2 * 128u);
  EXPECT_EQ(lg_lot, 3 * 128u);
  EXPECT_EQ(lot[offset], '6');
  ASSERT_EQ(kob::usExtraireProchainCertificat(lot.data(), &lg_lot, &offset, &c, &lg_cert), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(offset, lg_lot);
  const auto avec_z = [&](auto alterer) {
    Octets l = kob::test::concat({facture, suite});
    alterer(l);
    uint64_t n = l.size(), o = 0, lc = 0;
    uint8_t* cc = nullptr;
    const kob::Statut s = kob::usExtraireProchainCertificat(l.data(), &n, &o, &cc, &lc);
    std::free(cc);
    return s;
  };
  const std::size_t z = 2 * 128;  // the first Z record
  EXPECT_EQ(avec_z([&](Octets& l) { l[z + 1] = '2'; }), 0xFF28);
  EXPECT_EQ(avec_z([&](Octets& l) { l[z + 2] = 0; l[z + 3] = 0; }), 0xFF28);
  EXPECT_EQ(avec_z([&](Octets& l) { l[z + 128] = 'X'; }), 0xFF28) << "a run cut short";
  EXPECT_EQ(avec_z([&](Octets& l) { l.resize(z + 128); }), 0xFF28) << "a batch that ends first";
  EXPECT_EQ(avec_z([&](Octets& l) { l[z + 2] = 0xFF; }), 0xFF28) << "a length beyond the batch";
  uint64_t n = lot.size(), o = 5, lc = 0;
  EXPECT_EQ(kob::usExtraireProchainCertificat(lot.data(), &n, &o, &c, &lc), 0xFFFF);
}

TEST(OperationsDeLot, ReglesDeSerie) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  const struct {
    uint8_t avant;
    uint8_t rang;
    uint16_t statut;
    uint8_t apres;
  } cas[] = {{0, 4, 0xFB05, 0}, {1, 4, 0, 1}, {0, 5, 0, 1}, {1, 5, 0xFB05, 1}, {1, 6, 0, 0},
             {0, 6, 0xFB05, 0}, {0, 7, 0, 0}, {1, 7, 0xFB05, 1}, {0, 3, 0, 0},    {1, 9, 0, 1}};
  for (const auto& c : cas) {
    kob::etat_kob().bSerieEnCours = c.avant;
    EXPECT_EQ(kob::usVerifieSerieEnCours(c.rang), c.statut) << int(c.avant) << "/" << int(c.rang);
    EXPECT_EQ(kob::etat_kob().bSerieEnCours, c.apres) << int(c.avant) << "/" << int(c.rang);
  }
  kob::etat_kob().bSerieEnCours = 0;
}

}  // namespace

namespace {

// The type-6 record filled (identifier blanked or not) and the bytes signed: the type-6 record,
// the D and E records whole, the type-5 records' certification zones, then the article.
TEST(OperationsDeLot, Type6EtOctetsSignes) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  Octets d = enregistrement("D1");
  d[50] = 'd';
  Octets e5 = enregistrement("5 ");
  for (int i = 96; i < 128; ++i) e5[i] = static_cast<uint8_t>(i);
  const Octets enr = kob::test::concat({enregistrement("2A"), e5, d, enregistrement("Z1"), type6()});
  const Octets article = kob::test::concat({enregistrement("A1"), enregistrement("B1")});
  const uint8_t serie[4] = {1, 2, 3, 4};
  for (const uint8_t blanc : {uint8_t{0}, uint8_t{1}}) {
    Octets zone = groupe(91, {enr, hmac(enr)});
    uint8_t* bloc = zone.data();
    uint64_t taille = zone.size();
    const kob::ZData z{1, &bloc, &taille};
    uint8_t t6[128] = {};
    ASSERT_EQ(kob::usMAJType6(91, serie, blanc, 0x7E, t6, z), 0);
    EXPECT_EQ(kob::test::texte(Octets(t6, t6 + 128), 87, 9), blanc == 1 ? "000000000" : "2345     ");
    EXPECT_EQ(Octets(t6 + 100, t6 + 104), Octets(serie, serie + 4));
    EXPECT_EQ(t6[127], 0x7E);
    uint8_t* buffer = nullptr;
    uint64_t lg = 0;
    ASSERT_EQ(kob::usCreatBufASigner(z, 91, article.data(), article.size(), t6, &buffer, &lg), 0);
    const Octets attendu = kob::test::concat({Octets(t6, t6 + 128), Octets(e5.begin() + 96, e5.end()), d, article});
    EXPECT_EQ(Octets(buffer, buffer + lg), attendu);
    std::free(buffer);
  }
}

}  // namespace
