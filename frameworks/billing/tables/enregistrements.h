#pragma once
// The records of the reference tables of kobosx, one structure per record layout, in the field
// order of the table files. A field's width and signedness are those of the file; fields marked
// "derived" are not in the file: each is the running sum of a count field of the records before
// it (0 for the first record), the index in a child table of the record's first child.
//
// Field encodings in the files (tablebin.kob through the common binary readers, tablebin.ssp
// through the buffer readers of lecteur_blocs.h):
//   U8/S8 one byte, U16/S16 two bytes big-endian, S32 four bytes big-endian, FIX2 two raw bytes,
//   VSTR a coded length then the bytes (held as an owned NUL-terminated copy), and in tablebin.ssp
//   M16 two bytes big-endian, M8 one byte, MSTR bytes up to and including a zero byte.
// Fields named uc* but read as S8 are held unsigned: every reader compares and adds them so.
#include <cstdint>

// ---- Data dictionary of the input zones ----------------------------------------------------

struct ComGrp {                  // 100
  uint16_t usIdGroupe;           // U16
  uint8_t ucNumFonction;         // S8: billing function whose input zone may hold the group
  uint8_t ucNbOccMax;            // S8: 0 = no limit
  uint8_t ucNbChamps;            // S8: records of 101 from usIndPremierChamp
  uint16_t usIndPremierChamp;    // derived from ucNbChamps
};

struct ComChpGrp {               // 101
  uint8_t ucTypeChamp;           // U8: 1 numeric, 3 and 8 alphanumeric, 5 and 9 dates, ...
  uint8_t ucLgMin;               // U8
  uint8_t ucLgMax;               // U8: 0 = no maximum
  uint8_t ucPresence;            // U8: 0 optional, 1 mandatory, 2 the caller decides
  uint8_t ucNbDefB2;             // U8: records of 210 from usIndPremiereDefB2
  uint8_t ucNbValeurs;           // U8: records of 200 from usIndPremiereValeur; 0 = any value
  uint16_t usIndPremiereDefB2;   // derived from ucNbDefB2
  uint16_t usIndPremiereValeur;  // derived from ucNbValeurs
};

struct ComGrpNonTrt {            // 102
  uint16_t usIdGroupeDebut;      // U16
  uint16_t usIdGroupeFin;        // U16, inclusive
};

struct ComLgValElem {            // 200
  uint8_t ucLgValeur;            // U8: characters of the value in 201
  uint16_t usIndPremierCar;      // derived from ucLgValeur
};

// 201: one S8 per record, the characters of the allowed values (g_cComValElem).

// ---- B2 record formatting --------------------------------------------------------------------

struct MefDefTypeB2 {            // 210
  char IdTypeB2[2];              // FIX2
  uint8_t ucAttributTypeB2;
  uint8_t ucRelationActe;
  uint8_t TousTypeB2Identiques;
  char IdTypeB2Bis[2];           // FIX2
  uint8_t NbMaxGrpInTypeB2;
  uint8_t NbChpB2;               // records of 211 from usIndPremChpB2
  uint16_t usIndPremChpB2;       // derived from NbChpB2
};

struct MefDefChpB2 {             // 211
  uint8_t ucFiltreTypeFacture;   // 0x99 = any
  uint8_t ucFiltreFacturesAElaborer;
  uint8_t ucPosChpB2;
  uint8_t ucLgChpB2;
  uint8_t ucTypeChpB2;
  uint8_t ucDecalPos;
  uint8_t ucValeurDefaut;
  uint8_t ucNbCorresp;
  uint8_t ucNumCondition;        // record n - 1 of 213; 0 = none
  uint8_t ucAttributChpB2;
  uint16_t usIndPremCorresp;     // U16, stored: first correspondence in 293
};

struct ValChpB2 {                // 212 and 293
  uint8_t ucValeurEntree;
  char ValeurB2[2];              // FIX2
};

struct MefDefChpB2Cond {         // 213
  uint16_t usIdGroupeCond;
  uint8_t ucNumChampCond;
  uint8_t ucPosCond;
  uint8_t ucLgCond;
  char* pcValeurCond;            // VSTR
  uint8_t ucBlancSiEgal;
  char* pcValeurSinon;           // VSTR
};

