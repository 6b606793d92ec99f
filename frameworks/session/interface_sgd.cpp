// The exported SGD_* functions. Each one (except SGD_LireZoneIn and SGD_EcrireZoneOut, which
// frameworks call inside their own calls) runs the binding guard first and returns its status
// untraced, then writes its call-sequence lines around an entry trace, the work, the status and
// an exit trace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "cp1252.h"
#include "fichier_atomique.h"
#include "liaison_commun.h"
#include "session.h"
#include "sgd.h"
#include "statuts_sgd.h"
#include "systeme.h"
#include "trace.h"
#include "zone.h"

using namespace thelvane::cp1252;
using sgd::tracer;

namespace {

constexpr int MODULE_SGD = sgd::MODULE_SGD;
constexpr int MODULE_PARAMETRES = 6;
constexpr int MODULE_INIT = 7;
constexpr int NIVEAU_PASSAGE = 1;
constexpr int NIVEAU_DETAIL = 2;
constexpr int NIVEAU_ERREUR = 5;

// init passes this number and the version string below to commun_ecrireVersionComposant; the same
// number forms the name 49.adm that REPERTOIRE_MAX leaves room for.
constexpr uint8_t COMPOSANT_SGD = 49;
constexpr const char* VERSION_SGD = "0203";
constexpr std::size_t TAILLE_CLE = 1024;
// The working directory's text must leave room for "/49.adm" in a 1024-byte path.
constexpr std::size_t REPERTOIRE_MAX = TAILLE_CLE - 7;

// Every caller's string traced with %s goes through here, because a null pointer given to %s is
// undefined behaviour.
const char* texte(const char* s) { return s != nullptr ? s : "(null)"; }

// The entry and exit lines of the call-sequence trace, around one exported call.
class Cinematique {
 public:
  // The first line is written on construction, so the object must be declared after the binding
  // guard and before the work. A call the guard refuses then leaves no lines at all.
  explicit Cinematique(const char* nom) : nom_(nom) {
    Trace::writeCinematiqueTrace(nom_, CINEMATIQUE_DEBUT);
  }
  // Runs when the exported function returns, after sortie has traced the status, so this closing
  // line comes after the status lines on each return path.
  ~Cinematique() { Trace::writeCinematiqueTrace(nom_, CINEMATIQUE_FIN); }
  // A copy would write a second end line for a single start line and break the pairing.
  Cinematique(const Cinematique&) = delete;
  Cinematique& operator=(const Cinematique&) = delete;

 private:
  // Borrowed and not copied: the name must outlive the object, which string literals do.
  const char* nom_;
};

// "cr = 0x%04X" and the exit line; gives back the status.
uint16_t sortie(const char* sortieTexte, uint16_t cr) {
  // The work is an argument of this call in most exported functions, so it has finished, with its
  // own error traces, before these two lines are written. An unknown session, for example, gives
  // its error text first and then "cr = 0xF807".
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "cr = 0x%04X", cr);
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "%s", sortieTexte);
  return cr;
}

// Session asks only that the number be reserved. Entree and Sortie also ask that the session
// already hold an input or an output zone.
enum class Besoin { Session, Entree, Sortie };

// The session of `numero` with the zone the operation needs; null with 0xF807 traced otherwise.
Session* trouver(uint16_t numero, Besoin besoin, uint16_t& cr) {
  // The failure status is set first so that each early return below carries it; only the last step
  // replaces it with MC_OK. Callers can therefore return cr as it stands when the pointer is null.
  cr = mc::MC_ERR_NUMERO;
  // Valid numbers run from 1 to NOMBRE_SESSIONS. 0 is kept out because reserver uses it to mean
  // that no session was given.
  if (numero == 0 || numero > sgd::NOMBRE_SESSIONS) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s", "numéro de session invalide."_w1252.c_str());
    return nullptr;
  }
  // The table keeps ownership of the session. The pointer is for use within the current call and
  // must not be deleted or kept past a release of that number.
  Session* s = sgd::sessions().session(numero);
  if (s == nullptr) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s", "session non réservée."_w1252.c_str());
    return nullptr;
  }
  // A session reserved with size 0 stops here until a resize gives it an input zone.
  if (besoin == Besoin::Entree && s->zoneIn() == nullptr) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s",
           "Pas de zone d'entrée associée à la session."_w1252.c_str());
    return nullptr;
  }
  if (besoin == Besoin::Sortie && s->zoneOut() == nullptr) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s",
           "Pas de zone de sortie associée à la session."_w1252.c_str());
    return nullptr;
  }
  cr = mc::MC_OK;
  return s;
}

