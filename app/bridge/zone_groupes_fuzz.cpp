// libFuzzer harness of the groups data zone library: the input's first two bytes choose the
// group, occurrence, field and room used, the rest is the zone. Every walk must stay inside the
// used zone; every edit either changes nothing (result 0, same bytes) or gives a zone whose
// used length plus the result fits the capacity; an edit of a well-formed zone keeps it well
// formed. The unit tests drive the same function (zone_groupes_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "services_pont.h"
#include "zone_groupes.h"

namespace zone_groupes_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

bool dans(const uint8_t* p, uint64_t n, const uint8_t* debut, uint64_t taille) {
  return p >= debut && n <= taille && static_cast<uint64_t>(p - debut) <= taille - n;
}

int32_t sans_boite(int64_t, const char*, const char*, int32_t) { return 1; }

// The ids met by a walk, and whether it reached the end of the used zone.
struct Parcours {
  std::vector<uint16_t> ids;
  bool sain = false;
};

const uint8_t* g_debut = nullptr;
uint64_t g_taille = 0;
std::vector<uint16_t>* g_ids = nullptr;

int64_t noter(int32_t id, const uint8_t* groupe, uint64_t reste) {
  exiger(dans(groupe, reste, g_debut, g_taille) && reste >= 3);
  exiger(KOB_Get_struct_id(groupe) == id);
  exiger(dans(groupe, KOB_Next_struct(groupe) - groupe, g_debut, g_taille));
  g_ids->push_back(static_cast<uint16_t>(id));
  return 0;
}

Parcours parcourir(const uint8_t* zone, uint64_t utilise) {
  Parcours p;
  g_debut = zone;
  g_taille = utilise;
  g_ids = &p.ids;
  p.sain = static_cast<uint64_t>(KOB_For_each_struct(zone, utilise, noter)) == utilise;
  return p;
}

// Searches every id met: offsets inside the zone, fields inside it.
void rechercher(const uint8_t* zone, uint64_t utilise, const std::vector<uint16_t>& ids) {
  for (uint16_t id : ids) {
    const uint64_t offset = KOB_Find_struct(id, 1, zone, utilise);
    exiger(offset < utilise && KOB_Get_struct_id(zone + offset) == id);
    exiger(KOB_Find_struct_in_range(id, 100, 1, zone, utilise) <= offset);
    for (int32_t n = 1; n <= 4; ++n) {
      const uint8_t* donnees = nullptr;
      uint64_t longueur = 0;
      if (KOB_Find_field(id, 1, n, zone, utilise, &donnees, &longueur))
        exiger(dans(donnees, longueur, zone, utilise));
      int64_t nombre = -1;
      KOB_Get_field_int(id, 1, n, zone, utilise, &nombre);
    }
  }
}

// One edit on a copy with `marge` bytes of room, checked against the rules above.
// `zero_inchange`: a result of 0 means nothing was written (not so for a replacement by a
// value of the same size).
template <class Edition>
void editer(const uint8_t* octets, uint64_t taille, uint64_t marge, bool sain, bool zero_inchange,
            Edition edition) {
  const uint64_t capacite = taille + marge;
  // Exactly the capacity: a write past it is caught by the address checker.
  auto bloc = std::make_unique<uint8_t[]>(capacite == 0 ? 1 : capacite);
  if (taille != 0) std::memcpy(bloc.get(), octets, taille);
  const int64_t ecart = edition(bloc.get(), capacite, taille);
  if (ecart == 0 && zero_inchange && taille != 0)
    exiger(std::memcmp(bloc.get(), octets, taille) == 0);
  exiger(ecart >= -static_cast<int64_t>(taille) && ecart <= static_cast<int64_t>(marge));
  const uint64_t nouveau = taille + ecart;
  if (sain) exiger(parcourir(bloc.get(), nouveau).sain);
}

// The bytes of field n of occurrence o of group g; empty with `trouve` false when absent.
std::vector<uint8_t> lire_champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o,
                                int32_t n, bool& trouve) {
  const uint8_t* donnees = nullptr;
  uint64_t longueur = 0;
  trouve = KOB_Find_field(g, o, n, zone, utilise, &donnees, &longueur) == 1;
  if (!trouve) return {};
  return std::vector<uint8_t>(donnees, donnees + longueur);
}

