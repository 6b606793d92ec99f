// Skeleton: every operation answers 0xF610 until implemented.
#include "fichier_binaire.h"
#include "statuts.h"

const char CRC16_FICTIF[5] = "0000";

uint16_t MC_usInitialiserFichierBinaire(const char* /*pcRepertoire*/, const char* /*pcNomFichier*/, uint16_t /*usTypeControle*/, uint16_t* /*pusNumFichierBinaire*/, EnteteFichierBinaire* /*psEntete*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usCreerFichierBinaire(const char* /*pcRepertoire*/, const char* /*pcNomFichier*/, uint16_t /*usTypeControle*/, const EnteteFichierBinaire* /*psEntete*/, uint16_t* /*pusNumFichierBinaire*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLibererFichierBinaire(uint16_t /*usNumFichierBinaire*/, const char* /*pcFichierClePrivee*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usRechercherTable(uint16_t /*usNumFichierBinaire*/, const char* /*pcNomTable*/, EnteteTable* /*psEnteteTable*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireEnteteTable(uint16_t /*usNumFichierBinaire*/, EnteteTable* /*psEnteteTable*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireEnteteTable(uint16_t /*usNumFichierBinaire*/, const EnteteTable* /*psEnteteTable*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireTaille(uint16_t /*usNumFichierBinaire*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireUnsignedChar(uint16_t /*usNumFichierBinaire*/, uint8_t /*ucValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireSignedChar(uint16_t /*usNumFichierBinaire*/, int8_t /*cValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireUnsignedShort(uint16_t /*usNumFichierBinaire*/, uint16_t /*usValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireSignedShort(uint16_t /*usNumFichierBinaire*/, int16_t /*sValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireUnsignedLong(uint16_t /*usNumFichierBinaire*/, uint32_t /*ulValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireSignedLong(uint16_t /*usNumFichierBinaire*/, int32_t /*lValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireDouble(uint16_t /*usNumFichierBinaire*/, double /*dValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireDate(uint16_t /*usNumFichierBinaire*/, uint16_t /*usAnnee*/, uint8_t /*ucValeur1*/, uint8_t /*ucValeur2*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireChaineVariable(uint16_t /*usNumFichierBinaire*/, const char* /*pcTexte*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireChampFixe(uint16_t /*usNumFichierBinaire*/, const void* /*pvOctets*/, uint32_t /*ulNombre*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usEcrireChampUnicodeFixe(uint16_t /*usNumFichierBinaire*/, const uint16_t* /*pusUnites*/, uint32_t /*ulNombre*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireUnsignedChar(uint16_t /*usNumFichierBinaire*/, uint8_t* /*pucValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireSignedChar(uint16_t /*usNumFichierBinaire*/, int8_t* /*pcValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireUnsignedShort(uint16_t /*usNumFichierBinaire*/, uint16_t* /*pusValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireSignedShort(uint16_t /*usNumFichierBinaire*/, int16_t* /*psValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireUnsignedLong(uint16_t /*usNumFichierBinaire*/, uint32_t* /*pulValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireSignedLong(uint16_t /*usNumFichierBinaire*/, int32_t* /*plValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_lireSize_t(uint16_t /*usNumFichierBinaire*/, uint32_t* /*pulValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireDouble(uint16_t /*usNumFichierBinaire*/, double* /*pdValeur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireDate(uint16_t /*usNumFichierBinaire*/, uint16_t* /*pusAnnee*/, uint8_t* /*pucValeur1*/, uint8_t* /*pucValeur2*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireChaineVariable(uint16_t /*usNumFichierBinaire*/, char** /*ppcTexte*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireChampFixe(uint16_t /*usNumFichierBinaire*/, void* /*pvOctets*/, uint32_t /*ulNombre*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireChampUnicodeFixe(uint16_t /*usNumFichierBinaire*/, uint16_t* /*pusUnites*/, uint32_t /*ulNombre*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLongueurFichierBinaire(uint16_t /*usNumFichierBinaire*/, uint64_t* /*pulLongueur*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usPositionnerOffset(uint16_t /*usNumFichierBinaire*/, uint64_t /*ulOffset*/, uint16_t /*usOrigine*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLireFichierBinaire(uint16_t /*usNumFichierBinaire*/, uint64_t /*ulOffset*/, uint64_t /*ulNombre*/, uint8_t** /*ppucOctets*/) { return mc::MC_ERR_FICHIER; }
uint16_t MC_usLirePositionFichier(uint16_t /*usNumFichierBinaire*/, uint64_t* /*pulPosition*/) { return mc::MC_ERR_FICHIER; }
