/*
 * Reads, writes, copies, searches and prints an act as three nested levels: an act owns
 * activities, an activity owns phases, and each level also owns a linked chain of dated histories,
 * newest first. A read starts at the act and goes down through the same Lecteur, one record after
 * the other, and a write goes through the levels in the same order; reader and writer of a level
 * must therefore change together. The templates at the top do the chain and list work for all
 * three levels. Searches by date rely on the newest-first order of the chains, searches by code on
 * lists in ascending code order.
 */
#include "niveau_acte.h"

#include "ecrivain.h"
#include "lecteur.h"
#include "lecture_niveau.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_ECRITURE;
using vod::MODULE_LECTURE;

namespace {

// Replaces the list with `n` elements read from `source`; a null source gives an empty list
// whatever `n` is. `source` must not point into `liste` itself, which is emptied before the copy
// starts.
template <class T>
void copier(std::vector<T>& liste, const T* source, unsigned short n) {
  liste.clear();
  if (source != nullptr) liste.assign(source, source + n);
}

// An independent copy of the chain that starts at `source`, every history in the same order.
template <class H>
std::unique_ptr<H> copierChaine(const H* source) {
  // `tete` owns the whole new chain, while `queue` only points at its last element, so each copy
  // is appended without walking the chain again. A null source returns a null head.
  std::unique_ptr<H> tete;
  H* queue = nullptr;
  for (const H* h = source; h != nullptr; h = h->suivant()) {
    auto copie = std::make_unique<H>(*h);
    // The address is taken before the move: after it `copie` is null, whether the copy became the
    // head or was linked behind another.
    H* suivant = copie.get();
    if (queue == nullptr) tete = std::move(copie);
    else queue->lier(std::move(copie));
    queue = suivant;
  }
  return tete;
}

// Reads `n` history records, newest first, into a chain kept in file order; what was read
// before a failure stays linked.
template <class H>
uint16_t lireChaine(Lecteur* lecteur, uint16_t n, std::unique_ptr<H>& tete) {
  // The old chain is dropped first, so a failure never leaves old and new histories mixed. A count
  // of zero gives an empty chain and VOD_OK; refusing it is left to the caller.
  tete.reset();
  H* queue = nullptr;
  for (uint16_t i = 0; i < n; ++i) {
    auto h = std::make_unique<H>();
    const uint16_t statut = h->lireHistorique(lecteur);
    H* lu = h.get();
    if (queue == nullptr) tete = std::move(h);
    else queue->lier(std::move(h));
    queue = lu;
    // The test comes after the linking, so the record that failed is in the chain too. With n = 3
    // and a failure on the second record, the chain holds two histories, the second one perhaps
    // filled in part.
    if (statut != vod::VOD_OK) return statut;
  }
  return vod::VOD_OK;
}

// Writes the count and then the histories from the head on, the layout lireChaine expects. The
// chain is walked once to count, because the count comes before the records in the file. A failure
// is left in `w.statut`, which is why callers may ignore the returned value.
template <class H>
uint16_t ecrireChaine(EcritureNiveau& w, const H* tete) {
  unsigned short n = 0;
  for (const H* h = tete; h != nullptr; h = h->suivant()) ++n;
  if (!w.court(n)) return w.statut;
  for (const H* h = tete; h != nullptr; h = h->suivant())
    if (!w.ok(h->ecrireHistorique(w.e))) return w.statut;
  return vod::VOD_OK;
}

// The length is not stored anywhere: each call walks the chain, and an empty one gives 0.
template <class H>
unsigned short compterChaine(const H* tete) {
  unsigned short n = 0;
  for (const H* h = tete; h != nullptr; h = h->suivant()) ++n;
  return n;
}

// The first history, from the newest, whose date of effect is on or before `date`.
template <class H>
uint16_t historiqueEnVigueur(const H* tete, const Date& date, H** resultat, const char* classe,
                             const char* niveau) {
  // Depends on the chain being newest first. With dates of effect 2024/01/01, 2022/01/01 and
  // 2020/01/01, a search at 2023/06/15 skips the first and stops at the second; a search at
  // 2019/12/31 skips all three and returns VOD_ERR_HISTORIQUE. In that case `*resultat` is not
  // written, so the caller must test the status before using it.
  Trace::debut(MODULE_LECTURE, "%s::chercherHistorique, recherche de l'historique de niveau %s",
               classe, niveau);
  unsigned short a;
  unsigned char m, j;
  date.lireValeur(a, m, j);
  Trace::ecrire(MODULE_LECTURE, "Date de reference : %04u/%02u/%02u", a, m, j);
  uint16_t statut = vod::VOD_ERR_HISTORIQUE;
  for (const H* h = tete; h != nullptr; h = h->suivant()) {
    // Only a strictly earlier date skips a history: it applies from its date of effect itself. The
    // pointer handed out stays owned by the chain, and the caller can change the history through
    // it.
    if (date < h->dateEffet) continue;
    *resultat = const_cast<H*>(h);
    statut = vod::VOD_OK;
    break;
  }
  if (statut != vod::VOD_OK)
    Trace::ecrire(MODULE_LECTURE, "ERREUR : pas d'historique trouve a la date de reference");
  Trace::fin(MODULE_LECTURE, "Code retour de %s::chercherHistorique : 0x%04X", classe, statut);
  return statut;
}

// A copy of the newest history put in front of it.
template <class H>
uint16_t mettreEnTete(std::unique_ptr<H>& tete, H** nouvelle) {
  // There must already be a history to copy; an empty chain is an error and stays empty. Two
  // histories become three, the first two with the same content. Until the caller changes the
  // copy, a search by date meets it before the one it was made from. A new date of effect must not
  // be earlier than that of the next history, or the chain loses its order.
  if (!tete) return vod::VOD_ERR_HISTORIQUE;
  auto copie = std::make_unique<H>(*tete);
  // The old chain moves behind the copy before the copy becomes the head. In the opposite order,
  // assigning to `tete` would destroy the old chain.
  copie->lier(std::move(tete));
  tete = std::move(copie);
  if (nouvelle != nullptr) *nouvelle = tete.get();
  return vod::VOD_OK;
}

// Halving search over elements in ascending code order.
template <class T>
T* chercherCode(std::vector<T>& elements, char code, char T::*champ) {
  // Without this test, size() - 1 on an empty list would wrap to the largest size_t and the search
  // would read outside the list.
  if (elements.empty()) return nullptr;
  std::size_t bas = 0, haut = elements.size() - 1;
  // Example with codes '1', '2', '4' and a search for '3': the middle is index 1, '2' is too
  // small, so bas = 2; index 2 holds '4', too large, so haut = 1 and the loop ends with a null
  // result. Nothing here checks the order: in an unsorted list, a code that is present can be
  // missed. Where a code appears twice, the one the halving reaches first is returned.
  while (bas <= haut) {
    const std::size_t milieu = (bas + haut) / 2;
    // Compared as unsigned so that codes above 0x7F sort after the ASCII ones even where char is
    // signed.
    const auto c = static_cast<unsigned char>(elements[milieu].*champ);
    const auto cherche = static_cast<unsigned char>(code);
    if (cherche < c) {
      // haut is unsigned: at index 0, milieu - 1 would wrap instead of ending the loop.
      if (milieu == 0) return nullptr;
      haut = milieu - 1;
    } else if (cherche > c) {
      bas = milieu + 1;
    } else {
      return &elements[milieu];
    }
  }
  return nullptr;
}

// Common end of the three readers. It closes the trace opened by their Trace::debut and hands the
// status back unchanged, so every reader must leave through it, on failure as on success.
uint16_t finLecture(uint16_t statut, const char* classe, const char* operation) {
  if (statut != vod::VOD_OK)
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : erreur de lecture des donnees dans le fichier");
  Trace::fin(MODULE_CHARGEMENT, "Code retour %s::%s : 0x%04X", classe, operation, statut);
  return statut;
}

// The same for the three writers, traced under the writing module.
uint16_t finEcriture(uint16_t statut, const char* classe, const char* operation) {
  if (statut != vod::VOD_OK)
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : erreur d'ecriture des donnees dans le fichier");
  Trace::fin(MODULE_ECRITURE, "Code retour %s::%s : 0x%04X", classe, operation, statut);
  return statut;
}

// Indices start at 0 with the newest history, in the order the chain is searched.
template <class H>
void dumpChaine(unsigned short m, const H* tete, const char* banniere) {
  Trace::ecrire(m, "----------------------------------------");
  Trace::ecrire(m, "%s", banniere);
  Trace::ecrire(m, "----------------------------------------");
  if (tete == nullptr) Trace::ecrire(m, "(Pas d'historique)");
  unsigned i = 0;
  for (const H* h = tete; h != nullptr; h = h->suivant()) {
    Trace::ecrire(m, "HISTORIQUE D'INDICE %u:", i++);
    h->dump(m);
  }
}

}  // namespace

