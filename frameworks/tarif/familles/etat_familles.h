#pragma once
// The professional-family module tarifrosx ("RIZID" in the traces, module number 0): its frame
// with the common package and the family packages, the records of one tariff request (the invoice
// and the act being priced, the optional values they are made of, the diagnostic lists and
// formula descriptions) and the steps of a request. One instance per process: the front calls it
// from one thread at a time, and a request's records live only for that call.
#include <cstddef>
#include <cstdint>

#include "cadre_module.h"
#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif::familles {

// Statuses of the module (the frame's shared ones are in cadre_module.h).
inline constexpr uint16_t STSA8_OK = 0;
inline constexpr uint16_t STSA8_ERR_FICHIER = 0xD615;
inline constexpr uint16_t STSA8_ERR_VERSION = 0xD625;
inline constexpr uint16_t STSA8_ERR_CRC = 0xD635;
inline constexpr uint16_t STSA8_ERR_FORMAT = 0xD645;
inline constexpr uint16_t STSA8_ERR_TABLE = 0xD655;
inline constexpr uint16_t STSA8_ERR_NOM = 0xD665;
inline constexpr uint16_t STSA8_ERR_INTERNE = 0xDFE5;
inline constexpr uint16_t STSA8_ERR_MEMOIRE = 0xDFEF;
// The family of the invoice has no package loaded.
inline constexpr uint16_t STSA8_ERR_PACKAGE_FAMILLE = 0xD800;
// Assistance asked for a reason other than 'E' or 'P'.
inline constexpr uint16_t STSA8_ERR_MOTIF = 0xF802;

inline constexpr uint16_t VERSION_MODULE = 0x0303;
inline constexpr const char* TEXTE_VERSION_MODULE = "0303";
inline constexpr uint16_t VERSION_PACKAGE_MINIMALE = 0x0200;
inline constexpr uint16_t VERSION_ABSENTE = 0xFFFF;

CadreModule& cadre();
// A trace line; its arguments are not even evaluated while traces are off.
#define STSA8_TRACE(niveau, ...)                                              \
  do {                                                                        \
    ::thelvane::tarif::CadreModule& cadre_trace_ = ::thelvane::tarif::familles::cadre(); \
    if (cadre_trace_.bActivationTrace) cadre_trace_.tracer(niveau, __VA_ARGS__); \
  } while (0)

// The exit of a routine: "ERREUR <routine> cr=0x%04X" when it failed, then its
// "<routine> << OUT : cr=0x%04X" line at `niveau`; gives back `cr`.
uint16_t usSTSA8_FinRoutine(const char* routine, uint16_t cr, int niveau = 2);

// The packages: the common one and the nine family ones, in index order (an absent family file
// leaves its entry empty). Held from initialisation to termination.
inline constexpr int NB_FAMILLES = 9;
inline constexpr char LETTRES_FAMILLES[NB_FAMILLES + 1] = "ALDPMCOFT";
extern const char* const FICHIERS_FAMILLES[NB_FAMILLES];
struct EtatFamilles {
  PackageZuv* GTablesCommunes = nullptr;
  PackageZuv* GPackage[NB_FAMILLES] = {};
};
EtatFamilles& etat();
// Index of a family letter in GPackage, -1 for any other character.
int indice_famille(char lettre);

// The counted growth of every zone the module builds, and its counted blocks.
uint16_t STSA8_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille);
void* pvSTSA8_malloc(std::size_t taille);
void vSTSA8_free(void* bloc);
uint16_t usSTSA8_EncoderCrSI(uint16_t cr);

// The frame.
uint16_t usSTSA8_InitLIB(const char* pcCheminIni);
uint16_t usSTSA8_TermLIB();
uint16_t usSTSA8_GererTable(const char* nom, PackageZuv* package, uint8_t bLignesRequises,
                            uint8_t bPrecharger, uint64_t* nombre_lignes);
uint16_t usSTSA8_VerifierPackages();
uint16_t usSTSA8_GenererADM(const char* pcCheminADM);
uint16_t usSTSA8_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);

