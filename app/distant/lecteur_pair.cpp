/*
 * Sends calls to one registered peer over a socket that the command server also reads, and turns
 * each answer into a status and outputs. The card-system wrappers build their fields and go
 * through `echanger`; the profile operations and `Lecteur_Echanger` use `echanger_brut` directly.
 * That function holds the exchange lock from the send to the end of the reading, so an answer
 * cannot be taken by another call. All of them share the single `Pair`: its socket, its address
 * and the count of answers still owed, which keeps requests and answers in step after a call gives
 * up. A peer must be registered first; without one an exchange sends nothing.
 */
#include "lecteur_pair.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appel_kob.h"
#include "chaines.h"
#include "echange_apikw.h"
#include "fenetres_texte.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace {

// Lock order: `etat` may be taken while `echanges` is held, never the reverse. `etat` is held for
// short reads and updates, not across a wait on the socket, so registration can proceed during a
// long exchange.
struct Pair {
  // One exchange at a time on the peer socket; the command server's receives from it take it
  // too (briefly).
  std::timed_mutex echanges;
  // Guards `socket`, `adresse` and `dues`. They change together, since an answer owed has a
  // meaning only on the connection that owes it.
  std::mutex etat;       // guards the registration and the answers owed
  int socket = -1;
  std::string adresse;
  // Answers the peer still owes to calls that stopped waiting for them. The peer serves its
  // requests one at a time, in order: the next answers it sends are those, then the others.
  int dues = 0;
  // The length of one "second" of the waits: at 10, a wait of 5 becomes 50 ms. This field and
  // `taille_max` are read without a lock, so they are to be set while no exchange runs.
  int echelle_ms = 1000;
  uint64_t taille_max = kApiKWTailleMaxReponse;
};

// The longest the command server waits for an exchange to leave the peer socket before it
// leaves that socket for its next pass.
constexpr int kAttenteEchangeMs = 2;

Pair& pair() {
  // Built at the first call, which C++ makes thread-safe, so there is no dependence on the
  // initialisation order of other globals.
  static Pair p;
  return p;
}

int socket_pair() {
  std::lock_guard<std::mutex> verrou(pair().etat);
  return pair().socket;
}

// Wait of each function, in seconds.
int attente(int32_t fonction) {
  switch (fonction) {
    case kApiKWLireConfig:
    case kApiKWLireCartePS:
    case kApiKWTraduireARL:
    case kApiKWLireProfil:
    case kApiKWEcrireProfil:
      return 10;
    case kApiKWLireDroitsOrbile:
      return 20;
    case kApiKWLireDateLecteur:
      return 5;
    default:
      return 30;
  }
}

int attendre_ms(int socket, int ms) {
  // poll ignores a negative descriptor and would sleep for the whole delay; without a socket the
  // answer is given at once.
  if (socket < 0) return 0;
  pollfd p{socket, POLLIN, 0};
  const int r = ::poll(&p, 1, ms);
  // A hang-up or a socket error also makes poll return a positive count, so 1 does not promise
  // data: the receive that follows finds out which it is.
  return r > 0 ? 1 : 0;
}

// `pas_de_reponse` is kept for a peer that sent nothing at all within the wait; an answer begun
// and then broken off is `echec`. Callers turn the first into 1024 and the second into 1.
enum class Issue { ok, pas_de_pair, pas_de_reponse, echec };

// Called once a request has gone out and its answer will not be read to the end. Missing a call
// here would let the late answer pass for that of the next request.
void devoir_reponse() {
  std::lock_guard<std::mutex> verrou(pair().etat);
  ++pair().dues;
}

