/*
 * Loads kobosx's siblings at run time and turns four lists of names into slots that hold the
 * addresses found for them. Each list expands into a count, one null slot per name and a table
 * joining names to slots, all kept in a single LiaisonKOB object that the shared helper works on
 * through pointers. The load hook only finds the folder and registers the unbinding for exit; the
 * siblings are opened later, by the guard or an explicit binding. Unbinding empties the slots
 * again, so an address read before it must not be used afterwards.
 */
#include "liaison_kob.h"

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cadre_kob.h"
#include "liaison_soeurs.h"

// The names bound in each sibling, in binding order.
#define KOB_NOMS_SGD(X)                                                                   \
  X(SGD_Init) X(SGD_EcrireZoneOut) X(SGD_LireZoneIn) X(SGD_ReserverSession)               \
  X(SGD_LibererSession) X(SGD_AjouterGroupe) X(SGD_AjouterChampBin) X(SGD_LireGroupeSuivant) \
  X(SGD_LireChampBin)
// A name added here gets its count, slot and table entry from the same expansion, so the three
// cannot drift apart. It also becomes mandatory: a kobcommonosx without it fails the whole binding
// with 0xF6F6.
#define KOB_NOMS_SMC(X)                                                                       \
  X(MC_Liberer) X(MC_Allouer) X(MC_Reallouer) X(MC_usActiverTrace) X(MC_TraceEcrire)          \
  X(MC_TraceEcrireBinaire) X(MC_usCreerZoneMemoire) X(MC_usInitialiserZoneMemoireNonPlein)   \
  X(MC_usInitialiserZoneMemoire) X(MC_usLibererZoneMemoire) X(MC_usRechercherChamp)          \
  X(MC_usAjouterChamp) X(MC_usAjouterGroupe) X(MC_stCalculerTailleChamp) X(MC_pucLireBuffer) \
  X(MC_usControlerSyntaxeZoneMemoire) X(MC_usControlerFormatZoneMemoire) X(MC_usRedimensionner) \
  X(MC_usModifierChamp) X(MC_usModifierChampEntier) X(MC_usSetFichierKorum)                  \
  X(MC_ulLireChaineKorum) X(MC_lLireLongKorum) X(MC_bEcrireChaineKorum)                      \
  X(MC_usInitialiserFichierBinaire) X(MC_usLireEnteteTable) X(MC_usLireUnsignedChar)         \
  X(MC_usLireUnsignedShort) X(MC_usLireSignedChar) X(MC_usLireSignedShort)                   \
  X(MC_usLireSignedLong) X(MC_usLireChampFixe) X(MC_usLireChaineVariable)                    \
  X(MC_usLibererFichierBinaire) X(MC_usEcrireVersionComposant) X(MC_bEstNumerique)           \
  X(MC_usInitLIB) X(MC_usTermLIB) X(MC_ulLireChaineIni) X(MC_ulConvertirValeurKorum)         \
  X(MC_GetIniString) X(MC_WriteIniString)
#define KOB_NOMS_SJS(X)                                                                   \
  X(JS_RemoveRoot) X(JS_GetStringBytes) X(JS_ValueToString) X(JS_CallFunctionName)        \
  X(JS_NewStringCopyN) X(JS_NewStringCopyZ) X(JS_DestroyScript)
#define KOB_NOMS_SMS(X)                                                                    \
  X(MS_usInitLIB) X(MS_usTermLIB) X(MS_usInitialiserEnvironnement)                         \
  X(MS_usLibererEnvironnement) X(MS_usChargerScript) X(MS_usChargerScriptCommun)           \
  X(MS_usCreerParametresSortie) X(MS_usLireParametreSortie) X(MS_usCreerZoneMemoire)       \
  X(MS_usInitialiserZoneMemoire) X(MS_usLireNumeroZoneMemoire)

