// The reader of block-format table files and the loading of the fleet-tracking file tablebin.ssp
// (layout in lecteur_blocs.h). Nothing read from the file is trusted: every block is read whole
// into a buffer of the announced size before a loader sees it, and the loaders take fields out
// of that buffer only through the bounded buffer readers.
#include "lecteur_blocs.h"

#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "fichier_binaire_format.h"
#include "octets.h"
#include "statuts_kob.h"
#include "tables_reference.h"

namespace {

using kob::Statut;

constexpr uint64_t BLOC_CRC = 1024;
// The digits cannot cover themselves, so the sum starts just after them, at the separator.
constexpr long OFFSET_CRC = 4;

// The stream operations the reader needs, with the statuses of the framework's file layer: a
// stream error is 0xF610; a short read at the end of the file is not an error of its own.
Statut positionner(FILE* f, long offset, int origine) {
  return std::fseek(f, offset, origine) == 0 ? kob::KOB_OK : kob::KOB_ERR_FICHIER;
}

// Fails alike at the end of the file and on a stream error, so a number cut short gives
// KOB_ERR_FICHIER, while a header field or block data cut short gives KOB_ERR_LECTURE.
Statut lire_octet(FILE* f, uint8_t* octet) {
  // Stays an int until the EOF test: narrowed to a signed byte first, a data byte 0xFF could pass
  // for EOF.
  const int c = std::fgetc(f);
  if (c == EOF) return kob::KOB_ERR_FICHIER;
  *octet = static_cast<uint8_t>(c);
  return kob::KOB_OK;
}

// `nombre` carries the wanted size in and the size read out. A short count still returns KOB_OK,
// so callers that need every byte compare the two themselves.
Statut lire_buffer(FILE* f, void* buffer, uint64_t* nombre) {
  *nombre = std::fread(buffer, 1, *nombre, f);
  return std::ferror(f) != 0 ? kob::KOB_ERR_FICHIER : kob::KOB_OK;
}

// Reads `n` bytes and a terminator in place of the last: the fixed header fields.
Statut lire_champ_entete(FILE* f, char* buffer, uint64_t n) {
  // n counts the separator after the field, which is read and then overwritten: a version has n =
  // 5, four characters and a separator. n must be at least 1, and on failure the buffer may lack a
  // terminator.
  uint64_t lus = n;
  const Statut s = lire_buffer(f, buffer, &lus);
  if (s != kob::KOB_OK) return s;
  if (lus < n) return kob::KOB_ERR_LECTURE;
  buffer[n - 1] = '\0';
  return kob::KOB_OK;
}

// The bytes [position, position + n) lie inside the data.
bool disponible(uint64_t taille, uint64_t position, uint64_t n) {
  // Subtracts because position + n could wrap around. With taille 7, position 4 and n 4, only 3
  // bytes remain and the answer is false; the first test keeps the subtraction from going below
  // zero.
  return position <= taille && n <= taille - position;
}

}  // namespace

uint16_t usGTConvertirHexa(char cCaractere) {
  if (cCaractere >= '0' && cCaractere <= '9') return static_cast<uint16_t>(cCaractere - '0');
  if (cCaractere >= 'A' && cCaractere <= 'F') return static_cast<uint16_t>(cCaractere - 'A' + 10);
  if (cCaractere >= 'a' && cCaractere <= 'f') return static_cast<uint16_t>(cCaractere - 'a' + 10);
  return 0xFFFF;
}

// Leaves the stream at the end of the file, so the caller must reposition it. Past the guard,
// *pusCRC16 is written even when a read fails: only the status tells whether it counts.
uint16_t usGTCalculerCRC16(FILE* pFichier, uint16_t* pusCRC16) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  Statut resultat = positionner(pFichier, OFFSET_CRC, SEEK_SET);
  thelvane::fichier_binaire_format::Crc16 crc;
  uint8_t bloc[BLOC_CRC];
  while (resultat == kob::KOB_OK) {
    uint64_t taille = BLOC_CRC;
    resultat = lire_buffer(pFichier, bloc, &taille);
    if (resultat != kob::KOB_OK) break;
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "ulTailleBloc = %hu",
                static_cast<unsigned short>(taille));
    crc.ajouter(std::span<const uint8_t>(bloc, taille));
    // When the data is an exact multiple of 1024, one more read returns 0 bytes, adds nothing and
    // ends the loop here.
    if (taille < BLOC_CRC) break;
  }
  *pusCRC16 = crc.valeur();
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "*pusCRC16 = 0x%04x, usResultat = 0x%04x",
              *pusCRC16, resultat);
  return resultat;
}

