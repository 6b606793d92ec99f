// The B2 record and invoice-group helpers over zones written byte by byte, with the frame and
// its siblings bound.
#include "enregistrements_b2.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "cle_integrite.h"
#include "codec_zone.h"
#include "essai_b2.h"
#include "zone_memoire.h"

namespace {

using kob::PositionZData;
using kob::ZData;
using kob::essai::ZoneEssai;
using kob::test::AvecFrame;
using kob::test::champ;
using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::hexa;
using kob::test::hmac_openssl;
using kob::test::octets;
using kob::test::Octets;
using kob::test::partie;

// Fixture shared by the tests below. They compute and check invoice HMACs under one process-wide
// integrity key, so a test that changes the key would alter the results of the tests run after it.
class EnregistrementsB2 : public AvecFrame {
 protected:
  // Puts the integrity key back after a test, even one cut short by a failed ASSERT.
  // HmacEgalACeluiDOpenssl installs a second key and relies on this.
  void TearDown() override { kob::retablir_cle_integrite(); }
};

// ---- Record search ---------------------------------------------------------------------------

TEST_F(EnregistrementsB2, RechercheParTypeSArreteAuProchain2A) {
  // 0:2A 1:3A 2:5B 3:2A 4:5A
  const Octets p = partie({"2A", "3A", "5B", "2A", "5A"});
  // Records are numbered by index: depart and trouve are multiplied by 128 to get bytes, while
  // reste is already in bytes. trouve has no meaning when statut is 1.
  struct Cas {
    uint64_t depart;
    uint64_t reste;
    const char* cherche;
    bool sans_complement;
    kob::Statut statut;
    uint64_t trouve;  // record index when found
  };
  // The remaining count includes the start record. With start 1 and 128 bytes left, record 1 is
  // compared, the count drops to 0 and the search ends, so "3A" is found there but "5B" at record
  // 2 is not. A "2A" stops the search only when it is reached by stepping, not when it is the
  // start.
  const Cas cas[] = {
      {0, 5 * 128, "5B", false, 0, 2},
      {0, 5 * 128, "5A", false, 1, 0},   // the "2A" at 3 ends the search first
      {3, 2 * 128, "5A", false, 0, 4},   // starting on a "2A" examines it, then goes on
      {0, 5 * 128, "5x", false, 1, 0},   // both characters are compared
      {0, 5 * 128, "5", true, 0, 2},     // the type alone: "5B"
      {1, 128, "5B", false, 1, 0},       // 128 left: only the start record is examined
      {1, 128, "3A", false, 0, 1},
      {0, 100, "5A", false, 1, 0},       // a count that never reaches 0 stops at the next "2A"
      {4, 100, "9Z", false, 1, 0},       // ... or at the end of the zone
      {0, 5 * 128, "2A", false, 0, 0},
  };
  for (const Cas& c : cas) {
    // The two blocks hold 640 bytes, five records. Record 2 covers bytes 256 to 383 and is cut at
    // 300, so stepping from it to record 3 has to land at offset 84 of the second block. The zone
    // is rebuilt for each row.
    ZoneEssai z = ZoneEssai::decoupee(p, {300, 340});  // records straddle the blocks
    PositionZData pos = z.position(c.depart * 128);
    // pos goes in as the start record and comes back on the record found. The search without
    // complement receives the first character alone, which is how "5" can match "5B".
    const kob::Statut s =
        c.sans_complement ? kob::usRechercheTypeB2SansCompl(z.zdata(), c.reste, c.cherche[0], &pos)
                          : kob::usRechercheTypeB2(z.zdata(), c.reste, c.cherche, &pos);
    SCOPED_TRACE(std::string(c.cherche) + " depuis " + std::to_string(c.depart));
    EXPECT_EQ(s, c.statut);
    if (c.statut == 0) {
      // absolu turns the (offset, block) pair into a distance from the start of the zone. Record 4
      // is expected at 512, that is offset 212 of the second block.
      EXPECT_EQ(z.absolu(pos), c.trouve * 128);
    }
  }
}

TEST_F(EnregistrementsB2, TypeEtFluxLusAuTraversDesBlocs) {
  Octets p = partie({"2A", "4S"});
  p[kob::POS_TYPE_FLUX_B2] = 'F';
  // With 20 bytes in the first block, byte 35 lies at offset 15 of the second and the flux type,
  // byte 36, at offset 16. Both reads must cross the boundary while byte 0 stays in the first
  // block.
  ZoneEssai z = ZoneEssai::decoupee(p, {20, 236});  // byte 35 in the second block
  char id[2] = {};
  EXPECT_EQ(kob::usFSEGetIdTypeB2(0, 0, id, z.zdata()), 0);
  EXPECT_EQ(std::string(id, 2), "2A");
  const PositionZData second = z.position(128);
  EXPECT_EQ(kob::usFSEGetIdTypeB2(second.szPosDansMatrice, second.usIndiceMatrice, id, z.zdata()), 0);
  EXPECT_EQ(std::string(id, 2), "4S");
  EXPECT_EQ(kob::usFSEGetIdTypeB2(0, 2, id, z.zdata()), 1);  // past the blocks
  uint8_t flux = 0;
  EXPECT_EQ(kob::usCS_lireTypeFluxFact(z.zdata(), {0, 0}, &flux), 0);
  EXPECT_EQ(flux, 'F');
  EXPECT_EQ(kob::usCS_lireTypeFluxFact(z.zdata(), {0, 0}, nullptr), 0xFFFF);
  // A value is taken from its block alone.
  uint8_t v[8] = {};
  // Offset 16 plus 4 bytes ends exactly at the block's 20 bytes and is accepted. A fifth byte
  // would lie in the next block, so the read is refused rather than continued there.
  EXPECT_EQ(kob::usFSEGetValeurChampB2(z.zdata(), {16, 0}, 4, v), 0);
  EXPECT_EQ(kob::usFSEGetValeurChampB2(z.zdata(), {16, 0}, 5, v), 0xFFFF);
  // Stepping: the count drops first; 0 left ends without moving.
  PositionZData pos{};
  // Two records are left: the first step brings 256 to 128 and moves to byte 128, the second
  // brings 128 to 0 and returns 1 with the position still on the last record.
  uint64_t reste = 256;
  EXPECT_EQ(kob::usFSEAvanceTypeB2Suivant(z.zdata(), &pos, &reste), 0);
  EXPECT_EQ(z.absolu(pos), 128u);
  EXPECT_EQ(kob::usFSEAvanceTypeB2Suivant(z.zdata(), &pos, &reste), 1);
  EXPECT_EQ(z.absolu(pos), 128u);
}

// ---- Locating the FSE and the DRE ------------------------------------------------------------

TEST_F(EnregistrementsB2, RechercheFseDre) {
  // The lengths expected below are those of field 2 alone: two records give 256 for the FSE and
  // one gives 128 for the DRE, without the 40 or 71 bytes of the CRL zone.
  const Octets fse = groupe(150, {octets(std::string(40, 'c')), partie({"2A", "5A"}), {}, {}});
  const Octets dre = groupe(160, {octets(std::string(71, 'd')), partie({"2A"}), {}, {}});
  const Octets autre = groupe(120, {octets("x")});
  struct Cas {
    Octets zone;
    uint8_t type;
    kob::Statut statut;
  };
  // The type found is a character, '1', '2' or '3' for both, and neither the order of the groups
  // nor an unrelated group beside them changes it. With no invoice group the type is the number 0,
  // not the character '0', and the status is 0xB096.
  const Cas cas[] = {{concat({autre, fse}), '1', 0},
                     {concat({dre, autre}), '2', 0},
                     {concat({dre, fse}), '3', 0},
                     {autre, 0, 0xB096}};
  for (const Cas& c : cas) {
    ZoneEssai z = ZoneEssai::decoupee(c.zone, {c.zone.size()});
    // Starts at a value no row expects, so the last row proves that the type is written as 0 even
    // when the status is an error.
    uint8_t type = 0xAA;
    PositionZData pf{}, pd{};
    uint64_t lf = 0, ld = 0;
    EXPECT_EQ(kob::usRechercheFSE_DRE(z.zdata(), &type, &pf, &lf, &pd, &ld), c.statut);
    EXPECT_EQ(type, c.type);
    if (type == '1' || type == '3') {
      EXPECT_EQ(lf, 256u);
    }
    if (type == '2' || type == '3') {
      EXPECT_EQ(ld, 128u);
    }
  }
  ZoneEssai z = ZoneEssai::decoupee(fse, {fse.size()});
  uint8_t type = 0;
  PositionZData p{};
  uint64_t l = 0;
  // A single null output, here the DRE length, is enough for 0xFFFF, although this zone holds an
  // FSE and no DRE.
  EXPECT_EQ(kob::usRechercheFSE_DRE(z.zdata(), &type, &p, &l, &p, nullptr), 0xFFFF);
}

TEST_F(EnregistrementsB2, DescripteursEtRappels) {
  kob::FSE_DRE paire;
  ASSERT_EQ(kob::usInit_FSE_DRE(&paire), 0);
  EXPECT_EQ(paire.tZData.sNbZData, 1);
  // The zone refers to the address of the descriptor's own pucBloc, and both invoice parts refer
  // to its tZData. Assigning pucBloc later is therefore seen through them, but a copy of the
  // structure would still point into the original.
  EXPECT_EQ(paire.tZData.TZData, &paire.pucBloc);
  EXPECT_EQ(paire.tFSE.cTypeFact, '1');
  EXPECT_EQ(paire.tFSE.usIdGroupe, 150);
  EXPECT_EQ(paire.tDRE.usIdGroupe, 160);
  EXPECT_EQ(paire.tDRE.ptZData, &paire.tZData);
  // The descriptor takes over this block: usLibererMem_FSE_DRE disposes of it and resets the
  // pointer, so the test does not free it itself.
  paire.pucBloc = static_cast<uint8_t*>(kob::allouer(64));
  paire.szTailleBloc = 64;
  EXPECT_EQ(kob::usLibererMem_FSE_DRE(&paire), 0);
  EXPECT_EQ(paire.pucBloc, nullptr);
  EXPECT_EQ(kob::usInit_FSE_DRE(nullptr), 0);

  // Serves as the callback's context: it holds the status to return for each part and collects the
  // letters of the calls in order.
  struct Journal {
    std::string appels;
    kob::Statut fse = 0;
    kob::Statut dre = 0;
  };
  // The lambda captures nothing, which lets it convert to the plain function pointer
  // RappelFacture. Whatever it needs must come through the two void pointers.
  const kob::RappelFacture rappel = [](void* arg, void* ctx) -> kob::Statut {
    auto* j = static_cast<Journal*>(ctx);
    const char quoi = *static_cast<const char*>(arg);
    j->appels += quoi;
    return quoi == 'F' ? j->fse : j->dre;
  };
  char f = 'F', d = 'D';
  struct Cas {
    uint8_t type;
    uint8_t continuer;
    kob::Statut fse, dre;
    const char* appels;
    kob::Statut statut;
  };
  // For '3' the FSE comes first. If it returns 5 and continuer is 0, the DRE is not called; with
  // continuer at 1 both are called and the FSE's 5 is kept over the DRE's 6. An unknown type calls
  // nothing and gives 0xFFFF.
  const Cas cas[] = {{'1', 0, 5, 0, "F", 5},     {'2', 0, 0, 6, "D", 6},
                     {'3', 0, 5, 6, "F", 5},     {'3', 1, 5, 6, "FD", 5},
                     {'3', 0, 0, 6, "FD", 6},    {'4', 1, 0, 0, "", 0xFFFF}};
  for (const Cas& c : cas) {
    Journal j{"", c.fse, c.dre};
    EXPECT_EQ(kob::usSurFseEtOuDre(c.type, &f, &d, c.continuer, rappel, &j), c.statut);
    EXPECT_EQ(j.appels, c.appels);
  }
  EXPECT_EQ(kob::usSurFseEtOuDre('1', &f, &d, 0, nullptr, nullptr), 0xFFFF);
}

TEST_F(EnregistrementsB2, TypesDeFactureEtNoms) {
  struct Cas {
    uint8_t type;
    uint16_t pos, grp;
    uint8_t sig;
    const char* texte;
  };
  // Types are accepted as characters '1' to '3' or as numbers 1 to 3, except by usFactPos, which
  // knows just the characters '1' and '2'. An FSE+DRE pair has no single position or group number,
  // hence 0xFFFF, yet it keeps a signature value of 3 and a name.
  const Cas cas[] = {{'1', 0, 150, 1, "FSE"},       {'2', 1, 160, 2, "DRE"},
                     {'3', 0xFFFF, 0xFFFF, 3, "FSE+DRE"}, {1, 0xFFFF, 150, 1, "FSE"},
                     {2, 0xFFFF, 160, 2, "DRE"},     {3, 0xFFFF, 0xFFFF, 3, "FSE+DRE"},
                     {0, 0xFFFF, 0xFFFF, 0, "NI_FSE_NI_DRE"}, {'4', 0xFFFF, 0xFFFF, 0, "NI_FSE_NI_DRE"}};
  for (const Cas& c : cas) {
    // The cast makes a failure message print the type as a number; streamed as uint8_t, the values
    // 0 to 3 would come out as control characters.
    EXPECT_EQ(kob::usFactPos(c.type), c.pos) << int(c.type);
    EXPECT_EQ(kob::usFactGrpId(c.type), c.grp) << int(c.type);
    EXPECT_EQ(kob::ucToSIG_AMx(c.type), c.sig) << int(c.type);
    EXPECT_STREQ(kob::decrireTypeFacture(c.type), c.texte);
  }
  uint64_t lg = 0;
  EXPECT_EQ(kob::usCS_donneTailleCrl('1', &lg), 0);
  EXPECT_EQ(lg, 40u);
  EXPECT_EQ(kob::usCS_donneTailleCrl(2, &lg), 0);
  EXPECT_EQ(lg, 71u);
  // The pair is refused because its two parts have CRL zones of different lengths, 40 and 71.
  EXPECT_EQ(kob::usCS_donneTailleCrl('3', &lg), 0xFFFF);
  EXPECT_EQ(kob::usCS_donneTailleCrl('1', nullptr), 0xFFFF);
  char texte[41] = {};
  // The minimum size does not depend on the type. This text takes 34 characters, but the same
  // pattern with NI_FSE_NI_DRE, 13 characters instead of 7, would take 40 plus the final zero.
  EXPECT_EQ(kob::usDecrireTypeFactureDetails('3', texte, 40), 0xFFFF);
  EXPECT_EQ(kob::usDecrireTypeFactureDetails('3', texte, 41), 0);
  EXPECT_STREQ(texte, "ucTypeFacture FSE+DRE ('3' / 0x33)");
  char n1[8] = "xxxxxxx", n2[8] = {};
  EXPECT_EQ(kob::usIdSigToNomSDO(1, n1, n2), 0);
  EXPECT_STREQ(n1, "SIG-AMO");
  EXPECT_STREQ(n2, "SIGAMO2");
  EXPECT_EQ(kob::usIdSigToNomSDO(2, n1, n2), 0);
  EXPECT_STREQ(n1, "SIG-AMC");
  EXPECT_STREQ(n2, "SIGAMC2");
  // An unknown index also empties the first name, so the "SIG-AMC" left by the previous call
  // cannot be mistaken for a result.
  EXPECT_EQ(kob::usIdSigToNomSDO(3, n1, n2), 1);
  EXPECT_EQ(n1[0], 0);
}

// ---- Certification zone ----------------------------------------------------------------------

TEST_F(EnregistrementsB2, ZoneDeCertification) {
  // Bytes 125 to 127 of the second record get distinct values beforehand, to show what a call with
  // null values, zero marks and a zero flag leaves in place.
  Octets b(2 * 128, 0x11);
  b[128 + 125] = '~';
  b[128 + 126] = 9;
  b[128 + 127] = 0x22;
  ASSERT_EQ(kob::usInitZoneCertif(b.data(), 128, nullptr, nullptr, nullptr, 0, 0, 0), 0);
  Octets attendu(2 * 128, 0x11);
  // Without values, bytes 96 to 121 are filled with 0xFF and bytes 122 to 124 are zeroed, while
  // 125 to 127 keep their content. Comparing the whole buffer also proves that the first record is
  // untouched.
  for (int i = 96; i < 122; ++i) attendu[128 + i] = 0xFF;
  attendu[128 + 122] = attendu[128 + 123] = attendu[128 + 124] = 0;
  attendu[128 + 125] = '~';
  attendu[128 + 126] = 9;
  attendu[128 + 127] = 0x22;
  EXPECT_EQ(b, attendu);

  const uint8_t v1[4] = {1, 2, 3, 4}, v2[4] = {5, 6, 7, 8}, v3[2] = {9, 10};
  ASSERT_EQ(kob::usInitZoneCertif(b.data(), 0, v1, v2, v3, '}', 'S', 1), 0);
  const Octets certif(b.begin() + 96, b.begin() + 128);
  // From byte 96: four filler bytes, the first value at 100, the second at 104, filler from 108,
  // the third at 120 and a zero at 122. The second mark comes before the first, 'S' at 123 and '}'
  // at 124. Bytes 125 and 126 keep 0x11, and the flag turns byte 127 into 3.
  const Octets attendu_certif = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 9, 10, 0, 'S', '}', 0x11, 0x11, 3};
  EXPECT_EQ(certif, attendu_certif);
  EXPECT_EQ(Octets(b.begin(), b.begin() + 96), Octets(96, 0x11));
}

