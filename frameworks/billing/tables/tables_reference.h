/*
 * Turns two row lists into global arrays, record counts and load/release functions, then gives
 * access to them by table id. An id is looked up to find a TableFichier or TableMemoire entry, and
 * the entry's function pointers lead to the pair that fills or empties that table's globals. Those
 * globals are the state shared by the pairs and by visiter_table, which hands the loaded records
 * field by field to a VisiteurTable. The order of use is therefore Init, then reading or walking,
 * then Suppr; after Suppr, pointers into the records are no longer usable.
 */
#pragma once
// The reference tables of kobosx: one module-global array of records (enregistrements.h) and one
// 16-bit record count per table, a null array meaning "not loaded" (count 0). Each table has its
// pair usGTInit<Name> (allocate, read the records, compute the derived indexes) and
// usGTSuppr<Name> (free the array and the texts its records own).
//
// The tables are listed once, below, as (id, Init name, Suppr name, record type, array, count,
// rules); the declarations, the definitions, the pairs and the loader's dispatch are all made
// from that one list, so a table cannot be declared without its pair nor its pair without its
// place in the loader.
//
//   Init of a table of tablebin.kob  (file number, declared data size, record count) -> status
//   Init of a table of tablebin.ssp  (data, data size, record count) -> status
//   Suppr                            () -> 0 released, 1 nothing was loaded
//
// Rules of a table (the loading steps they change are told in tables_reference.cpp):
//   RT_FICHIER_110  the B2-formatting, control, cipher and entity family: a declared data size
//                   other than 0 turns success into 0xF640
//   RT_LIBERER      the Init releases what the table holds first, through its Suppr
//   RT_VIDE_NUL     an empty text is held as none (a null pointer)
//   RT_SUPPR_0      the Suppr answers 0 even when nothing was loaded
#include <cstdint>

#include "enregistrements.h"

// Each rule is one bit, so a row can combine several with |: RT_FICHIER_110 | RT_LIBERER is 3,
// RT_LIBERER | RT_VIDE_NUL is 6 and RT_FICHIER_110 | RT_SUPPR_0 is 9. A new rule has to take the
// next free bit, 16, or it would read as a mix of existing ones. With the fixed type unsigned, the
// result of | stays an unsigned value.
enum : unsigned {
  // Having no bit, it cannot be detected with &: regles & RT_AUCUNE is 0 for every row. Only a
  // comparison with 0 tells that a row has no rule.
  RT_AUCUNE = 0,
  // The rule follows the row, not the range of ids: 293 and 296 carry it while 294 and 295 between
  // them do not. For a row that has it, the caller passes 0 as ulTailleData to obtain a success
  // status. No table of tablebin.ssp uses it.
  RT_FICHIER_110 = 1,
  // Because the release comes before the new load, pointers kept into the earlier array or its
  // texts end with the call to Init. A row without this bit gets no such release from its Init, so
  // reloading it means calling its Suppr first.
  RT_LIBERER = 2,
  // Carried by tables 301, 550 and 560, each time together with RT_LIBERER. Code that reads a text
  // of these tables tests the pointer before using it, since null is an ordinary value there and
  // means an empty text.
  RT_VIDE_NUL = 4,
  // Table 614 is the one row with this bit. For it the answer of Suppr does not tell whether
  // records were held; only the array pointer, tested before the call, can tell that.
  RT_SUPPR_0 = 8,
};

