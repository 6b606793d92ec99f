// The CMS SignedData whose signature the CPS card computes over the signed attributes, its
// verification and the certificates added to a CMS (the CMS itself: frameworks/crypto).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api_mgc.h"
#include "cadre_kob.h"
#include "cms_signature.h"
#include "gestion_cartes.h"
#include "portabilite.h"
#include "signature_cartes.h"

namespace kob {

namespace crypto = thelvane::cryptographie;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
// The card's signature: SHA-256 with RSA PKCS #1 v1.5, computed by its PKCS#11 module.
constexpr int ALGO_SHA256_RSA = 1;
constexpr uint16_t MGC_CARTE_REFUSE = 0xA002;
constexpr uint16_t MGC_CODE_CPS = 0xA003;

// A copy from malloc for the caller; null when none can be had.
uint8_t* copie_systeme(const std::vector<uint8_t>& octets) {
  // malloc(0) may return null, so an empty vector asks for one byte; a null result then means only
  // that the allocation failed.
  auto* p = static_cast<uint8_t*>(std::malloc(octets.empty() ? 1 : octets.size()));
  if (p != nullptr && !octets.empty()) std::memcpy(p, octets.data(), octets.size());
  return p;
}

// Has the card sign the attributes held by cms and fills signature only when it returns KOB_OK.
// usSignature must finish that same cms object, since the signature covers its attributes.
Statut signer_par_la_carte(const char* pcNomRessourcePS, const char* pcCodePorteur,
                           crypto::CmsASigner& cms, std::vector<uint8_t>& signature) {
  const auto attributs = cms.attributs_signes();
  unsigned long lg = 0;
  uint8_t* valeur = nullptr;
  uint64_t handle = 0;
  const uint16_t carte = MGC_SignatureCPS(pcNomRessourcePS, pcCodePorteur, ALGO_SHA256_RSA,
                                          attributs.size(), attributs.data(), &lg, &valeur, &handle);
  tracer(MODULE, NIVEAU_DEBUG, "MGC_SignatureCPS, retour=0x%04X", carte);
  // A code whose high byte is A2 counts as signed, like 0: 0xA203 masks to 0xA200 and passes,
  // while 0xA002 masks to 0xA000 and fails. A null or empty value is a failure whatever the code,
  // so code 0 without bytes ends as KOB_ERR_CRYPTO.
  const bool signee = (carte == 0 || (carte & 0xFF00) == 0xA200) && valeur != nullptr && lg > 0;
  if (signee) signature.assign(valeur, valeur + lg);
  // The signature was copied just above, so valeur is no longer read once its handle is released.
  // The release comes before the returns so that refusals free the handle too.
  if (handle != 0) MGC_LibererRessource(handle);
  if (signee) return KOB_OK;
  if (carte == MGC_CARTE_REFUSE) return KOB_ERR_SIGNATURE_REFUSEE;
  if (carte == MGC_CODE_CPS) return KOB_ERR_CODE_CPS;
  return KOB_ERR_CRYPTO;
}

}  // namespace