// ---- HMAC --------------------------------------------------------------------------------------

TEST_F(EnregistrementsB2, HmacEgalACeluiDOpenssl) {
  const Octets donnees = partie({"2A", "3A", "5A"});
  const std::string defaut = "dfe53f45664cd108649790366b04ad64f41a6966975cf2abdbc86951ed48a327";
  const std::string autre = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  // The default key must come first: it is used without being set, and once the second key is
  // installed it stays in use until TearDown.
  for (const std::string& cle : {defaut, autre}) {
    if (cle == autre) {
      ASSERT_TRUE(kob::definir_cle_integrite_hexa(cle.c_str()));
    }
    uint8_t mac[32] = {};
    uint32_t lg = 0;
    ASSERT_EQ(kob::usCalculerHMAC(donnees.data(), donnees.size(), mac, &lg), 0);
    EXPECT_EQ(lg, 32u);
    EXPECT_EQ(hexa(mac, 32), hmac_openssl(donnees, cle));
    EXPECT_TRUE(kob::estHmacValide(donnees.data(), donnees.size(), mac, 32));
    Octets change = donnees;
    // One bit changed in the second record must invalidate the HMAC. The next check passes the
    // right bytes with a length of 31, which is refused as well: a shortened HMAC is not compared
    // on its prefix.
    change[200] ^= 1;
    EXPECT_FALSE(kob::estHmacValide(change.data(), change.size(), mac, 32));
    EXPECT_FALSE(kob::estHmacValide(donnees.data(), donnees.size(), mac, 31));
  }
  uint8_t mac[32];
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(nullptr, 3, mac, &lg), 1);
  // Empty data counts as a missing argument, so there is no HMAC of an empty invoice.
  EXPECT_EQ(kob::usCalculerHMAC(donnees.data(), 0, mac, &lg), 1);
  EXPECT_EQ(kob::usCalculerHMAC(donnees.data(), 3, nullptr, &lg), 1);
  EXPECT_FALSE(kob::estHmacValide(donnees.data(), donnees.size(), nullptr, 32));
  // A key that is not 64 hexadecimal digits is refused and the key in use stays.
  for (const char* mauvaise : {"", "00", "zz0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"})
    EXPECT_FALSE(kob::definir_cle_integrite_hexa(mauvaise));
}