// Drops from the front of the block the owed answers it holds whole (a call's answer that came
// after the call gave up, or the rest of one whose reading broke off).
void ecarter_reponses_dues(void* bloc, uint64_t* utilise) {
  std::lock_guard<std::mutex> verrou(pair().etat);
  auto* octets = static_cast<uint8_t*>(bloc);
  // Several owed answers may arrive in one read. With `dues` at 2 and a block holding A, marker,
  // B, marker, C, two turns leave C at the front and `dues` at 0.
  while (pair().dues > 0 && *utilise > 0) {
    const std::string_view vu(reinterpret_cast<const char*>(octets), *utilise);
    const std::size_t fin = vu.find(kApiKWFin);
    // The owed answer is still incomplete: it stays at the front, and the count stays too, until a
    // later read brings its marker.
    if (fin == std::string_view::npos) return;
    const uint64_t pris = fin + kApiKWFin.size();
    // memmove and not memcpy, since source and destination overlap when the remainder is longer
    // than the part removed.
    std::memmove(octets, octets + pris, *utilise - pris);
    *utilise -= pris;
    --pair().dues;
    Trace_Analyse("Lecteur : reponse tardive ecartee\n");
  }
}

// One exchange on the peer socket; the answer (end marker cut off) in `reponse`.
// `secondes` bounds the wait for the first bytes and for each further piece.
Issue echanger_brut(int32_t fonction, const std::vector<ChampApiKW>& arguments, bool groupe2,
                    const char* code_porteur, int secondes, std::string& reponse) {
  // Done before the exchange lock is taken, so a call without a peer fails at once instead of
  // queuing behind a running exchange.
  if (Lecteur_VerifierConnexion() != 0) return Issue::pas_de_pair;
  // Held until the function returns, on each path. Requests therefore leave one by one, and the
  // order of the answers is enough to match them.
  std::lock_guard<std::timed_mutex> verrou(pair().echanges);
  const int s = socket_pair();
  // Checked before anything is sent, so a refusal leaves no answer owed.
  if (!ApiKW_CodeTransmissible(code_porteur, ApiKW_SocketLocale(s))) {
    Trace_Analyse("Lecteur : code porteur non transmis hors du poste\n");
    return Issue::echec;
  }
  {
    std::string requete = ApiKW_Requete(fonction, arguments, groupe2);
    Lecteur_Envoyer(requete.data(), static_cast<int64_t>(requete.size()));
    std::memset(requete.data(), 0, requete.size());
  }
  const int pas = pair().echelle_ms;
  // A late answer to an earlier call also ends this wait. It is dropped below, and the loop then
  // waits again for the answer to this request.
  if (attendre_ms(s, secondes * pas) == 0) {
    devoir_reponse();
    return Issue::pas_de_reponse;
  }
  void* bloc = std::malloc(1024);
  // The request has already left, so its answer will come even though this call cannot receive it:
  // it has to be counted as owed.
  if (bloc == nullptr) {
    devoir_reponse();
    return Issue::echec;
  }
  uint64_t capacite = 1024;
  uint64_t utilise = 0;
  Issue issue = Issue::echec;
  bool fermee = false;
  for (;;) {
    // The block is passed by address because it may be replaced as it grows; `bloc` must be read
    // again after the call. A non-zero result means a closed connection, a missing socket or a
    // failed read.
    if (Lecteur_RecvInfoex(&bloc, &capacite, &utilise) != 0) {
      fermee = true;
      break;
    }
    // Must come before the end test: the marker of an owed answer would otherwise end this call
    // with someone else's data. With `dues` at 1 and A, marker, B, marker received, A is removed
    // and B is returned.
    ecarter_reponses_dues(bloc, &utilise);
    if (ApiKW_Termine(static_cast<const uint8_t*>(bloc), utilise)) {
      issue = Issue::ok;
      break;
    }
    // The rest of the answer must keep coming within the function's wait.
    if (utilise > pair().taille_max || attendre_ms(s, secondes * pas) == 0) break;
  }
  // The marker is known to be at the end of the block here, so the subtraction cannot go below
  // zero.
  if (issue == Issue::ok)
    reponse.assign(static_cast<const char*>(bloc), utilise - kApiKWFin.size());
  // An answer given up before its end marker is still owed: its rest is no request.
  else if (!fermee)
    devoir_reponse();
  std::free(bloc);
  Lecteur_Fermer();
  return issue;
}

