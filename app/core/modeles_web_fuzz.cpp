// libFuzzer harness of the template engine: the input is a page template expanded with a data
// text (profile values, conditional blocks, list rows, included files), then a teleservice
// request template expanded as a file and as a text, and walked as an answer by the path
// handlers. Nothing may crash, leak or write outside the test folder.
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz_serveurs.h"
#include "modeles_web.h"
#include "xml.h"

namespace modeles_web_fuzz {

namespace {

void liberer(Tampon* t) {
  if (t != nullptr) LibererTampon(t);
}

const std::string& modele() {
  static const std::string chemin = [] {
    char m[] = "/tmp/thelvane_modele_fuzz_XXXXXX";
    if (mkdtemp(m) == nullptr) std::abort();
    static std::string garde = m;
    std::atexit([] { std::filesystem::remove_all(garde); });
    return garde + "/modele.htm";
  }();
  return chemin;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  static banc_fuzz::BancServeurs banc;
  banc.avant_entree();
  Web_ReinitialiserModelesPourTests();
  const std::string texte(reinterpret_cast<const char*>(octets), taille);
  banc_fuzz::ecrire(modele(), texte);
  liberer(Web_GenererPage(modele().c_str(), "ligne1\nligne2\n\n%/K"));
  liberer(Web_GenererPage(modele().c_str(), texte.c_str()));

  Teleservice_DefinirContexte("S", "", "<corps/>", Teleservice_NoterAction);
  liberer(Teleservice_GenererRequete(modele().c_str()));
  Tampon* sortie = NouveauTampon();
  if (sortie != nullptr) {
    Teleservice_ExpanserTexte(texte.data(), texte.size(), sortie);
    LibererTampon(sortie);
  }
  Teleservice_DebutReponse();
  ParcourirTexteBalises(texte.data(), texte.size(), Teleservice_CheminElement,
                        Teleservice_CheminTexte);
  char valeur[64];
  Web_LireValeur(texte.substr(0, 200).c_str(), valeur, sizeof valeur);
  if (std::strlen(valeur) >= sizeof valeur) std::abort();
  Teleservice_DefinirContexte("", "", "", nullptr);
}

}  // namespace modeles_web_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  modeles_web_fuzz::exercer(data, size);
  return 0;
}
#endif
