// The CPS card's signatures of a batch of 100 invoices beside the same number of raw RSA
// signatures made by OpenSSL, measured in the same run:
// - measure: each of the 100 invoices signed with KOB_SignerFactureCPS (card read with the code,
//   certificate read and checked against the authority's root, CMS signed by the card through
//   its PKCS#11 module stand-in and verified, E and Z runs, stamp), then the batch of the 100
//   signed invoices with KOB_SignerLotCPS (one more card signature, the invoices' certificates
//   moved into the CMS once): 101 card signatures;
// - baseline: 101 RSA-2048 SHA-256 PKCS#1 v1.5 signatures of OpenSSL (EVP_DigestSign) over the
//   same bytes, with a key held in memory.
// The ratio says what a signature costs through the framework, the card management, the
// reader-access manager's stand-in, the simulated card and the PKCS#11 stand-in over SoftHSM2,
// against the signature alone.
//
//   build/release/out/bench/signature_cps_bench
//
// The rig is the tests' (frameworks/billing/signature/banc_cps.h): the framework's real frame with
// the built siblings bound, the norm's tables and dictionary, a script environment, the simulated
// CPS card in a terminal of the reader-access manager's stand-in. The reader layer's check of the
// terminal's resources (not built yet) accepts the terminal; the masking is decided by a table
// masking one field of the "2A" records.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_cps.h"
#include "cadre_operation.h"
#include "chargeur_tables.h"
#include "codec_zone.h"
#include "cycle_vie.h"
#include "enregistrements_b2.h"
#include "essai_kob.h"
#include "installation_norme.h"
#include "masquage_factures.h"
#include "rapport_ratios.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "signature_facture_cps.h"
#include "signature_lot_cps.h"
#include "tables_reference.h"

namespace {

using Octets = std::vector<uint8_t>;
constexpr int FACTURES = 100;
constexpr const char* ID_FACTURATION = "2345    ";

char operations[] = "135";
TypeMasque types[] = {{0, 1, operations, 0, 0, 1, 0, 'X', 'X', 100, 'M', 'N'}};
MasqueTypeB2 sortes[] = {{0, '2', 'A', 1, 0}};
MasqueTypeChpB2 champs_masques[] = {{40, 10, '*'}};

kob::Statut decision(char, uint8_t selecteur, uint8_t*, uint64_t, uint8_t* masquable, uint16_t* indice) {
  if (selecteur == 1) {
    *masquable = 1;
    *indice = 0;
  }
  return 0;
}
const kob::ServicesFacture services{&decision, &kob::usFSEGetIdTypeB2, &kob::usLECEnteteMsgIn,
                                    &kob::usLECInsereCtxMsgIn};
kob::Statut trelm_accepte(const char*, const char*, const char*) { return 0; }
constexpr kob::ServicesSignatureLot TRELM{&trelm_accepte};

void ecrire(Octets& o, std::size_t pos, const std::string& t) { std::memcpy(o.data() + pos, t.data(), t.size()); }

Octets enregistrement(char type, char complement) {
  Octets e(kob::LG_B2, ' ');
  e[0] = static_cast<uint8_t>(type);
  e[kob::POS_COMPLEMENT_B2] = static_cast<uint8_t>(complement);
  return e;
}

using kob::norme::ajouter_groupe;

Octets hmac(const Octets& o) {
  Octets h(32);
  uint32_t lg = 0;
  kob::usCalculerHMAC(o.data(), o.size(), h.data(), &lg);
  return h;
}

// An invoice part ciphered and not yet signed: 8 records, a type-5 record and a cipher record.
Octets facture(int rang) {
  Octets p;
  Octets premier = enregistrement('2', 'A');
  ecrire(premier, 1, ID_FACTURATION);
  ecrire(premier, 36, "D");
  ecrire(premier, 40, "MASQUEMOI!");
  ecrire(premier, 60, std::to_string(100000 + rang));
  p = premier;
  Octets e5 = enregistrement('5', ' ');
  e5[124] = 0;
  e5[125] = 1;
  p.insert(p.end(), e5.begin(), e5.end());
  for (int i = 0; i < 6; ++i) {
    const Octets e = enregistrement('3', 'A');
    p.insert(p.end(), e.begin(), e.end());
  }
  const Octets c = enregistrement('C', '1');
  p.insert(p.end(), c.begin(), c.end());
  Octets crl(40, 'c');
  crl[18] = 'F';
  Octets zone;
  ajouter_groupe(zone, kob::GROUPE_FSE, {crl, p, hmac(p), {}});
  return zone;
}

// Field 2 of group 150 of an output zone.
Octets partie_signee(const uint8_t* zone, uint64_t taille) {
  Octets copie(zone, zone + taille);
  uint8_t* bloc = copie.data();
  uint64_t t = copie.size();
  const kob::ZData z{1, &bloc, &t};
  kob::PositionZData p{};
  uint64_t n = 0;
  if (usMANGetAdresseChamp(kob::GROUPE_FSE, 1, 2, z, &p, &n) != 0) return {};
  return Octets(copie.begin() + static_cast<long>(p.szPosDansMatrice),
                copie.begin() + static_cast<long>(p.szPosDansMatrice + n));
}

struct Banc {
  std::unique_ptr<kob::test::Lie> lie;
  std::unique_ptr<thelvane::test::RacineTemporaire> racine;
  std::unique_ptr<kob::test::EnvironnementScripts> scripts;
  std::unique_ptr<kob::test::BancCPS> cps;
  std::vector<Octets> factures;
  std::string erreur;

