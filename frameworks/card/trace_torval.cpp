// The card access layer's trace lines. The host of the deliverable writes them through its trace
// facade; the layer writes nothing while its facade has not been started for it.
#include "trace_torval.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "allocation_carte.h"
#include "cp1252.h"
#include "etat_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// A named constant and not a temporary, because TEXTE_ERREUR_ALLOCATION keeps the pointer that its
// c_str() gives.
constexpr auto kErreurAllocation = "Erreur d'allocation mémoire.."_w1252;

// Lets the four known levels through and turns any other into debug, so a level such as 555 is
// still written.
int priorite_facade(int niveau) {
  switch (niveau) {
    case PRIORITE_ERREUR:
    case PRIORITE_AVERTISSEMENT:
    case PRIORITE_INFO:
    case PRIORITE_TRACE:
      return niveau;
    default:
      return PRIORITE_DEBUG;
  }
}

using Ecriture = void (*)(const char*, int, const char*);

// The single gate of the trace lines: nothing goes out while the trace is inactive. A host without
// the preferred entry gets the line through `tracer`, and with neither the line is dropped.
void ecrire(Ecriture prefere, const char* categorie, int priorite, const char* texte) {
  if (!etat_torval().traces_actives) return;
  const HoteCarte& h = hote();
  Ecriture e = prefere != nullptr ? prefere : h.tracer;
  if (e != nullptr) e(categorie, priorite, texte);
}

// TAB, the reader number on two columns, TAB, the text.
std::string ligne(uint16_t lecteur, const char* texte) {
  // The last TAB is printed with width 1, so it stands alone. Reader 1 gives TAB, space, 1, TAB;
  // the largest number, 65535, takes 7 characters and fits.
  char tete[16];
  std::snprintf(tete, sizeof tete, "%c%2d%*c", '\t', static_cast<int>(lecteur), 1, '\t');
  return std::string(tete) + (texte != nullptr ? texte : "");
}

// Clearing the flag makes a second call do nothing, so the host is asked to stop once for each
// start.
void arreter_si_demarre() {
  EtatTorval& e = etat_torval();
  if (!e.traces_actives) return;
  if (hote().arreter_traces != nullptr) hote().arreter_traces();
  e.traces_actives = false;
}

}  // namespace

const char* const TEXTE_ERREUR_ALLOCATION = kErreurAllocation.c_str();

// Setting a folder only stores it; TraceOuvrir starts the trace from it later.
Statut ConfigTracesTORVAL(const char* pcDossier) {
  EtatTorval& e = etat_torval();
  if (pcDossier != nullptr && pcDossier[0] != '\0') {
    std::strncpy(e.G_ConfigTracesTorvalPath, pcDossier, TAILLE_CHEMIN_TRACES - 1);
    // strncpy adds no terminator when the folder fills the space it is given.
    e.G_ConfigTracesTorvalPath[TAILLE_CHEMIN_TRACES - 1] = '\0';
    return TOR_OK;
  }
  // Only null forgets the folder. An empty string stops the trace but keeps the path, so
  // TraceOuvrir can start it again.
  if (pcDossier == nullptr) e.G_ConfigTracesTorvalPath[0] = '\0';
  arreter_si_demarre();
  return TOR_OK;
}

Statut TraceOuvrir() {
  EtatTorval& e = etat_torval();
  if (e.G_ConfigTracesTorvalPath[0] == '\0') {
    arreter_si_demarre();
    return TOR_OK;
  }
  const HoteCarte& h = hote();
  // A host without a start function counts as a refusal. The flag takes the result directly, so
  // after a refused start the layer stays silent.
  e.traces_actives = h.demarrer_traces != nullptr &&
                     h.demarrer_traces(e.G_ConfigTracesTorvalPath, FICHIER_TRACE_TORVAL);
  return e.traces_actives ? 0 : 1;
}

void TraceMessage(uint16_t usLecteur, const char* pcTexte, int iNiveau) {
  ecrire(nullptr, CATEGORIE_TORVAL, priorite_facade(iNiveau), ligne(usLecteur, pcTexte).c_str());
}

void TraceMessageDebut(uint16_t usLecteur, const char* pcTexte, int iNiveau) {
  // Read from the host at each call; when it is null, ecrire falls back to the ordinary entry.
  ecrire(hote().tracer_debut, CATEGORIE_TORVAL, priorite_facade(iNiveau),
         ligne(usLecteur, pcTexte).c_str());
}

void TraceMessageFin(uint16_t usLecteur, const char* pcNom, int iNiveau, Statut usResultat) {
  char fin[32];
  // Four lower-case digits padded with zeros: 0xB5 is written 0x00b5.
  std::snprintf(fin, sizeof fin, " (ret = 0x%04hx)", usResultat);
  ecrire(hote().tracer_fin, CATEGORIE_TORVAL, priorite_facade(iNiveau),
         (ligne(usLecteur, pcNom) + fin).c_str());
}

void TraceMessageFin(uint16_t usLecteur, const char* pcNom, int iNiveau) {
  ecrire(hote().tracer_fin, CATEGORIE_TORVAL, priorite_facade(iNiveau),
         ligne(usLecteur, pcNom).c_str());
}

// The priority is passed on as given, without priorite_facade, and no reader number is put in
// front.
void tracer_brut(const char* categorie, int priorite, const char* texte) {
  ecrire(hote().tracer_brut, categorie, priorite, texte);
}

void traceATR(const uint8_t* pucAtr, std::size_t ulLongueur) {
  // Tested here as well as in ecrire, to spare the formatting and the allocation when nothing
  // would be written.
  if (!etat_torval().traces_actives) return;
  char texte[64];
  std::snprintf(texte, sizeof texte, "\t\tLongueur ATR = %lu", static_cast<unsigned long>(ulLongueur));
  ecrire(nullptr, CATEGORIE_TORPCSC, PRIORITE_DEBUG, texte);
  // The prefix takes 8 characters, each byte 3 and the terminator 1. For 19 bytes that is 66,
  // within the 67 allocated.
  const std::size_t taille = 9 + 3 * ulLongueur + 1;
  auto* l = static_cast<char*>(allouer(taille));
  if (l == nullptr) {
    ecrire(nullptr, CATEGORIE_TORVAL, PRIORITE_ERREUR, TEXTE_ERREUR_ALLOCATION);
    return;
  }
  std::size_t n = static_cast<std::size_t>(std::snprintf(l, taille, "\t\tATR = "));
  // With a null pucAtr the line holds the prefix alone.
  for (std::size_t i = 0; i < ulLongueur && pucAtr != nullptr; ++i)
    n += static_cast<std::size_t>(std::snprintf(l + n, taille - n, " %02X", pucAtr[i]));
  ecrire(nullptr, CATEGORIE_TORPCSC, PRIORITE_DEBUG, l);
  // Freed right after the write, so the host may use the text only during its call.
  liberer(l);
}

}  // namespace carte