// An input zone of `taille` bytes, null when it got no buffer.
std::unique_ptr<Zone> nouvelle_zone_entree(uint64_t taille) {
  // The constructor returns no status, so a failed buffer allocation is found by looking at the
  // zone afterwards. Both callers rule out a size of 0 before coming here.
  auto zone = std::make_unique<Zone>(taille);
  if (zone->buffer() == nullptr || zone->tailleBuffer() == 0) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s", "ERREUR allocation zone d'entrée."_w1252.c_str());
    return nullptr;
  }
  return zone;
}

// Builds the whole session before putting it in the table. The caller's number is cleared first
// and filled last, so a failure after the pointer test leaves it at 0, which no other function
// accepts as a session.
uint16_t reserver(uint64_t taille, uint16_t* numeroSession) {
  if (numeroSession == nullptr) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "pointeur numeroSession nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  *numeroSession = 0;
  // 0 stands for a full table here, since real numbers start at 1.
  const uint16_t numero = sgd::sessions().numeroLibre();
  if (numero == 0) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s", "plus de sessions d'échange disponible."_w1252.c_str());
    return sgd::SGD_ERR_PLUS_DE_SESSION;
  }
  auto session = std::make_unique<Session>();
  // A size of 0 is accepted and reserves a session with no input zone. Adding groups or fields
  // then fails with 0xF807 until SGD_RedimensionnerBuffer creates the zone.
  if (taille > 0) {
    auto zone = nouvelle_zone_entree(taille);
    // The session is still held only by its unique_ptr at this point, so returning destroys it and
    // nothing half built reaches the table.
    if (!zone) return mc::MC_ERR_MEMOIRE;
    session->donnerZoneIn(std::move(zone));
  }
  // Ownership moves to the table; `session` is empty from here on and must not be used again.
  sgd::sessions().placer(numero, std::move(session));
  *numeroSession = numero;
  tracer(MODULE_SGD, NIVEAU_DETAIL, "numeroSession = %hu", numero);
  return mc::MC_OK;
}

// Resizes the input zone if the session has one, and otherwise creates it with the requested size.
uint16_t redimensionner(uint16_t numero, uint64_t nouvelleTaille) {
  // The size is tested before the session, so a size of 0 with an unknown number returns
  // MC_ERR_MEMOIRE and not 0xF807.
  if (nouvelleTaille == 0) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "nouvelleTaille = 0.");
    return mc::MC_ERR_MEMOIRE;
  }
  uint16_t cr = 0;
  Session* s = trouver(numero, Besoin::Session, cr);
  if (s == nullptr) return cr;
  if (s->zoneIn() != nullptr) return s->zoneIn()->redimensionner(nouvelleTaille);
  // Reached by a session reserved with size 0. The zone is given to the session only once it is
  // known to have a buffer, so a failure leaves the session as it was.
  auto zone = nouvelle_zone_entree(nouvelleTaille);
  if (!zone) return mc::MC_ERR_MEMOIRE;
  s->donnerZoneIn(std::move(zone));
  return mc::MC_OK;
}

// Adds `longueur` bytes as one field of the input zone.
uint16_t ajouter_champ(uint16_t numero, const uint8_t* valeur, uint64_t longueur) {
  uint16_t cr = 0;
  Session* s = trouver(numero, Besoin::Entree, cr);
  if (s == nullptr) return cr;
  return s->zoneIn()->ajouterChamp(valeur, longueur);
}