// The 107 tables of tablebin.kob, in id order.
#define KOB_TABLES_FICHIER(X)                                                                    \
  X(100, ComGrp, ComGrp, ComGrp, g_stComGrp, g_usNbComGrp, RT_AUCUNE)                            \
  X(101, ComChpGrp, ComChpGrp, ComChpGrp, g_stComChpGrp, g_usNbComChpGrp, RT_AUCUNE)             \
  X(102, ComGrpNonTrt, ComGrpNonTrt, ComGrpNonTrt, g_stComGrpNonTrt, g_usNbComGrpNonTrt,         \
    RT_AUCUNE)                                                                                   \
  X(200, ComLgValElem, ComLgValElem, ComLgValElem, g_stComLgValElem, g_usNbComLgValElem,         \
    RT_AUCUNE)                                                                                   \
  X(201, ComValElem, ComValElem, int8_t, g_cComValElem, g_usNbComValElem, RT_AUCUNE)             \
  X(210, MefDefTypeB2, MefDefTypeB2, MefDefTypeB2, g_stMefDefTypeB2, g_usNbMefDefTypeB2,         \
    RT_FICHIER_110)                                                                              \
  X(211, MefDefChpB2, MefDefChpB2, MefDefChpB2, g_stMefDefChpB2, g_usNbMefDefChpB2,              \
    RT_FICHIER_110)                                                                              \
  X(212, MefDefValChpB2, MefDefValChpB2, ValChpB2, g_stMefDefValChpB2, g_usNbMefDefValChpB2,     \
    RT_FICHIER_110)                                                                              \
  X(213, MefDefChpB2Cond, MefDefChpB2Cond, MefDefChpB2Cond, g_stMefDefChpB2Cond,                 \
    g_usNbMefDefChpB2Cond, RT_FICHIER_110 | RT_LIBERER)                                          \
  X(220, Specialite, Specialite, Specialite, g_stSpecialite, g_usNbSpecialite, RT_FICHIER_110)   \
  X(230, CtlEgChpRef, CtlEgChpRef, CtlEgChpRef, g_stCtlEgChpRef, g_usNbCtlEgChpRef,              \
    RT_FICHIER_110)                                                                              \
  X(231, CtlEgChpVerif, CtlEgChpVerif, CtlEgChpVerif, g_stCtlEgChpVerif, g_usNbCtlEgChpVerif,    \
    RT_FICHIER_110)                                                                              \
  X(240, CtlFamillePS, CtlFamillePS, CtlFamillePS, g_stCtlFamillePS, g_usNbCtlFamillePS,         \
    RT_FICHIER_110)                                                                              \
  X(241, CtlHyperGrp, CtlHyperGrp, CtlHyperGrp, g_stCtlHyperGrp, g_usNbCtlHyperGrp,              \
    RT_FICHIER_110)                                                                              \
  X(242, CtlSuperGrp, CtlSuperGrp, CtlSuperGrp, g_stCtlSuperGrp, g_usNbCtlSuperGrp,              \
    RT_FICHIER_110)                                                                              \
  X(243, CtlGrp, CtlGrp, CtlGrp, g_stCtlGrp, g_usNbCtlGrp, RT_FICHIER_110)                       \
  X(244, CtlGrpExcl, CtlGrpExcl, CtlGrpExcl, g_stCtlGrpExcl, g_usNbCtlGrpExcl, RT_FICHIER_110)   \
  X(245, CtlGrpObl, CtlGrpObl, uint16_t, g_usCtlGrpObl, g_usNbCtlGrpObl, RT_FICHIER_110)         \
  X(250, CtlCIZGrp, CtlCIZGrp, CtlCIZGrp, g_stCtlCIZGrp, g_usNbCtlCIZGrp, RT_FICHIER_110)        \
  X(251, CtlCIZChp, CtlCIZChp, CtlCIZChp, g_stCtlCIZChp, g_usNbCtlCIZChp, RT_FICHIER_110)        \
  X(252, CtlCIZValChp, CtlCIZValChp, CtlCIZValChp, g_stCtlCIZValChp, g_usNbCtlCIZValChp,         \
    RT_FICHIER_110)                                                                              \
  X(253, CtlCIZGrpCtl, CtlCIZGrpCtl, CtlCIZGrpCtl, g_stCtlCIZGrpCtl, g_usNbCtlCIZGrpCtl,         \
    RT_FICHIER_110)                                                                              \
  X(254, CtlCIZChpObl, CtlCIZChpObl, CtlCIZChpObl, g_stCtlCIZChpObl, g_usNbCtlCIZChpObl,         \
    RT_FICHIER_110)                                                                              \
  X(256, CtlGrpIncomp, CtlGrpIncomp, CtlGrpIncomp, g_stCtlGrpIncomp, g_usNbCtlGrpIncomp,         \
    RT_FICHIER_110 | RT_LIBERER)                                                                 \
  X(257, CtlGrpDetObl, CtlGrpDetObl, CtlGrpDetObl, g_stCtlGrpDetObl, g_usNbCtlGrpDetObl,         \
    RT_FICHIER_110)                                                                              \
  X(258, CtlCIZGrpValCond, CtlCIZGrpValCond, CtlCIZGrpValCond, g_stCtlCIZGrpValCond,             \
    g_usNbCtlCIZGrpValCond, RT_FICHIER_110 | RT_LIBERER)                                         \
  X(259, CtlCIZChpCond, CtlCIZChpCond, CtlCIZChpCond, g_stCtlCIZChpCond, g_usNbCtlCIZChpCond,    \
    RT_FICHIER_110 | RT_LIBERER)                                                                 \
  X(260, MefResteB2, MefResteB2, MefResteB2, g_stMefResteB2, g_usNbResteB2, RT_FICHIER_110)      \
  X(261, MefResteChpB2, MefResteChpB2, MefResteChpB2, g_stMefResteChpB2, g_usNbResteChpB2,       \
    RT_FICHIER_110)                                                                              \
  X(262, ChpB2MajSecur, ChpB2MajSecur, ChpB2MajSecur, g_stChpB2MajSecur, g_usNbChpB2MajSecur,    \
    RT_FICHIER_110)                                                                              \
  X(270, MefMCChpGrp, MefMCChpGrp, MefMCChpGrp, g_stMefMCChpGrp, g_usNbMCChpGrp, RT_FICHIER_110) \
  X(271, MefMCVal1Chp, MefMCVal1Chp, MefMCVal1Chp, g_stMefMCVal1Chp, g_usNbMefMCVal1Chp,         \
    RT_FICHIER_110)                                                                              \
  X(272, MefMCVal2Chp, MefMCVal2Chp, MefMCVal2Chp, g_stMefMCVal2Chp, g_usNbMefMCVal2Chp,         \
    RT_FICHIER_110)                                                                              \
  X(273, MefMCValChpB2, MefMCValChpB2, MefMCValChpB2, g_stMefMCValChpB2, g_usNbMefMCValChpB2,    \
    RT_FICHIER_110)                                                                              \
  X(280, MefChpActeDet, MefChpActeDet, MefChpActeDet, g_stMefChpActeDet, g_usNbChpActeDet,       \
    RT_FICHIER_110)                                                                              \
  X(290, MefCRL1, MefCRL1, MefCRL1, g_stMefCRL1, g_usNbMefCRL1, RT_FICHIER_110)                  \
  X(291, MefCRL1Val, MefCRL1Val, uint8_t, g_ucMefCRL1Val, g_usNbMefCRL1Val, RT_FICHIER_110)      \
  X(292, MefCRL2, MefCRL2, MefCRL2, g_stMefCRL2, g_usNbMefCRL2, RT_FICHIER_110)                  \
  X(293, MefCRL2Val, MefCRL2Val, ValChpB2, g_stMefCRL2Val, g_usNbMefCRL2Val, RT_FICHIER_110)     \
  X(294, TypesB2ACreer, TypesB2ACreer, TypesB2ACreer, g_stTypesB2ACreer, g_usNbTypesB2ACreer,    \
    RT_AUCUNE)                                                                                   \
  X(295, FamPSTypeB2, FamPSTypeB2, FamPSTypeB2, g_stFamPSTypeB2, g_usNbFamPSTypeB2, RT_AUCUNE)   \
  X(296, CtlCIZGrpChpObl, CtlCIZGrpChpObl, CtlCIZGrpChpObl, g_stCtlCIZGrpChpObl,                 \
    g_usNbCtlCIZGrpChpObl, RT_FICHIER_110)                                                       \
  X(300, ConstGrpOut, ConstGrpOut, ConstGrpOut, g_stConstGrpOut, g_usNbPosteTabGroupOut,         \
    RT_AUCUNE)                                                                                   \
  X(301, ParamApp, ParamApp, ParamApp, g_stParamApp, g_usNbPosteTabParam,                        \
    RT_LIBERER | RT_VIDE_NUL)                                                                    \
  X(310, DefChampCalc, DefChampCalc, DefChampCalc, g_stDefChampCalc, g_usNbPosteTabCalcul,       \
    RT_AUCUNE)                                                                                   \
  X(311, DefChampCRL, DefChampCRL, DefChampCRL, g_stDefChampCRL, g_usNbPosteTabCRL, RT_AUCUNE)   \
  X(312, DefCertifLot, DefCertifLot, DefCertifLot, g_stDefCertifLot, g_usNbPosteCertifLot,       \
    RT_AUCUNE)                                                                                   \
  X(320, RegDest, RegDest, RegDest, g_stRegDest, g_usNbPosteTabTypeDest, RT_FICHIER_110)         \
  X(321, ControleCRF, ControleCRF, ControleCRF, g_stControleCRF, g_usNbPosteTabCtrlCRF,          \
    RT_FICHIER_110 | RT_LIBERER)                                                                 \
  X(322, ControleCRFDRE, ControleCRFDRE, ControleCRF, g_stControleCRFDRE,                        \
    g_usNbPosteTabCtrlCRFDRE, RT_FICHIER_110 | RT_LIBERER)                                       \
  X(400, CompoEntite, CompoEntite, CompoEntite, g_stCompoEntite, g_usNbCompoEntite,              \
    RT_FICHIER_110)                                                                              \
  X(401, ChampEntite, ChampEntite, ChampEntite, g_stChampEntite, g_usNbChampEntite,              \
    RT_FICHIER_110)                                                                              \
  X(402, Entites, Entites, Entites, g_stEntites, g_usNbEntites, RT_FICHIER_110)                  \
  X(500, LectMsgOut, LectMsgOut, LectMsgOut, g_stLectMsgOut, g_usNbPosteTabLectMsgOut,           \
    RT_AUCUNE)                                                                                   \
  X(501, SuperGrpOutLect, SuperGrpOutLect, SuperGrpOutLect, g_stSuperGrpOutLect,                 \
    g_usNbPosteTabSuperGrpOutLect, RT_AUCUNE)                                                    \
  X(502, GrpOutLect, GrpOutLect, GrpOutLect, g_stGrpOutLect, g_usNbPosteTabGrpOutLect,           \
    RT_AUCUNE)                                                                                   \
  X(503, ChampCfg, ChampCfg, ChampCfg, g_stChampCfg, g_usNbPosteTabChampCfg, RT_AUCUNE)          \
  X(504, SsChampCfg, SsChampCfg, SsChampCfg, g_stSsChampCfg, g_usNbPosteTabSsChampCfg,           \
    RT_AUCUNE)                                                                                   \
  X(505, LectChampLg, LectChampLg, LectChampLg, g_stLectChampLg, g_usNbPosteTabLectChampLg,      \
    RT_AUCUNE)                                                                                   \
  X(510, EnteteLect, EnteteLect, EnteteLect, g_stEnteteLect, g_usNbPosteTabEnteteLect,           \
    RT_AUCUNE)                                                                                   \
  X(511, ChampInMsg, ChampInMsg, ChampInMsg, g_stChampInMsg, g_usNbPosteTabChampInMsg,           \
    RT_AUCUNE)                                                                                   \
  X(520, Table520, Table520, NomComposant, g_stNomComposant, g_usNbPosteTab520, RT_LIBERER)      \
  X(530, ModeSecurisation, ModeSecurisation, ModeSecurisation, g_stModeSecurisation,             \
    g_usNbModeSecur, RT_AUCUNE)                                                                  \
  X(550, ConstChampDechargement, ConstChampDechargement, ConstChamp,                             \
    g_stConstChampDechargement, g_usNbPosteTabConstChampDechg, RT_LIBERER | RT_VIDE_NUL)         \
  X(551, CERTIFMsgIn, CERTIFInMsg, CERTIFMsg, g_stCERTIFInMsg, g_usNbCERTIFInMsg, RT_AUCUNE)     \
  X(552, CERTIFMsgInZones, CERTIFInMsgZones, CERTIFMsgInZones, g_stCERTIFInMsgZones,             \
    g_usNbCERTIFInMsgZones, RT_AUCUNE)                                                           \
  X(553, CERTIFMsgOut, CERTIFOutMsg, CERTIFMsg, g_stCERTIFOutMsg, g_usNbCERTIFOutMsg, RT_AUCUNE) \
  X(554, CERTIFMsgOutZones, CERTIFOutMsgZones, CERTIFMsgOutZones, g_stCERTIFOutMsgZones,         \
    g_usNbCERTIFOutMsgZones, RT_AUCUNE)                                                          \
  X(560, ConstChampSecurisation, ConstChampSecurisation, ConstChamp,                             \
    g_stConstChampSecurisation, g_usNbPosteTabConstChampSecur, RT_LIBERER | RT_VIDE_NUL)         \
  X(561, GrpInSecurisation, GrpInSecurisation, GrpInSecurisation, g_stGrpInSecurisation,         \
    g_usNbGrpInSecur, RT_AUCUNE)                                                                 \
  X(570, LectCodCouv, LectCodeCouverture, LectCodCouv, g_stLectCodeCouverture,                   \
    g_usNbPosteTabLectCodeCouverture, RT_LIBERER)                                                \
  X(575, LectChpProv, LectChpProv, LectChpProv, g_stLectChpProv, g_usNbPosteTabLectChpProv,      \
    RT_AUCUNE)                                                                                   \
  X(580, TypeTraitPeriode, TypeTraitPeriode, int8_t, g_cTypeTraitPeriode,                        \
    g_usNbTypeTraitPeriode, RT_AUCUNE)                                                           \
  X(590, DroitGroupeExclusif, DroitGroupeExclusif, int16_t, g_usDroitGroupeExclusif,             \
    g_usNbDroitGroupeExclusif, RT_AUCUNE)                                                        \
  X(595, DroitGroupeBenef, DroitGroupeBenef, int16_t, g_usDroitGroupeBenef,                      \
    g_usNbDroitGroupeBenef, RT_AUCUNE)                                                           \
  X(600, TrdGrp, TrdGrp, TrdGrp, g_stTrdGrp, g_usNbTrdGrp, RT_AUCUNE)                            \
  X(601, TrdTst, TrdTst, TrdTst, g_stTrdTst, g_usNbTrdTst, RT_AUCUNE)                            \
  X(602, TrdNumCond, TrdNumCond, uint8_t, g_aucTrdNumCond, g_usNbTrdNumCond, RT_AUCUNE)          \
  X(603, TrdCond, TrdCond, TrdCond, g_stTrdCond, g_usNbTrdCond, RT_AUCUNE)                       \
  X(604, TrdValElem, TrdValElem, uint8_t, g_aucTrdValElem, g_usNbTrdValElem, RT_AUCUNE)          \
  X(605, TrdAff, TrdAff, TrdAff, g_stTrdAff, g_usNbTrdAff, RT_AUCUNE)                            \
  X(610, FACTCHIFCles, FACTCHIFCles, FACTCHIFCles, g_stFACTCHIFCles, g_usNbFACTCHIFCles,         \
    RT_FICHIER_110)                                                                              \
  X(611, FACTCHIFTypeB2, FACTCHIFTypeB2, FACTCHIFTypeB2, g_stFACTCHIFTypeB2,                     \
    g_usNbFACTCHIFTypeB2, RT_FICHIER_110)                                                        \
  X(612, FACTCHIFChpB2, FACTCHIFChpB2, FACTCHIFChpB2, g_stFACTCHIFChampB2, g_usNbFACTCHIFChpB2,  \
    RT_FICHIER_110)                                                                              \
  X(613, CHIFFlag, CHIFFlag, CHIFFlag, g_stCHIFFlag, g_usNbCHIFFlag, RT_FICHIER_110)             \
  X(614, CHIFCertMajTL, CHIFCertMajTL, CHIFCertMaj, g_stCHIFCertMajTL, g_usNbCHIFCertMajTL,      \
    RT_FICHIER_110 | RT_SUPPR_0)                                                                 \
  X(615, CHIFFicatMajTL, CHIFFicatMajTL, CHIFFicatMaj, g_stCHIFFicatMajTL, g_usNbCHIFFicatMajTL, \
    RT_FICHIER_110)                                                                              \
  X(616, CHIFFlagDefaut, CHIFFlagDefaut, CHIFFlag, g_stCHIFFlagDefaut, g_usNbCHIFFlagDefaut,     \
    RT_FICHIER_110)                                                                              \
  X(617, CHIFCertMajPCSC, CHIFCertMajPCSC, CHIFCertMaj, g_stCHIFCertMajPCSC,                     \
    g_usNbCHIFCertMajPCSC, RT_FICHIER_110)                                                       \
  X(618, CHIFFicatMajPCSC, CHIFFicatMajPCSC, CHIFFicatMaj, g_stCHIFFicatMajPCSC,                 \
    g_usNbCHIFFicatMajPCSC, RT_FICHIER_110)                                                      \
  X(700, idxTypeComposant, idxTypeComposant, IdxTypeComposant, g_stIdxTypeComposant,             \
    g_usNbPosteTabstIdxTypeComposant, RT_LIBERER)                                                \
  X(701, nomFichier, nomFichier, NomFichier, g_stNomFichier, g_usNbPosteTabstNomFichier,         \
    RT_LIBERER)                                                                                  \
  X(702, groupeTypeComposant, groupeTypeComposant, GroupeTypeComposant,                          \
    g_stGroupeTypeComposant, g_usNbPosteTabstGroupeTypeComposant, RT_LIBERER)                    \
  X(703, lecteurIniRelire, lecteurIniRelire, LecteurIniRelire, g_stLecteurIniRelire,             \
    g_usNbPosteTabstLecteurIniRelire, RT_LIBERER)                                                \
  X(900, typeMasque, typeMasque, TypeMasque, g_stTypeMasque, g_usNbPosteTabstTypeMasque,         \
    RT_LIBERER)                                                                                  \
  X(901, masqueCondB2, masqueCondB2, MasqueCondB2, g_stMasqueCondB2,                             \
    g_usNbPosteTabstMasqueCondB2, RT_LIBERER)                                                    \
  X(902, masqueTypeB2, masqueTypeB2, MasqueTypeB2, g_stMasqueTypeB2,                             \
    g_usNbPosteTabstMasqueTypeB2, RT_AUCUNE)                                                     \
  X(903, masqueTypeChpB2, masqueTypeChpB2, MasqueTypeChpB2, g_stMasqueTypeChpB2,                 \
    g_usNbPosteTabstMasqueTypeChpB2, RT_AUCUNE)                                                  \
  X(950, outChgFactTla, outChgFactTla, OutChgFactTla, g_stoutChgFactTla,                         \
    g_usNbPosteTabstoutChgFactTla, RT_AUCUNE)                                                    \
  X(951, outChgFactTlaChp, outChgFactTlaChp, OutChgFactTlaChp, g_stoutChgFactTlaChp,             \
    g_usNbPosteTabstoutChgFactTlaChp, RT_AUCUNE)                                                 \
  X(952, outChgFactTlaMaj, outChgFactTlaMaj, OutChgFactTlaMaj, g_stoutChgFactTlaMaj,             \
    g_usNbPosteTabstoutChgFactTlaMaj, RT_AUCUNE)                                                 \
  X(953, outChgFactTlaMsg, outChgFactTlaMsg, OutChgFactTlaMsg, g_stoutChgFactTlaMsg,             \
    g_usNbPosteTabstoutChgFactTlaMsg, RT_AUCUNE)                                                 \
  X(954, outChgFactTlaMsgConst, outChgFactTlaMsgConst, OutChgFactTlaMsgConst,                    \
    g_stoutChgFactTlaMsgConst, g_usNbPosteTabstoutChgFactTlaMsgConst, RT_AUCUNE)                 \
  X(955, outChgFactTlaMsg131, outChgFactTlaMsg131, OutChgFactTlaMsg131, g_stoutChgFactTlaMsg131, \
    g_usNbPosteTabstoutChgFactTlaMsg131, RT_AUCUNE)                                              \
  X(956, outChgFactTlaNox, outChgFactTlaNox, OutChgFactTlaNox, g_stoutChgFactTlaNox,             \
    g_usNbPosteTabstoutChgFactTlaNox, RT_AUCUNE)                                                 \
  X(957, outChgFactTlaOut, outChgFactTlaOut, OutChgFactTlaOut, g_stoutChgFactTlaOut,             \
    g_usNbPosteTabstoutChgFactTlaOut, RT_AUCUNE)                                                 \
  X(970, ScriptAExecuter, ScriptAExecuter, ScriptAExecuter, g_stScriptAExecuter,                 \
    g_usNbPosteTabstScriptAExecuter, RT_LIBERER)

