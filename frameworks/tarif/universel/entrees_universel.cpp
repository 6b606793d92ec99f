// Entry points of the universal-coverage module: binding status first, initialisation with the
// package tablesu.zuv and its two tables, version zone, counted allocation, termination.
#include <dlfcn.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "trace_module.h"
#include "etat_universel.h"
#include "korum.h"
#include "statuts_tarif.h"
#include "trace_front.h"
#include "version_composant.h"

// Exports the module's C entry points and turns each call into work on two process-wide objects,
// etat() for the package, flags and counters and liaison() for the bound shared functions. Except
// for the folder, binding and unbinding calls, an entry point first asks for the binding status
// and stops if it is not 0. STSU_InitLIB must succeed, or return only a warning, before the
// version, pricing and assistance calls get past their checks, since they read the package it
// stored. Internal steps pass a status code along and skip what follows once it is an error.
// STSU_TermLIB releases the package and unbinds, after which initialisation can start again.
#define STSU_EXPORTE __attribute__((visibility("default")))

namespace thelvane::tarif::universel {

namespace {

// The bound function of kobcommonosx named `nom`, typed after its declaration.
#define SMC(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))

// Expected structure of the two tables: type letter and declared size of each column (the
// sizes of variable columns are not checked).
struct ColonneAttendue {
  char type;
  // Compared only for the fixed columns; the variable ones carry 0 here as a filler.
  uint32_t taille;
};
// Nine fixed columns, then eleven variable ones. The split must agree with the 9 and 11 given to
// verifier_structure, which indexes this array up to their sum.
const ColonneAttendue stGTableFormule[20] = {
    {'A', 3}, {'I', 4}, {'I', 4}, {'I', 4}, {'I', 4}, {'I', 4}, {'I', 4}, {'I', 4}, {'I', 4},
    {'E', 0}, {'E', 0}, {'E', 0}, {'E', 0}, {'E', 0}, {'E', 0}, {'E', 0}, {'E', 0}, {'E', 0},
    {'E', 0}, {'E', 0}};
const ColonneAttendue stGTableDiag[3] = {{'A', 4}, {'U', 1}, {'E', 0}};

// Used both by STSU_InitTrace and by the korum.ini key. The flag is raised before the first trace
// line because tracer drops everything while it is 0.
void demarrer_traces(const char* dossier) {
  if (auto activer = SMC(MC_usActiverTrace)) activer(CATEGORIE_TRACE, dossier);
  etat().bActivationTrace = 1;
  tracer(1, "ID modules : RIZID = %d, CCTIP = %d, ZODO = %d, FNMF = %d, CMUAMC = %d, INTRFACE = %d",
         0, 1, 2, 3, 4, 5);
  tracer(1, "STSU_InitTrace << OUT");
}

// A table's structure against the expected columns: 0, or 0xD641 / 0xD651.
uint16_t verifier_structure(const TableZuv& t, const ColonneAttendue* attendu, uint8_t fixes,
                            uint8_t variables) {
  tracer(2, "Verification structure %s en cours", t.nom);
  // The counts are settled before any column is read: this keeps the loop below inside t.types,
  // t.tailles and the expected array.
  if (t.colonnes_fixes != fixes || t.colonnes_variables != variables ||
      t.types.size() != std::size_t{fixes} + variables || t.tailles.size() != t.types.size())
    return STSU_ERR_FORMAT;
  tracer(2, "Nombre de colonnes correct");
  for (std::size_t i = 0; i < t.types.size(); ++i) {
    if (t.types[i] != attendu[i].type) return STSU_ERR_FORMAT;
    // With fixes = 9, column 0 of TFORM must be 'A' of size 3, while from column 9 on the type
    // alone decides.
    if (i < fixes && t.tailles[i] != attendu[i].taille) return STSU_ERR_FORMAT;
  }
  tracer(2, "Types et tailles corrects");
  // An empty table has its own code, given only once the structure is right.
  if (t.nombre_lignes == 0) return STSU_ERR_TABLE;
  tracer(2, "Nombre de lignes correct");
  return STSU_OK;
}

// Runs three checks in turn, versions, presence of both tables, then their columns, and keeps the
// first error. It never releases the package: on failure initialiser does.
uint16_t usSTSx_VerifierPackage(PackageZuv* p) {
  tracer(1, "usSTSx_VerifierPackage >> IN");
  uint16_t cr = STSU_OK;
  // Compatibility is checked both ways: the module must be recent enough for the package, and the
  // package for the module. The high byte is the major part, so plain integer comparison orders
  // versions, 0x0204 coming before 0x0205.
  if (p->version_minimale > VERSION_MODULE || p->version < VERSION_PACKAGE_MINIMALE)
    cr = STSU_ERR_VERSION;
  tracer(2,
         "Verification des versions terminee BinVersion=0x%04X BinVersionMinPkg=0x%04X "
         "PkgVersion=0x%04X PkgVersionMinAMC=0x%04X",
         VERSION_MODULE, VERSION_PACKAGE_MINIMALE, p->version, p->version_minimale);
  // Both tables must exist and hold at least one line. The lookup by name is needed because the
  // walk further down compares only the tables it meets and would not notice an absent one.
  for (const char* nom : {"TFORM", "TDIAGCOM"}) {
    if (cr != STSU_OK) break;
    uint8_t trouve = 0;
    uint32_t lignes = 0;
    const uint16_t c = usSTSSIpkg_ConsulterTable(nom, p, &trouve, &lignes);
    if (c != ZUV_OK)
      cr = transcrire(c);
    else if (!trouve || lignes == 0)
      cr = STSU_ERR_TABLE;
  }
  // Tables with other names are passed over, so a package may carry more than these two.
  for (const TableZuv* t = p->premiere; cr == STSU_OK && t != nullptr; t = t->suivante) {
    if (std::strcmp(t->nom, "TFORM") == 0)
      cr = verifier_structure(*t, stGTableFormule, 9, 11);
    else if (std::strcmp(t->nom, "TDIAGCOM") == 0)
      cr = verifier_structure(*t, stGTableDiag, 2, 1);
  }
  if (cr != STSU_OK) tracer(5, "ERREUR usSTSx_VerifierPackage usCr=0x%04X", cr);
  tracer(1, "usSTSx_VerifierPackage << OUT : usCr=0x%04X", cr);
  return cr;
}

// Component version files 38 (module) and 39 (package): the warning they leave.
uint16_t usSTSx_GenererADM(const char* travail, uint16_t version_package) {
  // The folder is only traced here; the writer is given the component number, the text and 4.
  // Whatever this returns becomes a warning and does not undo the initialisation.
  tracer(1, "usSTSx_GenererADM >> IN pcCheminADM=%s", travail);
  auto ecrire = SMC(MC_usEcrireVersionComposant);
  const uint16_t cr38 = ecrire(38, TEXTE_VERSION_MODULE, 4);
  tracer(2, "Ecriture 38.adm terminee usCr=0x%04X", cr38);
  uint16_t avert = STSU_OK;
  // STSU_ECHEC_ADM on file 38 still lets file 39 be tried; another code ends the work at once.
  if (cr38 != STSU_OK && cr38 != STSU_ECHEC_ADM) {
    avert = cr38;
  } else {
    char texte[8];
    // Each byte is written as two decimal digits, so 0x0106 gives "0106". Even two bytes of 255
    // need six characters, which fit in the buffer.
    std::snprintf(texte, sizeof texte, "%02u%02u", unsigned(version_package >> 8),
                  unsigned(version_package & 0xFF));
    const uint16_t cr39 = ecrire(39, texte, 4);
    tracer(2, "Ecriture 39.adm terminee usCr=0x%04X", cr39);
    // A different code from file 39 takes precedence over STSU_ECHEC_ADM from file 38.
    if (cr39 != STSU_OK && cr39 != STSU_ECHEC_ADM)
      avert = cr39;
    else if (cr38 == STSU_ECHEC_ADM || cr39 == STSU_ECHEC_ADM)
      avert = STSU_ECHEC_ADM;
  }
  if (avert != STSU_OK) tracer(3, "Warn usSTSx_GenererADM usCr=0x%04X", avert);
  tracer(1, "usSTSx_GenererADM << OUT : usCr=0x%04X", avert);
  return avert;
}

// Steps 2 to 11 of the initialisation: the error (0) and the warning.
uint16_t initialiser(const char* chemin, uint16_t* avert) {
  // The early returns are confined to the start, while there is neither an open file nor a package
  // to give back.
  if (chemin == nullptr || chemin[0] == '\0') return STSU_ERR_CHEMIN;
  std::FILE* f = std::fopen(chemin, "r");
  if (f == nullptr) return STSU_ERR_KORUM;
  // Pointers are traced by their low 32 bits, to match the %08X format.
  tracer(2, "Ouverture korum.ini correcte pFd=0x%08X", unsigned(reinterpret_cast<uintptr_t>(f)));
  SMC(MC_usSetFichierKorum)(chemin);

  // Shared by all the key reads below. vSTSx_LireIni may write up to 512 bytes, so this size must
  // not shrink.
  char valeur[512];
  vSTSx_LireIni("commun", "activationtraceslog4c", f, valeur);
  // The whole value has to be "1": "11" does not start the traces, but "1 " does, since the reader
  // trims the line.
  if (std::strcmp(valeur, "1") == 0) {
    tracer(2, "Activation traces log4c dans les ZUV CMUAMC");
    demarrer_traces("");
  }
  vSTSx_LireIni("zuv", "repertoiretable", f, valeur);
  // From here on errors travel in cr instead of returning, so that the closing of the file and the
  // release of the package at the end are reached.
  uint16_t cr = STSU_OK;
  char chemin_package[512] = {};
  if (valeur[0] == '\0') {
    cr = STSU_ERR_KORUM;
  } else {
    const std::size_t n = std::strlen(valeur);
    // Reading the last character is valid only because the empty value was dealt with above.
    const char fin = valeur[n - 1];
    // "/t" becomes "/t/tablesu.zuv", "/t/" gives the same path, and a folder ending in ':' is
    // followed directly by the name.
    const char* sep = (fin == '/' || fin == ':' || fin == '\\') ? "" : "/";
    // A folder too long for the path leaves no room for the name: the package is not found.
    if (std::snprintf(chemin_package, sizeof chemin_package, "%s%stablesu.zuv", valeur, sep) >=
        int(sizeof chemin_package))
      cr = STSU_ERR_FICHIER;
  }
  EtatUniversel& e = etat();
  // The package goes straight into the shared state, where the failure branch at the end finds it.
  if (cr == STSU_OK) cr = transcrire(usSTSSIpkg_InstancierPackage(chemin_package, &e.pstGxPackage));
  if (cr == STSU_OK) {
    tracer(2, "Montage et verification de base package termine pstGxPackage=0x%08X",
           unsigned(reinterpret_cast<uintptr_t>(e.pstGxPackage)));
    cr = usSTSx_VerifierPackage(e.pstGxPackage);
  }
  if (cr == STSU_OK) {
    tracer(2, "Verification avancee package termine");
    // Preloading comes after the verification, so only tables with the expected columns are
    // loaded.
    cr = transcrire(usSTSSIpkg_PreChargerTable("TFORM", e.pstGxPackage));
    if (cr == STSU_OK) cr = transcrire(usSTSSIpkg_PreChargerTable("TDIAGCOM", e.pstGxPackage));
    if (cr == STSU_OK) tracer(2, "Prechargement des tables termine");
  }
  if (cr == STSU_OK) {
    // Overwriting valeur is harmless now, as the table folder has already been copied into
    // chemin_package.
    vSTSx_LireIni("commun", "repertoiretravail", f, valeur);
    *avert = valeur[0] == '\0' ? STSU_SANS_TRAVAIL
                               : usSTSx_GenererADM(valeur, e.pstGxPackage->version);
    tracer(2, "Generation .adm termine usCrWar=0x%04X", *avert);
    // Set only when no error is left, and also when there is a warning: a module without a working
    // folder is initialised all the same.
    e.bGxInitDone = 1;
  }
  std::fclose(f);
  if (cr != STSU_OK) {
    // Passing the address lets the release reset the shared pointer. As bGxInitDone is still 0,
    // STSU_InitLIB can be called again from the start.
    if (e.pstGxPackage != nullptr) usSTSSIpkg_LibererPackage(&e.pstGxPackage);
    tracer(5, "ERREUR usSTSx_InitLIB usCr=0x%04X", cr);
  }
  return cr;
}

}  // namespace

// The single state of the module, built on first use, so it exists whichever function asks for it
// first.
EtatUniversel& etat() {
  static EtatUniversel e;
  return e;
}

// Built on first use as well, which matters because STSU_on_load calls it while the library is
// loading, when other static objects may not be constructed yet.
LiaisonTarif& liaison() {
  static LiaisonTarif l(CadreTarif::universel);
  return l;
}

// Returns before touching the arguments when traces are off. The output function is looked up in
// the binding on each call, so traces have to be written before the libraries are unloaded.
void tracer(int niveau, const char* format, ...) {
  if (!etat().bActivationTrace) return;
  va_list args;
  va_start(args, format);
  ecrire_trace_module(SMC(MC_TraceEcrire), CATEGORIE_TRACE, MODULE_TRACE, niveau, format, args);
  va_end(args);
}

// Turns the codes of the package and zone functions into this module's own. Callers compare the
// result with STSU_OK, so they rely on success going through unchanged.
uint16_t transcrire(uint16_t cr) {
  switch (cr) {
    case ZUV_ERR_FICHIER_PACKAGE: return STSU_ERR_FICHIER;
    case ZUV_ERR_CRC_PACKAGE: return STSU_ERR_CRC;
    case ZUV_ERR_FORMAT_PACKAGE: return STSU_ERR_FORMAT;
    case ZUV_ERR_TABLE_INCONNUE: return STSU_ERR_TABLE;
    case ZUV_ERR_NOM_PACKAGE: return STSU_ERR_NOM;
    case ZUV_ERR_ARGUMENT:
    case 1: return STSU_ERR_INTERNE;
    // Codes without a case, success included, are returned as they came.
    default: return cr;
  }
}

// Allocates when *zone is null and otherwise resizes, keeping the contents. It is also the
// allocator handed to the zone builder, so zones are counted like the blocks given out by
// STSU_AllouerZoneMem.
uint16_t usSTSx_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille) {
  EtatUniversel& e = etat();
  // Size 0 is refused before realloc, whose result for it depends on the platform.
  if (zone == nullptr || taille == 0) {
    tracer(5, "ERREUR usSTSx_AllouerReAllouerZoneMem usCr=0x%04X", STSU_ERR_POINTEUR);
    return STSU_ERR_POINTEUR;
  }
  void* nouveau = std::realloc(*zone, taille);
  // On failure *zone keeps its old block, which is still valid and still belongs to the caller.
  if (nouveau == nullptr) {
    ++e.ulGxNbAllocErr;
    tracer(5, "ERREUR usSTSx_AllouerReAllouerZoneMem usCr=0x%04X", STSU_ERR_MEMOIRE);
    return STSU_ERR_MEMOIRE;
  }
  // Must come before *zone is overwritten: the old null pointer is what tells a new block from a
  // resized one. Growing a block from 10 to 4000 bytes leaves the count at 1.
  if (*zone == nullptr) ++e.ulGxNbAlloc;
  *zone = static_cast<uint8_t*>(nouveau);
  return STSU_OK;
}