// After the CRC, the fields are read in file order, each starting where the last one stopped, so
// none can be moved or skipped. pcVersionFichier is already filled when a version is refused;
// pcLibelle only once the name and the file version have passed.
uint16_t usGTControlerFichier(FILE* pFichier, const char* pcNomAttendu, const char* pcVersionPropre,
                              char* pcLibelle, const char* pcVersionMinimale,
                              char* pcVersionFichier) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  uint16_t crc_calcule = 0;
  if (const Statut s = usGTCalculerCRC16(pFichier, &crc_calcule); s != kob::KOB_OK) return s;

  if (const Statut s = positionner(pFichier, 0, SEEK_SET); s != kob::KOB_OK) return s;
  char crc_lu[5];
  if (const Statut s = lire_champ_entete(pFichier, crc_lu, sizeof crc_lu); s != kob::KOB_OK)
    return s;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "CRC16 lu = %s", crc_lu);
  uint32_t valeur = 0;
  // Most significant digit first: "ED11" gives 14, 237, 3793, then 60689, which is 0xED11.
  for (int i = 0; i < 4; ++i) valeur = valeur * 16 + usGTConvertirHexa(crc_lu[i]);
  const auto crc_entete = static_cast<uint16_t>(valeur);
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "usCRC16Lu = 0x%04X", crc_entete);
  if (crc_entete != crc_calcule) return kob::KOB_ERR_CRC;

  const std::size_t longueur_nom = std::strlen(pcNomAttendu);
  // The extra byte takes the separator that becomes the terminator. The string's size counts that
  // zero, so the comparison below needs strcmp: == would see two different lengths.
  std::string nom(longueur_nom + 1, '\0');
  if (const Statut s = lire_champ_entete(pFichier, nom.data(), nom.size()); s != kob::KOB_OK)
    return s;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "nom du fichier = %s", nom.c_str());
  if (std::strcmp(nom.c_str(), pcNomAttendu) != 0) return kob::KOB_ERR_NOM;

  if (const Statut s = lire_champ_entete(pFichier, pcVersionFichier, 5); s != kob::KOB_OK) return s;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "version du fichier = %s", pcVersionFichier);
  // With four digits on both sides, text order is numeric order: "0799" comes before "0800".
  if (std::strcmp(pcVersionFichier, pcVersionMinimale) < 0) return kob::KOB_ERR_VERSION;

  if (const Statut s = lire_champ_entete(pFichier, pcLibelle, 17); s != kob::KOB_OK) return s;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "libelle du fichier = %s", pcLibelle);

  char version_requise[5];
  if (const Statut s = lire_champ_entete(pFichier, version_requise, sizeof version_requise);
      s != kob::KOB_OK)
    return s;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "version minimale des KOB = %s",
              version_requise);
  if (std::strcmp(pcVersionPropre, version_requise) < 0) return kob::KOB_ERR_VERSION;
  return kob::KOB_OK;
}

// pcBuffer must hold usN + 1 bytes; with usN = 0 one byte is still consumed and the text is empty.
uint16_t usGTLireEntete(FILE* pFichier, uint16_t usN, char* pcBuffer) {
  return lire_champ_entete(pFichier, pcBuffer, uint64_t{usN} + 1);
}

// The end of the file is an error here, unlike at a block's id. On failure *pusValeur is
// unchanged, but the stream may have moved by one byte.
uint16_t usGTLireUInt16(FILE* pFichier, uint16_t* pusValeur) {
  uint8_t octets[2];
  for (uint8_t& o : octets)
    if (const Statut s = lire_octet(pFichier, &o); s != kob::KOB_OK) return s;
  *pusValeur = thelvane::octets::lire_u16(octets);
  return kob::KOB_OK;
}

