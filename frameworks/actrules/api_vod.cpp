// The frame of every exported VOD_* function: the referential guard, the argument checks in
// their order, the reader or writer access, the work (the frame's own or a handler chosen by the
// function number of the identifier's description), the hand-over or release of the output zone
// and the entry and exit traces. No exception leaves an exported function; every object a
// function builds is destroyed before it returns.
#include "api_vod.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "controleur_parametres.h"
#include "cp1252.h"
#include "etat_vod.h"
#include "gestionnaires_vod.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"
#include "liaison_vod.h"
#include "modification_donnees.h"
#include "referentiel.h"
#include "statuts_vod.h"
#include "suivi_parc.h"
#include "systeme.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

// The process holds one referential: VOD_InitLIB2 publishes it in the state behind etatVOD() and
// fills interfaceApp, which turns an identifier into its description and function number, and
// VOD_TermLIB empties both. Between the two, a request carries one status, cr, through a chain of
// guarded steps, so the first refusal decides the result and the later steps are skipped. Lecture
// and Ecriture hold the lock for a scope, and Sortie owns the output buffer until it is handed
// over. The modification flag links requests: a successful change or cancellation raises it, and a
// successful save clears it.
Interface interfaceApp;

namespace {

// Used twice: given to the referential when it is loaded, and returned to callers as the last
// field of VOD_LireVersion. A change here therefore shows in both places.
constexpr const char* VERSION_PARTIE_LOGICIELLE = "0304";
constexpr const char* VERSION_MINIMALE_REFERENTIEL = "1000";
constexpr std::size_t TAILLE_REPERTOIRE = 1024;  // 1023 characters and the terminator
// The size list in VOD_LireVersion reserves the same 200 for the comment field, so the two values
// have to move together.
constexpr std::size_t LONGUEUR_MAX_COMMENTAIRE = 200;
constexpr uint16_t GROUPE_LISTE_CODES = 3000;
constexpr uint16_t GROUPE_VERSIONS = 3600;
// The count comes from a uint16_t, at most 65535, which is five decimal digits.
constexpr uint64_t LONGUEUR_NOMBRE_CODES = 5;
constexpr uint64_t LONGUEUR_CODE_ACTE = 13;

EtatVOD& etat() { return etatVOD(); }

// No exception crosses the C boundary: memory exhausted is 0xF801, anything else 0xDFFF.
template <typename F>
uint16_t protege(F&& f) {
  // An exception unwinds the body before it is caught here, so locks and output zones held by
  // local objects are released first. The body's own exit traces are skipped in that case: the
  // entry line then stands alone in the trace.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return VOD_ERR_ALLOCATION;
  } catch (...) {
    // Must stay the last handler. The same status is returned by nonPrevu for an unlisted function
    // number; only the latter leaves an error line in the trace.
    return VOD_ERR_NON_PREVU;
  }
}

void sortie(int module, uint16_t cr, const char* texte) {
  tracer(module, NIVEAU_PASSAGE, "cr = 0x%04X", cr);
  tracer(module, NIVEAU_PASSAGE, "%s", texte);
}

// "cr = 0x % 04X": the initialisation's and the trace start's own exit line.
void sortieInit(int module, uint16_t cr, const char* texte) {
  tracer1252(module, NIVEAU_PASSAGE, "cr = 0x % 04X", cr);
  tracer(module, NIVEAU_PASSAGE, "%s", texte);
}

bool referentielCharge() {
  // The order matters: the pointer is tested before ok() is called through it. A referential that
  // is present but not ok, or whose descriptions are not initialised, counts as not loaded.
  return interfaceApp.estInitialise() && etat().referentiel != nullptr && etat().referentiel->ok();
}

// First step of the functions that work on the referential. Its success is what lets the later
// steps use etat().referentiel without testing it again, so it has to come before any Lecture or
// Ecriture is built.
uint16_t verifierReferentiel() {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "verifierReferentiel >> IN");
  uint16_t cr = 0;
  if (!referentielCharge()) {
    tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "Référentiel non chargé."_w1252.c_str());
    cr = VOD_ERR_NON_CHARGE;
  }
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "verifierReferentiel << OUT cr = 0x%04x", cr);
  return cr;
}

// The reader count held for one request.
class Lecture {
 public:
  // cr_ is initialised by a call on lecteur_, which works only because lecteur_ is declared before
  // it: members are built in declaration order, whatever the order written here. Copying is
  // deleted because two copies would each release the same lock.
  Lecture() : lecteur_(etat().referentiel), cr_(lecteur_.verrouillerLecture()) {}
  Lecture(const Lecture&) = delete;
  Lecture& operator=(const Lecture&) = delete;
  ~Lecture() {
    // A refused lock was never taken, so there is nothing to give back.
    if (cr_ == 0) lecteur_.libererAcces();
  }
  uint16_t statut() const { return cr_; }
  LectureDonnees& lecteur() { return lecteur_; }

 private:
  LectureDonnees lecteur_;
  uint16_t cr_;
};