struct MefResteB2 {              // 260
  char IdTypeB2[2];
  uint8_t ucBoolIncr;
  uint8_t ucNbChpB2;             // records of 261 from usIndPremChpReste
  uint8_t ucNbChpB2Secur;
  uint16_t usIndPremChpReste;    // derived from ucNbChpB2
};

struct MefResteChpB2 {           // 261
  uint8_t ucFiltreFacturesAElaborer;
  uint8_t ucFiltreTypeFacture;
  uint8_t ucPosChpB2;
  uint8_t ucTypeChpB2;
  uint8_t ucLgChpB2;
  uint8_t ucValeurDefaut;
};

struct ChpB2MajSecur {           // 262
  uint8_t ucCodeSecur;
  uint8_t ucValeurSecur;
  uint8_t ucLgSecur;
  uint8_t ucPosSecur;
};

struct MefMCChpGrp {             // 270
  uint8_t ucChamp1;
  uint16_t usChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint16_t usChamp5;
};

struct MefMCVal1Chp {            // 271
  uint8_t ucChamp1;
  uint16_t usChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint16_t usIndPremier;         // derived from ucChamp4
};

struct MefMCVal2Chp {            // 272
  uint16_t usChamp1;
  uint16_t usChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint16_t usChamp5;
};

struct MefMCValChpB2 {           // 273
  uint16_t usChamp1;
  char Texte2[2];
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  char Texte5[2];
};

struct MefChpActeDet {           // 280
  uint8_t ucFiltreTypeFacture;
  char IdTypeB2Ref[2];
  uint8_t ucPosRef;
  uint8_t ucLgRef;
  char IdTypeB2AMaj[2];
  uint8_t ucPosChpVerif;
  uint8_t ucLgChpVerif;
  uint8_t ucLgCycle;
  uint8_t ucCarVide;
  uint8_t ucNbCycles;
  uint8_t ucPosMaj;
  uint8_t ucChamp12;
};

struct MefCRL1 {                 // 290
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint16_t usIndPremier;         // derived from ucChamp2
};

// 291: one U8 per record, the CRL value buffer (g_ucMefCRL1Val).

struct MefCRL2 {                 // 292
  uint8_t ucTypeCRL;
  uint16_t usGroupeCRL;
  uint8_t ucCodePortion;
  uint8_t LgPortionCRL;
  uint8_t ucChamp5;
  uint8_t ucChamp6;
  uint16_t usPosPortion;
};

// ---- Invoice structure controls ---------------------------------------------------------------

struct Specialite {              // 220
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  char Texte3[2];
  uint8_t ucChamp4;
};

struct CtlEgChpRef {             // 230
  uint16_t usIdGroupe;
  uint8_t ucNumChamp;
  uint8_t ucNbChpVerif;
  uint16_t usIndPremChpVerif;    // derived from ucNbChpVerif
};

struct CtlEgChpVerif {           // 231
  uint16_t usIdGroupe;
  uint8_t ucNumChamp;
};

struct CtlFamillePS {            // 240
  uint8_t ucFamillePS;
  uint8_t ucNbHyperGrp;
  uint8_t ucNbGrpExcl;
  uint16_t usIndPremHyperGrp;    // derived from ucNbHyperGrp
  uint16_t usIndPremGrpExcl;     // derived from ucNbGrpExcl
};

struct CtlHyperGrp {             // 241
  uint16_t usIdHyperGrp;
  uint8_t ucObligatoire;
  uint8_t ucOccMax;
  uint8_t ucNbSuperGrp;
  uint16_t usIndPremSuperGrp;    // derived from ucNbSuperGrp
};

struct CtlSuperGrp {             // 242
  uint16_t usIdSuperGrp;
  uint8_t ucObligatoire;
  uint8_t ucOccMax;
  uint8_t ucNbGrp;
  uint16_t usIndPremGrp;         // derived from ucNbGrp
};

struct CtlGrp {                  // 243
  uint16_t usIdGroupe;
  uint8_t ucObligatoire;         // rewritten at run time
  uint8_t ucOccMax;
  uint8_t ucAttributGrp;
};