// A card-system call: the status and, when `lire` is given, its outputs.
template <typename Sorties>
uint16_t echanger(int32_t fonction, const std::vector<ChampApiKW>& arguments, bool groupe2,
                  const char* code_porteur, Sorties&& sorties) {
  // Failures such as a lack of memory while building a request or an answer become status 1, so
  // these exceptions do not reach the caller.
  try {
    std::string reponse;
    switch (echanger_brut(fonction, arguments, groupe2, code_porteur, attente(fonction), reponse)) {
      case Issue::ok:
        break;
      case Issue::pas_de_reponse:
        return kLecteurPasDeReponse;
      default:
        return 1;
    }
    // The bare prefix, with nothing behind it, is a failure for this function and is caught before
    // the parsing. A longer answer has its size without the prefix written to the trace window.
    if (fonction == kApiKWFormaterLot && reponse == kApiKWPrefixeReponse) return 1;
    if (fonction == kApiKWFormaterLot && reponse.starts_with(kApiKWPrefixeReponse)) {
      char ligne[64];
      std::snprintf(ligne, sizeof ligne, "Retour API KW : %zu\n",
                    reponse.size() - kApiKWPrefixeReponse.size());
      Fen_AjouterChaine(Fen_Trace(), ligne);
    }
    RecordApiKW r;
    if (!ApiKW_LireReponse(reponse, r)) return 1;
    const uint16_t statut = ApiKW_Resultat(r);
    // `sorties` runs whatever the peer's status is, so outputs can accompany a non-zero status. If
    // it cannot deliver them, 1 replaces that status.
    return sorties(r) ? statut : uint16_t{1};
  } catch (const std::exception&) {
    return 1;
  }
}

// Common path of the calls that send arguments and get one zone back; the zone is delivered
// through `sortie` and `taille`.
uint16_t zone_vers_zone(int32_t fonction, const std::vector<ChampApiKW>& arguments,
                        const char* code_porteur, uint8_t** sortie, uint64_t* taille) {
  return echanger(fonction, arguments, true, code_porteur,
                  [&](const RecordApiKW& r) { return ApiKW_SortieZone(r, sortie, taille); });
}

std::string decimal(uint64_t n) { return ApiKW_Decimal(n); }

// A null zone counts as empty whatever length came with it. The callers apply the same rule to the
// length they send as text, so the two fields agree: null with 50 gives a length of 0 and an empty
// zone.
ChampApiKW zone_champ(const uint8_t* zone, uint64_t longueur) {
  return ChampApiKW(zone, zone != nullptr ? longueur : 0);
}

}  // namespace

// Has no card-holder code parameter, so the loopback rule is not applied to what the arguments
// contain: a caller must not put such a code there.
uint16_t Lecteur_Echanger(int32_t fonction, const std::vector<ChampApiKW>& arguments, bool groupe2,
                          int secondes, std::string* reponse) {
  try {
    std::string recue;
    switch (echanger_brut(fonction, arguments, groupe2, nullptr, secondes, recue)) {
      case Issue::ok:
        // A null `reponse` discards the answer, but the call still waits for it and reads it. On
        // failure the caller's string is left as it was.
        if (reponse != nullptr) *reponse = std::move(recue);
        return 0;
      case Issue::pas_de_reponse:
        return kLecteurPasDeReponse;
      default:
        return 1;
    }
  } catch (const std::exception&) {
    return 1;
  }
}

void Lecteur_DefinirEchellePourTests(int millisecondes) {
  // Zero or a negative value restores the normal second.
  pair().echelle_ms = millisecondes > 0 ? millisecondes : 1000;
}

void Lecteur_DefinirTailleMaxPourTests(uint64_t octets) {
  pair().taille_max = octets > 0 ? octets : kApiKWTailleMaxReponse;
}

void Lecteur_Enregistrer(int socket, const char* adresse) {
  std::lock_guard<std::mutex> verrou(pair().etat);
  pair().socket = socket;
  pair().adresse = adresse != nullptr ? adresse : "";
  // A new registration starts with nothing owed: a count left from an earlier one would make the
  // first answers be dropped.
  pair().dues = 0;
}

