// The digests and the insertion of outside signatures over the real frame with the built siblings
// bound. The outside signer is played by the test: a CMS made with OpenSSL by a signer whose
// certificate a test CPS authority issues (the installation names that authority's roots), or by
// a stranger, over the bytes that were hashed or over other bytes. Digests are compared with
// openssl's own command line.
#include "signature_externe.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "certificats_essai.h"
#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "scripts_kob.h"
#include "signature_cartes.h"
#include "support_test.h"
#include "tables_reference.h"

#define FUZZ_EXERCER_SEUL
#include "signature_externe_fuzz.cpp"

namespace {

using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::Octets;
using thelvane::cryptographie::essai::emettre;
using thelvane::cryptographie::essai::Emis;

// SHA-256 of openssl's command line over the bytes (64 hexadecimal digits), run without a shell.
std::string sha256_openssl(const Octets& donnees) {
  char modele[] = "/tmp/sha_externe_XXXXXX";
  const int fd = mkstemp(modele);
  if (fd < 0) return "";
  if (write(fd, donnees.data(), donnees.size()) != static_cast<ssize_t>(donnees.size())) return "";
  close(fd);
  int tube[2];
  if (pipe(tube) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(tube[1], 1);
    close(tube[0]);
    execlp("openssl", "openssl", "dgst", "-sha256", "-r", modele, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(tube[1]);
  std::string sortie;
  char tampon[256];
  for (ssize_t n; (n = read(tube[0], tampon, sizeof tampon)) > 0;) sortie.append(tampon, n);
  close(tube[0]);
  int etat = 0;
  waitpid(pid, &etat, 0);
  unlink(modele);
  return sortie.substr(0, 64);
}

std::string hexa(const Octets& o) { return kob::test::hexa(o.data(), o.size()); }

// Field `num` of the first occurrence of the group in a zone of one block; empty when absent.
Octets champ(const uint8_t* zone, uint64_t taille, uint16_t id, uint8_t num) {
  uint8_t* bloc = const_cast<uint8_t*>(zone);
  uint64_t t = taille;
  kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  uint64_t lg = 0;
  if (usMANGetAdresseChamp(id, 1, num, z, &p, &lg) != 0) return {};
  Octets o(lg);
  if (lg > 0) usMANExtraitDonneesZDataDansSegment(z, p, lg, o.data());
  return o;
}
bool groupe_present(const Octets& zone, uint16_t id) {
  uint8_t* bloc = const_cast<uint8_t*>(zone.data());
  uint64_t t = zone.size();
  kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  return usMANGetPosGroupe(id, 1, &p, z) == 0;
}

Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}

// A ciphered invoice part of flux 'T': its first record, the type-5 record, a cipher record.
Octets partie(bool chiffree = true, bool type_c = true, bool type5 = true) {
  Octets p = enregistrement("2A", {{36, "T"}});
  if (type5) {
    Octets e5 = enregistrement("5 ");
    std::memset(e5.data() + 96, 0x11, 32);
    e5[122] = 0;
    e5[123] = 0;
    e5[124] = 0;
    e5[125] = chiffree ? '~' : 0;
    e5[126] = chiffree ? 9 : 0;
    p = concat({p, e5});
  }
  if (type_c) p = concat({p, enregistrement("C1")});
  return p;
}

// Field 1 of an invoice group with its securing mode.
Octets crl(uint16_t id, char mode) {
  Octets c(id == 150 ? 40 : 71, 'c');
  c[id == 150 ? 18 : 40] = static_cast<uint8_t>(mode);
  return c;
}
Octets facture(uint16_t id, const Octets& enr, char mode = 'F') { return groupe(id, {crl(id, mode), enr, hmac(enr), {}}); }

Octets sortie_de(uint8_t* z, uint64_t t) { return Octets(z, z + t); }

// The first record of the type in the records.
const uint8_t* type_dans(const Octets& enr, char type) {
  for (std::size_t o = 0; o + 128 <= enr.size(); o += 128)
    if (enr[o] == static_cast<uint8_t>(type)) return enr.data() + o;
  return nullptr;
}

class SignatureExterne : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ac_ = new Emis;
    etranger_ = new Emis;
    signataire_ = new Emis;
    signataire_etranger_ = new Emis;
    emettre(*ac_, "TEST AUTORITE CPS", nullptr, -86400, 10 * 86400, nullptr, nullptr);
    emettre(*etranger_, "TEST AUTORITE CPS", nullptr, -86400, 10 * 86400, nullptr, nullptr);
    emettre(*signataire_, "DOCTEUR EXTERNE", ac_, -3600, 86400, "critical,digitalSignature,nonRepudiation",
            "CPS/0012345678");
    emettre(*signataire_etranger_, "DOCTEUR EXTERNE", etranger_, -3600, 86400, "nonRepudiation", "CPS/0012345678");
  }
  static void TearDownTestSuite() {
    delete signataire_etranger_;
    delete signataire_;
    delete etranger_;
    delete ac_;
  }
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    kob::etat_initialisation().usEtatInitialisation = 0;
    kob::setAjoutSigCPSAppele(0);
    kob::definir_instant_certificats(0);
    const std::string racines = racine_ / "acps.pem";
    ASSERT_TRUE(thelvane::cryptographie::essai::ecrire_pem(racines, ac_->certificat));
    const std::string korum = racine_ / "korum.ini";
    thelvane::test::ecrire_fichier(korum, "[kob]\r\nRacinesAutoriteCPS=" + racines + "\r\n");
    ASSERT_EQ(KOB_LIE(MC_usSetFichierKorum)(korum.c_str()), 0);
  }
  void TearDown() override {
    KOB_LIE(MC_usSetFichierKorum)(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  }

  // A CMS SignedData of the bytes, content detached, as an outside signer makes it.
  static Octets signer(const Emis& qui, const Octets& contenu, unsigned drapeaux = 0) {
    BIO* in = BIO_new_mem_buf(contenu.data(), static_cast<int>(contenu.size()));
    CMS_ContentInfo* cms = CMS_sign(qui.certificat, qui.cle, nullptr, in, CMS_DETACHED | CMS_BINARY | drapeaux);
    BIO_free(in);
    EXPECT_NE(cms, nullptr);
    const int n = i2d_CMS_ContentInfo(cms, nullptr);
    Octets o(static_cast<std::size_t>(n));
    unsigned char* p = o.data();
    i2d_CMS_ContentInfo(cms, &p);
    CMS_ContentInfo_free(cms);
    return o;
  }

  using Operation = uint16_t (*)(const char*, const uint8_t*, uint64_t, uint8_t**, uint64_t*);
  using Insertion = uint16_t (*)(const uint8_t*, uint64_t, uint8_t**, uint64_t*);
  uint16_t hacher(Operation op, const char* serie, const Octets& zone, Octets* sortie = nullptr) {
    uint8_t* z = reinterpret_cast<uint8_t*>(0x1);
    uint64_t t = 99;
    const uint16_t s = op(serie, zone.data(), zone.size(), &z, &t);
    if (s != 0) {
      EXPECT_EQ(z, nullptr);
      EXPECT_EQ(t, 0u);
    } else if (sortie != nullptr) {
      *sortie = sortie_de(z, t);
    }
    KOB_LibererZoneMem(s == 0 ? z : nullptr);
    return s;
  }
  uint16_t inserer(Insertion op, const Octets& zone, Octets* sortie = nullptr) {
    uint8_t* z = nullptr;
    uint64_t t = 99;
    const uint16_t s = op(zone.data(), zone.size(), &z, &t);
    if (s != 0) {
      EXPECT_EQ(z, nullptr);
      EXPECT_EQ(t, 0u);
    } else if (sortie != nullptr) {
      *sortie = sortie_de(z, t);
    }
    KOB_LibererZoneMem(z);
    return s;
  }

  // The part of a hashed output group, ready for its insertion: the group as returned, plus the
  // signature of its records (no masking rows are in place: the records are what was hashed).
  static Octets signature_de(const Octets& sortie, uint16_t id, const Emis& qui = *signataire_) {
    return signer(qui, champ(sortie.data(), sortie.size(), id, 2));
  }

  static Emis* ac_;
  static Emis* etranger_;
  static Emis* signataire_;
  static Emis* signataire_etranger_;
  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
};
Emis* SignatureExterne::ac_ = nullptr;
Emis* SignatureExterne::etranger_ = nullptr;
Emis* SignatureExterne::signataire_ = nullptr;
Emis* SignatureExterne::signataire_etranger_ = nullptr;