// The writer held for one request.
class Ecriture {
 public:
  Ecriture() : ecrivain_(etat().referentiel), cr_(ecrivain_.verrouillerEcriture()) {}
  Ecriture(const Ecriture&) = delete;
  Ecriture& operator=(const Ecriture&) = delete;
  ~Ecriture() { liberer(); }
  // Can be called early and again by the destructor: the first call overwrites cr_ with a non-zero
  // value, so the lock is released once. statut() no longer reports the locking result afterwards,
  // so read it before calling this.
  void liberer() {
    if (cr_ == 0) ecrivain_.libererAcces();
    cr_ = 0xFFFF;
  }
  uint16_t statut() const { return cr_; }
  ModificationDonnees& ecrivain() { return ecrivain_; }

 private:
  ModificationDonnees ecrivain_;
  uint16_t cr_;
};

// An output zone built by the frame or a handler: handed to the caller (the object goes, the
// buffer stays the caller's) or released whole.
class Sortie {
 public:
  Sortie() = default;
  Sortie(const Sortie&) = delete;
  Sortie& operator=(const Sortie&) = delete;
  ~Sortie() { jeter(); }
  // Lets a handler store its zone directly in this object, which then owns it. The write does not
  // go through jeter(), so a zone already held would be lost; the callers here pass it on a Sortie
  // that is still empty.
  ZoneVOD** adresse() { return &zone_; }
  ZoneVOD* zone() { return zone_; }
  void livrer(uint8_t** pointeur, unsigned long* taille) {
    // With no zone built, the caller's two outputs keep their values. This also means the pointers
    // are not touched after an early refusal, even when they failed their own check.
    if (zone_ == nullptr) return;
    *pointeur = zone_->buffer();
    *taille = static_cast<unsigned long>(zone_->tailleDonnees());
    delete zone_;
    zone_ = nullptr;
  }
  void jeter() {
    if (zone_ == nullptr) return;
    // The buffer goes first because its address is read from the zone object, and deleting that
    // object does not free the buffer.
    Systeme::liberer(zone_->buffer());
    delete zone_;
    zone_ = nullptr;
  }
  // A new empty zone of `capacite` bytes: 0, or 0xF801.
  uint16_t allouer(uint64_t capacite) {
    // Releases a zone from an earlier call, so reusing the object does not leak.
    jeter();
    zone_ = new (std::nothrow) ZoneVOD(capacite);
    // Two allocations can fail here: the object itself, where nothrow gives null, and the buffer
    // inside it. In both cases the object is deleted (a no-op on null) and zone_ goes back to
    // null, so the destructor has nothing left to do.
    if (zone_ != nullptr && zone_->buffer() != nullptr) return 0;
    delete zone_;
    zone_ = nullptr;
    return VOD_ERR_ALLOCATION;
  }

 private:
  ZoneVOD* zone_ = nullptr;
};

// Status translation of the control, rule and full-control functions.
uint16_t traduire(uint16_t cr) {
  switch (cr) {
    case 0xD000: return 0xD100;
    case 0xD002: return 0xD102;
    case 0xD003: return 0xD103;
    default: return cr;
  }
}

// Group 3000: the number of codes, then each code.
uint16_t construireListeCodes(const ListeCodes& codes, Sortie& sortieZone) {
  const uint16_t n = codes.lireNombreElements();
  // The exact content size is computed before allocating: for 3 codes, one field of 5 plus three
  // fields of 13, to which calculerTailleGroupe adds the group's own share. n is widened to 64
  // bits so that the product cannot wrap.
  const uint64_t contenu = ZoneVOD::calculerTailleChamp(LONGUEUR_NOMBRE_CODES) +
                           uint64_t{n} * ZoneVOD::calculerTailleChamp(LONGUEUR_CODE_ACTE);
  uint16_t cr = sortieZone.allouer(ZoneVOD::calculerTailleGroupe(contenu));
  if (cr == 0) cr = sortieZone.zone()->ajouterGroupe(GROUPE_LISTE_CODES);
  if (cr == 0) cr = sortieZone.zone()->ajouterChamp(Nombre(static_cast<long>(n)));
  // Stops at the first field that fails. The half-filled zone stays in sortieZone, and its
  // destructor frees it because the caller delivers only on 0.
  for (uint16_t i = 0; cr == 0 && i < n; ++i) cr = sortieZone.zone()->ajouterChamp(codes[i]);
  return cr;
}

// A keyword's canonical form keeps only capitals and digits; a text of which it keeps nothing is
// left as it was, so a form that is empty or does not start with a capital or a digit kept
// nothing.
bool formeCanoniqueVide(const Texte& canonique) {
  // The first character is enough. "A1" starts with a capital and gives false; "--", left as it
  // was, gives true; an empty text gives its terminator, which is outside both ranges, and so also
  // true without a length test.
  const char c = canonique.lireValeur()[0];
  return !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
}

uint16_t demarrerTraces(const char* repertoire) {
  const uint16_t cr = mc_activerTrace("VOD", repertoire);
  // Set whatever status mc_activerTrace returned; that status only goes to the exit line and to
  // the caller.
  bActivationTrace = 1;
  sortieInit(MOD_DIVERS, cr, "VOD_InitTrace << OUT");
  return cr;
}

