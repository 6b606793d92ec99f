#pragma once
// Binding of the tariff frameworks' siblings by name, through the siblings' binding helper
// (frameworks/liaison). Each tariff framework holds one LiaisonTarif of its own kind: its folder
// (256 bytes: the folder that holds its bundle, found at load from its own code, or set with its
// …_set_dllPath), the handles and slots of its siblings and their tables, the loaded flag and the
// kept status.
//
//   framework   prefix   siblings in order (code of a failure)                      policy
//   tarifosx    STSI     sessionosx F6F5, kobcommonosx F6F6 (19), kobscriptosx F6F8,  all tried,
//                        kobjsosx F6F7, tarifuosx F6F9, tarif4osx F6FA,             latest
//                        tarif8osx F6FB, tarifmosx F6FC, tarifrosx F6FD             failure kept
//   tarifmosx   STSM     kobcommonosx F6F6 (20), kobscriptosx F6F8, kobjsosx F6F7    same
//   tarifuosx   STSU     kobcommonosx F6F6 (6)                                      (one sibling)
//   tarif4osx   ZUV4     the same
//   tarif8osx   ZUV8     the same
//   tarifrosx   STSA8    the same
//
// A failed binding closes everything and keeps its code: the status query answers it, without a
// new attempt, until the framework unbinds (termination). Siblings are opened only by absolute
// path, "<folder>/<name>.framework/<name>" of at most 259 characters: an empty folder (no bundle
// found at load, a null folder set) or one of 256 characters or more fails the binding with the
// sibling's code and opens nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace thelvane::liaison {
class LiaisonSoeurs;
}

namespace thelvane::tarif {

enum class CadreTarif { front, universel, mutuelle, assureurs, prevoyance, familles };

// One entry of a name table: the exported name (40 bytes, NUL-padded) and its slot.
struct TPointeurDeFonction {
  char nom[40];
  void** adresse;
};

// The folder text, and the longest full path of a sibling.
inline constexpr std::size_t TAILLE_DOSSIER = 256;
inline constexpr std::size_t CHEMIN_MAX = 259;
// Result of opening one library when it fails.
inline constexpr uint16_t ECHEC_OUVERTURE = 0xFF;

// Opens "<dossier>/<chemin>" into *poignee and fills the table's slots in order: 0, or 0xFF for
// a null argument, a folder that is not absolute, a path of 260 characters or more, a library
// that does not open, or a missing name (library closed, handle and every slot null).
uint16_t ouvrir_librairie(const char* dossier, const char* chemin, void** poignee,
                          TPointeurDeFonction* table, std::size_t nombre);
// Closes the handle when open, nulls it and every slot of the table: 0.
uint16_t fermer_librairie(void** poignee, TPointeurDeFonction* table, std::size_t nombre);

class LiaisonTarif {
 public:
  explicit LiaisonTarif(CadreTarif cadre);
  ~LiaisonTarif();
  LiaisonTarif(const LiaisonTarif&) = delete;
  LiaisonTarif& operator=(const LiaisonTarif&) = delete;

  // …_ChargementDesLibrairiesExterne: nothing when bound (0); else opens the siblings in order.
  uint16_t charger();
  // …_DeChargementDesLibrairiesExtern: closes every sibling, clears handles, slots, flag, status.
  void decharger();
  // …_GetStatuslibrairieExtern: 0 when bound, the kept failure as it is, or a binding now.
  uint16_t statut();
  // …_set_dllPath: a null folder, or one of 256 characters or more, empties the folder.
  void fixer_dossier(const char* dossier);
  // …_on_load: the folder from the binary that holds `adresse` (code of the framework itself).
  void trouver_dossier(const void* adresse);

  const char* dossier() const { return dossier_; }
  bool lie() const { return lie_ == 1; }
  // The bound address of a name, null while unbound or for a name not bound.
  void* fonction(std::string_view nom) const;
  // True when every slot of every table is null and every handle closed.
  bool tout_ferme() const;

  // The framework's siblings: relative path, name of its table, names, code of a failure.
  struct Soeur {
    const char* chemin;
    const char* table;
    std::vector<const char*> noms;
    uint16_t code_echec;
  };
  static const std::vector<Soeur>& soeurs(CadreTarif cadre);

 private:
  // Sized for the helper, which bounds a full path by its folder buffer less one byte.
  char dossier_[CHEMIN_MAX + 1] = {};
  int lie_ = 0;
  uint16_t statut_ = 0;
  std::vector<void*> poignees_;
  std::vector<std::vector<void*>> emplacements_;
  std::vector<std::vector<TPointeurDeFonction>> tables_;
  std::unique_ptr<liaison::LiaisonSoeurs> soeurs_;
};

}  // namespace thelvane::tarif