// The bytes 03 20 00 02 00 03 announce table 800 with two records in three bytes of data. Past the
// guard, *ppucData is set only once the data is complete, so a failure leaves it null with nothing
// to free. An id of 0 stored in the file still comes back with its data.
uint16_t usGTLireTable(FILE* pFichier, uint16_t* pusIdTable, uint16_t* pusNombre,
                       uint16_t* pusTailleData, uint8_t** ppucData) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  *ppucData = nullptr;
  uint8_t id[2];
  if (lire_octet(pFichier, &id[0]) != kob::KOB_OK || lire_octet(pFichier, &id[1]) != kob::KOB_OK) {
    // The end of the file ends the list of blocks without error.
    *pusIdTable = 0;
    return kob::KOB_OK;
  }
  *pusIdTable = thelvane::octets::lire_u16(id);
  if (const Statut s = usGTLireUInt16(pFichier, pusNombre); s != kob::KOB_OK) return s;
  if (const Statut s = usGTLireUInt16(pFichier, pusTailleData); s != kob::KOB_OK) return s;
  auto* data = static_cast<uint8_t*>(kob::allouer(*pusTailleData));
  if (data == nullptr) return kob::KOB_ERR_MEMOIRE;
  uint64_t lus = *pusTailleData;
  const Statut s = lire_buffer(pFichier, data, &lus);
  // The caller never sees this buffer on failure, so it is released here. A stream error keeps its
  // own status.
  if (s != kob::KOB_OK || lus < *pusTailleData) {
    kob::liberer(data);
    return s != kob::KOB_OK ? s : kob::KOB_ERR_LECTURE;
  }
  *ppucData = data;
  return kob::KOB_OK;
}

uint16_t usGTGetUInt8(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                      uint8_t* pucValeur) {
  if (!disponible(ulTailleData, *pulPosition, 1)) return kob::KOB_ERR_LECTURE;
  *pucValeur = pucData[(*pulPosition)++];
  return kob::KOB_OK;
}

uint16_t usGTGetInt8(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                     int8_t* pcValeur) {
  if (!disponible(ulTailleData, *pulPosition, 1)) return kob::KOB_ERR_LECTURE;
  *pcValeur = static_cast<int8_t>(pucData[(*pulPosition)++]);
  return kob::KOB_OK;
}

uint16_t usGTGetUInt16(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                       uint16_t* pusValeur) {
  if (!disponible(ulTailleData, *pulPosition, 2)) return kob::KOB_ERR_LECTURE;
  *pusValeur = thelvane::octets::lire_u16(pucData + *pulPosition);
  *pulPosition += 2;
  return kob::KOB_OK;
}

// The two bytes are joined unsigned, then narrowed: FF 61 gives 0xFF61, which is -159.
uint16_t usGTGetInt16(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                      int16_t* psValeur) {
  if (!disponible(ulTailleData, *pulPosition, 2)) return kob::KOB_ERR_LECTURE;
  *psValeur = static_cast<int16_t>(thelvane::octets::lire_u16(pucData + *pulPosition));
  *pulPosition += 2;
  return kob::KOB_OK;
}

uint16_t usGTGetUInt32(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                       uint64_t* pulValeur) {
  if (!disponible(ulTailleData, *pulPosition, 4)) return kob::KOB_ERR_LECTURE;
  *pulValeur = thelvane::octets::lire_u32(pucData + *pulPosition);
  *pulPosition += 4;
  return kob::KOB_OK;
}

// FF FF FF FF gives 4294967295, not -1; a caller that wants the negative number has to narrow the
// result to 32 bits itself.
uint16_t usGTGetInt32(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                      int64_t* plValeur) {
  if (!disponible(ulTailleData, *pulPosition, 4)) return kob::KOB_ERR_LECTURE;
  *plValeur = static_cast<int64_t>(thelvane::octets::lire_u32(pucData + *pulPosition));
  *pulPosition += 4;
  return kob::KOB_OK;
}

uint16_t usGTGetChaineFixe(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                           char* pcValeur, uint64_t ulLongueur) {
  if (!disponible(ulTailleData, *pulPosition, ulLongueur)) return kob::KOB_ERR_LECTURE;
  // A length of 0 is valid, and memcpy must not receive a null pointer even for 0 bytes.
  if (ulLongueur != 0) std::memcpy(pcValeur, pucData + *pulPosition, ulLongueur);
  *pulPosition += ulLongueur;
  return kob::KOB_OK;
}

// memchr finds the zero within the remaining bytes, then exactly that stretch is copied: from
// position 3, 'a' 'b' 0 gives a length of 3 and position 6. The position moves only once the copy
// exists, so a failed call can be repeated from the same place.
uint16_t usGTGetChaineVariable(const uint8_t* pucData, uint64_t ulTailleData,
                               uint64_t* pulPosition, char** ppcValeur) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  *ppcValeur = nullptr;
  if (*pulPosition >= ulTailleData) return kob::KOB_ERR_LECTURE;
  const auto* debut = pucData + *pulPosition;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(debut, 0, ulTailleData - *pulPosition));
  if (zero == nullptr) return kob::KOB_ERR_LECTURE;
  const uint64_t longueur = static_cast<uint64_t>(zero - debut) + 1;
  auto* copie = static_cast<char*>(kob::allouer(longueur));
  if (copie == nullptr) return kob::KOB_ERR_MEMOIRE;
  std::memcpy(copie, debut, longueur);
  *ppcValeur = copie;
  *pulPosition += longueur;
  return kob::KOB_OK;
}