struct CtlGrpExcl {              // 244
  uint16_t usIdGroupe;
  uint8_t ucPresenceRequise;
  uint8_t ucNbGrpPlage;
  uint8_t ucRendObl;
  uint16_t usIndPremGrpRenduObl; // stored: first entry in 245
};

// 245: one U16 per record (g_usCtlGrpObl).

struct CtlCIZGrp {               // 250
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint16_t usChamp3;
  uint8_t ucChamp4;
  uint16_t usChamp5;
};

struct CtlCIZChp {               // 251
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint16_t usIndPremier;         // derived from ucChamp2
};

struct CtlCIZValChp {            // 252
  uint16_t usChamp1;
  uint8_t ucChamp2;
  uint16_t usChamp3;
};

struct CtlCIZGrpCtl {            // 253
  uint16_t usChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint8_t ucChamp5;
  uint8_t ucChamp6;
  uint8_t ucChamp7;
  uint16_t usChamp8;
};

struct CtlCIZChpObl {            // 254
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint16_t usChamp3;
};

struct CtlGrpIncomp {            // 256
  uint16_t usIdGroupe;
  uint8_t ucPresent;             // presence mark of the structure check
};

struct CtlGrpDetObl {            // 257
  uint16_t usIdGroupe;
  uint16_t usIdGroupeObl;
  uint8_t ucPresent;
};

struct CtlCIZGrpValCond {        // 258
  uint16_t usChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  char* pcTexte5;                // VSTR
  uint8_t ucChamp6;
  uint8_t ucChamp7;
  uint16_t usChamp8;
};

struct CtlCIZChpCond {           // 259
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  char* pcTexte3;                // VSTR
  uint8_t ucChamp4;
  uint8_t ucChamp5;
  uint8_t ucChamp6;
  uint16_t usChamp7;
};

struct CtlCIZGrpChpObl {         // 296
  uint16_t usChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
};

// ---- B2 types to create, batch and file outputs, securing -------------------------------------

struct TypesB2ACreer {           // 294
  uint16_t usIdGroupe;
  uint8_t ucFlagComptageDefaut;
  uint8_t ucFlagComptage;        // run-time counting flag
  char acTypeB2[2];
  uint8_t ucCritere;             // 153 (0x99) = any
  uint8_t ucInfo1;
  uint8_t ucInfo2;
  uint8_t ucNbFamillesPS;        // records of 295 from usIndPremiereFamillePS
  uint16_t usIndPremiereFamillePS;  // derived from ucNbFamillesPS
};

struct FamPSTypeB2 {             // 295
  uint8_t ucFamillePS;
};

struct ConstGrpOut {             // 300
  uint8_t ucNumFonction;
  uint16_t usIdGroupeSortie;
  uint8_t ucTypeChamp;
  uint16_t usLgChamp;
  uint8_t ucNbParam;             // records of 301 from usIndPremierParam
  uint16_t usIndPremierParam;    // derived from ucNbParam
};

struct ParamApp {                // 301
  uint16_t usIdGroupeEntree;
  uint8_t ucNumChamp;
  uint8_t ucPortion;
  uint16_t usDebutPortion;
  uint8_t ucLgPortion;
  uint8_t ucTypePortion;
  char* pcValeurParDefaut;       // VSTR; empty held as none
  uint8_t ucChampCalcule;
  uint8_t ucIndiceChampCalc;
  uint16_t usValeurAAjouter;
  uint8_t ucLgChamp;
};

struct DefChampCalc {            // 310
  int8_t cChamp1;
  int8_t cChamp2;
  int8_t cChamp3;
  int8_t cChamp4;
  int32_t lValeurCalculee;       // S32
};

struct DefChampCRL {             // 311
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint8_t ucChamp5;
};

struct DefCertifLot {            // 312
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
};

struct RegDest {                 // 320
  uint16_t usRegime;
  char* pcTypeDestinataire;      // VSTR
};

struct ControleCRF {             // 321 and 322
  uint16_t IdGroupeCRF;
  uint8_t NumChampCRF;
  uint8_t PositionCRF;
  uint8_t LgPortionCRF;
  uint16_t IdGroupeIn;
  uint8_t NumChampIn;
  uint8_t TypeChamp;
};