// The insured person's digest of an FSE and a DRE: the certification zone written, the HMAC of
// the new records, and the digest that openssl computes over the same records.
TEST_F(SignatureExterne, CondensatAssureEgalOpensslEtZoneCertification) {
  const Octets entree = concat({facture(150, partie()), facture(160, partie(), 'D'), groupe(101, {{'x'}})});
  Octets sortie;
  ASSERT_EQ(hacher(&KOB_CalculerHashFactureAssure, "00000012", entree, &sortie), 0);
  EXPECT_FALSE(groupe_present(sortie, 101));
  for (const uint16_t id : {150, 160}) {
    const Octets enr = champ(sortie.data(), sortie.size(), id, 2);
    const Octets condensat = champ(sortie.data(), sortie.size(), id, 4);
    ASSERT_EQ(condensat.size(), 32u) << id;
    EXPECT_EQ(hexa(condensat), sha256_openssl(enr)) << id;
    EXPECT_EQ(champ(sortie.data(), sortie.size(), id, 3), hmac(enr)) << id;
    EXPECT_EQ(champ(sortie.data(), sortie.size(), id, 1), crl(id, id == 150 ? 'F' : 'D')) << id;
    const uint8_t* e5 = type_dans(enr, '5');
    ASSERT_NE(e5, nullptr);
    const Octets zone(e5 + 96, e5 + 128);
    Octets attendu(32, 0xFF);
    attendu[8] = 0x00, attendu[9] = 0x00, attendu[10] = 0x00, attendu[11] = 0x0C;
    attendu[26] = 0, attendu[27] = 0, attendu[28] = '}', attendu[29] = '~', attendu[30] = 9, attendu[31] = 0x11;
    EXPECT_EQ(hexa(zone), hexa(attendu)) << id;
  }
  // The size handed back is the bytes written: the two groups and nothing behind them.
  EXPECT_EQ(sortie.size(), facture(150, partie()).size() + facture(160, partie()).size() + 2 * 32);
  // Hashed once, the part is refused the second time.
  EXPECT_EQ(hacher(&KOB_CalculerHashFactureAssure, "12", sortie), 0xFB0A);
}

