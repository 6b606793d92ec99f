#pragma once
// The securing of an invoice part by the portable reader terminal: a part formatted on the
// workstation without being secured there is certified by the terminal that holds the CPS card.
//
// The caller's zone holds the invoice; the business script "KOB_SEC_ControleSecurisation" tells
// where its records lie. The records are copied, checked (never hashed or signed on the
// workstation before), masked for an FSE, and sent to the terminal (securing message 47) with the
// SHA-1 digest of the records without their header record and without the certification zone,
// and with the first 4 bytes of that zone. The terminal's answer (55) brings back the certification
// data, written into the records and the certification zone by the certification tables (553,
// 554); the scripts then build the output group, whose records are unmasked and stamped with the
// invoice HMAC and an empty field 4.
//
// The securing message carries the CPS code: it is never traced, and it is wiped once sent.
#include <cstdint>

#include "etat_carte.h"
#include "export.h"
#include "certification_securisation.h"
#include "statuts_kob.h"

THELVANE_EXPORT uint16_t KOB_SecuriserFacture(const char* pcNomRessourcePS,
                                              const char* pcNomRessourceLecteur,
                                              const char* pcCodePorteur,
                                              uint8_t ucNumeroSituation, const char* pcNumFacture,
                                              const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                              uint8_t** pZDataOut, uint64_t* pszTailleDataOut);

namespace kob {

inline constexpr const char* FONCTION_CONTROLE_SECURISATION = "KOB_SEC_ControleSecurisation";
inline constexpr const char* FONCTION_CREER_CRL = "KOB_SECCreerCRL";
inline constexpr const char* NOM_FACTURE_DESYNCHRO = "ZoneFactureDesynchro";
inline constexpr const char* NOM_ZONE_ARTICLE = "ZoneArticle";
inline constexpr const char* SESSION_SECURISATION = "KOB_SecurFacture";

inline constexpr uint8_t FONCTION_SECURISATION = 47;
inline constexpr uint8_t FONCTION_REPONSE_SECURISATION = 55;
inline constexpr uint64_t TAILLE_ALEA = 4;
inline constexpr std::size_t TAILLE_NUM_FACTURE = 9;


// Where the control script found the invoice (its output parameters 0, 2, 3, 6 and 7).
struct LocalisationFacture {
  uint8_t ucTypeFacture = 0;   // 1 FSE, 0 DRE
  uint16_t usGroupe = 0;
  uint8_t ucChamp = 0;
  uint64_t ulLgFacture = 0;
  uint64_t ulLgFin = 0;        // bytes after the certification zone
};

// The card management's services that a securing asks (the reader's information, the CPS code),
// in one table that tests replace to stand for a reader terminal holding a CPS card.
struct ServicesSecurisation {
  uint16_t (*infos_lecteur)(const char* pcNomRessource, uint16_t usTypeCarte,
                            carte::InfosLecteur* pInfos, uint8_t* pucIdentification,
                            uint16_t* pusLgIdentification);
  uint16_t (*presenter_code)(const char* pcNomRessource, const char* pcCode);
};
const ServicesSecurisation& services_securisation();
namespace essai {
// Null restores the card management's own.
void remplacer_services_securisation(const ServicesSecurisation* services);
}  // namespace essai

}  // namespace kob
