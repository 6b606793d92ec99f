#pragma once
// Lecteur: reads the reference files (layout in format_vod.h) field by field from an open file
// positioned by the caller. Every field is checked as it is read: the end of the file or a read
// error inside a field gives VOD_ERR_LECTURE; an end of file before a table header or a fixed
// text gives VOD_FIN_FICHIER (the end of the tables).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "date.h"
#include "entete_referentiel.h"

class Lecteur {
 public:
  Lecteur(EnteteReferentiel& referentiel, std::FILE* fichier)
      : referentiel_(referentiel), fichier_(fichier) {}

  // The CRC text at offset 0: its value, or none when a character is not hexadecimal (the file
  // then fails its check whatever its contents).
  uint16_t lireCRC(std::optional<uint16_t>& crc);
  // The reference file's header, kept fields stored; leaves the file at the first table header.
  uint16_t lireEnteteRef();
  // The modifications file's header: 0, VOD_ERR_VERSION_MODIFICATIONS (another referential
  // version) or VOD_ERR_ENTETE_MODIFICATIONS.
  uint16_t lireEnteteModif();
  // The 4 characters of the referential version at offset 18 into `version` (5 bytes, NUL
  // ended); the file position is kept.
  uint16_t lireVersion(char version[5]);

  // A table header: identifier (3 digits and a NUL), rows, and where they begin.
  uint16_t lireEnteteTable(char identifiant[4], uint32_t& nombreLignes, long& debutDonnees);
  // Skips the rows of the table whose header was read last.
  uint16_t tableSuivante();

  // Field readers.
  // `largeur` bytes into `texte` (largeur + 1 bytes, NUL added).
  uint16_t lireChaineFixe(char* texte, std::size_t largeur);
  // Bytes up to `terminateur`; an empty text leaves `texte` as it was.
  uint16_t lireChaineVariable(std::optional<std::string>& texte, char terminateur);
  uint16_t lireUnsignedChar(unsigned char& valeur);
  uint16_t lireUnsignedShort(uint16_t& valeur);
  uint16_t lireSignedShort(int16_t& valeur);
  uint16_t lireUnsignedLong(uint32_t& valeur);
  uint16_t lireSignedLong(int32_t& valeur);
  uint16_t lireDouble(double& valeur);
  uint16_t lireDate(Date& valeur);

  // Bytes from the current position to the end of the file; 0 when the file cannot be
  // measured. Counts read from the file are bounded by it before anything is allocated.
  uint64_t octetsRestants();
  // The size of the file, measured at the first call; 0 when it cannot be measured.
  uint64_t tailleFichier();

  // Where the last field read began.
  long positionChamp() const { return positionChamp_; }
  uint32_t tailleDonnees() const { return tailleDonnees_; }

  // Checks of the fields read.
  static bool codeRenseigne(const char* texte, std::size_t largeur);
  static bool controlerCode(const char* texte, std::size_t largeur);
  static bool controlerBooleen(char c);
  static bool controlerCoefficient(double valeur);
  static bool chaineVarRenseigne(const std::optional<std::string>& texte);

 private:
  bool lireOctets(void* destination, std::size_t n);
  uint16_t lireEntete(bool reference);

  EnteteReferentiel& referentiel_;
  std::FILE* fichier_;
  uint32_t tailleDonnees_ = 0;
  long debutDonnees_ = 0;
  long positionChamp_ = 0;
  std::optional<uint64_t> tailleFichier_;
};
