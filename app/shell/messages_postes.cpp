/*
 * Keeps posted commands in a ring buffer behind one lock, together with the handler that runs
 * them. Posting either calls the handler directly or adds an entry, and the drain takes entries
 * out one by one. The lock is released before the handler is called.
 */
#include "messages_postes.h"

#include <array>
#include <mutex>
#include <optional>

namespace {

struct Message {
  int64_t fenetre;
  int32_t commande;
};

void gestionnaire_vide(int64_t, int32_t) {}

// The waiting entries are the `nombre` slots from `debut` on, wrapping at the end of the array.
struct FileMessages {
  std::mutex verrou;
  std::array<Message, kCapaciteMessagesPostes> entrees{};
  std::size_t debut = 0;
  std::size_t nombre = 0;
  GestionnaireMessages gestionnaire = gestionnaire_vide;
};

FileMessages& file() {
  static FileMessages f;
  return f;
}

// Copies the pointer under the lock and lets the caller run it outside: a handler that posts would
// otherwise lock the same non-recursive mutex twice.
GestionnaireMessages gestionnaire() {
  std::lock_guard<std::mutex> garde(file().verrou);
  return file().gestionnaire;
}

std::optional<Message> retirer() {
  FileMessages& f = file();
  std::lock_guard<std::mutex> garde(f.verrou);
  if (f.nombre == 0) return std::nullopt;
  Message m = f.entrees[f.debut];
  f.debut = (f.debut + 1) % kCapaciteMessagesPostes;
  --f.nombre;
  return m;
}

}  // namespace

GestionnaireMessages Messages_DefinirGestionnaire(GestionnaireMessages nouveau) {
  FileMessages& f = file();
  std::lock_guard<std::mutex> garde(f.verrou);
  GestionnaireMessages ancien = f.gestionnaire;
  f.gestionnaire = nouveau == nullptr ? gestionnaire_vide : nouveau;
  return ancien;
}

int32_t PosterMessage(int64_t fenetre, int32_t commande, int32_t mode) {
  if (mode == 1) {
    gestionnaire()(fenetre, commande);
    return 1;
  }
  FileMessages& f = file();
  std::lock_guard<std::mutex> garde(f.verrou);
  if (f.nombre == kCapaciteMessagesPostes) return 0;
  // With debut 62 and nombre 3, the new entry goes to slot 65 % 64 = 1.
  f.entrees[(f.debut + f.nombre) % kCapaciteMessagesPostes] = Message{fenetre, commande};
  ++f.nombre;
  return 1;
}

void TraiterMessagesPostes() {
  while (std::optional<Message> m = retirer()) gestionnaire()(m->fenetre, m->commande);
}

std::size_t Messages_NombreEnAttente() {
  std::lock_guard<std::mutex> garde(file().verrou);
  return file().nombre;
}

void Messages_ReinitialiserPourTests() {
  FileMessages& f = file();
  std::lock_guard<std::mutex> garde(f.verrou);
  f.debut = 0;
  f.nombre = 0;
  f.gestionnaire = gestionnaire_vide;
}
