#pragma once
// Services that the frame of kobosx calls and that other stretches of the framework provide:
// the reader and output-group lookups of the reference tables (recherches/), the invoice
// formatting and security (digests, output sizes of invoices and acknowledgements) and the reader layer and
// fleet tracking (file names and paths). They are declared here with their real interfaces and
// defined by their stretches; non_disponible.cpp is where one not yet there would fail visibly
// (it holds none).
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "recherches/recherches_b2.h"
#include "recherches/recherches_lecteur.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

// The output-group lookups (table 300, 301) and the reader-message lookups (501 to 505) that
// the output sizing calls are the reference tables' own (recherches/).
using ::usGTGetChampCfg;
using ::usGTGetFctGroupOut;
using ::usGTGetLectGroupe;
using ::usGTGetLectSuperGroupe;
using ::usGTGetLectTypeLg;
using ::usGTGetLgChpSortie;
using ::usGTGetSousChampCfg;

// Invoice formatting: the largest coded size of a group of the data dictionary (its number, its
// coded length, each field's maximum length with the bytes coding it); 0xFFFF for a group the
// dictionary lacks.
Statut usTRDCalculTailleMaxGrp(uint16_t usIdGroupe, uint16_t* pusTaille);

// Invoice formatting (formatage/): the largest output of an invoice formatting for an invoice
// field of `szLgChampFacture` bytes; acknowledgement translation: that of `szNbARL`
// acknowledgements.
Statut usMEMCalculeTailleSortieFSE(uint64_t szLgChampFacture, uint64_t* pszTaille);
Statut usMEMCalculeTailleSortieARL(uint64_t szNbARL, uint64_t* pszTaille);
// Fleet tracking: told after each invoice formatting whether an invoice was processed (1) or
// not (0); no result.
void SSP_KOBTraitementFacture(uint8_t ucTraite);
// Invoice masking (facturation/): frees the save area of a masking still held (library
// termination calls it); the guard's status.
Statut usLiberationMasquageFactures();
// SHA-256 of the data into 32 bytes (facturation/).
void SHA256_Condensat(const uint8_t* pucDonnees, uint64_t szLongueur, uint8_t* pucCondensat);

// Invoice formatting and security: the masking decision of an invoice for an operation code and a
// selector (a business script or the masking tables): *pucMasquable 1 with the typeMasque index
// in *pusIndice, both written only when maskable; 0 or the first failing status.
Statut usSCRIPTGetTypeMasquage(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                               uint64_t szLongueur, uint8_t* pucMasquable, uint16_t* pusIndice);
// Invoice formatting and security: the type of the B2 record that starts at the position: its
// byte there and the byte 35 further (across blocks), in that order; 1 when the block index is not
// below the zone's block count.
Statut usFSEGetIdTypeB2(uint64_t szPosDansMatrice, uint16_t usIndiceMatrice, char* pcTypeB2,
                        ZData tZData);
// Reader layer: the header of reader function `ucNumFonction` written at the start of the
// message (3 to 5 bytes), *pusPosition set past it; and the 43-byte card context of a
// reader-access session written at *pusPosition, which moves past it.
Statut usLECEnteteMsgIn(uint8_t ucNumFonction, uint8_t* pucMsg, uint16_t* pusPosition);
Statut usLECInsereCtxMsgIn(uint16_t usNumSession, uint8_t* pucMsg, uint16_t* pusPosition,
                           uint16_t usNumLecteur, uint8_t ucOption);

// Those four as the masking and the invoice's reader message reach them, in one table so that
// tests can put services of their own in place while the real ones are not built.
struct ServicesFacture {
  decltype(&usSCRIPTGetTypeMasquage) type_masquage;
  decltype(&usFSEGetIdTypeB2) type_b2;
  decltype(&usLECEnteteMsgIn) entete_msg_in;
  decltype(&usLECInsereCtxMsgIn) insere_ctx_msg_in;
};
const ServicesFacture& services_facture();
namespace essai {
// Null restores the services above.
void remplacer_services_facture(const ServicesFacture* services);
}  // namespace essai

// Reader layer and fleet tracking: the name of file number `usNumero` of the file-name table
// (the text belongs to the table; 1 when the number is not in it), and the path
// "<directory>[/]<name>" allocated with the common allocator (1 for a null argument, 0xF801; an
// empty directory gives the bare name, one ending with "/" takes no second one;
// lecteur/suivi_lecteurs.cpp).
Statut usGetNomFichier(uint16_t usNumero, const char** ppcNom);
Statut usConstruireChemin(const char* pcRepertoire, const char* pcNom, char** ppcChemin);

