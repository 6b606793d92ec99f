// The exported entry points of the professional-family module: each runs the binding guard of the
// common services first and returns its failure unchanged; then the frame (initialisation with
// the common and family packages, versions, traces, counted zones, termination) or the
// computation answers.
#include <cstdlib>

#include "etat_familles.h"

#define STSR_EXPORTE __attribute__((visibility("default")))

namespace thelvane::tarif::familles {

namespace {

// The frame's parameters: the packages, their checks and the version files are this module's own
// (cadre_familles.cpp); the frame gives the binding, korum.ini, traces and the counted blocks.
const ParametresModule PARAMETRES = {
    CadreTarif::familles,
    "STSA8",
    0,
    5,
    "zuv",
    "repertoiretable",
    "tablesr.zuv",
    VERSION_MODULE,
    VERSION_PACKAGE_MINIMALE,
    nullptr,
    0,
    nullptr,
    0,
    36,
    37,
    "R",
    "Activation traces log4c dans les ZUV RIZID",
    STSA8_AllouerReAllouerZoneMem,
    LectureIni::lignes_epurees,
    "vSTSA8_LireIni",
};

}  // namespace

CadreModule& cadre() {
  static CadreModule c(PARAMETRES);
  return c;
}

EtatFamilles& etat() {
  static EtatFamilles e;
  return e;
}

uint16_t STSA8_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille) {
  return cadre().allouer_reallouer(zone, taille);
}

void* pvSTSA8_malloc(std::size_t taille) { return cadre().malloc_compte(taille); }

void vSTSA8_free(void* bloc) { cadre().free_compte(bloc); }

uint16_t usSTSA8_EncoderCrSI(uint16_t cr) { return cadre().transcrire(cr); }

}  // namespace thelvane::tarif::familles

using namespace thelvane::tarif;
using namespace thelvane::tarif::familles;

extern "C" {

STSR_EXPORTE uint16_t STSR_InitLIB(const char* pcCheminIni) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr
                 : sans_exception([&] { return usSTSA8_InitLIB(pcCheminIni); }, STSA8_ERR_INTERNE);
}

STSR_EXPORTE uint16_t STSR_TermLIB(void) {
  const uint16_t garde = cadre().garde();
  if (garde != 0) return garde;
  const uint16_t cr = usSTSA8_TermLIB();
  cadre().dechargement();
  return cr;
}

// Only the first argument is used.
STSR_EXPORTE uint16_t STSR_InitTrace(const char* pathConf, const char*, uint16_t, uint8_t) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().init_trace(pathConf);
}

STSR_EXPORTE uint16_t STSR_Tarification(char cMotifAppel, void* pvZDonneesEntree,
                                        int iTailleDonneesEntree, void** ppvZDonneesSortie,
                                        int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr
                 : sans_exception(
                       [&] {
                         return usSTSA8_Tarification(cMotifAppel, pvZDonneesEntree,
                                                     iTailleDonneesEntree, ppvZDonneesSortie,
                                                     piTailleDonneesSortie);
                       },
                       STSA8_ERR_INTERNE);
}

STSR_EXPORTE uint16_t STSR_Assistance(char cMotifAppel, uint16_t usPorteeAppel,
                                      void* pvZDonneesEntree, int iTailleDonneesEntree,
                                      void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr
                 : sans_exception(
                       [&] {
                         return usSTSA8_Assistance(cMotifAppel, usPorteeAppel, pvZDonneesEntree,
                                                   iTailleDonneesEntree, ppvZDonneesSortie,
                                                   piTailleDonneesSortie);
                       },
                       STSA8_ERR_INTERNE);
}

STSR_EXPORTE uint16_t STSR_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : usSTSA8_LireVersion(ppvZDonneesSortie, piTailleDonneesSortie);
}

STSR_EXPORTE uint16_t STSR_AllouerZoneMem(void** ppvZone, int iTaille) {
  const uint16_t cr = cadre().garde();
  return cr != 0 ? cr : cadre().allouer_zone_mem(ppvZone, iTaille);
}

STSR_EXPORTE uint16_t STSR_LibererZoneMem(void* pvZone) {
  const uint16_t cr = cadre().garde();
  if (cr == 0) cadre().liberer_zone_mem(pvZone);
  return cr;
}

STSR_EXPORTE void STSR_set_dllPath(const char* pcDossier) {
  cadre().liaison().fixer_dossier(pcDossier);
}

// Unload hook: the common services are unbound, so that a later load binds afresh.
static void STSA8_on_close(void) { cadre().dechargement(); }

// Load hook: the folder that holds the module's bundle, found from the module's own code.
__attribute__((constructor)) static void STSA8_on_load(void) {
  cadre().liaison().trouver_dossier(reinterpret_cast<const void*>(&STSA8_on_load));
  std::atexit(STSA8_on_close);
}

}  // extern "C"