// A korum.ini value into `buffer`: its length, 0 when absent, or `taille` when it does not fit
// (a cut folder would name another place).
unsigned long lireCle(const char* section, const char* cle, char* buffer, std::size_t taille) {
  // The buffer is a valid empty string even if the read below writes nothing.
  buffer[0] = '\0';
  const unsigned long n = mc_lireChaineKorum(section, cle, buffer, taille);
  // A length equal to `taille` is already too long, since the terminator needs one byte. With 1024
  // bytes, 1023 characters fit and the terminator lands on the last byte; 1024 gives an emptied
  // buffer and a return of 1024, which callers recognise as >= sizeof.
  if (n >= taille) {
    buffer[0] = '\0';
    return taille;
  }
  buffer[n] = '\0';
  return n;
}

uint16_t chargerReferentiel() {
  char valeur[8];
  // Only the exact one-character value "1" turns traces on: "10" has length 2 and is ignored. The
  // status of demarrerTraces is not used, so a trace start that fails does not stop the load.
  if (lireCle("COMMUN", "ActivationTracesLog4c", valeur, sizeof valeur) == 1 && valeur[0] == '1') {
    tracer(MOD_DIVERS, NIVEAU_PASSAGE, "Activation traces log4c dans les VOD");
    demarrerTraces("");
  }
  char repertoireTable[TAILLE_REPERTOIRE], repertoireModification[TAILLE_REPERTOIRE];
  const unsigned long lt = lireCle("VOD", "repertoiretable", repertoireTable, sizeof repertoireTable);
  // The table folder is mandatory, so absent and too long are both refused. The modification
  // folder may be absent, and only its excessive length is an error.
  if (lt == 0 || lt >= sizeof repertoireTable) return VOD_ERR_REPERTOIRE_TABLE;
  const unsigned long lm =
      lireCle("VOD", "repertoireModification", repertoireModification, sizeof repertoireModification);
  if (lm >= sizeof repertoireModification) return VOD_ERR_REPERTOIRE_TABLE;
  // Without a modification folder, the table folder serves for both. lt + 1 copies the terminator
  // too, and fits because lt was checked to be below the common buffer size.
  if (lm == 0) std::memcpy(repertoireModification, repertoireTable, lt + 1);

  std::unique_ptr<Referentiel> referentiel(new Referentiel());
  // Published before the load starts, while the unique_ptr still owns the object. Ownership passes
  // to the state only at release() below; until then the state holds a borrowed pointer.
  etat().referentiel = referentiel.get();
  uint16_t cr = referentiel->chargerReferentiel(repertoireTable, repertoireModification,
                                                VERSION_PARTIE_LOGICIELLE, VERSION_MINIMALE_REFERENTIEL);
  etat().modification = false;
  bool garder = false;
  if (cr == 0) {
    LectureDonnees lecteur(referentiel.get());
    cr = lecteur.verrouillerLecture();
    if (cr == 0) {
      cr = interfaceApp.initialiser(lecteur);
      if (cr == 0) {
        bool echecFatal = false;
        // The status and echecFatal are separate answers. A non-zero status with echecFatal false
        // keeps the referential loaded, so VOD_InitLIB2 can return an error after which the other
        // functions still work.
        cr = SuiviDeParc::ecrireVersionsInitialisation(lecteur, echecFatal);
        garder = !echecFatal;
      }
      // Also reached when initialisation failed, because the lock was obtained; it has to be given
      // back before the referential may be destroyed at the end of the function.
      lecteur.libererAcces();
    }
  }
  if (garder) {
    referentiel.release();
  } else {
    // Back to the state before the call.
    if (interfaceApp.estInitialise()) interfaceApp.liberer();
    etat().referentiel = nullptr;
  }
  return cr;
}

}  // namespace

EtatVOD& etatVOD() {
  // Built on the first call, whichever file makes it, so use during static initialisation does not
  // depend on the order of the translation units.
  static EtatVOD e;
  return e;
}

// ---- initialisation, termination, traces, memory ----

uint16_t VOD_InitLIB2(const char* chemin) {
  return protege([&]() -> uint16_t {
    // Tested before anything is traced: a failure here returns with neither an entry nor an exit
    // line. It is asked again once the configuration file has been set.
    uint16_t cr = VOD_getStatuslibrairieExtern();
    if (cr != 0) return cr;
    tracer(MOD_INITIALISATION, NIVEAU_PASSAGE, "VOD_InitLIB2 >> IN");
    // A second initialisation is refused before mc_setFichierKorum runs, so the configuration file
    // chosen for the loaded referential is not replaced.
    if (referentielCharge()) {
      tracer1252(MOD_INITIALISATION, NIVEAU_ERREUR, "Référentiel déjà chargé."_w1252.c_str());
      cr = VOD_ERR_DEJA_CHARGE;
    }
    if (cr == 0) cr = mc_setFichierKorum(chemin);
    if (cr == 0) cr = VOD_getStatuslibrairieExtern();
    if (cr == 0) {
      tracer(MOD_INITIALISATION, NIVEAU_PASSAGE, "chargerReferentiel >> IN");
      cr = chargerReferentiel();
      tracer(MOD_INITIALISATION, NIVEAU_PASSAGE, "chargerReferentiel << OUT : cr = 0x%04x", cr);
    }
    sortieInit(MOD_INITIALISATION, cr, "VOD_InitLIB2 << OUT");
    return cr;
  });
}