void Lecteur_ClientChange(int socket) {
  std::lock_guard<std::mutex> verrou(pair().etat);
  // Naming the socket already registered changes nothing, its owed answers included. With 7
  // registered, 7 keeps it, while 9 or -1 forgets it.
  if (pair().socket != socket) {
    pair().socket = -1;
    pair().adresse.clear();
    pair().dues = 0;
  }
}

int32_t Lecteur_ReponseTardive(int socket) {
  std::lock_guard<std::mutex> verrou(pair().etat);
  // The test for a negative socket comes first because -1 is also the value of an unregistered
  // peer and would compare equal to it.
  if (socket < 0 || socket != pair().socket || pair().dues == 0) return 0;
  // One message settles one debt: with `dues` at 2, the next two messages are dropped and the
  // third is handled as a request.
  --pair().dues;
  Trace_Analyse("Lecteur : reponse tardive ecartee\n");
  return 1;
}

int32_t Lecteur_RecevoirClient(int socket, void* tampon, std::size_t taille, ssize_t* lus) {
  // A client that is not the reader peer has no exchanges to protect, so it is read without the
  // lock.
  if (Lecteur_EstPair(socket) == 0) {
    *lus = ::recv(socket, tampon, taille, MSG_DONTWAIT);
    return 1;
  }
  // An exchange in progress owns every byte the peer sends until its answer is read. The short
  // wait keeps the server from spinning on the readable socket while the exchange reads it.
  std::unique_lock<std::timed_mutex> verrou(pair().echanges, std::defer_lock);
  // `lus` is not written on this path: the caller must look at the result before using it.
  if (!verrou.try_lock_for(std::chrono::milliseconds(kAttenteEchangeMs))) return 0;
  *lus = ::recv(socket, tampon, taille, MSG_DONTWAIT);
  // Saved because unlocking may change errno, which the caller needs to tell an empty socket from
  // a failed one.
  const int erreur = errno;
  verrou.unlock();
  errno = erreur;
  return 1;
}

int32_t Lecteur_Enregistre() { return socket_pair() >= 0 ? 1 : 0; }

int32_t Lecteur_EstPair(int socket) { return socket >= 0 && socket == socket_pair() ? 1 : 0; }

uint16_t Lecteur_VerifierConnexion() {
  std::string adresse;
  int s;
  {
    // Socket and address are copied under one lock so that they belong to the same registration;
    // the trace is written after it is released.
    std::lock_guard<std::mutex> verrou(pair().etat);
    s = pair().socket;
    adresse = pair().adresse;
  }
  // Each exchange passes through here first, so each one clears the flag and leaves its connection
  // lines in the trace, whether it goes on or not.
  AppelKOB_EffacerDrapeau();
  Fen_AjouterChaine(Fen_Trace(), s >= 0 ? "\nConnexion reader OK sur " : "\nConnexion reader KO sur ");
  Fen_AjouterChaine(Fen_Trace(), adresse.c_str());
  Fen_AjouterChaine(Fen_Trace(), "\n");
  return s >= 0 ? 0 : 1;
}

uint16_t Lecteur_Envoyer(const void* octets, int64_t longueur) {
  const int s = socket_pair();
  // Without a socket the result is 0, as after a successful send: 0 alone does not prove that
  // anything left.
  if (s < 0) return 0;
  return TcpServeur_Ecrire(s, octets, longueur) == 1 ? 0 : 6;
}

uint16_t Lecteur_Attendre(int secondes) {
  return static_cast<uint16_t>(attendre_ms(socket_pair(), secondes * pair().echelle_ms));
}