// Closes the file on each return path of ajouter_champ_fichier. unique_ptr does not call its
// deleter on a null pointer, so a failed fopen never reaches fclose.
struct FermerFichier {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
// Memory obtained from Systeme::allouer goes back through Systeme::liberer; the default deleter of
// unique_ptr would use delete, which does not match.
struct LibererSysteme {
  void operator()(uint8_t* p) const { Systeme::liberer(p); }
};

// Loads the whole file into a temporary buffer and adds it as a single field. The name and the
// session are checked before the file is opened, and the zone is touched only after a complete
// read.
uint16_t ajouter_champ_fichier(uint16_t numero, const char* nomFichier) {
  if (nomFichier == nullptr || nomFichier[0] == '\0') {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "nomFichier est un pointeur nul ou une chaine vide.");
    return mc::MC_ERR_PARAMETRE;
  }
  uint16_t cr = 0;
  Session* s = trouver(numero, Besoin::Entree, cr);
  if (s == nullptr) return cr;
  std::unique_ptr<std::FILE, FermerFichier> f(std::fopen(nomFichier, "rb"));
  // Only a regular file has a size: the end position of a folder is no length at all.
  struct stat st {};
  // The order of the tests matters: fileno needs an open file, and st_mode means something only
  // after fstat has succeeded.
  if (!f || fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "Ouverture du fichier impossible.");
    return mc::MC_ERR_PARAMETRE;
  }
  long taille = -1;
  // The length is the position at the end of the file: a 12-byte file gives 12. ftell reports
  // failure with -1, which must be refused before the conversion to an unsigned size, where it
  // would become a huge length.
  if (std::fseek(f.get(), 0, SEEK_END) != 0 || (taille = std::ftell(f.get())) < 0) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "Deplacement a la fin du fichier impossible.");
    return mc::MC_ERR_PARAMETRE;
  }
  // Without going back to the start, fread would begin at the end of the file and get nothing.
  if (std::fseek(f.get(), 0, SEEK_SET) != 0) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "Deplacement au debut du fichier impossible.");
    return mc::MC_ERR_PARAMETRE;
  }
  const auto longueur = static_cast<std::size_t>(taille);
  uint8_t* brut = nullptr;
  if (Systeme::allouer(brut, longueur) != mc::MC_OK) return mc::MC_ERR_MEMOIRE;
  std::unique_ptr<uint8_t, LibererSysteme> contenu(brut);
  // A short count is an error, for instance when the file shrank after it was measured. Bytes
  // appended since then are left out, because only the measured length is asked for.
  if (std::fread(contenu.get(), 1, longueur, f.get()) != longueur) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "Lecture du fichier impossible.");
    return mc::MC_ERR_PARAMETRE;
  }
  // The temporary buffer is released when this function returns, so the zone must be done with
  // these bytes by the end of ajouterChamp.
  return s->zoneIn()->ajouterChamp(contenu.get(), longueur);
}

// One step of a walk over the groups of the output zone. The caller starts with idCourant 0, then
// passes back the id and occurrence it just received, until SGD_ERR_PAS_DE_SUIVANT. The position
// is set again from these arguments on each call, so it does not depend on where an earlier read
// left the zone.
uint16_t lire_groupe_suivant(uint16_t numero, uint16_t idCourant, uint16_t occurrenceCourante,
                             uint16_t* idSuivant, uint16_t* occurrenceSuivante) {
  if (idSuivant == nullptr) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "idGroupeSuivant est un pointeur nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  if (occurrenceSuivante == nullptr) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "occurrenceGroupeSuivant est un pointeur nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  // Occurrences count from 1. With id 0 the occurrence is ignored, so (0, 0) starts a walk while
  // (7, 0) is refused with MC_ERR_FIN.
  if (idCourant != 0 && occurrenceCourante == 0) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "%s",
           "occurrenceGroupeCourant est égal à 0."_w1252.c_str());
    return mc::MC_ERR_FIN;
  }
  uint16_t cr = 0;
  Session* s = trouver(numero, Besoin::Sortie, cr);
  if (s == nullptr) return cr;
  Zone& zone = *s->zoneOut();
  if (idCourant == 0) {
    zone.positionnerDebut();
  } else {
    // Finds the current group again so that the read below continues after it. If it is not found,
    // the status of the search is returned unchanged.
    cr = zone.rechercherGroupe(idCourant, occurrenceCourante);
    if (cr != mc::MC_OK) return cr;
  }
  // Read into locals so that the caller's two outputs change only on success; at the end of the
  // walk they keep their former values.
  uint16_t id = 0, occurrence = 0;
  cr = zone.lireGroupeSuivant(id, occurrence);
  // Only the end met by this read becomes the "no next group" status. An MC_ERR_FIN from the
  // checks or the search above goes out as it is.
  if (cr == mc::MC_ERR_FIN) return sgd::SGD_ERR_PAS_DE_SUIVANT;
  if (cr != mc::MC_OK) return cr;
  *idSuivant = id;
  *occurrenceSuivante = occurrence;
  return mc::MC_OK;
}