namespace kob {

namespace {

using thelvane::liaison::LiaisonSoeurs;
using thelvane::liaison::Table;

// Each name of a list becomes "+1", so a list of three names would read 0 +1 +1 +1 = 3. The result
// is a constant expression, as the array sizes below need.
#define KOB_COMPTER(nom) +1
constexpr std::size_t NB_SGD = 0 KOB_NOMS_SGD(KOB_COMPTER);
constexpr std::size_t NB_SMC = 0 KOB_NOMS_SMC(KOB_COMPTER);
constexpr std::size_t NB_SJS = 0 KOB_NOMS_SJS(KOB_COMPTER);
constexpr std::size_t NB_SMS = 0 KOB_NOMS_SMS(KOB_COMPTER);
#undef KOB_COMPTER

// The module state of the binding: folder, flag, kept code, handles, slots and tables.
struct LiaisonKOB {
  char KOB_dllPath[TAILLE_DLL_PATH] = {};
  // Read together with the kept code: flag clear and code 0 means that nothing has been tried, so
  // the guard binds; flag clear and a non-zero code is a failure that the guard repeats.
  int KOB_librairieCharger = 0;
  uint16_t KOB_statusLibraryExtern = 0;
  void* hKOB_SGD = nullptr;
  void* hKOB_SMC = nullptr;
  void* hKOB_SJS = nullptr;
  void* hKOB_SMS = nullptr;
// The slots are declared before the tables because the tables store their addresses. As each name
// becomes a member, a name listed twice, even in two lists, does not compile.
#define KOB_EMPLACEMENT(nom) void* p_KOB_##nom = nullptr;
  KOB_NOMS_SGD(KOB_EMPLACEMENT)
  KOB_NOMS_SMC(KOB_EMPLACEMENT)
  KOB_NOMS_SJS(KOB_EMPLACEMENT)
  KOB_NOMS_SMS(KOB_EMPLACEMENT)
#undef KOB_EMPLACEMENT
#define KOB_ENTREE(nom) {#nom, &p_KOB_##nom},
  TPointeurDeFonction tableauDeFonctionKOB_SGD[NB_SGD] = {KOB_NOMS_SGD(KOB_ENTREE)};
  // An entry reads {"MC_Allouer", &p_KOB_MC_Allouer}: filling the table writes through that
  // address into the member.
  TPointeurDeFonction tableauDeFonctionKOB_SMC[NB_SMC] = {KOB_NOMS_SMC(KOB_ENTREE)};
  TPointeurDeFonction tableauDeFonctionKOB_SJS[NB_SJS] = {KOB_NOMS_SJS(KOB_ENTREE)};
  TPointeurDeFonction tableauDeFonctionKOB_SMS[NB_SMS] = {KOB_NOMS_SMS(KOB_ENTREE)};
#undef KOB_ENTREE

  // kobosx stops at the first sibling that fails; its state lives in the variables above.
  LiaisonSoeurs soeurs{
      {&KOB_librairieCharger, &KOB_statusLibraryExtern, KOB_dllPath},
      {{"sessionosx.framework/sessionosx", &hKOB_SGD, Table(tableauDeFonctionKOB_SGD),
        KOB_ERR_LIAISON_SESSION},
       {"kobcommonosx.framework/kobcommonosx", &hKOB_SMC, Table(tableauDeFonctionKOB_SMC),
        KOB_ERR_LIAISON_COMMUN},
       {"kobjsosx.framework/kobjsosx", &hKOB_SJS, Table(tableauDeFonctionKOB_SJS),
        KOB_ERR_LIAISON_MOTEUR},
       {"kobscriptosx.framework/kobscriptosx", &hKOB_SMS, Table(tableauDeFonctionKOB_SMS),
        KOB_ERR_LIAISON_SCRIPT}},
      thelvane::liaison::Politique::arreter_au_premier_echec};

  LiaisonKOB() = default;
  // The tables and the helper hold addresses of this object's own members; a copy would go on
  // pointing at the original's slots and state.
  LiaisonKOB(const LiaisonKOB&) = delete;
  LiaisonKOB& operator=(const LiaisonKOB&) = delete;