uint16_t Lecteur_RecvInfoex(void** bloc, uint64_t* capacite, uint64_t* utilise) {
  const int s = socket_pair();
  if (s < 0) return 1;
  // One byte more than is read at a time, so the peek can tell a full piece from a full piece with
  // more behind it.
  char morceau[kTcpMorceauReception + 1];
  ssize_t lu = 0;
  for (;;) {
    const ssize_t vu = ::recv(s, morceau, sizeof morceau, MSG_PEEK | MSG_DONTWAIT);
    if (vu < 0) Trace_Analyse("> __RecvInfoex : ERREUR ERREUR ==============\n");
    lu = ::recv(s, morceau, kTcpMorceauReception, MSG_DONTWAIT);
    if (lu < 0) {
      // Not a failure but an emptied socket. The function then returns 0, possibly with nothing
      // added, and the caller decides whether to wait for more.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        lu = 1;  // nothing more pending: what came so far stands
        break;
      }
      *utilise = 0;
      Trace_Analyse("> __RecvInfoex : ERREUR ERREUR -------------\n");
      return 5;
    }
    if (lu > 0) {
      // The length grows once the bytes are in the block, so `utilise` does not count data that
      // failed to be stored.
      if (Memoire_Ajouter(bloc, capacite, *utilise, morceau, static_cast<uint64_t>(lu)) != 1) {
        *utilise = 0;
        return 5;
      }
      *utilise += static_cast<uint64_t>(lu);
    }
    // Seeing no more than one piece means this read took what was pending, so the loop stops
    // without another receive. Seeing the extra byte means that more remains. After a failed peek
    // the next turn's receive decides.
    if (lu == 0 || (vu >= 0 && vu < static_cast<ssize_t>(sizeof morceau))) break;
    // A peer that keeps sending is not read past the largest answer accepted: the caller cuts
    // it off there instead of growing the block as long as the peer stays ahead.
    if (*utilise > pair().taille_max) break;
  }
  // recv gives 0 when the peer has closed its side; bytes added by earlier turns stay in the block
  // and in `utilise`.
  if (lu == 0) {
    Trace_Analyse("Longueur nulle\n");
    return 1;
  }
  return 0;
}

uint16_t Lecteur_Fermer() { return 0; }

uint16_t Lecteur_LireConfig(uint8_t** sortie, uint64_t* taille) {
  // The two calls that send no argument, this one and the reading of the reader's date, pass false
  // for `groupe2`; the others here pass true.
  return echanger(kApiKWLireConfig, {}, false, nullptr,
                  [&](const RecordApiKW& r) { return ApiKW_SortieZone(r, sortie, taille); });
}

// The two resource names are accepted but not sent. The code goes as its short form in the
// request, while the code as received is handed over for the loopback check.
uint16_t Lecteur_LireCartePS(const char*, const char*, const char* code_porteur, uint8_t** sortie,
                             uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  return zone_vers_zone(kApiKWLireCartePS, {ChampApiKW::texte(code)}, code_porteur, sortie,
                        taille);
}

uint16_t Lecteur_LireDroitsOrbile(const char*, const char*, const char* code_porteur,
                                  const char* date_reference, uint8_t** sortie,
                                  uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  // A null date is sent as an empty field, so the number and order of the fields do not change.
  const std::string date = date_reference != nullptr ? date_reference : "";
  return zone_vers_zone(kApiKWLireDroitsOrbile,
                        {ChampApiKW::texte(code), ChampApiKW::texte(date)}, code_porteur, sortie,
                        taille);
}

uint16_t Lecteur_FormaterFactures(char nature, char mode_securisation, char type_flux,
                                  const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                  uint64_t* taille) {
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  // The three options are single characters without a terminator, so each is sent by address with
  // a length of 1.
  return zone_vers_zone(kApiKWFormaterFactures,
                        {ChampApiKW(&nature, 1), ChampApiKW(&mode_securisation, 1),
                         ChampApiKW(&type_flux, 1), ChampApiKW::texte(t),
                         zone_champ(zone, longueur)},
                        nullptr, sortie, taille);
}