// Counterpart of usSTSx_AllouerReAllouerZoneMem: a block from elsewhere would throw the count off.
// The trace shows the count before the release, and a null pointer changes nothing.
void liberer_compte(void* zone) {
  EtatUniversel& e = etat();
  tracer(2, "vSTSx_LibererZoneMem pvZone=0x%08X ulGxNbAlloc=%u ulGxNbAllocErr=%u",
         unsigned(reinterpret_cast<uintptr_t>(zone)), unsigned(e.ulGxNbAlloc),
         unsigned(e.ulGxNbAllocErr));
  if (zone == nullptr) return;
  std::free(zone);
  --e.ulGxNbAlloc;
}

// Leaves the first matching value of the section in valeur, or an empty string if there is none.
// The caller provides at least 512 bytes and passes section and key in lower case, since only the
// file's text is lowered before comparing.
void vSTSx_LireIni(const char* section, const char* cle, std::FILE* fichier, char* valeur) {
  if (valeur == nullptr) return;
  valeur[0] = '\0';
  if (section == nullptr || cle == nullptr || fichier == nullptr) return;
  char entete[80];
  std::snprintf(entete, sizeof entete, "[%s]", section);
  const std::size_t n_entete = std::strlen(entete);
  const std::size_t n_cle = std::strlen(cle);
  // Each search starts from the top, so keys can be asked for in any order on the same open file.
  std::rewind(fichier);
  char ligne[512];
  bool dans_section = false;
  while (std::fgets(ligne, sizeof ligne, fichier) != nullptr) {
    // Cutting at the first CR or LF handles both kinds of line ending.
    ligne[std::strcspn(ligne, "\r\n")] = '\0';
    char* debut = ligne;
    while (*debut == ' ' || *debut == '\t') ++debut;
    std::size_t n = std::strlen(debut);
    while (n > 0 && (debut[n - 1] == ' ' || debut[n - 1] == '\t')) debut[--n] = '\0';
    if (!dans_section) {
      for (char* c = debut; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
      // The closing bracket is part of the comparison: "[commun2]" is not taken for "[commun]",
      // while text after the bracket is tolerated.
      dans_section = std::strncmp(debut, entete, n_entete) == 0;
      continue;
    }
    // Any further header ends the search, so a key of the next section is never returned.
    if (debut[0] == '[') break;
    char* egal = std::strchr(debut, '=');
    if (egal == nullptr) continue;
    // Lowering stops at the equals sign because the value keeps its case: "/a/B" is a path.
    for (char* c = debut; c < egal; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    if (std::strncmp(debut, cle, n_cle) != 0) continue;
    const char apres = debut[n_cle];
    // The character after the key must end it, otherwise "repertoiretables=/x" would answer for
    // "repertoiretable".
    if (apres != '=' && apres != ' ' && apres != '\t') continue;
    // Repeated equals signs and blanks are skipped too: "==  = /t" yields "/t".
    const char* v = egal + 1;
    while (*v == ' ' || *v == '\t' || *v == '=') ++v;
    std::snprintf(valeur, 512, "%s", v);
    break;
  }
  // Runs whether or not the key was found, so the conversion may receive an empty string.
  if (auto convertir = SMC(MC_ulConvertirValeurKorum)) convertir(valeur);
  tracer(2, "vSTSx_LireIni en cours pcGroupe=%s pcParametre=%s pFichier=0x%08X pcValeurRetour=%s",
         section, cle, unsigned(reinterpret_cast<uintptr_t>(fichier)), valeur);
}

}  // namespace thelvane::tarif::universel

using namespace thelvane::tarif;
using namespace thelvane::tarif::universel;

namespace {

// The version zone: one group 3780 of five fields.
uint16_t zone_version(void** sortie, int* taille) {
  // Dereferenced without a test: STSU_LireVersion has already checked bGxInitDone.
  const PackageZuv& p = *etat().pstGxPackage;
  char version_tables[8];
  // A byte above 99 takes three digits and is refused: 0x0164 would give "01100", five characters
  // instead of four.
  if (std::snprintf(version_tables, sizeof version_tables, "%02u%02u", unsigned(p.version >> 8),
                    unsigned(p.version & 0xFF)) != 4)
    return STSU_ERR_INTERNE;
  tracer(2, "Versions récupérées acVersionModule=%s, acVersionTables=%s", TEXTE_VERSION_MODULE,
         version_tables);
  ContexteZone z{};
  uint16_t cr = transcrire(usSTSSIzon_CreerZone(&z, 0, usSTSx_AllouerReAllouerZoneMem));
  if (cr != STSU_OK) return cr;
  // The order here is the order of the fields in the group. strnlen is used because an
  // identification that fills its 10 bytes may have no terminator.
  const std::string champs[5] = {"U", TEXTE_VERSION_MODULE, version_tables,
                                 std::string(p.identification, ::strnlen(p.identification, 10)),
                                 p.libelle};
  cr = transcrire(usSTSSIzon_AjouterGroupe(&z, 3780, 5));
  // Fields are numbered from 1, hence i + 1. The first failure ends the loop.
  for (uint8_t i = 0; i < 5 && cr == STSU_OK; ++i)
    cr = transcrire(usSTSSIzon_ModifierChamp(
        &z, uint8_t(i + 1), reinterpret_cast<const uint8_t*>(champs[i].data()), champs[i].size()));
  uint8_t* buffer = nullptr;
  uint64_t longueur = 0;
  if (cr == STSU_OK && usSTSSIzon_ObtenirZone(&z, &buffer, &longueur) != ZUV_OK)
    cr = STSU_ERR_INTERNE;
  if (cr != STSU_OK) {
    // On failure the partly built zone is given back and the count corrected; on success it passes
    // to the caller, who frees it with STSU_LibererZoneMem.
    liberer_compte(z.buffer);
    return cr;
  }
  *sortie = buffer;
  *taille = int(longueur);
  return STSU_OK;
}

}  // namespace

extern "C" {

STSU_EXPORTE uint16_t STSU_InitLIB(const char* pcCheminIni) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1, "usSTSx_InitLIB  >> IN : pcCheminIni=0x%08X",
         unsigned(reinterpret_cast<uintptr_t>(pcCheminIni)));
  uint16_t cr = STSU_OK, avert = STSU_OK;
  // A second call keeps the loaded package and does not even look at the path.
  if (etat().bGxInitDone)
    avert = STSU_DEJA_INITIALISE;
  else
    cr = initialiser(pcCheminIni, &avert);
  tracer(1, "usSTSx_InitLIB << OUT : usCr=0x%04X usCrWar=0x%04X", cr, avert);
  // An error hides the warning. A non-zero result can therefore still mean an initialised module,
  // as with STSU_SANS_TRAVAIL or STSU_DEJA_INITIALISE.
  return cr != STSU_OK ? cr : avert;
}

