/*
 * Keeps a window's clickable zones and turns mouse events into state changes, tooltips and
 * identifiers. Gadget_Initialiser comes first, then zones are added and adjusted; Gadget_Evenement
 * finds the zone hit and calls the callbacks, and Gadget_Redessiner sends them the draw event.
 * Callbacks take indexes from 0, the setters from 1. Hover and press live in each zone's `etat`,
 * while the tooltip on show is tracked by the table's `info_bulle` and by one saved status text
 * for the whole process.
 */
#include "gadgets.h"

#include <algorithm>
#include <cstring>

#include "dessin.h"
#include "fenetre_principale.h"
#include "panneaux.h"

namespace {

// The tooltip shown in the status line, and the status text it stands in for.
struct EtatInfoBulle {
  // While true, the status line must not be saved again, since it then holds a tooltip and not the
  // text to put back.
  bool montree = false;
  std::array<char, 128> texte_sauve{};
  int32_t sorte_sauvee = 1;
};

EtatInfoBulle& info_bulle() {
  static EtatInfoBulle e;
  return e;
}

// Turns an index counted from 1 into a record, or null for a missing table or an index outside 1
// to `nombre`; the setters turn that null into -1.
Gadget* zone(TableGadgets* table, int32_t i) {
  if (table == nullptr || i < 1 || i > table->nombre) return nullptr;
  return &table->zones[static_cast<std::size_t>(i - 1)];
}

const Gadget* zone(const TableGadgets* table, int32_t i) {
  return zone(const_cast<TableGadgets*>(table), i);
}

// Zero-filling first and copying at most 79 bytes keeps the last byte zero, so the field stays
// terminated; a null text simply empties it.
void copier(std::array<char, 80>& champ, const char* texte) {
  champ.fill('\0');
  if (texte != nullptr) std::strncpy(champ.data(), texte, champ.size() - 1);
}

// Keeps the low 16 bits, so a negative value wraps: -1 becomes 65535.
uint16_t u16(int32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

int32_t Gadget_Comportement(TableGadgets* table, int32_t evenement, int32_t indice, int32_t x,
                            int32_t y) {
  // The default behaviour runs first and ignores the draw event; the label is drawn only while
  // Gadget_Redessiner has set `vue`.
  const int32_t resultat = Gadget_ComportementDefaut(table, evenement, indice, x, y);
  if (evenement == kGadgetDessin && table->vue != nullptr) {
    const Gadget& g = table->zones[static_cast<std::size_t>(indice)];
    OpDessin op;
    op.x = g.x;
    op.y = g.y;
    op.largeur = g.largeur;
    op.hauteur = g.hauteur;
    op.rouge = g.rouge;
    op.vert = g.vert;
    op.bleu = g.bleu;
    op.taille = g.taille;
    op.etat = g.etat;
    op.texte = g.texte.data();
    table->vue->bouton(op);
  }
  return resultat;
}

void Gadget_Initialiser(int64_t fenetre, TableGadgets* table) {
  if (table == nullptr) return;
  table->nombre = 0;
  table->capacite = kCapaciteGadgets;
  table->fenetre = fenetre;
  table->vue = nullptr;
  table->info_bulle = -1;
  // Each slot gets a callback, not just those added later: adding zone 2 alone makes the count 2,
  // and events then reach slot 1 too. Its zero width keeps it from being hit.
  for (Gadget& g : table->zones) {
    g = Gadget{};
    g.comportement = Gadget_ComportementDefaut;
  }
}

void Gadget_Ajouter(TableGadgets* table, int32_t i, int32_t identifiant, int32_t x, int32_t y,
                    int32_t largeur, int32_t hauteur, ComportementGadget comportement) {
  if (table == nullptr) return;
  // Index 0 lands in slot 1 and index 200 in slot 128, replacing the zone there. Tooltip, value,
  // colours and size are not reset here, so a slot used again keeps them.
  i = std::clamp(i, 1, table->capacite);
  table->nombre = std::max(table->nombre, i);
  Gadget& g = table->zones[static_cast<std::size_t>(i - 1)];
  g.x = u16(x);
  g.y = u16(y);
  g.largeur = u16(largeur);
  g.hauteur = u16(hauteur);
  g.identifiant = identifiant;
  g.texte.fill('\0');
  g.evenements = 0x22;
  g.actif = 1;
  g.etat = 1;
  g.comportement = comportement != nullptr ? comportement : Gadget_ComportementDefaut;
}

void Gadget_AjouterSimple(TableGadgets* table, int32_t i, int32_t identifiant, int32_t x, int32_t y,
                          int32_t largeur, int32_t hauteur) {
  Gadget_Ajouter(table, i, identifiant, x, y, largeur, hauteur, Gadget_ComportementDefaut);
}

void Gadget_DefinirLibelle(TableGadgets* table, int32_t i, int32_t identifiant, const char* texte,
                           int32_t x, int32_t y, int32_t largeur, int32_t hauteur, int32_t rouge,
                           int32_t vert, int32_t bleu, int32_t taille) {
  if (table == nullptr) return;
  Gadget_Ajouter(table, i, identifiant, x, y, largeur, hauteur, Gadget_Comportement);
  Gadget& g = table->zones[static_cast<std::size_t>(std::clamp(i, 1, table->capacite) - 1)];
  copier(g.texte, texte);
  const bool defaut = rouge < 0 || vert < 0 || bleu < 0;
  g.rouge = defaut ? 128 : rouge;
  g.vert = defaut ? 128 : vert;
  g.bleu = defaut ? 128 : bleu;
  g.taille = taille < 0 ? 12 : taille;
}

int32_t Gadget_Activer(TableGadgets* table, int32_t i, int32_t actif) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  g->actif = actif;
  return 0;
}

int32_t Gadget_DefinirInfoBulle(TableGadgets* table, int32_t i, const char* texte) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  if (texte != nullptr && std::strlen(texte) > 79) return 1;
  copier(g->info_bulle, texte);
  return 0;
}