// The six fleet-tracking tables of tablebin.ssp, loaded from memory blocks.
#define KOB_TABLES_SSP(X)                                                                        \
  X(800, delaiLot, delaiLot, DelaiLot, g_stDelaiLot, g_usNbPosteTabstDelaiLot, RT_LIBERER)       \
  X(802, caracIdentifiant, caracIdentifiant, CaracIdentifiant, g_stCaracIdentifiant,             \
    g_usNbPosteTabstCaracIdentifiant, RT_LIBERER)                                                \
  X(803, sspValeur, sspValeur, SSPValeur, g_stSSPValeur, g_usNbPosteTabstSSPValeur, RT_LIBERER)  \
  X(804, sspSectionClef, sspSectionClef, SSPSectionClef, g_stSSPSectionClef,                     \
    g_usNbPosteTabstSSPSectionClef, RT_LIBERER)                                                  \
  X(805, grpLotFacture, grpLotFacture, TGrpLotFacture, g_stTGrpLotFacture,                       \
    g_usNbPosteTabstTGrpLotFacture, RT_AUCUNE)                                                   \
  X(806, typeComposantExtract, typeComposantExtract, TypeComposantExtract,                       \
    g_stTypeComposantExtract, g_usNbPosteTabstTypeComposantExtract, RT_AUCUNE)