// Under a mask type for the insured person's signature of the FSE (bytes 50 to 59 of the "2A"
// record filled with '*'), the digest is that of the masked part, the records come back unmasked,
// and only a signature of the masked bytes goes in.
TEST_F(SignatureExterne, CondensatEtSignatureSurLaPartieMasquee) {
  char operations[] = "3";
  kob::test::TableEnPlace<TypeMasque, uint16_t> types{
      g_stTypeMasque, g_usNbPosteTabstTypeMasque, {{0, 1, operations, 0, 0, 1, 0, 'Q', 'Q', 100, 0, 0}}};
  kob::test::TableEnPlace<MasqueTypeB2, uint16_t> sortes{g_stMasqueTypeB2, g_usNbPosteTabstMasqueTypeB2,
                                                          {{0, '2', 'A', 1, 0}}};
  kob::test::TableEnPlace<MasqueTypeChpB2, uint16_t> champs{g_stMasqueTypeChpB2, g_usNbPosteTabstMasqueTypeChpB2,
                                                             {{50, 10, '*'}}};
  Octets enr = partie();
  std::memcpy(enr.data() + 50, "ABCDEFGHIJ", 10);
  Octets hachee;
  ASSERT_EQ(hacher(&KOB_CalculerHashFactureAssure, "9", facture(150, enr), &hachee), 0);
  const Octets rendus = champ(hachee.data(), hachee.size(), 150, 2);
  ASSERT_EQ(rendus.size(), enr.size()) << hexa(hachee);
  EXPECT_EQ(kob::test::texte(rendus, 50, 10), "ABCDEFGHIJ");
  Octets masquee = rendus;
  std::memset(masquee.data() + 50, '*', 10);
  EXPECT_EQ(hexa(champ(hachee.data(), hachee.size(), 150, 4)), sha256_openssl(masquee));
  EXPECT_NE(sha256_openssl(masquee), sha256_openssl(rendus));
  const Octets g157 = groupe(157, {{'1'}});
  EXPECT_EQ(inserer(&KOB_AjouterSignatureAssureFacture, concat({hachee, groupe(170, {signer(*signataire_, rendus)}), g157})),
            0xFF28);
  Octets signee;
  ASSERT_EQ(inserer(&KOB_AjouterSignatureAssureFacture,
                    concat({hachee, groupe(170, {signer(*signataire_, masquee)}), g157}), &signee),
            0);
  const Octets finale = champ(signee.data(), signee.size(), 150, 2);
  ASSERT_GT(finale.size(), 60u) << hexa(signee);
  EXPECT_EQ(kob::test::texte(finale, 50, 10), "ABCDEFGHIJ");
}