// The field of the session's output zone that a read asks for.
uint16_t champ_de_sortie(uint16_t numero, uint16_t idGroupe, uint16_t occurrenceGroupe,
                         uint16_t numeroChamp, const uint8_t*& donnees, uint64_t& longueur) {
  // Occurrences count from 1 here too, and this is tested before the session is looked up. The
  // outputs are to be used only when the status is MC_OK.
  if (occurrenceGroupe == 0) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "%s", "occurrenceGroupe est égal à 0."_w1252.c_str());
    return mc::MC_ERR_FIN;
  }
  uint16_t cr = 0;
  Session* s = trouver(numero, Besoin::Sortie, cr);
  if (s == nullptr) return cr;
  return s->zoneOut()->rechercherChamp(idGroupe, occurrenceGroupe, numeroChamp, donnees, longueur);
}

// SGD_LireChamp (with the NUL) and SGD_LireChampBin (without).
uint16_t lire_champ(uint16_t numero, uint16_t idGroupe, uint16_t occurrenceGroupe,
                    uint16_t numeroChamp, uint8_t* valeur, uint64_t* tailleMax, bool texte) {
  // Both pointers are tested before the session, so a null one is reported even when the number is
  // wrong too.
  if (valeur == nullptr) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "valeurChamp est un pointeur nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  if (tailleMax == nullptr) {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "tailleMax est un pointeur nul.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  const uint8_t* donnees = nullptr;
  uint64_t longueur = 0;
  const uint16_t cr =
      champ_de_sortie(numero, idGroupe, occurrenceGroupe, numeroChamp, donnees, longueur);
  if (cr != mc::MC_OK) return cr;
  // *tailleMax is the limit on entry and the field's length on return. With a limit of 10 and a
  // field of 20 bytes, nothing is copied, *tailleMax becomes 20 and MC_ERR_SORTIE_NULLE is
  // returned, so the caller can learn the size and call again.
  if (longueur > *tailleMax) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "tailleMax (%u) insuffisante pour la taille du champ (%u).",
           static_cast<unsigned>(*tailleMax), static_cast<unsigned>(longueur));
    *tailleMax = longueur;
    return mc::MC_ERR_SORTIE_NULLE;
  }
  // An empty field may come without a data pointer, and memcpy must not be given a null pointer
  // even for 0 bytes.
  if (longueur > 0) std::memcpy(valeur, donnees, longueur);
  if (texte) valeur[longueur] = '\0';
  *tailleMax = longueur;
  return mc::MC_OK;
}

// Writes the whole value through a temporary file beside the target, renamed over it: the
// target holds the old content or the new one, never part of it.
bool ecrire_fichier(const char* nomFichier, const uint8_t* donnees, uint64_t longueur,
                    bool& ouvert) {
  namespace pf = thelvane::plateforme;
  const pf::EchecRemplacement echec = pf::remplacer_fichier(
      nomFichier, {std::span(donnees, static_cast<std::size_t>(longueur))}, pf::mode_sous_masque(0644));
  // False only when the temporary file could not be created. Success and later failures set it to
  // true, and the caller uses it to choose between its two error texts.
  ouvert = echec != pf::EchecRemplacement::creation;
  return echec == pf::EchecRemplacement::aucun;
}

