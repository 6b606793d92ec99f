// libFuzzer harness of the readers of outside input of the LPP and dental rules: the LPP item text
// that act entry hands over from the act flux, and an invoice zone read by the classifications
// and the dental checks. The first byte gives the invoice's room past its act (bits 0-5, in
// steps of 8 bytes) and the act's quantity (bits 6-7: 0 to 3); then the item text, NUL, and the
// bytes of a zone.
//
// Whatever the bytes: an item is written whole or refused with the invoice zone byte for byte as
// it was, the zone stays a well-formed groups zone within its capacity, an accepted item raises
// the act's count by one, at most 10 items go in; the classifications answer 0 to 3; the dental
// checks answer 0 or 1 and only add whole forcing groups.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "codes_lpp.h"
#include "plafonds_dentaires.h"
#include "services_pont.h"
#include "tables_dentaires.h"
#include "zone_groupes.h"

namespace codes_lpp_fuzz {

using banc_fuzz::exiger;

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }

bool zone_bien_formee(const ZoneGroupes& z) {
  return z.utilise <= z.capacite &&
         KOB_For_each_struct(z.donnees, z.utilise, bien_forme) == static_cast<int64_t>(z.utilise);
}

// An act line of fee 5000 and the given quantity, its count 0, as act entry leaves it.
std::vector<uint8_t> facture_un_acte(char quantite) {
  std::vector<uint8_t> z;
  auto groupe = [&z](uint16_t id, std::initializer_list<std::string> champs) {
    std::vector<uint8_t> c;
    for (const std::string& v : champs) {
      c.push_back(static_cast<uint8_t>(v.size()));
      c.insert(c.end(), v.begin(), v.end());
    }
    z.push_back(static_cast<uint8_t>(id >> 8));
    z.push_back(static_cast<uint8_t>(id & 0xFF));
    z.push_back(static_cast<uint8_t>(c.size()));
    z.insert(z.end(), c.begin(), c.end());
  };
  groupe(1120, {"", "", "", "", "", "60"});
  groupe(1600, {"1", "1610", "1"});
  groupe(1610, {"1", "202612140000", "", "PAU", "", "5000", "", "", std::string(1, quantite), "0"});
  return z;
}

int64_t compte(const ZoneGroupes& z) {
  int64_t n = 0;
  KOB_Get_field_int(1610, 1, 10, z.donnees, z.utilise, &n);
  return n;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  ServicesPlafondsDentaires plafonds;
  plafonds.BaseRemboursementCCAM = [](int32_t, int32_t o, const uint8_t*, uint64_t, int64_t* base) {
    *base = 1000 * o;
    return 1;
  };
  const ServicesPlafondsDentaires plafonds_avant = PlafondsDentaires_DefinirServices(plafonds);
  const ZoneGroupes garde = ZoneFacture;

  const void* nul = std::memchr(entree + 1, '\0', taille - 1);
  const size_t fin_item = nul == nullptr ? taille : static_cast<size_t>(static_cast<const uint8_t*>(nul) - entree);
  const std::string item(reinterpret_cast<const char*>(entree) + 1, fin_item - 1);

  // The item, given again until refused (at most 12 times).
  const std::vector<uint8_t> base = facture_un_acte(static_cast<char>('0' + (entree[0] >> 6)));
  std::vector<uint8_t> tampon(base.size() + 8u * (entree[0] & 0x3F), 0);
  std::memcpy(tampon.data(), base.data(), base.size());
  ZoneFacture = ZoneGroupes{tampon.data(), tampon.size(), base.size(), 0};
  for (int32_t i = 0; i < 12; ++i) {
    const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
    const int64_t k = compte(ZoneFacture);
    const int32_t r = Acte_AjouterDetailsLPP(0, 1, 1, item.c_str());
    exiger(r == 0 || r == 1);
    exiger(zone_bien_formee(ZoneFacture));
    exiger(compte(ZoneFacture) <= 10);
    if (r == 0) {
      exiger(ZoneFacture.utilise == avant.size() &&
             std::memcmp(ZoneFacture.donnees, avant.data(), avant.size()) == 0);
      break;
    }
    if (std::strlen(item.c_str()) < 2) break;
    exiger(compte(ZoneFacture) == k + 1);
  }

  // The zone of the remaining bytes, as the invoice being built.
  const size_t debut = fin_item < taille ? fin_item + 1 : taille;
  std::vector<uint8_t> zone(entree + debut, entree + taille);
  const uint64_t longueur = zone.size();
  zone.resize(longueur + 256, 0);
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), longueur, 0};
  for (auto classer : {LPP_ClasserTypeR, LPP_ClasserTypes, LPP_ClasserDerogations}) {
    const int32_t c = classer(ZoneFacture.donnees, ZoneFacture.utilise);
    exiger(c >= 0 && c <= 3);
  }
  Acte_EstLPP(1610, 1);
  LPP_MontantComplementaire(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise);
  Facture_AActeDentaire();
  const bool forme = zone_bien_formee(ZoneFacture);
  for (int32_t o = 1; o <= 3; ++o) {
    const uint64_t avant = ZoneFacture.utilise;
    const int32_t p = Acte_ControlerPlafondDentaire(1610, o, ZoneFacture.donnees, ZoneFacture.utilise);
    const int32_t d = Acte_ControlerPanierDent(1610, o, ZoneFacture.donnees, ZoneFacture.utilise);
    exiger((p == 0 || p == 1) && (d == 0 || d == 1));
    exiger(ZoneFacture.utilise >= avant && ZoneFacture.utilise <= ZoneFacture.capacite);
    if (forme) exiger(zone_bien_formee(ZoneFacture));
    Acte_LireDent(1610, o, ZoneFacture.donnees, ZoneFacture.utilise, o - 1);
    Acte_PorteDent(1610, o, ZoneFacture.donnees, ZoneFacture.utilise, 11);
  }
  const uint64_t avant = ZoneFacture.utilise;
  Facture_SupprimerDentsVides();
  exiger(ZoneFacture.utilise <= avant);
  if (forme) exiger(zone_bien_formee(ZoneFacture));

  ZoneFacture = garde;
  PlafondsDentaires_DefinirServices(plafonds_avant);
  Pont_DefinirServices(pont_avant);
}

}  // namespace codes_lpp_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  codes_lpp_fuzz::exercer(data, size);
  return 0;
}
#endif