// Optional values: a presence byte, then the value.
struct ParametreU {
  uint8_t bPresent;
  uint16_t Valeur;
};
struct ParametreUC {
  uint8_t bPresent;
  uint8_t Valeur;
};
struct ParametreL {
  uint8_t bPresent;
  int64_t Valeur;
};
struct ParametreC {
  uint8_t bPresent;
  char Valeur;
};
struct ParametreD {
  uint8_t bPresent;
  uint16_t Annee;
  uint8_t Mois;
  uint8_t Jour;
};
uint16_t usSTSA8_InitParametreU(ParametreU* p);
uint16_t usSTSA8_InitParametreUC(ParametreUC* p);
uint16_t usSTSA8_InitParametreL(ParametreL* p);
uint16_t usSTSA8_InitParametreC(ParametreC* p);
uint16_t usSTSA8_InitParametreD(ParametreD* p);

// A diagnostic list: the blocking value of the code recorded last, up to ten entries, and the
// place of the request's one handle of table T11 (shared by every list of the request).
inline constexpr uint8_t NB_MAX_DIAGNOSTICS = 10;
struct DiagnosticA8 {
  int8_t Niveau;
  char CodeDiagnostic[7];  // level digit, "R", the four-digit code
  char* Libelle;           // counted block: T11 label, then a blank and the complementary text
};
struct ListeDiagnosticsA8 {
  uint8_t bBloquant;
  uint8_t NbreDiag;
  TableOuverte** TableT11;
  DiagnosticA8 Entrees[NB_MAX_DIAGNOSTICS];
};

// A formula description written as group 3760: up to eight parameter slots, without gaps.
inline constexpr int NB_PARAMETRES = 8;
struct ParametreDescA8 {
  uint16_t Numero;
  char* Libelle;
  char Nature;  // 'M' amount, 'P' percentage
  int64_t Valeur;
};
struct DescFormuleA8 {
  char NumFormule[4];
  char* Libelle1;
  char* Libelle2;
  uint16_t NbParametres;
  ParametreDescA8 Parametres[NB_PARAMETRES];
};

// One structure of the card's decoded common zone.
struct StructureZoneCommune {
  char NumClasse[5];
  uint16_t CodeTraitement;
  char NumFormule[4];
  uint16_t NbParametres;
  ParametreL Parametres[NB_PARAMETRES];
};
inline constexpr int NB_MAX_STRUCTURES = 168;

// An act's formula: number, the act's and invoice's amounts, eight parameters, the label.
struct FormuleA8 {
  char NumFormule[4];
  ParametreL DR, TR, MRO, TC, PMSS;
  ParametreL Parametres[NB_PARAMETRES];
  ParametreL TM;
  char* Libelle;
  ParametreUC ParametreErrone;
  TableOuverte** TableT4;
  StructureZoneCommune ArgumentsCarte;
};
uint16_t usSTSA8_InitFormule(FormuleA8* f, TableOuverte** t4);
uint16_t usSTSA8_LibererFormule(FormuleA8* f);

// A criterion value set: the fact of each of the 20 criteria in its width, or none.
inline constexpr int NB_CRITERES = 20;
struct Critere {
  uint8_t* Valeurs[NB_CRITERES];
};
uint16_t usSTSA8_InitCritere(Critere* c);
uint16_t usSTSA8_LibererCritere(Critere* c);

// A TC line as the service-class search keeps it (valid flag and class number are used).
struct LigneTC {
  uint8_t bValide;
  char NumClasse[5];
  uint8_t Longueurs[NB_CRITERES];
  char* Expressions[NB_CRITERES];
};
inline constexpr int NB_MAX_CLASSES = 200;

// A T5 line as read: formula or treatment code, application date, eight parameters and the 20
// criterion expressions (counted blocks, each its column's length for the line and a terminator).
struct LigneT5 {
  uint8_t bValide;
  char NumFormule[4];
  uint8_t CodeTraitement;
  ParametreD DateApplication;
  ParametreL Parametres[NB_PARAMETRES];
  uint8_t Longueurs[NB_CRITERES];
  char* Expressions[NB_CRITERES];
};

// The link code of the invoice.
struct CodeLienA8 {
  char cCalcule;  // 'N' not yet determined, 'O' determined, 'E' failed
  uint64_t ulLgCodeLien;
  char* cVal;     // counted block
};

// The table handles of a request, opened on first use and closed with the invoice.
enum TableFacture { T1, T2, T3, T4, T5, TC, T6, T7, T8, T9, T10, T11, NB_TABLES };

