// What a securing reads and writes of an invoice part's records (certification_securisation.h).
// The terminal's answer is outside input: every copy the certification tables ask is bounded by
// the answer's length, the 128-byte record and the 32-byte certification zone.
#include "certification_securisation.h"

#include <cstring>
#include <vector>

#include "cadre_kob.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "masquage_factures.h"
#include "message_lecteur.h"
#include "portabilite.h"
#include "recherches_lecteur.h"

namespace kob {

namespace {

using namespace thelvane::cp1252;

// Computes the digest of an invoice part, checks that the part may be secured, and copies the
// terminal's certification data back into it. The three functions share one layout, records of 128
// bytes with a 32-byte certification zone before the tail, and keep no state between calls. A
// securing checks the part first, digests it for the message, and calls usSECURMajCertif once the
// answer has come, since that call changes the bytes digested. What to copy, and where, is read
// from the certification tables.
constexpr int MODULE = MODULE_SECURISATION;
constexpr uint8_t MODE_PCSC = 1, MODE_TRELM = 3;
constexpr uint64_t LG_ENREGISTREMENT = 128;
constexpr uint64_t POS_MARQUE_SECURISATION = 124;
constexpr uint8_t MARQUE_CONDENSAT = '}', MARQUE_SIGNATURE = '~';
constexpr uint8_t ZONE_ENREGISTREMENT = '2', ZONE_CERTIF = '4';
// Not a neutral amount but a switch: a space means a plain copy of the zone's length. Any other
// value, 0 included, means one byte with that value added.
constexpr uint8_t SANS_AJOUT = ' ';
constexpr uint8_t TYPE_5 = '5';
constexpr Statut ERREUR = 0xFFFF;

// Unsigned arithmetic: the caller must know that fin + 32 does not exceed lg. For lg = 512 and fin
// = 128 the zone starts at 352.
uint64_t debut_zone_certif(uint64_t lg, uint64_t fin) { return lg - fin - TAILLE_ZONE_CERTIF; }

}  // namespace

bool condensat_securisation(const uint8_t* pucFacture, uint64_t ulLg, uint64_t ulLgFin,
                            uint8_t* pucCondensat, bool* pbCalcule) {
  *pbCalcule = false;
  // The minimum length is tested first, so the subtraction that follows cannot wrap. With 512
  // bytes the tail may take up to 352.
  if (pucFacture == nullptr || ulLg < LG_ENREGISTREMENT + TAILLE_ZONE_CERTIF ||
      ulLgFin > ulLg - LG_ENREGISTREMENT - TAILLE_ZONE_CERTIF)
    return false;
  // At exactly 160 bytes the part is header and zone with nothing to digest: true is returned,
  // `*pbCalcule` stays false and the digest buffer is not written.
  if (ulLg == LG_ENREGISTREMENT + TAILLE_ZONE_CERTIF) return true;
  const uint64_t certif = debut_zone_certif(ulLg, ulLgFin);
  // The two ranges around the zone are joined because the hash takes one buffer. For 512 bytes and
  // a tail of 128, they are [128, 352) and [384, 512), that is 352 bytes.
  std::vector<uint8_t> donnees(pucFacture + LG_ENREGISTREMENT, pucFacture + certif);
  donnees.insert(donnees.end(), pucFacture + ulLg - ulLgFin, pucFacture + ulLg);
  SHA_Condensat(donnees.data(), donnees.size(), pucCondensat);
  *pbCalcule = true;
  return true;
}

Statut usControleAlgoSecurisation(const uint8_t* pucFacture, uint64_t ulLg, uint8_t ucModeAcces) {
  const uint8_t* type5 = nullptr;
  // Steps by whole records, so byte 124 of the record found is within the part. A null part skips
  // the loop and is reported as an invoice without type 5.
  for (uint64_t i = 0; pucFacture != nullptr && i + LG_ENREGISTREMENT <= ulLg;
       i += LG_ENREGISTREMENT)
    if (pucFacture[i] == TYPE_5) {
      type5 = pucFacture + i;
      break;
    }
  if (type5 == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : Type 5 non trouvé dans la facture"_w1252.c_str());
    return KOB_ERR_FACTURE_ABSENTE;
  }
  if (ucModeAcces != MODE_PCSC && ucModeAcces != MODE_TRELM) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", "ERREUR : mode accès lecteur inconnu"_w1252.c_str());
    return ERREUR;
  }
  const uint8_t marque = type5[POS_MARQUE_SECURISATION];
  if (marque == MARQUE_CONDENSAT || marque == MARQUE_SIGNATURE) {
    tracer(MODULE, NIVEAU_ERREUR, "%s",
           "ERREUR : première sécurisation réalisée par un lecteur non TL"_w1252.c_str());
    return KOB_ERR_DEJA_SECURISEE;
  }
  return KOB_OK;
}

