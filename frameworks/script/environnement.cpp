// Life cycle of the script host and script environments.
#include <cstring>
#include <string>

#include "cp1252.h"
#include "hote.h"
#include "statuts_script.h"

using namespace thelvane::cp1252;

int32_t gExitCode = 0;

namespace ms {

// Built on the first call, so it can be used whatever the order in which other static objects are
// initialised.
EtatHote& etat_hote() {
  static EtatHote etat;
  return etat;
}

namespace {

// A new 5-byte text of the common services' allocator holding `texte`; null when none.
char* copie_version(const char* texte) {
  auto* copie = static_cast<char*>(smc::MC_Allouer()(5));
  if (copie != nullptr) {
    std::memset(copie, 0, 5);
    // At most 4 characters go into the 5 zeroed bytes, so the copy stays terminated: "12.345"
    // would become "12.3".
    std::memcpy(copie, texte, strnlen(texte, 4));
  }
  return copie;
}

// Opens the common scripts file and records the versions; the status before the shift.
uint16_t ouvrir_scripts_commun(EtatHote& h, char** ppcVersionHote, char** ppcVersionFichier) {
  char repertoire[TAILLE_CHEMIN] = {};
  smc::MC_ulLireChaineKorum()(SECTION_COMMUN, RUBRIQUE_REPERTOIRE_TABLE, repertoire,
                              sizeof repertoire);
  // The buffer starts zeroed, so an empty text is the sign that no directory was found.
  if (repertoire[0] == '\0') return MS_ERR_REPERTOIRE_TABLE;

  EnteteFichierBinaire entete{};
  uint16_t numero = 0;
  uint16_t st = smc::MC_usInitialiserFichierBinaire()(repertoire, SCRIPT_COMMUN,
                                                      TYPE_CONTROLE_SIGNATURE, &numero, &entete);
  // A file that failed its checks stays open under its number: the caller's clean-up closes it.
  h.NumFichierScriptCommun = numero;
  // NbInit is still 0 here, which is how MS_usInitLIB knows that it has to release the file.
  if (st != MS_OK) return st;

  // The comparison follows character order, so it matches version order only for numbers of equal
  // width: "9" sorts after "10". Equal versions pass, and the field's size bounds the read.
  if (std::strncmp(entete.szVersionMinimale, VERSION_HOTE, sizeof entete.szVersionMinimale) > 0) {
    smc::MC_usLibererFichierBinaire()(numero, nullptr);
    // Cleared at once, or the clean-up in MS_usInitLIB would release the same number a second
    // time.
    h.NumFichierScriptCommun = 0;
    return MS_ERR_VERSION_HOTE;
  }
  const char* version_moteur = sjs::JS_VersionDll()();
  st = smc::MC_usEcrireVersionComposant()(COMPOSANT_MOTEUR, version_moteur ? version_moteur : "",
                                          0);
  if (st == MS_OK) st = smc::MC_usEcrireVersionComposant()(COMPOSANT_HOTE, VERSION_HOTE, 0);
  if (st == MS_OK)
    st = smc::MC_usEcrireVersionComposant()(COMPOSANT_FICHIER_SCRIPTS, entete.szVersion, 0);
  // From here the host counts as initialised even when recording a version failed: that status is
  // returned, but the file stays open until MS_usTermLIB.
  h.NbInit = 1;
  // The caller receives these texts and nothing here frees them; each is null when the allocation
  // fails.
  if (ppcVersionHote != nullptr) *ppcVersionHote = copie_version(VERSION_HOTE);
  if (ppcVersionFichier != nullptr) *ppcVersionFichier = copie_version(entete.szVersion);
  return st;
}

}  // namespace

}  // namespace ms

using ms::etat_hote;
using ms::EtatHote;
using ms::tracer;