// ---- element records ----

void NatureAssurance::dump(unsigned short m) const { dump_ligne::fixe(m, "Nature assurance", code.c.data(), 2); }
void AgrementRadio::dump(unsigned short m) const { dump_ligne::fixe(m, "Agrement radio", code.c.data(), 2); }
void RMO::dump(unsigned short m) const { dump_ligne::fixe(m, "RMO", code.c.data(), 5); }
void ExtensionDocumentaire::dump(unsigned short m) const {
  dump_ligne::caractere(m, "Code extension documentaire", code);
}
void DentIncompatible::dump(unsigned short m) const { dump_ligne::fixe(m, "Dent incompatible", code.c.data(), 2); }

// ---- phase ----

NiveauPhase::NiveauPhase(unsigned short nombreDentsIncompatibles)
    : dentsIncompatibles(nombreDentsIncompatibles) {}

// Written out because a unique_ptr cannot be copied: the chain is duplicated, so the two phases
// share no history. A field added to the class must be added to this list, or copies will hold its
// default value.
NiveauPhase::NiveauPhase(const NiveauPhase& s)
    : codePhase(s.codePhase),
      nombreDents(s.nombreDents),
      ageMinimum(s.ageMinimum),
      ageMaximum(s.ageMaximum),
      dentsIncompatibles(s.dentsIncompatibles),
      histoNiveauPhase(copierChaine(s.histoNiveauPhase.get())) {}

