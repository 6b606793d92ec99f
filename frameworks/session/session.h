#pragma once
// Session: one reserved exchange session, with its optional input zone (built by the caller,
// buffer from Systeme) and optional output zone (bytes handed over by a framework with the
// function that releases them). The table holds the 100 sessions of the process.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sgd.h"
#include "zone.h"

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Releases the input buffer with Systeme::liberer and the output buffer with its function.
  virtual ~Session();

  Zone* zoneIn() const { return zoneIn_.get(); }
  Zone* zoneOut() const { return zoneOut_.get(); }

  void donnerZoneIn(std::unique_ptr<Zone> zone);
  // Takes the output over, releasing the previous one (unless it is the same buffer, which
  // the session already owns and must not release while keeping it).
  void donnerZoneOut(std::unique_ptr<Zone> zone, SGD_FonctionLiberation fonction);

 private:
  void libererSortie();

  std::unique_ptr<Zone> zoneIn_;
  std::unique_ptr<Zone> zoneOut_;
  SGD_FonctionLiberation libererOut_ = nullptr;
};

namespace sgd {

inline constexpr uint16_t NOMBRE_SESSIONS = 100;

// The process-wide sessions; number n is slot n - 1. Sessions still reserved at unload are
// left alone on purpose: their output buffers belong to release functions of frameworks that
// may already be gone.
class TableSessions {
 public:
  // The session of `numero`, null when out of range or free.
  Session* session(uint16_t numero) const;
  // Lowest free number, 0 when all are taken.
  uint16_t numeroLibre() const;
  void placer(uint16_t numero, std::unique_ptr<Session> session);
  void liberer(uint16_t numero);

 private:
  std::array<Session*, NOMBRE_SESSIONS> sessions_{};
};

TableSessions& sessions();

// Releases a buffer of the system allocator (the empty output zones' release function).
void SGD_LibererZoneMem(void* zone);

}  // namespace sgd
