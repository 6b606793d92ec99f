// The reader message of a patient card, built from the card management's record (format 1:
// byte 0 the card type, bytes 1-4 the card's serial number big-endian, then the card's data):
// the type, the serial number in 20 decimal digits, the data. A record too short for its 5-byte
// header has no serial number to take: it is refused (0xF0FF) before any byte is read.
#include <cstring>

#include "lecteur_kob.h"

namespace kob {

void BufHexaToAsciiDecimal(const uint8_t* pucOctets, char* pcTexte, uint16_t usNbOctets, uint16_t usNbChiffres) {
  uint64_t valeur = 0;
  for (uint16_t i = 0; i < usNbOctets && i < 8; ++i) valeur = valeur << 8 | pucOctets[i];
  for (uint16_t i = usNbChiffres; i > 0; --i) {
    pcTexte[i - 1] = static_cast<char>('0' + valeur % 10);
    valeur /= 10;
  }
  pcTexte[usNbChiffres] = '\0';
}

Statut construire_message_orbile(const uint8_t* pucRecord, std::size_t szRecord, uint8_t* pucMessage,
                                 std::size_t szPlace, std::size_t* pszTaille) {
  if (pucRecord == nullptr || szRecord < TAILLE_ENTETE_RECORD_ORBILE) return KOB_ERR_REPONSE_LECTEUR;
  const std::size_t taille = taille_message_orbile(szRecord);
  if (pucMessage == nullptr || szPlace < taille) return KOB_ERR_MEMOIRE;
  pucMessage[0] = pucRecord[0];
  char chiffres[CHIFFRES_NUM_SERIE + 1];
  BufHexaToAsciiDecimal(pucRecord + 1, chiffres, 4, CHIFFRES_NUM_SERIE);
  std::memcpy(pucMessage + 1, chiffres, CHIFFRES_NUM_SERIE);
  std::memcpy(pucMessage + TAILLE_ENTETE_MESSAGE_ORBILE, pucRecord + TAILLE_ENTETE_RECORD_ORBILE,
              szRecord - TAILLE_ENTETE_RECORD_ORBILE);
  if (pszTaille != nullptr) *pszTaille = taille;
  return KOB_OK;
}

}  // namespace kob
