#pragma once
// Binding of sibling frameworks by name. A framework never links its siblings: it opens each one
// as "<folder>/<path below the folder>" (the folder that holds its own bundle, found from its own
// code at load time or set explicitly), looks every name of the sibling's table up into the
// name's slot, and keeps the outcome: bound (flag 1), or the failing sibling's code, which the
// guard returns without a new attempt until an explicit bind or unbind.
//
// Every framework compiles this helper into itself (a static library, no exported symbol) and
// instantiates it once with its own state variables (often exported under the system's names),
// its ordered siblings, their tables and codes, and its policy.
//
// The folder must be absolute: an empty folder (no bundle found) or a relative one would make
// the loader take a sibling from the current directory or its search path, so either fails
// with the sibling's code.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::liaison {

// Room of a name in a table entry: at most 39 characters, NUL-padded (a name filling the 40
// bytes is read without a terminator).
inline constexpr std::size_t TAILLE_NOM = 40;

// The two layouts of a table entry the frameworks use: the slot outside the entry (a pointer
// to the framework's own function-pointer variable) or inside it.
template <typename E>
concept EntreeEmplacementExterne = requires(E& e) {
  requires sizeof(e.nom) == TAILLE_NOM;
  { *e.adresse } -> std::same_as<void*&>;
};
template <typename E>
concept EntreeEmplacementInterne = requires(E& e) {
  requires sizeof(e.szNomFonction) == TAILLE_NOM;
  { e.pvFonction } -> std::same_as<void*&>;
};

// A framework's table of (name, slot) entries seen through its own entry type, so that the
// framework keeps the entry layout its exported interface fixes.
class Table {
 public:
  Table() = default;
  template <typename E>
    requires EntreeEmplacementExterne<E> || EntreeEmplacementInterne<E>
  Table(E* entrees, std::size_t nombre)
      : entrees_(entrees), nombre_(entrees == nullptr ? 0 : nombre), nom_(&nom_de<E>),
        emplacement_(&emplacement_de<E>) {}
  template <typename E, std::size_t N>
    requires EntreeEmplacementExterne<E> || EntreeEmplacementInterne<E>
  Table(E (&entrees)[N]) : Table(entrees, N) {}

  // False for a table given as a null pointer.
  bool valide() const { return entrees_ != nullptr; }
  std::size_t taille() const { return nombre_; }
  std::string_view nom(std::size_t i) const;
  void*& emplacement(std::size_t i) const { return emplacement_(entrees_, i); }
  // Every slot of the table to null.
  void vider() const;

 private:
  template <typename E>
  static const char* nom_de(void* entrees, std::size_t i) {
    E& e = static_cast<E*>(entrees)[i];
    if constexpr (EntreeEmplacementExterne<E>)
      return e.nom;
    else
      return e.szNomFonction;
  }
  template <typename E>
  static void*& emplacement_de(void* entrees, std::size_t i) {
    E& e = static_cast<E*>(entrees)[i];
    if constexpr (EntreeEmplacementExterne<E>)
      return *e.adresse;
    else
      return e.pvFonction;
  }

  void* entrees_ = nullptr;
  std::size_t nombre_ = 0;
  const char* (*nom_)(void*, std::size_t) = nullptr;
  void*& (*emplacement_)(void*, std::size_t) = nullptr;
};

// Opens "<dossier>/<chemin>" into *poignee and fills every slot of the table, in table order.
// False, with nothing touched, for a null argument or table, a folder that is not absolute or
// a full path longer than `longueur_max` characters; false with *poignee null when the library
// does not open; false with the library closed, *poignee null and every slot of the table null
// (not only those filled) when a name is missing.
bool ouvrir(const char* dossier, const char* chemin, std::size_t longueur_max, void** poignee,
            const Table& table);
// Closes the library when *poignee is set, then nulls the handle and every slot.
void fermer(void** poignee, const Table& table);

// The folder that holds a framework's bundle, from the path of its binary: the path cut after
// the component holding "framework"; empty when there is none or when the binary's path does
// not fit a folder buffer of `taille` bytes (it is copied there before being cut).
std::string dossier_depuis_module(std::string_view chemin_module, std::size_t taille);

// One sibling: its path below the folder ("kobcommonosx.framework/kobcommonosx"), the
// framework's handle variable, its table and the status that reports its failure.
struct Soeur {
  const char* chemin;
  void** poignee;
  Table table;
  uint16_t code_echec;
};

enum class Politique {
  // Stop at the first sibling that fails: its code is the status.
  arreter_au_premier_echec,
  // Try every sibling: the status is the code of the failing one latest in the list.
  essayer_toutes,
};

// The framework's own variables that hold the binding's state.
struct Etat {
  int* lie;                 // 1 once every sibling is bound, else 0
  uint16_t* statut;         // status kept from the last attempt: 0 or a sibling's code
  std::span<char> dossier;  // the folder, NUL-terminated; its size bounds every full path
};

class LiaisonSoeurs {
 public:
  LiaisonSoeurs(Etat etat, std::vector<Soeur> soeurs, Politique politique);
  LiaisonSoeurs(const LiaisonSoeurs&) = delete;
  LiaisonSoeurs& operator=(const LiaisonSoeurs&) = delete;

  // The explicit bind: when bound, clears the kept status and gives 0. Otherwise opens the
  // siblings in order; on failure closes everything, nulls every slot and keeps the failure's
  // code; on success sets the flag and keeps 0. Gives the status kept.
  uint16_t lier();
  // The guard: 0 when bound; the kept failure, without a new attempt; else binds now.
  uint16_t garde();
  // Closes every sibling in order, nulls handles and slots, clears the flag and the status.
  void delier();

  // Sets the folder for the next binding: a null or empty text, or one that does not fit the
  // folder buffer, empties it (every binding then fails).
  void fixer_dossier(const char* dossier);
  void fixer_dossier(std::string_view dossier);
  // Sets the folder from the binary holding `adresse` (code of the framework itself), as
  // dossier_depuis_module; empty when the loader cannot tell.
  void trouver_dossier(const void* adresse);

  // The bound address of `nom` in any sibling's table; null while unbound or for a name no
  // table holds.
  void* adresse(std::string_view nom) const;

  bool lie() const { return *etat_.lie == 1; }
  uint16_t statut() const { return *etat_.statut; }

 private:
  Etat etat_;
  std::vector<Soeur> soeurs_;
  Politique politique_;
};

}  // namespace thelvane::liaison
