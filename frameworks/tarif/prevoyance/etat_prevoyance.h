#pragma once
// The provident-institution module tarif8osx ("CCTIP" in the traces, module number 1): its
// frame, the records of one tariff request (the invoice with the card's guarantees, its acts, the
// optional values they are made of, the diagnostic lists, the formula description) and the steps
// of a request. One instance per process: the front calls it from one thread at a time, and a
// request's records live only for that call.
#include <cstddef>
#include <cstdint>

#include "cadre_module.h"
#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif::prevoyance {

// Statuses of the module (the frame's shared ones are in cadre_module.h).
inline constexpr uint16_t ZUV8_OK = 0;
inline constexpr uint16_t ZUV8_ERR_FICHIER = 0xD613;
inline constexpr uint16_t ZUV8_ERR_VERSION = 0xD623;
inline constexpr uint16_t ZUV8_ERR_CRC = 0xD633;
inline constexpr uint16_t ZUV8_ERR_FORMAT = 0xD643;
inline constexpr uint16_t ZUV8_ERR_TABLE = 0xD653;
inline constexpr uint16_t ZUV8_ERR_NOM = 0xD663;
inline constexpr uint16_t ZUV8_ERR_INTERNE = 0xDFE3;
inline constexpr uint16_t ZUV8_ERR_MEMOIRE = 0xDFEF;
// The assistance scope names no act, or several.
inline constexpr uint16_t ZUV8_ERR_PORTEE = 0xF802;

inline constexpr uint16_t VERSION_MODULE = 0x0203;

CadreModule& cadre();
#define ZUV8_TRACE(niveau, ...) ::thelvane::tarif::prevoyance::cadre().tracer(niveau, __VA_ARGS__)

// The counted growth of every zone the module builds, and the counted blocks of a request.
uint16_t usZUV8_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille);
void* pvZUV8_malloc(std::size_t taille);
void vZUV8_free(void* bloc);
uint16_t usZUV8_TranscrireCRSI(uint16_t cr);

// Optional values: a presence byte, then the value.
struct ParametreU {
  uint8_t bPresent;
  uint16_t Valeur;
};
struct ParametreS {
  uint8_t bPresent;
  int16_t Valeur;
};
struct ParametreL {
  uint8_t bPresent;
  int64_t Valeur;
};
struct ParametreC {
  uint8_t bPresent;
  char Valeur;
};
struct VersionCarte {
  uint8_t bPresent;
  uint8_t Version;  // 0 to 7
  uint8_t Niveau;   // 0 to 31
};
uint16_t usZUV8_InitParametreU(ParametreU* p);
uint16_t usZUV8_InitParametreS(ParametreS* p);
uint16_t usZUV8_InitParametreL(ParametreL* p);
uint16_t usZUV8_InitParametreC(ParametreC* p);
uint16_t usZUV8_InitVersion(VersionCarte* p);

// Parameter types of a guarantee or an act: 0 ceiling, 1 DR%, 2 TR%, 3 MRO%, 4 PMSS%, 5 TM%,
// 6 lump sum, 7 TC%, 8 MTM%, 9 DNR%, 10 PA%.
inline constexpr int NB_TYPES = 11;
inline constexpr int NB_GARANTIES = 32;
enum TypeParametre : int {
  PLAFOND = 0, P_DR = 1, P_TR = 2, P_MRO = 3, P_PMSS = 4, P_TM = 5, FORFAIT = 6, P_TC = 7,
  P_MTM = 8, P_DNR = 9, P_PA = 10
};
// The contract natures (0 to 2), then the labels of the parameter types 0 to 10 (3 to 13).
extern const char* const G_cLibelleNatureContrat[14];
inline const char* libelle_type(int type) { return G_cLibelleNatureContrat[3 + type]; }

// A diagnostic list: the class of the code recorded last, up to fifteen entries.
inline constexpr uint8_t NB_MAX_DIAGNOSTICS = 15;
struct Diagnostic8 {
  uint8_t Niveau;
  char CodeDiagnostic[7];  // level digit, "8", the four-digit motive
  char* Libelle;           // counted block: TD8 text then the complementary text
};
struct ListeDiagnostics8 {
  uint8_t bBloquant;
  uint8_t NbreDiag;
  Diagnostic8 Entrees[NB_MAX_DIAGNOSTICS];
};

