#pragma once
// What the loads into the portable reader terminal share: their message buffers, one exchange
// and the session frame (a session under one exclusivity, released in reverse order).
#include <cstdint>
#include <memory>

#include "api_lecteurs.h"
#include "cadre_kob.h"
#include "lecteur_parc.h"
#include "message_lecteur.h"
#include "terminal_kob.h"

namespace kob::chargement {

// A message or answer buffer of the common allocator, zero-filled, zeroed again and freed when
// released. `ok()` is false when the allocator had nothing.
class Tampon {
 public:
  explicit Tampon(uint64_t n) : octets_(static_cast<uint8_t*>(allouer_zero(n == 0 ? 1 : n))), taille_(n) {}
  ~Tampon() {
    if (octets_ == nullptr) return;
    vLECNettoyerMessage(octets_, taille_);
    liberer(octets_);
  }
  Tampon(const Tampon&) = delete;
  Tampon& operator=(const Tampon&) = delete;
  bool ok() const { return octets_ != nullptr; }
  uint8_t* data() { return octets_; }
  uint64_t size() const { return octets_ == nullptr ? 0 : taille_; }

 private:
  uint8_t* octets_;
  uint64_t taille_;
};

// The reader and the session of a load's dialogue.
struct Liaison {
  uint16_t lecteur = 0;
  uint16_t session = 0;
};

// One exchange: the message dumped, the answer's room offered on 16 bits, the card layer's code
// converted; *pusRecu the bytes received (never more than the room).
Statut echanger(const Liaison& l, const uint8_t* message, uint16_t taille, Tampon& reponse, uint16_t* recu);

// The answer buffer of a reader function: its answer size from the tables.
Statut allouer_reponse(uint8_t fonction, std::unique_ptr<Tampon>* reponse);

// The session of a load: the caller's sessions and exclusivity taken over, a session opened under
// the label, exclusivity taken with its retries, the work, then exclusivity released and the
// session closed; the first failure is the result.
template <typename Travail>
Statut en_session(const char* libelle, uint16_t lecteur, uint8_t mode_tl, Travail&& travail) {
  GEST_GestionExterne();
  Liaison l{lecteur, 0};
  uint8_t contexte = 0;
  Statut r = usConverCodeRetourTorval(GEST_OuvrirSession(lecteur, libelle, &l.session, &contexte), lecteur);
  tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "OuvrirSession : usResultat = %u", r);
  if (r != KOB_OK) return r;
  r = usLECPoseExclusivite(l.session, MODE_EXCLUSIVITE_TERMINAL, lecteur, mode_tl);
  if (r == KOB_OK) {
    r = travail(l);
    const Statut fin = usConverCodeRetourTorval(GEST_FinExclu(lecteur), lecteur);
    if (r == KOB_OK) r = fin;
  }
  const Statut fermeture = usConverCodeRetourTorval(GEST_FermerSession(lecteur, l.session), lecteur);
  return r != KOB_OK ? r : fermeture;
}

}  // namespace kob::chargement