// The Init and Suppr names are separate columns because they can differ: row 551 gives
// usGTInitCERTIFMsgIn but usGTSupprCERTIFInMsg, and row 570 pairs usGTInitLectCodCouv with
// usGTSupprLectCodeCouverture. The record type is a column too, since it may be shared
// (ControleCRF for 321 and 322) or be a plain integer (uint16_t for 245). id and regles are not
// used here, but the macro must accept all seven arguments that each row passes.
#define KOB_DECLARER_TABLE_FICHIER(id, Init, Suppr, Enreg, tableau, nombre, regles)     \
  extern Enreg* tableau;                                                               \
  extern uint16_t nombre;                                                              \
  uint16_t usGTInit##Init(uint16_t usNumFichier, uint64_t ulTailleData, uint16_t usNombre); \
  uint16_t usGTSuppr##Suppr();
// Kept apart from the tablebin.kob macro because the Init takes a memory block instead of a file
// number. The block's size is a uint16_t here, against uint64_t for a file table, so a length
// above 65535 cannot be expressed and would be truncated on conversion.
#define KOB_DECLARER_TABLE_SSP(id, Init, Suppr, Enreg, tableau, nombre, regles)                   \
  extern Enreg* tableau;                                                                         \
  extern uint16_t nombre;                                                                        \
  uint16_t usGTInit##Init(const uint8_t* pucData, uint16_t usTailleData, uint16_t usNombre);     \
  uint16_t usGTSuppr##Suppr();