int32_t Gadget_DefinirValeur(TableGadgets* table, int32_t i, int32_t valeur) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  g->valeur = valeur;
  return 0;
}

int32_t Gadget_LireValeur(const TableGadgets* table, int32_t i) {
  const Gadget* g = zone(table, i);
  return g == nullptr ? -1 : g->valeur;
}

int32_t Gadget_DefinirPosition(TableGadgets* table, int32_t i, int32_t x, int32_t y) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  g->x = u16(x);
  g->y = u16(y);
  return 0;
}

int32_t Gadget_DefinirEtat(TableGadgets* table, int32_t i, int32_t etat) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  g->etat = u16(etat);
  return 0;
}

int32_t Gadget_LireEtat(const TableGadgets* table, int32_t i) {
  const Gadget* g = zone(table, i);
  return g == nullptr ? -1 : g->etat;
}

int32_t Gadget_LireEnfonce(const TableGadgets* table, int32_t i) {
  const Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  return (g->etat & 2) != 0 ? 1 : 0;
}

// A hovered zone goes from state 5 to 6 when set pressed, and from 6 back to 5 when cleared.
int32_t Gadget_DefinirEnfonce(TableGadgets* table, int32_t i, int32_t enfonce) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  // Pressed replaces normal; the hover bit stays.
  g->etat = u16((g->etat & 4) | (enfonce != 0 ? 2 : 1));
  return 0;
}

int32_t Gadget_DefinirEvenements(TableGadgets* table, int32_t i, int32_t evenements) {
  Gadget* g = zone(table, i);
  if (g == nullptr) return -1;
  g->evenements = u16(evenements);
  return 0;
}

int32_t Gadget_Evenement(TableGadgets* table, int32_t evenement, int32_t maximum, int32_t x,
                         int32_t y, Curseur* curseur) {
  if (curseur != nullptr) *curseur = Curseur::Fleche;
  if (table == nullptr) return -1;
  const int32_t n = std::min(table->nombre, maximum);
  if (n < 1) return -1;
  int32_t touche = -1;
  // Walking down means the last match kept is the lowest index. The right and bottom edges are
  // outside: a zone at 0 of width 10 covers 0 to 9.
  for (int32_t i = n - 1; i >= 0; --i) {
    const Gadget& g = table->zones[static_cast<std::size_t>(i)];
    if (g.actif != 0 && x >= g.x && x < g.x + g.largeur && y >= g.y && y < g.y + g.hauteur)
      touche = i;
  }
  if (touche >= 0 && curseur != nullptr) *curseur = Curseur::Main;
  // Zones the pointer left lose their hover before the zone it is over gains it; a mouse up
  // away from a pressed zone lets it spring back, so that no button stays pressed when the
  // pointer left it before the release.
  if (evenement == kGadgetDeplacement || evenement == kGadgetRelache) {
    const int32_t ailleurs =
        evenement == kGadgetDeplacement ? kGadgetDeplacement : kGadgetRelacheAilleurs;
    for (int32_t i = 0; i < n; ++i) {
      if (i == touche) continue;
      Gadget& g = table->zones[static_cast<std::size_t>(i)];
      // Disabled zones are told as well, so one that was disabled under the pointer can still lose
      // its hover.
      if (g.comportement != nullptr) g.comportement(table, ailleurs, i, x - g.x, y - g.y);
    }
  }
  if (touche < 0) return -1;
  Gadget& g = table->zones[static_cast<std::size_t>(touche)];
  if (g.comportement != nullptr)
    g.comportement(table, evenement + kGadgetSurZone, touche, x - g.x, y - g.y);
  // The mask is tested with the plain event, without 0x10: the default 0x22 holds 2 but not 4, so
  // a press answers the identifier and a release answers -1.
  return (g.evenements & evenement) != 0 ? g.identifiant : -1;
}