// HMAC under the key in use at the time of the call. The data must not be empty, since
// usCalculerHMAC refuses a zero length and its status is not looked at here.
Octets hmac_de(const Octets& d) {
  Octets mac(32);
  uint32_t lg = 0;
  kob::usCalculerHMAC(d.data(), d.size(), mac.data(), &lg);
  return mac;
}

// ---- Controls before a cipher or a signature ---------------------------------------------------

TEST_F(EnregistrementsB2, ControlesAvantChiffrementEtSignatures) {
  // Builds a type 5 record whose four mark bytes in the certification zone are chosen by the row.
  // The controls read them as state: 125 and 126 for a ciphered invoice, 123 and 124 for hashing
  // and signing.
  const auto enr5 = [](uint8_t m123, uint8_t m124, uint8_t m125, uint8_t m126) {
    Octets e = enregistrement("5A");
    e[123] = m123;
    e[124] = m124;
    e[125] = m125;
    e[126] = m126;
    return e;
  };
  // The securing mode sits at byte 18 of a 40-byte zone or byte 40 of a 71-byte one. Rows passing
  // false put the long zone in group 150, so their expected statuses need the mode read at byte 40
  // whatever the group number.
  const auto crl = [](char mode, bool fse) {
    Octets c(fse ? 40 : 71, ' ');
    c[fse ? 18 : 40] = static_cast<uint8_t>(mode);
    return c;
  };
  const Octets e2 = enregistrement("2A");
  const Octets eD = enregistrement("DA");
  const Octets eE = enregistrement("EA");
  struct Cas {
    const char* nom;
    uint8_t usage;
    Octets crl;
    Octets enr;
    int hmac;  // 0 right, 1 wrong, 2 empty
    kob::Statut statut;
    // Null means the trace is not checked. Literals are split after \xE9 when the next letter is a
    // hexadecimal digit such as 'e' or 'c', because the escape would otherwise swallow it.
    const char* trace = nullptr;  // the error line, in the system's CP1252
  };
  // Usage 1 refuses an invoice marked at 125 or 126. Usage 2 wants a mark at 124, none at 123, and
  // no D or E record after the type 5; a D before it is accepted. Usage 3 follows the mode: in S a
  // missing 123 means not hashed and a missing 124 not signed by the insured, while in D and F it
  // is 124 that shows the hashing. Usage 7 passes on integrity alone.
  const Cas cas[] = {
      {"chiffrement ok", 1, crl('D', true), concat({e2, enr5(0, 0, 0, 0)}), 0, 0},
      {"deja chiffree 126", 1, crl('D', true), concat({e2, enr5(0, 0, 0, 9)}), 0, 0xFB08,
       "ERREUR : Facture d\xE9ja chiffr\xE9" "e"},
      {"deja chiffree 125", 1, crl('D', true), concat({e2, enr5(0, 0, '~', 0)}), 0, 0xFB08},
      {"pas multiple de 128", 1, crl('D', true), Octets(200, ' '), 0, 0xFB04,
       "ERREUR : La taille de la facture n'est pas un multiple de 128"},
      {"sans type 5", 1, crl('D', true), concat({e2, e2}), 0, 0xFB04,
       "ERREUR : Type 5 non trouv\xE9 dans la facture"},
      {"hmac faux", 1, crl('D', true), concat({e2, enr5(0, 0, 0, 0)}), 1, 0xFB04,
       "ERREUR : La facture n'est pas int\xE8gre"},
      {"hmac vide", 1, crl('D', true), concat({e2, enr5(0, 0, 0, 0)}), 2, 0xFB04},
      {"assure ok", 2, crl('D', true), concat({e2, enr5(0, '}', 0, 0)}), 0, 0},
      {"assure non hachee", 2, crl('D', true), concat({e2, enr5(0, 0, 0, 0)}), 0, 0xFB0B,
       "ERREUR : Facture non hach\xE9" "e"},
      {"assure deja signee", 2, crl('D', true), concat({e2, enr5('}', '}', 0, 0)}), 0, 0xFB0A,
       "ERREUR : Facture d\xE9ja sign\xE9" "e"},
      {"assure D present", 2, crl('D', true), concat({e2, enr5(0, '}', 0, 0), eD}), 0, 0xFB0A,
       "ERREUR : Type D ou E pr\xE9sent dans la facture"},
      {"assure D avant le 5", 2, crl('D', true), concat({eD, enr5(0, '}', 0, 0)}), 0, 0},
      {"ps D ok", 3, crl('D', true), concat({e2, enr5(0, '}', 0, 0), eD}), 0, 0},
      {"ps F non hachee", 3, crl('F', false), concat({e2, enr5(0, 0, 0, 0)}), 0, 0xFB0B},
      {"ps E present", 3, crl('F', true), concat({e2, enr5(0, '}', 0, 0), eE}), 0, 0xFB0A,
       "ERREUR : Type E pr\xE9sent dans la facture"},
      {"ps S ok", 3, crl('S', false), concat({e2, enr5('}', 'x', 0, 0)}), 0, 0},
      {"ps S non hachee", 3, crl('S', true), concat({e2, enr5(0, 'x', 0, 0)}), 0, 0xFB0B},
      {"ps S non signee", 3, crl('S', true), concat({e2, enr5('}', 0, 0, 0)}), 0, 0xFB0C,
       "ERREUR : Facture non sign\xE9" "e par un support assur\xE9"},
      {"ps mode inconnu", 3, crl(' ', true), concat({e2, enr5(0, '}', 0, 0)}), 0, 0xF802,
       "ERREUR : Mode de s\xE9" "curisation invalide"},
      {"autre usage", 7, crl(' ', true), concat({e2, enr5(1, 1, 1, 1)}), 0, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Apart from the two rows about the HMAC itself, field 3 must be right for the records of the
    // row, otherwise 0xFB04 would hide the status under test.
    Octets mac = c.hmac == 0 ? hmac_de(c.enr) : c.hmac == 1 ? Octets(32, 7) : Octets{};
    const Octets z = concat({groupe(120, {octets("a")}), groupe(150, {c.crl, c.enr, mac, {}})});
    // The cut at byte 100 falls inside the first record, so the control has to gather field 2 from
    // two blocks, both for its copy and for the HMAC.
    ZoneEssai zone = ZoneEssai::decoupee(z, {100, z.size() - 100});
    PositionZData grp{};
    uint16_t rang = 0;
    ASSERT_EQ(usMANGetCompteurGroupe(150, 1, zone.zdata(), &grp, &rang), 0);
    uint8_t* copie = nullptr;
    uint64_t lg = 0;
    kob::test::CaptureTraces traces;
    EXPECT_EQ(kob::usControleGpeFact_Chif_AjSig(c.usage, zone.zdata(), grp, &copie, &lg), c.statut);
    if (c.trace != nullptr) {
      // The whole list is compared: a refused control writes exactly one error line.
      EXPECT_EQ(traces.textes(kob::NIVEAU_ERREUR), std::vector<std::string>{c.trace});
    }
    // The length is handed out even for the 200-byte row, which is refused for not being a
    // multiple of 128.
    EXPECT_EQ(lg, c.enr.size());
    // The copy of the records is handed out even when a later control fails.
    if (c.enr.size() % 128 == 0) {
      ASSERT_NE(copie, nullptr);
      EXPECT_EQ(Octets(copie, copie + lg), c.enr);
    }
    // Ownership of the copy passes to the caller on failure too, so it is freed for every row;
    // free accepts the null left when no copy was made.
    std::free(copie);
  }
}

TEST_F(EnregistrementsB2, IntegriteDUnePartie) {
  const Octets enr = partie({"2A", "5A"});
  const Octets z = groupe(150, {Octets(40, 'c'), enr, hmac_de(enr), {}});
  ZoneEssai zone = ZoneEssai::decoupee(z, {z.size()});
  PositionZData p{};
  uint64_t lg = 0;
  // usEstFactIntegre takes the position and length of field 2, not those of the group, and finds
  // the HMAC to compare in the field behind it.
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 2, zone.zdata(), &p, &lg), 0);
  EXPECT_EQ(kob::usEstFactIntegre('1', zone.zdata(), p, lg), 0);
  // A changed byte of the records fails the check.
  Octets z2 = z;
  // Only a content byte changes, not a length, so p and lg obtained from the first zone still
  // describe field 2 in the second.
  z2[zone.absolu(p) + 5] ^= 0x40;
  ZoneEssai zone2 = ZoneEssai::decoupee(z2, {z2.size()});
  EXPECT_EQ(kob::usEstFactIntegre('1', zone2.zdata(), p, lg), 0xFB04);
  // An empty field 3 fails it too.
  const Octets z3 = groupe(150, {Octets(40, 'c'), enr, {}, {}});
  ZoneEssai zone3 = ZoneEssai::decoupee(z3, {z3.size()});
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 2, zone3.zdata(), &p, &lg), 0);
  EXPECT_EQ(kob::usEstFactIntegre('1', zone3.zdata(), p, lg), 0xFB04);
}