NiveauPhase& NiveauPhase::operator=(const NiveauPhase& s) {
  if (this != &s) {
    // The full copy is made before anything in this object changes, so an exception while copying
    // leaves it as it was. std::move is essential: it selects the move assignment, whereas
    // assigning `copie` as it stands would call this same operator without end.
    NiveauPhase copie(s);
    *this = std::move(copie);
  }
  return *this;
}

// Reads the fields in file order, then two counted lists: the incompatible teeth and the
// histories. On failure, the fields read so far keep their new values, so a phase whose read
// failed must not be used.
uint16_t NiveauPhase::lireNiveauPhase(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT, "NiveauPhase::lireNiveauPhase : Lecture d'une donnee de Niveau Phase");
  LectureNiveau r(lecteur);
  uint16_t n = 0;
  // The calls on `r` return true to stop, the reverse of the writers' `w`, so a chain of || ends
  // at the first failure. The lambda exists to leave from any depth with a plain return; its
  // result is ignored because the status is kept in `r.statut`.
  auto lire = [&]() -> bool {
    if (r.caractere(codePhase, true, "code phase incorrect") ||
        r.code(nombreDents, false, "code nombre dents a traiter incorrect") || r.court(ageMinimum) ||
        r.court(ageMaximum) || r.nombre(n, DentIncompatible::TAILLE))
      return true;
    // The list gets its full size before its codes are read: after a failure, the elements not
    // reached hold default values. `n` is then free to receive the next count.
    dentsIncompatibles.assign(n, {});
    for (DentIncompatible& d : dentsIncompatibles)
      if (r.code(d.code, true, "Code dent incompatible incorrect")) return true;
    if (r.nombre(n, HistoriqueNiveauPhase::TAILLE_MINIMALE,
                 "Le nombre d'historiques de niveau phase ne doit pas etre nul"))
      return true;
    // The histories are read straight from `lecteur`, not through `r`; r.lu brings their status
    // back into `r`, where the end of the function looks for it.
    return r.lu(lireChaine(lecteur, n, histoNiveauPhase));
  };
  lire();
  return finLecture(r.statut, "NiveauPhase", "lireNiveauPhase");
}

