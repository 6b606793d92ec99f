// The typed records that carry a CMS, a certificate or a cryptogram after an invoice part or a
// batch (layout in signature_cartes.h).
#include <algorithm>
#include <cstring>

#include "cadre_kob.h"
#include "signature_cartes.h"

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;

// Rounds up, with a minimum of one record. If U is the room left after the header, 0 to U bytes
// give 1 record and U + 1 give 2. The 3 here must stay equal to the fixed header part in
// usCreeTypes, which writes this many records into a buffer sized from this count.
uint64_t nombre_enregistrements(uint64_t ulLgDonnees, uint8_t ucLgComplement) {
  const uint64_t utile = LG_ENREGISTREMENT_TYPE - 3 - ucLgComplement;
  return std::max<uint64_t>(1, (ulLgDonnees + utile - 1) / utile);
}

// One run into a new block of the common allocator; null when it cannot be had.
uint8_t* run_alloue(char cType, const uint8_t* pucDonnees, uint64_t ulLg, uint64_t* pulTaille) {
  // The one-byte complement makes the header four bytes long: type, '1', then the two length
  // bytes.
  const uint8_t complement = '1';
  // With a null buffer this call gives the size alone; the same arguments are then used to write,
  // so the size and the content agree.
  if (usCreeTypes(cType, &complement, 1, pucDonnees, ulLg, nullptr, pulTaille) != KOB_OK) return nullptr;
  auto* run = static_cast<uint8_t*>(allouer(*pulTaille));
  if (run != nullptr && usCreeTypes(cType, &complement, 1, pucDonnees, ulLg, run, pulTaille) != KOB_OK) {
    liberer(run);
    return nullptr;
  }
  return run;
}

// The block followed by the runs, in a new block of the common allocator.
Statut assembler(const uint8_t* pucBloc, uint64_t ulLgBloc, const uint8_t* const* runs,
                 const uint64_t* tailles, int nombre, const char* trace, uint64_t* pulLg,
                 uint8_t** ppuc) {
  uint64_t total = ulLgBloc;
  for (int i = 0; i < nombre; ++i) total += tailles[i];
  // A null block is not copied: it takes the same path as a failed allocation and gives
  // KOB_ERR_MEMOIRE. The outputs are set at the end, so a failure leaves them as they were. The
  // runs still belong to the caller.
  auto* nouveau = pucBloc != nullptr ? static_cast<uint8_t*>(allouer(total)) : nullptr;
  if (nouveau == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", trace);
    return KOB_ERR_MEMOIRE;
  }
  std::memcpy(nouveau, pucBloc, ulLgBloc);
  uint64_t position = ulLgBloc;
  for (int i = 0; i < nombre; ++i) {
    std::memcpy(nouveau + position, runs[i], tailles[i]);
    position += tailles[i];
  }
  *ppuc = nouveau;
  *pulLg = total;
  return KOB_OK;
}

}  // namespace

