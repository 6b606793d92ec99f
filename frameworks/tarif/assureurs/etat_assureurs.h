#pragma once
// The insurance-company module tarif4osx ("ZODO" in the traces, module number 2): its frame,
// the records of one tariff request (the invoice and its acts, the optional values they are made
// of, the diagnostic lists) and the steps of a request. One instance per process: the front calls
// it from one thread at a time, and a request's records live only for that call.
#include <cstdint>

#include "cadre_module.h"
#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif::assureurs {

// Statuses of the module (the frame's shared ones are in cadre_module.h).
inline constexpr uint16_t ZUV4_OK = 0;
inline constexpr uint16_t ZUV4_ERR_FICHIER = 0xD612;
inline constexpr uint16_t ZUV4_ERR_VERSION = 0xD622;
inline constexpr uint16_t ZUV4_ERR_CRC = 0xD632;
inline constexpr uint16_t ZUV4_ERR_FORMAT = 0xD642;
inline constexpr uint16_t ZUV4_ERR_TABLE = 0xD652;
inline constexpr uint16_t ZUV4_ERR_NOM = 0xD662;
inline constexpr uint16_t ZUV4_ERR_INTERNE = 0xDFE2;
inline constexpr uint16_t ZUV4_ERR_LIBELLE = 0xDFE3;
inline constexpr uint16_t ZUV4_ERR_MEMOIRE = 0xDFEF;

inline constexpr uint16_t VERSION_MODULE = 0x0403;
inline constexpr const char* TEXTE_VERSION_MODULE = "0403";

CadreModule& cadre();
#define ZUV4_TRACE(niveau, ...) ::thelvane::tarif::assureurs::cadre().tracer(niveau, __VA_ARGS__)

// The counted growth of every zone the module builds.
uint16_t usZUV4_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille);
void* pvZUV4_malloc(std::size_t taille);
void vZUV4_free(void* bloc);
uint16_t usZUV4_TranscrireCRSI(uint16_t cr);

// Optional values: a presence byte, then the value.
struct ParametreU {
  uint8_t bPresent;
  uint16_t Valeur;
};
struct ParametreL {
  uint8_t bPresent;
  int64_t Valeur;
};
struct ParametreC {
  uint8_t bPresent;
  char Valeur;
};
uint16_t usZUV4_InitParametreU(ParametreU* p);
uint16_t usZUV4_InitParametreL(ParametreL* p);
uint16_t usZUV4_InitParametreC(ParametreC* p);

// A diagnostic list: the blocking value of the code recorded last, up to ten entries.
inline constexpr uint8_t NB_MAX_DIAGNOSTICS = 10;
struct Diagnostic4 {
  int8_t Niveau;
  char CodeDiagnostic[7];  // level digit, "4", the four-digit code
  char* Libelle;           // counted block: TD4 label then the complementary text
};
struct ListeDiagnostics4 {
  uint8_t bBloquant;
  uint8_t NbreDiag;
  Diagnostic4 Entrees[NB_MAX_DIAGNOSTICS];
};

// A formula description returned in group 3760 (filled by the pricing).
struct ParametreDesc4 {
  uint16_t Numero;
  char* Libelle;
  char Nature;
  int64_t Valeur;
};
struct DescFormule4 {
  char NumFormule[4];
  char* Libelle1;
  char* Libelle2;
  uint16_t NbParametres;
  ParametreDesc4 Parametres[13];
  DescFormule4* Suivant;
};

// An act's formula: number and 13 optional parameters (1 ceiling ... 13 TAPA), and the amounts
// of its calculation.
inline constexpr int NB_PARAMETRES_FORMULE = 13;
struct Formule4 {
  char NumFormule[4];
  ParametreL DR, TR, MRO, TC, MTM, DNR, PMSS, PA;
  ParametreU TAPA;
  ParametreU TPS;
  ParametreL Parametres[NB_PARAMETRES_FORMULE];
  ParametreL TM;
  TableOuverte** TableFormules;
};

// The card's complementary coverage zone (group 111 field 1), at most 115 characters: the
// mapping version, then its three sections, each a count and a position (0-based) in the text.
inline constexpr std::size_t TAILLE_ZCC = 115;
struct ZoneZCC4 {
  char cVersion;
  uint8_t NbEntrees;
  uint16_t Entrees;
  uint8_t NbReferences;
  uint16_t References;
  uint8_t NbValeurs;
  uint16_t Valeurs;
  char Texte[TAILLE_ZCC + 1];  // padded with blanks; empty when the request carries no zone
};