struct CodeActe {
  uint8_t bPresent;
  char Valeur[5];
};

struct Acte8 {
  uint16_t NumGroupe;  // 1610, 1620 or 1630
  char NumPrestation[5];
  CodeActe CodePrestation;
  ParametreL DR, TR, MRO;
  ParametreL MontantAMC;  // preset, then the act's amount
  ParametreL MTM, TC, DNR;
  uint8_t bFormuleNommee;  // group 3710 seen for the act
  char NumFormule[4];
  ParametreL Parametres[NB_TYPES];
  ParametreL TM;
  uint8_t bTiersPayant;
  uint8_t bForcageSupprime;
  ListeDiagnostics8 Diagnostics;
  ParametreU Garantie;  // guarantee number - 1
  uint8_t bRegleSansCalcul;
  uint8_t bAEcrire;
  Acte8* Suivant;
};

// The length of the card's complementary zone, and of its unpacked working copy.
inline constexpr std::size_t LONGUEUR_ZCC = 115;
inline constexpr std::size_t TAILLE_ZCC_DECODEE = 119;

struct Facture8 {
  uint8_t bGroupe107;
  char NumeroAmcB2[11];
  ParametreC TypeServices;
  VersionCarte Version;
  uint8_t bGroupe109;
  int32_t NatureContrat;
  uint8_t GarantiesEnCarte[NB_GARANTIES];
  ParametreS Plafond[NB_TYPES][NB_GARANTIES];
  ParametreS Montant[NB_TYPES][NB_GARANTIES];
  char ZCC[LONGUEUR_ZCC + 1];
  uint8_t bZCCPresente;
  ParametreU Specialite;
  ParametreU Convention;
  ParametreC IndicateurParcours;
  ParametreC OptionCoordination;
  char DonneesAMC2[5];
  uint8_t bFormater1321;
  ParametreL PMSS;
  ParametreL PA;
  Acte8* Actes;
  uint16_t NbActesLus;
  uint16_t NbActesAnalyses;
  uint8_t bActeBloque;
  ListeDiagnostics8 Diagnostics;
  uint8_t bListeFormuleDonnee;
  int64_t TotalAMC;
  uint8_t bTotalCalcule;
  int32_t EtatCompatibilite;  // 1 card level not above the table's, 0 above, 2 versions differ
  int32_t Mode;               // 0 undecided, 1 card guarantees, 2 table formulas
  int32_t Assistance;
  char NomTable[5];
  uint8_t VersionTable;
  uint8_t NiveauTable;
};

// A formula of T1A as the formula list gives it.
struct ParametreDesc8 {
  uint16_t Numero;  // type + 1
  char* Libelle;
  char Nature;      // "M" amount, "P" percentage
  int64_t Valeur;
};
struct DescFormule8 {
  char NumFormule[4];
  char* Libelle1;
  char* Libelle2;
  uint16_t NbParametres;
  ParametreDesc8 Parametres[NB_TYPES];
};

// Invoice model and analysis.
uint16_t usZUV8_InitFacture(Facture8* f, int32_t assistance);
Acte8* pstZUV8_InitActe();
uint16_t usZUV8_LibererActe(Acte8* a);
uint16_t usZUV8_LibererFacture(Facture8* f);
uint16_t usZUV8_AnalyserFacture(Facture8* f, ContexteZone* zin);
uint16_t usZUV8_VerifZoneMutuelle(Facture8* f);
uint16_t usZUV8_VerifTiersPayant(Facture8* f);
uint16_t usZUV8_VerifPieceJustificativeAMC(Facture8* f);
// Decimal value of the leading digits (0 when there are none).
int64_t llZUV8_Convertir(const char* texte);

// Card guarantees.
uint16_t usZUV8_TranscodeRuf(uint8_t* out, uint8_t* in, std::size_t len);
uint16_t usZUV8_DecodageZCC(Facture8* f);
uint16_t usZUV8_VerifGarantiesEnCarte(Facture8* f);
uint16_t usZUV8_VerifCompatibiliteTableCarte(Facture8* f);

