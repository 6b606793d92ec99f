#pragma once
// Ecrivain: writes the reference files (layout in format_vod.h) into a file opened for writing
// and reading: the header with "0000" in place of the CRC, each table's header with its data
// size filled in once its rows are written, the rows field by field, and the CRC last.
#include <cstdint>
#include <cstdio>

#include "date.h"
#include "entete_referentiel.h"

class Ecrivain {
 public:
  Ecrivain(const EnteteReferentiel& referentiel, std::FILE* fichier)
      : referentiel_(referentiel), fichier_(fichier) {}

  // The header from offset 0: name (cut or padded to 12), the referential's versions, `date`,
  // the minimum software version, the revision on five digits, the variant and the comment
  // (up to its first carriage return, where the header reads it to).
  uint16_t ecrireEntete(const char* nomFichier, const Date& date, const char* versionMinimale,
                        unsigned long revision, const char* variante);
  // Identifier and rows, four zero bytes for the data size (noted), counter reset.
  uint16_t ecrireEnteteTable(const char* identifiant, uint32_t nombreLignes);
  // Writes the counter into the noted data-size field and returns to the end of the file.
  uint16_t ecrireTailleDonnees();
  uint32_t lireTailleDonnees() const { return tailleDonnees_; }

  // Field writers: each adds the bytes it writes to the counter.
  // `largeur` bytes: the text, spaces after it up to the width.
  uint16_t ecrireChaineFixe(const char* texte, std::size_t largeur);
  // The text and a NUL; null or empty: a lone NUL.
  uint16_t ecrireChaineVariable(const char* texte);
  uint16_t ecrireUnsignedChar(unsigned char valeur);
  uint16_t ecrireUnsignedShort(uint16_t valeur);
  uint16_t ecrireSignedShort(int16_t valeur);
  uint16_t ecrireUnsignedLong(uint32_t valeur);
  uint16_t ecrireSignedLong(int32_t valeur);
  // Packed decimal; VOD_ERR_ECRITURE beyond 14 integer digits.
  uint16_t ecrireDouble(double valeur);
  uint16_t ecrireDate(const Date& valeur);

  // "%04X" at offset 0.
  uint16_t ecrireCRC(uint16_t crc);

 private:
  uint16_t ecrireOctets(const void* octets, std::size_t n);

  const EnteteReferentiel& referentiel_;
  std::FILE* fichier_;
  uint32_t tailleDonnees_ = 0;
  long positionTaille_ = 0;
};