// Stops the traces and unbinds even when the module was not initialised; only the release of the
// package depends on the flag.
STSU_EXPORTE uint16_t STSU_TermLIB(void) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1, "usSTSx_TermLIB >> IN");
  EtatUniversel& e = etat();
  uint16_t cr = STSU_OK;
  if (!e.bGxInitDone) {
    cr = STSU_NON_INITIALISE;
  } else {
    e.bGxInitDone = 0;
    if (usSTSSIpkg_LibererPackage(&e.pstGxPackage) != ZUV_OK) cr = STSU_ERR_INTERNE;
  }
  if (cr != STSU_OK) tracer(5, "ERREUR usSTSx_TermLIB usCr=0x%04X", cr);
  tracer(1, "usSTSx_TermLIB << OUT : usCr=0x%04X", cr);
  // The order matters: the last trace lines come first, then the stop function is looked up and
  // called while still bound, and the unloading comes last.
  if (auto arret = SMC(MC_ArretTraces)) arret();
  e.bActivationTrace = 0;
  usSTSU_DeChargementDesLibrairiesExtern();
  return cr;
}

// Needs the binding but no initialisation. Only the path has an effect; the other three arguments
// are just traced.
STSU_EXPORTE uint16_t STSU_InitTrace(const char* pathConf, const char* pcModeOuverture,
                                     uint16_t usModule, uint8_t ucNiveau) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  demarrer_traces(pathConf);
  tracer(1, "usSTSx_InitTrace >> IN : pathConf=%s pcModeOuverture=%s usModule=%u ucNiveau=%u",
         pathConf ? pathConf : "(null)", pcModeOuverture ? pcModeOuverture : "(null)",
         unsigned(usModule), unsigned(ucNiveau));
  return STSU_OK;
}