uint16_t VOD_TermLIB(void) {
  return protege([&]() -> uint16_t {
    tracer(MOD_INITIALISATION, NIVEAU_PASSAGE, "VOD_TermLIB >> IN");
    uint16_t cr = verifierReferentiel();
    if (cr == 0) {
      // Waits for or is refused the writer's lock before anything is torn down. On refusal the
      // referential stays loaded and the status goes to the caller.
      Ecriture ecriture;
      cr = ecriture.statut();
      if (cr == 0) {
        mc_arretTraces();
        interfaceApp.liberer();
        // The lock is released through the referential's accessor, so this must precede the
        // delete. It also disarms the destructor of ecriture, which runs after the referential is
        // gone.
        ecriture.liberer();
        delete etat().referentiel;
        etat().referentiel = nullptr;
      }
    }
    sortie(MOD_INITIALISATION, cr, "VOD_TermLIB << OUT");
    return cr;
  });
}

uint16_t VOD_InitTrace(const char* repertoire) {
  return protege([&]() -> uint16_t {
    const uint16_t cr = VOD_getStatuslibrairieExtern();
    if (cr != 0) return cr;
    return demarrerTraces(repertoire);
  });
}

uint16_t VOD_AllouerZoneMem(void** pointeur, unsigned long tailleZone) {
  return protege([&]() -> uint16_t {
    // The cast narrows the size for the trace only; the allocation below receives the full value.
    tracer(MOD_DIVERS, NIVEAU_DETAIL, "VOD_AllouerZoneMem >> IN : tailleZone = %u",
           static_cast<unsigned>(tailleZone));
    // Comes before *pointeur is used as the destination of the allocation.
    uint16_t cr = ControleurParametres::verifierPointeur(pointeur, false);
    if (cr == 0 && tailleZone == 0) {
      tracer(MOD_DIVERS, NIVEAU_ERREUR, "taille nulle.");
      cr = VOD_ERR_PARAMETRE;
    }
    if (cr == 0) cr = Systeme::allouer(*pointeur, tailleZone);
    tracer(MOD_DIVERS, NIVEAU_DETAIL, "cr = 0x%04X", cr);
    tracer(MOD_DIVERS, NIVEAU_DETAIL, "VOD_AllouerZoneMem << OUT");
    return cr;
  });
}

void VOD_LibererZoneMem(void* zone) {
  tracer(MOD_DIVERS, NIVEAU_DETAIL, "VOD_LibererZoneMem >> IN : zone = 0x%p", zone);
  // Goes to the same Systeme allocator that Sortie uses to drop a buffer, so buffers handed out by
  // the framework have to come back through here.
  Systeme::liberer(zone);
  tracer(MOD_DIVERS, NIVEAU_DETAIL, "VOD_LibererZoneMem << OUT");
}

// ---- versions and save ----

uint16_t VOD_LireVersion(uint8_t** zoneSortie, unsigned long* tailleSortie) {
  return protege([&]() -> uint16_t {
    tracer(MOD_DIVERS, NIVEAU_PASSAGE, "VOD_LireVersion >> IN");
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierZoneOut(zoneSortie, tailleSortie);
    Sortie sortieZone;
    if (cr == 0) {
      Code version, base, variante;
      Date date;
      Texte commentaire;
      Nombre revision;
      {
        // All six values are read under one lock, so they describe the same state of the
        // referential. The scope ends before the zone is built: the lock is not held during
        // allocation and formatting.
        Lecture lecture;
        cr = lecture.statut();
        LectureDonnees& l = lecture.lecteur();
        if (cr == 0) cr = l.lireVersionReferentiel(version);
        if (cr == 0) cr = l.lireVersionBaseCCAM(base);
        if (cr == 0) cr = l.lireDateModification(date);
        if (cr == 0) cr = l.lireVariante(variante);
        if (cr == 0) cr = l.lireCommentaireReferentiel(commentaire);
        if (cr == 0) cr = l.lireNumeroRevisionReferentiel(revision);
      }
      // Seven sizes for the seven fields added below, in the same order; a field added or widened
      // there needs its size here.
      if (cr == 0) cr = sortieZone.allouer(ZoneVOD::calculerTailleGroupe({4, 5, 12, 10, 200, 5, 4}));
      ZoneVOD* z = sortieZone.zone();
      if (cr == 0) cr = z->ajouterGroupe(GROUPE_VERSIONS);
      if (cr == 0) cr = z->ajouterChamp(version);
      if (cr == 0) cr = z->ajouterChamp(base);
      if (cr == 0) cr = z->ajouterChamp(date);
      if (cr == 0) cr = z->ajouterChamp(variante);
      if (cr == 0) cr = z->ajouterChamp(commentaire);
      if (cr == 0) cr = z->ajouterChamp(revision);
      if (cr == 0) cr = z->ajouterChamp(Code(VERSION_PARTIE_LOGICIELLE));
      if (cr == 0) sortieZone.livrer(zoneSortie, tailleSortie);
    }
    sortie(MOD_DIVERS, cr, "VOD_LireVersion << OUT");
    return cr;
  });
}

