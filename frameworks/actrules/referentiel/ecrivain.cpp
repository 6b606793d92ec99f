/*
 * Appends header, table and field bytes to one open FILE, with the header and field bytes going
 * through ecrireOctets, which counts them in tailleDonnees_. The calls have to come in order:
 * ecrireEntete, then for each table ecrireEnteteTable, its fields and ecrireTailleDonnees, and
 * ecrireCRC at the very end. ecrireTailleDonnees and ecrireCRC go back over bytes already written,
 * so they call fwrite directly and leave the count alone.
 */
#include "ecrivain.h"

#include <cstring>
#include <string>

#include "codage_vod.h"
#include "format_vod.h"
#include "octets.h"
#include "statuts_referentiel.h"

namespace {

// `texte` cut or padded with spaces to `largeur`.
std::string largeurFixe(const char* texte, std::size_t largeur) {
  // A null text gives a field of spaces only. With width 4, "12" becomes "12" and two spaces, and
  // "123456" becomes "1234".
  std::string s = texte != nullptr ? std::string(texte).substr(0, largeur) : std::string();
  s.resize(largeur, ' ');
  return s;
}

}  // namespace

// The count moves only after a complete write. With n at 0 nothing is written and the call
// succeeds.
uint16_t Ecrivain::ecrireOctets(const void* octets, std::size_t n) {
  if (n > 0 && std::fwrite(octets, 1, n, fichier_) != n) return vod::VOD_ERR_ECRITURE;
  tailleDonnees_ += static_cast<uint32_t>(n);
  return vod::VOD_OK;
}

uint16_t Ecrivain::ecrireEntete(const char* nomFichier, const Date& date,
                                const char* versionMinimale, unsigned long revision,
                                const char* variante) {
  namespace f = vod::format;
  unsigned short annee;
  unsigned char mois, jour;
  date.lireValeur(annee, mois, jour);
  char champs[64];
  std::snprintf(champs, sizeof champs, "%04u%02u%02u ", annee, mois, jour);
  // "0000 " holds the place of the CRC and its separator until ecrireCRC overwrites the four
  // digits.
  std::string entete = "0000 ";
  entete += largeurFixe(nomFichier, f::TAILLE_NOM_FICHIER) + ' ';
  entete += largeurFixe(referentiel_.version.c_str(), f::TAILLE_VERSION) + ' ';
  entete += largeurFixe(referentiel_.versionBaseCCAM.c_str(), f::TAILLE_VERSION_BASE) + ' ';
  entete += champs;
  entete += largeurFixe(versionMinimale, f::TAILLE_VERSION_MINIMALE) + ' ';
  // A revision wider than its field would shift every field after it.
  if (revision > 99999) return vod::VOD_ERR_ECRITURE;
  // Zero-padded to the field's width: revision 42 gives "00042" and the separator.
  std::snprintf(champs, sizeof champs, "%0*lu ", static_cast<int>(f::TAILLE_REVISION), revision);
  entete += champs;
  entete += largeurFixe(variante, f::TAILLE_VARIANTE) + ' ';
  // The comment ends at the header's carriage return: a carriage return inside it would make
  // the rest of the comment read as tables, and the file could not be loaded again. It is written
  // as it reads back, up to its first carriage return.
  if (referentiel_.commentaire)
    entete += referentiel_.commentaire->substr(0, referentiel_.commentaire->find(f::FIN_COMMENTAIRE));
  // The carriage return closes the comment. With no comment it stands directly at offset 60, after
  // the variant's separator.
  entete += "\r\n\x1A";
  if (std::fseek(fichier_, 0, SEEK_SET) != 0) return vod::VOD_ERR_ECRITURE;
  return ecrireOctets(entete.data(), entete.size());
}