STSU_EXPORTE uint16_t STSU_Tarification(char cMotifAppel, void* pvZDonneesEntree,
                                        int iTailleDonneesEntree, void** ppvZDonneesSortie,
                                        int* piTailleDonneesSortie) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  // Going through unsigned char prevents sign extension: 0xE9 would otherwise be traced as
  // 0xFFFFFFE9.
  tracer(1, "usSTSx_Tarification >> IN : cMotifAppel=0x%02X iTailleDonneesEntree=%d",
         unsigned(static_cast<unsigned char>(cMotifAppel)), iTailleDonneesEntree);
  uint16_t cr = STSU_OK;
  // The checks are ranked: missing initialisation, then input, then output pointers. The size is
  // known to be positive before it is widened to 64 bits.
  if (!etat().bGxInitDone)
    cr = STSU_NON_INITIALISE;
  else if (pvZDonneesEntree == nullptr || iTailleDonneesEntree <= 0)
    cr = STSU_ERR_ENTREE;
  else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr)
    cr = STSU_ERR_POINTEUR;
  if (cr == STSU_OK) {
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    cr = tarifer(etat().pstGxPackage, static_cast<const uint8_t*>(pvZDonneesEntree),
                 uint64_t(iTailleDonneesEntree), &sortie, &taille);
    // On failure the caller's two output variables keep their previous values, unlike in
    // STSU_Assistance.
    if (cr == STSU_OK) {
      *ppvZDonneesSortie = sortie;
      *piTailleDonneesSortie = int(taille);
    }
  }
  tracer(1, "usSTSx_Tarification << OUT : usCr=0x%04X", cr);
  return cr;
}