// ---- Group rebuild and HMAC insertion ----------------------------------------------------------

TEST_F(EnregistrementsB2, MajZoneSortieFacture) {
  const Octets enr = partie({"2A", "5A"});
  const Octets mac(32, 0x5C);
  struct Cas {
    std::vector<Octets> champs_entree;
    Octets champ4_attendu;
  };
  // Fields 2 and 3 of the input are short decoys that must not reach the output, where the new
  // records and HMAC replace them. Fields 1 and 4 are carried over; an input that stops at field 2
  // still yields an empty field 4.
  const Cas cas[] = {{{Octets(40, 'c'), Octets(3, 'x'), Octets(1, 'h'), octets("QUATRE")}, octets("QUATRE")},
                     {{Octets(40, 'c'), Octets(3, 'x'), Octets(1, 'h'), {}}, {}},
                     {{Octets(40, 'c'), Octets(3, 'x')}, {}}};
  for (const Cas& c : cas) {
    const Octets entree = groupe(150, c.champs_entree);
    ZoneEssai in = ZoneEssai::decoupee(entree, {entree.size()});
    // An output already holding a group 150 before: the length read back is the new group's.
    const Octets deja = groupe(150, {octets("zz")});
    // The 600 spare bytes leave room for the new group, which takes 345 bytes at most here. fin
    // starts right behind the existing group, not at the end of the block.
    ZoneEssai out = ZoneEssai::decoupee(deja, {deja.size() + 600});
    PositionZData fin = out.position(deja.size());
    uint64_t lg_groupe = 0;
    uint8_t nb = 0;
    ASSERT_EQ(kob::usMajZOutFact(in.zdata(), {0, 0}, out.zdata(), &fin, 150, enr.data(), enr.size(),
                                 mac.data(), mac.size(), &lg_groupe, &nb),
              0);
    const Octets attendu = concat({deja, groupe(150, {Octets(40, 'c'), enr, mac, c.champ4_attendu})});
    Octets obtenu = out.octets();
    obtenu.resize(attendu.size());
    EXPECT_EQ(obtenu, attendu);
    // fin has moved to the end of the new group, ready for a further append.
    EXPECT_EQ(out.absolu(fin), attendu.size());
    // Two bytes of group number, nb bytes of length, then the content. In the first row the fields
    // take 41 + 259 + 33 + 7 = 340 bytes, so the group adds 2 + 3 + 340 = 345.
    EXPECT_EQ(2 + nb + lg_groupe, attendu.size() - deja.size());
    EXPECT_EQ(nb, 3);  // 1 + 256 + 1 + 32 + ... > 255: the length takes 0x82 and two bytes
  }
}

