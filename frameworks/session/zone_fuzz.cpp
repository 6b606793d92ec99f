// libFuzzer harness of the zone codec: the input becomes a zone over exactly its bytes (the
// first byte chooses the walk flag and how far the cursor goes before a change), then full
// walks, the next-group reads with their occurrences, searches and a dump run over it. Every
// value handed out must lie inside the data. A zone that walks clean must still walk clean
// after a group or a field is inserted where the cursor stands. The unit tests drive the same
// function (zone_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "statuts.h"
#include "systeme.h"
#include "zone.h"

namespace zone_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

bool dans(const uint8_t* p, uint64_t n, const Zone& z) {
  return p >= z.buffer() && n <= z.tailleDonnees() &&
         static_cast<uint64_t>(p - z.buffer()) <= z.tailleDonnees() - n;
}

// Walks every group and field; the identifiers met, or nothing when the zone is malformed.
bool parcourir(Zone& z, bool parcours, std::vector<uint16_t>& ids) {
  ids.clear();
  z.positionnerDebut();
  while (!z.finZone()) {
    uint16_t id = 0;
    if (z.avancerGroupeSuivant(id, 1, parcours) != mc::MC_OK) return false;
    ids.push_back(id);
    while (!z.finGroupe()) {
      uint16_t numero = 0;
      const uint8_t* valeur = nullptr;
      uint64_t longueur = 0;
      if (z.avancerChampSuivant(numero, valeur, longueur, 1) != mc::MC_OK) return false;
      exiger(dans(valeur, longueur, z));
    }
  }
  return true;
}

void lire_tout(Zone& z, const std::vector<uint16_t>& ids) {
  z.positionnerDebut();
  uint16_t id = 0, occurrence = 0;
  for (std::size_t i = 0; i <= z.tailleDonnees() && z.lireGroupeSuivant(id, occurrence) == 0; ++i)
    exiger(occurrence >= 1);
  for (uint16_t cherche : ids) {
    const uint8_t* valeur = nullptr;
    uint64_t longueur = 0;
    for (uint16_t numero = 0; numero < 4; ++numero)
      if (z.rechercherChamp(cherche, 1, numero, valeur, longueur) == mc::MC_OK)
        exiger(dans(valeur, longueur, z));
  }
  z.positionnerFin();
  z.dump();
}

}  // namespace

void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const uint8_t reglage = data[0];
  ++data;
  --size;
  // A block holding exactly the bytes: a read past them is caught by the sanitizer.
  uint8_t* bloc = nullptr;
  exiger(Systeme::allouer(bloc, size) == mc::MC_OK);
  if (size != 0) std::memcpy(bloc, data, size);
  {
    Zone z(bloc, size);
    std::vector<uint16_t> ids;
    const bool propre = parcourir(z, reglage & 1, ids);
    lire_tout(z, ids);

    // Room for one more group and field, then insert where the cursor is left.
    exiger(z.redimensionner(size + 16) == mc::MC_OK);
    z.positionnerDebut();
    uint16_t id = 0;
    const int pas = (reglage >> 1) & 7;
    if (pas > 0) z.avancerGroupeSuivant(id, pas, false);
    const uint8_t valeur[] = {'v', 'a', 'l'};
    if (reglage & 0x10) z.ajouterGroupe(0x0A0B);
    z.ajouterChamp(valeur, sizeof valeur);
    std::vector<uint16_t> apres;
    if (propre) exiger(parcourir(z, reglage & 1, apres));
    lire_tout(z, apres);
    Systeme::liberer(z.buffer());
  }
}

}  // namespace zone_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zone_fuzz::exercer(data, size);
  return 0;
}
