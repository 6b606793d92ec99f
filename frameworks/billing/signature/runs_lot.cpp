// The certificates that the invoices of a batch carry in their Z runs (typed records, see
// signature_cartes.h), taken out of the batch one by one. A run's length is read from its first
// record and checked against the records that really follow inside the batch before a byte of it
// is copied.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cadre_kob.h"
#include "enregistrements_b2.h"
#include "signature_cartes.h"
#include "signature_lot_cps.h"

namespace kob {

namespace {

constexpr uint64_t LG_CERT_ENTETE = 4;  // letter, '1', length on two bytes
constexpr uint64_t LG_CERT_TRANCHE = LG_ENREGISTREMENT_TYPE - LG_CERT_ENTETE;

}  // namespace

Statut usExtraireProchainCertificat(uint8_t* pucLot, uint64_t* pulLgLot, uint64_t* pulOffset, uint8_t** ppucCert,
                                    uint64_t* pulLgCert) {
  KOB_GARDE();
  if (pucLot == nullptr || pulLgLot == nullptr || pulOffset == nullptr || ppucCert == nullptr || pulLgCert == nullptr)
    return KOB_ERR_ZONE;
  *ppucCert = nullptr;
  *pulLgCert = 0;
  const uint64_t lg_lot = *pulLgLot;
  if (*pulOffset % LG_B2 != 0) return KOB_ERR_ZONE;
  uint64_t debut = *pulOffset;
  while (debut + LG_B2 <= lg_lot && pucLot[debut] != 'Z') debut += LG_B2;
  if (debut + LG_B2 > lg_lot) {
    *pulOffset = lg_lot;
    return KOB_OK;
  }
  const uint8_t* premier = pucLot + debut;
  const uint64_t lg_cert = static_cast<uint64_t>(premier[2]) << 8 | premier[3];
  if (premier[1] != '1' || lg_cert == 0) return KOB_ERR_CRYPTO;
  // The run must hold the whole certificate in consecutive Z records inside the batch.
  const uint64_t enregistrements = (lg_cert + LG_CERT_TRANCHE - 1) / LG_CERT_TRANCHE;
  if (debut + enregistrements * LG_B2 > lg_lot) return KOB_ERR_CRYPTO;
  for (uint64_t i = 0; i < enregistrements; ++i)
    if (pucLot[debut + i * LG_B2] != 'Z') return KOB_ERR_CRYPTO;
  auto* cert = static_cast<uint8_t*>(std::malloc(lg_cert));
  if (cert == nullptr) return KOB_ERR_MEMOIRE;
  for (uint64_t i = 0, copie = 0; i < enregistrements; ++i) {
    const uint64_t n = std::min(LG_CERT_TRANCHE, lg_cert - copie);
    std::memcpy(cert + copie, pucLot + debut + i * LG_B2 + LG_CERT_ENTETE, n);
    copie += n;
  }
  const uint64_t taille_run = enregistrements * LG_B2;
  std::memmove(pucLot + debut, pucLot + debut + taille_run, lg_lot - debut - taille_run);
  *pulLgLot = lg_lot - taille_run;
  *pulOffset = debut;
  *ppucCert = cert;
  *pulLgCert = lg_cert;
  return KOB_OK;
}

}  // namespace kob
