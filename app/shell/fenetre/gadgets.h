#pragma once
// The gadget table: up to 128 rectangular zones of a window, each with an identifier answered
// when the zone takes an event, a state, a tooltip and a behaviour callback. The main window has
// no native buttons: its zone view turns mouse events into zone events through this table, and
// its drawing asks every zone to draw itself.
//
// Coordinates are window pixels from the top-left corner (y downwards).
//
//   events     1 draw, 2 mouse down, 4 mouse up, 8 mouse moved; the zone under the pointer gets
//              the event plus 0x10 (18, 20, 24); the other zones get 8 for a move and 10 for a
//              mouse up away from them
//   accepted   0x02 a mouse down answers the identifier, 0x20 the zone springs back on mouse up,
//              0x40 a second press releases a pressed zone; 0x22 by default
//   state      1 normal, 2 pressed, plus 4 while the pointer is over the zone
//
// Setters take the zone index from 1 and answer -1 for an index outside 1 ... count. The table
// is the main thread's.
#include <array>
#include <cstdint>
#include <string>

inline constexpr int32_t kCapaciteGadgets = 128;
inline constexpr int32_t kGadgetDessin = 1;
inline constexpr int32_t kGadgetAppui = 2;
inline constexpr int32_t kGadgetRelache = 4;
inline constexpr int32_t kGadgetDeplacement = 8;
inline constexpr int32_t kGadgetSurZone = 0x10;
inline constexpr int32_t kGadgetRelacheAilleurs = 10;

struct TableGadgets;
class SurfaceDessin;

// Behaviour callback: (table, event, zone index from 0, x and y in the zone).
using ComportementGadget = int32_t (*)(TableGadgets* table, int32_t evenement, int32_t indice,
                                       int32_t x, int32_t y);

struct Gadget {
  uint16_t x = 0, y = 0, largeur = 0, hauteur = 0;
  int32_t identifiant = 0;
  std::array<char, 80> texte{};
  int32_t rouge = 128, vert = 128, bleu = 128;
  int32_t taille = 12;
  uint16_t evenements = 0x22;
  int32_t actif = 1;
  int32_t valeur = 1;
  uint16_t etat = 1;
  std::array<char, 80> info_bulle{};
  ComportementGadget comportement = nullptr;
};

struct TableGadgets {
  int32_t nombre = 0;
  int32_t capacite = kCapaciteGadgets;
  int64_t fenetre = 0;
  SurfaceDessin* vue = nullptr;  // set only while the table is drawn
  int32_t info_bulle = -1;       // index of the zone whose tooltip is shown
  std::array<Gadget, kCapaciteGadgets> zones{};
};

// The pointer shape the table asks for after an event.
enum class Curseur { Fleche, Main };

void Gadget_Initialiser(int64_t fenetre, TableGadgets* table);
// Adds zone i (clipped to the capacity; the count grows to i).
void Gadget_Ajouter(TableGadgets* table, int32_t i, int32_t identifiant, int32_t x, int32_t y,
                    int32_t largeur, int32_t hauteur, ComportementGadget comportement);
void Gadget_AjouterSimple(TableGadgets* table, int32_t i, int32_t identifiant, int32_t x, int32_t y,
                          int32_t largeur, int32_t hauteur);
// A zone drawn as a labelled button: the text centred, drawn normal, pressed or hovered; the
// text is kept within 80 bytes; a negative colour gives 128 for all three, a negative size 12.
void Gadget_DefinirLibelle(TableGadgets* table, int32_t i, int32_t identifiant, const char* texte,
                           int32_t x, int32_t y, int32_t largeur, int32_t hauteur, int32_t rouge,
                           int32_t vert, int32_t bleu, int32_t taille);
int32_t Gadget_Activer(TableGadgets* table, int32_t i, int32_t actif);
// 1 when the text is longer than 79 characters (nothing stored), -1 bad index, 0 done.
int32_t Gadget_DefinirInfoBulle(TableGadgets* table, int32_t i, const char* texte);
int32_t Gadget_DefinirValeur(TableGadgets* table, int32_t i, int32_t valeur);
int32_t Gadget_LireValeur(const TableGadgets* table, int32_t i);
int32_t Gadget_DefinirPosition(TableGadgets* table, int32_t i, int32_t x, int32_t y);
int32_t Gadget_DefinirEtat(TableGadgets* table, int32_t i, int32_t etat);
int32_t Gadget_LireEtat(const TableGadgets* table, int32_t i);
// Pressed state: 1 when the state has bit 2; writing sets or clears that bit.
int32_t Gadget_LireEnfonce(const TableGadgets* table, int32_t i);
int32_t Gadget_DefinirEnfonce(TableGadgets* table, int32_t i, int32_t enfonce);
int32_t Gadget_DefinirEvenements(TableGadgets* table, int32_t i, int32_t evenements);

// Hands an event at (x, y) to the zones: the hit is the enabled zone of lowest index whose
// rectangle holds the point. Answers the hit zone's identifier when it accepts the event, else
// -1; `curseur` (optional) gets the pointer shape.
int32_t Gadget_Evenement(TableGadgets* table, int32_t evenement, int32_t maximum, int32_t x,
                         int32_t y, Curseur* curseur = nullptr);
// Draws every enabled zone in normal state, then every pressed one, onto `vue`.
void Gadget_Redessiner(SurfaceDessin* vue, TableGadgets* table);

// The default behaviour (hover, press, release, tooltip), for callbacks that extend it.
int32_t Gadget_ComportementDefaut(TableGadgets* table, int32_t evenement, int32_t indice,
                                  int32_t x, int32_t y);
// The labelled button's behaviour: the default one, and its label drawn on the draw event.
int32_t Gadget_Comportement(TableGadgets* table, int32_t evenement, int32_t indice, int32_t x,
                            int32_t y);

// Tooltips are shown in the status line of the panels: the status text is kept (128 bytes)
// while a tooltip stands in its place, and put back when it goes.
int32_t InfoBullesActives();
void AfficherInfoBulle(TableGadgets* table, int32_t indice);
void MasquerInfoBulle();