uint16_t VOD_SauvegarderReferentiel(const char* commentaire) {
  return protege([&]() -> uint16_t {
    tracer(MOD_SAUVEGARDE, NIVEAU_PASSAGE, "VOD_SauvegarderReferentiel >> IN : commentaire = %s",
           commentaire != nullptr ? commentaire : "(null)");
    uint16_t cr = verifierReferentiel();
    // A null comment and an empty one both mean that no comment was given; the existing one is
    // then left alone.
    const bool avecCommentaire = commentaire != nullptr && commentaire[0] != '\0';
    // strlen counts bytes: 200 are accepted, 201 refused. The test on avecCommentaire comes first,
    // so strlen is not called on null.
    if (cr == 0 && avecCommentaire && std::strlen(commentaire) > LONGUEUR_MAX_COMMENTAIRE) {
      tracer1252(MOD_SAUVEGARDE, NIVEAU_ERREUR,
                 "La taille du commentaire est superieure à 200 caractères."_w1252.c_str());
      cr = VOD_ERR_PARAMETRE;
    }
    if (cr == 0) {
      Ecriture ecriture;
      cr = ecriture.statut();
      // With no pending change and no comment, the call succeeds without writing and without using
      // up a revision number. A comment alone is enough to force a save.
      if (cr == 0 && !etat().modification && !avecCommentaire) {
        tracer1252(MOD_SAUVEGARDE, NIVEAU_DETAIL, "Aucune modification à sauvegarder ; cr = 0x%04X"_w1252.c_str(), 0);
      } else if (cr == 0) {
        ModificationDonnees& m = ecriture.ecrivain();
        if (avecCommentaire) cr = m.modifierCommentaireReferentiel(Texte(commentaire));
        Nombre revision;
        if (cr == 0) cr = m.lireNumeroRevisionReferentiel(revision);
        // Each save that gets this far takes the next number, for example 41 becomes 42. It is set
        // before sauvegarderModifications so that the saved data carry it.
        if (cr == 0) cr = m.modifierNumeroRevisionReferentiel(Nombre(static_cast<long>(revision.lireValeur() + 1)));
        if (cr == 0) cr = etat().referentiel->sauvegarderModifications();
        // Cleared only after a successful save; after a failure the changes still count as pending
        // and a later call tries again.
        if (cr == 0) etat().modification = false;
      }
    }
    sortie(MOD_SAUVEGARDE, cr, "VOD_SauvegarderReferentiel << OUT");
    return cr;
  });
}

// ---- searches ----

uint16_t VOD_RechercherParMotCle(const char* motCle, unsigned long cadreRecherche, uint8_t** zoneSortie,
                                 unsigned long* tailleSortie) {
  return protege([&]() -> uint16_t {
    tracer(MOD_CONSULTATION, NIVEAU_PASSAGE, "VOD_RechercherParMotCle >> IN : motCle = %s, cadreRecherche = %lu",
           motCle != nullptr ? motCle : "(null)", cadreRecherche);
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(motCle, true);
    if (cr == 0) cr = ControleurParametres::verifierZoneOut(zoneSortie, tailleSortie);
    Sortie sortieZone;
    if (cr == 0) {
      ListeCodes actes;
      {
        Lecture lecture;
        cr = lecture.statut();
        Texte canonique(motCle);
        canonique.transformerFormeCanonique(true);
        // Refused here, since the keyword would otherwise reach the search in its raw form.
        if (cr == 0 && formeCanoniqueVide(canonique)) {
          tracer1252(MOD_CONSULTATION, NIVEAU_ERREUR, "Mot clé canonique vide"_w1252.c_str());
          cr = VOD_ERR_PARAMETRE;
        }
        // A frame of 0 means no restriction and becomes 32 set bits; another value, such as 4, is
        // passed as it is.
        const uint64_t masque = cadreRecherche == 0 ? 0xFFFFFFFFu : cadreRecherche;
        if (cr == 0) cr = lecture.lecteur().rechercherActesIndexes(canonique, masque, actes);
        // An empty result is an error, not an empty list: the caller's outputs stay untouched.
        if (cr == 0 && actes.lireNombreElements() == 0) {
          tracer(MOD_CONSULTATION, NIVEAU_ERREUR, "Aucun code acte ne correspond au mot clé %s.", motCle);
          cr = VOD_ERR_AUCUN_CODE;
        }
      }
      if (cr == 0) cr = construireListeCodes(actes, sortieZone);
      if (cr == 0) sortieZone.livrer(zoneSortie, tailleSortie);
    }
    sortie(MOD_CONSULTATION, cr, "VOD_RechercherParMotCle << OUT");
    return cr;
  });
}