uint16_t MS_usInitLIB(char** ppcVersionHote, char** ppcVersionFichier) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  EtatHote& h = etat_hote();
  h.bActivationTrace = smc::MC_bTraceActive()();
  tracer(mc::kNiveauInfo, "Module Scripts >> IN");
  // A repeated call only raises the count and leaves both version pointers unwritten.
  if (h.NbInit != 0) {
    ++h.NbInit;
    tracer(mc::kNiveauInfo, "%s", "Module scripts déjà chargé."_w1252.c_str());
    return ms::MS_OK;
  }
  const uint16_t st = ms::statut_decale(ms::ouvrir_scripts_commun(h, ppcVersionHote, ppcVersionFichier));
  // The count decides, not the status, since a non-zero status can also come from a host that did
  // get initialised.
  if (h.NbInit == 0) {
    tracer(mc::kNiveauErreur, "cr = 0x%04X\n", st);
    if (h.NumFichierScriptCommun != 0) {
      smc::MC_usLibererFichierBinaire()(h.NumFichierScriptCommun, nullptr);
      h.NumFichierScriptCommun = 0;
    }
  }
  return st;
}

uint16_t MS_usInitLIB2(const char* pcFichierConfiguration, char** ppcVersionHote,
                       char** ppcVersionFichier) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  // Has to come before MS_usInitLIB, whose first real initialisation reads the table directory
  // from the configuration.
  if (uint16_t st = smc::MC_usSetFichierKorum()(pcFichierConfiguration); st != ms::MS_OK) return st;
  return MS_usInitLIB(ppcVersionHote, ppcVersionFichier);
}

// The script compiler counts an initialisation without binding and without any file.
uint16_t MS_usInitLIBCompilScript(char* pcVersion) {
  // The caller's buffer must have room for sizeof VERSION_HOTE bytes.
  if (pcVersion != nullptr) std::memcpy(pcVersion, ms::VERSION_HOTE, sizeof ms::VERSION_HOTE);
  // This is the counter MS_usInitLIB uses: when this call comes first, a later MS_usInitLIB only
  // counts and opens no file.
  ++etat_hote().NbInit;
  return ms::MS_OK;
}

uint16_t MS_usTermLIB(void) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  EtatHote& h = etat_hote();
  tracer(mc::kNiveauInfo, "MS_usTermLIB >> IN");
  uint16_t st = ms::MS_OK;
  if (h.NbInit == 0) {
    st = ms::MS_ERR_NON_INITIALISE;
  } else if (h.NbInit == 1) {
    // Only the call that matches the first initialisation releases the file: after two
    // initialisations, one call takes the count from 2 to 1 and the next closes. The count drops
    // to 0 even if the release fails, and that status is returned.
    if (h.NumFichierScriptCommun != 0)
      st = smc::MC_usLibererFichierBinaire()(h.NumFichierScriptCommun, nullptr);
    h.NumFichierScriptCommun = 0;
    h.NbInit = 0;
  } else {
    --h.NbInit;
  }
  tracer(mc::kNiveauInfo, "MS_usTermLIB << OUT");
  return st;
}

uint16_t MS_usCreerTrace(JSContext* pContexte, JSObject* pParent, const char* pcNom,
                         JSObject** ppObjet) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  if (pContexte == nullptr || pParent == nullptr || pcNom == nullptr || ppObjet == nullptr)
    return ms::MS_ERR_PARAMETRE;
  JSObject* objet =
      sjs::JS_DefineObject()(pContexte, pParent, pcNom, &etat_hote().Standard, nullptr, 0);
  if (objet == nullptr) return ms::MS_ERR_MOTEUR;
  // The output is written only after this succeeds, so a failure leaves the caller's pointer as it
  // was.
  if (!sjs::JS_DefineFunctions()(pContexte, objet, ms::fonctions_trace())) return ms::MS_ERR_MOTEUR;
  *ppObjet = objet;
  return ms::MS_OK;
}

