#pragma once
// Posted messages: how one command starts further ones. A post in mode 1 runs the handler at
// once, on the caller's stack (inside the current command); any other mode appends
// (window, command) to a first-in first-out queue of 64 entries, drained by the worker loop
// after the current command returns. A post to a full queue is dropped.
//
// The handler is installed at start-up (the command dispatcher); before that, posts reach an
// empty handler and are lost. The queue is shared by the main thread (dialog and script
// callbacks post) and the worker thread, under its own lock; the handler always runs outside it.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kCapaciteMessagesPostes = 64;

using GestionnaireMessages = void (*)(int64_t fenetre, int32_t commande);

// Installs the handler (null: the empty one); answers the previous one.
GestionnaireMessages Messages_DefinirGestionnaire(GestionnaireMessages gestionnaire);

// 1 when run or queued, 0 when dropped on a full queue.
int32_t PosterMessage(int64_t fenetre, int32_t commande, int32_t mode);
// Drains the queue in order, calling the handler for each entry, including entries posted
// meanwhile.
void TraiterMessagesPostes();
// Entries waiting.
std::size_t Messages_NombreEnAttente();

// FOR TESTS ONLY: empties the queue and puts the empty handler back.
void Messages_ReinitialiserPourTests();