uint16_t NiveauPhase::ecrireNiveauPhase(Ecrivain* ecrivain) const {
  Trace::debut(MODULE_ECRITURE, "NiveauPhase::ecrireNiveauPhase : Ecriture des donnees de Niveau Phase");
  EcritureNiveau w{ecrivain};
  // These calls return true on success, so && stops at the first failure. Counts are stored on 16
  // bits, so a list must not hold more than 65535 elements.
  if (w.car(codePhase) && w.fixe(nombreDents) && w.court(ageMinimum) && w.court(ageMaximum) &&
      w.court(static_cast<uint16_t>(dentsIncompatibles.size()))) {
    // The loop does not test each write. It counts on `w` keeping a failure in its status, which
    // is tested once before the histories are written.
    for (const auto& d : dentsIncompatibles) w.fixe(d.code);
    if (w.statut == vod::VOD_OK) ecrireChaine(w, histoNiveauPhase.get());
  }
  return finEcriture(w.statut, "NiveauPhase", "ecrireNiveauPhase");
}

// On success `*h` points into this phase's chain: it must not be deleted, and it is no longer
// valid once the chain is replaced.
uint16_t NiveauPhase::chercherHistorique(HistoriqueNiveauPhase** h, const Date& date) const {
  return historiqueEnVigueur(histoNiveauPhase.get(), date, h, "NiveauPhase", "phase");
}

unsigned short NiveauPhase::nombreHistoriques() const { return compterChaine(histoNiveauPhase.get()); }

// The new head starts as a copy of the newest history; `nouvelle` may be null when the caller does
// not need its address.
uint16_t NiveauPhase::nouvelleVersion(HistoriqueNiveauPhase** nouvelle) {
  return mettreEnTete(histoNiveauPhase, nouvelle);
}

void NiveauPhase::copyDentsIncompatibles(const DentIncompatible* s, unsigned short n) {
  copier(dentsIncompatibles, s, n);
}
// The new chain is complete before the old one is released, so `s` may belong to this very phase:
// passing its second history drops the newest and keeps the rest.
void NiveauPhase::copyHistoNiveauPhase(const HistoriqueNiveauPhase* s) { histoNiveauPhase = copierChaine(s); }

void NiveauPhase::dump(unsigned short m) const {
  dump_ligne::caractere(m, "Code phase", codePhase);
  dump_ligne::fixe(m, "Nombre de dents a traiter", nombreDents.c.data(), 2);
  dump_ligne::nombre(m, "Age minimum", ageMinimum);
  dump_ligne::nombre(m, "Age maximum", ageMaximum);
  Trace::ecrire(m, "Nombre de dents incompatibles : %u", static_cast<unsigned>(dentsIncompatibles.size()));
  for (const auto& d : dentsIncompatibles) d.dump(m);
  dumpChaine(m, histoNiveauPhase.get(), "HISTORIQUES NIVEAU PHASE:");
}

// ---- activity ----

NiveauActivite::NiveauActivite(unsigned short nombrePhases, unsigned short nombreAgrementsRadio,
                               unsigned short nombreRMO)
    : agrementsRadios(nombreAgrementsRadio), recommendations(nombreRMO), phases(nombrePhases) {}

// Copying `phases` runs the phase's copy constructor on each element, so the histories of the
// phases are duplicated along with those of the activity.
NiveauActivite::NiveauActivite(const NiveauActivite& s)
    : codeActivite(s.codeActivite),
      agrementsRadios(s.agrementsRadios),
      recommendations(s.recommendations),
      extensionsDocumentaires(s.extensionsDocumentaires),
      histoNiveauActivite(copierChaine(s.histoNiveauActivite.get())),
      phases(s.phases) {}

NiveauActivite& NiveauActivite::operator=(const NiveauActivite& s) {
  if (this != &s) {
    // Copy first, then move, as for the phase: a failed copy leaves the activity unchanged.
    NiveauActivite copie(s);
    *this = std::move(copie);
  }
  return *this;
}