  bool monter() {
    lie = std::make_unique<kob::test::Lie>();
    if (lie->statut() != 0) return echec("siblings not bound");
    VersionsPdT v{};
    std::memcpy(v.szVersionKOB, "0812", 5);
    std::memcpy(v.szVersionTables, "0800", 5);
    if (usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &v) != 0)
      return echec("norm tables");
    racine = std::make_unique<thelvane::test::RacineTemporaire>();
    scripts = std::make_unique<kob::test::EnvironnementScripts>();
    scripts->demarrer(*racine, "factb2");
    thelvane::test::ecrire_fichier(
        (*racine / "tables") + "/tablebin.smc",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/norme/tablebin.smc"));
    if (KOB_LIE(MC_usInitLIB)(nullptr, nullptr) != 0) return echec("common services");
    kob::etat_initialisation().usEtatInitialisation = 0;
    cps = std::make_unique<kob::test::BancCPS>();
    if (const auto r = cps->monter(); !r) return echec(r.message());
    kob::essai::remplacer_services_facture(&services);
    kob::essai::remplacer_services_signature_lot(&TRELM);
    g_stTypeMasque = types;
    g_usNbPosteTabstTypeMasque = 1;
    g_stMasqueTypeB2 = sortes;
    g_usNbPosteTabstMasqueTypeB2 = 1;
    g_stMasqueTypeChpB2 = champs_masques;
    g_usNbPosteTabstMasqueTypeChpB2 = 1;
    for (int i = 0; i < FACTURES; ++i) factures.push_back(facture(i));
    return true;
  }
  bool echec(const std::string& e) {
    erreur = e;
    return false;
  }
};

Banc& banc() {
  static Banc b;
  static const bool pret = b.monter();
  (void)pret;
  return b;
}

// Each operation finds the terminal as a new session of the application would.
void redemarrer_gestion_cartes() {
  MGC_Terminer();
  MGC_Init(nullptr);
}

void BM_SignatureLot100FacturesCPS(benchmark::State& state) {
  Banc& b = banc();
  if (!b.erreur.empty()) {
    state.SkipWithError(b.erreur.c_str());
    return;
  }
  for (auto _ : state) {
    Octets enr;
    for (const Octets& f : b.factures) {
      redemarrer_gestion_cartes();
      uint8_t* sortie = nullptr;
      uint64_t taille = 0;
      const uint16_t s = KOB_SignerFactureCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR,
                                              kob::test::BancCPS::CODE, 1, f.data(), f.size(), &sortie, &taille);
      if (s != 0) {
        state.SkipWithError(("KOB_SignerFactureCPS " + std::to_string(s)).c_str());
        return;
      }
      const Octets partie = partie_signee(sortie, taille);
      enr.insert(enr.end(), partie.begin(), partie.end());
      KOB_LibererZoneMem(sortie);
    }
    Octets t6 = enregistrement('6', ' ');
    ecrire(t6, 54, "D");
    ecrire(t6, 60, "AGREMENT0001");
    ecrire(t6, 87, "2345     ");
    enr.insert(enr.end(), t6.begin(), t6.end());
    Octets lot;
    ajouter_groupe(lot, 11, {enr, hmac(enr)});
    ajouter_groupe(lot, 16, {Octets{'7'}, Octets{'2'}, Octets{'3'}});
    redemarrer_gestion_cartes();
    int16_t nb = 1;
    uint8_t* sorties[1] = {nullptr};
    uint64_t taille_sortie[1] = {0};
    const uint16_t s = KOB_SignerLotCPS(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR,
                                        kob::test::BancCPS::CODE, 1, 1, lot.data(), lot.size(), &nb, sorties,
                                        taille_sortie);
    if (s != 0) {
      state.SkipWithError(("KOB_SignerLotCPS " + std::to_string(s)).c_str());
      return;
    }
    KOB_LibererZoneMem(sorties[0]);
  }
  state.counters["signatures"] = FACTURES + 1;
}

void BM_SignaturesRSAOpenSSL(benchmark::State& state) {
  EVP_PKEY* cle = EVP_RSA_gen(2048);
  const Octets donnees = facture(0);
  std::vector<unsigned char> signature(256);
  for (auto _ : state) {
    for (int i = 0; i < FACTURES + 1; ++i) {
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      std::size_t lg = signature.size();
      EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, cle);
      EVP_DigestSign(ctx, signature.data(), &lg, donnees.data(), donnees.size());
      EVP_MD_CTX_free(ctx);
      benchmark::DoNotOptimize(signature.data());
    }
  }
  EVP_PKEY_free(cle);
  state.counters["signatures"] = FACTURES + 1;
}

BENCHMARK(BM_SignatureLot100FacturesCPS)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SignaturesRSAOpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"100 invoices and their batch signed with the CPS card through the PKCS#11 stand-in / "
                          "101 raw RSA signatures of OpenSSL",
                          "BM_SignatureLot100FacturesCPS/iterations:2", "BM_SignaturesRSAOpenSSL"}});
}
