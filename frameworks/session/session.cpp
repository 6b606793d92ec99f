/*
 * Keeps up to 100 sessions in one process-wide table and manages the buffers of their zones. A
 * Zone object goes with its unique_ptr, but the session releases the buffer first: input through
 * Systeme::liberer, output through the function handed over with it.
 */
#include "session.h"

#include "systeme.h"

Session::~Session() {
  if (zoneIn_) Systeme::liberer(zoneIn_->buffer());
  libererSortie();
}

void Session::donnerZoneIn(std::unique_ptr<Zone> zone) {
  if (zoneIn_) Systeme::liberer(zoneIn_->buffer());
  zoneIn_ = std::move(zone);
}

void Session::libererSortie() {
  // An output handed over without a function is dropped with its buffer left alone.
  if (zoneOut_ && libererOut_ != nullptr) libererOut_(zoneOut_->buffer());
  zoneOut_.reset();
  libererOut_ = nullptr;
}

void Session::donnerZoneOut(std::unique_ptr<Zone> zone, SGD_FonctionLiberation fonction) {
  const bool memeBuffer = zone && zoneOut_ && zone->buffer() == zoneOut_->buffer();
  if (memeBuffer) zoneOut_.reset();  // handed over again: still owned once, not released
  libererSortie();
  zoneOut_ = std::move(zone);
  libererOut_ = zoneOut_ ? fonction : nullptr;
}

namespace sgd {

Session* TableSessions::session(uint16_t numero) const {
  if (numero == 0 || numero > NOMBRE_SESSIONS) return nullptr;
  return sessions_[numero - 1];
}

uint16_t TableSessions::numeroLibre() const {
  for (uint16_t i = 0; i < NOMBRE_SESSIONS; ++i)
    if (sessions_[i] == nullptr) return static_cast<uint16_t>(i + 1);
  return 0;
}

void TableSessions::placer(uint16_t numero, std::unique_ptr<Session> session) {
  // The number must be 1 to 100: numeroLibre's 0 would index before the first slot.
  liberer(numero);
  sessions_[numero - 1] = session.release();
}

void TableSessions::liberer(uint16_t numero) {
  std::unique_ptr<Session>(sessions_[numero - 1]).reset();
  sessions_[numero - 1] = nullptr;
}

TableSessions& sessions() {
  static TableSessions table;
  return table;
}

void SGD_LibererZoneMem(void* zone) { Systeme::liberer(zone); }

}  // namespace sgd