// Prepares the CMS from the content and certificate, has the card sign its attributes, then
// encodes the result. Once the arguments pass their check the outputs are null and 0, and stay so
// on every later error. On success the caller owns a malloc block and must free it.
Statut usSignature(const char* pcNomRessourcePS, const char* pcCodePorteur, uint8_t ucUsage,
                   uint64_t ulLgDonnees, const uint8_t* pucDonnees, uint16_t usLgCert,
                   const uint8_t* pucCert, uint64_t* pulLgCms, uint8_t** ppucCms) {
  KOB_GARDE();
  if (pulLgCms == nullptr || ppucCms == nullptr || pucCert == nullptr ||
      (pucDonnees == nullptr && ulLgDonnees > 0))
    return KOB_ERR_CRYPTO;
  *pulLgCms = 0;
  *ppucCms = nullptr;
  // Empty content may come with a null pointer; this byte gives the calls below a valid address,
  // with the length still 0.
  static const uint8_t vide = 0;
  const uint8_t* donnees = pucDonnees != nullptr ? pucDonnees : &vide;
  vLogBinData("Donnees_A_Signer_CPS",
              ucUsage == USAGE_CMS_LOT ? "usLOTSignerLotCPS/usSignature" : "usSFC_mgcSignCPS/usSignature",
              donnees, ulLgDonnees);
  auto cms = crypto::CmsASigner::preparer({donnees, ulLgDonnees}, {pucCert, usLgCert});
  if (cms == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "Preparation du CMS impossible");
    return KOB_ERR_CRYPTO;
  }
  std::vector<uint8_t> signature;
  const Statut s = signer_par_la_carte(pcNomRessourcePS, pcCodePorteur, *cms, signature);
  if (s != KOB_OK) return s;
  std::vector<uint8_t> der;
  // The usage decides the second argument: true for a batch, whose CMS carries the card's
  // certificate, false for an invoice, whose verifier must be given it separately.
  if (!cms->terminer(signature, ucUsage == USAGE_CMS_LOT, der)) {
    if (ucUsage == USAGE_CMS_LOT) tracer(MODULE, NIVEAU_ERREUR, "Erreur dans l ajout du signataire.\n");
    return KOB_ERR_CRYPTO;
  }
  *ppucCms = copie_systeme(der);
  if (*ppucCms == nullptr) return KOB_ERR_CRYPTO;
  *pulLgCms = der.size();
  vLogBinData("CMS_de_signature_CPS", ucUsage == USAGE_CMS_LOT ? "usLOTSignerLotCPS/usSignature"
                                                               : "usSFC_mgcSignCPS/usSignature",
              *ppucCms, *pulLgCms);
  return KOB_OK;
}

// Checks a detached CMS against its content and the given certificate. Null content is accepted
// only with length 0, and every failure gives the same KOB_ERR_CRYPTO.
Statut verifieSignature(const uint8_t* pucCms, uint64_t ulLgCms, const uint8_t* pucDonnees,
                        uint64_t ulLgDonnees, const uint8_t* pucCert, uint64_t ulLgCert) {
  KOB_GARDE();
  Statut s = KOB_ERR_CRYPTO;
  if (pucCms != nullptr && pucCert != nullptr && (pucDonnees != nullptr || ulLgDonnees == 0) &&
      crypto::verifier_cms({pucCms, ulLgCms}, {pucDonnees, ulLgDonnees}, {pucCert, ulLgCert}))
    s = KOB_OK;
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = %u", s);
  return s;
}

// Replaces the caller's CMS with one that also holds the certificate. The block must come from
// malloc, as usSignature's does, because it is resized with realloc; a null block starts from an
// empty CMS. On every error the caller's pointer and length are unchanged.
Statut usAjouteCertificatDansCMS(uint8_t** ppucCms, uint64_t* pulLgCms, const uint8_t* pucCert,
                                 uint64_t ulLgCert) {
  KOB_GARDE();
  if (ppucCms == nullptr || pulLgCms == nullptr || pucCert == nullptr) return KOB_ERR_ZONE;
  std::vector<uint8_t> cms;
  if (*ppucCms != nullptr) cms.assign(*ppucCms, *ppucCms + *pulLgCms);
  switch (crypto::ajouter_certificat_cms(cms, {pucCert, ulLgCert})) {
    case crypto::AjoutCertificat::certificat_illisible:
    case crypto::AjoutCertificat::cms_illisible:
      return KOB_ERR_CRYPTO;
    case crypto::AjoutCertificat::refuse:
      tracer(MODULE, NIVEAU_ERREUR, "Erreur dans l ajout du signataire.\n");
      return KOB_ERR_ZONE;
    case crypto::AjoutCertificat::ajoute:
      break;
  }
  // The result goes to a separate pointer because a failed realloc leaves the old block allocated,
  // and the caller still owns it. After success the old address must not be used.
  auto* nouveau = static_cast<uint8_t*>(std::realloc(*ppucCms, cms.size()));
  if (nouveau == nullptr) return KOB_ERR_ZONE;
  std::memcpy(nouveau, cms.data(), cms.size());
  *ppucCms = nouveau;
  *pulLgCms = cms.size();
  return KOB_OK;
}

}  // namespace kob