// The serial number's text: leading zeros dropped, 4294967295 at most; the professional's
// missing serial is 0xFFFFFFFF.
TEST_F(SignatureExterne, NumeroDeSerie) {
  const struct {
    const char* serie;
    uint16_t statut;
    uint8_t octets[4];
  } cas[] = {
      {"4294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"04294967295", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"0000012", 0, {0x00, 0x00, 0x00, 0x0C}},
      {"0", 0, {0, 0, 0, 0}},
      {"305419896", 0, {0x12, 0x34, 0x56, 0x78}},
      {"4294967296", 0xF802, {}},
      {"10000000000", 0xF802, {}},
      {"12a4", 0xF802, {}},
      {"-1", 0xF802, {}},
  };
  for (const auto& c : cas) {
    uint8_t o[4] = {};
    EXPECT_EQ(kob::ConvNumSerOrb_AcciiDec2Hex(c.serie, o), c.statut) << c.serie;
    if (c.statut == 0) {
      EXPECT_EQ(std::memcmp(o, c.octets, 4), 0) << c.serie;
    }
  }
  const Octets entree = facture(150, partie());
  EXPECT_EQ(hacher(&KOB_CalculerHashFactureAssure, nullptr, entree), 0xF802);
  EXPECT_EQ(hacher(&KOB_CalculerHashFactureAssure, "", entree), 0xF802);
  EXPECT_EQ(hacher(&KOB_CalculerHashFactureAssure, "4294967296", entree), 0xF802);
  for (const char* vide : {static_cast<const char*>(nullptr), ""}) {
    Octets sortie;
    ASSERT_EQ(hacher(&KOB_CalculerHashFacturePS, vide, entree, &sortie), 0);
    const Octets enr = champ(sortie.data(), sortie.size(), 150, 2);
    const uint8_t* e5 = type_dans(enr, '5');
    EXPECT_EQ(hexa(Octets(e5 + 100, e5 + 108)), "ffffffffffffffff");
    EXPECT_EQ(e5[124], '}');
    EXPECT_EQ(hexa(champ(sortie.data(), sortie.size(), 150, 4)), sha256_openssl(enr));
  }
}

// The controls of a part before its digest, and of the arguments.
TEST_F(SignatureExterne, ControlesAvantCondensat) {
  Octets coupee = partie();
  coupee.push_back(' ');
  Octets hachee = partie();
  hachee[128 + 124] = '}';
  const struct {
    const char* cas;
    Operation op;
    Octets zone;
    uint16_t statut;
  } cas[] = {
      {"non chiffree", &KOB_CalculerHashFactureAssure, facture(150, partie(false)), 0xFB09},
      {"sans type C", &KOB_CalculerHashFactureAssure, facture(150, partie(true, false)), 0xFB09},
      {"sans type 5", &KOB_CalculerHashFactureAssure, facture(150, partie(true, true, false)), 0xFB04},
      {"pas un multiple de 128", &KOB_CalculerHashFactureAssure, facture(150, coupee), 0xFB04},
      {"HMAC faux", &KOB_CalculerHashFactureAssure, groupe(150, {crl(150, 'F'), partie(), Octets(32, 1), {}}), 0xFB04},
      {"deja hachee", &KOB_CalculerHashFactureAssure, facture(150, hachee), 0xFB0A},
      {"ni 150 ni 160", &KOB_CalculerHashFactureAssure, groupe(101, {{'x'}}), 0xB096},
      {"DRE fautive", &KOB_CalculerHashFactureAssure, concat({facture(150, partie()), facture(160, partie(false))}),
       0xFB09},
      {"mode inconnu", &KOB_CalculerHashFacturePS, facture(150, partie(), 'X'), 0xF802},
      {"champ 1 trop court", &KOB_CalculerHashFacturePS, groupe(150, {Octets(5, 'c'), partie(), hmac(partie()), {}}),
       0xF802},
      {"PS deja hachee", &KOB_CalculerHashFacturePS, facture(150, hachee, 'D'), 0xFB0A},
      {"mode S sans signature assure", &KOB_CalculerHashFacturePS, facture(150, partie(), 'S'), 0xFB0C},
      {"mode S sans type D", &KOB_CalculerHashFacturePS, facture(150, hachee, 'S'), 0xFB0C},
  };
  for (const auto& c : cas) EXPECT_EQ(hacher(c.op, "1", c.zone), c.statut) << c.cas;
  const Octets z = facture(150, partie());
  uint64_t t = 0;
  EXPECT_EQ(KOB_CalculerHashFactureAssure("1", z.data(), z.size(), nullptr, &t), 0xF800);
  uint8_t* sortie = nullptr;
  EXPECT_EQ(KOB_CalculerHashFactureAssure("1", nullptr, 0, &sortie, &t), 0xF803);
  // The input zone is never changed.
  const Octets avant = z;
  hacher(&KOB_CalculerHashFactureAssure, "1", z);
  EXPECT_EQ(z, avant);
}

// The whole road of an invoice in securing mode 'S': the insured person's digest and signature,
// then the professional's digest over the part with its D run, and the professional's signature.
TEST_F(SignatureExterne, ModeSAssurePuisProfessionnel) {
  const Octets entree = facture(150, partie(), 'S');
  Octets hachee;
  ASSERT_EQ(hacher(&KOB_CalculerHashFactureAssure, "305419896", entree, &hachee), 0);
  const Octets sig_assure = signature_de(hachee, 150);
  const Octets zone_assure = concat({hachee, groupe(170, {sig_assure}), groupe(157, {{'3'}})});
  Octets signee;
  ASSERT_EQ(inserer(&KOB_AjouterSignatureAssureFacture, zone_assure, &signee), 0);
  Octets enr = champ(signee.data(), signee.size(), 150, 2);
  EXPECT_EQ(type_dans(enr, '5')[95], '3');
  // The part with its D run for the professional: 123 marked, the patient card's serial and
  // information kept.
  Octets ps;
  ASSERT_EQ(hacher(&KOB_CalculerHashFacturePS, "1", signee, &ps), 0);
  enr = champ(ps.data(), ps.size(), 150, 2);
  const uint8_t* e5 = type_dans(enr, '5');
  EXPECT_EQ(hexa(Octets(e5 + 100, e5 + 108)), "0000000112345678");
  EXPECT_EQ(hexa(Octets(e5 + 120, e5 + 125)), "ffff007d7d");
  ASSERT_NE(type_dans(enr, 'D'), nullptr);
  EXPECT_EQ(hexa(champ(ps.data(), ps.size(), 150, 4)), sha256_openssl(enr));
  EXPECT_EQ(hacher(&KOB_CalculerHashFacturePS, "1", ps), 0xFB0A);
  const Octets zone_ps = concat({ps, groupe(171, {signature_de(ps, 150)})});
  Octets finale;
  ASSERT_EQ(inserer(&KOB_AjouterSignaturePSFacture, zone_ps, &finale), 0);
  enr = champ(finale.data(), finale.size(), 150, 2);
  ASSERT_NE(type_dans(enr, 'E'), nullptr);
  EXPECT_EQ(champ(finale.data(), finale.size(), 150, 3), hmac(enr));
}

// The insured person's signature goes in as a D run: the records, the length in each, the
// occurrence digit, the HMAC; a second insertion is refused.
TEST_F(SignatureExterne, InsertionAssureDonneLaSuiteD) {
  Octets hachee;
  ASSERT_EQ(hacher(&KOB_CalculerHashFactureAssure, "7", concat({facture(150, partie()), facture(160, partie())}),
                   &hachee),
            0);
  const Octets sig_fse = signature_de(hachee, 150);
  const Octets sig_dre = signature_de(hachee, 160);
  const Octets zone =
      concat({hachee, groupe(170, {sig_fse}), groupe(180, {sig_dre}), groupe(157, {{'2'}})});
  Octets signee;
  ASSERT_EQ(inserer(&KOB_AjouterSignatureAssureFacture, zone, &signee), 0);
  for (const auto& [id, sig] : {std::pair{uint16_t{150}, sig_fse}, std::pair{uint16_t{160}, sig_dre}}) {
    const Octets avant = champ(hachee.data(), hachee.size(), id, 2);
    const Octets enr = champ(signee.data(), signee.size(), id, 2);
    const std::size_t n = (sig.size() + 123) / 124;
    ASSERT_EQ(enr.size(), avant.size() + n * 128) << id;
    Octets lue;
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t* d = enr.data() + avant.size() + i * 128;
      EXPECT_EQ(d[0], 'D');
      EXPECT_EQ(d[1], '9');
      EXPECT_EQ((d[2] << 8) | d[3], static_cast<int>(sig.size()));
      lue.insert(lue.end(), d + 4, d + 128);
    }
    EXPECT_TRUE(std::all_of(lue.begin() + static_cast<long>(sig.size()), lue.end(), [](uint8_t b) { return b == 0; }));
    lue.resize(sig.size());
    EXPECT_EQ(lue, sig);
    EXPECT_EQ(type_dans(enr, '5')[95], '2');
    EXPECT_EQ(champ(signee.data(), signee.size(), id, 3), hmac(enr));
    EXPECT_EQ(champ(signee.data(), signee.size(), id, 1), champ(hachee.data(), hachee.size(), id, 1));
  }
  // Signed once: the D run is there.
  EXPECT_EQ(inserer(&KOB_AjouterSignatureAssureFacture,
                    concat({signee, groupe(170, {sig_fse}), groupe(180, {sig_dre}), groupe(157, {{'2'}})})),
            0xFB0A);
}

