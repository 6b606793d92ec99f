/*
 * Turns an act stored in a zone of numbered groups and fields into short display text.
 * Zone_DecrireActe starts from a group 1600, whose fields 2 and 3 give the group and occurrence
 * holding the act's details, then assembles the text piece by piece. CCAM acts take their code
 * from a group 2100 inside the act's own block, which is why the block's bounds are worked out
 * first. Zone_DecrireActe and Acte_LireCodeCCAM each return a static buffer of their own that the
 * next call overwrites, so callers must copy a text they want to keep.
 */
#include "textes_actes.h"

#include <cstring>
#include <string>

#include "dates_nombres.h"
#include "zone_groupes.h"

namespace {

// Field numbers within an act's group. A 0 means the group has no such field, as for the
// coefficient of 1620 and 1630.
struct ChampsActe {
  int32_t code, coefficient, drapeau;
};

bool champs_acte(int32_t g, ChampsActe* c) {
  switch (g) {
    case 1610: *c = {4, 8, 9}; return true;
    case 1620: *c = {3, 0, 5}; return true;
    case 1630: *c = {3, 0, 4}; return true;
    default: return false;
  }
}

bool lire(const uint8_t* z, uint64_t l, int32_t g, int32_t o, int32_t n, std::string* v) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (n == 0 || KOB_Find_field(g, o, n, z, l, &d, &t) == 0) return false;
  v->assign(reinterpret_cast<const char*>(d), t);
  return true;
}

// The block of act (g, o): from its group to the next group 1600 (or the zone's end); false
// when the act is absent.
bool bloc(int32_t g, int32_t o, const uint8_t* z, uint64_t l, const uint8_t** debut,
          uint64_t* taille) {
  const uint64_t p = KOB_Find_struct(g, o, z, l);
  if (p >= l) return false;
  const uint8_t* suite = KOB_Next_struct(z + p);
  const uint64_t apres = static_cast<uint64_t>(suite - z);
  if (apres > l) return false;
  // The search starts after the act's own group, so its result is relative to that point and
  // `apres` is added back. With `apres` at 60 and the next 1600 found 25 bytes on, the block ends
  // at 85.
  const uint64_t fin = apres + KOB_Find_struct(1600, 1, z + apres, l - apres);
  *debut = z + p;
  *taille = fin - p;
  return true;
}

std::string code_ccam(int32_t g, int32_t o, const uint8_t* z, uint64_t l) {
  const uint8_t* b = nullptr;
  uint64_t t = 0;
  std::string v;
  // Searching the block rather than the whole zone keeps a following act's 2100 from being taken
  // for this one's.
  if (!bloc(g, o, z, l, &b, &t) || !lire(b, t, 2100, 1, 2, &v)) return {};
  // The cut to 7 characters is what lets Acte_LireCodeCCAM copy the code and its terminator into 8
  // bytes.
  return v.substr(0, 7);
}

// Caps the text at 63 characters: at 60, only 3 more are taken. The 64-byte buffer of
// Zone_DecrireActe relies on every piece going through here.
void ajouter(std::string& texte, const std::string& morceau) {
  texte += morceau.substr(0, 63 - std::min<std::size_t>(63, texte.size()));
}

}  // namespace

int32_t Acte_EstCCAMZone(int32_t g, int32_t o, const uint8_t* z, uint64_t l) {
  if (g != 1610 || z == nullptr) return 0;
  std::string code;
  // Either sign is enough: field 4 reading "CCAM", or a group 2100 within the act's block.
  if (lire(z, l, g, o, 4, &code) && code == "CCAM") return 1;
  const uint8_t* b = nullptr;
  uint64_t t = 0;
  return bloc(g, o, z, l, &b, &t) && KOB_Struct_exists(2100, 1, b, t) != 0 ? 1 : 0;
}

int32_t Acte_EstCCAM(int32_t g, int32_t o) {
  return Acte_EstCCAMZone(g, o, ZoneFacture.donnees, ZoneFacture.utilise);
}

const char* Zone_DecrireActe(int32_t n, const uint8_t* z, uint64_t l) {
  static char resultat[64];
  resultat[0] = '\0';
  int64_t numero = 0;
  if (z == nullptr || KOB_Get_field_int(1600, n, 1, z, l, &numero) == 0) return resultat;
  int64_t g = 0;
  int64_t o = 0;
  KOB_Get_field_int(1600, n, 2, z, l, &g);
  KOB_Get_field_int(1600, n, 3, z, l, &o);
  ChampsActe c{};
  if (!champs_acte(static_cast<int32_t>(g), &c)) return resultat;
  const auto ga = static_cast<int32_t>(g);
  const auto oa = static_cast<int32_t>(o);
  // The act is judged in the zone described, which is the invoice being built for its callers.
  const bool ccam = Acte_EstCCAMZone(ga, oa, z, l) != 0;
  std::string texte;
  std::string v;
  // A value of "1" is left out; any other goes first, followed by a space.
  if (lire(z, l, ga, oa, c.drapeau, &v) && v != "1") ajouter(texte, v + " ");
  if (lire(z, l, ga, oa, c.code, &v) && !ccam) ajouter(texte, v);
  int64_t coefficient = 0;
  if (c.coefficient != 0 && KOB_Get_field_int(ga, oa, c.coefficient, z, l, &coefficient) != 0 &&
      coefficient != 100) {
    char nombre[16];
    // The coefficient is in hundredths and shown with no trailing zeros: 125 takes two decimals,
    // 150 one (1.5), 200 none. 100, a factor of one, is not shown.
    const int decimales = coefficient % 10 != 0 ? 2 : coefficient % 100 != 0 ? 1 : 0;
    ReelVersTexte(nombre, sizeof nombre, decimales, static_cast<double>(coefficient) / 100.0);
    ajouter(texte, std::string(" ") + nombre);
  }
  if (ccam) ajouter(texte, code_ccam(ga, oa, z, l));
  std::memcpy(resultat, texte.c_str(), texte.size() + 1);
  return resultat;
}

const char* Acte_LireCodeCCAM(int32_t g, int32_t o, const uint8_t* z, uint64_t l) {
  static char resultat[8];
  const std::string code = z == nullptr ? std::string() : code_ccam(g, o, z, l);
  std::memcpy(resultat, code.c_str(), code.size() + 1);
  return resultat;
}