uint16_t VOD_RechercherParFiltre(const char* filtre, uint8_t** zoneSortie, unsigned long* tailleSortie) {
  return protege([&]() -> uint16_t {
    tracer(MOD_CONSULTATION, NIVEAU_PASSAGE, "VOD_RechercherParFiltre >> IN : filtre = %s",
           filtre != nullptr ? filtre : "(null)");
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(filtre, false);
    if (cr == 0) {
      const std::size_t n = std::strlen(filtre);
      // At most four characters, each from A to Z: "HBQK" passes, "HBQK1" is too long, "Hb" stops
      // at its second character. This test itself accepts a length of 0. It runs before the output
      // pointers are checked, so a bad filter is reported first.
      bool capitales = n <= 4;
      for (std::size_t i = 0; capitales && i < n; ++i) capitales = filtre[i] >= 'A' && filtre[i] <= 'Z';
      if (!capitales) cr = VOD_ERR_PARAMETRE;
    }
    if (cr == 0) cr = ControleurParametres::verifierZoneOut(zoneSortie, tailleSortie);
    Sortie sortieZone;
    if (cr == 0) {
      ListeCodes actes(8000);
      {
        Lecture lecture;
        cr = lecture.statut();
        if (cr == 0) cr = lecture.lecteur().rechercherCodesActes(actes, filtre);
        if (cr == 0 && actes.lireNombreElements() == 0) {
          tracer(MOD_CONSULTATION, NIVEAU_ERREUR, "aucun code acte ne correspond au filtre %s.", filtre);
          cr = VOD_ERR_AUCUN_CODE;
        }
      }
      if (cr == 0) cr = construireListeCodes(actes, sortieZone);
      if (cr == 0) sortieZone.livrer(zoneSortie, tailleSortie);
    }
    sortie(MOD_CONSULTATION, cr, "VOD_RechercherParFiltre << OUT");
    return cr;
  });
}

// ---- named functions ----

namespace {

// The input zone of a function whose description may declare none (consult, cancel): a zone is
// required when it has children; without children any non-zero size is refused.
uint16_t zoneSelonDescription(const SuperGroupe& description, uint8_t* zoneEntree, unsigned long tailleEntree,
                              std::unique_ptr<ZoneVOD>& zone) {
  // On the last path, no children and size 0, `zone` stays null and the status is 0. That is why
  // the consult and cancel handlers take a pointer where the others take a reference. The address
  // in zoneEntree is not looked at when no zone is expected.
  if (description.lireNombreFils() > 0) return ControleurParametres::verifierZoneIn(zoneEntree, tailleEntree, zone);
  if (tailleEntree != 0) {
    tracer1252(MOD_CONTROLES, NIVEAU_ERREUR,
               "taille de la zone d'entrée non nulle, alors aucune donnée attendue."_w1252.c_str());
    return VOD_ERR_ZONE_INATTENDUE;
  }
  return 0;
}

// A number the description data give a root but the family's table does not list.
uint16_t nonPrevu(int module, uint16_t numero, const char* format1252) {
  tracer1252(module, NIVEAU_ERREUR, format1252, int{numero});
  return VOD_ERR_NON_PREVU;
}

// The family's operation for the described number, run under the access it needs (a reader's
// or the writer's lock): the lock's refusal, the traced "not provided" status, or the
// operation's own status.
template <class Acces, class Faire>
uint16_t selonOperation(Famille famille, uint16_t numero, int module, const char* nonPrevu1252, Faire faire) {
  // Declared first so that the lock covers both the lookup and the operation and is released on
  // every return. A refused lock is reported before an unlisted number.
  Acces acces;
  if (const uint16_t cr = acces.statut(); cr != 0) return cr;
  const Operation* op = trouverOperation(famille, numero);
  return op == nullptr ? nonPrevu(module, numero, nonPrevu1252) : faire(*op, acces);
}

}  // namespace

uint16_t VOD_ConsulterDonnee(const char* identifiant, const char* dateReference, uint8_t* zoneEntree,
                             unsigned long tailleEntree, uint8_t** zoneSortie, unsigned long* tailleSortie) {
  return protege([&]() -> uint16_t {
    tracer(MOD_CONSULTATION, NIVEAU_PASSAGE, "VOD_ConsulterDonnee >> IN : identifiant = %s, dateReference = %s",
           identifiant != nullptr ? identifiant : "(null)", dateReference != nullptr ? dateReference : "(null)");
    std::unique_ptr<Date> date;
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(identifiant, true);
    if (cr == 0) cr = ControleurParametres::verifierDate(dateReference, date);
    if (cr == 0) cr = ControleurParametres::verifierZoneOut(zoneSortie, tailleSortie);
    // A reserved identifier, handled before the description lookup. It still needs a valid date
    // and output pointers, since those checks come first, and it returns 0 without writing to the
    // outputs.
    if (cr == 0 && Systeme::comparerIdentifiant(identifiant, "Dump") == 0) {
      etat().referentiel->dump(1);
      sortie(MOD_CONSULTATION, cr, "VOD_ConsulterDonnee << OUT");
      return cr;
    }
    const SuperGroupe* description = nullptr;
    Interface::Identifiant numero;
    if (cr == 0) cr = interfaceApp.lireSuperGroupeConsulter(identifiant, description, numero);
    std::unique_ptr<ZoneVOD> zone;
    if (cr == 0) cr = zoneSelonDescription(*description, zoneEntree, tailleEntree, zone);
    Sortie sortieZone;
    if (cr == 0)
      cr = selonOperation<Lecture>(
          Famille::consulter, numero.numero, MOD_CONSULTATION,
          "Identifiant (%d) non prévu dans les fonctions de consultation"_w1252.c_str(),
          [&](const Operation& op, Lecture& lecture) {
            return consulter(op, *date, zone.get(), *description, lecture.lecteur(), sortieZone.adresse());
          });
    if (cr == 0) sortieZone.livrer(zoneSortie, tailleSortie);
    sortie(MOD_CONSULTATION, cr, "VOD_ConsulterDonnee << OUT");
    return cr;
  });
}

