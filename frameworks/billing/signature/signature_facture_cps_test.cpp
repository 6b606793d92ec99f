// KOB_SignerFactureCPS on the simulated CPS card in a reader terminal of the reader-access
// manager's stand-in, its PKCS#11 module stand-in over the test token (banc_cps.h): the controls
// of the parts, the certification zone, the CMS over the masked records checked by openssl's own
// command line against the test authority's root, the E and Z runs, the stamp and the exact
// output. The masking tables are laid out by the tests (one field of the "2A" records).
#include "signature_facture_cps.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_cps.h"
#include "cadre_operation.h"
#include "compteurs_carte.h"
#include "codec_zone.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_facturation.h"
#include "essai_formatage.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "liste_clefs.h"
#include "masquage_factures.h"
#include "services_attendus.h"
#include "signature_cartes.h"

namespace {

using kob::test::Octets;
using kob::test::TableEnPlace;
using kob::test::enregistrement;
using kob::test::groupe;

constexpr const char* ID_FACTURATION = "2345    ";
constexpr const char* CHAMP_MASQUE = "MASQUEMOI!";  // bytes 40-49 of the "2A" records

// The masking decision by the tables: the first mask type of the selector whose operations hold
// the code.
kob::Statut decision_par_les_tables(char operation, uint8_t selecteur, uint8_t*, uint64_t, uint8_t* masquable,
                                    uint16_t* indice) {
  for (uint16_t i = 0; i < g_usNbPosteTabstTypeMasque; ++i) {
    const TypeMasque& t = g_stTypeMasque[i];
    if (t.usCleSelection == selecteur && std::strchr(t.pcOperations, operation) != nullptr) {
      *masquable = 1;
      *indice = i;
      return 0;
    }
  }
  return 0;
}

// An invoice part: the first record (billing identifier at 1-8, flux type at 36, the masked
// field), the type-5 record (certification zone), a cipher record and, for a part signed by the
// patient card, its D record with the patient marks.
struct Partie {
  char flux = 'D';
  bool chiffree = true;
  bool type_c = true;
  uint8_t marque_assure = 0;
  uint8_t marque_ps = 0;
  bool type_d = false;
  int complements = 0;  // further blank records

  Octets octets() const {
    Octets p = enregistrement("2A", {{1, ID_FACTURATION}, {36, std::string(1, flux)}, {40, CHAMP_MASQUE}});
    Octets e5 = enregistrement("5 ");
    std::memcpy(e5.data() + 104, "\x11\x22\x33\x44", 4);
    e5[120] = 0x0A;
    e5[121] = 0x0B;
    e5[123] = marque_ps;
    e5[124] = marque_assure;
    e5[125] = chiffree ? 0x01 : 0x00;
    e5[126] = 0x00;
    p.insert(p.end(), e5.begin(), e5.end());
    for (int i = 0; i < complements; ++i) {
      const Octets e = enregistrement("3A", {{40, CHAMP_MASQUE}});
      p.insert(p.end(), e.begin(), e.end());
    }
    if (type_c) {
      const Octets c = enregistrement("C1");
      p.insert(p.end(), c.begin(), c.end());
    }
    if (type_d) {
      const Octets d = enregistrement("D1");
      p.insert(p.end(), d.begin(), d.end());
    }
    return p;
  }
};

Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}

// The CRL zone: 40 bytes for the FSE, 71 for the DRE, the securing mode at 18 or 40.
Octets crl(uint16_t groupe_id, char mode, std::size_t lg = 0) {
  Octets c(lg != 0 ? lg : groupe_id == 150 ? 40 : 71, 'c');
  c[groupe_id == 150 ? 18 : 40] = static_cast<uint8_t>(mode);
  return c;
}

Octets facture(uint16_t groupe_id, char mode, const Octets& enr, const Octets& champ4 = {}, std::size_t lg_crl = 0) {
  return groupe(groupe_id, {crl(groupe_id, mode, lg_crl), enr, hmac(enr), champ4});
}

