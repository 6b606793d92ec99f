#pragma once
// Fleet tracking of kobosx: the inventory of the card-system components that the workstation
// runs, kept as the component list `listeInfoVersionSSP` (key: the component's article id in
// decimal text; value: its text) and as one version file "<n>.adm" per component in the working
// directory; the fleet-tracking tables of tablebin.ssp and the lookups into them and into tables
// 700 and 701; the configuration article that carries the inventory into invoices and batches;
// the workstation identity shared by every installation of the machine and the fictitious serial
// of a PC/SC reader.
//
// Statuses: 0; 1 not found (a type or id missing from its table, a missing argument); 0xF6F2
// a component version file not written (a warning: every caller goes on); 0xF610 a file not
// opened or not locked within the retries; 0xF801 no memory.
//
// Every operation first runs the sibling guard and returns its status unchanged when it is not
// 0 (a boolean operation answers false, one without result returns at once).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <string_view>

#include "statuts_kob.h"
#include "zdata.h"

struct GroupeTypeComposant;

namespace kob {

struct ListeElement;
struct ObjetElement;
struct InfoLecteurPCSC;

inline constexpr int MODULE_PARC = 3;
inline constexpr Statut KOB_AVERT_COMPOSANT = 0xF6F2;
// The workstation identifier or a serial could not be had.
inline constexpr Statut KOB_ERR_GENERALE_PARC = 0xFFFF;

// Component types: the program's number for a kind of component. Their article ids and file
// names come from table 700.
enum TypeComposant : uint16_t {
  COMPOSANT_IDENTIFIANT_POSTE = 3,
  COMPOSANT_NOM_OS = 4,
  COMPOSANT_VERSION_OS = 5,
  COMPOSANT_VERSION_TABLES_KOB = 9,
  COMPOSANT_TRELM = 11,
  COMPOSANT_CPS = 12,
  COMPOSANT_AGREMENT_TLA = 18,
  COMPOSANT_MACHINE = 19,
  COMPOSANT_VERSION_TABLES_SSP = 24,
  COMPOSANT_IDENTITE_POSTE = 25,
  COMPOSANT_DATE_GENERATION = 26,
  COMPOSANT_PROTOCOLES_TRELM = 27,
  COMPOSANT_VERSION_KOB = 29,
};

// Numbers of the file-name table (701) read by fleet tracking.
inline constexpr uint16_t FICHIER_IDENTITE_POSTE = 2;
inline constexpr uint16_t FICHIER_MODELE_ADM = 3;

// ---- The component store (magasin_composants.cpp, tables_parc.cpp) ----------------------------

// The component list, its state and the production delay: from the initialisation to the
// release of fleet tracking.
struct EtatMagasin {
  ListeElement* listeInfoVersionSSP = nullptr;
  uint64_t gulDelaiReel = 0;
};
EtatMagasin& etat_magasin();

// Puts the component into the list under the decimal text of its article id, replacing an
// element of the same key.
void ajouterComposant(uint16_t usIdArticle, const char* pcValeur);
// The same with a value of a given length (a value read from a file).
Statut ajouter_composant_cle(const char* pcCle, std::size_t szLgCle, const uint8_t* pucValeur,
                             std::size_t szLgValeur);
// The same into any list.
Statut ajouter_composant_cle_liste(ListeElement** ppListe, std::string_view cle,
                                   std::string_view valeur);

// Writes the text into the version file that table 700 names for the type, under the lock: 0,
// 1 when the type is not in the table, 0xF6F2 when the write failed.
Statut usEcrireComposantNomFichier(uint16_t usType, const char* pcTexte, const char* pcRepertoire);
// The text as the whole content of "<directory>/<name>", written under an exclusive lock with
// the retries of korum.ini (tempoaccesfichier, repetitionaccesfichier of section kob, read again
// at each write): 0; the path's status; 0xF610 not opened or not locked in time; 0xF6F2 the
// write or its flush failed.
Statut usEcrireComposantVerrouillage(const char* pcRepertoire, const char* pcNomFichier,
                                     const char* pcTexte);
// The same write without a lock (the workstation identity file): 0, the path's or the open's
// status, 0xF6F2 when the write failed.
Statut usEcrireComposant(const char* pcRepertoire, const char* pcNomFichier, const char* pcTexte);

// Lookups: the first record of the table with that id; status 0, or 1 when none. The texts
// belong to the loaded tables.
Statut usGetComposantNomFichier(uint16_t usType, const char** ppcNom);
Statut usGetIdxTypeComposant(uint16_t usType, uint16_t* pusIdArticle);
Statut usGetSSPValeur(uint16_t usId, const char** ppcTexte);
Statut usGetSSPCaracIdentifiant(uint16_t usId, const char** ppcTexte);
Statut usGetSSPSectionClef(uint16_t usId, const char** ppcTexte);
bool bIsSSPCaracIdentifiant(char cCaractere);
// 1 when a batch-group record has that group as its second field, else 0.
Statut usEstGrpLotFacture(uint16_t usGroupe);
// The types whose key flag is 1, in table order, in an array of the common allocator (freed by
// the caller; never null on success, even when empty): 0, or 0xF801.
Statut getIdxTypeComposantClef(uint16_t* pusNombre, uint16_t** ppusTypes);
// The decimal digits of text[start..end) in 16 bits: 0, or 1 for a bound beyond the text or a
// character that is not a digit; start >= end gives 0.
Statut usChaineToShort(const char* pcTexte, std::size_t szDebut, std::size_t szFin,
                       std::size_t szLongueur, uint16_t* pusValeur);

// Delays: a text "JJHHMM" as seconds (a days field missing or not numeric is 30 days, hours and
// minutes missing or not numeric are 0); the bounds of a code (first record of delaiLot but the
// last with that code, else the last); the delay of the ini file bounded by the code's bounds;
// the production delay loaded into gulDelaiReel; the delay that applies to a flux.
uint64_t donneDelaiSeconde(const char* pcDelai);
void donneDelaiMinMax(uint16_t usCode, uint64_t* pulMin, uint64_t* pulMax);
uint64_t donneDelai(uint16_t usIdClef, uint16_t usCode);
void chargeIniDelai();
uint64_t donneDelaiAppliquer(uint8_t ucFlux);

// ---- Component version files (fichiers_version.cpp) --------------------------------------------

// Every "<digits>.adm" of the folder into the component list: 0 (a missing folder too), 1 when
// the pattern (file name 3) is missing.
Statut usLireVersionFichiers(const char* pcRepertoire);
// One file: its first line is the value under the key, its second line, when there is one, the
// component's name: 0 (an empty file adds nothing), the open's status, or the name's status.
Statut usChargerVersionFichier(const char* pcRepertoire, const char* pcNomFichier,
                               const char* pcCle, std::size_t szLgCle);
// Deletes every file of the folder that the pattern selects: 0, or 1 when it is missing.
Statut usSupprimerFichiersAdm(const char* pcRepertoire);
// What a version file holds once read (at most 240 bytes): its value (first line, leading CR and
// LF skipped) and its name (the next line), as offsets and lengths in the bytes.
struct LignesVersion {
  std::size_t debut_valeur = 0, lg_valeur = 0;
  std::size_t debut_nom = 0, lg_nom = 0;
};
LignesVersion lire_lignes_version(const uint8_t* pucOctets, std::size_t szLongueur);
inline constexpr std::size_t TAILLE_MAX_FICHIER_VERSION = 240;

// ---- The configuration article (article_configuration.cpp) -------------------------------------
//
// A run of 128-byte records: record 0 (type A) holds its record-type character (caracIdentifiant
// 1) at byte 0, the CRC at bytes 1-2 (high byte of the register first) and items from byte 3;
// every later record (type B) its character (caracIdentifiant 2) at byte 0 and items from byte 1.
// An item is: article id (1 byte), length L (1 byte), L bytes of value; it never spans two
// records, so the last byte of every record is 0; zero bytes fill the rest of a record.
inline constexpr std::size_t TAILLE_ENREGISTREMENT_ARTICLE = 128;
inline constexpr uint8_t IDENT_POSTE_IDENTIFIANT = 0x01;
inline constexpr uint8_t IDENT_POSTE_IDENTITE = 0x10;

// Builds the article of the component list, the caller's items (id, length, value back to back)
// and the generation date: 0 with the article (common allocator), its length and the flags; 1 for
// an empty list (nothing produced), or with the article when an identifying character is missing.
// A component or item that cannot fit in one record is left out with a trace.
Statut usConstruireTypeAB(ListeElement** ppListe, const uint8_t* pucItems, uint32_t ulLgItems,
                          uint8_t** ppucArticle, uint32_t* pulLgArticle, uint8_t* pucIdentPoste);
// The article CRC: the register of the fleet-tracking CRC-16 with its two bytes exchanged.
Statut usSSPCalculerCRC16(const uint8_t* pucOctets, std::size_t szLongueur, uint16_t* pusCRC);
bool bEgalDataKOB(const uint8_t* a, std::size_t lg_a, const uint8_t* b, std::size_t lg_b);
// The value of the item of that component type (or id) inside the article: 0, or 1 when absent.
Statut usGetComposant(const uint8_t* pucArticle, uint16_t usLgArticle, uint16_t usType,
                      const uint8_t** ppucValeur, uint16_t* pusLgValeur);
Statut usGetComposantByID(const uint8_t* pucArticle, uint16_t usLgArticle, uint8_t ucId,
                          const uint8_t** ppucValeur, uint16_t* pusLgValeur);
bool typeComposantEgaux(const uint8_t* pucArticle1, uint16_t usLg1, const uint8_t* pucArticle2,
                        uint16_t usLg2, uint16_t usType);
// The first stored configuration (from the history's second element on) whose key components
// equal the article's.
bool existeConfig(ListeElement** ppHistorique, const uint8_t* pucArticle, uint16_t usLgArticle,
                  ListeElement** ppTrouve);

// ---- Initialisation and release (initialisation_parc.cpp) --------------------------------------

// Fleet-tracking versions: the expected table version, the label and version of tablebin.ssp.
struct VersionsSSP {
  char szVersion[5] = "0800";
  char szLibelle[17] = "                ";
  char szVersionTables[5] = "0800";
};
VersionsSSP& versions_ssp();

Statut usSSPInit();
Statut usSSPLibererConfig();
void usSupprTables();
Statut usSSPLibererStockSSP();
void identificationPdt();

// ---- Workstation identity and PC/SC serial (identite_poste.cpp, numero_serie_pcsc.cpp) --------

// The root under which each installation of the card system is a folder whose "conf/korum.ini"
// names its working directory.
inline constexpr const char* RACINE_INSTALLATIONS = "/Library/Preferences/calvenor/fkw/";
inline constexpr std::size_t TAILLE_UUID = 36;

Statut usSPInitConfig(const char* pcRepertoireTravail);
Statut usSPEcrireComposants(const char* pcRepertoireTravail);
Statut usSPLibererConfig();
// A new random UUID in lower-case text (at least 37 bytes): 0, or 1 when none was produced.
Statut genereUUID(char* pcUUID);
// The workstation identifier: 32 upper-case hexadecimal characters from "identPDT.PCSC" of the
// working directory, drawn and written first when the file is missing, empty or short (33 bytes
// out): 0 or 0xFFFF.
Statut usGetIdentPDTPCSC(char* pcIdent);
// The 20 upper-case hexadecimal characters of the first 10 bytes of SHA-1(identifier || reader
// name), with a zero (21 bytes out): 0, or the identifier's status with nothing written.
Statut calculer_numero_serie_fictif(const char* pcNomLecteur, char* pcNumSerie);

// ---- Readers and workstation versions (lecteurs_parc.cpp) --------------------------------------
//
// The PC/SC reader records (key: the reader's fictitious serial, or 20 zeros for the electronic
// CPS), the patient-card reader records (serial then first identification text), each with the
// sub-entries 13 kind, 14 model, 15 key, 16 "0000"; the workstation versions (key: the decimal
// component type, or "6" for the approval number). The reader records themselves
// (lecteurs_suivi_parc(): key the resource name, value the state "0" up to date or "1" to read
// again, one sub-entry per component read) belong to the frame, which the card reads reach.
struct ListesLecteursParc {
  ListeElement* listeInfoLectPCSC = nullptr;
  ListeElement* listeInfosOrbiles = nullptr;
  ListeElement* listeInfoVersion = nullptr;
};
ListesLecteursParc& listes_lecteurs_parc();
void vSPLibererListesLecteurs();

// Article ids of the identification of a PC/SC reader.
inline constexpr uint8_t ID_IDENTIFICATION1_LECTEUR = 0xA0;
inline constexpr uint8_t ID_IDENTIFICATION2_LECTEUR = 0xA1;
inline constexpr uint8_t ID_FABRICANT_LECTEUR = 0xA2;
inline constexpr uint8_t ID_MODELE_LECTEUR = 0xA3;

// Every component as items back to back (id, length, value), allocated: 0 with the count, 1 for
// an empty list.
Statut usSSP_DonneComposants(uint8_t** ppucListe, uint32_t* pulLongueur, uint16_t* pusNombre);
// The record of the reader from its configuration zone (occurrence of the groups to read),
// replacing an earlier one: 0, 0xF801.
Statut usSPAjouterInfoLecteur(const char* pcNomRessource, uint16_t usOccurrence, ZData tZData);
Statut usSPMajInfoLecteur(const char* pcNomRessource, uint16_t usOccurrence, uint8_t bPartiel, ZData tZData);
// *pbAJour 1 when the record exists with state "0"; its object into *ppObjet when it exists.
Statut usEstEtatConfigLecteurAJour(const char* pcNomRessource, uint8_t* pbAJour, ObjetElement** ppObjet);
// The components of table 702's rows read from the zone into the reader record of that key.
Statut usMajIniLecteur(uint16_t usOccurrence, const char* pcCle, uint8_t bPartiel, ZData tZData);
bool isConditionValide(uint16_t usOccurrence, uint16_t usRepetition, ZData tZData, const GroupeTypeComposant& ligne);
Statut usAjoutInfoListe(const char* pcCle, const char* pcSorte, const char* pcModele, const char* pcDernier,
                        ListeElement** ppListe);
Statut usAjoutLectPCSCListe(const char* pcCle);
Statut usAjoutLectECPSListe(const char* pcCle);
Statut usAjoutInfosOrbilesListe(const char* pcCle);
Statut usEstLecteur131();
Statut usCalculTailleZoneLecPCSC(uint64_t* pszTaille, const InfoLecteurPCSC& s);
Statut usAjoutComposantLecPCSC(uint8_t* pucArticle, uint64_t* pszPosition, const InfoLecteurPCSC& s);
void usAjoutComposant(uint8_t* pucArticle, const ListeElement* pListe, uint64_t* pszPosition);
// ---- The configuration history and the batch article (historique_configuration.cpp, article_lot.cpp)
//
// The history file (nomFichier 4 of the working directory): the 12-character creation date, then
// the stored articles back to back. In memory: a keyed list with one-byte keys, 0 the creation
// date, every other entry one article keyed by the number of entries at its insertion.
using Enregistrement128 = std::array<uint8_t, TAILLE_ENREGISTREMENT_ARTICLE>;
// The date format of the history's creation date (sspValeur): 12 digits AAAAMMJJHHMM.
inline constexpr uint16_t VALEUR_FORMAT_DATE_HISTORIQUE = 2;
// A record of the batch cannot be read.
inline constexpr Statut KOB_ERR_EXTRACTION_LOT = 0xFB04;
// An article of more than 255 records: it cannot be keyed (internal).
inline constexpr Statut KOB_ERR_HISTORIQUE_ENDOMMAGE = 0xF6F3;

// The record-type character of caracIdentifiant id 1 (type A) or 2 (type B); 0 when missing.
char caractere_enregistrement(uint16_t usId);
Statut usAjoutDateCreationInit(ListeElement** ppHistorique);
Statut ajouteTypeB2DRE(ListeElement** ppListe, uint8_t ucCle, const uint8_t* pucOctets, std::size_t szLongueur);
// Merges one article: a stored article with the same key components is replaced when the new one
// carries the reader identification (0xA1, 0xA0) and the stored one none, or when the stored
// generation date sorts before the new one; otherwise the new one is dropped.
Statut ajouteConfig(ListeElement** ppHistorique, const uint8_t* pucArticle, std::size_t szLongueur);
// Finishes an article (extraction items into its last record, or into a new type B record), its
// CRC recomputed, and merges it.
Statut usAjouteNouvelleConfig(ListeElement** ppHistorique, const std::vector<Enregistrement128>* pConfig,
                              const uint8_t* pucExtraction, std::size_t szLgExtraction);
// The history from the file's bytes; a damaged history becomes the default creation date alone.
Statut lire_historique(ListeElement** ppHistorique, const uint8_t* pucOctets, std::size_t szLongueur);
// Opens and locks the history file (left open in etat_parc()) and loads it.
Statut usChargeHistoConfig(ListeElement** ppHistorique);
// A group header at the position: its number and content length, the position moved to its first
// field; 0xB000 past the zone, 0xFB04 for a header that cannot be read.
Statut usGetGroupe(ZData tZData, PositionZData* ptPos, uint16_t* pusGroupe, uint64_t* pulLongueur);
// The batch (one block) into a new one-block output without its type A and B records; with a
// history, each article is finished with the extraction items and merged into it. 0, 0xFB04, the
// codec's status, 0xF801.
Statut parcourir_lot(ZData* ptZDataSortie, ZData tZDataEntree, ListeElement** ppHistorique,
                     const std::vector<uint8_t>& extraction);
Statut usExtractData(const uint8_t* pucArticle, uint32_t ulLgArticle, std::vector<uint8_t>* pExtraction);
bool estDelaiDepasse(ListeElement** ppHistorique, uint8_t ucFlux);
Statut usReinitFichierHisto();
// After an invoice (1: produced): once the workstation identity went out with it (identification
// flags 0x11), its file is deleted and its component leaves the list. The frame's
// SSP_KOBTraitementFacture (traitement_facture.cpp) calls the processing installed here.
void traiter_facture_parc(uint8_t ucTraite);
using TraitementFacture = void (*)(uint8_t);
TraitementFacture& traitement_facture_parc();

// Reads the reader's configuration so that its record is filled (mode 1: a portable terminal
// reached as a PC/SC reader); *pbTLA says whether its answer held the portable application. The
// frame's entry point (appels_parc.cpp) calls the reading that the reader-terminal layer installs.
Statut usLireConfiguration(const char* pcNomRessource, uint8_t ucMode, uint8_t* pbTLA);
using LectureConfiguration = Statut (*)(const char*, uint8_t, uint8_t*);
LectureConfiguration& lecture_configuration_parc();

}  // namespace kob