// ---- Acknowledgement entities -----------------------------------------------------------------

struct CompoEntite {             // 400; first-field indexes in g_usDYNChampEntite
  uint16_t usIdEntite;
  uint8_t ucNbChampEntite;
};

struct ChampEntite {             // 401
  uint8_t ucAvance;
  uint8_t ucLgChamp;
  uint8_t ucIndSortie;
};

struct Entites {                 // 402
  uint8_t ucNiveauEntite;        // 0x7F: passed over by the level search
  uint16_t usIdEntite;
  uint8_t ucLgEntite;
  uint16_t usIdEntiteFin;
  uint8_t ucLgEntiteFin;
};

// ---- Reader messages and reader configuration ------------------------------------------------

struct LectMsgOut {              // 500
  uint8_t ucNumFonction;
  uint16_t usTailleMsg;
};

struct SuperGrpOutLect {         // 501
  uint8_t ucNumFonction;
  uint8_t ucNbGroupes;
  uint8_t ucNbOccMax;
  uint8_t ucInfoSuperGroupe;
  uint8_t ucIndPremierGroupe;    // derived from ucNbGroupes, on 8 bits (wraps past 255)
};

struct GrpOutLect {              // 502
  uint16_t usIdGroupe;
  uint8_t ucModeTraitement;
  uint8_t ucNbChamps;
  uint8_t ucIndPremierChamp;     // stored
};

struct ChampCfg {                // 503
  uint16_t usLgChamp;
  uint8_t ucTypeChamp;
  uint8_t ucNbSousChamps;
  uint8_t ucNbOccMaxChamp;
  uint16_t usInfoChamp;
  uint8_t ucIndPremierSousChamp; // stored
};

struct SsChampCfg {              // 504
  uint16_t usLgSousChamp;
  uint8_t ucTypeSousChamp;
};

struct LectChampLg {             // 505
  uint16_t usLgChamp;
  uint8_t ucTypeChamp;
};

struct EnteteLect {              // 510
  uint8_t ucNumFonction;
  uint8_t ucAppli;
  uint8_t ucFctUnit;
  uint8_t ucNatMsg;
  uint8_t ucCodeFct;
  uint8_t ucEnteteOctet5;
};

struct ChampInMsg {              // 511
  uint8_t ucNumFonction;
  uint16_t usIdGroupe;
  uint8_t ucNumChamp;
  uint8_t ucModeInsertion;
  uint8_t ucLgDansMsg;
  uint8_t ucFormat;
};

struct NomComposant {            // 520
  uint16_t usIdComposant;
  char* pcNomComposant;          // VSTR
};

struct ModeSecurisation {        // 530
  uint8_t cModeSecur;
  uint8_t ucValeurMode;
};

struct ConstChamp {              // 550 and 560
  uint8_t ucCle;
  uint8_t ucModeAjout;
  uint16_t usIdGroupeSource;
  uint8_t ucNumChampSource;
  uint8_t ucInfo;
  uint8_t ucDebut;
  uint8_t ucLongueur;
  char* pcValeur;                // VSTR; empty held as none
};

struct CERTIFMsg {               // 551 and 553
  uint8_t ucNumFonction;
  uint8_t cPartie;
  uint8_t ucTypeCertif;
  uint16_t usNbZones;
  uint16_t usIndPremiereZone;    // stored
};

struct CERTIFMsgInZones {        // 552
  uint8_t cTypeZone;
  char acTypeB2[2];
  uint16_t usPosition;
  uint16_t usLongueur;
  uint16_t usValeur;
  uint16_t usInfoZone;
};

struct CERTIFMsgOutZones {       // 554
  uint8_t cTypeZone;
  char acTypeB2[2];
  uint16_t usPosSource;
  uint16_t usLongueur;
  uint8_t cAjout;
  uint16_t usPosDestination;
};

struct GrpInSecurisation {       // 561
  uint16_t usChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint8_t ucChamp5;
};

struct LectCodCouv {             // 570
  char* pcCodCouvLect;           // VSTR
  char* pcCodCouvPdT;            // VSTR
};

struct LectChpProv {             // 575
  uint8_t ucChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
  uint16_t usChamp4;
};