namespace {

constexpr const char* FICHIER_SSP = "tablebin.ssp";
// Serves both as the caller's own version and as the minimum for the file: the file's version must
// be at least "0800" and the version it requires at most "0800".
constexpr const char* VERSION_SSP = "0800";
// Moves the stream from offset 45, where the header check leaves it, to the first block at 47.
constexpr long FIN_LIGNE_ENTETE = 2;

// Reads the blocks after the header; `rencontrees` marks the six tables met.
Statut lire_blocs_ssp(FILE* f) {
  bool rencontrees[kob::tables::NOMBRE_TABLES_SSP] = {};
  int nombre = 0;
  for (;;) {
    uint16_t id = 0, enregistrements = 0, taille = 0;
    uint8_t* data = nullptr;
    const Statut s = usGTLireTable(f, &id, &enregistrements, &taille, &data);
    if (s != kob::KOB_OK) return s;
    if (id == 0) {
      kob::liberer(data);  // a block of id 0 ends the list; its data is not used
      break;
    }
    Statut chargement = kob::KOB_OK;
    // An id outside the list leaves `chargement` at KOB_OK, so its block is dropped and the loop
    // goes on.
    if (const auto* table = kob::tables::table_ssp(id); table != nullptr) {
      // The distance from the start of TABLES_SSP is the table's slot in `rencontrees`, so
      // table_ssp must return a pointer into that array.
      const auto rang = static_cast<std::size_t>(table - kob::tables::TABLES_SSP);
      if (rencontrees[rang]) {
        // A table met twice would stand in for a missing one: the file is refused.
        kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_ERREUR, "Table %u en double dans %s", id,
                    FICHIER_SSP);
        chargement = kob::KOB_ERR_TABLES_SSP;
      } else {
        rencontrees[rang] = true;
        ++nombre;
        chargement = table->init(data, taille, enregistrements);
      }
    }
    // Released as soon as the loader returns, whatever its status: a loader must copy what it
    // keeps.
    kob::liberer(data);
    if (chargement != kob::KOB_OK) return chargement;
  }
  // A repeated table has already ended the loop, so `nombre` counts distinct tables and the full
  // total means none is missing.
  return nombre == kob::tables::NOMBRE_TABLES_SSP ? kob::KOB_OK : kob::KOB_ERR_TABLES_SSP;
}

}  // namespace

// A failure partway leaves the tables loaded so far in place, for usGTSupprTablesSSP to release.
// Each step runs only while `resultat` is KOB_OK, so once the file is open every outcome reaches
// the fclose.
uint16_t usGTChargerTablesSSP(const char* pcRepertoireTables) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "usGTChargerTablesSSP >> IN");
  Statut resultat = kob::KOB_OK;
  if (pcRepertoireTables == nullptr) {
    resultat = kob::KOB_ERR_ARGUMENT;
  } else {
    std::string chemin = pcRepertoireTables;
    // back() needs a non-empty string, hence the order of the tests. "/x" and "/x/" both lead to
    // "/x/tablebin.ssp".
    if (chemin.empty() || chemin.back() != '/') chemin += '/';
    chemin += FICHIER_SSP;
    kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_DEBUG, "Fichier = %s", chemin.c_str());
    FILE* f = std::fopen(chemin.c_str(), "rb");
    if (f == nullptr) {
      resultat = kob::KOB_ERR_FICHIER;
    } else {
      char libelle[17], version[5];
      resultat = usGTControlerFichier(f, FICHIER_SSP, VERSION_SSP, libelle, VERSION_SSP, version);
      if (resultat == kob::KOB_OK) resultat = positionner(f, FIN_LIGNE_ENTETE, SEEK_CUR);
      if (resultat == kob::KOB_OK) resultat = lire_blocs_ssp(f);
      std::fclose(f);
    }
  }
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "usGTChargerTablesSSP << OUT");
  kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_INFO, "usResultat = 0x%04x", resultat);
  return resultat;
}

uint16_t usGTSupprTablesSSP() {
  uint16_t resultat = 0;
  // suppr runs for each table whatever the earlier results. Different non-zero results would mix
  // their bits, so only the test against 0 is reliable.
  for (const auto& t : kob::tables::TABLES_SSP) resultat |= t.suppr();
  return resultat;
}
