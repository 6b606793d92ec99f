#pragma once
// Test support of the card layer: a card whose every answer the test writes, behind functions of
// the reader-access manager given in place of its libraries (essai::remplacer_trelm). It gives
// what neither a real card nor the rig's simulator can be made to give: a status word chosen
// command by command, short or long answers. One reader, LECT1 on coupler 2, the card present and
// powered at the state counter set.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "transport_trelm.h"
#include "trelm_api.h"

namespace carte::essai {

struct CarteScriptee {
  // The answers to the card commands, in order: data then status word. Without one, 6F 00.
  std::deque<std::vector<uint8_t>> reponses;
  // The commands the card received, in hexadecimal ("A0 A4 00 00 02 3F 00").
  std::vector<std::string> commandes;
  uint8_t compteur = 1;
};

inline CarteScriptee& carte_scriptee() {
  static CarteScriptee c;
  return c;
}

// The manager's functions of the scripted card. Its version ("0401") and its one resource
// (LECT1, coupler 2) serve the other fake managers of the card tests as well.
namespace scriptee {
inline uint16_t ouvrir(const char*, const char*, uint16_t* s, uint8_t*) {
  *s = 7;
  return 0;
}
inline uint16_t fermer(uint16_t, uint16_t*) { return 0; }
inline uint16_t debut(const char*, int32_t, int32_t, uint16_t* e) {
  *e = 1;
  return 0;
}
inline uint16_t fin(uint16_t) { return 0; }
inline uint16_t version(char* v, uint16_t* nombre, ProtocoleTrelm*) {
  *nombre = 0;
  std::memcpy(v, "0401", 4);
  return 0;
}
inline uint16_t nombre(uint16_t* n) {
  *n = 1;
  return 0;
}
inline uint16_t table(uint8_t* t, uint16_t* n) {
  std::memset(t, 0, 26);
  std::memcpy(t, "LECT1", 5);
  std::memcpy(t + 9, "LECT1", 5);
  t[20] = 2;
  t[21] = 1;
  *n = 1;
  return 0;
}
// Reader messages: 0 byte 0, coupler, operation (00 data to the card, 01 data from it, 14 power
// on, 15 power off, 16 presence), then for a card command a byte and the command. Every answer
// reports a powered card (state 3) and the counter.
inline uint16_t echange(uint16_t, uint16_t, const uint8_t* m, uint32_t lm, uint8_t* r, uint32_t* lr) {
  CarteScriptee& c = carte_scriptee();
  std::vector<uint8_t> reponse = {0x00, 0x03, c.compteur};
  if (lm >= 4 && (m[2] == 0x00 || m[2] == 0x01)) {
    std::string texte;
    for (uint32_t i = 4; i < lm; ++i) {
      char octet[4];
      std::snprintf(octet, sizeof octet, i == 4 ? "%02X" : " %02X", m[i]);
      texte += octet;
    }
    c.commandes.push_back(texte);
    std::vector<uint8_t> carte = {0x6F, 0x00};
    if (!c.reponses.empty()) {
      carte = c.reponses.front();
      c.reponses.pop_front();
    }
    reponse.insert(reponse.end(), carte.begin(), carte.end());
  } else if (lm >= 3 && m[2] == 0x14) {
    reponse.insert(reponse.end(), {0x3B, 0x00});
  }
  if (reponse.size() > *lr) return 1;
  std::memcpy(r, reponse.data(), reponse.size());
  *lr = static_cast<uint32_t>(reponse.size());
  return 0;
}
}  // namespace scriptee

// The manager's functions replaced while it lives; the scripted card starts without answers.
class GestionnaireScripte {
 public:
  GestionnaireScripte() {
    carte_scriptee() = {};
    static const FonctionTrelm fonctions[] = {
        {"OuvrirSession", reinterpret_cast<void*>(&scriptee::ouvrir)},
        {"FermerSession", reinterpret_cast<void*>(&scriptee::fermer)},
        {"DebutExclusivite", reinterpret_cast<void*>(&scriptee::debut)},
        {"FinExclusivite", reinterpret_cast<void*>(&scriptee::fin)},
        {"Echange", reinterpret_cast<void*>(&scriptee::echange)},
        {"LireVersion", reinterpret_cast<void*>(&scriptee::version)},
        {"DonneNombreRessources", reinterpret_cast<void*>(&scriptee::nombre)},
        {"DonneTableRessources", reinterpret_cast<void*>(&scriptee::table)},
    };
    remplacer_trelm(fonctions, std::size(fonctions));
  }
  ~GestionnaireScripte() { remplacer_trelm(nullptr, 0); }
  GestionnaireScripte(const GestionnaireScripte&) = delete;
  GestionnaireScripte& operator=(const GestionnaireScripte&) = delete;
};

}  // namespace carte::essai