// 580: one S8 per record (g_cTypeTraitPeriode); 590 and 595: one S16 per record.

// ---- Invoice translation ----------------------------------------------------------------------

struct TrdGrp {                  // 600
  uint16_t usIdGroupe;
  uint8_t ucSelecteurTrd;
  uint8_t ucTypeGroupeTrd;       // 1 = system group
  uint8_t ucChamp4;
  uint8_t ucNbAffectations;      // records of 605 from usIndPremiereAffectation
  uint16_t usIndPremiereAffectation;  // derived from ucNbAffectations
};

struct TrdTst {                  // 601
  char acTypeB2[2];
  uint16_t usIdGroupe;
  uint8_t ucChamp3;
  uint8_t ucChamp4;
  uint8_t ucChamp5;
  uint8_t ucChamp6;
  uint8_t ucNbConditions;        // records of 602 from usIndPremiereCondition
  uint16_t usIndPremiereCondition;  // derived from ucNbConditions
};

// 602 and 604: one U8 per record (g_aucTrdNumCond, g_aucTrdValElem).

struct TrdCond {                 // 603
  uint8_t ucPosChp;
  uint8_t ucLgChp;
  uint8_t ucNbVal;
  uint8_t ucPremOctet;
  uint8_t bTypeCond;
};

struct TrdAff {                  // 605
  uint8_t ucAff1;
  uint8_t ucAff2;
  char acAff3[2];
  uint8_t ucAff4;
  uint8_t ucAff5;
  uint8_t ucAff6;
};

// ---- Invoice ciphering ------------------------------------------------------------------------

struct FACTCHIFCles {            // 610
  uint8_t ucChamp1;
  uint8_t ucNumCle;
  uint16_t usNbTypeB2;           // records of 611 from usIndPremTypeB2
  uint8_t ucApplication;         // 3 = every invoice kind
  uint8_t ucChamp5;
  uint8_t ucChamp6;
  char* pcTexte1;                // VSTR
  char* pcTexte2;                // VSTR
  char* pcTexte3;                // VSTR
  uint16_t usChamp10;
  uint8_t ucChamp11;
  uint16_t usIndPremTypeB2;      // derived from usNbTypeB2
};

struct FACTCHIFTypeB2 {          // 611
  char IdTypeB2[2];
  uint8_t ucNbChpB2;             // records of 612 from usIndPremChpB2
  uint16_t usIndPremChpB2;       // derived from ucNbChpB2
};

struct FACTCHIFChpB2 {           // 612
  uint8_t ucPosPortion;
  uint8_t ucLgPortion;
};

struct CHIFFlag {                // 613 and 616
  uint8_t ucCode;
  uint8_t ucFlag;
};

struct CHIFCertMaj {             // 614 and 617
  uint16_t usCode;
  uint16_t usNbFicat;            // records of 615 / 618 from usIndPremFicat
  uint16_t usIndPremFicat;       // derived from usNbFicat
};

struct CHIFFicatMaj {            // 615 and 618
  uint8_t ucSelecteur1;
  uint8_t ucSelecteur2;
  uint8_t ucChamp3;
  char IdTypeB2[2];
  uint16_t usPos;
  uint16_t usLg;
  char Caracteres[2];
  uint16_t usPosMessage;
};

// ---- Components and fleet tracking ------------------------------------------------------------

struct IdxTypeComposant {        // 700
  uint16_t usTypeComposant;
  uint16_t usIdxTypeComposant;
  char* pcNomFichier;            // VSTR
  uint8_t ucComposantClef;
};

struct NomFichier {              // 701
  uint16_t usNumFichier;
  char* pcNomFichier;            // VSTR
};

struct GroupeTypeComposant {     // 702
  uint16_t usIdGroupe;
  uint16_t usNumChamp;
  uint16_t usChamp3;
  char* pcChamp4;                // VSTR
  uint16_t usNumInfo;
  uint16_t usChamp6;
  uint16_t usPasChamp;
  uint16_t usChampNbOcc;
  char* pcChamp9;                // VSTR
  uint8_t ucTexte;
  uint8_t ucChamp11;
  uint16_t usDebut;
  uint16_t usLongueur;
};

struct LecteurIniRelire {        // 703
  uint16_t usChamp1;
};

