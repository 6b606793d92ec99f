/*
 * Turns numbered resources and main profile entries into the window's rectangles.
 * MiseEnPage_Valeur resolves one number, passing the built-in value through the profile keys of
 * its section; the rectangle helpers combine four such numbers and add the origin. The origin is
 * therefore resolved before anything else. Nothing is cached here, so each construction looks the
 * values up again.
 */
#include "mise_en_page.h"

#include <cstdlib>
#include <string>

#include "chemins.h"
#include "profils.h"
#include "ressources.h"

namespace {

// A text as the layout reads numbers: a number in decimal, anything else 0.
int32_t nombre(const char* texte) {
  if (texte == nullptr) return 0;
  char* fin = nullptr;
  const long v = std::strtol(texte, &fin, 10);
  // No digits were read. A number followed by other text still counts: "12px" gives 12.
  if (fin == texte) return 0;
  return static_cast<int32_t>(v);
}

int32_t ressource(int32_t identifiant) { return nombre(Ressource_Chercher(identifiant)); }

// The default takes the same path through text and 16 bits as a stored value, so a negative one
// loses its sign even without a profile entry: -60 comes back as 65476.
int32_t lire_cle(const char* section, const char* cle, int32_t defaut) {
  char valeur[32];
  const std::string d = std::to_string(defaut);
  GetPrivateProfileString(section, cle, d.c_str(), valeur, sizeof valeur, Chemin_ProfilPrincipal());
  // A 16-bit unsigned value of the record.
  return static_cast<uint16_t>(nombre(valeur));
}

RectangleZone rectangle(int32_t base, int32_t ox, int32_t oy) {
  return {MiseEnPage_Valeur(base + 1) + ox, MiseEnPage_Valeur(base + 2) + oy,
          MiseEnPage_Valeur(base + 3), MiseEnPage_Valeur(base + 4)};
}

// x and y built in, signed, without the profile; width and height looked up.
RectangleZone rectangle_fixe(int32_t base, int32_t ox, int32_t oy) {
  // Going straight to the resource keeps negative positions, which the 16-bit profile path would
  // turn into large positive ones.
  return {ressource(base + 1) + ox, ressource(base + 2) + oy, MiseEnPage_Valeur(base + 3),
          MiseEnPage_Valeur(base + 4)};
}

}  // namespace

int32_t MiseEnPage_Valeur(int32_t identifiant) {
  int32_t valeur = ressource(identifiant);
  // Integer division finds the section name that a group shares: 111 to 114 all use resource 110.
  const char* section = Ressource_Chercher(identifiant / 5 * 5);
  if (section == nullptr || section[0] == '\0') return valeur;
  // The row is the identifier modulo 5, so identifiers must not be negative. Row 0 has no keys, as
  // those numbers hold the section names.
  static constexpr const char* kCles[5][3] = {
      {nullptr, nullptr, nullptr}, {"x", "r", nullptr}, {"y", "v", nullptr},
      {"cx", "l", "b"},            {"cy", "h", nullptr}};
  // Each result is the default of the next key: with x=5 and r=7 the value is 7, and without r it
  // stays 5.
  for (const char* cle : kCles[identifiant % 5]) {
    if (cle != nullptr) valeur = lire_cle(section, cle, valeur);
  }
  return valeur;
}

MiseEnPage MiseEnPage_Construire() {
  MiseEnPage m;
  const int32_t ox = m.origine_x = MiseEnPage_Valeur(101);
  const int32_t oy = m.origine_y = MiseEnPage_Valeur(102);
  m.message = rectangle(110, ox, oy);
  m.indicateur = rectangle(120, ox, oy);
  m.selecteur = rectangle(130, ox, oy);
  m.etat = rectangle(140, ox, oy);
  m.panneau_ps = rectangle(200, ox, oy);
  m.feu_ps = rectangle(210, ox, oy);
  m.bouton_ps = rectangle(220, ox, oy);
  m.panneau_bnf = rectangle(230, ox, oy);
  m.feu_ob = rectangle(240, ox, oy);
  m.bouton_ob = rectangle(250, ox, oy);
  // The steps are uneven, with no column at 330, so the bases are listed rather than computed.
  const int32_t colonnes[4] = {300, 310, 320, 340};
  for (std::size_t i = 0; i < 4; ++i) m.colonnes[i] = rectangle(colonnes[i], ox, oy);
  for (std::size_t i = 0; i < 4; ++i)
    m.montants[i] = rectangle(350 + 10 * static_cast<int32_t>(i), ox, oy);
  m.feu_fs_x = MiseEnPage_Valeur(391) + ox;
  m.feu_fs_y = MiseEnPage_Valeur(392) + oy;
  m.bouton_fs = rectangle(400, ox, oy);
  m.marques[0] = rectangle(410, ox, oy);
  m.marques[1] = rectangle(420, ox, oy);
  m.detail = rectangle(430, ox, oy);
  m.reglement = rectangle(440, ox, oy);
  // 451 modulo 5 is 1, so a profile would override this count through the keys "x" and "r", like a
  // position.
  m.lignes_par_page = MiseEnPage_Valeur(451);
  for (std::size_t k = 0; k < 6; ++k)
    m.barre[k] = rectangle_fixe(500 + 10 * static_cast<int32_t>(k), ox, oy);
  m.envoi = rectangle_fixe(600, ox, oy);
  m.logo = rectangle_fixe(610, ox, oy);
  return m;
}
