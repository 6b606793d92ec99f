#pragma once
// Binding of kobosx's four siblings, through the siblings' binding helper that every framework
// instantiates (frameworks/liaison). kobosx links against none of them: it opens
// "<folder>/<name>.framework/<name>" at run time, <folder> being the folder that holds its own
// bundle (found at load with the loader's address lookup) or the one set with KOB_set_dllPath,
// and looks each name of a sibling's table up into its slot, in this order:
//
//   order  sibling        table                        entries  code when it fails
//   1      sessionosx     tableauDeFonctionKOB_SGD        9     0xF6F5
//   2      kobcommonosx   tableauDeFonctionKOB_SMC       42     0xF6F6
//   3      kobjsosx       tableauDeFonctionKOB_SJS        7     0xF6F7
//   4      kobscriptosx   tableauDeFonctionKOB_SMS       11     0xF6F8
//
// The first sibling that cannot be opened or lacks a name stops the binding: every sibling is
// unloaded, every slot is null and its code is kept. The guard (KOB_getStatuslibrairieExtern)
// opens every operation that uses a sibling: 0 when bound; the kept code, without a new attempt;
// or, when nothing was tried since load or unbinding, the outcome of a binding now. The library
// initialisation binds again whatever was kept; the termination unbinds and clears the kept code.
//
// Siblings are only ever opened by absolute path: an empty or relative folder (no bundle found
// at load, a folder set empty) fails the binding instead of letting the loader search for the
// names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export.h"

// The folder that holds the siblings' bundles (KOB_dllPath): a null folder empties it; a text of
// 1024 characters or more is refused and empties it too. Takes effect at the next binding.
THELVANE_EXPORT void KOB_set_dllPath(const char* pcRepertoire);
// Binds the four siblings unless they are bound: 0 or the code of the first that failed (kept).
THELVANE_EXPORT uint16_t KOB_chargementDesLibrairiesExterne(void);
// Closes every sibling, clears every slot, the bound flag and the kept code: 0.
THELVANE_EXPORT uint16_t KOB_deChargementDesLibrairiesExtern(void);
// Image load and unload hooks: the folder of the bundle at load; unbinding at exit.
THELVANE_EXPORT void KOB_on_load(void);
THELVANE_EXPORT void KOB_on_close(void);

namespace kob {

// One entry of a name table: the name (at most 39 characters, zero-padded) and the slot that
// receives the address found for it.
struct TPointeurDeFonction {
  char nom[40];
  void** adresse;
};

// KOB_openLibrary's failure, which never leaves the binding.
inline constexpr uint16_t ECHEC_OUVERTURE = 255;
inline constexpr std::size_t TAILLE_DLL_PATH = 1024;

// Opens "<pcRepertoire>/<pcChemin>" and fills the table's slots in order: 0, or 255 (library
// closed, handle null, every slot of the table null) for a null argument, a folder that is not
// absolute, a path over 1023 characters, a library that does not open or a missing name.
uint16_t KOB_openLibrary(const char* pcRepertoire, const char* pcChemin, void** phLibrairie,
                         TPointeurDeFonction* pTable, std::size_t szNombre);
// Closes the library when open, nulls the handle and every slot of the table: 0.
uint16_t KOB_closeLibrary(void** phLibrairie, TPointeurDeFonction* pTable, std::size_t szNombre);

// The folder that KOB_on_load keeps for the path of kobosx's own image: the path cut before the
// component that holds "framework" (the folder that holds the bundle); empty when no component
// holds it or when the path does not fit KOB_dllPath.
std::string dossier_de_l_image(std::string_view cheminImage);

// State of the binding, for the tests: the kept folder, the bound flag, the kept code, and
// whether every slot of the four tables is null.
const char* dll_path();
bool librairies_chargees();
uint16_t statut_liaison();
bool emplacements_vides();
std::size_t nombre_emplacements();

}  // namespace kob