TEST_F(EnregistrementsB2, AjoutDuHmacDansUneZoneMemoire) {
  const Octets enr = partie({"2A", "5A"});
  const Octets z = concat({groupe(110, {octets("b")}), groupe(150, {Octets(40, 'c'), enr}),
                           groupe(160, {octets("d")})});
  auto* bloc = static_cast<uint8_t*>(kob::allouer(z.size()));
  std::memcpy(bloc, z.data(), z.size());
  uint16_t numero = 0;
  ASSERT_EQ(KOB_LIE(MC_usInitialiserZoneMemoire)(bloc, z.size(), &numero, 1), 0);
  // The zone describes the block through these two variables, which the insertion refreshes. From
  // then on pointeur and taille must be used, since bloc may no longer be the address of the data.
  uint8_t* pointeur = bloc;
  uint64_t taille = z.size();
  ZData zone{1, &pointeur, &taille};
  ASSERT_EQ(kob::usAjoutHMacHash(enr.data(), enr.size(), 150, &zone, numero), 0);
  // The insertion happens in the middle of the zone: group 150 grows by 33 bytes for the HMAC
  // field and 1 for the empty field, its coded length is updated, and group 160 moves 34 bytes on
  // unchanged.
  const Octets attendu = concat({groupe(110, {octets("b")}),
                                 groupe(150, {Octets(40, 'c'), enr, hmac_de(enr), {}}),
                                 groupe(160, {octets("d")})});
  EXPECT_EQ(Octets(pointeur, pointeur + taille), attendu);
  PositionZData p{};
  uint64_t lg = 0;
  ASSERT_EQ(usMANGetAdresseChamp(150, 1, 2, zone, &p, &lg), 0);
  EXPECT_EQ(kob::usEstFactIntegre('1', zone, p, lg), 0);
  EXPECT_EQ(kob::usAjoutChampAuGroupe(nullptr, 1, 1, 1, 150, numero, &zone), 0xFFFF);
  // The new field goes behind an existing one, so a preceding field number of 0 is refused, as
  // null data is above.
  EXPECT_EQ(kob::usAjoutChampAuGroupe(enr.data(), 1, 1, 0, 150, numero, &zone), 0xFFFF);
  // The zone number is given back first, then the block itself, through pointeur rather than bloc.
  KOB_LIE(MC_usLibererZoneMemoire)(numero);
  kob::liberer(pointeur);
}