// Reads the code, three counted lists of codes, the activity's own histories and last the phases,
// each of which reads itself from the same position in the file. A failure at any depth stops the
// whole activity, since nothing after it could be located any more.
uint16_t NiveauActivite::lireNiveauActivite(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT,
               "NiveauActivite::lireNiveauActivite : Lecture d'une donnee de Niveau Activite");
  LectureNiveau r(lecteur);
  uint16_t n = 0;
  auto lire = [&]() -> bool {
    if (r.caractere(codeActivite, true, "code activite incorrect") ||
        r.nombre(n, AgrementRadio::TAILLE))
      return true;
    agrementsRadios.assign(n, {});
    for (auto& a : agrementsRadios)
      if (r.code(a.code, true, "Code agrement radio incorrect")) return true;
    if (r.nombre(n, RMO::TAILLE)) return true;
    recommendations.assign(n, {});
    for (auto& x : recommendations)
      if (r.code(x.code, true, "Code rmo incorrect")) return true;
    if (r.nombre(n, ExtensionDocumentaire::TAILLE)) return true;
    extensionsDocumentaires.assign(n, {});
    for (auto& x : extensionsDocumentaires)
      if (r.caractere(x.code, true, "Code extension documentaire incorrect")) return true;
    // The histories carry a message that refuses a count of zero; the count of phases carries
    // none.
    if (r.nombre(n, HistoriqueNiveauActivite::TAILLE_MINIMALE,
                 "Le nombre d'historiques de niveau activite ne doit pas etre nul") ||
        r.lu(lireChaine(lecteur, n, histoNiveauActivite)) ||
        r.nombre(n, NiveauPhase::TAILLE_MINIMALE))
      return true;
    // The old phases are cleared first because resize alone would keep those already there, with
    // their contents. It then builds `n` new phases in place.
    phases.clear();
    phases.resize(n);
    // The status of a phase that fails becomes the activity's own, and the phases after it stay as
    // they were built, empty.
    for (NiveauPhase& p : phases)
      if (r.lu(p.lireNiveauPhase(lecteur))) return true;
    return false;
  };
  lire();
  return finLecture(r.statut, "NiveauActivite", "lireNiveauActivite");
}

uint16_t NiveauActivite::ecrireNiveauActivite(Ecrivain* ecrivain) const {
  Trace::debut(MODULE_ECRITURE,
               "NiveauActivite::ecrireNiveauActivite : Ecriture des donnees de Niveau Activite");
  EcritureNiveau w{ecrivain};
  if (w.car(codeActivite) && w.court(static_cast<uint16_t>(agrementsRadios.size()))) {
    // As in the phase's writer, the three lists are written without a test at each step; the
    // status is checked once they are done, before the histories.
    for (const auto& a : agrementsRadios) w.fixe(a.code);
    w.court(static_cast<uint16_t>(recommendations.size()));
    for (const auto& x : recommendations) w.fixe(x.code);
    w.court(static_cast<uint16_t>(extensionsDocumentaires.size()));
    for (const auto& x : extensionsDocumentaires) w.car(x.code);
    // The phases come after the histories, as the reader expects. Each writes itself through the
    // same Ecrivain, and w.ok keeps its status so that the first failure ends the loop.
    if (w.statut == vod::VOD_OK && ecrireChaine(w, histoNiveauActivite.get()) == vod::VOD_OK &&
        w.court(static_cast<uint16_t>(phases.size())))
      for (const NiveauPhase& p : phases)
        if (!w.ok(p.ecrireNiveauPhase(ecrivain))) break;
  }
  return finEcriture(w.statut, "NiveauActivite", "ecrireNiveauActivite");
}

// Relies on the phases being in ascending code order, which neither the read nor copyPhases
// establishes. `*phase` is written only when the code is found, and it points into the `phases`
// vector: replacing or resizing that list makes it invalid.
uint16_t NiveauActivite::chercherNiveauPhase(char code, NiveauPhase** phase) {
  Trace::debut(MODULE_LECTURE, "NiveauActivite::chercherNiveauPhase");
  Trace::ecrire(MODULE_LECTURE, "Code phase recherche : %c", code);
  NiveauPhase* p = chercherCode(phases, code, &NiveauPhase::codePhase);
  uint16_t statut = vod::VOD_OK;
  if (p == nullptr) {
    Trace::ecrire(MODULE_LECTURE, "ERREUR : code phase non trouve dans la liste des phases");
    statut = vod::VOD_ERR_ABSENT;
  } else {
    *phase = p;
  }
  Trace::fin(MODULE_LECTURE, "Code retour de NiveauActivite::chercherNiveauPhase : 0x%04X", statut);
  return statut;
}

uint16_t NiveauActivite::chercherHistorique(HistoriqueNiveauActivite** h, const Date& date) const {
  return historiqueEnVigueur(histoNiveauActivite.get(), date, h, "NiveauActivite", "activite");
}