// Cuts the data into fixed-size records that each repeat the same header. Called with a null
// pucBuffer it sets *pulTaille and stops; called with a buffer, that buffer must hold the size so
// given. No data still gives one record, with length 0 and a zero body.
Statut usCreeTypes(char cType, const uint8_t* pucComplement, uint8_t ucLgComplement,
                   const uint8_t* pucDonnees, uint64_t ulLgDonnees, uint8_t* pucBuffer,
                   uint64_t* pulTaille) {
  KOB_GARDE();
  if (pulTaille == nullptr || ucLgComplement >= LG_ENTETE_TYPE_MAX ||
      (ucLgComplement > 0 && pucComplement == nullptr) || (ulLgDonnees > 0 && pucDonnees == nullptr))
    return KOB_ERR_ZONE;
  const uint64_t nombre = nombre_enregistrements(ulLgDonnees, ucLgComplement);
  *pulTaille = nombre * LG_ENREGISTREMENT_TYPE;
  if (pucBuffer == nullptr) return KOB_OK;
  uint8_t entete[LG_ENREGISTREMENT_TYPE] = {};
  const std::size_t lg_entete = 3u + ucLgComplement;
  entete[0] = static_cast<uint8_t>(cType);
  if (ucLgComplement > 0) std::memcpy(entete + 1, pucComplement, ucLgComplement);
  // The length is that of the whole data, high byte first, and not the share held by one record:
  // 300 bytes give 0x01 0x2C in every record of the run.
  entete[1 + ucLgComplement] = static_cast<uint8_t>(ulLgDonnees >> 8);
  entete[2 + ucLgComplement] = static_cast<uint8_t>(ulLgDonnees);
  const uint64_t utile = LG_ENREGISTREMENT_TYPE - lg_entete;
  uint64_t lu = 0;
  for (uint64_t i = 0; i < nombre; ++i) {
    uint8_t* e = pucBuffer + i * LG_ENREGISTREMENT_TYPE;
    std::memcpy(e, entete, lg_entete);
    const uint64_t n = std::min(utile, ulLgDonnees - lu);
    // The test keeps memcpy away from a null pucDonnees, which is accepted when the length is 0.
    if (n > 0) std::memcpy(e + lg_entete, pucDonnees + lu, n);
    // Clears the rest of a record that the data does not fill, so the buffer need not be zeroed
    // beforehand.
    std::memset(e + lg_entete + n, 0, LG_ENREGISTREMENT_TYPE - lg_entete - n);
    lu += n;
  }
  return KOB_OK;
}

// Builds the E run from the CMS and the Z run from the certificate, then places them in that order
// behind the invoice in a new block. The caller's invoice is copied, not changed, and on success
// the new block is the caller's to free.
Statut usCreationTypesEZ(uint64_t ulLgCms, const uint8_t* pucCms, uint64_t ulLgCert,
                         const uint8_t* pucCert, uint64_t ulLgFacture, const uint8_t* pucFacture,
                         uint64_t* pulLgNouvelle, uint8_t** ppucNouvelle) {
  KOB_GARDE();
  if (pulLgNouvelle == nullptr || ppucNouvelle == nullptr) return KOB_ERR_MEMOIRE;
  uint64_t tailles[2] = {};
  // The second entry starts null because the Z run is not tried when the E run fails, and both
  // entries are released below.
  uint8_t* runs[2] = {run_alloue('E', pucCms, ulLgCms, &tailles[0]), nullptr};
  Statut s = KOB_OK;
  if (runs[0] == nullptr) {
    tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "pucTypesE NULL");
    s = KOB_ERR_MEMOIRE;
  } else if ((runs[1] = run_alloue('Z', pucCert, ulLgCert, &tailles[1])) == nullptr) {
    tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "pucTypesZ NULL");
    s = KOB_ERR_MEMOIRE;
  } else {
    s = assembler(pucFacture, ulLgFacture, runs, tailles, 2, "*ppucFactureAvecTypes NULL",
                  pulLgNouvelle, ppucNouvelle);
  }
  // The runs were copied into the new block, so they are released on success and on failure alike.
  liberer(runs[0]);
  liberer(runs[1]);
  return s;
}

// Same method as usCreationTypesEZ with a single run: the CMS becomes F records placed after the
// batch.
Statut usCreationTypeF(uint64_t ulLgCms, const uint8_t* pucCms, uint64_t ulLgLot,
                       const uint8_t* pucLot, uint64_t* pulLgNouveau, uint8_t** ppucNouveau) {
  KOB_GARDE();
  if (pulLgNouveau == nullptr || ppucNouveau == nullptr) return KOB_ERR_MEMOIRE;
  uint64_t taille = 0;
  uint8_t* run = run_alloue('F', pucCms, ulLgCms, &taille);
  if (run == nullptr) {
    tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "pucTypesF NULL");
    return KOB_ERR_MEMOIRE;
  }
  const Statut s = assembler(pucLot, ulLgLot, &run, &taille, 1, "*ppucLotAvecTypes NULL",
                             pulLgNouveau, ppucNouveau);
  liberer(run);
  return s;
}

}  // namespace kob