TEST_F(EnregistrementsB2, CondensatSha1EtTraces) {
  const Octets abc = octets("abc");
  uint8_t c[20] = {};
  kob::SHA_Condensat(abc.data(), abc.size(), c);
  // The digest is SHA-1, 20 bytes long, checked here with the standard result for "abc".
  EXPECT_EQ(hexa(c, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  kob::test::CaptureTraces traces;
  // The serial number is read with its most significant byte first: 00 01 00 FF is 65536 + 255 =
  // 65791.
  const uint8_t serie[4] = {0x00, 0x01, 0x00, 0xFF};
  EXPECT_EQ(kob::usTraceNumSerieCarte("CPS", '2', serie), 0);
  EXPECT_TRUE(traces.contient("Type de carte CPS: 2"));
  EXPECT_TRUE(traces.contient("Numero de serie CPS decimal : 65791"));
  EXPECT_TRUE(traces.contient("Numero de serie CPS en hexa : 00 01 00 FF"));
  // The buffer's bytes do not appear in the trace: the line holds the formatted label followed by
  // their SHA-1 digest, the same value as above.
  EXPECT_EQ(kob::usCS_traceBin(abc.data(), 3, "bloc %d", 7), 0);
  EXPECT_TRUE(traces.contient("bloc 7 : A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"));
}

}  // namespace