void Gadget_Redessiner(SurfaceDessin* vue, TableGadgets* table) {
  if (table == nullptr) return;
  table->vue = vue;
  // Bit 1 selects states 1 and 5, bit 2 states 2 and 6, so pressed zones are drawn over their
  // neighbours.
  for (int bit : {1, 2}) {
    for (int32_t i = 0; i < table->nombre; ++i) {
      Gadget& g = table->zones[static_cast<std::size_t>(i)];
      if (g.actif != 0 && (g.etat & bit) != 0 && g.comportement != nullptr)
        g.comportement(table, kGadgetDessin, i, 0, 0);
    }
  }
  // Cleared so that no pointer to the caller's surface stays behind once the drawing is done.
  table->vue = nullptr;
}

int32_t Gadget_ComportementDefaut(TableGadgets* table, int32_t evenement, int32_t indice,
                                  int32_t, int32_t) {
  if (table == nullptr || indice < 0 || indice >= kCapaciteGadgets) return 0;
  Gadget& g = table->zones[static_cast<std::size_t>(indice)];
  switch (evenement) {
    case kGadgetDeplacement:
      if (table->info_bulle == indice) {
        MasquerInfoBulle();
        table->info_bulle = -1;
      }
      // Takes away the hover bit only: 5 goes back to 1 and 6 to 2, so a pressed zone stays
      // pressed when the pointer leaves.
      if (g.etat == 5 || g.etat == 6) g.etat = u16(g.etat - 4);
      break;
    case kGadgetAppui + kGadgetSurZone:
      // Writes 2 outright, so a hovered zone goes from 5 to 2; the next move over it makes it 6.
      if ((g.etat & 1) != 0) {
        g.etat = 2;
      } else if ((g.evenements & 0x40) != 0 && (g.etat & 2) != 0) {
        g.etat = 1;
      }
      break;
    case kGadgetRelacheAilleurs:
      if (table->info_bulle == indice) {
        MasquerInfoBulle();
        table->info_bulle = -1;
      }
      [[fallthrough]];
    case kGadgetRelache + kGadgetSurZone:
      if ((g.evenements & 0x20) != 0 && (g.etat & 2) != 0) g.etat = 1;
      break;
    case kGadgetDeplacement + kGadgetSurZone:
      // The test keeps repeated moves from adding 4 again: 1 becomes 5 and stays there.
      if ((g.etat & 4) == 0) g.etat = u16(g.etat + 4);
      AfficherInfoBulle(table, indice);
      // Recorded even when the zone has no tooltip text; hiding later then changes nothing,
      // because `montree` is still false.
      table->info_bulle = indice;
      break;
    default:
      break;
  }
  return 0;
}

int32_t InfoBullesActives() { return 1; }

void AfficherInfoBulle(TableGadgets* table, int32_t indice) {
  if (table == nullptr || indice < 0 || indice >= kCapaciteGadgets) return;
  const Gadget& g = table->zones[static_cast<std::size_t>(indice)];
  EtatInfoBulle& e = info_bulle();
  // A tooltip still on show blocks a new one, which is why Gadget_Evenement lets the other zones
  // lose their hover first.
  if (g.info_bulle[0] == '\0' || e.montree) return;
  const PanneauxInformation p = Panneaux_Lire();
  e.texte_sauve = p.etat_texte;
  e.sorte_sauvee = p.etat_sorte;
  Panneaux_Stocker(2, g.info_bulle.data());
  RedessinerLigneEtat();
  e.montree = true;
}

void MasquerInfoBulle() {
  EtatInfoBulle& e = info_bulle();
  if (e.montree) {
    e.texte_sauve.back() = '\0';
    // Kind 2 goes back through code 3 and any other kind through code 2, so an error text returns
    // with its kind.
    Panneaux_Stocker(e.sorte_sauvee == 2 ? 3 : 2, e.texte_sauve.data());
    RedessinerLigneEtat();
  }
  e.montree = false;
}