// The data carried by the run of typed records of that letter starting at `debut`, and the run's
// record count.
Octets donnees_du_run(const Octets& o, std::size_t debut, char lettre, std::size_t* enregistrements) {
  Octets d;
  if (debut + 128 > o.size() || o[debut] != lettre) return d;
  const std::size_t lg = static_cast<std::size_t>(o[debut + 2]) << 8 | o[debut + 3];
  std::size_t i = debut;
  for (; i + 128 <= o.size() && o[i] == lettre && d.size() < lg; i += 128)
    d.insert(d.end(), o.begin() + static_cast<long>(i) + 4, o.begin() + static_cast<long>(i) + 128);
  d.resize(lg);
  *enregistrements = (i - debut) / 128;
  return d;
}

class SignatureFactureCPS : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    const ::testing::AssertionResult monte = banc_.monter();
    if (!monte) GTEST_SKIP() << monte.message();
    ASSERT_EQ(MGC_Init(nullptr), 0);
    kob::etat_initialisation().usEtatInitialisation = 0;
    kob::essai::remplacer_services_facture(&services_);
    kob::etat_masquage() = {};
  }
  void TearDown() override {
    kob::usLiberationMasquageFactures();
    kob::essai::remplacer_services_facture(nullptr);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::etat_kob().bDesactCrlSigCPS = 0;
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    banc_.demonter();
  }

  uint16_t signer(const Octets& zone, const char* code = kob::test::BancCPS::CODE, uint8_t situation = 1,
                  const char* ressource = kob::test::BancCPS::LECTEUR) {
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    taille_ = 77;
    // Each call finds the terminal as a new session of the application would.
    MGC_Terminer();
    EXPECT_EQ(MGC_Init(nullptr), 0);
    const uint16_t s =
        KOB_SignerFactureCPS(ressource, ressource, code, situation, zone.data(), zone.size(), &sortie_, &taille_);
    if (s != 0) {
      EXPECT_EQ(sortie_, nullptr);
      EXPECT_EQ(taille_, 0u);
    }
    return s;
  }
  Octets sortie() const { return sortie_ != nullptr ? Octets(sortie_, sortie_ + taille_) : Octets{}; }

  // The card's serial number as the card management reads it with the code.
  Octets numero_de_la_carte() {
    char type = 0;
    uint8_t serie[4] = {};
    uint8_t octet = 0;
    uint8_t lot[30] = {};
    kob::usControlesSecurisationCPS(kob::test::BancCPS::NOM_LECTEUR, kob::test::BancCPS::NOM_LECTEUR, 3,
                                    kob::test::BancCPS::CODE, 1, ID_FACTURATION, kob::USAGE_CPS_FACTURE, &type,
                                    serie, &octet, lot);
    return Octets(serie, serie + 4);
  }

  // The records of a signed part masked as the card signed them (certification zone included).
  static Octets masquee(Octets enr, char code, uint8_t selecteur) {
    uint8_t m = 0;
    EXPECT_EQ(kob::usMasquageFactures(code, selecteur, enr.data(), enr.size(), kob::MODE_MASQUER,
                                      code == '3' ? kob::OPTION_MARQUE_2 : kob::OPTION_MARQUE_1, &m),
              0);
    EXPECT_EQ(m, 1);
    kob::usLiberationMasquageFactures();
    return enr;
  }

  // Checks a signed group: the records as given but for the certification zone, the E run a CMS
  // over the masked records that openssl verifies, the Z run the card's certificate, the HMAC of
  // the whole field; gives field 2.
  Octets verifier_groupe(uint16_t groupe_id, const Octets& enr, char code) {
    Octets champ2 = kob::test::champ_de(sortie(), groupe_id, 2);
    EXPECT_GE(champ2.size(), enr.size());
    if (champ2.size() < enr.size()) return Octets(enr.size() + 256);
    const Octets signees(champ2.begin(), champ2.begin() + static_cast<long>(enr.size()));
    EXPECT_EQ(kob::test::texte(signees, 40, 10), CHAMP_MASQUE) << "the masked field comes back";
    EXPECT_TRUE(std::equal(signees.begin() + 256, signees.end(), enr.begin() + 256));
    std::size_t n_e = 0, n_z = 0;
    const Octets cms = donnees_du_run(champ2, enr.size(), 'E', &n_e);
    const Octets cert = donnees_du_run(champ2, enr.size() + n_e * 128, 'Z', &n_z);
    EXPECT_EQ(n_e, (cms.size() + 123) / 124);
    EXPECT_EQ(cert, banc_.certificat());
    EXPECT_EQ(champ2.size(), enr.size() + (n_e + n_z) * 128) << "no fleet-tracking records are available";
    std::string journal;
    EXPECT_EQ(banc_.verifier_openssl(cms, masquee(signees, code, groupe_id == 150 ? 1 : 2), true, &journal), 0)
        << journal;
    EXPECT_NE(banc_.verifier_openssl(cms, signees, true, &journal), 0) << "signed over the masked records";
    EXPECT_EQ(kob::test::champ_de(sortie(), groupe_id, 3), hmac(champ2));
    return champ2;
  }

  kob::test::Lie lie_;
  kob::test::BancCPS banc_;
  kob::ServicesFacture services_{&decision_par_les_tables, &kob::usFSEGetIdTypeB2, &kob::usLECEnteteMsgIn,
                                 &kob::usLECInsereCtxMsgIn};
  char operations_[4] = "135";
  TableEnPlace<TypeMasque, uint16_t> types_{g_stTypeMasque, g_usNbPosteTabstTypeMasque,
                                            {{0, 1, operations_, 0, 0, 1, 0, 'X', 'X', 100, 'M', 'N'},
                                             {0, 2, operations_, 0, 0, 1, 0, 'X', 'X', 100, 'M', 'N'}}};
  TableEnPlace<MasqueTypeB2, uint16_t> sortes_{g_stMasqueTypeB2, g_usNbPosteTabstMasqueTypeB2,
                                               {{0, '2', 'A', 1, 0}}};
  TableEnPlace<MasqueTypeChpB2, uint16_t> champs_{g_stMasqueTypeChpB2, g_usNbPosteTabstMasqueTypeChpB2,
                                                  {{40, 10, '*'}}};
  uint8_t* sortie_ = nullptr;
  uint64_t taille_ = 0;
};