STSU_EXPORTE uint16_t STSU_Assistance(char cMotifAppel, uint16_t usPorteeAppel,
                                      void* pvZDonneesEntree, int iTailleDonneesEntree,
                                      void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1, "usSTSx_Assistance >> IN : cMotifAppel=0x%02X usPorteeAppel=%u",
         unsigned(static_cast<unsigned char>(cMotifAppel)), unsigned(usPorteeAppel));
  uint16_t cr = STSU_OK;
  if (!etat().bGxInitDone)
    cr = STSU_NON_INITIALISE;
  else if (pvZDonneesEntree == nullptr || iTailleDonneesEntree <= 0)
    cr = STSU_ERR_ENTREE;
  else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr)
    cr = STSU_ERR_POINTEUR;
  // The outputs are cleared before the work, so a failure inside assister leaves null and 0. A
  // call refused by the checks above leaves them as they were.
  if (cr == STSU_OK) {
    *ppvZDonneesSortie = nullptr;
    *piTailleDonneesSortie = 0;
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    cr = assister(etat().pstGxPackage, static_cast<const uint8_t*>(pvZDonneesEntree),
                  uint64_t(iTailleDonneesEntree), &sortie, &taille);
    if (cr == STSU_OK) {
      *ppvZDonneesSortie = sortie;
      *piTailleDonneesSortie = int(taille);
    }
  }
  tracer(1, "usSTSx_Assistance << OUT : usCr=0x%04X", cr);
  return cr;
}