uint16_t VOD_ModifierDonnee(const char* identifiant, const char* dateEffet, uint8_t* zoneEntree,
                            unsigned long tailleEntree) {
  return protege([&]() -> uint16_t {
    tracer(MOD_MODIFICATION, NIVEAU_PASSAGE, "VOD_ModifierDonnee >> IN : identifiant = %s, dateEffet = %s",
           identifiant != nullptr ? identifiant : "(null)", dateEffet != nullptr ? dateEffet : "(null)");
    std::unique_ptr<Date> date;
    std::unique_ptr<ZoneVOD> zone;
    const SuperGroupe* description = nullptr;
    Interface::Identifiant numero;
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(identifiant, true);
    if (cr == 0) cr = ControleurParametres::verifierDate(dateEffet, date);
    // The zone is required whatever the description says, so it is checked before the identifier
    // is looked up. VOD_AnnulerModification does the reverse, because there the description
    // decides whether a zone is expected.
    if (cr == 0) cr = ControleurParametres::verifierZoneIn(zoneEntree, tailleEntree, zone);
    if (cr == 0) cr = interfaceApp.lireSuperGroupeModifier(identifiant, description, numero);
    if (cr == 0)
      cr = selonOperation<Ecriture>(
          Famille::modifier, numero.numero, MOD_REGLES,
          "Identifiant (%d) non prévu dans les fonctions de modifications"_w1252.c_str(),
          [&](const Operation& op, Ecriture& ecriture) {
            return modifier(op, *date, *zone, *description, ecriture.ecrivain());
          });
    // Raised only on success; a refused change leaves the flag as earlier calls set it.
    if (cr == 0) etat().modification = true;
    sortie(MOD_MODIFICATION, cr, "VOD_ModifierDonnee << OUT");
    return cr;
  });
}

uint16_t VOD_AnnulerModification(const char* identifiant, uint8_t* zoneEntree, unsigned long tailleEntree) {
  return protege([&]() -> uint16_t {
    tracer(MOD_MODIFICATION, NIVEAU_PASSAGE, "VOD_AnnulerModification >> IN : identifiant = %s",
           identifiant != nullptr ? identifiant : "(null)");
    std::unique_ptr<ZoneVOD> zone;
    const SuperGroupe* description = nullptr;
    Interface::Identifiant numero;
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(identifiant, true);
    if (cr == 0) cr = interfaceApp.lireSuperGroupeAnnuler(identifiant, description, numero);
    if (cr == 0) cr = zoneSelonDescription(*description, zoneEntree, tailleEntree, zone);
    if (cr == 0)
      cr = selonOperation<Ecriture>(
          Famille::annuler, numero.numero, MOD_REGLES,
          "Identifiant (%d) non prévu dans les fonctions d'annulations"_w1252.c_str(),
          [&](const Operation& op, Ecriture& ecriture) {
            return annuler(op, zone.get(), *description, ecriture.ecrivain());
          });
    // A cancellation changes the data as well, so it too must be saved.
    if (cr == 0) etat().modification = true;
    sortie(MOD_MODIFICATION, cr, "VOD_AnnulerModification << OUT");
    return cr;
  });
}