TEST_F(SignatureFactureCPS, FseChiffreeSigneeSurLaCopieMasquee) {
  Partie p;
  p.complements = 6;  // a CMS and a certificate after 9 records
  const Octets enr = p.octets();
  kob::test::CaptureTraces traces;
  ASSERT_EQ(signer(facture(150, 'F', enr)), 0);
  const Octets champ2 = verifier_groupe(150, enr, '1');
  // The certification zone: the card's serial number and the professional's mark; the cipher
  // mark kept.
  const uint8_t* z = champ2.data() + 128 + 96;
  const Octets serie = numero_de_la_carte();
  EXPECT_EQ(Octets(z, z + 4), Octets(4, 0xFF));
  EXPECT_EQ(Octets(z + 4, z + 8), serie);
  EXPECT_NE(serie, Octets(4, 0xFF));
  EXPECT_EQ(Octets(z + 8, z + 26), Octets(18, 0xFF));
  EXPECT_EQ(z[26], 0);
  EXPECT_EQ(z[27], 0);
  EXPECT_EQ(z[28], 0x7E);
  EXPECT_EQ(z[29], 0x01);
  // The whole output is the one group, to the byte: nothing more was allocated or handed over.
  EXPECT_EQ(sortie(), groupe(150, {crl(150, 'F'), champ2, hmac(champ2), {}}));
  EXPECT_TRUE(traces.contient("Signature orbile faite par la carte orbile."));
  // Signed once, refused the second time.
  const Octets signee = sortie();
  EXPECT_EQ(signer(signee), 0xFB0A);
}