// Guarantee table and act parameters.
uint16_t usZUV8_PrechargeTableGarantie(const char* cNumeroAmcB2, Facture8* f);
uint16_t usZUV8_RechercheGarantie(const CodeActe* codeActe, const ParametreU* specialite,
                                  const ParametreU* convention, const ParametreC* optionCoordination,
                                  const ParametreC* indicateurParcours, ParametreU* garantie,
                                  ListeDiagnostics8* listeFacture, const char* nomTable);
uint16_t usZUV8_LectureParamDansRUF(Facture8* f, Acte8* a);
uint16_t usZUV8_LectureParamDansTable(ParametreL* parametres, const char* numeroFormule,
                                      ListeDiagnostics8* listeActe);

// Acts, formulas and amounts.
uint16_t usZUV8_TraiterActes(Facture8* f, uint16_t porteeAppel, ContexteZone* zout);
uint16_t usZUV8_GarderActeUnique(Facture8* f, uint16_t numeroActe);
uint16_t usZUV8_ControlerDonneesActe(Acte8* a);
uint16_t usZUV8_ControlerPresenceFormule(Acte8* a, Facture8* f, uint16_t porteeAppel,
                                         ContexteZone* zout);
uint16_t usZUV8_CalculerMontantAMC(Acte8* a, int64_t pmss, int64_t participation,
                                   int32_t typeContrat, bool automatique);
uint16_t usZUV8_CalculerTotalAMC(Facture8* f, uint16_t porteeAppel);
uint16_t usZUV8_RestituerListeFormule(ContexteZone* zout, const char* numeroPrestation);
uint16_t usZUV8_InitDescFormule(DescFormule8* d);
uint16_t usZUV8_EcrireDescFormule(DescFormule8* d, TableOuverte* t1a);
uint16_t usZUV8_LibererDescFormule(DescFormule8* d);
uint16_t usZUV8_LireChaineEtendue(TableOuverte* table, uint8_t colonne, char** texte);

// Diagnostics and the answer.
uint16_t usZUV8_InitDiagnostic(ListeDiagnostics8* l);
uint16_t usZUV8_LibererDiagnostic(ListeDiagnostics8* l);
uint16_t usZUV8_SoumettreDiagnostic(ListeDiagnostics8* l, const char* CodeMotif,
                                    const char* ChaineComplementaire);
uint16_t usZUV8_ControlerDiagnostic(Facture8* f);
uint16_t usZUV8_FormaterZout(Facture8* f, uint16_t porteeAppel, ContexteZone* zout, ContexteZone* zin);
uint16_t usZUV8_FormateDiagnostic(const ListeDiagnostics8* l, const char* numeroPrestation,
                                  ContexteZone* zout);
uint16_t usZUV8_Formate3715(const Acte8* a, ContexteZone* zout);
uint16_t usZUV8_Formate3760(const char* numeroPrestation, const DescFormule8* d, ContexteZone* zout);
// The wording of an act's formula (group 3715, field 2).
void vZUV8_LibelleFormule(const Acte8* a, char* texte, std::size_t taille);

// The request.
uint16_t usZUV8_Tarification(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                             int iTailleDonneesEntree, void** ppvZDonneesSortie,
                             int* piTailleDonneesSortie, int32_t assistance);

}  // namespace thelvane::tarif::prevoyance

extern "C" {
uint16_t ZUV8_InitLIB(const char* pcCheminIni);
uint16_t ZUV8_TermLIB(void);
uint16_t ZUV8_InitTrace(const char* pathConf, const char* pcModeOuverture, uint16_t usNiveau,
                        uint8_t ucAutre);
uint16_t ZUV8_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                           void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t ZUV8_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                         int iTailleDonneesEntree, void** ppvZDonneesSortie,
                         int* piTailleDonneesSortie);
uint16_t ZUV8_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t ZUV8_AllouerZoneMem(void** ppvZone, int iTaille);
uint16_t ZUV8_LibererZoneMem(void* pvZone);
void ZUV8_set_dllPath(const char* pcDossier);
}