// The field is looked up before the file is touched, so an unknown session, group or field leaves
// an existing target as it was.
uint16_t lire_champ_fichier(uint16_t numero, uint16_t idGroupe, uint16_t occurrenceGroupe,
                            uint16_t numeroChamp, const char* nomFichier) {
  if (nomFichier == nullptr || nomFichier[0] == '\0') {
    tracer(MODULE_PARAMETRES, NIVEAU_ERREUR, "%s",
           "nomFichier est un pointeur nul ou une chaîne vide."_w1252.c_str());
    return mc::MC_ERR_SORTIE_NULLE;
  }
  const uint8_t* donnees = nullptr;
  uint64_t longueur = 0;
  const uint16_t cr =
      champ_de_sortie(numero, idGroupe, occurrenceGroupe, numeroChamp, donnees, longueur);
  if (cr != mc::MC_OK) return cr;
  bool ouvert = false;
  if (!ecrire_fichier(nomFichier, donnees, longueur, ouvert)) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "%s",
           ouvert ? "Ecriture dans le fichier impossible."
                  : "Ouverture du fichier en ecriture impossible.");
    return mc::MC_ERR_SORTIE_NULLE;
  }
  return mc::MC_OK;
}

// The configuration path must be set first, because the reads below take their values from that
// file. Failures up to the version step end the initialisation; the trace settings after it do not
// change the result.
uint16_t init(const char* chemin) {
  uint16_t cr = sgd::commun_setFichierKorum(chemin);
  if (cr != mc::MC_OK) return cr;
  const char* insuffisant = "Pas d'informations suffisantes dans le fichier d'initialisation.";
  char repertoire[TAILLE_CLE] = {};
  const unsigned long n =
      sgd::commun_lireChaineKorum("COMMUN", "repertoiretravail", repertoire, sizeof repertoire);
  // The working directory is only checked and traced here; it is not passed to the version call
  // below.
  if (n == 0 || n > REPERTOIRE_MAX) {
    tracer(MODULE_INIT, NIVEAU_ERREUR, "%s", insuffisant);
    return mc::MC_ERR_VERSION_COMPOSANT;
  }
  cr = sgd::commun_ecrireVersionComposant(COMPOSANT_SGD, VERSION_SGD,
                                          static_cast<uint16_t>(std::strlen(VERSION_SGD)));
  // Only this status gets the "insufficient information" text; other failures are returned without
  // it.
  if (cr == mc::MC_ERR_VERSION_COMPOSANT) tracer(MODULE_INIT, NIVEAU_ERREUR, "%s", insuffisant);
  if (cr != mc::MC_OK) return cr;
  tracer(MODULE_INIT, NIVEAU_PASSAGE, "Le numero de version du composant %s est copie dans le fichier %s",
         VERSION_SGD, repertoire);

  char fichierTrace[TAILLE_CLE] = {};
  // A missing or empty value counts as no call-sequence trace, and a trace already running is then
  // stopped.
  const bool trace = sgd::commun_lireChaineKorum("COMMUN", "fichiertrace", fichierTrace, sizeof fichierTrace) > 0;
  // The call that starts, stops or moves the call-sequence trace leaves a whole pair of lines in
  // each file: its end in the file it leaves, its start in the file it starts (the line of its
  // entry was written before any file was known).
  const bool change = Trace::cheminCinematique() != (trace ? std::string(fichierTrace) : std::string());
  // Must come before the switch, while lines still go to the old file. Moving from file A to file
  // B, A holds the start written by SGD_Init's Cinematique and this end; B gets the start written
  // after the switch and the end written by the destructor.
  if (change) Trace::writeCinematiqueTrace("SGD_Init", CINEMATIQUE_FIN);
  if (trace)
    Trace::initCinematiqueTrace(fichierTrace);
  else
    Trace::endCinematiqueTrace();
  // Must follow the switch so that it lands in the new file. When the path is the same as before,
  // neither extra line is written, since the ordinary pair is already whole.
  if (change) Trace::writeCinematiqueTrace("SGD_Init", CINEMATIQUE_DEBUT);

  // Filled with zeros so that the comparison below has a terminated string even if the read stores
  // nothing.
  char activation[TAILLE_CLE] = {};
  sgd::commun_lireChaineKorum("COMMUN", "ActivationTracesLog4c", activation, sizeof activation);
  // Only the exact text "1" switches the traces on; "01" or "true" leaves them as they are.
  if (std::strcmp(activation, "1") == 0) {
    tracer(MODULE_INIT, NIVEAU_PASSAGE, "Activation traces log4c dans les SGD");
    // Going through the exported function runs the guard again and writes a nested SGD_InitTrace
    // pair between the start and end of SGD_Init.
    SGD_InitTrace("", activation, 0, 0);  // its status is not kept
  }
  return mc::MC_OK;
}

}  // namespace