// The card is read once for its session: a second signature while the card stays in its reader
// sends the card no command and talks to it in one connection (its state); taken out and put
// back, the card is read again; a code other than the kept read's is presented to the card.
TEST_F(SignatureFactureCPS, CarteLueUneFoisParSessionDeLaCarte) {
  const Octets zone = facture(150, 'F', Partie{}.octets());
  ASSERT_EQ(signer(zone), 0);
  const auto sans_redemarrage = [&](const char* code) {
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    taille_ = 0;
    return KOB_SignerFactureCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR, code, 1, zone.data(),
                                zone.size(), &sortie_, &taille_);
  };
  struct Compte {
    uint64_t connexions = 0, apdus = 0, messages = 0, terminal = 0;
  };
  const auto compte = [] {
    Compte c;
    EXPECT_EQ(L_CompteursCarte(kob::test::BancCPS::LECTEUR, 1, &c.connexions, &c.apdus, &c.messages, &c.terminal), 0);
    return c;
  };
  banc_.trelm().oublier_commandes();
  const Compte avant = compte();
  ASSERT_EQ(sans_redemarrage(kob::test::BancCPS::CODE), 0);
  const Compte apres = compte();
  EXPECT_TRUE(banc_.trelm().commandes().empty()) << banc_.trelm().commandes().front();
  EXPECT_EQ(apres.connexions - avant.connexions, 1u);
  EXPECT_EQ(apres.apdus - avant.apdus, 0u);
  EXPECT_EQ(apres.messages - avant.messages, 1u);

  // Taken out and put back: the card is read again, and the signature holds the same serial number.
  banc_.trelm().signaler(SIGUSR1);
  banc_.trelm().signaler(SIGUSR2);
  banc_.trelm().oublier_commandes();
  ASSERT_EQ(sans_redemarrage(kob::test::BancCPS::CODE), 0);
  EXPECT_FALSE(banc_.trelm().commandes().empty());
  const Octets champ2 = kob::test::champ_de(sortie(), 150, 2);
  ASSERT_GE(champ2.size(), 256u);
  EXPECT_EQ(Octets(champ2.begin() + 128 + 100, champ2.begin() + 128 + 104), numero_de_la_carte());

  // Another code is never answered from the kept read: the read presents it and it is refused;
  // the right code reads again.
  EXPECT_NE(sans_redemarrage("0000"), 0);
  ASSERT_EQ(sans_redemarrage(kob::test::BancCPS::CODE), 0);
}

// The CPS card pulled out or changed between two invoices is seen at the next one, whatever the
// card management and its PKCS#11 layer kept of it (the card's export, the key's handle, the
// certificate, the decoded certificate): the signature is refused while the card is out, and the
// card put back signs again under a new session, verified by openssl.
TEST_F(SignatureFactureCPS, CarteRetireeOuChangeeEntreDeuxFactures) {
  // A new PKCS#11 session on the card put back takes the code typed on the reader.
  const std::string conf = banc_.trelm().racine() / "usr/local/lib/p11proxy.conf";
  thelvane::test::ecrire_fichier(conf, thelvane::test::lire_fichier(conf) + "code_lecteur = 1234\n");
  const std::string presence = banc_.trelm().racine() / "cps.present";
  const Octets enr = Partie{}.octets();
  const Octets zone = facture(150, 'F', enr);
  ASSERT_EQ(signer(zone), 0);
  verifier_groupe(150, enr, '1');
  const auto suivante = [&] {
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    taille_ = 77;
    const uint16_t s = KOB_SignerFactureCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR,
                                            kob::test::BancCPS::CODE, 1, zone.data(), zone.size(), &sortie_, &taille_);
    if (s != 0) {
      EXPECT_EQ(sortie_, nullptr);
      EXPECT_EQ(taille_, 0u);
    }
    return s;
  };
  ASSERT_EQ(suivante(), 0);
  verifier_groupe(150, enr, '1');

  // Out of the PKCS#11 module's reader alone (the card access layer still sees its session): no
  // signature; back in, the module's new session signs.
  ASSERT_EQ(::unlink(presence.c_str()), 0);
  EXPECT_NE(suivante(), 0);
  thelvane::test::ecrire_fichier(presence, "");
  ASSERT_EQ(suivante(), 0);
  verifier_groupe(150, enr, '1');

  // Out of the terminal and the module both: refused; back in, read again and signed.
  banc_.trelm().signaler(SIGUSR1);
  ASSERT_EQ(::unlink(presence.c_str()), 0);
  EXPECT_NE(suivante(), 0);
  banc_.trelm().signaler(SIGUSR2);
  thelvane::test::ecrire_fichier(presence, "");
  ASSERT_EQ(suivante(), 0);
  verifier_groupe(150, enr, '1');
  EXPECT_EQ(suivante(), 0);
}