struct DelaiLot {                // 800 (tablebin.ssp)
  uint16_t usIdDelai;            // M16
  int8_t cCodeDelai;             // M8
  char* pcDelaiMin;              // MSTR
  char* pcDelaiMax;              // MSTR
};

struct CaracIdentifiant {        // 802 (tablebin.ssp)
  uint16_t usIdCarac;
  char* pcCarac;
};

struct SSPValeur {               // 803 (tablebin.ssp)
  uint16_t usIdValeur;
  char* pcValeur;
};

struct SSPSectionClef {          // 804 (tablebin.ssp)
  uint16_t usIdSectionClef;
  char* pcSectionClef;
};

struct TGrpLotFacture {          // 805 (tablebin.ssp)
  uint16_t usChamp1;
  uint16_t usIdGroupe;
};

struct TypeComposantExtract {    // 806 (tablebin.ssp)
  uint16_t usTypeComposant;
};

// ---- Masking and scripts ----------------------------------------------------------------------

struct TypeMasque {              // 900
  uint16_t usChamp1;
  uint16_t usCleSelection;
  char* pcOperations;            // VSTR
  uint16_t usNbConditions;
  uint16_t usIndPremiereCondition;  // stored
  uint16_t usNbTypesB2;
  uint16_t usIndPremierTypeB2;   // stored
  int8_t cTypeB2Marque;          // S8
  int8_t cComplementMarque;      // S8
  uint16_t usPositionMarque;
  uint8_t ucMarqueOption1;
  uint8_t ucMarqueOption2;
};

struct MasqueCondB2 {            // 901
  uint16_t usChamp1;
  int8_t cTypeB2;
  int8_t cComplement;
  uint16_t usPositionValeur;
  uint16_t usLongueurValeur;
  char* pcValeur;                // VSTR
};

struct MasqueTypeB2 {            // 902
  uint16_t usChamp1;
  int8_t cTypeB2;
  int8_t cComplement;
  uint16_t usNbChampsMasques;
  uint16_t usIndPremierChampMasque;  // stored
};

struct MasqueTypeChpB2 {         // 903
  uint16_t usPositionChamp;
  uint16_t usLongueurChamp;
  uint8_t cRemplissage;
};

struct ScriptAExecuter {         // 970
  uint16_t usNumFonction;
  char* pcNomScript;             // VSTR
  uint8_t ucTypeTraitement;      // 2 native step, 1 business script
};

// ---- Portable reader terminal invoices --------------------------------------------------------

struct OutChgFactTla {           // 950
  uint8_t ucChamp1;
  uint16_t usChamp2;
  uint16_t usChamp3;
  uint16_t usChamp4;
};

struct OutChgFactTlaChp {        // 951
  uint8_t ucChamp1;
  uint16_t usChamp2;
  uint16_t usChamp3;
  uint16_t usChamp4;
  uint16_t usChamp5;
  uint16_t usChamp6;
  uint16_t usChamp7;
};

struct OutChgFactTlaMaj {        // 952
  int16_t sChamp1;
  uint8_t ucChamp2;
  uint8_t ucChamp3;
};

struct OutChgFactTlaMsg {        // 953
  uint16_t usChamp1;
  uint16_t usChamp2;
  uint16_t usNbConst;
  uint16_t usIndPremiereConst;   // stored
};

struct OutChgFactTlaMsgConst {   // 954
  uint16_t usChamp1;
  int16_t sChamp2;
  uint16_t usLgConst;
};

struct OutChgFactTlaMsg131 {     // 955
  uint16_t usChamp1;
  uint16_t usChamp2;
  uint8_t ucChamp3;
};

struct OutChgFactTlaNox {        // 956
  int8_t cChamp1;
  int8_t cChamp2;
  uint16_t usChamp3;
  uint8_t ucChamp4;
  uint8_t ucChamp5;
  uint8_t ucChamp6;
  uint8_t ucChamp7;
  uint8_t ucChamp8;
};

struct OutChgFactTlaOut {        // 957
  uint8_t ucChamp1;
  int8_t cChamp2;
  int8_t cChamp3;
  uint16_t usChamp4;
  uint8_t ucChamp5;
};