// An applicable-rule record: from the card zone or a contract-type line of T10A. Conditions
// holds one (value, indicator) pair per application criterion of mapping 1.
struct DAF4 {
  uint16_t IdDPC;
  uint16_t IdFormule;
  uint8_t* Conditions;
  uint16_t NbConditions;
  char IndicateurAffichage;
  DescFormule4* DescFormule;
  uint8_t bContratType;
  char CodeContratType[4];
  DAF4* Suivant;
};

struct Acte4 {
  uint16_t NumGroupe;
  char NumPrestation[5];
  ParametreL DR, TR, MRO, TC, DNR;
  struct {
    uint8_t bPresent;
    char Valeur[5];
  } CodePrestation;
  uint8_t bFormuleFournie;
  Formule4 Formule;
  uint8_t bIndicateurForcage;
  ParametreL MontantAMCRenseigne;
  ParametreL MontantAMC;
  ParametreL MTM;
  ParametreC Indicateur2040;
  ParametreL PAActe;
  uint8_t bDescFormules;
  DescFormule4* DescFormules;
  ListeDiagnostics4 Diagnostics;
  uint8_t bFormaterMontant;
  uint8_t bFormater2010;
  uint8_t bFormater3710;
  Acte4* Suivant;
};

// The table handles of a request, opened on first use and closed at release.
enum TableFacture { T1A, T2, T3, T4, T5A, T6, T7A, T8, T9, T10A, T11A, T13, T14, TD4, NB_TABLES };
extern const char* const NOMS_TABLES[NB_TABLES];

struct Facture4 {
  uint8_t bGroupe107;
  ParametreU IndicateurTraitementAMC;
  uint8_t bGroupe111;
  ZoneZCC4 ZCC;
  uint8_t bGroupe1120;
  uint8_t bNumeroPS;
  ParametreU CodeConventionnel;
  ParametreU CodeSpecialite;
  ParametreC Indicateur1180;
  ParametreC Indicateur1230;
  ParametreU TPS;
  uint8_t bPEC;
  char DonneesAMC2[5];
  ParametreC PremierCaractereDonneesAMC2;
  uint8_t bGroupe1410;
  ParametreU CadreRemboursementAMO;
  uint8_t bGroupe1511, bGroupe1512, bGroupe1513, bGroupe1514;
  uint8_t bActes;
  Acte4* Actes;
  uint8_t bTotalCalcule;
  uint8_t bGroupe1910;
  uint8_t bGroupe3720;
  ParametreL PMSS;
  ParametreL PA;
  uint8_t bModeAutomatique;
  uint8_t bProblemePMSS;
  uint16_t NbActesVus;
  ParametreL TotalAMC;
  ParametreL DepenseTotale;
  ParametreL MontantAMOTotal;
  uint8_t bActeBloque;
  ListeDiagnostics4 Diagnostics;
  TableOuverte* Tables[NB_TABLES];
  DAF4* DAFs;
  uint8_t bDescFormules;
  DescFormule4* DescFormules;
  uint8_t bZCCIllisible;
  uint8_t bFormater1321;
  uint8_t bFormater1450;
  uint8_t bRegleSansCalcul;
  uint16_t NbActesPEC;
};

// Opens the invoice's table on first use: 0 or the transcribed package status.
uint16_t usZUV4_OuvrirTableFacture(Facture4* f, TableFacture t, uint8_t pourcentage);

// Table reads of the pricing. An integer column (1, 2 or 4 bytes, signed "I" or unsigned "U")
// as a number; a text column of at most `max` characters; a line by an integer column's value.
bool bZUV4_LireEntier(TableOuverte* t, uint8_t colonne, int64_t* valeur);
bool bZUV4_LireTexte(TableOuverte* t, uint8_t colonne, char* texte, std::size_t max);
bool bZUV4_RechercherEntier(TableOuverte* t, uint8_t colonne, int64_t valeur, bool continuer);
bool bZUV4_RechercherTexte(TableOuverte* t, uint8_t colonne, const char* texte, std::size_t n,
                           bool continuer);

// Input analysis.
uint16_t usZUV4_InitZones(uint8_t* entree, uint64_t taille, ContexteZone* zin, ContexteZone* zout);
uint16_t usZUV4_InitFacture(Facture4* f);
uint16_t usZUV4_AnalyserFacture(Facture4* f, ContexteZone* zin);
uint16_t usZUV4_LibererFacture(Facture4* f);
uint16_t usZUV4_LibererDAF(DAF4* daf);
// Reads a decimal number as the module converts fields: leading white space, an optional sign,
// digits up to the first other character; no digits gives 0.
int64_t llZUV4_Convertir(const char* texte);

