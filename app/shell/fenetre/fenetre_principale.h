#pragma once
// The main window: a fixed background picture with clickable zones over it. The zone table is
// built once at start-up from the layout record; the window implementation hands it the mouse
// events (positions in window pixels, top-left origin) and asks it for the draw operations.
// Everything here runs on the main thread, except the redraw request, made by the worker.
//
// Zones and the commands a click on them stores as pending:
//   1, 3  practitioner button and light   42      9  payment              186
//   4, 6  patient button and light        45     10  invoice button        64
//   7     detail entry                    61     13  send (resource 9)     96
//   8     act list                        61     14 ... 19  bar buttons    49 61 60 64 80 100
//   21    securing-mode selector          33     24 ... 35  user buttons `Commande` of
//   2, 5, 11, 12, 20: none; 22 and 23 (identifiers 77 and 185): none       `Bouton<n>`
#include <atomic>
#include <chrono>
#include <cstdint>

#include "dessin.h"
#include "gadgets.h"
#include "mise_en_page.h"

// What the main window reads of subsystems that lie outside the shell.
struct ServicesFenetre {
  // A value of the XML value collection ("Date_du_jour", "FSE_Type"); false when it is not set.
  bool (*lire_valeur_xml)(const char* nom, char* tampon, uint64_t taille);
  // The invoice display: the practitioner, beneficiary and insured panel texts and the invoice
  // lists, drawn with the layout record into the main window (no page, no print).
  void (*imprimer_facture)(const MiseEnPage& mise_en_page);
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesFenetre Fenetre_DefinirServices(const ServicesFenetre& services);

// Start-up, window handle 0: the layout record, the zone table with zones 1 to 21, then 22 and
// 23 under `Enregistre_Patients` (and `Bouton_enregistre_facture_patient`), then the user
// buttons `Bouton1` ... `Bouton12` of section `Actions`.
void FenetrePrincipale_Construire(int64_t fenetre);
const MiseEnPage& FenetrePrincipale_MiseEnPage();
TableGadgets& FenetrePrincipale_Gadgets();

// The command code of a zone identifier (0: none); user buttons are read at click time.
int32_t FenetrePrincipale_CommandeZone(int32_t identifiant);

// Mouse events. A press stores the zone's command as pending (user buttons: mode, parameter and
// command from `Commande`); a release and a move are ignored while a native dialog runs, a move
// also while the web view is visible. Answers the pointer shape to show.
Curseur FenetrePrincipale_Appui(int32_t x, int32_t y);
void FenetrePrincipale_Relache(int32_t x, int32_t y);
Curseur FenetrePrincipale_Deplacement(int32_t x, int32_t y, bool vue_web_visible);

// The window's drawing: status line, date, securing mode, invoice summary, the three lights,
// the invoice display, then the zones; zones 22 and 23 are enabled or not on the way. Clears
// the pending redraw.
void FenetrePrincipale_Dessiner(SurfaceDessin& surface);

// The redraw requested by the worker: `demander` hands the redraw to the main queue, then the
// caller waits, polling every millisecond, until the window has drawn. Nothing is done while the
// application is hidden, a request made while one is pending returns at once, and the wait is
// bounded (a window that does not draw, a main thread that is busy): false when it ran out.
bool FenetrePrincipale_AttendreRedessin(bool visible, void (*demander)(void*), void* contexte,
                                        std::chrono::milliseconds limite);
inline constexpr std::chrono::milliseconds kLimiteRedessin{2000};

// The status line's redraw, handed to the main queue without waiting; the window installs it.
void RedessinerLigneEtat();
void FenetrePrincipale_DefinirRedessinLigneEtat(void (*redessiner)());

// Native dialogs: the running flag (the window's close and mouse events look at it) and the
// result the dialog ends with.
struct EtatDialogueNatif {
  std::atomic<int32_t> en_cours{0};
  std::atomic<int32_t> resultat{0};
};
extern EtatDialogueNatif DialogueNatifActif;

// FOR TESTS ONLY: back to the start-up state (no zones, no redraw pending).
void FenetrePrincipale_ReinitialiserPourTests();