// Both parts, the DRE's mode at offset 40 of its 71 bytes; a patient-card signature ('S') keeps
// the patient card's serial number, information and mark and adds the professional's; field 4
// of the input comes back; an FSE whose CRL zone is longer than 40 bytes is sized by its real
// length.
TEST_F(SignatureFactureCPS, DeuxPartiesSignatureAssureEtChampsDeLEntree) {
  Partie fse;
  Partie dre;
  dre.type_c = false;
  dre.marque_assure = 0x7E;
  dre.type_d = true;
  const Octets champ4(32, 0x5A);
  const Octets zone = kob::test::concat({facture(150, 'D', fse.octets(), {}, 45), facture(160, 'S', dre.octets(), champ4)});
  kob::test::CaptureTraces traces;
  ASSERT_EQ(signer(zone), 0);
  const Octets f2 = verifier_groupe(150, fse.octets(), '5');
  const Octets d2 = verifier_groupe(160, dre.octets(), '3');
  EXPECT_EQ(sortie(), kob::test::concat({groupe(150, {crl(150, 'D', 45), f2, hmac(f2), {}}),
                                         groupe(160, {crl(160, 'S'), d2, hmac(d2), champ4})}));
  const uint8_t* z = d2.data() + 128 + 96;
  EXPECT_EQ(Octets(z + 8, z + 12), Octets({0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(z[24], 0x0A);
  EXPECT_EQ(z[25], 0x0B);
  EXPECT_EQ(z[27], 0x7E) << "the professional's mark";
  EXPECT_EQ(z[28], 0x7E) << "the patient's mark, kept";
  EXPECT_TRUE(traces.contient("Signature orbile faite par l'ApOB."));
  // A DRE alone gives group 160 alone.
  ASSERT_EQ(signer(facture(160, 'F', fse.octets())), 0);
  verifier_groupe(160, fse.octets(), '1');
  Octets v;
  EXPECT_FALSE(kob::test::lire_champ(sortie(), 150, 1, 2, &v));
}

TEST_F(SignatureFactureCPS, ControlesDesPartiesEtDeLaCarte) {
  Partie non_chiffree;
  non_chiffree.chiffree = false;
  Partie sans_c;
  sans_c.type_c = false;
  Partie deja_hachee;
  deja_hachee.marque_assure = '}';
  Partie sans_assure;
  sans_assure.type_d = true;
  Partie assure_sans_d;
  assure_sans_d.marque_assure = 0x7E;
  Partie deja_ps;
  deja_ps.marque_assure = 0x7E;
  deja_ps.type_d = true;
  deja_ps.marque_ps = 0x7E;
  Partie reelle;
  reelle.flux = 'R';
  Octets coupee = Partie{}.octets();
  coupee.resize(coupee.size() + 2, ' ');
  const Octets bonne = Partie{}.octets();
  const struct {
    const char* cas;
    Octets zone;
    uint16_t statut;
  } cas[] = {
      {"mode inconnu", facture(150, 'X', bonne), 0xF802},
      {"zone CRL trop courte pour le mode", groupe(150, {Octets(10, 'c'), bonne, hmac(bonne), {}}), 0xF802},
      {"non chiffree", facture(150, 'F', non_chiffree.octets()), 0xFB09},
      {"sans type C", facture(150, 'F', sans_c.octets()), 0xFB09},
      {"deja hachee", facture(150, 'F', deja_hachee.octets()), 0xFB0A},
      {"assure: marque absente", facture(150, 'S', sans_assure.octets()), 0xFB0C},
      {"assure: sans type D", facture(150, 'S', assure_sans_d.octets()), 0xFB0C},
      {"assure: deja signee PS", facture(150, 'S', deja_ps.octets()), 0xFB0A},
      {"longueur hors multiple de 128", facture(150, 'F', coupee), 0xFB04},
      {"HMAC faux", groupe(150, {crl(150, 'F'), bonne, Octets(32, 0), {}}), 0xFB04},
      {"DRE fautive apres une FSE bonne", kob::test::concat({facture(150, 'F', bonne), facture(160, 'F', sans_c.octets())}),
       0xFB09},
      {"carte de test, flux reel", facture(150, 'F', reelle.octets()), 0xF026},
      {"ni FSE ni DRE", groupe(170, {Octets(3, 'x')}), 0xB096},
  };
  for (const auto& c : cas) EXPECT_EQ(signer(c.zone), c.statut) << c.cas;
  const Octets z = facture(150, 'F', bonne);
  // The situation and the billing identifier are the card's; its situation 2 may not sign
  // invoices.
  EXPECT_EQ(signer(z, kob::test::BancCPS::CODE, 9), 0xF025);
  Octets autre = Partie{}.octets();
  std::memcpy(autre.data() + 1, "20023456", 8);
  EXPECT_EQ(signer(facture(150, 'F', autre), kob::test::BancCPS::CODE, 2), 0xF006);
  std::memcpy(autre.data() + 1, "99999999", 8);
  EXPECT_EQ(signer(facture(150, 'F', autre)), 0xF024);
}

// Texts longer than their places are refused, never cut; the argument checks.
TEST_F(SignatureFactureCPS, ArgumentsEtEtatDeLaBibliotheque) {
  const Octets z = facture(150, 'F', Partie{}.octets());
  EXPECT_EQ(signer(z, "12345"), 0xF802);
  EXPECT_EQ(signer(z, kob::test::BancCPS::CODE, 1, std::string(257, 'L').c_str()), 0xF802);
  uint64_t taille = 5;
  EXPECT_EQ(KOB_SignerFactureCPS("CPS1", "CPS1", "1234", 1, z.data(), z.size(), nullptr, &taille), 0xF800);
  EXPECT_EQ(signer(Octets{}), 0xF803);
  EXPECT_NE(signer(z, kob::test::BancCPS::CODE, 1, "INCONNU"), 0);
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  EXPECT_EQ(signer(z), kob::KOB_ERR_NON_INITIALISE);
}

// A wrong holder code: the card refuses to be read and nothing is handed back.
TEST_F(SignatureFactureCPS, CodeFauxSansSortie) { EXPECT_NE(signer(facture(150, 'F', Partie{}.octets()), "0000"), 0); }

}  // namespace

namespace {

// A failed call forgets the reader that fleet tracking registered during it, and only then.
TEST_F(SignatureFactureCPS, EchecRetireLeLecteurEnregistreParLeSuiviDeParc) {
  kob::LecteursSuiviParc& parc = kob::lecteurs_suivi_parc();
  const auto enregistrer = [&] {
    kob::ObjetElement objet{};
    const std::string cle = kob::test::BancCPS::NOM_LECTEUR;
    kob::createDataElement(&objet.pCle, static_cast<uint16_t>(cle.size()), reinterpret_cast<const uint8_t*>(cle.data()));
    kob::createDataElement(&objet.pValeur, 1, reinterpret_cast<const uint8_t*>("1"));
    ASSERT_EQ(kob::usAjouterElement(&parc.listeInfoLecteur, &objet), 0);
    kob::libererDataElement(objet.pCle);
    kob::libererDataElement(objet.pValeur);
  };
  const auto present = [&] {
    kob::DataElement* cle = nullptr;
    const std::string nom = kob::test::BancCPS::NOM_LECTEUR;
    kob::createDataElement(&cle, static_cast<uint16_t>(nom.size()), reinterpret_cast<const uint8_t*>(nom.data()));
    const bool p = kob::usClefExiste(&parc.listeInfoLecteur, cle) == 1;
    kob::libererDataElement(cle);
    return p;
  };
  const Octets fautive = facture(150, 'X', Partie{}.octets());
  ASSERT_NO_FATAL_FAILURE(enregistrer());
  parc.bLecteurAjoute = 0;
  kob::etat_suivi_parc().bClefDejaUtilisee = 1;
  EXPECT_EQ(signer(fautive), 0xF802);
  EXPECT_TRUE(present());
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 1);
  parc.bLecteurAjoute = 1;
  EXPECT_EQ(signer(fautive), 0xF802);
  EXPECT_FALSE(present());
  EXPECT_EQ(kob::etat_suivi_parc().bClefDejaUtilisee, 0);
  kob::usSupprimerTous(&parc.listeInfoLecteur);
  parc.bLecteurAjoute = 0;
}

}  // namespace
