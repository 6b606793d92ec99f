// KOB_SignerFactureOrbile over the real frame: the controls of the invoice parts and of the card
// before the card is asked for anything, with the reader layer's patient-card read put in place
// by the test (it is not built yet).
#include "signature_orbile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "gestion_cartes.h"
#include "services_signature.h"

namespace {

using kob::test::Octets;
using kob::test::enregistrement;
using kob::test::groupe;

constexpr const char* NIR_1 = "1850575123456";
constexpr const char* NIR_2 = "2900133987654";

// What the patient card in the reader holds, as the reader layer would give it.
struct CarteLue {
  std::string nir = NIR_1;
  char flux = 'T';
  uint8_t serie[4] = {0x00, 0x12, 0xD6, 0x87};
  int lectures = 0;
};
CarteLue& carte() {
  static CarteLue c;
  return c;
}

kob::Statut lire_dv(char*, const char*, char*, const char* pcDate, char* pcTypeFlux, uint8_t* pucNumSerie,
                    kob::ZData* ptZData, uint8_t, uint8_t) {
  ++carte().lectures;
  EXPECT_EQ(std::strlen(pcDate), 8u);
  std::vector<Octets> champs(8);
  champs[7] = Octets(carte().nir.begin(), carte().nir.end());
  const Octets z = groupe(101, champs);
  auto* bloc = static_cast<uint8_t*>(kob::allouer(z.size()));
  std::memcpy(bloc, z.data(), z.size());
  *ptZData->TZData = bloc;
  *ptZData->TTailleZone = z.size();
  *pcTypeFlux = carte().flux;
  std::memcpy(pucNumSerie, carte().serie, 4);
  return 0;
}
constexpr kob::ServicesSignature LECTEUR_ESSAI{&lire_dv, nullptr};

// An invoice part: its first record with the NIR and flux type, the type-5 record, a cipher
// record; ciphered (125-126 non-zero) and unsigned (124 zero) unless told otherwise.
Octets partie(const char* nir, char flux, bool chiffree = true, uint8_t signature = 0, bool type_c = true) {
  Octets p = enregistrement("2A", {{11, nir}, {36, std::string(1, flux)}});
  Octets e5 = enregistrement("5 ");
  e5[124] = signature;
  e5[125] = chiffree ? 0x01 : 0x00;
  e5[126] = 0x00;
  p.insert(p.end(), e5.begin(), e5.end());
  if (type_c) {
    const Octets c = enregistrement("C1");
    p.insert(p.end(), c.begin(), c.end());
  }
  return p;
}

Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}

Octets facture(uint16_t groupe_id, const Octets& enr) {
  return groupe(groupe_id, {Octets(groupe_id == 150 ? 40 : 71, 'c'), enr, hmac(enr), {}});
}

class SignatureOrbile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    kob::etat_initialisation().usEtatInitialisation = 0;
    kob::essai::remplacer_services_signature(&LECTEUR_ESSAI);
    carte() = CarteLue{};
  }
  void TearDown() override {
    kob::essai::remplacer_services_signature(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
  }
  uint16_t signer(const Octets& zone, const char* lecteur = "Lecteur A") {
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    taille_ = 77;
    const uint16_t s = KOB_SignerFactureOrbile(lecteur, zone.data(), zone.size(), &sortie_, &taille_);
    if (s != 0) {
      EXPECT_EQ(sortie_, nullptr);
      EXPECT_EQ(taille_, 0u);
    }
    return s;
  }
  kob::test::Lie lie_;
  uint8_t* sortie_ = nullptr;
  uint64_t taille_ = 0;
};

