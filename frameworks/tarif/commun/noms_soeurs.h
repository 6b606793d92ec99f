#pragma once
// The names each tariff framework binds in its siblings, in table order, as X-macro lists
// (X(name)). One list per sibling table; the modules' eight entry points differ only by prefix.

// sessionosx, bound by the front.
#define ZUV_NOMS_SGD(X) X(SGD_EcrireZoneOut) X(SGD_LireZoneIn)

// kobcommonosx as the front binds it (19 names).
#define ZUV_NOMS_SMC_FRONT(X)                                                                \
  X(MC_Liberer) X(MC_usCreerZoneMemoire) X(MC_pucLireBuffer) X(MC_usLibererZoneMemoire)      \
  X(MC_Allouer) X(MC_ulLireChaineKorum) X(MC_usInitialiserFichierBinaire)                    \
  X(MC_usEcrireVersionComposant) X(MC_lLireLongKorum) X(MC_bEstNumerique)                    \
  X(MC_usLibererFichierBinaire) X(MC_usInitialiserZoneMemoire) X(MC_ulConvertirValeurKorum)  \
  X(MC_usInitLIB) X(MC_usTermLIB) X(MC_usActiverTrace) X(MC_TraceEcrire) X(MC_ArretTraces)   \
  X(MC_usSetFichierKorum)

// kobcommonosx as the mutual-insurer module binds it (20 names).
#define ZUV_NOMS_SMC_MUTUELLE(X)                                                              \
  X(MC_Liberer) X(MC_usCreerZoneMemoire) X(MC_pucLireBuffer) X(MC_usLibererZoneMemoire)      \
  X(MC_Allouer) X(MC_usSetFichierKorum) X(MC_ulLireChaineKorum)                              \
  X(MC_usInitialiserFichierBinaire) X(MC_usEcrireVersionComposant) X(MC_lLireLongKorum)      \
  X(MC_bEstNumerique) X(MC_usLibererFichierBinaire) X(MC_usInitialiserZoneMemoire)           \
  X(MC_ulConvertirValeurKorum) X(MC_usInitLIB) X(MC_usTermLIB) X(MC_usActiverTrace)          \
  X(MC_TraceEcrire) X(MC_TraceEcrireUnformated) X(MC_ArretTraces)

// kobcommonosx as the universal-coverage, insurance-company, provident-institution and
// professional-family modules bind it (6 names).
#define ZUV_NOMS_SMC_MODULE(X)                                                             \
  X(MC_ulConvertirValeurKorum) X(MC_usEcrireVersionComposant) X(MC_usActiverTrace)         \
  X(MC_TraceEcrire) X(MC_ArretTraces) X(MC_usSetFichierKorum)

// kobscriptosx (7 names), bound by the front and the mutual-insurer module.
#define ZUV_NOMS_SMS(X)                                                                    \
  X(MS_usInitialiserZoneMemoire) X(MS_usInitialiserEnvironnement) X(MS_usChargerScriptCommun) \
  X(MS_usChargerScript) X(MS_usLibererEnvironnement) X(MS_usInitLIB) X(MS_usTermLIB)

// kobjsosx (12 names), bound by the front and the mutual-insurer module.
#define ZUV_NOMS_SJS(X)                                                                    \
  X(JS_DefineObject) X(JS_CallFunctionName) X(JS_DestroyScript) X(JS_DefineFunctions)      \
  X(JS_GetStringBytes) X(JS_ValueToString) X(JS_NewStringCopyZ) X(JS_PropertyStub)         \
  X(JS_EnumerateStub) X(JS_ResolveStub) X(JS_ConvertStub) X(JS_FinalizeStub)

// A tariff module's eight entry points under its prefix (STSU, ZUV4, ZUV8, STSM, STSR), bound by
// the front.
#define ZUV_NOMS_MODULE(X, P)                                                               \
  X(P##_AllouerZoneMem) X(P##_LireVersion) X(P##_LibererZoneMem) X(P##_InitTrace)           \
  X(P##_InitLIB) X(P##_TermLIB) X(P##_Tarification) X(P##_Assistance)