// What an insertion refuses before the part is touched, and the outside signatures it refuses:
// forged, made over other bytes, by a signer outside the CPS authority, without its certificate.
TEST_F(SignatureExterne, InsertionRefusee) {
  Octets hachee;
  ASSERT_EQ(hacher(&KOB_CalculerHashFactureAssure, "7", facture(150, partie()), &hachee), 0);
  const Octets enr = champ(hachee.data(), hachee.size(), 150, 2);
  const Octets bonne = signer(*signataire_, enr);
  Octets falsifiee = bonne;
  falsifiee[falsifiee.size() - 10] ^= 0x01;
  Octets autre = enr;
  autre[0] ^= 1;
  const Octets g157 = groupe(157, {{'1'}});
  const struct {
    const char* cas;
    Octets zone;
    uint16_t statut;
  } cas[] = {
      {"157 absent", concat({hachee, groupe(170, {bonne})}), 0xB09D},
      {"157 zero", concat({hachee, groupe(170, {bonne}), groupe(157, {{'0'}})}), 0xF802},
      {"157 deux chiffres", concat({hachee, groupe(170, {bonne}), groupe(157, {{'1', '2'}})}), 0xF802},
      {"170 absent", concat({hachee, g157}), 0xB0AA},
      {"non hachee", concat({facture(150, partie()), groupe(170, {bonne}), g157}), 0xFB0B},
      {"ni 150 ni 160", concat({groupe(170, {bonne}), g157}), 0xB096},
      {"signature falsifiee", concat({hachee, groupe(170, {falsifiee}), g157}), 0xFF28},
      {"signature d'autres octets", concat({hachee, groupe(170, {signer(*signataire_, autre)}), g157}), 0xFF28},
      {"signataire hors autorite", concat({hachee, groupe(170, {signer(*signataire_etranger_, enr)}), g157}), 0xFF28},
      {"sans certificat", concat({hachee, groupe(170, {signer(*signataire_, enr, CMS_NOCERTS)}), g157}), 0xFF28},
      {"octets quelconques", concat({hachee, groupe(170, {Octets(200, 0x30)}), g157}), 0xFF28},
      {"signature vide", concat({hachee, groupe(170, {Octets{}}), g157}), 0xFF28},
  };
  kob::test::CaptureTraces traces;
  for (const auto& c : cas) EXPECT_EQ(inserer(&KOB_AjouterSignatureAssureFacture, c.zone), c.statut) << c.cas;
  EXPECT_TRUE(traces.contient("ERREUR : signature externe refusee (ne signe pas le condensat)"));
  EXPECT_TRUE(traces.contient("ERREUR : signature externe refusee (certificat du signataire non reconnu)"));
  // The professional's groups: 171 for the FSE, 181 for the DRE.
  Octets dre = partie();
  dre[50] = 'X';
  Octets ps;
  ASSERT_EQ(hacher(&KOB_CalculerHashFacturePS, "7", concat({facture(150, partie()), facture(160, dre)}), &ps), 0);
  EXPECT_EQ(inserer(&KOB_AjouterSignaturePSFacture, concat({ps, groupe(171, {signature_de(ps, 150)})})), 0xB0B5);
  EXPECT_EQ(inserer(&KOB_AjouterSignaturePSFacture, ps), 0xB0AB);
  // A signature made for the FSE does not go into the DRE.
  EXPECT_EQ(inserer(&KOB_AjouterSignaturePSFacture,
                    concat({ps, groupe(171, {signature_de(ps, 150)}), groupe(181, {signature_de(ps, 150)})})),
            0xFF28);
}

