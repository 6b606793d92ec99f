/*
 * Cuts the invoice identifier out of a path by position alone, using views over the caller's text,
 * then copies it into the buffer with a terminator.
 */
#include "id_facture.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kPrefixe = 4;    // "File"
constexpr std::size_t kExtension = 4;  // ".hif", ".kob"...

}  // namespace

int IdFacture_DepuisChemin(const char* chemin, char* tampon, uint16_t taille) {
  if (tampon == nullptr || taille == 0) return 0;
  tampon[0] = '\0';
  if (chemin == nullptr) return 1;
  std::string_view nom(chemin);
  const std::size_t barre = nom.rfind('/');
  if (barre != std::string_view::npos) nom.remove_prefix(barre + 1);
  // A name no longer than prefix and extension together names no invoice.
  if (nom.size() <= kPrefixe + kExtension) return 1;
  const std::string_view id = nom.substr(kPrefixe, nom.size() - kPrefixe - kExtension);
  // Equality counts as cut: an identifier of 10 characters in a buffer of 10 keeps 9, the last
  // byte being the terminator's.
  if (id.size() >= taille) {
    std::memcpy(tampon, id.data(), taille - 1u);
    tampon[taille - 1u] = '\0';
    return 0;
  }
  std::memcpy(tampon, id.data(), id.size());
  tampon[id.size()] = '\0';
  return 1;
}