uint16_t MS_usInitialiserEnvironnement(uint32_t ulTailleRuntime, JSRuntime** ppRuntime,
                                       JSContext** ppContexte, JSObject** ppGlobal) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  EtatHote& h = etat_hote();
  tracer(mc::kNiveauInfo, "MS_usInitialiserEnvironnement >> IN");
  // The stubs are addresses in the bound engine, known only at run time, so the class is filled
  // here, before the global object and the trace object are created from it.
  h.Standard.addProperty = sjs::JS_PropertyStub();
  h.Standard.delProperty = sjs::JS_PropertyStub();
  h.Standard.getProperty = sjs::JS_PropertyStub();
  h.Standard.setProperty = sjs::JS_PropertyStub();
  h.Standard.enumerate = sjs::JS_EnumerateStub();
  h.Standard.resolve = sjs::JS_ResolveStub();
  h.Standard.convert = sjs::JS_ConvertStub();
  h.Standard.finalize = sjs::JS_FinalizeStub();
  if (h.NbInit == 0) return ms::MS_ERR_NON_INITIALISE;
  if (ppRuntime == nullptr || ppContexte == nullptr || ppGlobal == nullptr)
    return ms::MS_ERR_PARAMETRE;

  *ppContexte = nullptr;
  *ppGlobal = nullptr;
  *ppRuntime = sjs::JS_Init()(ulTailleRuntime);
  // A failure from here on tears nothing down: the outputs hold what was created so far.
  if (*ppRuntime == nullptr) return ms::MS_ERR_MOTEUR;
  *ppContexte = sjs::JS_NewContext()(*ppRuntime, 0);
  if (*ppContexte == nullptr) return ms::MS_ERR_MOTEUR;
  JSContext* cx = *ppContexte;
  *ppGlobal = sjs::JS_NewObject()(cx, &h.Standard, nullptr, nullptr);
  if (*ppGlobal == nullptr || !sjs::JS_InitStandardClasses()(cx, *ppGlobal))
    return ms::MS_ERR_MOTEUR;

  // The engine keeps the address of each rooted field, not its value. Holding the fields behind a
  // unique_ptr keeps those addresses fixed even if the map moves its entries.
  auto& racines = h.environnements[cx];
  racines = std::make_unique<ms::RacinesEnvironnement>();
  if (uint16_t st = MS_usCreerTrace(cx, *ppGlobal, "Trace", &racines->trace); st != ms::MS_OK)
    return st;
  sjs::JS_AddRoot()(cx, &racines->trace);
  if (uint16_t st = MS_usCreerParametresSortie(cx, *ppGlobal, "SortiesInternes", &racines->sorties);
      st != ms::MS_OK)
    return st;
  sjs::JS_AddRoot()(cx, &racines->sorties);
  // Installed last, so the set-up calls above run without this reporter.
  sjs::JS_SetErrorReporter()(cx, ms::rapporteur_erreurs);
  tracer(mc::kNiveauInfo, "MS_usInitialiserEnvironnement << OUT");
  return ms::MS_OK;
}

uint16_t MS_usLibererEnvironnement(JSRuntime* pRuntime, JSContext* pContexte, JSObject* pGlobal) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  tracer(mc::kNiveauInfo, "MS_usLibererEnvironnement >> IN");
  if (pRuntime == nullptr || pContexte == nullptr || pGlobal == nullptr)
    return ms::MS_ERR_PARAMETRE;
  EtatHote& h = etat_hote();
  // A context that is not in the map is accepted: there are no roots to remove and it is destroyed
  // all the same.
  if (auto it = h.environnements.find(pContexte); it != h.environnements.end()) {
    // Roots must go before the entry is erased, since their addresses lie in its memory, and
    // before the context these calls need is destroyed.
    if (it->second->trace != nullptr) sjs::JS_RemoveRoot()(pContexte, &it->second->trace);
    if (it->second->sorties != nullptr) sjs::JS_RemoveRoot()(pContexte, &it->second->sorties);
    // Initialisation does not fill this field, so it may well be null here.
    if (it->second->modele_zone != nullptr)
      sjs::JS_RemoveRoot()(pContexte, &it->second->modele_zone);
    h.environnements.erase(it);
  }
  // The context goes first, because the engine expects a runtime to have no contexts left when it
  // is finished.
  sjs::JS_DestroyContext()(pContexte);
  sjs::JS_Finish()(pRuntime);
  return ms::MS_OK;
}
