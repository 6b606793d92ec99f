#include "analyse_http.h"

#include <cstring>

void Http_InitMessage(MessageHttp* message) {
  std::memset(message, 0, sizeof *message);
  message->dans_entetes = 1;
}

int32_t Http_AjouterRecu(const char*, uint32_t, MessageHttp*, Tampon*) { return 1; }
int32_t Http_FinConnexion(MessageHttp*) { return 1; }
Tampon* Http_PartieCorps(const MessageHttp*, Tampon*, uint32_t) { return nullptr; }