uint16_t Lecteur_SecuriserFacture(const char*, const char*, const char* code_porteur,
                                  char situation, const char* numero_facture,
                                  const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                  uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  const std::string numero = numero_facture != nullptr ? numero_facture : "";
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWSecuriserFacture,
                        {ChampApiKW::texte(code), ChampApiKW(&situation, 1),
                         ChampApiKW::texte(numero), ChampApiKW::texte(t),
                         zone_champ(zone, longueur)},
                        code_porteur, sortie, taille);
}

// Sends the first zone alone, whatever the count: with 3 zones, `zones[0]` and `longueurs[0]` go
// out. A zero or negative count, or a null array, sends a length of 0 and an empty zone. The
// output count is not written.
uint16_t Lecteur_FormaterLot(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                             uint16_t*, uint8_t** sortie, uint64_t* taille) {
  const bool une = nombre_zones > 0 && zones != nullptr && longueurs != nullptr;
  const uint8_t* z = une ? zones[0] : nullptr;
  const uint64_t n = une && z != nullptr ? longueurs[0] : 0;
  const std::string t = decimal(n);
  return zone_vers_zone(kApiKWFormaterLot, {ChampApiKW::texte(t), ChampApiKW(z, n)}, nullptr,
                        sortie, taille);
}

uint16_t Lecteur_FormaterFichier(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                 uint64_t* taille) {
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWFormaterFichier,
                        {ChampApiKW::texte(t), zone_champ(zone, longueur)}, nullptr, sortie,
                        taille);
}

// Same rule as for the batch: the first zone alone is sent, and an empty one when there is none.
uint16_t Lecteur_TraduireARL(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                             uint8_t** sortie, uint64_t* taille) {
  const bool une = nombre_zones > 0 && zones != nullptr && longueurs != nullptr;
  const uint8_t* z = une ? zones[0] : nullptr;
  const uint64_t n = une && z != nullptr ? longueurs[0] : 0;
  const std::string t = decimal(n);
  return zone_vers_zone(kApiKWTraduireARL, {ChampApiKW::texte(t), ChampApiKW(z, n)}, nullptr,
                        sortie, taille);
}

uint16_t Lecteur_LireDateLecteur(const char*, char* date) {
  return echanger(kApiKWLireDateLecteur, {}, false, nullptr, [&](const RecordApiKW& r) {
    ApiKW_SortieDate(r, date);
    // Returning true keeps the peer's status as the result, whatever was found for the date.
    return true;
  });
}

uint16_t Lecteur_MajDateLecteur(const char*, char* date) {
  // Reads at most 12 characters, so the caller's buffer needs no terminator when it holds that
  // many. `date` is input here: nothing is written back to it.
  const std::string d = date != nullptr ? std::string(date, strnlen(date, 12)) : "";
  return echanger(kApiKWMajDateLecteur, {ChampApiKW::texte(d)}, true, nullptr,
                  [](const RecordApiKW&) { return true; });
}

uint16_t Lecteur_ChiffrerFacture(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                 uint64_t* taille) {
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWChiffrerFacture, {ChampApiKW::texte(t), zone_champ(zone, longueur)},
                        nullptr, sortie, taille);
}

uint16_t Lecteur_SignerFactureOrbile(const char*, const uint8_t* zone, uint64_t longueur,
                                     uint8_t** sortie, uint64_t* taille) {
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWSignerFactureOrbile,
                        {ChampApiKW::texte(t), zone_champ(zone, longueur)}, nullptr, sortie,
                        taille);
}

uint16_t Lecteur_CalculerHashFactureAssure(const char* numero_serie, const uint8_t* zone,
                                           uint64_t longueur, uint8_t** sortie,
                                           uint64_t* taille) {
  // At most 31 characters are taken, so a serial number filling a fixed field without a terminator
  // is not read past it.
  const std::string serie =
      numero_serie != nullptr ? std::string(numero_serie, strnlen(numero_serie, 31)) : "";
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWCalculerHashFactureAssure,
                        {ChampApiKW::texte(serie), ChampApiKW::texte(t),
                         zone_champ(zone, longueur)},
                        nullptr, sortie, taille);
}