unsigned short NiveauActivite::nombreHistoriques() const {
  return compterChaine(histoNiveauActivite.get());
}

// Adds a history to the activity alone: the phases keep their own chains and need their own call.
uint16_t NiveauActivite::nouvelleVersion(HistoriqueNiveauActivite** nouvelle) {
  return mettreEnTete(histoNiveauActivite, nouvelle);
}

void NiveauActivite::copyAgrementsRadios(const AgrementRadio* s, unsigned short n) { copier(agrementsRadios, s, n); }
void NiveauActivite::copyRecommendations(const RMO* s, unsigned short n) { copier(recommendations, s, n); }
void NiveauActivite::copyExtensionsDocumentaires(const ExtensionDocumentaire* s, unsigned short n) {
  copier(extensionsDocumentaires, s, n);
}
// Each phase is copied with its histories, so the caller's array can be changed or released
// afterwards.
void NiveauActivite::copyPhases(const NiveauPhase* s, unsigned short n) { copier(phases, s, n); }
void NiveauActivite::copyHistoNiveauActivite(const HistoriqueNiveauActivite* s) {
  histoNiveauActivite = copierChaine(s);
}

// Prints in the order of the file, with the activity's histories before its phases; each phase
// then prints its own content under its index, counted from 0.
void NiveauActivite::dump(unsigned short m) const {
  dump_ligne::caractere(m, "Code activite", codeActivite);
  Trace::ecrire(m, "Nombre types d'agrements radio : %u", static_cast<unsigned>(agrementsRadios.size()));
  for (const auto& a : agrementsRadios) a.dump(m);
  Trace::ecrire(m, "Nombre RMO : %u", static_cast<unsigned>(recommendations.size()));
  for (const auto& x : recommendations) x.dump(m);
  Trace::ecrire(m, "Nombre de codes extension docmentaire: %u",
                static_cast<unsigned>(extensionsDocumentaires.size()));
  for (const auto& x : extensionsDocumentaires) x.dump(m);
  dumpChaine(m, histoNiveauActivite.get(), "HISTORIQUES NIVEAU ACTIVITE:");
  Trace::ecrire(m, "Nombre de phases de traitement : %u", static_cast<unsigned>(phases.size()));
  unsigned i = 0;
  for (const auto& p : phases) {
    Trace::ecrire(m, "PHASE D'INDICE %u:", i++);
    p.dump(m);
  }
}

// ---- act ----

NiveauActe::NiveauActe(unsigned short nombreActivites, unsigned short nombreNaturesAssurance)
    : naturesAssurances(nombreNaturesAssurance), activites(nombreActivites) {}

// Copies the whole tree: `activites` copies its phases and each level duplicates its histories, so
// a change to the copy never reaches the source.
NiveauActe::NiveauActe(const NiveauActe& s)
    : codeStructure(s.codeStructure),
      libelleCourt(s.libelleCourt),
      libelleLong(s.libelleLong),
      typeActe(s.typeActe),
      conditionsGenerales(s.conditionsGenerales),
      notes(s.notes),
      sexeCompatible(s.sexeCompatible),
      codeMenu(s.codeMenu),
      dateCreation(s.dateCreation),
      dateFin(s.dateFin),
      fraisDeplacement(s.fraisDeplacement),
      naturesAssurances(s.naturesAssurances),
      activites(s.activites),
      histoNiveauActe(copierChaine(s.histoNiveauActe.get())) {}

// Works like the operators of the lower levels, but names each field instead of using the move
// assignment. A new field must therefore be added here as well as in the copy constructor: left
// out here, it would silently keep its old value after an assignment.
NiveauActe& NiveauActe::operator=(const NiveauActe& s) {
  if (this != &s) {
    NiveauActe copie(s);
    codeStructure = copie.codeStructure;
    libelleCourt = std::move(copie.libelleCourt);
    libelleLong = std::move(copie.libelleLong);
    typeActe = copie.typeActe;
    conditionsGenerales = std::move(copie.conditionsGenerales);
    notes = std::move(copie.notes);
    sexeCompatible = copie.sexeCompatible;
    codeMenu = copie.codeMenu;
    dateCreation = copie.dateCreation;
    dateFin = copie.dateFin;
    fraisDeplacement = copie.fraisDeplacement;
    naturesAssurances = std::move(copie.naturesAssurances);
    activites = std::move(copie.activites);
    histoNiveauActe = std::move(copie.histoNiveauActe);
  }
  return *this;
}