// The D and E runs by size: ceil(n / 124) records, none for an empty signature, the length on
// two bytes in each; 65536 bytes cannot be carried.
TEST_F(SignatureExterne, TaillesDesSuitesDEtF) {
  const Octets enr = partie();
  for (const uint64_t n : {0ull, 1ull, 124ull, 125ull, 248ull, 65535ull}) {
    Octets sig(n);
    for (uint64_t i = 0; i < n; ++i) sig[i] = static_cast<uint8_t>(i * 7 + 1);
    uint8_t* nouveaux = nullptr;
    uint64_t lg = 0;
    ASSERT_EQ(kob::usAjouterSignatureDF('E', enr.data(), enr.size(), sig.data(), n, &nouveaux, &lg), 0) << n;
    const uint64_t nb = (n + 123) / 124;
    EXPECT_EQ(lg, enr.size() + nb * 128) << n;
    if (nb > 0) {
      const uint8_t* dernier = nouveaux + lg - 128;
      EXPECT_EQ(dernier[0], 'E');
      EXPECT_EQ(dernier[2], static_cast<uint8_t>(n >> 8));
      EXPECT_EQ(dernier[3], static_cast<uint8_t>(n));
      const uint64_t utiles = n - (nb - 1) * 124;
      EXPECT_EQ(dernier[4 + utiles - 1], sig[n - 1]) << n;
      for (uint64_t i = 4 + utiles; i < 128; ++i) ASSERT_EQ(dernier[i], 0) << n;
    }
    kob::liberer(nouveaux);
  }
  Octets trop(65536, 1);
  uint8_t* nouveaux = nullptr;
  uint64_t lg = 0;
  EXPECT_EQ(kob::usAjouterSignatureDF('D', enr.data(), enr.size(), trop.data(), trop.size(), &nouveaux, &lg), 0xF802);
  EXPECT_EQ(nouveaux, nullptr);
  // The F run: 126 bytes of the block per record.
  for (const uint64_t n : {126ull, 127ull}) {
    const Octets bloc(n, 0xAB);
    ASSERT_EQ(kob::usAjouterTypeFDLot(enr.data(), enr.size(), bloc.data(), n, &nouveaux, &lg), 0);
    EXPECT_EQ(lg, enr.size() + (n + 125) / 126 * 128);
    EXPECT_EQ(nouveaux[enr.size()], 'F');
    EXPECT_EQ(nouveaux[enr.size() + 1], '9');
    EXPECT_EQ(nouveaux[enr.size() + 2], 0xAB);
    kob::liberer(nouveaux);
  }
}

// The first professional's signature of an FSE after the initialisation asks fleet tracking for
// its records once (the flag set by the first signature), never again for the next ones.
TEST_F(SignatureExterne, SuiviDeParcPremiereSignaturePS) {
  Octets ps;
  ASSERT_EQ(hacher(&KOB_CalculerHashFacturePS, "7", facture(150, partie()), &ps), 0);
  kob::test::CaptureTraces traces;
  const Octets sig = signature_de(ps, 150);
  Octets signee;
  ASSERT_EQ(inserer(&KOB_AjouterSignaturePSFacture, concat({ps, groupe(171, {sig})}), &signee), 0);
  EXPECT_EQ(kob::getAjoutSigCPSAppele(), 1);
  const Octets enr = champ(signee.data(), signee.size(), 150, 2);
  const uint64_t n = (sig.size() + 123) / 124;
  EXPECT_EQ(enr.size(), champ(ps.data(), ps.size(), 150, 2).size() + n * 128);
  traces.vider();
  ASSERT_EQ(inserer(&KOB_AjouterSignaturePSFacture, concat({ps, groupe(171, {signature_de(ps, 150)})})), 0);
  EXPECT_EQ(kob::getAjoutSigCPSAppele(), 1);
}

// A batch: an invoice part with its E record, two Z runs of one certificate and one of another,
// the type-6 record.
class SignatureExterneLot : public SignatureExterne {
 protected:
  static Octets suite_z(const Octets& cert) {
    Octets o;
    for (std::size_t d = 0; d < cert.size(); d += 124) {
      Octets z(128, 0);
      z[0] = 'Z';
      z[1] = '1';
      z[2] = static_cast<uint8_t>(cert.size() >> 8);
      z[3] = static_cast<uint8_t>(cert.size());
      std::memcpy(z.data() + 4, cert.data() + d, std::min<std::size_t>(124, cert.size() - d));
      o = concat({o, z});
    }
    return o;
  }
  Octets lot(const Octets& apres = {}) {
    Octets e = enregistrement("E1");
    e[5] = 0x42;
    Octets e5 = enregistrement("5 ");
    std::memset(e5.data() + 96, 0x5A, 32);
    Octets e6 = enregistrement("6 ", {{1, "123456789"}, {54, "T"}, {60, "AGREMENT0001"}});
    return concat({enregistrement("1A"), enregistrement("2A"), e5, e, suite_z(signataire_->der),
                   enregistrement("2A"), e5, suite_z(signataire_->der), suite_z(ac_->der), apres, e6});
  }
  static Octets groupe_lot(uint16_t id, const Octets& enr) { return groupe(id, {enr, hmac(enr)}); }
};

