// libFuzzer harness of the memory zones: the input becomes a zone (its first byte chooses the
// walk flag and where the changes happen), then the syntax control, full walks, searches,
// field extraction and changes on copies run over it. Every pointer a walk hands out must lie
// inside the data; a zone that passed the syntax control must pass it again after a change
// made at a walked position. The unit tests drive the same function (zone_memoire_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocation.h"
#include "statuts.h"
#include "zone_memoire.h"

namespace zone_memoire_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

// A block of the common allocator holding `octets`, with `marge` free bytes after them.
uint8_t* copier(const uint8_t* octets, size_t taille, size_t marge) {
  auto* bloc = static_cast<uint8_t*>(MC_Allouer(taille + marge == 0 ? 1 : taille + marge));
  exiger(bloc != nullptr);
  if (taille != 0) std::memcpy(bloc, octets, taille);
  return bloc;
}

bool dans(const uint8_t* p, size_t n, const uint8_t* debut, size_t taille) {
  return p >= debut && n <= taille && static_cast<size_t>(p - debut) <= taille - n;
}

// Walks every group and field; checks each value pointer and gives the identifiers met.
std::vector<uint16_t> parcourir(uint16_t zone, int parcours) {
  uint8_t* buffer = nullptr;
  size_t taille = 0;
  exiger(MC_pucLireBuffer(zone, &taille, &buffer) == mc::MC_OK);
  std::vector<uint16_t> ids;
  exiger(MC_usPositionnerDebut(zone) == mc::MC_OK);
  uint16_t id = 0;
  while (MC_usAvancerGroupeSuivant(zone, 1, parcours, &id) == mc::MC_OK) {
    ids.push_back(id);
    uint16_t rang = 0;
    uint8_t* valeur = nullptr;
    size_t longueur = 0;
    while (MC_usAvancerChampSuivant(zone, 1, &rang, &valeur, &longueur) == mc::MC_OK) {
      exiger(dans(valeur, longueur, buffer, taille));
      uint8_t* extrait = nullptr;
      exiger(MC_usExtraireChamp(zone, &extrait, 0, longueur) == mc::MC_OK && extrait == valeur);
      exiger(MC_usExtraireChamp(zone, &extrait, longueur, 1) == mc::MC_ERR_POSITION_CHAMP);
    }
    // Whatever stopped the field walk, the cursor must stay harmless.
    uint8_t* extrait = nullptr;
    const uint16_t s = MC_usExtraireChamp(zone, &extrait, 0, 0);
    if (s == mc::MC_OK) exiger(dans(extrait, 0, buffer, taille));
  }
  int fin = 0;
  exiger(MC_usFinZone(zone, &fin) == mc::MC_OK);
  exiger(MC_usFinGroupe(zone, &fin) == mc::MC_OK);
  exiger(MC_usFinDonnees(zone, &fin) == mc::MC_OK);
  return ids;
}

void rechercher(uint16_t zone, const std::vector<uint16_t>& ids, int parcours) {
  uint8_t* buffer = nullptr;
  size_t taille = 0;
  exiger(MC_pucLireBuffer(zone, &taille, &buffer) == mc::MC_OK);
  for (size_t i = 0; i < ids.size() && i < 8; ++i) {
    for (uint16_t occurrence = 1; occurrence <= 3; ++occurrence) {
      MC_usRechercherGroupe(zone, ids[i], occurrence, parcours);
      for (uint16_t champ = 1; champ <= 3; ++champ) {
        uint8_t* valeur = nullptr;
        size_t longueur = 0;
        if (MC_usRechercherChamp(zone, ids[i], occurrence, champ, parcours, &valeur, &longueur) ==
            mc::MC_OK)
          exiger(dans(valeur, longueur, buffer, taille));
      }
    }
  }
  MC_usPositionnerDebut(zone);
  uint16_t id = 0, occurrence = 0;
  for (int n = 0; n < 512 && MC_usLireGroupeSuivant(zone, parcours, &id, &occurrence) == mc::MC_OK;
       ++n) {
    exiger(occurrence >= 1);
  }
  MC_usPositionnerFin(zone, parcours);
  MC_usPositionnerFin(zone, !parcours);
}

// Places the cursor on the `groupe`-th group and its `champ`-th field (as far as they go).
void placer(uint16_t zone, unsigned groupe, unsigned champ, int parcours) {
  MC_usPositionnerDebut(zone);
  MC_usAvancerGroupeSuivant(zone, static_cast<uint16_t>(groupe + 1), parcours, nullptr);
  if (champ != 0) MC_usAvancerChampSuivant(zone, static_cast<uint16_t>(champ), nullptr, nullptr, nullptr);
}

