// libFuzzer harness of the keys read from card, host and dialog texts, and of the file
// identity: the input's first byte chooses where the rest splits into a number and a second
// text (a key, a birth date, the other file). Whatever the bytes, keys stay within their range,
// a key written by the rule always checks, an all-zero or empty number never checks its Luhn
// key, the INS-C is 20 digits and 2 key digits exactly when the date and number have their
// lengths, and two files are identical exactly when their bytes are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "calendrier.h"
#include "cles_numeros.h"
#include "fichiers_memoire.h"
#include "insc.h"

namespace cles_numeros_fuzz {

using banc_fuzz::exiger;

bool chiffres(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

void exercer(const uint8_t* entree, size_t taille_entree) {
  if (taille_entree == 0) return;
  const std::string reste(reinterpret_cast<const char*>(entree) + 1, taille_entree - 1);
  const size_t coupe = entree[0] % (reste.size() + 1);
  const std::string nombre = reste.substr(0, coupe), second = reste.substr(coupe);
  const auto n = static_cast<int32_t>(nombre.size());
  const auto m = static_cast<int32_t>(second.size());

  const int32_t forme = NIR_FormatValide(nombre.data(), n);
  exiger(forme == 0 || (forme == 1 && n >= 13));
  const int32_t cle = CleNIR_Calculer(nombre.data(), n);
  exiger(cle >= 1 && cle <= 97);
  char texte_cle[4];
  std::snprintf(texte_cle, sizeof texte_cle, "%02d", cle);
  exiger(CleNIR_Verifier(nombre.data(), n, texte_cle, 2) == (n >= 13 ? 1 : 0));
  const int32_t verifie = CleNIR_Verifier(nombre.data(), n, second.data(), m);
  exiger(verifie == 0 || verifie == 1);

  const char luhn = CleLuhn_Calculer(nombre.data(), nombre.size());
  exiger(luhn >= '0' && luhn <= '9');
  const bool zeros = nombre.find_first_not_of('0') == std::string::npos;
  exiger(CleLuhn_Verifier(nombre.data(), n, &luhn, 1) == (zeros ? 0 : 1));
  const int32_t verifie_luhn = CleLuhn_Verifier(nombre.data(), n, second.data(), m);
  exiger(verifie_luhn == 0 || verifie_luhn == 1);

  // INS-C from C texts as the card fields give them: the first name is the number's text, the
  // second text is "<birth date>;<NIR>", each cut at its first NUL.
  const std::string prenom = nombre.c_str(), dates = second.c_str();
  const size_t point_virgule = dates.find(';');
  const std::string date = dates.substr(0, point_virgule);
  const std::string nir = point_virgule == std::string::npos ? "" : dates.substr(point_virgule + 1);
  char insc[kTailleINSC + 1], cle_insc[kTailleCleINSC + 1];
  std::memset(insc, 'x', sizeof insc);
  const int32_t calcule = INSC_Calculer(prenom.c_str(), date.c_str(), nir.c_str(), insc, cle_insc);
  exiger(calcule == (date.size() == 6 && nir.size() == 13 ? 1 : 0));
  if (calcule == 1) {
    exiger(std::strlen(insc) == kTailleINSC && chiffres(insc, kTailleINSC));
    exiger(std::strlen(cle_insc) == kTailleCleINSC && chiffres(cle_insc, kTailleCleINSC));
    exiger(std::atoi(cle_insc) == Cle97_Calculer(insc, kTailleINSC));
  } else {
    exiger(insc[0] == 'x');
  }

  const std::string a = banc_fuzz::ecrire("a", reinterpret_cast<const uint8_t*>(nombre.data()),
                                          nombre.size());
  const std::string b = banc_fuzz::ecrire("b", reinterpret_cast<const uint8_t*>(second.data()),
                                          second.size());
  const int32_t identiques = Fichiers_Identiques(a.c_str(), b.c_str());
  exiger(identiques == (nombre == second ? 1 : 0));
  exiger(Fichiers_Identiques(b.c_str(), a.c_str()) == identiques);
  exiger(Fichiers_Identiques(a.c_str(), a.c_str()) == 1);
}

}  // namespace cles_numeros_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  cles_numeros_fuzz::exercer(data, size);
  return 0;
}
#endif