struct FactureA8 {
  ParametreC FamillePS;
  char IdentRegime[6];
  uint16_t usVersionT5;
  char NomT5[9];
  char NomT8[8];
  uint8_t bModeAutomatique;
  char VersModule[5];
  uint8_t ucValeurActivation;
  CodeLienA8 CodeLien;
  ParametreL PMSS;
  uint16_t NbActesVus;
  uint8_t bTotalBloque;
  ListeDiagnosticsA8 Diagnostics;
  int64_t TotalAMC;
  int64_t TotalThAMC;
  ParametreUC CodeSpecialiteCPS;
  ParametreUC CodeSpecialiteFacture;
  ParametreUC CodeConventionnel;
  ParametreU NumeroCaisseExecutant;
  ParametreUC CodeRegime;
  struct {
    uint8_t bPresent;
    char Valeur[4];
  } CodeCaisse;
  ParametreU CodeCentre;
  char IdentificationMutuelle[9];
  char GarantieEffective[9];
  ParametreUC IndicateurTraitementMutuelle;
  ParametreC TypeServicesAssocies;
  char cServicesAssocies[18];
  char ZoneCommune[116];
  StructureZoneCommune ZoneCommuneDecodee[NB_MAX_STRUCTURES];
  uint16_t NbEntreesZoneCommune;
  uint8_t bLogiqueCarte;
  uint16_t usVersionTC;
  char SuffixeTC[6];
  char NomTC[9];
  char* TypeContrat;  // counted block of three bytes, or none
  char DonneesAMCZone2[5];
  ParametreC CadreRemboursement;
  int64_t TotalDR;
  int64_t TotalMRO;
  ParametreC TopMedecinReferent;
  ParametreU CodeSituation;
  PackageZuv* pPackageFamille;
  TableOuverte* Tables[NB_TABLES];
  uint8_t bGroupe107, bGroupe109, bGroupe111, bGroupe1511, bGroupe1512, bGroupe1513, bGroupe1514,
      bGroupe3720;
  uint8_t TypeCarte;  // 0 V1BIS, 1 V1TER 107, 2 V1TER 109
  uint8_t bGamex;
  uint8_t bProblemePMSS;
  ParametreD DateNaissance;
  ParametreUC SecteurActivite;
  Critere Criteres;
};

struct ActeA8 {
  uint16_t NumGroupe;
  char NumPrestation[5];
  ParametreL DR, TR, MRO, TC;
  struct {
    uint8_t bPresent;
    char Valeur[5];
  } CodePrestation;
  ParametreL TauxApplicable;
  FormuleA8 Formule;
  uint8_t bCalculeParFormule;
  uint8_t bDetermineParTable;
  uint8_t bFormuleFournie;
  ParametreL MontantAMC;
  char* LibelleValorise;
  ParametreC CodeComplementPrestation;
  ParametreL Coefficient;
  ParametreUC CodeSpecialiteExecutant;
  uint8_t bGroupe3710, bGroupe1710, bGroupe1730, bGroupe1740, bGroupe2100;
  char CodeDetailActe[14];
  ParametreD DateExecution;
  uint8_t bFormuleRenvoyee;
  DescFormuleA8 DescFormule;
  ListeDiagnosticsA8 Diagnostics;
  Critere Criteres;
  LigneTC ClassesRetenues[NB_MAX_CLASSES];
  uint16_t NbClassesRetenues;
  uint8_t bVersionTableUtilisee;
};

// Reads of the current line of a table: an unsigned column of 1 or 2 bytes; a text column into
// `texte` (capacity `capacite`, terminator included) cut at its first blank. False when the
// column cannot be read or does not fit.
bool bSTSA8_LireEntier(TableOuverte* table, uint8_t colonne, uint16_t* valeur);
bool bSTSA8_LireIdentifiant(TableOuverte* table, uint8_t colonne, char* texte, std::size_t capacite);

// Opens the invoice's table on first use (T3, T5 and TC from the family package, the others from
// the common one): 0 or the transcribed package status.
uint16_t usSTSA8_OuvrirTableFacture(FactureA8* f, TableFacture t);
// The line whose column holds `texte` completed with blanks to `largeur`: the package's search.
bool bSTSA8_RechercherLigneCF(TableOuverte* table, uint8_t colonne, const char* texte,
                              uint8_t largeur, bool continuer, PositionLigne* position);