// Passing the macro's name as X applies it to every row; row 100, for instance, yields "extern
// ComGrp* g_stComGrp;", its uint16_t count g_usNbComGrp, usGTInitComGrp and usGTSupprComGrp. No
// semicolon follows, as each expansion ends with its own. This stands outside the namespace, so
// the arrays, counts and pairs have global names. Only the two helper macros are undefined
// afterwards: the lists remain available for further expansions with another X.
KOB_TABLES_FICHIER(KOB_DECLARER_TABLE_FICHIER)
KOB_TABLES_SSP(KOB_DECLARER_TABLE_SSP)
#undef KOB_DECLARER_TABLE_FICHIER
#undef KOB_DECLARER_TABLE_SSP

// Table 400 keeps the index of each entity's first field in table 401 beside its records: one
// value per record of g_stCompoEntite, allocated and freed with it.
extern uint16_t* g_usDYNChampEntite;

namespace kob::tables {

// Has to equal the number of rows in KOB_TABLES_FICHIER, and nothing derives it from the list, so
// adding or removing a row means changing it as well. In a braced initialisation of an array of
// this size, one row too many does not compile, but one too few does: the last entry would then
// have id 0 and null function pointers.
inline constexpr int NOMBRE_TABLES_KOB = 107;
// Same tie to KOB_TABLES_SSP: 800 and 802 to 806 make six, there being no row 801.
inline constexpr int NOMBRE_TABLES_SSP = 6;

using InitFichier = uint16_t (*)(uint16_t usNumFichier, uint64_t ulTailleData, uint16_t usNombre);
using InitMemoire = uint16_t (*)(const uint8_t* pucData, uint16_t usTailleData, uint16_t usNombre);
using Suppr = uint16_t (*)();

// A table of tablebin.kob as the loader dispatches it.
struct TableFichier {
  // The key of the search, not a position: ids have gaps, so 100 is at index 0, 200 at index 3 and
  // 970 at index 106. TABLES_KOB must not be indexed with an id.
  uint16_t id;
  // Every usGTInit of the tablebin.kob list has this exact signature, which lets the loader call
  // any of them through one pointer type without knowing the record type. The type of the records
  // appears only in the global array that the function fills.
  InitFichier init;
  // Taken from the row's own Suppr column, so that going through the entry gives the right partner
  // even where the two names differ. An answer of 1 means there was nothing to free and is not a
  // failed release.
  Suppr suppr;
};
// The 107 tables, in id order.
extern const TableFichier TABLES_KOB[NOMBRE_TABLES_KOB];
// The table of that id, or null.
const TableFichier* table_kob(uint16_t id);

struct TableMemoire {
  // No id occurs in both lists: tablebin.kob has none from 800 to 806. This is what allows
  // visiter_table to take a bare id without being told which list it belongs to; a new row in
  // either list has to keep the ids distinct.
  uint16_t id;
  // The different first parameter is why this structure is separate from TableFichier: the two
  // function pointer types are not interchangeable, and calling one through the other would be
  // undefined behaviour. The 16-bit size limit of the memory block applies here as well.
  InitMemoire init;
  // Takes no argument because the array and count it works on are the globals named in its row.
  // Its type is the same as in TableFichier, so releasing code can treat both kinds of table
  // alike.
  Suppr suppr;
};
// Follows the order of KOB_TABLES_SSP, with the same gap problem as above: index 0 holds 800 but
// index 1 holds 802, so an entry is found by its id and not by subtracting 800.
extern const TableMemoire TABLES_SSP[NOMBRE_TABLES_SSP];
// Searches the tablebin.ssp tables only, as table_kob does the tablebin.kob ones; an id such as
// 100 belongs to the other lookup. The result is tested for null before init or suppr is called
// through it.
const TableMemoire* table_ssp(uint16_t id);

// What a walk over the fields of a record sees: each stored field with its name and its place in
// the record, in file order, then the derived fields with the count each one sums.
class VisiteurChamps {
 public:
  // Lets a visitor held through a pointer to this base be deleted with its derived destructor.
  // visiter_table itself only borrows the visitor by reference.
  virtual ~VisiteurChamps() = default;
  // The value arrives as a non-const reference to the field itself, here and in the other
  // stored-field methods, so an assignment made by the visitor changes the loaded record and not a
  // copy. A visitor that only reads must leave v alone. nom serves to tell apart fields of the
  // same type within one record.
  virtual void u8(const char* nom, uint8_t& v) = 0;
  // Read as a signed byte; held unsigned because every reader compares and adds it so.
  virtual void s8(const char* nom, uint8_t& v) = 0;
  // The overload is chosen by the field's declared type, as a non-const reference to int8_t cannot
  // bind to a uint8_t. The same stored byte 0xFF is seen as -1 here and as 255 in the uint8_t
  // form, so a visitor that prints or compares signed bytes has to treat the two cases separately.
  virtual void s8(const char* nom, int8_t& v) = 0;
  // Covers 0 to 65535. An index computed from counts does not belong here but in derive, which
  // keeps stored values distinct from those worked out after reading.
  virtual void u16(const char* nom, uint16_t& v) = 0;
  // Signedness goes by the C++ type and not by the prefix of a name: the arrays of tables 590 and
  // 595 are int16_t although their names start with g_us. The bits 0xFFFF mean -1 here and 65535
  // in u16.
  virtual void s16(const char* nom, int16_t& v) = 0;
  // The widest integer a visitor can receive. A record field of another width or signedness would
  // need a new method here, and since the methods are pure virtual, every concrete visitor would
  // then have to implement it.
  virtual void s32(const char* nom, int32_t& v) = 0;
  // The array's length is part of the parameter type, so only a field of exactly two characters
  // fits. Both may be significant and no terminating zero is promised: handle exactly two
  // characters, and do not pass v to functions that expect a C string.
  virtual void fixe2(const char* nom, char (&v)[2]) = 0;
  // A reference to the pointer, so a visitor can replace the text as well as read it. The text
  // belongs to the record and is freed by the table's Suppr, so whatever pointer is left here is
  // the one that will be released. It can be null, notably for an empty text in a table with
  // RT_VIDE_NUL.
  virtual void texte(const char* nom, char*& v) = 0;
  // index is the running sum of the counts of the preceding records, and compte is this record's
  // own share. With a sum starting at 0, counts of 3, 0 and 2 give indexes 0, 3 and 3, and the
  // next one would be 5; a count of 0 thus leaves two records with the same index, and compte must
  // be read before following it. A visitor that recomputes the sums keeps them from one record to
  // the next, one per nom. The sum has to stay within 65535.
  virtual void derive(const char* nom, uint16_t& index, unsigned compte) = 0;
  // Same running sum held in one byte, so the counts before a record may not total more than 255:
  // a sum of 250 followed by a count of 10 would be stored as 4 instead of 260. compte is an
  // unsigned in both forms, which lets a visitor add in the wider type and check the range before
  // comparing with index.
  virtual void derive(const char* nom, uint8_t& index, unsigned compte) = 0;
};

// Walks the fields of every loaded record of the table of that id (tablebin.kob or tablebin.ssp)
// with the visitor, record after record; `debut` is called before each record with its index.
// Table 400's first-field indexes are visited as a derived field "usIndPremierChamp". False when
// the id names no table.
class VisiteurTable : public VisiteurChamps {
 public:
  // The place to reset what a visitor keeps per record, but not the running sums behind the
  // derived fields, which extend over the whole table. No call marks the end of a record: closing
  // work is done at the next debut and, for the last record, after visiter_table returns. A table
  // with no records produces no call at all.
  virtual void debut(uint16_t index) = 0;
};
// A known table that is not loaded has a count of 0, so its walk makes no call and still does not
// return false; the result tells an unknown id, such as 801, from a known one, not an empty table
// from a full one. During the walk the visitor must not call the Init or Suppr of that table, as
// this would free the array whose fields it is being given by reference.
bool visiter_table(uint16_t id, VisiteurTable& visiteur);

}  // namespace kob::tables