uint16_t Ecrivain::ecrireEnteteTable(const char* identifiant, uint32_t nombreLignes) {
  const std::string id = largeurFixe(identifiant, vod::format::TAILLE_IDENTIFIANT);
  uint8_t lignes[4];
  thelvane::octets::ecrire_u32(lignes, nombreLignes);
  if (ecrireOctets(id.data(), id.size()) != vod::VOD_OK || ecrireOctets(lignes, 4) != vod::VOD_OK)
    return vod::VOD_ERR_ECRITURE;
  // Taken after the identifier and the row count, so it points at the four size bytes that
  // ecrireTailleDonnees fills in later.
  positionTaille_ = std::ftell(fichier_);
  const uint8_t zero[4] = {};
  if (positionTaille_ < 0 || ecrireOctets(zero, 4) != vod::VOD_OK) return vod::VOD_ERR_ECRITURE;
  // The reset comes after the eleven header bytes have been counted, so that the size covers the
  // rows alone.
  tailleDonnees_ = 0;
  return vod::VOD_OK;
}

// Needs the position noted by the last ecrireEnteteTable. Three rows of 5 bytes store 15. The
// final seek to the end is what lets the next table follow the rows instead of overwriting them.
uint16_t Ecrivain::ecrireTailleDonnees() {
  uint8_t taille[4];
  thelvane::octets::ecrire_u32(taille, tailleDonnees_);
  if (std::fseek(fichier_, positionTaille_, SEEK_SET) != 0 ||
      std::fwrite(taille, 1, 4, fichier_) != 4 || std::fseek(fichier_, 0, SEEK_END) != 0)
    return vod::VOD_ERR_ECRITURE;
  return vod::VOD_OK;
}

uint16_t Ecrivain::ecrireChaineFixe(const char* texte, std::size_t largeur) {
  const std::string s = largeurFixe(texte, largeur);
  return ecrireOctets(s.data(), s.size());
}

uint16_t Ecrivain::ecrireChaineVariable(const char* texte) {
  const std::size_t n = texte != nullptr ? std::strlen(texte) : 0;
  // n + 1 takes in the terminating NUL of the text; for a null pointer, the literal supplies that
  // single byte.
  return ecrireOctets(n > 0 ? texte : "", n + 1);
}

uint16_t Ecrivain::ecrireUnsignedChar(unsigned char valeur) { return ecrireOctets(&valeur, 1); }

uint16_t Ecrivain::ecrireUnsignedShort(uint16_t valeur) {
  uint8_t o[2];
  thelvane::octets::ecrire_u16(o, valeur);
  return ecrireOctets(o, 2);
}

uint16_t Ecrivain::ecrireSignedShort(int16_t valeur) {
  // The conversion keeps the bit pattern, so -1 is written as FF FF.
  return ecrireUnsignedShort(static_cast<uint16_t>(valeur));
}

uint16_t Ecrivain::ecrireUnsignedLong(uint32_t valeur) {
  uint8_t o[4];
  thelvane::octets::ecrire_u32(o, valeur);
  return ecrireOctets(o, 4);
}

uint16_t Ecrivain::ecrireSignedLong(int32_t valeur) {
  return ecrireUnsignedLong(static_cast<uint32_t>(valeur));
}

uint16_t Ecrivain::ecrireDouble(double valeur) {
  uint8_t o[vod::format::TAILLE_DOUBLE];
  // A value that cannot be encoded returns before any byte is written or counted.
  if (vod::encoderDouble(valeur, o) != vod::VOD_OK) return vod::VOD_ERR_ECRITURE;
  return ecrireOctets(o, sizeof o);
}

uint16_t Ecrivain::ecrireDate(const Date& valeur) {
  unsigned short annee;
  unsigned char mois, jour;
  valeur.lireValeur(annee, mois, jour);
  uint8_t o[vod::format::TAILLE_DATE_BINAIRE];
  // Year on two bytes, then month and day: 5 March 2024 gives 07 E8 03 05.
  thelvane::octets::ecrire_u16(o, annee);
  o[2] = mois;
  o[3] = jour;
  return ecrireOctets(o, sizeof o);
}

// Leaves the file position just after the four digits, so a field written next would overwrite the
// header. The flush makes a failure of buffered writes show in the returned status.
uint16_t Ecrivain::ecrireCRC(uint16_t crc) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "%04X", crc);
  if (std::fseek(fichier_, 0, SEEK_SET) != 0 ||
      std::fwrite(texte, 1, vod::format::TAILLE_CRC, fichier_) != vod::format::TAILLE_CRC ||
      std::fflush(fichier_) != 0)
    return vod::VOD_ERR_ECRITURE;
  return vod::VOD_OK;
}