uint16_t SGD_ReserverSession(uint64_t taille, uint16_t* numeroSession) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_ReserverSession");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_ReserverSession >> IN : taille = %lu", taille);
  return sortie("SGD_ReserverSession << OUT", reserver(taille, numeroSession));
}

uint16_t SGD_RedimensionnerBuffer(uint16_t numeroSession, uint64_t nouvelleTaille) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_RedimensionnerBuffer");
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_RedimensionnerBuffer >> IN : numeroSession = %hu, nouvelleTaille = %lu",
         numeroSession, nouvelleTaille);
  return sortie("SGD_RedimensionnerBuffer << OUT ", redimensionner(numeroSession, nouvelleTaille));
}

uint16_t SGD_LibererSession(uint16_t numeroSession) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_LibererSession");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_LibererSession >> IN : numeroSession = %hu",
         numeroSession);
  uint16_t cr = 0;
  // trouver sets the status, so an unreserved number gives 0xF807 and releasing the same session
  // twice in a row fails the second time.
  if (trouver(numeroSession, Besoin::Session, cr) != nullptr) sgd::sessions().liberer(numeroSession);
  return sortie("SGD_LibererSession << OUT", cr);
}

uint16_t SGD_AjouterGroupe(uint16_t numeroSession, uint16_t idGroupe) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_AjouterGroupe");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_AjouterGroupe >> IN : numeroSession = %hu, idGroupe = %hu",
         numeroSession, idGroupe);
  uint16_t cr = 0;
  if (Session* s = trouver(numeroSession, Besoin::Entree, cr)) cr = s->zoneIn()->ajouterGroupe(idGroupe);
  return sortie("SGD_AjouterGroupe << OUT", cr);
}

uint16_t SGD_AjouterChamp(uint16_t numeroSession, const char* valeurChamp) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_AjouterChamp");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_AjouterChamp >> IN : numeroSession = %hu, valeurChamp = %s",
         numeroSession, texte(valeurChamp));
  // strlen must not be given a null pointer. A null text is passed on with length 0, unlike
  // SGD_AjouterChampBin, which refuses null when a size is given.
  const uint64_t longueur = valeurChamp != nullptr ? std::strlen(valeurChamp) : 0;
  return sortie("SGD_AjouterChamp << OUT",
                ajouter_champ(numeroSession, reinterpret_cast<const uint8_t*>(valeurChamp), longueur));
}

uint16_t SGD_AjouterChampBin(uint16_t numeroSession, const uint8_t* valeurChamp,
                             uint64_t tailleChamp) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_AjouterChampBin");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_AjouterChampBin >> IN : numeroSession = %hu, tailleChamp = %lu",
         numeroSession, tailleChamp);
  uint16_t cr = 0;
  if (Session* s = trouver(numeroSession, Besoin::Entree, cr)) {
    // Tested after the session, so a wrong number gives 0xF807 whatever the value is. A null
    // pointer with size 0 goes through to the zone.
    if (valeurChamp == nullptr && tailleChamp > 0) {
      tracer(MODULE_SGD, NIVEAU_ERREUR, "valeurChamp = NULL et tailleChamp = %lu", tailleChamp);
      cr = mc::MC_ERR_PARAMETRE;
    } else {
      cr = s->zoneIn()->ajouterChamp(valeurChamp, tailleChamp);
    }
  }
  return sortie("SGD_AjouterChampBin << OUT", cr);
}

