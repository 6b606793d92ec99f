#include "code_porteur_garde.h"

#include <cstddef>
#include <cstdio>

#include "cps_pkcs11.h"

void CodePorteur_Memoriser(const char* code) {
  if (code == nullptr || code[0] == '\0') {
    SessionCrypto_MemoriserCode("");
    return;
  }
  // The first four characters read as a decimal number, kept on four digits.
  unsigned valeur = 0;
  for (int i = 0; i < 4 && code[i] >= '0' && code[i] <= '9'; ++i)
    valeur = valeur * 10 + static_cast<unsigned>(code[i] - '0');
  char chiffres[5];
  std::snprintf(chiffres, sizeof chiffres, "%04u", valeur % 10000);
  SessionCrypto_MemoriserCode(chiffres);
  // The digits were handed to the keeper: no copy stays behind on the stack.
  volatile char* p = chiffres;
  for (std::size_t i = 0; i < sizeof chiffres; ++i) p[i] = '\0';
}

int32_t CodePorteur_Restituer(char* code) { return SessionCrypto_RestituerCode(code, 5); }
