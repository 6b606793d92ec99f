// The exported entry points of the insurance-company module: each runs the binding guard of the
// common services first and returns its failure unchanged; then the frame (initialisation,
// versions, traces, counted zones, termination) or the computation answers.
#include <cstdlib>

#include "etat_assureurs.h"

// Exposes the C entry points over one frame object shared by the whole process, and gives that
// frame the module's constants. A load hook records the module's folder, from which the common
// services are bound. Callers then initialise, send requests, release each returned zone and
// terminate. The tariff and assistance requests go on to the module's own computation, the other
// guarded calls to the frame.
#define ZUV4_EXPORTE __attribute__((visibility("default")))

namespace thelvane::tarif::assureurs {

namespace {

// The tests refuse a package where either table is absent or has no lines.
const char* const TABLES_REQUISES[] = {"T7A", "TD4"};
// TD4 is in both lists; T7A is required but not pre-loaded. A package without T8 is refused too,
// so a name added here becomes a condition of initialisation.
const char* const TABLES_PRECHARGEES[] = {"T1A", "T3", "T4", "T5A", "T6", "T8", "T9", "T14", "TD4"};

// Values are matched by position, so two numbers swapped would still compile. 32 and 33 name the
// version files 32.adm and 33.adm, and 0x0600 is the lowest package version accepted: 0599 is
// refused.
const ParametresModule PARAMETRES = {
    CadreTarif::assureurs,
    "ZUV4",
    2,
    2,
    "zuv",
    "repertoiretable",
    "tables4.zuv",
    VERSION_MODULE,
    0x0600,
    TABLES_REQUISES,
    std::size(TABLES_REQUISES),
    TABLES_PRECHARGEES,
    std::size(TABLES_PRECHARGEES),
    32,
    33,
    "4",
    "Activation traces log4c dans les ZUV ZODO",
    usZUV4_AllouerReAllouerZoneMem,
    LectureIni::lignes_epurees,
    "vSTSI_LireIni",
};

}  // namespace

// Built at the first call, normally the one made by the load hook.
CadreModule& cadre() {
  static CadreModule c(PARAMETRES);
  return c;
}

// Also handed to the frame through PARAMETRES, so it must keep that callback's signature.
uint16_t usZUV4_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille) {
  return cadre().allouer_reallouer(zone, taille);
}

void* pvZUV4_malloc(std::size_t taille) { return cadre().malloc_compte(taille); }

void vZUV4_free(void* bloc) { cadre().free_compte(bloc); }

uint16_t usZUV4_TranscrireCRSI(uint16_t cr) { return cadre().transcrire(cr); }

}  // namespace thelvane::tarif::assureurs

using namespace thelvane::tarif;
using namespace thelvane::tarif::assureurs;

extern "C" {

ZUV4_EXPORTE uint16_t ZUV4_InitLIB(const char* pcCheminIni) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().init_lib(pcCheminIni);
}

ZUV4_EXPORTE uint16_t ZUV4_TermLIB(void) {
  const uint16_t garde = cadre().garde();
  if (garde != 0) return garde;
  const uint16_t cr = cadre().term_lib();
  // Done whatever term_lib answered, so a call without initialisation unbinds too; the next guard
  // binds again.
  cadre().dechargement();
  return cr;
}

// Only the first argument is used.
ZUV4_EXPORTE uint16_t ZUV4_InitTrace(const char* pathConf, const char*, uint16_t, uint8_t) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().init_trace(pathConf);
}

ZUV4_EXPORTE uint16_t ZUV4_Tarification(char cMotifAppel, void* pvZDonneesEntree,
                                        int iTailleDonneesEntree, void** ppvZDonneesSortie,
                                        int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  // An exception must not cross the C boundary, hence the wrapper and its fallback status.
  return cr != 0
             ? cr
             : sans_exception(
                   [&] {
                     return usZUV4_Tarification(cMotifAppel, pvZDonneesEntree, iTailleDonneesEntree,
                                                ppvZDonneesSortie, piTailleDonneesSortie);
                   },
                   ZUV4_ERR_INTERNE);
}

ZUV4_EXPORTE uint16_t ZUV4_Assistance(char cMotifAppel, uint16_t usPorteeAppel,
                                      void* pvZDonneesEntree, int iTailleDonneesEntree,
                                      void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr
                 : sans_exception(
                       [&] {
                         return usZUV4_Assistance(cMotifAppel, usPorteeAppel, pvZDonneesEntree,
                                                  iTailleDonneesEntree, ppvZDonneesSortie,
                                                  piTailleDonneesSortie);
                       },
                       ZUV4_ERR_INTERNE);
}

ZUV4_EXPORTE uint16_t ZUV4_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().lire_version(ppvZDonneesSortie, piTailleDonneesSortie);
}

ZUV4_EXPORTE uint16_t ZUV4_AllouerZoneMem(void** ppvZone, int iTaille) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().allouer_zone_mem(ppvZone, iTaille);
}

ZUV4_EXPORTE uint16_t ZUV4_LibererZoneMem(void* pvZone) {
  const uint16_t cr = cadre().garde();
  if (cr == 0) cadre().liberer_zone_mem(pvZone);
  return cr;
}

// Runs no guard, because it sets the folder the guard's binding will search.
ZUV4_EXPORTE void ZUV4_set_dllPath(const char* pcDossier) {
  cadre().liaison().fixer_dossier(pcDossier);
}

// Unload hook: the common services are unbound, so that a later load binds afresh.
static void ZUV4_on_close(void) { cadre().dechargement(); }

// Load hook: the folder that holds the module's bundle, found from the module's own code.
__attribute__((constructor)) static void ZUV4_on_load(void) {
  cadre().liaison().trouver_dossier(reinterpret_cast<const void*>(&ZUV4_on_load));
  // Registered after the frame is built, so at exit the hook runs before the frame is destroyed.
  std::atexit(ZUV4_on_close);
}

}  // extern "C"