// Records of the pricing, created and released here.
Acte4* pstZUV4_InitActe(TableOuverte** t7a, TableOuverte** td4);
uint16_t usZUV4_LibererActe(Acte4* premier);
DescFormule4* pstZUV4_InitDescFormule();
void vZUV4_LibererDescFormules(DescFormule4* premiere);
DAF4* pstZUV4_InitDAF();
uint16_t usZUV4_InitFormule(Formule4* f, TableOuverte** t7a);
// Reads a whole text column of the current line into a counted text: 0, 0xDFE3, 0xDFEF.
uint16_t usZUV4_LireChaineEtendue(TableOuverte* table, uint8_t colonne, char** texte);

// Diagnostics and the answer.
uint16_t usZUV4_InitDiagnostic(ListeDiagnostics4* l);
uint16_t usZUV4_SoumettreDiagnostic(ListeDiagnostics4* l, const char* CodeMotif,
                                    const char* ChaineComplementaire);
uint16_t usZUV4_LibererDiagnostic(ListeDiagnostics4* l);
uint16_t usZUV4_FormateDiagnostic(const ListeDiagnostics4* l, const char* NumPrestation,
                                  ContexteZone* zout);
uint16_t usZUV4_Formate1321(const char* DonneesAMC2, ContexteZone* zout);
uint16_t usZUV4_Formate1450(char IdModule, const char* VersModule, ContexteZone* zout);
uint16_t usZUV4_Formate16x0(uint16_t groupe, const char* NumPrestation, int64_t MontantAMC,
                            ContexteZone* zout);
uint16_t usZUV4_Formate1910(int64_t TotalAMC, int64_t TotalThAMC, ContexteZone* zout);
uint16_t usZUV4_Formate2010(const char* NumPrestation, uint8_t Indicateur, ContexteZone* zout);
uint16_t usZUV4_Formate3710(const char* NumPrestation, const Formule4* formule, ContexteZone* zout);
uint16_t usZUV4_Formate3760(const char* NumPrestation, const DescFormule4* desc, ContexteZone* zout);
uint16_t usZUV4_FormaterZout(Facture4* f, ContexteZone* zout, ContexteZone* zin);

// Invoice checks.
uint16_t usZUV4_VerifZoneMutuelle(Facture4* f);
uint16_t usZUV4_VerifTiersPayant(Facture4* f, uint8_t mode);
uint16_t usZUV4_VerifParamZin(Facture4* f);
uint16_t usZUV4_VerifActeParamZin(Acte4* a);
uint16_t usZUV4_PresenceFormuleFacture(Facture4* f);
uint16_t usZUV4_DeterminerTPS(Facture4* f);
uint16_t usZUV4_CalculerTotalAMC(Facture4* f, uint8_t a, uint8_t b);
uint16_t usZUV4_EnrichissementSansCauseActe(Acte4* a, uint8_t* enrichissement);
uint16_t usZUV4_EnrichissementSansCauseFacture(Facture4* f, uint8_t* enrichissement);
bool usZUV4_MontantsAMCRenseignes(const Facture4* f, const Acte4* a);
uint8_t usZUV4_ControlePresencePEC(const Facture4* f);
uint16_t usZUV4_CalculerResteAChargeAvantTarificationAMC(Facture4* f, int64_t* reste);

// The criteria counts of the current computation.
extern uint16_t usNbMaxCritDef;
extern uint16_t usNbMaxCritApplMapV0;
extern uint16_t usNbMaxCritApplMapV1;

// Criteria: a definition value fits 24 characters.
inline constexpr std::size_t TAILLE_VALEUR_CRITERE = 24;
uint16_t usZUV4_InitNbCriteres();
uint16_t usZUV4_InitCriteresDefinition(char (*valeurs)[TAILLE_VALEUR_CRITERE + 1], char* types,
                                       Facture4* f, Acte4* a, ContexteZone* zin);
uint16_t usZUV4_InitCriteresApplication(uint8_t* valeurs, Facture4* f, Acte4* a, ContexteZone* zin,
                                        uint16_t nombre);
uint8_t usZUV4_EvaluerCritere(uint16_t longueur, char* expression, uint16_t largeur,
                              const char* valeur, char type);
uint8_t usZUV4_FormaterDonneeCritere(char* texte, uint16_t largeur, char type);

// Formulas. A parameter word of the tables: bit 0 set, valued per contract (or by the request);
// clear, the table fixes the value, the word divided by 2 truncated toward zero. `decale` is the
// word shifted right by one bit, the value a contract-type line gives with bit 0 set.
struct MotParametre {
  bool par_contrat;
  int64_t fixe;
  int64_t decale;
};
MotParametre stZUV4_MotParametre(int32_t mot);
extern const char* const NOMS_PARAMETRES_FORMULE[NB_PARAMETRES_FORMULE + 1];
uint16_t usZUV4_TestPresenceFormule(Formule4* f, ListeDiagnostics4* l, uint16_t* cr, uint8_t mode);
uint8_t usZUV4_TestPresenceParametre(Formule4* f, int indice, const char* nom, ListeDiagnostics4* l,
                                     uint16_t* cr, uint8_t mode);