// The lookups behind the output sizing, in one table so that tests can put rows of their own in
// place of the reference tables.
struct RecherchesTailles {
  decltype(&usGTGetFctGroupOut) fct_group_out;
  decltype(&usGTGetLgChpSortie) lg_chp_sortie;
  decltype(&usGTGetLectSuperGroupe) lect_super_groupe;
  decltype(&usGTGetLectGroupe) lect_groupe;
  decltype(&usGTGetChampCfg) champ_cfg;
  decltype(&usGTGetSousChampCfg) sous_champ_cfg;
  decltype(&usGTGetLectTypeLg) lect_type_lg;
};
const RecherchesTailles& recherches_tailles();
namespace essai {
// Null restores the reference tables' lookups.
void remplacer_recherches_tailles(const RecherchesTailles* recherches);
}  // namespace essai

// Reader layer (lecteur/): reads the patient card in the reader at the date (AAAAMMJJ) into a
// groups zone of one block allocated for the caller (group 101 field 8: the NIR), with the card's
// flux type and 4-byte serial number; released with KOB_LibererZoneMem. Arguments: the CPS card's
// resource, the patient card's, the holder code, the date, the outputs, the protection (1 under
// the CPS card, 0 without) and the caller's kind (3 an operation, 1 the invoice securing). 0 or a
// status; the zone is set only when the card's data were converted.
Statut usLECLireDV(char* pcTravail1, const char* pcNomRessource, char* pcTravail2,
                   const char* pcDate, char* pcTypeFlux, uint8_t* pucNumSerie, ZData* ptZDataOut,
                   uint8_t ucOption1, uint8_t ucOption2);
// Fleet tracking: records the state text of a reader; 0, or 1 when the reader has no record.
Statut usSPUpdateEtatConfigLecteur(const char* pcNomRessource, const char* pcEtat);
// Fleet tracking: a PC/SC reader as it records it (its fictitious serial number, its two
// identification texts, its maker and its model).
struct InfoLecteurPCSC {
  char szNumSerie[21] = {};
  char szIdent1[256] = {};
  char szIdent2[256] = {};
  char szFabricant[256] = {};
  char szModele[256] = {};
};
// The record of a PC/SC reader from its extended identity (1536 bytes, beginning with the two
// 256-byte identification texts), each text kept terminated.
inline InfoLecteurPCSC lecteur_pcsc_depuis_identite(const uint8_t* pucIdentite) {
  InfoLecteurPCSC info;
  for (std::size_t i = 0; i + 1 < sizeof info.szIdent1; ++i) {
    info.szIdent1[i] = static_cast<char>(pucIdentite[i]);
    info.szIdent2[i] = static_cast<char>(pucIdentite[sizeof info.szIdent1 + i]);
  }
  return info;
}
// Fleet tracking: the configuration article of a reader (items: article id, length, value),
// allocated with the common allocator for the caller when its size is not 0; 0 or a status.
Statut usSPDonneArticleConfiguration(const char* pcNomLecteur, int iLireLecteur, int iVersions,
                                     uint8_t** ppucArticle, uint64_t* pszTaille,
                                     InfoLecteurPCSC stInfoPCSC);
// Fleet tracking: the fictitious serial number of a PC/SC reader (from the workstation's
// identifier and the reader's name) into its record; the status is not relied on.
Statut usCalculNumSerFictifPCSC(const char* pcNomLecteur, InfoLecteurPCSC* pstInfo,
                                const uint8_t* pucIdentite);

// Reader layer: before a card operation through the reader-access manager, the two resource
// names checked against its resource table (same reader, professional card and patient card);
// 0 or the status the caller returns.
Statut usLECControleTrelmEtParametres(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                      const char* pcLibelle);

struct ListeElement;

// Fleet tracking, as the CPS signatures of invoices and of batches call it (the reader record and
// the configuration article: InfoLecteurPCSC, usCalculNumSerFictifPCSC and
// usSPDonneArticleConfiguration above).
// The B2 records of types A and B of an invoice for the article (common allocator; length 0
// when there is nothing to report).
Statut usSSP_DonneArticleConfiguration(const uint8_t* pucArticle, uint64_t ulLgArticle,
                                       uint8_t** ppucTypesAB, uint32_t* pulLgTypesAB);