  // The four tables, in binding order.
  std::array<Table, 4> tables() {
    return {Table(tableauDeFonctionKOB_SGD), Table(tableauDeFonctionKOB_SMC),
            Table(tableauDeFonctionKOB_SJS), Table(tableauDeFonctionKOB_SMS)};
  }
};

// Built on first call, not as a namespace-scope object, because the load hook may run before this
// file's other dynamic initialisation.
LiaisonKOB& liaison() {
  static LiaisonKOB l;
  return l;
}

// The slot of a name of the four tables, or null.
void** chercher_emplacement(std::string_view nom) {
  // Linear search by text over the four tables; names are unique, so the order decides nothing but
  // the cost.
  for (const Table& table : liaison().tables())
    for (std::size_t i = 0; i < table.taille(); ++i)
      if (table.nom(i) == nom) return &table.emplacement(i);
  return nullptr;
}

}  // namespace

// Reduces the helper's success or failure to 0 or 255; the sibling's own code is given elsewhere.
// The limit passed is 1023 characters, which leaves room for the terminator in 1024 bytes.
uint16_t KOB_openLibrary(const char* pcRepertoire, const char* pcChemin, void** phLibrairie,
                         TPointeurDeFonction* pTable, std::size_t szNombre) {
  return thelvane::liaison::ouvrir(pcRepertoire, pcChemin, TAILLE_DLL_PATH - 1, phLibrairie,
                                   Table(pTable, szNombre))
             ? 0
             : ECHEC_OUVERTURE;
}

uint16_t KOB_closeLibrary(void** phLibrairie, TPointeurDeFonction* pTable, std::size_t szNombre) {
  thelvane::liaison::fermer(phLibrairie, Table(pTable, szNombre));
  return 0;
}

// "/Applications/X.app/lib/kobosx.framework/Versions/A/kobosx" gives "/Applications/X.app/lib".
std::string dossier_de_l_image(std::string_view cheminImage) {
  return thelvane::liaison::dossier_depuis_module(cheminImage, TAILLE_DLL_PATH);
}

// Points into the live state, not at a copy: the text changes when the folder is next set.
const char* dll_path() { return liaison().KOB_dllPath; }
bool librairies_chargees() { return liaison().soeurs.lie(); }
// Only reads the kept code, whereas KOB_getStatuslibrairieExtern may start a binding.
uint16_t statut_liaison() { return liaison().soeurs.statut(); }

bool emplacements_vides() {
  for (const Table& table : liaison().tables())
    for (std::size_t i = 0; i < table.taille(); ++i)
      if (table.emplacement(i) != nullptr) return false;
  return true;
}

// 9 + 42 + 7 + 11 = 69; it counts the names, bound or not.
std::size_t nombre_emplacements() { return NB_SGD + NB_SMC + NB_SJS + NB_SMS; }

void* fonction_liee(const char* nom) {
  return nom == nullptr ? nullptr : liaison().soeurs.adresse(nom);
}

// Gives the slot's address, not the function's, so a holder sees the slot emptied by an unbinding
// and filled by the next binding. A null or unknown name gets one shared slot that holds null: the
// result can be dereferenced without a check, and must not be written through.
void** emplacement_lie(const char* nom) {
  static void* emplacement_non_lie = nullptr;
  void** emplacement = nom == nullptr ? nullptr : chercher_emplacement(nom);
  return emplacement != nullptr ? emplacement : &emplacement_non_lie;
}

}  // namespace kob

void KOB_set_dllPath(const char* pcRepertoire) { kob::liaison().soeurs.fixer_dossier(pcRepertoire); }

// Unlike the guard, this tries again even when a failure code is kept.
uint16_t KOB_chargementDesLibrairiesExterne(void) { return kob::liaison().soeurs.lier(); }

uint16_t KOB_deChargementDesLibrairiesExtern(void) {
  kob::liaison().soeurs.delier();
  return 0;
}

uint16_t KOB_getStatuslibrairieExtern(void) { return kob::liaison().soeurs.garde(); }

// Registered with atexit rather than as a destructor: exit handlers run before the loader
// finalises the libraries, so closing the siblings here never races their own finalisation.
void KOB_on_close(void) { KOB_deChargementDesLibrairiesExtern(); }

void KOB_on_load(void) {
  // The address of a function of this image lets the loader lookup find kobosx's own bundle and
  // not the host program's. This call also builds the binding state before the exit handler is
  // registered; as exit runs in reverse order, the handler still finds that state alive.
  kob::liaison().soeurs.trouver_dossier(reinterpret_cast<const void*>(&KOB_on_load));
  std::atexit(KOB_on_close);
}

namespace {
// Runs while the image is being loaded, before a caller can reach any exported function, so the
// folder is known at the first guarded call.
__attribute__((constructor)) void au_chargement() { KOB_on_load(); }
}  // namespace
