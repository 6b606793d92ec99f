// KOB_SignerFactureOrbile on a simulated second-generation patient card (tools/cardsim) in the
// reader terminal SESAM1 of the reader-access manager's stand-in: the card's checksum with its
// security object "SIG-AMO" becomes the type-D record, the card information read from its master
// key's name goes into the certification zone, and the invoice HMAC covers the result. The
// reader layer's read of the patient card is put in place by the test: this card carries no
// rights zones (lecteur/'s tests read a card that does).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_orbile.h"
#include "utilitaires_carte.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "compteurs_carte.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_formatage.h"
#include "essai_kob.h"
#include "services_signature.h"
#include "signature_orbile.h"

namespace {

using kob::test::Octets;
using kob::test::enregistrement;
using kob::test::groupe;

constexpr const char* NIR = "1850575123456";
const uint8_t SERIE[4] = {0x00, 0x12, 0xD6, 0x87};

kob::Statut lire_dv(char*, const char*, char*, const char*, char* pcTypeFlux, uint8_t* pucNumSerie, kob::ZData* ptZData,
                    uint8_t, uint8_t) {
  std::vector<Octets> champs(8);
  champs[7] = Octets(NIR, NIR + 13);
  const Octets z = groupe(101, champs);
  auto* bloc = static_cast<uint8_t*>(kob::allouer(z.size()));
  std::memcpy(bloc, z.data(), z.size());
  *ptZData->TZData = bloc;
  *ptZData->TTailleZone = z.size();
  *pcTypeFlux = 'T';
  std::memcpy(pucNumSerie, SERIE, 4);
  return 0;
}
constexpr kob::ServicesSignature LECTEUR_ESSAI{&lire_dv, nullptr};

// The same read, counted, with the card's session taken by the card management.
int lectures = 0;
kob::Statut lire_dv_comptee(char* a, const char* b, char* c, const char* d, char* pcTypeFlux, uint8_t* pucNumSerie,
                            kob::ZData* ptZData, uint8_t e, uint8_t f) {
  ++lectures;
  return lire_dv(a, b, c, d, pcTypeFlux, pucNumSerie, ptZData, e, f);
}
constexpr kob::ServicesSignature LECTEUR_SESSION{&lire_dv_comptee, &carte::sessionCarte};

std::string remplacer(std::string t, const std::string& avant, const std::string& apres) {
  const auto p = t.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) t.replace(p, avant.size(), apres);
  return t;
}

// The fixture's second-generation card whose second security object is named "SIG-AMO" (eight
// bytes, space-padded) and whose master key's name reads "K10ABC".
std::string carte_sig_amo() {
  std::string m = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele");
  m = remplacer(m, "43 4C 45 2D 53 49 47 4E", "53 49 47 2D 41 4D 4F 20");
  m = remplacer(m, "OBJET 0006 70 0E 00 00 00 00 00 06 AA BB CC DD EE FF",
                "OBJET 0006 70 0E 00 00 00 00 00 06 4B 31 30 41 42 43");
  return m;
}

// A ciphered, unsigned part of that many records: its first record with the NIR and flux type,
// the type-5 record, a cipher record, then records of type "6A".
Octets partie_chiffree(std::size_t enregistrements) {
  Octets enr = enregistrement("2A", {{11, NIR}, {36, "T"}});
  Octets e5 = enregistrement("5 ");
  e5[124] = 0;
  e5[125] = 0x01;
  e5[126] = 0x00;
  const Octets c = enregistrement("C1");
  enr.insert(enr.end(), e5.begin(), e5.end());
  enr.insert(enr.end(), c.begin(), c.end());
  const Octets autre = enregistrement("6A");
  while (enr.size() < enregistrements * 128) enr.insert(enr.end(), autre.begin(), autre.end());
  return enr;
}