uint16_t SGD_AjouterChampFichier(uint16_t numeroSession, const char* nomFichier) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_AjouterChampFichier");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_AjouterChampFichier >> IN : numeroSession = %hu, nomFichier = %s",
         numeroSession, texte(nomFichier));
  return sortie("SGD_AjouterChampFichier << OUT", ajouter_champ_fichier(numeroSession, nomFichier));
}

uint16_t SGD_LireGroupeSuivant(uint16_t numeroSession, uint16_t idGroupeCourant,
                               uint16_t occurrenceGroupeCourant, uint16_t* idGroupeSuivant,
                               uint16_t* occurrenceGroupeSuivant) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  // Called once per group of a walk: no call-sequence lines.
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_LireGroupeSuivant >> IN : numeroSession = %hu, idGroupeCourant = %hu, "
         "occurrenceGroupeCourant = %hu",
         numeroSession, idGroupeCourant, occurrenceGroupeCourant);
  return sortie("SGD_LireGroupeSuivant << OUT",
                lire_groupe_suivant(numeroSession, idGroupeCourant, occurrenceGroupeCourant,
                                    idGroupeSuivant, occurrenceGroupeSuivant));
}

uint16_t SGD_LireChamp(uint16_t numeroSession, uint16_t idGroupe, uint16_t occurrenceGroupe,
                       uint16_t numeroChamp, char* valeurChamp, uint64_t* tailleMax) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_LireChamp");
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_LireChamp >> IN : numeroSession = %hu, idGroupe = %hu, occurrenceGroupe = %hu, "
         "numeroChamp = %hu",
         numeroSession, idGroupe, occurrenceGroupe, numeroChamp);
  // The final true asks for a closing NUL, which is not counted in the returned length: "abc"
  // gives 3.
  return sortie("SGD_LireChamp << OUT",
                lire_champ(numeroSession, idGroupe, occurrenceGroupe, numeroChamp,
                           reinterpret_cast<uint8_t*>(valeurChamp), tailleMax, true));
}

uint16_t SGD_LireChampBin(uint16_t numeroSession, uint16_t idGroupe, uint16_t occurrenceGroupe,
                          uint16_t numeroChamp, uint8_t* valeurChamp, uint64_t* tailleMax) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_LireChampBin");
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_LireChampBin >> IN : numeroSession = %hu, idGroupe = %hu, occurrenceGroupe = %hu, "
         "numeroChamp = %hu",
         numeroSession, idGroupe, occurrenceGroupe, numeroChamp);
  // The final false leaves out the NUL, as binary data may itself contain zero bytes; the caller
  // must rely on the returned length.
  return sortie("SGD_LireChampBin << OUT",
                lire_champ(numeroSession, idGroupe, occurrenceGroupe, numeroChamp, valeurChamp,
                           tailleMax, false));
}

uint16_t SGD_LireChampFichier(uint16_t numeroSession, uint16_t idGroupe, uint16_t occurrenceGroupe,
                              uint16_t numeroChamp, const char* nomFichier) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_LireChampFichier");
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_LireChampFichier >> IN : numeroSession = %hu, idGroupe = %hu, occurrenceGroupe = %hu, "
         "numeroChamp = %hu, nomFichier = %s",
         numeroSession, idGroupe, occurrenceGroupe, numeroChamp, texte(nomFichier));
  return sortie("SGD_LireChampFichier << OUT",
                lire_champ_fichier(numeroSession, idGroupe, occurrenceGroupe, numeroChamp,
                                   nomFichier));
}

uint16_t SGD_InitTrace(const char* nomFichier, const char* modeOuverture, int module, int niveau) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_InitTrace");
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_InitTrace >> IN : nomFichier = %s, modeOuverture = %s, module = %d, niveau = %d",
         texte(nomFichier), texte(modeOuverture), module, niveau);
  // Only the file name has an effect. The opening mode, module and level are traced on entry and
  // go no further.
  const uint16_t cr = sgd::commun_activerTrace("SGD", nomFichier);
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_InitTrace << OUT : cr = 0x%04X", cr);
  return cr;
}

