// The exported entry points of the provident-institution module: each runs the binding guard of the
// common services first and returns its failure unchanged; then the frame (initialisation,
// versions, traces, counted zones, termination) or the computation answers.
#include <cstdlib>

#include "etat_prevoyance.h"

// Makes the symbol visible to callers even if the library is built with hidden visibility by
// default.
#define ZUV8_EXPORTE __attribute__((visibility("default")))

namespace thelvane::tarif::prevoyance {

namespace {

// The table counts in PARAMETRES are taken from these arrays with std::size, so a name added here
// needs no other change.
const char* const TABLES_REQUISES[] = {"T1A", "TD8"};
const char* const TABLES_PRECHARGEES[] = {"T0", "T1A", "T2", "TD8"};

// The values are matched to the structure's members by position. Neighbours of the same type, such
// as the two table lists or the numbers 30 and 31, could be swapped without a compile error.
const ParametresModule PARAMETRES = {
    CadreTarif::prevoyance,
    "ZUV8",
    1,
    3,
    "zuv",
    "repertoiretable",
    "tables8.zuv",
    VERSION_MODULE,
    0x010A,
    TABLES_REQUISES,
    std::size(TABLES_REQUISES),
    TABLES_PRECHARGEES,
    std::size(TABLES_PRECHARGEES),
    30,
    31,
    "8",
    "Activation traces log4c dans les ZUV CCTIP",
    usZUV8_AllouerReAllouerZoneMem,
    LectureIni::lignes_brutes,
    "ZUV8_LireIni",
    VarianteCadre::prevoyance,
};

}  // namespace

// The module's single frame, built on the first call and shared by the entry points, the
// allocators and the load hooks.
CadreModule& cadre() {
  static CadreModule c(PARAMETRES);
  return c;
}

// A plain function, so that PARAMETRES can hold its address while the work goes to the frame.
uint16_t usZUV8_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille) {
  return cadre().allouer_reallouer(zone, taille);
}

// Blocks taken here are counted by the frame and must go back through vZUV8_free, not free, or the
// count no longer returns to zero.
void* pvZUV8_malloc(std::size_t taille) { return cadre().malloc_compte(taille); }

void vZUV8_free(void* bloc) { cadre().free_compte(bloc); }

uint16_t usZUV8_TranscrireCRSI(uint16_t cr) { return cadre().transcrire(cr); }

}  // namespace thelvane::tarif::prevoyance

using namespace thelvane::tarif;
using namespace thelvane::tarif::prevoyance;

extern "C" {

ZUV8_EXPORTE uint16_t ZUV8_InitLIB(const char* pcCheminIni) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().init_lib(pcCheminIni);
}

ZUV8_EXPORTE uint16_t ZUV8_TermLIB(void) {
  // The guard is kept apart from the result: on its failure nothing is terminated or unbound.
  const uint16_t garde = cadre().garde();
  if (garde != 0) return garde;
  const uint16_t cr = cadre().term_lib();
  // Unbinding comes after term_lib, whose status is already saved, and takes place even when that
  // status is an error.
  cadre().dechargement();
  return cr;
}

// Only the first argument is used.
ZUV8_EXPORTE uint16_t ZUV8_InitTrace(const char* pathConf, const char*, uint16_t, uint8_t) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().init_trace(pathConf);
}

// Tariff call: same computation as ZUV8_Assistance, with a scope of 0 and a last argument of 0
// instead of 1.
ZUV8_EXPORTE uint16_t ZUV8_Tarification(char cMotifAppel, void* pvZDonneesEntree,
                                        int iTailleDonneesEntree, void** ppvZDonneesSortie,
                                        int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  // The callers use a C interface, which a C++ exception must not cross; one thrown by the
  // computation is turned into ZUV8_ERR_INTERNE.
  return cr != 0 ? cr
                 : sans_exception(
                       [&] {
                         return usZUV8_Tarification(cMotifAppel, 0, pvZDonneesEntree,
                                                    iTailleDonneesEntree, ppvZDonneesSortie,
                                                    piTailleDonneesSortie, 0);
                       },
                       ZUV8_ERR_INTERNE);
}

ZUV8_EXPORTE uint16_t ZUV8_Assistance(char cMotifAppel, uint16_t usPorteeAppel,
                                      void* pvZDonneesEntree, int iTailleDonneesEntree,
                                      void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr
                 : sans_exception(
                       [&] {
                         return usZUV8_Tarification(cMotifAppel, usPorteeAppel, pvZDonneesEntree,
                                                    iTailleDonneesEntree, ppvZDonneesSortie,
                                                    piTailleDonneesSortie, 1);
                       },
                       ZUV8_ERR_INTERNE);
}

// On success the caller holds the zone and gives it back with ZUV8_LibererZoneMem.
ZUV8_EXPORTE uint16_t ZUV8_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().lire_version(ppvZDonneesSortie, piTailleDonneesSortie);
}

ZUV8_EXPORTE uint16_t ZUV8_AllouerZoneMem(void** ppvZone, int iTaille) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().allouer_zone_mem(ppvZone, iTaille);
}

// The zone is released only when the guard passes; otherwise it stays allocated and the guard's
// status says so.
ZUV8_EXPORTE uint16_t ZUV8_LibererZoneMem(void* pvZone) {
  const uint16_t cr = cadre().garde();
  if (cr == 0) cadre().liberer_zone_mem(pvZone);
  return cr;
}

// Runs no guard, so that the folder can be set before the common services are bound.
ZUV8_EXPORTE void ZUV8_set_dllPath(const char* pcDossier) {
  cadre().liaison().fixer_dossier(pcDossier);
}

// Unload hook: the common services are unbound, so that a later load binds afresh.
static void ZUV8_on_close(void) { cadre().dechargement(); }

// Load hook: the folder that holds the module's bundle, found from the module's own code.
__attribute__((constructor)) static void ZUV8_on_load(void) {
  // The address of this very function tells which loaded library the code belongs to. The call
  // also builds the frame if nothing has yet.
  cadre().liaison().trouver_dossier(reinterpret_cast<const void*>(&ZUV8_on_load));
  // Registered after the frame is built: exit handlers and static destructors run in reverse
  // order, so the hook still finds a live frame.
  std::atexit(ZUV8_on_close);
}

}  // extern "C"
