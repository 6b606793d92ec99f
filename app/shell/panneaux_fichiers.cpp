/*
 * Turns a modal file panel into a blocking call for the worker. choisir raises a busy flag, hands
 * the request to the active shell and sleeps until rendre, run at the panel's end, has decoded the
 * URL into the caller's buffer and lowered the flag.
 */
#include "panneaux_fichiers.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "coquille.h"
#include "encodages.h"
#include "traces.h"

namespace {

constexpr std::size_t kTravail = 1024;
constexpr std::string_view kSchema = "file://";

// Lives on the stack of choisir, which cannot return before the flag drops to 0.
struct Demande {
  std::atomic<int32_t>* occupe;
  char* tampon;
  int64_t taille;
};

std::atomic<int32_t>& occupe_piece_jointe() {
  static std::atomic<int32_t> f{0};
  return f;
}
std::atomic<int32_t>& occupe_convention() {
  static std::atomic<int32_t> f{0};
  return f;
}

// Main thread: the panel's end.
void rendre(const char* url, void* contexte) {
  auto* d = static_cast<Demande*>(contexte);
  PanneauFichier_Rendre(url, d->tampon, d->taille);
  // Must stay last: once it reads 0 the worker returns, and both the request and the buffer may be
  // gone.
  d->occupe->store(0);
}

int32_t choisir(std::atomic<int32_t>& occupe, const char* invite, const char* extension,
                char* tampon, int64_t taille) {
  if (tampon == nullptr || taille <= 0) return 0;
  tampon[0] = '\0';
  Demande d{&occupe, tampon, taille};
  // Raised before the panel is asked for; raised afterwards, it could overwrite the 0 of a panel
  // already closed and the wait would never end.
  occupe.store(1);
  thelvane::coquille::active().choisir_fichier(invite, extension, rendre, &d);
  while (occupe.load() != 0) usleep(1000);
  return tampon[0] != '\0' ? 1 : 0;
}

}  // namespace

void PanneauFichier_Rendre(const char* url, char* tampon, int64_t taille) {
  if (tampon == nullptr || taille <= 0) return;
  tampon[0] = '\0';
  if (url == nullptr) return;
  std::string_view u = url;
  if (u.substr(0, kSchema.size()) == kSchema) u.remove_prefix(kSchema.size());
  // Equality is refused too, as the terminator needs the last byte.
  if (u.empty() || u.size() >= kTravail) return;
  char travail[kTravail];
  std::memcpy(travail, u.data(), u.size());
  travail[u.size()] = '\0';
  Url_Decoder(tampon, static_cast<uint64_t>(taille), travail, u.size(), 1);
}

int32_t ChoisirPieceJointe(int64_t, char* tampon, int64_t taille) {
  return choisir(occupe_piece_jointe(), kInvitePieceJointe, nullptr, tampon, taille);
}

int32_t ChoisirFichierConvention(int64_t, char* tampon, int64_t taille) {
  return choisir(occupe_convention(), kInviteConvention, "csv", tampon, taille);
}