TEST_F(SignatureOrbile, ControlesDesPartiesAvantLaCarte) {
  Octets coupee = partie(NIR_1, 'T');
  coupee.resize(coupee.size() + 2, ' ');
  const struct {
    const char* cas;
    Octets zone;
    uint16_t statut;
  } cas[] = {
      {"sans type C", facture(150, partie(NIR_1, 'T', true, 0, false)), 0xFB09},
      {"marque de chiffrement nulle", facture(150, partie(NIR_1, 'T', false)), 0xFB09},
      {"deja signee", facture(150, partie(NIR_1, 'T', true, 0x7E)), 0xFB0A},
      {"deja hachee", facture(150, partie(NIR_1, 'T', true, '}')), 0xFB0A},
      {"longueur hors multiple de 128", facture(150, coupee), 0xFB04},
      {"HMAC faux", groupe(150, {Octets(40, 'c'), partie(NIR_1, 'T'), Octets(32, 0), {}}), 0xFB04},
      {"DRE non chiffree", kob::test::concat({facture(150, partie(NIR_1, 'T')),
                                              facture(160, partie(NIR_1, 'T', false))}), 0xFB09},
  };
  for (const auto& c : cas) {
    carte().lectures = 0;
    EXPECT_EQ(signer(c.zone), c.statut) << c.cas;
    EXPECT_EQ(carte().lectures, 0) << c.cas;
  }
}

TEST_F(SignatureOrbile, ControleDeLaCarte) {
  kob::test::CaptureTraces traces;
  carte().nir = NIR_2;
  EXPECT_EQ(signer(facture(150, partie(NIR_1, 'T'))), 0xF023);
  carte().nir = NIR_1;
  carte().flux = 'R';
  EXPECT_EQ(signer(facture(150, partie(NIR_1, 'T'))), 0xF026);
  EXPECT_TRUE(traces.contient("Type de flux 'T' dans la FSE incompatible avec la carte orbile de type 'R'"));
  // Two parts of one NIR and flux type: one reading; of two NIRs: two, the DRE's checked too.
  carte().flux = 'T';
  carte().lectures = 0;
  signer(kob::test::concat({facture(150, partie(NIR_1, 'T')), facture(160, partie(NIR_1, 'T'))}));
  EXPECT_EQ(carte().lectures, 1);
  carte().lectures = 0;
  EXPECT_EQ(signer(kob::test::concat({facture(150, partie(NIR_1, 'T')), facture(160, partie(NIR_2, 'T'))})),
            0xF023);
  EXPECT_EQ(carte().lectures, 2);
  // Only a DRE: the DRE's NIR.
  carte().nir = NIR_2;
  carte().lectures = 0;
  signer(facture(160, partie(NIR_2, 'T')));
  EXPECT_EQ(carte().lectures, 1);
}

// Without the card management, the card cannot compute the cryptogram: a failure, with the
// outputs cleared and nothing left allocated (the sanitizer checks the latter).
TEST_F(SignatureOrbile, SansCryptogrammeEchecSansSortie) {
  ASSERT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 0);
  EXPECT_EQ(signer(facture(150, partie(NIR_1, 'T'))), 0xFFFF);
  EXPECT_EQ(signer(kob::test::concat({facture(150, partie(NIR_1, 'T')), facture(160, partie(NIR_1, 'T'))})),
            0xFFFF);
}

TEST_F(SignatureOrbile, ArgumentsEtEtatDeLaBibliotheque) {
  const Octets z = facture(150, partie(NIR_1, 'T'));
  uint64_t taille = 5;
  EXPECT_EQ(KOB_SignerFactureOrbile("A", z.data(), z.size(), nullptr, &taille), 0xF800);
  EXPECT_EQ(signer(Octets{}), 0xF803);
  EXPECT_EQ(KOB_SignerFactureOrbile("A", nullptr, 10, &sortie_, &taille), 0xF803);
  EXPECT_EQ(signer(groupe(170, {Octets(3, 'x')})), 0xB096);
  // A reader name of 256 characters does not fit the 255 and its terminator: refused, not cut.
  EXPECT_EQ(signer(z, std::string(256, 'L').c_str()), 0xF802);
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  EXPECT_EQ(signer(z), kob::KOB_ERR_NON_INITIALISE);
}

}  // namespace