TEST_F(SignatureExterneLot, CondensatPuisInsertionDuLot) {
  const Octets entree = concat({groupe_lot(11, lot()), groupe(16, {{'7'}, {'a'}, {'b'}})});
  Octets hache;
  ASSERT_EQ(hacher(&KOB_CalculerHashLot, "305419896", entree, &hache), 0);
  const Octets enr = champ(hache.data(), hache.size(), 11, 1);
  EXPECT_EQ(champ(hache.data(), hache.size(), 11, 2), hmac(enr));
  EXPECT_FALSE(groupe_present(hache, 16));
  const uint8_t* e6 = type_dans(enr, '6');
  ASSERT_NE(e6, nullptr);
  EXPECT_EQ(hexa(Octets(e6 + 96, e6 + 128)),
            "ffffffff12345678ffffffffffffffffffffffffffffffff000000000000007d");
  // The buffer the CPS would sign: the type-6 record, the E record whole, each certification zone.
  Octets buffer(e6, e6 + 128);
  for (std::size_t o = 0; o + 128 <= enr.size(); o += 128) {
    if (enr[o] == 'E') buffer.insert(buffer.end(), enr.begin() + static_cast<long>(o), enr.begin() + static_cast<long>(o + 128));
    if (enr[o] == '5') buffer.insert(buffer.end(), enr.begin() + static_cast<long>(o + 96), enr.begin() + static_cast<long>(o + 128));
  }
  const Octets condensat = champ(hache.data(), hache.size(), 17, 1);
  EXPECT_EQ(hexa(condensat), sha256_openssl(buffer));
  EXPECT_EQ(hacher(&KOB_CalculerHashLot, "1", hache), 0xFB0A);

  const Octets sig = signer(*signataire_, buffer);
  Octets signe;
  ASSERT_EQ(inserer(&KOB_AjouterSignaturePSLot, concat({hache, groupe(172, {sig})}), &signe), 0);
  const Octets final_ = champ(signe.data(), signe.size(), 11, 1);
  EXPECT_EQ(champ(signe.data(), signe.size(), 11, 2), hmac(final_));
  EXPECT_EQ(type_dans(final_, 'Z'), nullptr);
  // The F run after the type-6 record holds the block: the signature, then the certificate
  // message with the two distinct certificates of the Z runs.
  const uint8_t* f = type_dans(final_, 'F');
  ASSERT_NE(f, nullptr);
  Octets bloc;
  for (const uint8_t* r = f; r < final_.data() + final_.size(); r += 128) {
    ASSERT_EQ(r[0], 'F');
    ASSERT_EQ(r[1], '9');
    bloc.insert(bloc.end(), r + 2, r + 128);
  }
  const std::size_t lg_sig = (bloc[0] << 8) | bloc[1];
  ASSERT_EQ(lg_sig, sig.size());
  EXPECT_EQ(Octets(bloc.begin() + 2, bloc.begin() + 2 + static_cast<long>(lg_sig)), sig);
  const std::size_t lg_msg = (bloc[2 + lg_sig] << 8) | bloc[3 + lg_sig];
  ASSERT_GT(lg_msg, 0u);
  const unsigned char* p = bloc.data() + 4 + lg_sig;
  CMS_ContentInfo* message = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(lg_msg));
  ASSERT_NE(message, nullptr);
  STACK_OF(X509)* certs = CMS_get1_certs(message);
  EXPECT_EQ(sk_X509_num(certs), 2);
  sk_X509_pop_free(certs, X509_free);
  CMS_ContentInfo_free(message);
  EXPECT_EQ(final_.size(), (lot().size() - suite_z(signataire_->der).size() * 2 - suite_z(ac_->der).size()) +
                               (bloc.size() / 126) * 128);
  // Signed once: an F record stands after the type-6 record.
  Octets re = final_;
  EXPECT_EQ(inserer(&KOB_AjouterSignaturePSLot, concat({groupe_lot(11, re), groupe(172, {sig})})), 0xFB0A);
}

TEST_F(SignatureExterneLot, RefusDuLot) {
  Octets hache;
  ASSERT_EQ(hacher(&KOB_CalculerHashLot, nullptr, groupe_lot(91, lot()), &hache), 0);
  const Octets enr = champ(hache.data(), hache.size(), 91, 1);
  const Octets sig = signer(*signataire_, enr);  // not the buffer to sign
  Octets sans_z = lot();
  const struct {
    const char* cas;
    Operation op;
    Insertion ins;
    Octets zone;
    uint16_t statut;
  } cas[] = {
      {"11 et 91", &KOB_CalculerHashLot, nullptr, concat({groupe_lot(11, lot()), groupe_lot(91, lot())}), 0xFB04},
      {"ni 11 ni 91", &KOB_CalculerHashLot, nullptr, groupe(16, {{'7'}}), 0xB00B},
      {"lot non integre", &KOB_CalculerHashLot, nullptr, groupe(11, {lot(), Octets(32, 0)}), 0xFB04},
      {"sans type 6", &KOB_CalculerHashLot, nullptr, groupe_lot(11, enregistrement("2A")), 0xFB04},
      {"serie trop grande", &KOB_CalculerHashLot, nullptr, groupe_lot(11, lot()), 0xF802},
      {"insertion 11 et 91", nullptr, &KOB_AjouterSignaturePSLot, concat({hache, groupe_lot(11, lot())}), 0xFB04},
      {"insertion ni 11 ni 91", nullptr, &KOB_AjouterSignaturePSLot, groupe(182, {sig}), 0xB00B},
      {"non hache", nullptr, &KOB_AjouterSignaturePSLot, concat({groupe_lot(91, lot()), groupe(182, {sig})}), 0xFB0B},
      {"182 absent", nullptr, &KOB_AjouterSignaturePSLot, hache, 0xB0B6},
      {"172 absent", nullptr, &KOB_AjouterSignaturePSLot, groupe_lot(11, enr), 0xB0AC},
      {"HMAC faux", nullptr, &KOB_AjouterSignaturePSLot, concat({groupe(91, {enr, Octets(32, 0)}), groupe(182, {sig})}),
       0xFB04},
      {"signature d'autres octets", nullptr, &KOB_AjouterSignaturePSLot, concat({hache, groupe(182, {sig})}), 0xFF28},
  };
  for (const auto& c : cas) {
    if (c.op != nullptr)
      EXPECT_EQ(hacher(c.op, std::string(c.cas) == "serie trop grande" ? "4294967296" : "1", c.zone), c.statut) << c.cas;
    else
      EXPECT_EQ(inserer(c.ins, c.zone), c.statut) << c.cas;
  }
  // A malformed certificate run is refused, never read past.
  Octets z = enregistrement("Z1");
  z[1] = '1';
  z[2] = 0x10;
  z[3] = 0x00;
  Octets mal = lot(z);
  Octets hache_mal;
  ASSERT_EQ(hacher(&KOB_CalculerHashLot, "1", groupe_lot(91, mal), &hache_mal), 0);
  const Octets enr_mal = champ(hache_mal.data(), hache_mal.size(), 91, 1);
  const uint8_t* e6 = type_dans(enr_mal, '6');
  Octets buffer(e6, e6 + 128);
  for (std::size_t o = 0; o + 128 <= enr_mal.size(); o += 128) {
    if (enr_mal[o] == 'E') buffer.insert(buffer.end(), enr_mal.begin() + static_cast<long>(o), enr_mal.begin() + static_cast<long>(o + 128));
    if (enr_mal[o] == '5') buffer.insert(buffer.end(), enr_mal.begin() + static_cast<long>(o + 96), enr_mal.begin() + static_cast<long>(o + 128));
  }
  EXPECT_EQ(inserer(&KOB_AjouterSignaturePSLot, concat({hache_mal, groupe(182, {signer(*signataire_, buffer)})})),
            0xFF28);
}