// The article kept as the last one sent.
Statut usSSP_ReinitArticleConfiguration(const uint8_t* pucArticle, uint64_t ulLgArticle);
// The configuration article of a batch of FSE (B2 records) from the configuration data, the
// history file read and updated under its lock; the working zone to sign may be replaced.
Statut usSSP_DonneArticleConfigurationLot(const uint8_t* pucDonneesConfig, uint64_t ulLgDonneesConfig,
                                          char cTypeFlux, ZData* ptZDataTravail, uint8_t** ppucArticle,
                                          uint32_t* pulLgArticle, ZData tZDataEntree);
// The component information taken from a batch's input zone; the approval number (12
// characters) of a component. No result is relied on.
Statut usSPMajInfoComposant(ZData tZDataEntree);
Statut usSPMajNumAgreement(const char* pcComposant, const char* pcNumAgrement);
// Ends the fleet-tracking processing of an operation (flag 1); not relied on.
Statut usSSP_KOBTraitement(uint8_t ucDrapeau);
// A copy of the zone (one block, common allocator) whose invoice groups (150, 160: field 2) and
// batch groups (11, 91: field 1) hold no B2 record of type 'A' or 'B'.
Statut suppressionTypesAB(ZData* ptZDataSortie, ZData tZDataEntree);
// The readers known to fleet tracking, keyed by resource name (listeInfoLecteur), and whether
// the last configuration article added one (bLecteurAjoute).
struct LecteursSuiviParc {
  ListeElement* listeInfoLecteur = nullptr;
  uint8_t bLecteurAjoute = 0;
};
LecteursSuiviParc& lecteurs_suivi_parc();

}  // namespace kob

// Operations of kobosx that its session twins (sessions_kob/) call, declared with their exported
// interfaces: the card reads of the reader layer (lecteur/), those of the portable reader
// terminal (terminal/), and the translations of acknowledgements and invoices back into groups
// (traduction/).
THELVANE_EXPORT uint16_t KOB_LireCartePS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                         const char* pcCodePorteur, uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_LireDroitsOrbile(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                              const char* pcCodePorteur, const char* pcDateReference,
                                              uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_LireConfig(uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_MajDateLecteur(const char* pcNomRessource, char* pcDate);
THELVANE_EXPORT uint16_t KOB_LireDateLecteur(const char* pcNomRessource, char* pcDate);
THELVANE_EXPORT uint16_t KOB_EffacerTLA(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                        const char* pcCodePorteur, const char* pcNumeroPS, const char* pcSorte);
THELVANE_EXPORT uint16_t KOB_IdentifierTLA(const char* pcNomRessource, const char* pcVersionCdc,
                                           uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_ChargerFacturesPdT(const char* pcNomRessource, const char* pcNumeroPS,
                                                int16_t sNbZDataIn, uint8_t** TZDataIn, uint64_t* TTailleZoneIn,
                                                int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                                uint64_t* TTailleZoneOut);
THELVANE_EXPORT uint16_t KOB_DechargerFacturesPdT(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                                  const char* pcCodePorteur, const char* pcNumeroPS,
                                                  int16_t sNbZDataIn, uint8_t** TZDataIn, uint64_t* TTailleZoneIn,
                                                  int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                                  uint64_t* TTailleZoneOut);
THELVANE_EXPORT uint16_t KOB_DechargerFSETLA(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                             const char* pcCodePorteur, const char* pcNumeroPS,
                                             int16_t* psNbZDataOut, uint8_t** TZDataOut, uint64_t* TTailleZoneOut);
THELVANE_EXPORT uint16_t KOB_DechargerFSETLANC(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                               const char* pcCodePorteur, const char* pcNumeroPS,
                                               int16_t* psNbZDataOut, uint8_t** TZDataOut, uint64_t* TTailleZoneOut);
THELVANE_EXPORT uint16_t KOB_DechargerBeneficiaires(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                                    const char* pcCodePorteur, const char* pcNumeroPS,
                                                    int16_t* psNbZDataOut, uint8_t** TZDataOut,
                                                    uint64_t* TTailleZoneOut);
THELVANE_EXPORT uint16_t KOB_ChargerAppli(const char* pcNomRessource, int16_t sNbZDataIn, uint8_t** TZDataIn,
                                          uint64_t* TTailleZoneIn);
THELVANE_EXPORT uint16_t KOB_ChargerDonneesTLA(const char* pcNomRessource, int16_t sNbZDataIn, uint8_t** TZDataIn,
                                               uint64_t* TTailleZoneIn);
THELVANE_EXPORT uint16_t KOB_TraduireARL(int16_t sNbZDataIn, uint8_t** TZDataIn, uint64_t* TTailleZoneIn,
                                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut);
THELVANE_EXPORT uint16_t KOB_TraduireFSE(const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                         uint64_t* pszTailleDataOut);
