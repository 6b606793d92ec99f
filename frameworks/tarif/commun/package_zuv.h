#pragma once
// Table packages (*.zuv): the reference tables of the tariff frameworks. Layout, all binary
// integers big-endian:
//
//   0    4   CRC of the bytes from offset 4 to the end, "%04X" of the register with its bytes
//            swapped (reflected CCITT 0x8408 from 0), or "TEST" (no CRC demanded)
//   4    header line ended by "\n" ("\r\n" allowed), 62 to 262 bytes counting its end, spaces at
//        4 17 22 28 37 42 48 59: name (5, 12), version (18, 4 digits), code (23, 5),
//        date YYYYMMDD (29, 8), minimum version (38, 4 digits), code (43, 5),
//        identification (49, 10), label (60 to the line end)
//        then the byte 0x1A
//   tables until the end of the file:
//        name (10, A-Z 0-9, space-padded) | data size (4) | lines (4) | line size (4) |
//        fixed columns (1) | variable columns (1) | key column (1, 0 = no index)
//        one descriptor per column, fixed first: type A B D E I U (1) | size (4)
//        data: fixed lines of exactly the line size, or, with variable columns, each line a
//        coded length (zone coding) then its fixed columns and each variable one as a coded
//        length and its bytes.
//
// Every size, count, coded length and index entry read from a package is checked against the
// bytes really there when the package is opened (0xD640); later walks over a table's data
// stay inside its data size, and a page never reaches past it.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace thelvane::tarif {

inline constexpr std::size_t TAILLE_INDEX = 256;
inline constexpr uint64_t AUCUNE_LIGNE = ~uint64_t{0};

struct TableZuv {
  char nom[11] = {};
  uint32_t taille_donnees = 0;
  uint32_t nombre_lignes = 0;
  uint32_t taille_ligne = 0;
  uint8_t colonnes_fixes = 0;
  uint8_t colonnes_variables = 0;
  uint8_t colonne_cle = 0;
  std::vector<char> types;
  std::vector<uint32_t> tailles;
  uint64_t offset_donnees = 0;          // in the file
  uint8_t* donnees = nullptr;           // the data when loaded in memory (counted block)
  // First line (1-based; AUCUNE_LIGNE when none) and its data offset per first key byte.
  std::unique_ptr<std::array<uint64_t, TAILLE_INDEX>> index_ligne;
  std::unique_ptr<std::array<uint64_t, TAILLE_INDEX>> index_offset;
  TableZuv* suivante = nullptr;
};

struct PackageZuv {
  std::string chemin;
  uint32_t date = 0;  // year * 65536 + month * 256 + day
  std::string libelle;
  uint16_t version = 0;          // major * 256 + minor
  uint16_t version_minimale = 0;
  uint16_t crc = 0;
  char nom[13] = {};
  char identification[11] = {};
  char code1[6] = {};
  char code2[6] = {};
  TableZuv* premiere = nullptr;
  uint8_t nombre_tables = 0;
  std::vector<std::unique_ptr<TableZuv>> tables;  // owns the chain above
};

// An open table: reads from the table's in-memory data or through a page of the file.
struct TableOuverte {
  PackageZuv* package = nullptr;
  TableZuv* table = nullptr;
  uint8_t* page = nullptr;
  uint64_t taille_page = 0;
  uint64_t debut_page = 0;
  bool page_chargee = false;
  std::FILE* fichier = nullptr;
  uint64_t ligne = 0;          // current line, 1-based; 0 = none
  uint64_t offset_ligne = 0;   // its data offset
  uint64_t longueur_ligne = 0; // its length, prefix included
  std::vector<uint64_t> tailles_colonnes;
  std::vector<uint64_t> offsets_colonnes;  // in the line
};

// A line's place, for reaching it again.
struct PositionLigne {
  uint64_t ligne;
  uint64_t offset;
};

uint16_t usSTSSIpkg_InstancierPackage(const char* chemin, PackageZuv** package);
uint16_t usSTSSIpkg_LibererPackage(PackageZuv** package);
uint16_t usSTSSIpkg_ConsulterTable(const char* nom, PackageZuv* package, uint8_t* trouve,
                                   uint32_t* nombre_lignes);
uint16_t usSTSSIpkg_PreChargerTable(const char* nom, PackageZuv* package);
uint16_t usSTSSIpkg_DeChargerTable(const char* nom, PackageZuv* package);
uint16_t usSTSSIpkg_OuvrirTable(const char* nom, uint8_t pourcentage, PackageZuv* package,
                                TableOuverte** table);
void vSTSSIpkg_FermerTable(TableOuverte** table);
bool bSTSSIpkg_AtteindreLigne(TableOuverte* table, uint64_t ligne, const PositionLigne* sauvee,
                              PositionLigne* position);
bool bSTSSIpkg_RechercherLigne(TableOuverte* table, uint8_t colonne, const uint8_t* cle,
                               uint64_t longueur_cle, bool continuer, PositionLigne* position);
bool bSTSSIpkg_LireLigne(TableOuverte* table, uint8_t colonne, uint8_t* destination,
                         uint64_t taille, uint64_t* longueur);
uint16_t usSTSSIpkg_ChargerPageCache(TableOuverte* table, uint64_t offset);
void vSTSSIpkg_AnalyserLigneTable(TableOuverte* table);

// Steps of opening a package.
bool bSTSSIpkg_ControlCRC(std::FILE* fichier, PackageZuv* package);
uint16_t usSTSSIpkg_ChargerEnTetePackage(std::FILE* fichier, PackageZuv* package);
uint16_t usSTSSIpkg_ChargerEnTeteFixeTable(std::FILE* fichier, TableZuv* table);
uint16_t usSTSSIpkg_ChargerEnTeteVarTable(std::FILE* fichier, TableZuv* table);
uint16_t usSTSSIpkg_ControlerDonneesTable(std::FILE* fichier, TableZuv* table);
uint16_t usSTSSIpkg_IndexerTable(std::FILE* fichier, TableZuv* table);

uint16_t usSTSSIpkg_TranscrireUShort(const uint8_t* octets, uint64_t taille);
int16_t sSTSSIpkg_TranscrireShort(const uint8_t* octets, uint64_t taille);
uint32_t ulSTSSIpkg_TranscrireULong(const uint8_t* octets, uint64_t taille);
int32_t lSTSSIpkg_TranscrireLong(const uint8_t* octets, uint64_t taille);
void vSTSSIpkg_TranscrireUPourTable(uint32_t valeur, uint8_t* destination, uint64_t taille);
void vSTSSIpkg_TranscrirePourTable(int32_t valeur, uint8_t* destination, uint64_t taille);
void vSTSSIpkg_RealigneDonnee(uint8_t* octets, uint64_t longueur);

void* pvSTSSIpkg_malloc(uint64_t taille);
void vSTSSIpkg_free(void* bloc);
void vSTSSIpkg_DemarrerTrace();
void vSTSSIpkg_ArreterTrace();

// The package operations' module state: host byte order, counted blocks, trace flag.
struct EtatPackages {
  bool hote_petit_boutien = false;
  uint64_t blocs_alloues = 0;
  uint64_t echecs_allocation = 0;
  bool trace = false;
};
EtatPackages& etat_packages();

// CRC of a package's bytes from offset 4, as its field holds it ("123456789" -> 0x7F50).
uint16_t crc_package(const uint8_t* octets, uint64_t n);

}  // namespace thelvane::tarif