uint16_t Lecteur_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                               uint8_t** sortie, uint64_t* taille) {
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWAjouterSignatureAssureFacture,
                        {ChampApiKW::texte(t), zone_champ(zone, longueur)}, nullptr, sortie,
                        taille);
}

uint16_t Lecteur_SignerFactureCPS(const char*, const char*, const char* code_porteur,
                                  char situation, const uint8_t* zone, uint64_t longueur,
                                  uint8_t** sortie, uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWSignerFactureCPS,
                        {ChampApiKW::texte(code), ChampApiKW(&situation, 1), ChampApiKW::texte(t),
                         zone_champ(zone, longueur)},
                        code_porteur, sortie, taille);
}

// The zone goes as one block with its total length; the number of zones is not sent, and the
// output count is not written.
uint16_t Lecteur_SignerLotCPS(const char*, const char*, const char* code_porteur, char situation,
                              int16_t, const uint8_t* zone, uint64_t longueur, uint16_t*,
                              uint8_t** sortie, uint64_t* taille) {
  const std::string code = ApiKW_CodeCourt(code_porteur);
  const std::string t = decimal(zone != nullptr ? longueur : 0);
  return zone_vers_zone(kApiKWSignerLotCPS,
                        {ChampApiKW::texte(code), ChampApiKW(&situation, 1), ChampApiKW::texte(t),
                         zone_champ(zone, longueur)},
                        code_porteur, sortie, taille);
}

// Uses `echanger_brut` directly because a failure must give 0 here, where `echanger` would give 1.
// The default value is not used, so a caller wanting one must apply it itself.
uint16_t Lecteur_GetPrivateProfileString(const char* section, const char* cle, const char*,
                                         char* valeur, uint32_t taille, const char* fichier,
                                         const char* repertoire) {
  try {
    const std::string t = decimal(taille);
    auto texte = [](const char* s) { return ChampApiKW::texte(s != nullptr ? s : ""); };
    std::string reponse;
    if (echanger_brut(kApiKWLireProfil,
                      {texte(section), texte(cle), texte(fichier), texte(repertoire),
                       ChampApiKW::texte(t)},
                      true, nullptr, attente(kApiKWLireProfil), reponse) != Issue::ok)
      return 0;
    RecordApiKW r;
    if (!ApiKW_LireReponse(reponse, r)) return 0;
    const uint16_t n = ApiKW_Resultat(r);
    // The returned length comes from the answer's result, not from this copy, so it is given even
    // with a null or zero-sized buffer.
    if (const auto v = r.champ(2, 2); v && valeur != nullptr && taille != 0) {
      const uint64_t copie = std::min<uint64_t>(v->longueur, taille);
      if (copie != 0) std::memcpy(valeur, v->octets, copie);
      // A value that fills the buffer is still ended within it.
      if (copie == taille || (copie > 0 && v->octets[copie - 1] != '\0'))
        valeur[copie == taille ? taille - 1 : copie] = '\0';
    }
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

uint16_t Lecteur_WritePrivateProfileString(const char* section, const char* cle,
                                           const char* valeur, const char* fichier,
                                           const char* repertoire) {
  try {
    auto texte = [](const char* s) { return ChampApiKW::texte(s != nullptr ? s : ""); };
    // A null value is sent exactly as an empty one.
    const std::string v = valeur != nullptr ? valeur : "";
    std::string reponse;
    // The value is sent with its terminator: "ab" makes a field of 3 bytes, and an empty value a
    // field of 1.
    if (echanger_brut(kApiKWEcrireProfil,
                      {texte(section), texte(cle), texte(fichier), texte(repertoire),
                       ChampApiKW(v.c_str(), v.size() + 1)},
                      true, nullptr, attente(kApiKWEcrireProfil), reponse) != Issue::ok)
      return 0;
    RecordApiKW r;
    if (!ApiKW_LireReponse(reponse, r)) return 0;
    return ApiKW_Resultat(r);
  } catch (const std::exception&) {
    return 0;
  }
}