// Input analysis.
uint16_t usSTSA8_InitZones(void* pvZDonneesEntree, int iTailleDonneesEntree, ContexteZone* zin,
                           ContexteZone* zout);
uint16_t usSTSA8_LectureU(ParametreU* p, uint8_t champ, ContexteZone* z);
uint16_t usSTSA8_LectureUC(ParametreUC* p, uint8_t champ, ContexteZone* z);
uint16_t usSTSA8_LectureL(ParametreL* p, uint8_t champ, ContexteZone* z);
uint16_t usSTSA8_LectureC(ParametreC* p, uint8_t champ, ContexteZone* z);
uint16_t usSTSA8_LectureD(ParametreD* p, uint8_t champ, ContexteZone* z);
uint16_t usSTSA8_LectureCh(char* texte, uint8_t longueur_max, uint8_t champ, ContexteZone* z);
uint16_t usSTSA8_LectureCh111(char* texte, uint8_t longueur_max, uint8_t champ, ContexteZone* z);
// The invoice-level analysers (the zone positioned on the group).
uint16_t usSTSA8_Analyse2(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse101(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse104(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse107(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse109(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse111(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse1120(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse1130(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse1321(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse1410(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse3500(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse3700(FactureA8* f, ContexteZone* z);
uint16_t usSTSA8_Analyse3730(FactureA8* f, ContexteZone* z);
// The act-level analysers.
uint16_t usSTSA8_Analyse1610(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse1620(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse1630(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse1710(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse1730(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse1740(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse2100(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse1870(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse2020(ActeA8* a, ContexteZone* z);
uint16_t usSTSA8_Analyse3710(FormuleA8* f, ContexteZone* z);
uint16_t usSTSA8_DateValide(ParametreD date);
uint16_t usSTSA8_CompareDate(ParametreD date1, ParametreD date2);
uint16_t usSTSA8_CalculeAge(ParametreD naissance, ParametreD reference);

// Diagnostics and the answer's groups.
uint16_t usSTSA8_InitDiagnostic(ListeDiagnosticsA8* l, TableOuverte** t11);
uint16_t usSTSA8_SoumettreDiagnostic(ListeDiagnosticsA8* l, const char* CodeMotif,
                                     const char* ChaineComplementaire);
uint16_t usSTSA8_SoumettreDiagnosticParametre(ListeDiagnosticsA8* l, const char* CodeMotif,
                                              uint8_t numero);
uint16_t usSTSA8_LibererDiagnostic(ListeDiagnosticsA8* l);
uint16_t usSTSA8_FormateDiagnostic(const ListeDiagnosticsA8* l, const char* NumPrestation,
                                   ContexteZone* zout);
uint16_t usSTSA8_InitDescFormule(DescFormuleA8* d);
uint16_t usSTSA8_EcrireDescFormule(DescFormuleA8* d, TableOuverte* t4);
uint16_t usSTSA8_LireChaineEtendue(TableOuverte* table, uint8_t colonne, char** texte);
uint16_t usSTSA8_LibererDescFormule(DescFormuleA8* d);
uint16_t usSTSA8_Formate1450(char IdModule, const char* VersModule, ContexteZone* zout);
uint16_t usSTSA8_Formate1610(const char* NumPrestation, int64_t MontantAMC, ContexteZone* zout);
uint16_t usSTSA8_Formate1620(const char* NumPrestation, int64_t MontantAMC, ContexteZone* zout);
uint16_t usSTSA8_Formate1630(const char* NumPrestation, int64_t MontantAMC, ContexteZone* zout);
uint16_t usSTSA8_Formate1910(int64_t TotalAMC, int64_t TotalThAMC, ContexteZone* zout);
uint16_t usSTSA8_Formate2010(const char* NumPrestation, char Indicateur, ContexteZone* zout);
uint16_t usSTSA8_Formate3715(const char* NumPrestation, const char* LibelleValorise,
                             ContexteZone* zout);
uint16_t usSTSA8_Formate3760(const char* NumPrestation, const DescFormuleA8* d, ContexteZone* zout);
uint16_t usSTSA8_Formate3780(char IdModule, const char* VersionModule, const char* VersionTables,
                             const char* Variante, const char* Commentaire, ContexteZone* zout);

// The tariff driver and the invoice model.
uint16_t usSTSA8_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                              void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t usSTSA8_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                            int iTailleDonneesEntree, void** ppvZDonneesSortie,
                            int* piTailleDonneesSortie);
uint16_t usSTSA8_RestituerListeFormule(FactureA8* f, ContexteZone* zout);
uint16_t usSTSA8_InitFacture(FactureA8* f);
uint16_t usSTSA8_LibererFacture(FactureA8* f);
uint16_t usSTSA8_InitActe(ActeA8* a, TableOuverte** t4, TableOuverte** t11);
uint16_t usSTSA8_LibererActe(ActeA8* a);
uint16_t usSTSA8_AnalyserFacture(FactureA8* f, ContexteZone* zin);
uint16_t usSTSA8_ExtraireCodesGroupe109(const char* cServicesAssocies, ParametreUC* CodeRegime,
                                        decltype(FactureA8::CodeCaisse)* CodeCaisse,
                                        ParametreU* CodeCentre);
uint16_t usSTSA8_ControleFonctionnel(FactureA8* f);
uint16_t usSTSA8_VerifierPremierPassage(uint8_t* bPremierPassage, ContexteZone* zin);
uint16_t usSTSA8_VerifTiersPayant(FactureA8* f);
uint16_t usSTSA8_CalculerTotalAMC(FactureA8* f, ContexteZone* zout);

// Practitioner family, regime and link-code routing.
uint16_t usSTSA8_DeterminerFamillePS(FactureA8* f);
uint16_t usSTSA8_FamillePS_CentreSante(FactureA8* f);
uint16_t usSTSA8_FamillePS_NonCentreSante(FactureA8* f);
uint16_t usSTSA8_DeterminerPackage(FactureA8* f);
uint16_t usSTSA8_IdentifierRegime(FactureA8* f);
uint16_t usSTSA8_IdentifierRegimeGeneral(FactureA8* f);
uint16_t usSTSA8_IdentifierRegimeSlmCanam(FactureA8* f);
uint16_t usSTSA8_ModeFonctionnement(FactureA8* f);
uint16_t usSTSA8_LogiqueTarification(FactureA8* f);
uint16_t usSTSA8_TypeCarteOrbile(FactureA8* f);
uint16_t usSTSA8_TesterActivationControles(FactureA8* f);
uint16_t usSTSA8_TesterCaractereTiersPayant(FactureA8* f);
uint16_t usSTSA8_DeterminerCodeLien(FactureA8* f);
uint16_t usSTSA8_NumeroMutuelle(char** numero, FactureA8* f, uint8_t bTexteEntier,
                                uint8_t position);

// The card's common zone: its CRC, then its decoding into the invoice's structures (0, or 1 with
// the diagnostic that says what is wrong recorded on the list; any other value is the failure
// of that recording).
uint16_t usSTSA8_ControlerIntegriteZoneCommune(const char* ZoneCommune, ListeDiagnosticsA8* l);
uint16_t usSTSA8_DecoderZoneCommune(StructureZoneCommune* structures, const char* ZoneCommune,
                                    uint16_t* nombre, ListeDiagnosticsA8* l);

// T5 and TC lines and their criteria.
uint16_t usSTSA8_InitLigneT5(LigneT5* l);
uint16_t usSTSA8_LibererLigneT5(LigneT5* l);
uint16_t usSTSA8_InitLigneTC(LigneTC* l);
uint16_t usSTSA8_LibererLigneTC(LigneTC* l);
uint16_t usSTSA8_LireLigneT5(TableOuverte* t5, LigneT5* l);
uint16_t usSTSA8_LireLigneTC(TableOuverte* tc, LigneTC* l);
uint16_t usSTSA8_ReserverCritere(Critere* c, uint8_t indice);
uint16_t usSTSA8_ValoriserCritereF(ActeA8* a, FactureA8* f, uint8_t indice);
uint16_t usSTSA8_ValoriserCritereA(ActeA8* a, FactureA8* f, uint8_t indice);
// 0 and `resultat` 1 when the criterion holds; 0xDFE5 for an expression shorter than its
// operator's operands.
uint16_t usSTSA8_EvaluerCritere(const LigneT5* l, const Critere* c, uint8_t indice, uint8_t* resultat);
uint16_t usSTSA8_EvaluerCritereTC(const LigneTC* l, const Critere* c, uint8_t indice,
                                  uint8_t* resultat);
uint16_t usSTSA8_TesterCriteres(LigneT5* l, LigneT5* retenue, FactureA8* f, ActeA8* a);
uint16_t usSTSA8_TesterCriteresTC(LigneTC* l, FactureA8* f, ActeA8* a);
uint16_t usSTSA8_TesterDateValidite(LigneT5* courante, LigneT5* retenue);

// Formula and service-class search.
uint16_t usSTSA8_ExplorerT5(const char* cle, uint64_t longueur, LigneT5* retenue, uint8_t* bAmbigu,
                            FactureA8* f, ActeA8* a);
uint16_t usSTSA8_ExplorerTC(FactureA8* f, ActeA8* a);
uint16_t usSTSA8_RechercherFormule(FactureA8* f, ActeA8* a, uint8_t* bArret);
uint16_t usSTSA8_RechercherClassesPrestations(FactureA8* f, ActeA8* a, uint8_t* bArret);
uint16_t usSTSA8_SoumettreFormule(FactureA8* f, ActeA8* a, const char* NumFormule,
                                  const char* CodeDiagnostic);

// Formulas: coherence and the AMC amount of an act.
const char* pcSTSA8_NomParametre(uint8_t numero);  // 1 to 8; none otherwise
uint16_t usSTSA8_CalculerMontantAMC(ActeA8* a, FactureA8* f, uint8_t* bProblemePMSS,
                                    uint8_t bLogiqueCarte);
uint16_t usSTSA8_ControleCoherenceFormule(FormuleA8* f, ListeDiagnosticsA8* acte,
                                          ListeDiagnosticsA8* facture, uint8_t* bProblemePMSS,
                                          uint8_t bLogiqueCarte);
uint16_t usSTSA8_TestPresenceFormule(FormuleA8* f, ListeDiagnosticsA8* acte,
                                     ListeDiagnosticsA8* facture, uint16_t* statut,
                                     uint8_t* bArret, uint8_t bLogiqueCarte);
uint16_t usSTSA8_TestPresenceParametre(FormuleA8* f, uint8_t indice, const char* nom,
                                       ListeDiagnosticsA8* acte, uint16_t* statut, uint8_t* bArret);
uint16_t usSTSA8_TestPresenceMontant(int64_t taux, uint8_t bPresent, const char* nom,
                                     ListeDiagnosticsA8* acte, uint16_t* statut, uint8_t* bArret);
int64_t usSTSA8_CalculPourcentage(int64_t taux, ParametreL montant);
// The amount is stored (present) only when the act's list is not blocking.
uint16_t usSTSA8_CalculFormule(ListeDiagnosticsA8* acte, FormuleA8* f, ParametreL* montant,
                               char** LibelleValorise);

// The act walk and the processing of each act.
uint16_t usSTSA8_TraiterFacture(FactureA8* f, ContexteZone* zin, ContexteZone* zout);
uint16_t usSTSA8_AnalyseGroupeActe(ActeA8* a, ContexteZone* zin);
uint16_t usSTSA8_AnalyseGroupeSuivant(uint16_t numero, ActeA8* a, uint8_t* bContinuer,
                                      ContexteZone* zin);
uint16_t usSTSA8_TraiterActe(FactureA8* f, ActeA8* a);
uint16_t usSTSA8_ActeNonCalculeSansFormule(FactureA8* f, ActeA8* a, uint8_t* bArret);
uint16_t usSTSA8_ControleR1(ActeA8* a, FactureA8* f);
uint16_t usSTSA8_ControleR2(ActeA8* a, FactureA8* f);
uint16_t usSTSA8_FormateGroupeActe(ActeA8* a, ContexteZone* zout);
uint16_t usSTSA8_MajFacture(ActeA8* a, FactureA8* f);

}  // namespace thelvane::tarif::familles

extern "C" {
uint16_t STSR_InitLIB(const char* pcCheminIni);
uint16_t STSR_TermLIB(void);
uint16_t STSR_InitTrace(const char* pathConf, const char* pcModeOuverture, uint16_t usNiveau,
                        uint8_t ucAutre);
uint16_t STSR_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                           void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t STSR_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                         int iTailleDonneesEntree, void** ppvZDonneesSortie,
                         int* piTailleDonneesSortie);
uint16_t STSR_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t STSR_AllouerZoneMem(void** ppvZone, int iTaille);
uint16_t STSR_LibererZoneMem(void* pvZone);
void STSR_set_dllPath(const char* pcDossier);
}
