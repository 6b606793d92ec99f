#pragma once
// The frame of a tariff module bound to kobcommonosx by six names (the insurance-company,
// provident-institution and professional-family modules): the binding guard, initialisation from
// korum.ini with the module's table package, the package checks, the component version files,
// trace start, the counted allocators, the version zone, status transcription and termination.
// Everything that differs between the modules is in ParametresModule; each module holds one
// CadreModule of its own (module globals: the front calls a module from one thread at a time).
//
// Statuses are the module's own: the shared routines' codes keep their high digits and take the
// module's digit as their last one (0xD610 -> 0xD612 for digit 2).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "liaison_tarif.h"
#include "package_zuv.h"
#include "statuts_tarif.h"
#include "zone_tarif.h"

namespace thelvane::tarif {

// Runs the work of a module's entry point so that no exception leaves it through the C calls:
// memory running out inside the standard containers becomes the memory status, anything else
// the module's internal error.
template <typename Travail>
uint16_t sans_exception(Travail&& travail, uint16_t erreur_interne) noexcept {
  try {
    return travail();
  } catch (const std::bad_alloc&) {
    return ZUV_ERR_MEMOIRE;
  } catch (...) {
    return erreur_interne;
  }
}

// Statuses of the frame that are the same in every module.
inline constexpr uint16_t CADRE_OK = 0;
inline constexpr uint16_t CADRE_NON_INITIALISE = 0xD600;
inline constexpr uint16_t CADRE_DEJA_INITIALISE = 0xD670;
inline constexpr uint16_t CADRE_ERR_KORUM = 0xD680;
inline constexpr uint16_t CADRE_ERR_MEMOIRE_PACKAGE = 0xDFEF;
inline constexpr uint16_t CADRE_SANS_TRAVAIL = 0xF6F1;
inline constexpr uint16_t CADRE_ECHEC_ADM = 0xF6F2;
inline constexpr uint16_t CADRE_ERR_POINTEUR = 0xF800;
inline constexpr uint16_t CADRE_ERR_MEMOIRE = 0xF801;
inline constexpr uint16_t CADRE_ERR_CHEMIN = 0xF802;
inline constexpr uint16_t CADRE_ERR_ENTREE = 0xF803;

// The size of a value read from korum.ini.
inline constexpr std::size_t TAILLE_VALEUR_INI = 512;

// How a module reads korum.ini. Lignes épurées: each line is cut at its CR or LF and trimmed of
// blanks and tabs before it is compared; a key matches when followed by a blank, a tab or "=".
// Lignes brutes: lines are compared as they stand (a section header from the line's first
// character); a key matches only when followed by a blank or "=" (a tab does not), and the value
// keeps its tabs, losing only its leading and trailing blanks.
enum class LectureIni { lignes_epurees, lignes_brutes };

// The frame's behaviour where the modules differ beyond their parameters. Prévoyance: the package
// folder is read before anything else (an empty one stops the initialisation before the traces
// are looked at), the version-file lines are traced whatever their result, newly allocated blocks
// are zero-filled, a version zone that cannot be built is an internal error, the trace start of
// the entry point writes no identification line, and termination reports both counters.
enum class VarianteCadre { assureurs, prevoyance };

struct ParametresModule {
  CadreTarif cadre;              // which siblings the binding opens
  const char* prefixe;           // "ZUV4": routines "usZUV4_…" in the traces
  int module_trace;              // number passed with every trace line
  uint8_t chiffre;               // last hexadecimal digit of the module's own codes
  const char* section_package;   // korum.ini section and key of the package folder
  const char* cle_package;
  const char* fichier_package;   // "tables4.zuv"
  uint16_t version_module;       // major * 256 + minor
  uint16_t version_package_minimale;
  const char* const* tables_requises;  // must exist with at least one row
  std::size_t nombre_tables_requises;
  const char* const* tables_prechargees;  // held in memory from initialisation, in this order
  std::size_t nombre_tables_prechargees;
  uint8_t adm_module;            // component version file of the module version
  uint8_t adm_package;           // and of the package version
  const char* lettre;            // field 1 of the version group
  const char* trace_activation;  // line written when korum.ini switches traces on
  FonctionCroissance croissance; // the module's counted growth of the zones it builds
  LectureIni lecture_ini;        // the module's korum.ini reader
  const char* trace_lire_ini;    // its name in the reader's trace line
  VarianteCadre variante = VarianteCadre::assureurs;
};

// Removes what a value does not carry, in place; returns the new length. 'A': trailing then
// leading blanks; 'N': leading zeros (one "0" kept for an all-zero value); 'D': a value that
// begins with eight "0" becomes empty; any other type: unchanged. `texte` holds `longueur`
// characters and room for a terminator.
std::size_t suppression_donnees_superflues(char* texte, std::size_t longueur, char type);

class CadreModule {
 public:
  explicit CadreModule(const ParametresModule& p);
  CadreModule(const CadreModule&) = delete;
  CadreModule& operator=(const CadreModule&) = delete;

  const ParametresModule& parametres() const { return p_; }
  LiaisonTarif& liaison() { return liaison_; }
  // The module's own code for a code ending in 0 (0xD610 -> 0xD61<digit>).
  uint16_t code(uint16_t base) const { return uint16_t((base & 0xFFF0) | p_.chiffre); }
  uint16_t erreur_interne() const { return code(0xDFE0); }

  // The binding guard: 0 when bound, the kept failure, or a binding attempt now.
  uint16_t garde();
  // Closes the common services, clears the handle, the names, the flag and the kept failure.
  void dechargement();

  uint16_t init_lib(const char* chemin_ini);
  // Termination of what the module holds (package, traces); the entry point then unbinds.
  uint16_t term_lib();
  uint16_t init_trace(const char* chemin_configuration);
  uint16_t lire_version(void** sortie, int* taille);

  uint16_t transcrire(uint16_t cr) const;
  uint16_t allouer_zone_mem(void** zone, int taille);
  uint16_t allouer_reallouer(uint8_t** zone, uint64_t taille, bool tracer_entree = false);
  void liberer_zone_mem(void* zone);
  void* malloc_compte(std::size_t taille);
  void free_compte(void* bloc);

  // Reads `cle` of `[section]` (both in lower case) of an open korum.ini into `valeur`
  // (TAILLE_VALEUR_INI bytes); empty when absent.
  void lire_ini(const char* section, const char* cle, std::FILE* fichier, char* valeur);
  uint16_t verifier_package(PackageZuv* package);
  uint16_t generer_adm(const char* chemin_adm);
  // "%02u%02u" of the package's version: 4 digits and a terminator.
  void texte_version_package(char texte[8]) const;

  void tracer(int niveau, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void vtracer(int niveau, const char* format, va_list args);

  // Module state (its globals).
  uint8_t bActivationTrace = 0;
  uint8_t bInitDone = 0;
  PackageZuv* package = nullptr;
  uint64_t nb_alloc = 0;
  uint64_t nb_alloc_err = 0;

 private:
  uint16_t initialiser(const char* chemin_ini, uint16_t* avertissement);
  void demarrer_traces(const char* chemin_configuration);

  bool prevoyance() const { return p_.variante == VarianteCadre::prevoyance; }

  const ParametresModule& p_;
  LiaisonTarif liaison_;
};

}  // namespace thelvane::tarif
