/*
 * Keeps the state of the card layer: one global structure, the host's callbacks, and an array with
 * one slot per reader that Allocinit grows together with the tables of the card modules. Reader
 * numbers start at 1 and G_usCompteurLecteurs is one above the number of readers, so with a
 * counter of 3 the numbers 1 and 2 are accepted. Functions given a reader number pass it through
 * controle_num_lect before they touch a slot. FinTORVAL takes everything down, ending with the
 * slots and the counter, on which the earlier steps depend.
 */
#include "etat_carte.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "allocation_carte.h"
#include "trace_torval.h"
#include "cps_commandes.h"
#include "cps_fichiers.h"
#include "ob2_commandes.h"
#include "orbile1.h"
#include "orbile2.h"
#include "scot.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

namespace carte {

namespace {
HoteCarte& hote_installe() {
  static HoteCarte h;
  return h;
}

// A slot as Allocinit leaves it: zero, then the values that stand for "not known yet".
EtatLecteur slot_neuf() {
  EtatLecteur l;
  std::memset(&l, 0, sizeof l);
  l.G_sLgAtrCarte = INCONNU_16;
  l.G_sMe1Me2 = INCONNU_16;
  l.G_sLgAIDCarte = INCONNU_16;
  l.G_sCompteurEtatPrecedentCARTE = -1;
  l.G_sMiseSousTensionParTORVAL = INCONNU_16;
  l.G_sLongueurReponseReset = INCONNU_16;
  l.G_sLastCompteurEtat = -1;
  l.G_sLastEtat = INCONNU_8;
  l.G_sTypeLecteur = INCONNU_8;
  return l;
}

// Needs a counter of at least 1: at 0 the subtraction would wrap to 65535 and the loops would run
// far past the slots.
uint16_t nombre_lecteurs() { return static_cast<uint16_t>(etat_torval().G_usCompteurLecteurs - 1); }

}  // namespace

void installer_hote(const HoteCarte& h) { hote_installe() = h; }
const HoteCarte& hote() { return hote_installe(); }

EtatTorval& etat_torval() {
  static EtatTorval e;
  return e;
}

// Nothing is checked here: number 0 would index -1, and a null array would be dereferenced. Call
// controle_num_lect first.
EtatLecteur& lecteur(uint16_t usLecteur) { return etat_torval().lecteurs[usLecteur - 1]; }

Statut controle_num_lect(uint16_t usLecteur) {
  if (usLecteur == 0) return TOR_ERR_PARAM;
  if (usLecteur >= etat_torval().G_usCompteurLecteurs || etat_torval().lecteurs == nullptr)
    return TOR_NON_INIT;
  return TOR_OK;
}

Statut AllouerGlobalesCommunes(uint16_t n) { return AllocDyn(n, etat_torval().lecteurs, slot_neuf()); }

// The card modules' per-reader tables grow right after the common ones, in this order: CPS card
// commands, CPS card, second-generation patient-card commands, first-generation chips,
// first-generation patient card, second-generation patient card. Each module adds its allocator
// here when it lands; the new slot's reader state is set once all of them have grown.
Statut Allocinit(uint16_t n) {
  // The first failure ends the growth, and the tables already grown stay that way. n is the number
  // of the new last reader, so its slot is n - 1.
  if (const Statut s = AllouerGlobalesCommunes(n); s != TOR_OK) return s;
  if (const Statut s = AllouerGlobalesCCPS(n); s != TOR_OK) return s;
  if (const Statut s = AllouerGlobalesCPS(n); s != TOR_OK) return s;
  if (const Statut s = AllouerGlobalesOB2(n); s != TOR_OK) return s;
  if (const Statut s = AllouerGlobalesSCOT(n); s != TOR_OK) return s;
  if (const Statut s = AllouerGlobalesV1(n); s != TOR_OK) return s;
  if (const Statut s = AllouerGlobalesORBILE2(n); s != TOR_OK) return s;
  // Every reader has a slot in the reader-access manager transport's tables too.
  if (const Statut s = AllouerGlobalesTRELM(n); s != TOR_OK) return s;
  EtatLecteur& l = etat_torval().lecteurs[n - 1];
  l.G_sLastEtat = INCONNU_8;
  l.G_sLastCompteurEtat = -1;
  l.G_sCompteurEtatPrecedentCARTE = -1;
  l.G_sMiseSousTensionParTORVAL = INCONNU_16;
  l.G_sLongueurReponseReset = INCONNU_16;
  l.G_sTypeLecteur = INCONNU_8;
  return TOR_OK;
}

void InitTableIndice(uint16_t* table) {
  if (table == nullptr) return;
  for (uint16_t i = 0; i < nombre_lecteurs(); ++i) table[i] = 0;
}

Statut AddCarteTableIndice(uint16_t* table, uint16_t usLecteur, uint16_t usPosition) {
  if (table == nullptr || usPosition >= nombre_lecteurs()) return TOR_ERR_PARAM;
  // usPosition counts from 0 while usLecteur counts from 1, which leaves 0 free to mark an empty
  // place. Whatever was at that position is overwritten.
  table[usPosition] = usLecteur;
  return TOR_OK;
}

Statut SuppCarteTableIndice(uint16_t* table, uint16_t usLecteur) {
  if (table != nullptr)
    for (uint16_t i = 0; i < nombre_lecteurs(); ++i)
      if (table[i] == usLecteur) {
        // Only the first match is cleared and nothing moves up: removing 2 from {2, 3, 2} leaves
        // {0, 3, 2}.
        table[i] = 0;
        return TOR_OK;
      }
  return TOR_NON_TROUVE;
}

void RazTabMat(uint16_t usLecteur) {
  if (controle_num_lect(usLecteur) != TOR_OK) return;
  EtatLecteur& l = lecteur(usLecteur);
  l.G_DebTabMat = INCONNU_16;
  std::memset(&l.G_TabMat[0], 0xFF, sizeof l.G_TabMat[0]);
}

void RazVar() {
  EtatTorval& e = etat_torval();
  // The loop has to cope with a null array, because FinGlobales leaves it null and a second
  // FinTORVAL comes through here again.
  for (uint16_t i = 0; e.lecteurs != nullptr && i < nombre_lecteurs(); ++i) {
    EtatLecteur& l = e.lecteurs[i];
    std::memset(l.G_sAtrCarte, 0, sizeof l.G_sAtrCarte);
    std::memset(l.G_sAIDCarte, 0, sizeof l.G_sAIDCarte);
    std::memset(l.G_sbufferEtat, 0, sizeof l.G_sbufferEtat);
    std::memset(l.G_sBufferLectureMap, 0, sizeof l.G_sBufferLectureMap);
    std::memset(l.G_sReponseReset, 0, sizeof l.G_sReponseReset);
    std::memset(l.G_sTabNumSerie, 0, sizeof l.G_sTabNumSerie);
    l.G_sLgAtrCarte = l.G_sMe1Me2 = l.G_sLgAIDCarte = INCONNU_16;
    l.G_sCompteurEtatPrecedentCARTE = l.G_sLastCompteurEtat = -1;
    l.G_sTabMCHCarte = l.G_sTabME2Carte = l.G_sTabMCFCarte = INCONNU_16;
    l.G_sMiseSousTensionParTORVAL = l.G_sLongueurReponseReset = INCONNU_16;
    l.G_sModeleCarte = l.G_sLastEtat = l.G_sTypeLecteur = INCONNU_8;
    l.G_sFlagOn = l.G_sInMemeCarte = INCONNU_8;
  }
  e.G_sFlagGestionExclu = 1;
  std::memset(e.G_acApplication, 0, sizeof e.G_acApplication);
}

void FinGlobales() {
  TraceMessage(0, "FinGlobales : Desallocation des variables globales", PRIORITE_DEBUG);
  EtatTorval& e = etat_torval();
  liberer(e.lecteurs);
  // The counter is not touched here, so this null is what makes controle_num_lect answer
  // TOR_NON_INIT until the counter goes back to 1.
  e.lecteurs = nullptr;
  e.G_sErreurGest_LectNonInit = INCONNU_16;
}

void resetErreurPCSC(uint16_t usLecteur) {
  if (controle_num_lect(usLecteur) == TOR_OK) lecteur(usLecteur).G_usErrRMPcsc = 0;
}

void resetErreur(uint16_t usLecteur) {
  if (controle_num_lect(usLecteur) != TOR_OK) return;
  switch (lecteur(usLecteur).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC:
      resetErreurPCSC(usLecteur);
      break;
    case TYPE_LECTEUR_TRELM:
      resetErreurTRELM(usLecteur);
      break;
    default:
      break;
  }
}

Statut AllocDynListeLecteur(uint16_t usNombre, InfosLecteur** ppListe) {
  if (ppListe == nullptr) return TOR_ERR_PARAM;
  if (usNombre == 0) {
    liberer(*ppListe);
    *ppListe = nullptr;
    return TOR_OK;
  }
  // The result is held apart so that a failure leaves *ppListe as it was, and the caller does not
  // lose its pointer to the list.
  void* bloc = reallouer(*ppListe, usNombre * sizeof(InfosLecteur));
  if (bloc == nullptr) {
    tracer_echec_allocation();
    return TOR_ERR_MEMOIRE;
  }
  *ppListe = static_cast<InfosLecteur*>(bloc);
  return TOR_OK;
}

void tracer(const char* categorie, int priorite, const char* format, ...) {
  if (!etat_torval().traces_actives || hote().tracer == nullptr || format == nullptr) return;
  char texte[2048];
  va_list args;
  va_start(args, format);
  // A message longer than 2047 characters is cut, and still terminated, before it goes to the
  // host.
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  hote().tracer(categorie, priorite, texte);
}

// What the layer holds is released: every slot forgotten, the counters back to their start. The
// trace stays open.
uint16_t FinTORVAL() {
  TraceMessageDebut(0, "API = FinTORVAL", PRIORITE_DEBUG);
  FinTORTRVRM();
  FinTORPCSC();
  // Must come before FinGlobales, since it walks the slots, and before the counter returns to 1,
  // since that value would mean no readers and an empty loop.
  RazVar();
  FinCPS();
  FinCCPS();
  FinOB2();
  FinSCOT();
  FinORBILE1();
  FinORBILE2();
  PCSC_FreeDyna();
  TRELM_FreeDyna();
  FinGlobales();
  EtatTorval& e = etat_torval();
  e.configure = false;
  e.G_usCompteurLecteurs = 1;
  e.G_usNombreConfigTORVAL = 0;
  e.FLAG_TORVAL_INIT = 0;
  e.G_sModeInitTORVAL = 0;
  TraceMessageFin(0, "FinTORVAL", PRIORITE_DEBUG, 0);
  return 0;
}

}  // namespace carte
