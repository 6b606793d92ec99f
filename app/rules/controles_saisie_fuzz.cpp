// libFuzzer harness of the act dialog's callbacks over what the user (or the act flux, through
// the dialog's initial values) types: a first byte choosing the speciality class and the boxes,
// a second the quantity and the tariff reduction, then the texts 0, 1, 6, 7, 8 and 9 separated
// by NUL. Every control is notified in turn and the dialog validated: each text stays within
// its buffer and terminated, the answer is 0 or 1, the redrawn controls fit their output.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "controles_saisie.h"
#include "services_pont.h"
#include "specialite_executant.h"
#include "zone_groupes.h"

namespace controles_saisie_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  const int32_t specialite_avant = SpecialiteCourante();
  const uint8_t choix = taille > 0 ? entree[0] : 0;
  const uint8_t nombres = taille > 1 ? entree[1] : 0;
  // A physician, a biologist (39), a pharmacist (50) or an AM speciality (05).
  static constexpr int32_t kSpecialites[] = {1, 39, 50, 5};
  DefinirSpecialiteCourante(kSpecialites[choix & 3]);

  // Ten texts of the act dialog's size, each in an allocation of its own.
  constexpr std::size_t kTaille = 8192 / 10;
  std::vector<std::vector<char>> textes(10, std::vector<char>(kTaille, '\0'));
  static constexpr int32_t kRangs[] = {0, 1, 6, 7, 8, 9};
  std::size_t p = taille > 2 ? 2 : taille;
  for (int32_t rang : kRangs) {
    std::size_t fin = p;
    while (fin < taille && entree[fin] != 0) ++fin;
    const std::size_t l = std::min(fin - p, kTaille - 1);
    if (l > 0) std::memcpy(textes[rang].data(), entree + p, l);
    p = fin < taille ? fin + 1 : taille;
  }
  std::vector<char*> t;
  for (auto& x : textes) t.push_back(x.data());
  std::vector<int32_t> b(8);
  for (int32_t k = 0; k < 8; ++k) b[k] = (choix >> (k % 6 + 2)) & 1;
  std::vector<int32_t> i = {nombres & 0x0F, (nombres >> 4) * 10, nombres & 3, 0};
  std::vector<double> n = {static_cast<double>(nombres) * 1000.5, static_cast<double>(nombres) / 7.0};
  std::vector<int64_t> d = {20260615, 0};

  const ZoneGroupes zone_avant = ZoneFacture;
  ZoneFacture = ZoneGroupes{};
  std::vector<int32_t> controles;
  for (int32_t k = 0; k < 10; ++k) controles.push_back(500 + k);
  for (int32_t k = 0; k < 8; ++k) controles.push_back(600 + k);
  for (int32_t k = 0; k < 4; ++k) controles.push_back(700 + k);
  for (int32_t k = 0; k < 2; ++k) controles.push_back(800 + k);
  for (int32_t k = 0; k < 2; ++k) controles.push_back(900 + 3 * k);
  for (int32_t c : controles) {
    char sortie[32];
    std::memset(sortie, 'X', sizeof sortie);
    const int32_t r = SaisieActe_SurChangement(c, 1, 500, t.data(), 10, 1, 600, b.data(), 8, 1, 700,
                                               i.data(), 4, 1, 800, n.data(), 2, 1, 900, d.data(),
                                               2, sortie, sizeof sortie);
    exiger(r >= 0 && r <= 32);
    exiger(std::memchr(sortie, '\0', sizeof sortie) != nullptr);
    for (const auto& x : textes) exiger(std::memchr(x.data(), '\0', x.size()) != nullptr);
  }
  const int32_t r = SaisieActe_Valider(0, 1, t.data(), 10, 1, b.data(), 8, 1, i.data(), 4, 1,
                                       n.data(), 2, 1, d.data(), 2);
  exiger(r == 0 || r == 1);
  for (const auto& x : textes) exiger(std::memchr(x.data(), '\0', x.size()) != nullptr);
  ZoneFacture = zone_avant;
  DefinirSpecialiteCourante(specialite_avant);
  Pont_DefinirServices(pont_avant);
}

}  // namespace controles_saisie_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controles_saisie_fuzz::exercer(data, size);
  return 0;
}
#endif