// The form an outside signature must have: one signer, SHA-256, its certificate carried, a
// certificate issued under the CPS authority with its non-repudiation usage and within its dates.
TEST_F(SignatureExterne, FormeDeLaSignatureExterne) {
  const Octets contenu(500, 0x42);
  const auto cms_de = [&](std::initializer_list<std::pair<const Emis*, const EVP_MD*>> signataires) {
    BIO* in = BIO_new_mem_buf(contenu.data(), static_cast<int>(contenu.size()));
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    for (const auto& [qui, md] : signataires) EXPECT_NE(CMS_add1_signer(cms, qui->certificat, qui->cle, md, 0), nullptr);
    EXPECT_EQ(CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY), 1);
    BIO_free(in);
    const int n = i2d_CMS_ContentInfo(cms, nullptr);
    Octets o(static_cast<std::size_t>(n));
    unsigned char* p = o.data();
    i2d_CMS_ContentInfo(cms, &p);
    CMS_ContentInfo_free(cms);
    return o;
  };
  Emis sans_nr, perime, second;
  emettre(second, "DOCTEUR SECOND", ac_, -3600, 86400, "nonRepudiation", nullptr);
  emettre(sans_nr, "DOCTEUR EXTERNE", ac_, -3600, 86400, "digitalSignature", nullptr);
  emettre(perime, "DOCTEUR EXTERNE", ac_, -7200, -3600, "nonRepudiation", nullptr);
  const struct {
    const char* cas;
    Octets cms;
    kob::Statut statut;
  } cas[] = {
      {"SHA-256", cms_de({{signataire_, EVP_sha256()}}), 0},
      {"SHA-1", cms_de({{signataire_, EVP_sha1()}}), 0xFF28},
      {"deux signataires", cms_de({{signataire_, EVP_sha256()}, {&second, EVP_sha256()}}), 0xFF28},
      {"sans non-repudiation", signer(sans_nr, contenu), 0xFF28},
      {"certificat perime", signer(perime, contenu), 0xFF28},
  };
  for (const auto& c : cas)
    EXPECT_EQ(kob::usVerifierSignatureExterne(c.cms.data(), c.cms.size(), contenu.data(), contenu.size(), 'T'),
              c.statut)
        << c.cas;
}

// The harness over its seeds, and the same CMS through the insertion's checks: a seed is never
// accepted as a signature of other bytes.
TEST_F(SignatureExterne, LesGrainesPassentParLeHarnais) {
  const auto graines =
      thelvane::test::graines_du_dossier(std::string(GRAINES_SIGNATURE_EXTERNE) + "/signature_externe_fuzz");
  ASSERT_GE(graines.size(), 3u);
  for (const std::string& g : graines) {
    signature_externe_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
    const Octets o(g.begin(), g.end());
    EXPECT_EQ(kob::usVerifierSignatureExterne(o.data(), o.size(), o.data(), 3, 'T'), 0xFF28);
  }
  // A real outside signature through the harness, cut anywhere.
  const Octets contenu(300, 0x61);
  const Octets cms = signer(*signataire_, contenu);
  EXPECT_EQ(kob::usVerifierSignatureExterne(cms.data(), cms.size(), contenu.data(), contenu.size(), 'T'), 0);
  for (std::size_t coupe = 0; coupe < cms.size(); coupe += 37) {
    Octets entree{static_cast<uint8_t>(coupe * 255 / cms.size())};
    entree.insert(entree.end(), cms.begin(), cms.begin() + static_cast<long>(coupe));
    entree.insert(entree.end(), contenu.begin(), contenu.end());
    signature_externe_fuzz::exercer(entree.data(), entree.size());
    EXPECT_EQ(kob::usVerifierSignatureExterne(cms.data(), coupe, contenu.data(), contenu.size(), 'T'), 0xFF28);
  }
}

}  // namespace