// An extension of a field of a sound zone either changes nothing or leaves the field holding
// its old bytes with the value in front (mode 1) or behind (mode 0): no byte of it is lost,
// whatever coded form the field had.
void etendre(const uint8_t* octets, uint64_t taille, uint64_t marge, int32_t g, int32_t o,
             int32_t n, int32_t mode, const uint8_t* valeur, uint64_t lv) {
  bool trouve = false;
  const std::vector<uint8_t> ancien = lire_champ(octets, taille, g, o, n, trouve);
  if (!trouve) return;
  std::vector<uint8_t> attendu(ancien);
  attendu.insert(mode == 1 ? attendu.begin() : attendu.end(), valeur, valeur + lv);
  const uint64_t capacite = taille + marge;
  auto bloc = std::make_unique<uint8_t[]>(capacite);
  std::memcpy(bloc.get(), octets, taille);
  const int64_t ecart = KOB_Extend_field(g, o, n, bloc.get(), capacite, taille, mode, valeur, lv);
  if (ecart == 0 && std::memcmp(bloc.get(), octets, taille) == 0) return;
  const std::vector<uint8_t> nouveau = lire_champ(bloc.get(), taille + ecart, g, o, n, trouve);
  exiger(trouve && nouveau == attendu);
}

}  // namespace

void exercer(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // Refused insertions show a message box: none here.
  ServicesPont s;
  s.boite_message = sans_boite;
  const ServicesPont avant = Pont_DefinirServices(s);
  const uint8_t choix = data[0], choix2 = data[1];
  const uint64_t taille = size - 2;
  // An exact-size copy: any read past the used zone is caught by the address checker.
  std::vector<uint8_t> copie(data + 2, data + size);
  const uint8_t* zone = copie.data();

  const Parcours p = parcourir(zone, taille);
  rechercher(zone, taille, p.ids);
  exiger(taille == 0 || std::memcmp(zone, data + 2, taille) == 0);  // reading never writes

  const int32_t g = p.ids.empty() ? choix : p.ids[choix % p.ids.size()];
  const int32_t o = 1 + (choix2 & 3);
  const int32_t n = 1 + ((choix2 >> 2) & 3);
  const uint64_t marge = (choix >> 4) * 37u;
  const uint8_t valeur[300] = {};
  const uint64_t lv = (choix2 >> 4) * 20u;

  editer(zone, taille, marge, p.sain, true, [&](uint8_t* z, uint64_t c, uint64_t u) {
    return KOB_Insert_struct_before(g, o, z, c, u, 2020, choix2 & 0x7F);
  });
  editer(zone, taille, marge, p.sain, true, [&](uint8_t* z, uint64_t c, uint64_t u) {
    return KOB_Insert_struct_after(g, o, z, c, u, 104, choix & 0x0F);
  });
  editer(zone, taille, marge, p.sain, true,
         [&](uint8_t* z, uint64_t, uint64_t u) { return KOB_Delete_struct(g, o, z, u); });
  editer(zone, taille, marge, p.sain, false, [&](uint8_t* z, uint64_t c, uint64_t u) {
    return KOB_Replace_field(g, o, n, z, c, u, valeur, lv);
  });
  editer(zone, taille, marge, p.sain, false, [&](uint8_t* z, uint64_t c, uint64_t u) {
    return KOB_Extend_field(g, o, n, z, c, u, choix2 & 1, valeur, lv);
  });
  if (p.sain) {
    uint8_t motif[300];
    for (size_t i = 0; i < sizeof motif; ++i) motif[i] = static_cast<uint8_t>('a' + i % 26);
    etendre(zone, taille, marge, g, o, n, choix2 & 1, motif, lv);
  }
  editer(zone, taille, marge, p.sain, false, [&](uint8_t* z, uint64_t c, uint64_t u) {
    return KOB_Replace_field_int(g, o, n, z, c, u, static_cast<int64_t>(choix) * 1000003 - 7);
  });
  Pont_DefinirServices(avant);
}

}  // namespace zone_groupes_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zone_groupes_fuzz::exercer(data, size);
  return 0;
}