// Entry point for reading an act: its own fields, the insurance natures, the histories, then the
// activities, which read their phases in turn. The status returned is that of the first failure at
// whatever depth it happened, and the act is then only partly filled.
uint16_t NiveauActe::lireNiveauActe(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT, "NiveauActe::lireNiveauActe : Lecture d'une donnee de Niveau Acte");
  LectureNiveau r(lecteur);
  uint16_t n = 0;
  auto lire = [&]() -> bool {
    if (r.code(codeStructure, false, "Code totalement structure incorrect", "0x") ||
        r.variable(libelleCourt, "libelle court non renseigne") ||
        r.variable(libelleLong, "libelle long non renseigne") ||
        r.caractere(typeActe, true, "type d'acte incorrect") || r.variable(conditionsGenerales, nullptr) ||
        r.variable(notes, nullptr) || r.caractere(sexeCompatible, false, "sexe compatible incorrect") ||
        r.long32(codeMenu) || r.dateValide(dateCreation, "date de creation incorrecte") ||
        r.dateFin(dateFin, "date de fin du code incorrecte") ||
        r.caractere(fraisDeplacement, true, "Code Frais de deplacement incorrect") ||
        r.nombre(n, NatureAssurance::TAILLE, "Nature d'assurance obligatoire"))
      return true;
    // Replaces the natures of an earlier read, so the same object can be read into again.
    naturesAssurances.assign(n, {});
    for (auto& x : naturesAssurances)
      if (r.code(x.code, true, "Code Nature d'assurance incorrect")) return true;
    // The natures, histories and activities of an act each carry a message refusing a count of
    // zero, unlike the phases of an activity.
    if (r.nombre(n, HistoriqueNiveauActe::TAILLE_MINIMALE,
                 "Le nombre d'historiques de niveau acte ne doit pas etre nul") ||
        r.lu(lireChaine(lecteur, n, histoNiveauActe)) ||
        r.nombre(n, NiveauActivite::TAILLE_MINIMALE, "Le nombre d'activites ne doit pas etre nul"))
      return true;
    // Cleared before the resize so that no activity from an earlier read survives with its phases
    // and histories.
    activites.clear();
    activites.resize(n);
    for (NiveauActivite& a : activites)
      if (r.lu(a.lireNiveauActivite(lecteur))) return true;
    return false;
  };
  lire();
  return finLecture(r.statut, "NiveauActe", "lireNiveauActe");
}

// Field for field the order of lireNiveauActe; a field added or moved on one side only would shift
// everything read after it. The act is const: writing changes nothing in memory.
uint16_t NiveauActe::ecrireNiveauActe(Ecrivain* ecrivain) const {
  Trace::debut(MODULE_ECRITURE, "NiveauActe::ecrireNiveauActe : Ecriture des donnees de Niveau Acte");
  EcritureNiveau w{ecrivain};
  if (w.fixe(codeStructure) && w.variable(libelleCourt) && w.variable(libelleLong) &&
      w.car(typeActe) && w.variable(conditionsGenerales) && w.variable(notes) &&
      w.car(sexeCompatible) && w.long32(codeMenu) && w.date(dateCreation) && w.date(dateFin) &&
      w.car(fraisDeplacement) && w.court(static_cast<uint16_t>(naturesAssurances.size()))) {
    for (const auto& x : naturesAssurances) w.fixe(x.code);
    // The count of activities is written only once the whole history chain has succeeded, and the
    // first activity that fails ends the loop with its status in `w`.
    if (w.statut == vod::VOD_OK && ecrireChaine(w, histoNiveauActe.get()) == vod::VOD_OK &&
        w.court(static_cast<uint16_t>(activites.size())))
      for (const NiveauActivite& a : activites)
        if (!w.ok(a.ecrireNiveauActivite(ecrivain))) break;
  }
  return finEcriture(w.statut, "NiveauActe", "ecrireNiveauActe");
}

