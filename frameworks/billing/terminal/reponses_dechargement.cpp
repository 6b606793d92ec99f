// The unload answers' readers (reponses_dechargement.h): every offset is checked against the
// bytes received before a byte is taken.
#include "reponses_dechargement.h"

#include "message_lecteur.h"

namespace kob {

namespace {

constexpr uint64_t POSITION_NOMBRE_PATIENTS = 45;
// The fields follow one another: 45 + 6 = 51, 51 + 2 = 53, and the single byte at 53 leads to 54.
// A change to one size moves all that come after it.
constexpr uint64_t POSITION_TOTAL = 45, TAILLE_TOTAL = 6, POSITION_NOMBRE = 51, TAILLE_NOMBRE = 2,
                   POSITION_BLOC_MAX = 53, POSITION_HOMOLOGATION = 54;
constexpr uint64_t HOMOLOGATION_MAX = 255;

// Reads n ASCII digits as a decimal number, so "07" gives 7. The caller must have checked that n
// bytes are there; a non-digit leaves *valeur untouched. Up to 9 digits fit in 32 bits, and the
// callers ask for 2 or 6.
bool chiffres(const uint8_t* p, uint64_t n, uint32_t* valeur) {
  uint32_t v = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  *valeur = v;
  return true;
}

}  // namespace

Statut usLECLireNombrePatients(const uint8_t* r, uint64_t n, uint16_t* nombre) {
  if (r == nullptr || nombre == nullptr) return KOB_ERR_ZONE;
  uint32_t v = 0;
  // The size test comes first so that the short circuit keeps chiffres off a short answer: 45 + 2
  // = 47 bytes are needed, and more are accepted.
  if (n < POSITION_NOMBRE_PATIENTS + TAILLE_NOMBRE || !chiffres(r + POSITION_NOMBRE_PATIENTS, TAILLE_NOMBRE, &v))
    return KOB_ERR_REPONSE_LECTEUR;
  *nombre = static_cast<uint16_t>(v);
  return KOB_OK;
}

Statut usLECLireAnnonceFactures(const uint8_t* r, uint64_t n, AnnonceFactures* a) {
  if (r == nullptr || a == nullptr) return KOB_ERR_ZONE;
  uint32_t total = 0, nombre = 0;
  // Requiring 54 bytes also covers the block size at 53 and keeps n - 54 below from wrapping.
  if (n < POSITION_HOMOLOGATION || !chiffres(r + POSITION_TOTAL, TAILLE_TOTAL, &total) ||
      !chiffres(r + POSITION_NOMBRE, TAILLE_NOMBRE, &nombre))
    return KOB_ERR_REPONSE_LECTEUR;
  // The approval block's length travels in one byte: a longer block cannot be told.
  if (n - POSITION_HOMOLOGATION > HOMOLOGATION_MAX) return KOB_ERR_REPONSE_LECTEUR;
  // Nothing is written before every check has passed, so a refused answer leaves *a as it was.
  a->total = total;
  a->nombre = static_cast<uint16_t>(nombre);
  a->bloc_max = r[POSITION_BLOC_MAX];
  a->lg_homologation = static_cast<uint8_t>(n - POSITION_HOMOLOGATION);
  // The pointer borrows from the answer, which must outlive *a; an answer of exactly 54 bytes has
  // no block and gives null.
  a->homologation = a->lg_homologation == 0 ? nullptr : r + POSITION_HOMOLOGATION;
  return KOB_OK;
}

Statut usLECLireBlocFacture(const uint8_t* r, uint64_t n, bool premier, BlocFacture* b) {
  if (r == nullptr || b == nullptr) return KOB_ERR_ZONE;
  *b = BlocFacture{};
  if (premier) {
    if (n < 3) return KOB_ERR_REPONSE_LECTEUR;
    const uint64_t l = r[2];
    // l is held on 64 bits, so l + 5 reaches 260 at most without wrapping. With L = 2, 7 bytes are
    // needed: the marks are at 5 and 6 and the data starts at 7, which may equal n when there is
    // none.
    if (n < l + 5) return KOB_ERR_REPONSE_LECTEUR;
    b->lg_complement = static_cast<uint8_t>(l);
    b->complement = l == 0 ? nullptr : r + 3;
    b->dernier = r[l + 3];
    b->fin_facture = r[l + 4];
    b->debut_donnees = l + 5;
  } else {
    if (n < 4) return KOB_ERR_REPONSE_LECTEUR;
    b->dernier = r[2];
    b->fin_facture = r[3];
    b->debut_donnees = 4;
  }
  return KOB_OK;
}

}  // namespace kob