// Changes a copy of the zone at a walked position; a sound zone must stay sound.
void modifier(const uint8_t* octets, size_t taille, uint8_t choix, bool saine) {
  const size_t marge = 300;
  uint8_t* bloc = copier(octets, taille, marge);
  uint16_t zone = 0;
  exiger(MC_usInitialiserZoneMemoireNonPlein(bloc, taille + marge, taille, &zone, 1) == mc::MC_OK);
  const int parcours = choix & 1;
  const unsigned groupe = (choix >> 1) & 3;
  const unsigned champ = (choix >> 3) & 3;
  const size_t longueur = (choix >> 5) == 7 ? 200 : (choix >> 5) * 3u;
  std::vector<uint8_t> valeur(longueur, 0x5A);

  placer(zone, groupe, champ, parcours);
  if (MC_usAjouterChamp(zone, valeur.data(), longueur) == mc::MC_OK && saine)
    exiger(MC_usControlerSyntaxeZoneMemoire(zone) == mc::MC_OK);

  placer(zone, groupe, champ + 1, parcours);
  const uint16_t s = MC_usModifierChampEntier(zone, valeur.data(), longueur);
  if (s == mc::MC_OK) {
    uint8_t* lu = nullptr;
    exiger(MC_usExtraireChamp(zone, &lu, 0, longueur) == mc::MC_OK);
    exiger(longueur == 0 || std::memcmp(lu, valeur.data(), longueur) == 0);
    if (saine) exiger(MC_usControlerSyntaxeZoneMemoire(zone) == mc::MC_OK);
  }

  placer(zone, groupe, champ + 1, parcours);
  if (MC_usModifierChamp(zone, valeur.data(), champ, longueur, parcours) == mc::MC_OK && saine)
    exiger(MC_usControlerSyntaxeZoneMemoire(zone) == mc::MC_OK);

  // The value handed out by a walk, written back into another field of the same zone.
  uint8_t* propre = nullptr;
  size_t longueur_propre = 0;
  placer(zone, 0, 0, parcours);
  if (MC_usAvancerChampSuivant(zone, 1, nullptr, &propre, &longueur_propre) == mc::MC_OK) {
    std::vector<uint8_t> attendu(propre, propre + longueur_propre);
    placer(zone, groupe, champ + 1, parcours);
    if (MC_usModifierChampEntier(zone, propre, longueur_propre) == mc::MC_OK) {
      uint8_t* lu = nullptr;
      exiger(MC_usExtraireChamp(zone, &lu, 0, longueur_propre) == mc::MC_OK);
      exiger(longueur_propre == 0 || std::memcmp(lu, attendu.data(), longueur_propre) == 0);
    }
  }

  placer(zone, groupe, 0, parcours);
  if (MC_usAjouterGroupe(zone, 0x4242) == mc::MC_OK) {
    const uint16_t ajout = MC_usAjouterChamp(zone, valeur.data(), longueur);
    exiger(ajout == mc::MC_OK || ajout == mc::MC_ERR_PLACE);
    if (ajout == mc::MC_OK && saine) exiger(MC_usControlerSyntaxeZoneMemoire(zone) == mc::MC_OK);
  }

  exiger(MC_usRedimensionner(zone, taille + marge + 16) == mc::MC_OK);
  parcourir(zone, parcours);
  uint8_t* buffer = nullptr;
  exiger(MC_pucLireBuffer(zone, nullptr, &buffer) == mc::MC_OK);
  exiger(MC_usLibererZoneMemoire(zone) == mc::MC_OK);
  MC_Liberer(buffer);
}

void brut(const uint8_t* octets, size_t taille, uint8_t choix) {
  if (taille == 0) return;
  uint8_t* bloc = copier(octets, taille, 0);
  uint16_t zone = 0;
  exiger(MC_usInitialiserZoneMemoire(bloc, taille, &zone, 0) == mc::MC_OK);
  uint8_t destination[64];
  uint8_t* pointeur = destination;
  const size_t offset = choix % (taille + 1);
  const size_t longueur = choix % 64;
  const uint16_t s = MC_usLireZoneMemoire(zone, offset, &pointeur, longueur);
  exiger(s == (offset + longueur <= taille ? mc::MC_OK : mc::MC_ERR_PLACE));
  MC_usEcrireZoneMemoire(zone, offset, destination, longueur);
  exiger(MC_usControlerSyntaxeZoneMemoire(zone) == mc::MC_ERR_TYPE_ZONE);
  exiger(MC_usLibererZoneMemoire(zone) == mc::MC_OK);
  MC_Liberer(bloc);
}

}  // namespace

void exercer(const uint8_t* entree, size_t taille_entree) {
  if (taille_entree == 0) return;
  const uint8_t choix = entree[0];
  const uint8_t* octets = entree + 1;
  const size_t taille = taille_entree - 1;

  for (size_t offset = 0; offset <= taille; ++offset) {
    size_t longueur = 0, nombre = 0, entete = 0;
    uint16_t id = 0;
    if (MC_stDecoderLongueur(octets, taille, offset, &longueur, &nombre) == mc::MC_OK)
      exiger(nombre >= 1 && nombre <= 5 && offset + nombre <= taille);
    if (MC_usDecoderEnteteGroupe(octets, taille, offset, &id, &longueur, &entete) == mc::MC_OK)
      exiger(entete >= 3 && offset + entete <= taille);
  }

  // The zone over an exact copy, so that any read past the data is caught.
  uint8_t* bloc = copier(octets, taille, 0);
  uint16_t zone = 0;
  exiger(MC_usInitialiserZoneMemoireNonPlein(bloc, taille == 0 ? 1 : taille, taille, &zone, 1) ==
         mc::MC_OK);
  const bool saine = MC_usControlerSyntaxeZoneMemoire(zone) == mc::MC_OK;
  const int parcours = choix & 1;
  const std::vector<uint16_t> ids = parcourir(zone, parcours);
  parcourir(zone, !parcours);
  rechercher(zone, ids, parcours);
  exiger(MC_usLibererZoneMemoire(zone) == mc::MC_OK);
  exiger(std::memcmp(bloc, octets, taille) == 0);  // reading never writes
  MC_Liberer(bloc);

  modifier(octets, taille, choix, saine);
  brut(octets, taille, choix);
}

}  // namespace zone_memoire_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zone_memoire_fuzz::exercer(data, size);
  return 0;
}