// Same rules as the search for a phase: activities in ascending code order, `*activite` written
// only on success, and a pointer that lives no longer than the current content of `activites`. To
// reach a phase, search here first, then call chercherNiveauPhase on the result.
uint16_t NiveauActe::chercherActivite(char code, NiveauActivite** activite) {
  Trace::debut(MODULE_LECTURE, "NiveauActe::chercherActivite");
  Trace::ecrire(MODULE_LECTURE, "Code activite recherche : %c", code);
  NiveauActivite* a = chercherCode(activites, code, &NiveauActivite::codeActivite);
  uint16_t statut = vod::VOD_OK;
  if (a == nullptr) {
    Trace::ecrire(MODULE_LECTURE, "ERREUR : code activite non trouve dans la liste des activites");
    statut = vod::VOD_ERR_ABSENT;
  } else {
    *activite = a;
  }
  Trace::fin(MODULE_LECTURE, "Code retour de NiveauActe::chercherActivite : 0x%04X", statut);
  return statut;
}

// Searches the act's own chain only; activities and phases have separate dates of effect and are
// searched at their own level.
uint16_t NiveauActe::chercherHistorique(HistoriqueNiveauActe** h, const Date& date) const {
  return historiqueEnVigueur(histoNiveauActe.get(), date, h, "NiveauActe", "acte");
}

unsigned short NiveauActe::nombreHistoriques() const { return compterChaine(histoNiveauActe.get()); }

// The activities below are not versioned by this call. VOD_ERR_HISTORIQUE is returned, and
// `*nouvelle` left as it was, when the act has no history yet.
uint16_t NiveauActe::nouvelleVersion(HistoriqueNiveauActe** nouvelle) {
  return mettreEnTete(histoNiveauActe, nouvelle);
}

// A null pointer makes the label absent, while an empty string makes it present and empty. The
// other text setters follow the same rule.
void NiveauActe::copyLibelleCourt(const char* t) { libelleCourt = t ? TexteVariable(t) : std::nullopt; }
void NiveauActe::copyLibelleLong(const char* t) { libelleLong = t ? TexteVariable(t) : std::nullopt; }
void NiveauActe::copyConditionsGenerales(const char* t) {
  conditionsGenerales = t ? TexteVariable(t) : std::nullopt;
}
// Sets `notes`, despite the other word in its name; the general conditions have their own setter
// just above.
void NiveauActe::copyConditionsNotes(const char* t) { notes = t ? TexteVariable(t) : std::nullopt; }
void NiveauActe::copyNatureAssurances(const NatureAssurance* s, unsigned short n) {
  copier(naturesAssurances, s, n);
}
// Copies whole activities, with their phases and histories. The order of the array is kept, so it
// must already be ascending by code for chercherActivite to work.
void NiveauActe::copyNiveauActivite(const NiveauActivite* s, unsigned short n) { copier(activites, s, n); }
void NiveauActe::copyHistoNiveauActe(const HistoriqueNiveauActe* s) { histoNiveauActe = copierChaine(s); }

// Prints the whole tree from the act down, the histories of the act before its activities as in
// the file. It only reads, so it can also show an act whose read stopped halfway.
void NiveauActe::dump(unsigned short m) const {
  dump_ligne::fixe(m, "Code structure", codeStructure.c.data(), 13);
  dump_ligne::texte(m, "Libelle court", libelleCourt);
  dump_ligne::texte(m, "Libelle long", libelleLong);
  dump_ligne::caractere(m, "Type d'acte", typeActe);
  dump_ligne::texte(m, "Conditions generales", conditionsGenerales);
  dump_ligne::texte(m, "Notes", notes);
  dump_ligne::caractere(m, "Sexe compatible", sexeCompatible);
  dump_ligne::nombre(m, "Code menu", codeMenu);
  dump_ligne::date(m, "Date de creation", dateCreation);
  dump_ligne::date(m, "Date de fin", dateFin);
  dump_ligne::caractere(m, "Frais de deplacement", fraisDeplacement);
  Trace::ecrire(m, "Nombre de natures d'assurance : %u", static_cast<unsigned>(naturesAssurances.size()));
  for (const auto& x : naturesAssurances) x.dump(m);
  dumpChaine(m, histoNiveauActe.get(), "HISTORIQUES NIVEAU ACTE:");
  Trace::ecrire(m, "Nombre d'activites : %u", static_cast<unsigned>(activites.size()));
  unsigned i = 0;
  for (const auto& a : activites) {
    Trace::ecrire(m, "ACTIVITE D'INDICE %u:", i++);
    a.dump(m);
  }
}