// Writes zone by zone straight into the part: when a later zone fails, the earlier ones are
// already written, so the caller must drop the copy on any status but KOB_OK.
Statut usSECURMajCertif(uint8_t ucFonction, uint8_t cPartie, uint8_t ucVariante, uint64_t ulLg,
                        uint64_t ulLgFin, uint8_t* pucFacture, const uint8_t* pucReponse,
                        uint64_t ulLgReponse) {
  uint16_t nombre = 0, premiere = 0;
  if (const Statut r =
          usGTGETCERTIFOutMsg(1, cPartie, ucFonction, ucVariante, &nombre, &premiere);
      r != KOB_OK)
    return ERREUR;
  tracer(MODULE, NIVEAU_INFO, " usSECURMajCertif >> IN");
  // Needs a part in which the zone fits; condensat_securisation returns true for such a part.
  const uint64_t certif = debut_zone_certif(ulLg, ulLgFin);
  bool enregistrements_faits = false;
  for (uint16_t i = 0; i < nombre; ++i) {
    uint8_t type = 0, ajout = 0;
    char type_b2[2] = {};
    uint16_t source = 0, longueur = 0, destination = 0;
    if (usGTGETCERTIFOutMsgZones(static_cast<uint16_t>(premiere + i), &type, type_b2, &source,
                                 &longueur, &ajout, &destination) != KOB_OK)
      return ERREUR;
    // Only the first record zone is applied: the later ones read nothing of the answer.
    if (type == ZONE_ENREGISTREMENT && enregistrements_faits) continue;
    // The answer must hold what the zone copies from it.
    const uint64_t lu = (type == ZONE_CERTIF && ajout != SANS_AJOUT) ? 1 : longueur;
    // A zone at offset 55 with length 8 needs 63 bytes, so an answer of 60 is refused; a zone
    // ending exactly at the answer's end is accepted.
    if ((type == ZONE_ENREGISTREMENT || type == ZONE_CERTIF) &&
        uint64_t{source} + lu > ulLgReponse) {
      tracer(MODULE, NIVEAU_ERREUR, "Reponse du lecteur trop courte (%lu) pour la zone %u",
             static_cast<unsigned long>(ulLgReponse), i);
      return KOB_ERR_REPONSE_LECTEUR;
    }
    if (type == ZONE_ENREGISTREMENT) {
      enregistrements_faits = true;
      // Refuses a copy that would run into the next record: 120 + 20 = 140 is beyond 128.
      if (uint64_t{destination} + longueur > LG_ENREGISTREMENT) return ERREUR;
      for (uint64_t e = 0; e + LG_ENREGISTREMENT <= ulLg; e += LG_ENREGISTREMENT) {
        uint8_t* enr = pucFacture + e;
        if (enr[0] == static_cast<uint8_t>(type_b2[0]) &&
            enr[POSITION_COMPLEMENT_B2] == static_cast<uint8_t>(type_b2[1]))
          std::memcpy(enr + destination, pucReponse + source, longueur);
        // Tested after the copy, so the type-5 record can itself receive the zone; what follows it
        // is left alone.
        if (enr[0] == TYPE_5) {
          tracer(MODULE, NIVEAU_DEBUG, "type 5 avant Fin de facture ");
          break;
        }
      }
    } else if (type == ZONE_CERTIF) {
      // The bound is the zone and not the part: offset 30 with 4 bytes gives 34, beyond 32, and
      // would reach the tail.
      if (uint64_t{destination} + lu > TAILLE_ZONE_CERTIF) return ERREUR;
      uint8_t* zone = pucFacture + certif + destination;
      if (ajout != SANS_AJOUT)
        *zone = static_cast<uint8_t>(pucReponse[source] + ajout);
      else
        std::memcpy(zone, pucReponse + source, longueur);
    }
  }
  return KOB_OK;
}

}  // namespace kob