uint16_t usZUV4_TestPresenceMontant(int64_t pourcentage, uint8_t montant_present, const char* nom,
                                    ListeDiagnostics4* l, uint16_t* cr, uint8_t mode);
uint16_t usZUV4_ControleCoherenceFormule(Formule4* f, ListeDiagnostics4* l, uint8_t* bProblemePMSS,
                                         uint8_t mode);
uint16_t usZUV4_ControleParametreFormule3710(Formule4* f, TableOuverte* t7a, ListeDiagnostics4* l);
int64_t llZUV4_CalculPourcentage(int64_t pourcentage, int64_t montant);
uint16_t usZUV4_CalculFormule(ListeDiagnostics4* l, Formule4* f, int64_t* resultat);
uint16_t usZUV4_EcrireDescFormule(DescFormule4* d, TableOuverte* t7a);
uint16_t usZUV4_EcrireDescCType(DescFormule4* d, TableOuverte* t10a);
// Finds a formula of T7A by its identifier: column 15 equal to identifier x 2 (calculation),
// else x 2 + 1 (coverage agreement). The line is left current; *pec says which.
bool bZUV4_RechercherFormuleParIdentifiant(TableOuverte* t7a, uint16_t identifiant, bool* pec);

// Card zone and applicable rules.
uint16_t usZUV4_EcrireDAF(DAF4* daf, TableOuverte* t10a, TableOuverte* t7a);
// Releases a whole rule list.
void vZUV4_LibererListeDAF(DAF4* premier);

// Applicable DPC selection; the eligible list holds at most this many DPCs.
inline constexpr std::size_t NB_MAX_DPC_ELIGIBLES = 100;
uint16_t usZUV4_RechercheDPCApplicable(Facture4* f, Acte4* a, DAF4* dafs, TableOuverte** td4,
                                       uint8_t* trouve, DAF4* choisi, ContexteZone* zin,
                                       uint8_t mapping_carte);

// Act amounts and the act processing.
uint16_t usZUV4_DeterminerTAPA(Formule4* formule, Acte4* a);
uint16_t usZUV4_CalculerMontantAMC(Acte4* a, const ParametreU* TPS, const ParametreL* PA,
                                   const ParametreL* PMSS, uint8_t* bProblemePMSS);
uint16_t usZUV4_TraitementActeCodePAV(Acte4* a, uint8_t* pav);
uint16_t usZUV4_TraitementPECActeAuto(Facture4* f, Acte4* a, uint8_t mode);
uint16_t usZUV4_TraitementActesAutoAssistance(Facture4* f, Acte4* a, ContexteZone* zin);
bool usZUV4_FormulePresente(const Acte4* a);
uint16_t usZUV4_TraitementCalculFormuleTarificationActeSemiManuel(Facture4* f, Acte4* a,
                                                                  ContexteZone* zin, uint16_t* compteur);
uint16_t usZUV4_TraitementPECTarificationActeSemiManuel(Facture4* f, Acte4* a, ContexteZone* zin,
                                                       uint16_t* compteur);
uint16_t usZUV4_TraitementPECAssistanceActeSemiManuel(uint16_t portee, Facture4* f, Acte4* a);

// The computation.
uint16_t usZUV4_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                             void** ppvZDonneesSortie, int* piTailleDonneesSortie);

uint16_t usZUV4_Analyse111(ZoneZCC4* zcc, ListeDiagnostics4* diagnostics, uint8_t* bZCCIllisible,
                           ContexteZone* zin);
uint16_t usZUV4_TraductionZoneRUF(Facture4* f);
uint16_t usZUV4_TraitementActesAuto(Facture4* f, ContexteZone* zin);
uint16_t usZUV4_TraitementActesSemiManuel(Facture4* f, ContexteZone* zin);
uint16_t usZUV4_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                           int iTailleDonneesEntree, void** ppvZDonneesSortie,
                           int* piTailleDonneesSortie);

}  // namespace thelvane::tarif::assureurs

extern "C" {
uint16_t ZUV4_InitLIB(const char* pcCheminIni);
uint16_t ZUV4_TermLIB(void);
uint16_t ZUV4_InitTrace(const char* pathConf, const char* pcModeOuverture, uint16_t usNiveau,
                        uint8_t ucAutre);
uint16_t ZUV4_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                           void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t ZUV4_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                         int iTailleDonneesEntree, void** ppvZDonneesSortie,
                         int* piTailleDonneesSortie);
uint16_t ZUV4_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t ZUV4_AllouerZoneMem(void** ppvZone, int iTaille);
uint16_t ZUV4_LibererZoneMem(void* pvZone);
void ZUV4_set_dllPath(const char* pcDossier);
}