uint16_t VOD_ControlerDonnees(const char* identifiant, const char* dateReference, uint8_t* zoneEntree,
                              unsigned long tailleEntree, char* resultat) {
  return protege([&]() -> uint16_t {
    tracer(MOD_CONTROLES, NIVEAU_PASSAGE, "VOD_ControlerDonnees >> IN : identifiant = %s, dateReference = %s",
           identifiant != nullptr ? identifiant : "(null)", dateReference != nullptr ? dateReference : "(null)");
    std::unique_ptr<Date> date;
    std::unique_ptr<ZoneVOD> zone;
    const SuperGroupe* description = nullptr;
    Interface::Identifiant numero;
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(identifiant, true);
    if (cr == 0) cr = ControleurParametres::verifierDate(dateReference, date);
    if (cr == 0) cr = ControleurParametres::verifierZoneIn(zoneEntree, tailleEntree, zone);
    if (cr == 0) cr = ControleurParametres::verifierPointeur(resultat, true);
    if (cr == 0) cr = interfaceApp.lireSuperGroupeControler(identifiant, description, numero);
    if (cr == 0) {
      // The lock and lookup are spelled out here because *resultat must be written before leaving,
      // even on a non-zero status. An unlisted number also writes it, from the default value of
      // reponse. A failed check or a refused lock leaves it untouched.
      Lecture lecture;
      cr = lecture.statut();
      if (cr == 0) {
        Booleen reponse;
        const Operation* op = trouverOperation(Famille::controler, numero.numero);
        cr = op == nullptr ? nonPrevu(MOD_REGLES, numero.numero,
                                      "Identifiant (%d) non prévu dans les fonctions de controle"_w1252.c_str())
                           : controler(*op, *date, *zone, *description, lecture.lecteur(), reponse);
        // Once the handler was reached, the answer is written whatever the status.
        *resultat = reponse.lireValeur() ? 'O' : 'N';
      }
    }
    cr = traduire(cr);
    sortie(MOD_CONTROLES, cr, "VOD_ControlerDonnees << OUT");
    return cr;
  });
}

uint16_t VOD_AppliquerRegle(const char* identifiant, uint8_t* zoneEntree, unsigned long tailleEntree,
                            uint8_t** zoneSortie, unsigned long* tailleSortie) {
  return protege([&]() -> uint16_t {
    tracer(MOD_REGLES, NIVEAU_PASSAGE, "VOD_AppliquerRegle >> IN : identifiant = %s",
           identifiant != nullptr ? identifiant : "(null)");
    std::unique_ptr<ZoneVOD> zone;
    const SuperGroupe* description = nullptr;
    Interface::Identifiant numero;
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierChaine(identifiant, true);
    if (cr == 0) cr = ControleurParametres::verifierZoneIn(zoneEntree, tailleEntree, zone);
    if (cr == 0) cr = ControleurParametres::verifierZoneOut(zoneSortie, tailleSortie);
    if (cr == 0) cr = interfaceApp.lireSuperGroupeRegle(identifiant, description, numero);
    Sortie sortieZone;
    if (cr == 0)
      cr = selonOperation<Lecture>(
          Famille::appliquer, numero.numero, MOD_REGLES,
          "Identifiant (%d) non prévu dans les fonctions de règle"_w1252.c_str(),
          [&](const Operation& op, Lecture& lecture) {
            return appliquer(op, *zone, *description, lecture.lecteur(), sortieZone.adresse());
          });
    // Two warnings hand over the zone just as success does, so the caller must free the buffer
    // although the status is not 0. With other statuses the destructor of sortieZone frees what
    // the handler built. The test reads the handler's own status, before traduire.
    if (cr == 0 || cr == VOD_AVERT_REGLE_12 || cr == VOD_AVERT_REGLE_15) sortieZone.livrer(zoneSortie, tailleSortie);
    cr = traduire(cr);
    sortie(MOD_REGLES, cr, "VOD_AppliquerRegle << OUT");
    return cr;
  });
}

uint16_t VOD_ControleComplet(uint8_t* zoneEntree, unsigned long tailleEntree, uint8_t** zoneSortie,
                             unsigned long* tailleSortie) {
  return protege([&]() -> uint16_t {
    tracer(MOD_CONTROLES, NIVEAU_PASSAGE, "VOD_ControleComplet >> IN");
    std::unique_ptr<ZoneVOD> zone;
    const SuperGroupe* description = nullptr;
    uint16_t cr = verifierReferentiel();
    if (cr == 0) cr = ControleurParametres::verifierZoneIn(zoneEntree, tailleEntree, zone);
    if (cr == 0) cr = ControleurParametres::verifierZoneOut(zoneSortie, tailleSortie);
    if (cr == 0) cr = interfaceApp.lireSuperGroupeControleComplet(description);
    Sortie sortieZone;
    uint16_t niveau = 0;
    if (cr == 0) {
      Lecture lecture;
      cr = lecture.statut();
      if (cr == 0) {
        description->dump();
        cr = controleComplet(*zone, *description, lecture.lecteur(), sortieZone.adresse(), niveau);
      }
    }
    // The zone is delivered before the level is examined: errors found by the control give a
    // non-zero status together with a report the caller must free. The status is the base value
    // plus the level, so level 2 gives VOD_ERR_NIVEAU_CONTROLE + 2, which then goes through
    // traduire. If the control itself fails, niveau is ignored and nothing is delivered.
    if (cr == 0) {
      sortieZone.livrer(zoneSortie, tailleSortie);
      if (niveau != 0) {
        tracer1252(MOD_REGLES, NIVEAU_ERREUR,
                   "Le contrôle complet a détecté des erreurs de niveau %hu"_w1252.c_str(), niveau);
        cr = static_cast<uint16_t>(VOD_ERR_NIVEAU_CONTROLE + niveau);
      }
    }
    cr = traduire(cr);
    sortie(MOD_CONTROLES, cr, "VOD_ControleComplet << OUT");
    return cr;
  });
}
