/*
 * Signs data and draws random bytes with a CPS card, handing each result back as an allocated
 * block registered under a handle. Each service has two entry points: one finds the reader's
 * access mode from its name, then calls the other, which takes the mode directly. That second one
 * initialises the library and opens the session before any card operation; signing also presents
 * the code. On failure the caller gets a null block and a zero handle.
 */
#include "signature_cps.h"

#include <cstring>

#include "allocation_carte.h"
#include "cryptolib_cps.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "poignees_mgc.h"
#include "services_cps_mgc.h"

namespace carte {

using namespace thelvane::cp1252;

namespace {

// Turns the search's status 181 into 0xA100, the CPS name error; other statuses pass unchanged.
uint16_t ressource_cps(const char* nom, uint16_t* mode) {
  const uint16_t s = rechercheRessourceCPSCrypto(nom, mode);
  return s == 181 ? 0xA100 : s;
}

}  // namespace

uint16_t SignatureCPSMGC(const char* pcNomLecteur, const char* pcCode, int iAlgo, unsigned long ulLgDonnees,
                         const uint8_t* pucDonnees, unsigned long* pulLgSignature, uint8_t** ppucSignature,
                         uint64_t* pulHandle) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SignatureCPSMGC ]");
  *pulHandle = 0;
  // Only the presence of the code is traced; its value must stay out of the log.
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", pcCode != nullptr && pcCode[0] != '\0' ? "Code porteur renseigné"_w1252.c_str() : "Code porteur non renseigné"_w1252.c_str());
  uint16_t mode = 0;
  if (const uint16_t s = ressource_cps(pcNomLecteur, &mode); s != 0) {
    *pulLgSignature = 0;
    *ppucSignature = nullptr;
    return s;
  }
  return SignatureCPSLecteur(pcNomLecteur, mode, pcCode, iAlgo, ulLgDonnees, pucDonnees, pulLgSignature,
                             ppucSignature, pulHandle);
}

// Each step runs only while s is 0, so the first error skips the rest and reaches the common
// cleanup.
uint16_t SignatureCPSLecteur(const char* pcNomLecteur, uint16_t usModeAcces, const char* pcCode, int iAlgo,
                             unsigned long ulLgDonnees, const uint8_t* pucDonnees, unsigned long* pulLgSignature,
                             uint8_t** ppucSignature, uint64_t* pulHandle) {
  *pulHandle = 0;
  *ppucSignature = nullptr;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "pucDonneesASigner de longueur %i", static_cast<int>(ulLgDonnees));
  SessionCPS* session = nullptr;
  uint16_t s = CRYPTO_InitLib();
  if (s == 0) s = CRYPTO_SessionLecteur(pcNomLecteur, usModeAcces, &session);
  if (s == 0) s = CRYPTO_Login(session, pcCode);
  if (s == 0) {
    // The length is both input and output: a caller's 0 becomes 256, then this first call, without
    // an output buffer, sets the size of the block to allocate.
    if (*pulLgSignature == 0) *pulLgSignature = 256;
    s = CRYPTO_Signer(session, iAlgo, ulLgDonnees, pucDonnees, pulLgSignature, nullptr, 1);
  }
  uint8_t* bloc = nullptr;
  if (s == 0) {
    // At least one byte is requested, so a null pointer can only mean a failed allocation.
    bloc = static_cast<uint8_t*>(allouer(*pulLgSignature == 0 ? 1 : *pulLgSignature));
    if (bloc == nullptr) s = 0xA107;
  }
  if (s == 0) {
    tracer(CATEGORIE_MGC, PRIORITE_INFO, "Allocation ressource Signature CPS");
    *pulHandle = new_Handle(bloc, HANDLE_SIGNATURE);
    if (*pulHandle == 0) {
      // Without a handle the block is still owned here and is freed directly; the cleanup below
      // then skips it because the handle is 0.
      liberer(bloc);
      s = 0xA025;
    } else {
      std::memset(bloc, 0, *pulLgSignature);
      s = CRYPTO_Signer(session, iAlgo, ulLgDonnees, pucDonnees, pulLgSignature, bloc, 0);
    }
  }
  if (s != 0) {
    *pulLgSignature = 0;
    // Once registered, the block is given up through its handle and not with liberer.
    if (*pulHandle != 0) delete_handle(*pulHandle, delete_MGChandle);
    *pulHandle = 0;
    return s;
  }
  *ppucSignature = bloc;
  return 0;
}

uint16_t genererDonneesAleatoireCPS(const char* pcNomLecteur, std::size_t szTaille, uint8_t** ppucDonnees,
                                    uint64_t* pulHandle) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[genererNombreAleatoireCPS]");
  *pulHandle = 0;
  *ppucDonnees = nullptr;
  uint16_t mode = 0;
  if (const uint16_t s = ressource_cps(pcNomLecteur, &mode); s != 0) return s;
  return genererDonneesAleatoireLecteur(pcNomLecteur, mode, szTaille, ppucDonnees, pulHandle);
}

// Needs no code, as CRYPTO_Login is not called. The outputs are filled only after the draw
// succeeds, so every error leaves them null and 0.
uint16_t genererDonneesAleatoireLecteur(const char* pcNomLecteur, uint16_t usModeAcces, std::size_t szTaille,
                                        uint8_t** ppucDonnees, uint64_t* pulHandle) {
  *pulHandle = 0;
  *ppucDonnees = nullptr;
  SessionCPS* session = nullptr;
  uint16_t s = CRYPTO_InitLib();
  if (s == 0) s = CRYPTO_SessionLecteur(pcNomLecteur, usModeAcces, &session);
  if (s != 0) return s;
  auto* bloc = static_cast<uint8_t*>(allouer(szTaille == 0 ? 1 : szTaille));
  if (bloc == nullptr) return 0xA107;
  tracer(CATEGORIE_MGC, PRIORITE_INFO, "Allocation ressource crypto");
  const uint64_t handle = new_Handle(bloc, HANDLE_CERTIFICAT);
  if (handle == 0) {
    liberer(bloc);
    return 0xA025;
  }
  std::memset(bloc, 0, szTaille);
  s = CRYPTO_GenererDonneesAleatoireCPS(session, szTaille, bloc);
  if (s != 0) {
    delete_handle(handle, delete_MGChandle);
    return s;
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "C_GenerateRandom OK, un buffer de taille %d a été crée"_w1252.c_str(), static_cast<int>(szTaille));
  *ppucDonnees = bloc;
  *pulHandle = handle;
  return 0;
}

}  // namespace carte