STSU_EXPORTE uint16_t STSU_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1, "usSTSx_LireVersion >> IN :  ppvZDonneesSortie=0x%08X piTailleDonneesSortie=0x%08X",
         unsigned(reinterpret_cast<uintptr_t>(ppvZDonneesSortie)),
         unsigned(reinterpret_cast<uintptr_t>(piTailleDonneesSortie)));
  uint16_t cr = STSU_OK;
  if (!etat().bGxInitDone)
    cr = STSU_NON_INITIALISE;
  else if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr)
    cr = STSU_ERR_POINTEUR;
  if (cr == STSU_OK) {
    *ppvZDonneesSortie = nullptr;
    *piTailleDonneesSortie = 0;
    // zone_version writes the outputs only on success, so the cleared values remain after an
    // error.
    cr = zone_version(ppvZDonneesSortie, piTailleDonneesSortie);
  }
  tracer(1, "usSTSx_LireVersion << OUT : usCr=0x%04X", cr);
  return cr;
}

// *ppvZone must be null or a block obtained earlier from this module, as its value goes to
// realloc.
STSU_EXPORTE uint16_t STSU_AllouerZoneMem(void** ppvZone, int iTaille) {
  const uint16_t liaison_cr = usSTSU_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(2, "usSTSx_AllouerZoneMem  ppvZone=0x%08X iTaille=%u",
         unsigned(reinterpret_cast<uintptr_t>(ppvZone)), unsigned(iTaille));
  // A negative size has to be stopped here, because the cast to uint64_t below would make it
  // enormous.
  if (ppvZone == nullptr || iTaille <= 0) {
    tracer(5, "ERREUR usSTSx_AllouerZoneMem usCr=0x%04X", STSU_ERR_POINTEUR);
    return STSU_ERR_POINTEUR;
  }
  // Working on a local copy means the caller's pointer changes only on success.
  uint8_t* bloc = static_cast<uint8_t*>(*ppvZone);
  const uint16_t cr = usSTSx_AllouerReAllouerZoneMem(&bloc, uint64_t(iTaille));
  if (cr != STSU_OK) {
    tracer(5, "ERREUR usSTSx_AllouerZoneMem usCr=0x%04X", cr);
    return cr;
  }
  *ppvZone = bloc;
  return STSU_OK;
}

STSU_EXPORTE void STSU_LibererZoneMem(void* pvZone) {
  if (usSTSU_GetStatuslibrairieExtern() != 0) return;
  liberer_compte(pvZone);
}

STSU_EXPORTE void STSU_set_dllPath(const char* pcDossier) { liaison().fixer_dossier(pcDossier); }

STSU_EXPORTE uint16_t usSTSU_GetStatuslibrairieExtern(void) { return liaison().statut(); }

STSU_EXPORTE uint16_t usSTSU_ChargementDesLibrairiesExterne(void) { return liaison().charger(); }

STSU_EXPORTE uint16_t usSTSU_DeChargementDesLibrairiesExtern(void) {
  liaison().decharger();
  return 0;
}

STSU_EXPORTE void STSU_on_close(void) { liaison().decharger(); }

// Runs when the library is loaded and passes the address of a function of this very library, as a
// starting point for finding its folder.
__attribute__((constructor)) STSU_EXPORTE void STSU_on_load(void) {
  liaison().trouver_dossier(reinterpret_cast<const void*>(&STSU_on_load));
  // Registered after liaison() has built its object. Exit handlers run in reverse order, so the
  // unloading happens before that object is destroyed.
  std::atexit(STSU_on_close);
}

}  // extern "C"