uint16_t SGD_Init(const char* cheminFichierConfig) {
  if (const uint16_t g = SGD_getStatuslibrairieExtern()) return g;
  Cinematique c("SGD_Init");
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "%s", "SGD_Init");
  // Traces the status under MODULE_INIT and without an exit text, which is why sortie is not used
  // here.
  const uint16_t cr = init(cheminFichierConfig);
  tracer(MODULE_INIT, NIVEAU_PASSAGE, "cr = 0x%04X", cr);
  return cr;
}

// Lends the session's input buffer and gives the length of the data in it, not the buffer's
// capacity. The session keeps ownership, so the caller must not free the pointer. Both outputs
// stay unchanged on failure.
uint16_t SGD_LireZoneIn(uint16_t numeroSession, uint8_t** zoneIn, uint64_t* tailleZoneIn) {
  tracer(MODULE_SGD, NIVEAU_PASSAGE, "SGD_LireZoneIn >> IN : numeroSession = %hu", numeroSession);
  uint16_t cr = 0;
  // The branches are chained so that each failure sets cr once and still reaches the common exit
  // trace. trouver is called only when both outputs can be written.
  if (zoneIn == nullptr) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "ERREUR: zoneIn est un pointeur nul.");
    cr = mc::MC_ERR_PARAMETRE;
  } else if (tailleZoneIn == nullptr) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "ERREUR: tailleZoneIn est un pointeur nul.");
    cr = mc::MC_ERR_PARAMETRE;
  } else if (Session* s = trouver(numeroSession, Besoin::Entree, cr)) {
    *zoneIn = s->zoneIn()->buffer();
    *tailleZoneIn = s->zoneIn()->tailleDonnees();
  }
  return sortie("SGD_LireZoneIn << OUT", cr);
}

// Gives the session its output zone, which the field and group reads then use. On success the
// buffer goes over together with the function that releases it; on an error status it has not been
// handed over and stays with the caller.
uint16_t SGD_EcrireZoneOut(uint16_t numeroSession, uint8_t* zoneOut, uint64_t tailleZoneOut,
                           SGD_FonctionLiberation fonction) {
  tracer(MODULE_SGD, NIVEAU_PASSAGE,
         "SGD_EcrireZoneOut >> IN : numeroSession = %hu, zoneOut = 0x%p, tailleZoneOut = %lu, "
         "fonction = 0x%p",
         numeroSession, static_cast<void*>(zoneOut), tailleZoneOut,
         reinterpret_cast<void*>(fonction));
  uint16_t cr = 0;
  // A null buffer is accepted only with size 0, which asks for an empty output: (null, 0) passes
  // and (null, 10) is refused.
  if (zoneOut == nullptr && tailleZoneOut > 0) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "tailleZoneOut > 0 alors que zoneOut == NULL");
    cr = mc::MC_ERR_PARAMETRE;
  } else if (zoneOut != nullptr && fonction == nullptr) {
    tracer(MODULE_SGD, NIVEAU_ERREUR, "fonction == NULL alors que zoneOut != NULL");
    cr = mc::MC_ERR_PARAMETRE;
  } else if (Session* s = trouver(numeroSession, Besoin::Session, cr)) {
    if (zoneOut == nullptr) {
      // The empty zone is made first: when it cannot be, the session keeps its output.
      auto vide = std::make_unique<Zone>(0);
      // Only the buffer is tested, because a size of 0 is what is wanted here, whereas
      // nouvelle_zone_entree refuses it.
      if (vide->buffer() == nullptr) cr = mc::MC_ERR_MEMOIRE;
      else s->donnerZoneOut(std::move(vide), sgd::SGD_LibererZoneMem);
    } else {
      // Wraps the caller's buffer as it is, with the caller's own release function, whereas the
      // empty zone above goes with SGD_LibererZoneMem.
      s->donnerZoneOut(std::make_unique<Zone>(zoneOut, tailleZoneOut), fonction);
    }
  }
  return sortie("SGD_EcrireZoneOut << OUT", cr);
}