class SignatureOrbileCarte : public carte::essai::BancMGC {
 protected:
  void SetUp() override {
    carte::essai::BancMGC::SetUp();
    // The card layer's per-user folder of this test: no card information cached from another
    // card of the same identity.
    carte::essai::remplacer_dossier_personnel(personnel_.chemin().c_str());
    ASSERT_EQ(lie_.statut(), 0);
    kob::etat_initialisation().usEtatInitialisation = 0;
    kob::essai::remplacer_services_signature(&LECTEUR_ESSAI);
  }
  void TearDown() override {
    kob::essai::remplacer_services_signature(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    carte::essai::BancMGC::TearDown();
    carte::essai::remplacer_dossier_personnel(nullptr);
  }
  kob::test::Lie lie_;
  thelvane::test::DossierTemporaire personnel_;
};

TEST_F(SignatureOrbileCarte, EcritLeTypeDLaZoneDeCertificationEtLeHMAC) {
  inserer_texte(carte_sig_amo());
  const Octets enr = partie_chiffree(10);
  ASSERT_EQ(enr.size(), 1280u);
  Octets h(32);
  uint32_t lg_h = 0;
  ASSERT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg_h), 0);
  const Octets zone = groupe(150, {Octets(40, 'c'), enr, h, Octets{0x01, 0x02}});

  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(KOB_SignerFactureOrbile("SESAM1", zone.data(), zone.size(), &sortie, &taille), 0) << traces_mgc();
  ASSERT_NE(sortie, nullptr);
  uint8_t* bloc = sortie;
  uint64_t taille_bloc = taille;
  const kob::ZData z{1, &bloc, &taille_bloc};
  kob::PositionZData p{};
  uint64_t lg = 0;
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 1, z, &p, &lg), 0);
  EXPECT_EQ(Octets(sortie + p.szPosDansMatrice, sortie + p.szPosDansMatrice + lg), Octets(40, 'c'));
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 2, z, &p, &lg), 0);
  ASSERT_EQ(lg, 1408u);
  const Octets signe(sortie + p.szPosDansMatrice, sortie + p.szPosDansMatrice + lg);
  // The type-D record: mask type '3' (second generation, no AES key), the 8-byte checksum
  // zero-padded to 16, no carried data.
  const uint8_t* d = signe.data() + 1280;
  EXPECT_EQ(d[0], 'D');
  EXPECT_EQ(d[1], '3');
  EXPECT_TRUE(std::any_of(d + 2, d + 10, [](uint8_t o) { return o != 0; }));
  EXPECT_TRUE(std::all_of(d + 10, d + 128, [](uint8_t o) { return o == 0; }));
  // The certification zone of the type-5 record.
  const uint8_t* z5 = signe.data() + 128 + 96;
  EXPECT_EQ(Octets(z5, z5 + 8), Octets(8, 0xFF));
  EXPECT_EQ(0, std::memcmp(z5 + 8, SERIE, 4));
  EXPECT_EQ(Octets(z5 + 12, z5 + 24), Octets(12, 0xFF));
  EXPECT_EQ(z5[24], 0x1A);
  EXPECT_EQ(z5[25], 0xBC);
  EXPECT_EQ(z5[26], 0x00);
  EXPECT_EQ(z5[27], 0x00);
  EXPECT_EQ(z5[28], 0x7E);
  EXPECT_EQ(z5[29], 0x01);
  EXPECT_EQ(z5[30], 0x00);
  // The other records are unchanged.
  EXPECT_EQ(Octets(signe.begin(), signe.begin() + 128), Octets(enr.begin(), enr.begin() + 128));
  EXPECT_EQ(Octets(signe.begin() + 256, signe.begin() + 1280), Octets(enr.begin() + 256, enr.end()));
  // The HMAC of the whole field 2, and an empty field 4; no other group.
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 3, z, &p, &lg), 0);
  Octets attendu(32);
  ASSERT_EQ(kob::usCalculerHMAC(signe.data(), signe.size(), attendu.data(), &lg_h), 0);
  EXPECT_EQ(Octets(sortie + p.szPosDansMatrice, sortie + p.szPosDansMatrice + lg), attendu);
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 4, z, &p, &lg), 0);
  EXPECT_EQ(lg, 0u);
  // The size returned is that of the one group written.
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 0, z, &p, &lg), 0);
  EXPECT_EQ(p.szPosDansMatrice + lg, taille);

  // Signed once, the invoice cannot be signed again.
  const Octets encore = groupe(150, {Octets(40, 'c'), signe, attendu, {}});
  uint8_t* deuxieme = nullptr;
  uint64_t taille2 = 0;
  EXPECT_EQ(KOB_SignerFactureOrbile("SESAM1", encore.data(), encore.size(), &deuxieme, &taille2), 0xFB0A);
  EXPECT_EQ(deuxieme, nullptr);
  KOB_LibererZoneMem(sortie);
}

// The patient card's read is kept for the card's session: while the card stays powered in its
// reader, a signature reads it no more and talks to it in one connection (its state, then the
// cryptogram's commands); taken out and put back between two signatures, the card is found out of
// the kept read's session in that connection, and the signature is made again with a new read.
TEST_F(SignatureOrbileCarte, LectureGardeePourLaSessionDeLaCarte) {
  inserer_texte(carte_sig_amo());
  kob::essai::remplacer_services_signature(&LECTEUR_SESSION);
  kob::oublier_lectures_cartes();
  lectures = 0;
  const Octets enr = partie_chiffree(10);
  Octets h(32);
  uint32_t lg_h = 0;
  ASSERT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg_h), 0);
  const Octets zone = groupe(150, {Octets(40, 'c'), enr, h, {}});
  const auto signer = [&](Octets* signe) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    const uint16_t s = KOB_SignerFactureOrbile("SESAM1", zone.data(), zone.size(), &sortie, &taille);
    if (sortie != nullptr) *signe = kob::test::champ_de(Octets(sortie, sortie + taille), 150, 2);
    KOB_LibererZoneMem(sortie);
    return s;
  };
  struct Compte {
    uint64_t connexions = 0, apdus = 0, messages = 0, terminal = 0;
  };
  // The patient card's coupler of the terminal, whichever the rig gives it.
  const auto compte = [] {
    Compte c;
    for (uint16_t coupleur = 1; coupleur <= 2; ++coupleur) {
      Compte d;
      EXPECT_EQ(L_CompteursCarte("SESAM1", coupleur, &d.connexions, &d.apdus, &d.messages, &d.terminal), 0);
      c.connexions += d.connexions, c.apdus += d.apdus, c.messages += d.messages;
    }
    return c;
  };
  // The test's read leaves the card as it found it: the first cryptogram powers it, so the read
  // of the second signature is the one kept.
  Octets premier, second, troisieme, quatrieme;
  ASSERT_EQ(signer(&premier), 0) << traces_mgc();
  ASSERT_EQ(signer(&second), 0) << traces_mgc();
  EXPECT_EQ(lectures, 2);
  const Compte avant = compte();
  ASSERT_EQ(signer(&troisieme), 0) << traces_mgc();
  const Compte apres = compte();
  EXPECT_EQ(lectures, 2);
  EXPECT_EQ(apres.connexions - avant.connexions, 1u);
  EXPECT_EQ(apres.messages - avant.messages, 1u);
  ASSERT_EQ(troisieme.size(), 1408u);
  // The same D record's mask type and the same card information as from a full request.
  EXPECT_EQ(troisieme[1280 + 1], '3');
  EXPECT_EQ(troisieme[128 + 120], 0x1A);
  EXPECT_EQ(troisieme[128 + 121], 0xBC);
  EXPECT_EQ(0, std::memcmp(troisieme.data() + 128 + 104, SERIE, 4));

  banc_.signaler(SIGUSR1);
  banc_.signaler(SIGUSR2);
  ASSERT_EQ(signer(&quatrieme), 0) << traces_mgc();
  EXPECT_EQ(lectures, 3);
  ASSERT_EQ(quatrieme.size(), 1408u);
  EXPECT_EQ(quatrieme[128 + 120], 0x1A);
  kob::oublier_lectures_cartes();
}

// A first-generation card on a SCOT chip signs with its certification's result (mask type '1',
// the chip embedding number as the card information); a chip taken out once it answered the
// certification gives no result, and the invoice is not signed (it was signed with the
// cryptogram of no answer when the two results were only traced).
TEST_F(SignatureOrbileCarte, PuceSCOTSansResultatNeSignePas) {
  // The main road's household card, on a chip of the SCOT mask (version 14).
  const std::string scot =
      remplacer(thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/../route_facture/scot_foyer.modele"),
                "TYPE_PUCE 00 00 19 00 00 00 0A 00", "TYPE_PUCE 00 00 19 00 00 00 0E 00");
  const Octets enr = partie_chiffree(10);
  Octets h(32);
  uint32_t lg_h = 0;
  ASSERT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg_h), 0);
  const Octets zone = groupe(150, {Octets(40, 'c'), enr, h, {}});
  struct Cas {
    const char* retrait;
    uint16_t statut;
  };
  for (const Cas& c : {Cas{"", 0}, Cas{"BC80", 0xFFFF}}) {
    banc_.retirer_apres(c.retrait);
    inserer_texte(scot);
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(KOB_SignerFactureOrbile("SESAM1", zone.data(), zone.size(), &sortie, &taille), c.statut)
        << c.retrait << traces_mgc();
    if (c.statut == 0) {
      const Octets signe = kob::test::champ_de(Octets(sortie, sortie + taille), 150, 2);
      ASSERT_EQ(signe.size(), 1408u);
      EXPECT_EQ(signe[1280 + 1], '1');
      EXPECT_TRUE(std::any_of(signe.begin() + 1282, signe.begin() + 1290, [](uint8_t o) { return o != 0; }));
    } else {
      EXPECT_EQ(sortie, nullptr);
      EXPECT_EQ(taille, 0u);
    }
    KOB_LibererZoneMem(sortie);
  }
  banc_.retirer_apres("");
}

// A part of 511 records in a zone that holds only its group: the signed group (records grown by
// the D record, its field and group lengths each coded on one byte more) fills the output to its
// last byte, and the size returned is still that of the group written.
TEST_F(SignatureOrbileCarte, UneSortieRempliePourLaTailleDuGroupe) {
  inserer_texte(carte_sig_amo());
  const Octets enr = partie_chiffree(511);
  Octets h(32);
  uint32_t lg_h = 0;
  ASSERT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg_h), 0);
  const Octets zone = groupe(150, {Octets(40, 'c'), enr, h, {}});

  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(KOB_SignerFactureOrbile("SESAM1", zone.data(), zone.size(), &sortie, &taille), 0) << traces_mgc();
  ASSERT_NE(sortie, nullptr);
  EXPECT_EQ(taille, zone.size() + 130);
  uint8_t* bloc = sortie;
  uint64_t taille_bloc = taille;
  const kob::ZData z{1, &bloc, &taille_bloc};
  kob::PositionZData p{};
  uint64_t lg = 0;
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 2, z, &p, &lg), 0);
  EXPECT_EQ(lg, 512u * 128);
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 0, z, &p, &lg), 0);
  EXPECT_EQ(p.szPosDansMatrice + lg, taille);
  KOB_LibererZoneMem(sortie);
}

}  // namespace
