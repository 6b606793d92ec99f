#include "boucle.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "definition_commande.h"
#include "lecteur_pair.h"
#include "messages_postes.h"
#include "profils.h"
#include "serveur_commun.h"
#include "traces.h"

std::atomic<int32_t> CommandeEnAttente{0};

namespace {

using Horloge = std::chrono::steady_clock;

constexpr std::size_t kTailleMorceau = 4096;
constexpr int32_t kServeurTailleParDefautKo = 512;
// After an accept that failed for want of descriptors or memory, the listening socket is left
// alone a moment instead of being found ready again at once.
constexpr auto kPauseAcceptation = std::chrono::milliseconds(100);

// The two wake-up descriptors: `reveil` is written at each stored command code, `arret` when
// the loop is asked to stop (kept apart so that a pending code never disturbs a request read).
struct Descripteurs {
  int reveil = -1;
  int arret = -1;
  Descripteurs() {
    reveil = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    arret = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (reveil < 0 || arret < 0) {
      std::perror("eventfd");
      std::abort();
    }
  }
};

// A request buffer: what a client has sent of its request so far, or the request handed to the
// handler.
struct Lecture {
  void* tampon = nullptr;
  uint64_t capacite = 0;
  int32_t longueur = 0;
  // Bytes of the buffer the request in hand has filled (its terminating zero counted).
  uint64_t utilises = 0;
};

// One connection the loop holds, with its own buffer, so that a client that sends slowly never
// holds another's request: the loop takes each client's bytes as they come, one receive per
// pass, and hands a request to its handler only once it is whole.
struct Connexion {
  int socket = -1;
  void* etat = nullptr;  // the server's state of this client while it is not the current one
  Lecture lecture;
  // The bytes in the buffer are the start of a request the client sent after the one just
  // handled, not yet put to the end test: the next pass takes them without a receive.
  bool a_examiner = false;
  // The request is whole and waits its turn: its length cut by the end test, `recu` the bytes
  // received, `rang` the order in which the requests of the loop became whole.
  bool prete = false;
  int32_t recu = 0;
  uint64_t rang = 0;
  // The client's last sign of life: its connection, its last bytes received, the end of its
  // last request's handling, the last bytes of its answer it took.
  Horloge::time_point repos{};
  // When the request under way (bytes received, not yet whole) began.
  Horloge::time_point debut_requete{};
  // The answer not yet taken by the client: `sortie` from `sortie_faite` on, to be taken
  // before `echeance_envoi`; what runs once it all went; and whether the connection then closes.
  std::string sortie;
  std::size_t sortie_faite = 0;
  Horloge::time_point echeance_envoi{};
  // The bytes the socket held not yet sent when the deadline was last set: the socket takes
  // megabytes before the loop may send again, and it sends more of them only as the client reads
  // (its window opens): a client that reads slowly takes some of its answer all along without
  // the loop sending.
  int en_route = 0;
  std::vector<std::function<void()>> apres_envoi;
  bool fermer_apres = false;
  // The loop is done with it: closed and removed at the end of the pass.
  bool fermee = false;

  bool envoi_en_cours() const { return sortie_faite < sortie.size(); }
  // Nothing more of it is read or served for now: its answer waits, or it closes after it.
  bool en_sortie() const { return envoi_en_cours() || fermer_apres; }
};

// One server as the loop holds it.
struct Service {
  const ServeurBoucle* serveur = nullptr;
  std::vector<std::unique_ptr<Connexion>> connexions;
  // The buffer the handler gets, kept for the thread's life.
  Lecture requete;
  Horloge::time_point accepter_apres{};
  // The listening socket made non-blocking (-1: none yet).
  int ecoute_non_bloquante = -1;
};

struct CodeEnAttente {
  int32_t code;
  std::optional<std::string> parametre;
};

struct EtatBoucle {
  Descripteurs fd;
  std::atomic<ExecutantCommande> executant{nullptr};
  std::atomic<bool> arret_demande{false};
  // The pending codes in the order stored, each with its parameter if any: set and taken under
  // this lock, so that a code never runs with the parameter of another.
  std::mutex verrou_attente;
  std::deque<CodeEnAttente> codes;
  uint64_t octets_tenus_max = kBoucleOctetsTenusMax;
  Service tcp;
  Service web;
  // Guards the connection lists for Boucle_Clients (the loop thread alone changes them).
  std::mutex verrou_connexions;
  uint64_t rang = 0;
  // The connection the server has as its current client, while the loop hands it something.
  Connexion* en_main = nullptr;
  std::mutex verrou_thread;
  std::thread thread;
};

EtatBoucle& etat() {
  static EtatBoucle e;
  return e;
}

// True on the thread running the loop: only it may hand answers to the connections.
thread_local bool t_fil_de_boucle = false;

void signaler(int fd) {
  const uint64_t un = 1;
  // A full counter (never in practice) still leaves the descriptor readable.
  [[maybe_unused]] ssize_t n = write(fd, &un, sizeof un);
}

void vider(int fd) {
  uint64_t compte;
  [[maybe_unused]] ssize_t n = read(fd, &compte, sizeof compte);
}

bool en_service(const Service& v) {
  return v.serveur != nullptr && v.serveur->actif() != 0;
}

// The connection made the server's current client for the scope.
class EnMain {
 public:
  EnMain(const ServeurBoucle& s, Connexion& c) : s_(s), c_(c), avant_(etat().en_main) {
    s_.permuter_etat(c_.etat);
    etat().en_main = &c_;
  }
  ~EnMain() {
    etat().en_main = avant_;
    s_.permuter_etat(c_.etat);
  }
  EnMain(const EnMain&) = delete;
  EnMain& operator=(const EnMain&) = delete;

 private:
  const ServeurBoucle& s_;
  Connexion& c_;
  Connexion* avant_;
};

// A request may carry a card-holder code: once handled (or given up), the bytes it filled are
// zeroed, so that a reused buffer never keeps it until a later request overwrites it.
void effacer_requete(Lecture& l) {
  if (l.tampon != nullptr && l.utilises > 0)
    explicit_bzero(l.tampon, static_cast<std::size_t>(std::min(l.utilises, l.capacite)));
  l.utilises = 0;
  l.longueur = 0;
}

void liberer(Lecture& l) {
  effacer_requete(l);
  std::free(l.tampon);
  l.tampon = nullptr;
  l.capacite = 0;
}

// Marks the connection for its close at the end of the pass; nothing of it is served meanwhile.
void abandonner_connexion(Connexion& c) {
  c.fermee = true;
  c.prete = false;
  c.a_examiner = false;
  effacer_requete(c.lecture);
  // An answer never taken whole runs nothing of what was to follow it.
  c.apres_envoi.clear();
}

// The answer's bytes still held (its memory given back).
void oublier_sortie(Connexion& c) {
  std::string().swap(c.sortie);
  c.sortie_faite = 0;
}

// Closes the connection: the server forgets it as its client, then the descriptor is closed.
void fermer(const ServeurBoucle& s, Connexion& c) {
  if (c.socket >= 0) {
    {
      EnMain m(s, c);
      s.definir_client(-1);
    }
    close(c.socket);
    c.socket = -1;
  }
  liberer(c.lecture);
  oublier_sortie(c);
  c.apres_envoi.clear();
  if (c.etat != nullptr) s.detruire_etat(c.etat);
  c.etat = nullptr;
}

// Closes and removes the connections marked in the pass.
void retirer_fermees(Service& v) {
  auto& liste = v.connexions;
  if (std::none_of(liste.begin(), liste.end(), [](const auto& c) { return c->fermee; })) return;
  for (auto& c : liste)
    if (c->fermee) fermer(*v.serveur, *c);
  const std::lock_guard<std::mutex> verrou(etat().verrou_connexions);
  std::erase_if(liste, [](const auto& c) { return c->fermee; });
}

// True (and the connection marked for its close) when its server has dropped it.
bool abandonnee(const ServeurBoucle& s, Connexion& c) {
  if (s.client_abandonne == nullptr || !s.client_abandonne()) return false;
  abandonner_connexion(c);
  return true;
}

// Puts the bytes in the connection's buffer to the server's end test (the connection being the
// server's current client): a whole request then waits its turn.
void examiner(const ServeurBoucle& s, Connexion& c) {
  Lecture& l = c.lecture;
  const int32_t recu = l.longueur;
  if (s.requete_complete(c.socket, static_cast<char*>(l.tampon), &l.longueur)) {
    c.prete = true;
    c.recu = recu;
    c.rang = ++etat().rang;
    return;
  }
  abandonnee(s, c);
}

// The next request a client sent with the previous one, once that one was answered: put to the
// end test without waiting for a receive (its bytes may all be there already).
void examiner_suite(const ServeurBoucle& s, Connexion& c) {
  c.a_examiner = false;
  EnMain m(s, c);
  examiner(s, c);
}

// The bytes the buffers of the connections of both servers hold (those of the connections
// dropped in the pass are freed at its end).
uint64_t octets_tenus() {
  uint64_t total = 0;
  for (const Service* v : {&etat().tcp, &etat().web})
    for (const auto& c : v->connexions)
      if (!c->fermee) total += c->lecture.capacite + c->sortie.capacity();
  return total;
}

// True when the client's request may grow by `n` bytes: each request is bounded by its server's
// size cap, and all those the loop holds together by kBoucleOctetsTenusMax, so that many clients
// each sending a large request at once never take the workstation's memory. Past it, the client
// whose request grows is dropped; the others go on.
bool peut_grandir(const Lecture& l, ssize_t n) {
  const uint64_t utilise = static_cast<uint64_t>(l.longueur);
  const uint64_t ajout = static_cast<uint64_t>(n) + 1;
  if (l.capacite >= utilise && l.capacite - utilise >= ajout) return true;
  // The buffer's next size, as Memoire_Ajouter grows it.
  const uint64_t apres =
      utilise == 0 ? ajout : std::max(2 * l.capacite + 2 * ajout, utilise + ajout);
  return octets_tenus() - l.capacite + apres <= etat().octets_tenus_max;
}

// Appends the `n` bytes received (n > 0) to the client's request, then puts it to the end test.
void prendre_octets(const ServeurBoucle& s, Connexion& c,
                    std::array<char, kTailleMorceau + 1>& morceau, ssize_t n) {
  Lecture& l = c.lecture;
  morceau[static_cast<std::size_t>(n)] = '\0';
  // The terminating zero is stored after the bytes (and not counted), so that the end tests
  // may read the request as a text.
  if (static_cast<int64_t>(l.longueur) + n >= INT32_MAX || !peut_grandir(l, n) ||
      Memoire_Ajouter(&l.tampon, &l.capacite, static_cast<uint64_t>(l.longueur), morceau.data(),
                      static_cast<uint64_t>(n) + 1) == 0) {
    Trace_Analyse("Requete %s abandonnee : memoire insuffisante (%d octets)\n", s.nom,
                  l.longueur);
    abandonner_connexion(c);
    return;
  }
  l.utilises =
      std::max(l.utilises, static_cast<uint64_t>(l.longueur) + static_cast<uint64_t>(n) + 1);
  if (l.longueur == 0) c.debut_requete = Horloge::now();
  l.longueur += static_cast<int32_t>(n);
  EnMain m(s, c);
  examiner(s, c);
}

bool reception_en_attente(ssize_t n, int erreur) {
  return n < 0 && (erreur == EINTR || erreur == EAGAIN || erreur == EWOULDBLOCK);
}

// The client has bytes (or has closed): one receive of at most 4 096 bytes, appended to its
// request. Never waits: a client that has sent part of its request is served again when its
// next bytes come.
void recevoir(const ServeurBoucle& s, Connexion& c) {
  std::array<char, kTailleMorceau + 1> morceau;  // filled up to the count received
  // The first receive of a request is announced; the line goes to the trace with the next one
  // (one write for both), in the same order.
  const bool premier = c.lecture.longueur == 0;
  // The reader peer's socket is left to the exchange that holds it, on whichever thread: the
  // answer it awaits is no request.
  ssize_t n = 0;
  if (Lecteur_RecevoirClient(c.socket, morceau.data(), kTailleMorceau, &n) == 0) return;
  const int erreur = errno;
  if (n <= 0 && premier) Trace_Analyse("\nReady to read = %d\n", c.socket);
  if (reception_en_attente(n, erreur)) return;
  if (n <= 0) {
    if (n < 0) Trace_Analyse("Erreur recv (%d) : %s\n", c.socket, std::strerror(erreur));
    abandonner_connexion(c);
    return;
  }
  c.repos = Horloge::now();
  // The count only: a request may carry a card-holder code, which never reaches a trace. One
  // line a request, at its first receive: a file of megabytes comes in thousands of receives.
  if (premier)
    Trace_Analyse("\nReady to read = %d\nRead %s (%d)...\n", c.socket, s.nom, static_cast<int>(n));
  prendre_octets(s, c, morceau, n);
}

// When a client that has sent nothing yet connected: a connection may have waited in the
// listening queue a while before its accept, and its silence counts from its start.
Horloge::time_point connexion_etablie(int client) {
  const Horloge::time_point maintenant = Horloge::now();
  tcp_info info{};
  socklen_t taille = sizeof info;
  if (client < 0 || getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &taille) != 0)
    return maintenant;
  // Without data received yet, the time since the last data counts from the connection's start.
  return maintenant - std::chrono::milliseconds(info.tcpi_last_data_recv);
}

// When a connection may make room for a newer one (none: never, it has a whole request in
// hand): once silent for the wait a client is given (nothing received nor taken since `repos`),
// or once its request has been under way that long (a client that keeps sending without ever
// ending its request). The earlier of the two; the one whose time came first makes room first.
std::optional<Horloge::time_point> remplacable_des(const Connexion& c) {
  if (c.fermee || c.prete || c.a_examiner) return std::nullopt;
  // The reader peer is silent to the loop between its answers, which calls read on any thread:
  // closing it would cut an exchange under way.
  if (Lecteur_EstPair(c.socket) != 0) return std::nullopt;
  const auto attente = std::chrono::milliseconds(kBoucleAttenteClientMs);
  Horloge::time_point des = c.repos + attente;
  if (c.lecture.longueur > 0 && !c.en_sortie()) des = std::min(des, c.debut_requete + attente);
  return des;
}

// The connections the server holds, those marked for their close not counted.
std::size_t ouvertes(const Service& v) {
  return static_cast<std::size_t>(std::count_if(
      v.connexions.begin(), v.connexions.end(), [](const auto& c) { return !c->fermee; }));
}

// Whether a newer connection may be taken now: while the server holds fewer connections than
// it may, or one of them may make room. Otherwise the connection waits in the listening queue,
// and `reste_ms` says when one of them will (-1: not before one of them changes).
bool peut_accepter(const Service& v, Horloge::time_point maintenant, int* reste_ms) {
  *reste_ms = -1;
  if (maintenant < v.accepter_apres) {
    *reste_ms = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(v.accepter_apres - maintenant).count());
    return false;
  }
  if (ouvertes(v) < kBoucleConnexionsMax) return true;
  for (const auto& c : v.connexions) {
    const auto des = remplacable_des(*c);
    if (!des) continue;
    if (*des <= maintenant) return true;
    // Rounded up: woken before the end of the wait, the pass would only come back to it.
    const int ms =
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*des - maintenant).count());
    if (*reste_ms < 0 || ms < *reste_ms) *reste_ms = ms;
  }
  return false;
}

// Makes room for a newer connection when the server holds all it may: the connection that may
// make room since the longest (see remplacable_des) is closed. False when none may.
bool faire_place(Service& v, Horloge::time_point maintenant) {
  if (ouvertes(v) < kBoucleConnexionsMax) return true;
  Connexion* ancienne = nullptr;
  Horloge::time_point plus_tot{};
  for (const auto& c : v.connexions) {
    const auto des = remplacable_des(*c);
    if (des && *des <= maintenant && (ancienne == nullptr || *des < plus_tot)) {
      ancienne = c.get();
      plus_tot = *des;
    }
  }
  if (ancienne == nullptr) return false;
  Trace_Analyse("\nAlready connected and new connection= %d\n", ancienne->socket);
  abandonner_connexion(*ancienne);
  return true;
}

// A new connection. Nothing waits for its first bytes: those already there are received at once
// and traced with the accept in one trace call (one write to the analysis trace), before what
// the server says of its new client; the others are served when they come, like any
// later bytes. False when no connection was taken.
bool accepter(Service& v) {
  const ServeurBoucle& s = *v.serveur;
  const int ecoute = s.socket_ecoute();
  const int client = accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      Trace_Analyse("\n>>> Erreur accept = %s\n", std::strerror(errno));
      v.accepter_apres = Horloge::now() + kPauseAcceptation;
    }
    return false;
  }
  auto c = std::make_unique<Connexion>();
  c->socket = client;
  c->etat = s.creer_etat();
  if (c->etat == nullptr) {
    close(client);
    v.accepter_apres = Horloge::now() + kPauseAcceptation;
    return false;
  }
  std::array<char, kTailleMorceau + 1> morceau;  // filled up to the count received
  ssize_t n = recv(client, morceau.data(), kTailleMorceau, MSG_DONTWAIT);
  const int erreur = errno;
  if (n < 0 && !reception_en_attente(n, erreur)) n = 0;  // served as a close by the next pass
  std::string lignes;
  lignes.reserve(128);
  const auto nombre = [&lignes](long valeur) {
    char chiffres[24];
    lignes.append(chiffres, std::to_chars(chiffres, chiffres + sizeof chiffres, valeur).ptr);
  };
  lignes.append("\nReady to accept = ");
  nombre(ecoute);
  lignes.append("\nAccepted = ");
  nombre(client);
  lignes.append("\n");
  if (n > 0) {
    lignes.append("\nReady to read = ");
    nombre(client);
    lignes.append("\nRead ").append(s.nom).append(" (");
    nombre(static_cast<long>(n));
    lignes.append(")...\n");
  }
  // The web server's accept lines go to the trace with its answer's line, in one write (a page
  // served costs one trace write); that server writes them out itself before a request may read
  // a file or run a command, and they are out by the end of the pass. The TCP server's verbs
  // read files at once: its lines go now.
  if (std::strcmp(s.nom, "Web") == 0) {
    Trace_AnalyseDifferer(lignes.c_str());
  } else {
    Trace_Analyse("%s", lignes.c_str());
  }
  c->repos = n > 0 ? Horloge::now() : connexion_etablie(client);
  Connexion& nouvelle = *c;
  {
    const std::lock_guard<std::mutex> verrou(etat().verrou_connexions);
    v.connexions.push_back(std::move(c));
  }
  {
    EnMain m(s, nouvelle);
    s.definir_client(client);
    if (abandonnee(s, nouvelle)) return true;
  }
  if (n > 0) prendre_octets(s, nouvelle, morceau, n);
  return true;
}

// Takes a connection waiting on the server (making room when it holds all it may). One a pass:
// each pass's poll says whether another waits, so that no accept is ever tried for nothing, and
// a flood of connections never delays the requests in hand (each pass serves one).
void accepter_en_attente(Service& v) {
  const int ecoute = v.serveur->socket_ecoute();
  // The listening socket never blocks an accept, should the connection have gone meanwhile.
  if (v.ecoute_non_bloquante != ecoute) {
    const int drapeaux = fcntl(ecoute, F_GETFL);
    if (drapeaux >= 0 && fcntl(ecoute, F_SETFL, drapeaux | O_NONBLOCK) == 0)
      v.ecoute_non_bloquante = ecoute;
  }
  if (faire_place(v, Horloge::now())) accepter(v);
}

// The wait a client of the server is given to take some of its answer.
int delai_envoi(const ServeurBoucle& s) {
  const int ms = s.delai_envoi_ms != nullptr ? s.delai_envoi_ms() : kBoucleDelaiEnvoiMs;
  return ms > 0 ? ms : kBoucleDelaiEnvoiMs;
}

// The bytes the socket holds and has not sent yet (0 when unknown).
int non_envoyes(int socket) {
  int n = 0;
  if (ioctl(socket, SIOCOUTQNSD, &n) != 0) return 0;
  return n;
}

// A new deadline for the client to take some of its answer, from now.
void relancer_envoi(const ServeurBoucle& s, Connexion& c) {
  const Horloge::time_point maintenant = Horloge::now();
  c.repos = maintenant;
  c.echeance_envoi = maintenant + std::chrono::milliseconds(delai_envoi(s));
  c.en_route = non_envoyes(c.socket);
}

// The time left to the request a connection has under way, or to the answer it has not taken
// (-1: none); a connection past its deadline is dropped, unless the client took some of what
// the socket held meanwhile (it reads, however slowly).
int delai_connexion(const ServeurBoucle& s, Connexion& c) {
  if (c.fermee) return -1;
  if (c.envoi_en_cours()) {
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(c.echeance_envoi -
                                                                     Horloge::now());
    if (reste.count() > 0) return static_cast<int>(std::min<int64_t>(reste.count(), INT32_MAX));
    if (non_envoyes(c.socket) < c.en_route) {
      relancer_envoi(s, c);
      return delai_envoi(s);
    }
    Trace_Analyse("Client %s %d abandonne : reponse non lue dans le delai\n", s.nom, c.socket);
    shutdown(c.socket, SHUT_RDWR);
    abandonner_connexion(c);
    return -1;
  }
  if (s.delai_restant_ms == nullptr || c.prete || c.a_examiner || c.fermer_apres) return -1;
  EnMain m(s, c);
  const int reste = s.delai_restant_ms(c.socket);
  if (reste == 0 && abandonnee(s, c)) return -1;
  return reste;
}

// The client has taken its whole answer: what was to follow it runs, and a connection to close
// after it is closed (its end of stream leaving with the last bytes).
void fin_de_sortie(Connexion& c) {
  oublier_sortie(c);
  auto apres = std::move(c.apres_envoi);
  c.apres_envoi.clear();
  for (auto& f : apres) f();
  // Its close at the end of the pass sends the end of stream after the last bytes.
  if (c.fermer_apres) abandonner_connexion(c);
}

// Sends what the client's socket takes now of its answer; a client that took some has its
// deadline again. A client whose socket failed is dropped.
void envoyer_sortie(const ServeurBoucle& s, Connexion& c) {
  if (!c.envoi_en_cours()) {
    fin_de_sortie(c);
    return;
  }
  bool progres = false;
  while (c.envoi_en_cours()) {
    const ssize_t n = send(c.socket, c.sortie.data() + c.sortie_faite,
                           c.sortie.size() - c.sortie_faite, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      Trace_Analyse("\n>>> Erreur write = %s\n", std::strerror(errno));
      abandonner_connexion(c);
      return;
    }
    c.sortie_faite += static_cast<std::size_t>(n);
    progres = true;
  }
  if (!progres) return;
  relancer_envoi(s, c);
  if (!c.envoi_en_cours()) fin_de_sortie(c);
}

// Keeps the bytes of the client's next request at the start of its buffer, and the zero that
// ends them.
void garder_suite(Connexion& c, const std::string& suite) {
  Lecture& l = c.lecture;
  effacer_requete(l);
  if (suite.empty()) return;
  const char zero = '\0';
  if (Memoire_Ajouter(&l.tampon, &l.capacite, 0, suite.data(), suite.size()) == 0 ||
      Memoire_Ajouter(&l.tampon, &l.capacite, suite.size(), &zero, 1) == 0) {
    abandonner_connexion(c);
    return;
  }
  l.longueur = static_cast<int32_t>(suite.size());
  l.utilises = suite.size() + 1;
  c.debut_requete = Horloge::now();
  c.a_examiner = true;
}

// Hands the connection's whole request (the first `longueur` bytes of the `recu` received) to
// the server's handler, in the server's request buffer. Bytes past it, when the server takes
// requests one after another, are kept aside while the handler runs (a handler may build its
// answer in the buffer) and become the client's next request.
void traiter_requete(Service& v, Connexion& c) {
  const ServeurBoucle& s = *v.serveur;
  Lecture& l = c.lecture;
  Lecture& r = v.requete;
  c.prete = false;
  std::string suite;
  if (s.requetes_a_la_suite && c.recu > l.longueur && l.longueur > 0) {
    suite.assign(static_cast<const char*>(l.tampon) + l.longueur,
                 static_cast<std::size_t>(c.recu - l.longueur));
  }
  // The request goes to the server's buffer: the larger of the two blocks holds it, and the
  // server's buffer never shrinks.
  effacer_requete(r);
  const int32_t longueur = l.longueur;
  const uint64_t utilises = std::min(l.utilises, l.capacite);
  if (l.capacite >= r.capacite) {
    std::swap(l.tampon, r.tampon);
    std::swap(l.capacite, r.capacite);
  } else {
    std::memcpy(r.tampon, l.tampon, static_cast<std::size_t>(utilises));
    effacer_requete(l);
  }
  r.utilises = utilises;
  r.longueur = longueur;
  l.utilises = 0;
  l.longueur = 0;
  // Read at every request: kept while the profile engine's text stands still.
  thread_local Ini_CleSuivie journal_requetes(Ini_SectionParametres(), "Web_request", 2);
  bool abandon = false;
  {
    EnMain m(s, c);
    if (s.journaliser_tete != nullptr && journal_requetes.oui(0, Chemin_ProfilPrincipal())) {
      s.journaliser_tete(
          Boucle_TeteMasquee(static_cast<const char*>(r.tampon), r.longueur).c_str());
    }
    s.traiter(c.socket, static_cast<char*>(r.tampon), r.capacite, r.longueur);
    abandon = abandonnee(s, c);
  }
  effacer_requete(r);
  if (!abandon && !c.fermee) {
    garder_suite(c, suite);
    if (!c.a_examiner) {
      c.repos = Horloge::now();
      // An idle client keeps no buffer: a thousand of them cost nothing but their descriptors.
      liberer(l);
    }
    // Its answer all taken already, a connection to close after it closes now.
    if (c.fermer_apres && !c.envoi_en_cours()) fin_de_sortie(c);
  }
  // The next request may carry a card-holder code too: its copy goes.
  if (!suite.empty()) explicit_bzero(suite.data(), suite.size());
}

// The connection of the server whose request became whole first; null when none.
Connexion* premiere_prete(Service& v) {
  Connexion* premiere = nullptr;
  for (const auto& c : v.connexions) {
    if (c->prete && !c->fermee && !c->en_sortie() &&
        (premiere == nullptr || c->rang < premiere->rang))
      premiere = c.get();
  }
  return premiere;
}

void executer_commande_en_attente() {
  EtatBoucle& e = etat();
  vider(e.fd.reveil);
  int32_t code = 0;
  std::optional<std::string> parametre;
  {
    const std::lock_guard<std::mutex> verrou(e.verrou_attente);
    // A plain store of 0 dropped what was pending.
    if (CommandeEnAttente.load() == 0) e.codes.clear();
    if (!e.codes.empty()) {
      code = e.codes.front().code;
      parametre = std::move(e.codes.front().parametre);
      e.codes.pop_front();
    }
    CommandeEnAttente.store(e.codes.empty() ? 0 : e.codes.front().code);
  }
  if (code == 0) return;
  if (parametre) DefinirParametreCommande(0, parametre->c_str());
  Trace_Analyse("Code thread = %d\n", code);
  if (code > 0) {
    if (ExecutantCommande executant = e.executant.load()) executant(0, code);
  }
  TraiterMessagesPostes();
}

// What a descriptor of the pass's poll stands for: a listening socket (null connection), or a
// connection to read from or to send to, of a server.
struct Source {
  Service* service;
  Connexion* connexion;
};

// One pass: waits, then serves what is ready (see boucle.h).
void une_passe() {
  EtatBoucle& e = etat();
  int delai = CommandeEnAttente.load() != 0 ? 0 : -1;
  const auto plus_tot = [&delai](int reste) {
    if (reste >= 0 && (delai < 0 || reste < delai)) delai = reste;
  };
  // Kept from pass to pass: a pass allocates nothing once they have grown.
  static thread_local std::vector<pollfd> attente;
  static thread_local std::vector<Source> sources;
  attente.clear();
  sources.clear();
  attente.push_back(pollfd{e.fd.reveil, POLLIN, 0});
  attente.push_back(pollfd{e.fd.arret, POLLIN, 0});
  const Horloge::time_point maintenant = Horloge::now();
  for (Service* v : {&e.tcp, &e.web}) {
    if (!en_service(*v)) continue;
    for (const auto& c : v->connexions) plus_tot(delai_connexion(*v->serveur, *c));
    retirer_fermees(*v);
    int reste = -1;
    if (v->serveur->socket_ecoute() < 0) v->ecoute_non_bloquante = -1;
    if (v->serveur->socket_ecoute() >= 0 && peut_accepter(*v, maintenant, &reste)) {
      attente.push_back(pollfd{v->serveur->socket_ecoute(), POLLIN, 0});
      sources.push_back(Source{v, nullptr});
    }
    plus_tot(reste);
    for (const auto& c : v->connexions) {
      if (c->en_sortie()) {
        // Its answer goes as the client takes it; nothing more of it is read meanwhile.
        attente.push_back(pollfd{c->socket, POLLOUT, 0});
        sources.push_back(Source{v, c.get()});
        continue;
      }
      if (c->prete || c->a_examiner) {
        plus_tot(0);
        continue;
      }
      attente.push_back(pollfd{c->socket, POLLIN, 0});
      sources.push_back(Source{v, c.get()});
    }
  }
  if (poll(attente.data(), attente.size(), delai) < 0) {
    if (errno != EINTR) Trace_Analyse("\n>>> Erreur poll = %s\n", std::strerror(errno));
    return;
  }
  if (attente[1].revents != 0) return;
  // Every client's bytes and answers, then the new connections.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source& source = sources[i];
    Connexion* c = source.connexion;
    if (c == nullptr || attente[i + 2].revents == 0 || c->fermee) continue;
    if (attente[i + 2].events == POLLOUT)
      envoyer_sortie(*source.service->serveur, *c);
    else
      recevoir(*source.service->serveur, *c);
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].connexion == nullptr && attente[i + 2].revents != 0)
      accepter_en_attente(*sources[i].service);
  }
  for (Service* v : {&e.tcp, &e.web}) {
    if (!en_service(*v)) continue;
    // Indexed: a connection examined never adds one to the list.
    for (std::size_t i = 0; i < v->connexions.size(); ++i) {
      Connexion& c = *v->connexions[i];
      if (c.a_examiner && !c.fermee && !c.en_sortie()) examiner_suite(*v->serveur, c);
    }
  }
  // One request, the first whole one of the TCP server, else of the web server.
  bool servi = false;
  for (Service* v : {&e.tcp, &e.web}) {
    if (servi || !en_service(*v)) continue;
    if (Connexion* c = premiere_prete(*v)) {
      // The web server's held accept lines go out before a TCP verb may read the trace.
      if (v == &e.tcp) Trace_AnalyseVider();
      traiter_requete(*v, *c);
      servi = true;
    }
  }
  // Held trace lines never wait for the next pass.
  Trace_AnalyseVider();
  for (Service* v : {&e.tcp, &e.web})
    if (v->serveur != nullptr) retirer_fermees(*v);
  if (servi) return;
  if (attente[0].revents != 0 || CommandeEnAttente.load() != 0) executer_commande_en_attente();
}

// The connection of the loop on `socket` (null: none): the one in hand first, as an answer
// almost always goes to it.
Connexion* connexion_de(int socket) {
  EtatBoucle& e = etat();
  if (socket < 0) return nullptr;
  if (e.en_main != nullptr && e.en_main->socket == socket) return e.en_main;
  for (Service* v : {&e.tcp, &e.web})
    for (const auto& c : v->connexions)
      if (c->socket == socket && !c->fermee) return c.get();
  return nullptr;
}

Service* service_de(const Connexion* c) {
  EtatBoucle& e = etat();
  for (Service* v : {&e.tcp, &e.web})
    for (const auto& x : v->connexions)
      if (x.get() == c) return v;
  return nullptr;
}

void poser_commande(int32_t code, std::optional<std::string> parametre) {
  EtatBoucle& e = etat();
  {
    const std::lock_guard<std::mutex> verrou(e.verrou_attente);
    // A plain store of 0 dropped what was pending.
    if (CommandeEnAttente.load() == 0) e.codes.clear();
    if (code == 0) return;
    if (e.codes.size() >= kBoucleCodesEnAttente) {
      Trace_Analyse("Code %d ignore : %zu codes en attente\n", code, e.codes.size());
      return;
    }
    e.codes.push_back(CodeEnAttente{code, std::move(parametre)});
    CommandeEnAttente.store(e.codes.front().code);
  }
  signaler(e.fd.reveil);
}

// Closes every connection of the server (the loop stops).
void fermer_tout(Service& v) {
  if (v.serveur == nullptr) return;
  for (auto& c : v.connexions) c->fermee = true;
  retirer_fermees(v);
}

}  // namespace

void DefinirCommandeEnAttente(int32_t code) { poser_commande(code, std::nullopt); }

void DefinirCommandeEnAttente(int32_t code, const std::string& parametre) {
  poser_commande(code, parametre);
}

EnvoiBoucle Boucle_Envoyer(int socket, std::initializer_list<std::string_view> morceaux,
                           bool fin_suit, std::function<void()> apres) {
  if (!t_fil_de_boucle) return EnvoiBoucle::hors_boucle;
  Connexion* c = connexion_de(socket);
  if (c == nullptr) return EnvoiBoucle::hors_boucle;
  if (c->fermee) return EnvoiBoucle::echec;
  std::array<iovec, 8> v{};
  std::size_t n = 0;
  for (std::string_view m : morceaux) {
    if (!m.empty() && n < v.size()) v[n++] = iovec{const_cast<char*>(m.data()), m.size()};
  }
  std::size_t i = 0;
  // Nothing held before them: as much as the socket takes goes at once, in one call mostly.
  while (!c->envoi_en_cours() && i < n) {
    msghdr h{};
    h.msg_iov = &v[i];
    h.msg_iovlen = n - i;
    const ssize_t envoye =
        sendmsg(socket, &h, MSG_NOSIGNAL | MSG_DONTWAIT | (fin_suit ? MSG_MORE : 0));
    if (envoye < 0 && errno == EINTR) continue;
    if (envoye < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (envoye <= 0) {
      Trace_Analyse("Error : error sending response to client.\n");
      abandonner_connexion(*c);
      return EnvoiBoucle::echec;
    }
    auto reste = static_cast<std::size_t>(envoye);
    while (i < n && reste >= v[i].iov_len) reste -= v[i++].iov_len;
    if (i < n) {
      v[i].iov_base = static_cast<char*>(v[i].iov_base) + reste;
      v[i].iov_len -= reste;
    }
  }
  if (i == n && !c->envoi_en_cours()) {
    if (apres) apres();
    return EnvoiBoucle::envoye;
  }
  // The rest is kept, within the bytes all the connections may hold together.
  std::size_t reste = 0;
  for (std::size_t j = i; j < n; ++j) reste += v[j].iov_len;
  const uint64_t avant = c->sortie.capacity();
  const uint64_t apres_ajout = std::max<uint64_t>(avant, c->sortie.size() + reste);
  if (octets_tenus() - avant + apres_ajout > etat().octets_tenus_max) {
    Trace_Analyse("Reponse abandonnee : memoire insuffisante (%zu octets)\n", reste);
    shutdown(socket, SHUT_RDWR);
    abandonner_connexion(*c);
    return EnvoiBoucle::echec;
  }
  if (!c->envoi_en_cours()) {
    oublier_sortie(*c);
    const Service* service = service_de(c);
    c->echeance_envoi =
        Horloge::now() +
        std::chrono::milliseconds(service != nullptr ? delai_envoi(*service->serveur)
                                                     : kBoucleDelaiEnvoiMs);
    c->en_route = non_envoyes(socket);
  }
  c->sortie.reserve(c->sortie.size() + reste);
  for (std::size_t j = i; j < n; ++j)
    c->sortie.append(static_cast<const char*>(v[j].iov_base), v[j].iov_len);
  if (apres) c->apres_envoi.push_back(std::move(apres));
  return EnvoiBoucle::garde;
}

bool Boucle_FermerApresEnvoi(int socket) {
  if (!t_fil_de_boucle) return false;
  Connexion* c = connexion_de(socket);
  if (c == nullptr) return false;
  c->fermer_apres = true;
  c->prete = false;
  return true;
}

ExecutantCommande Boucle_DefinirExecutant(ExecutantCommande executant) {
  return etat().executant.exchange(executant);
}

void Boucle_DefinirOctetsTenusMaxPourTests(uint64_t octets) {
  etat().octets_tenus_max = octets == 0 ? kBoucleOctetsTenusMax : octets;
}

void Boucle_DefinirServeurs(const ServeurBoucle* tcp, const ServeurBoucle* web) {
  etat().tcp.serveur = tcp;
  etat().web.serveur = web;
}

void BoucleCommandes() {
  EtatBoucle& e = etat();
  t_fil_de_boucle = true;
  std::printf("Thread begins...\n");
  std::fflush(stdout);
  const uint32_t kilo = GetPrivateProfileInt(Ini_SectionParametres(), "Serveur_taille",
                                             kServeurTailleParDefautKo, Chemin_ProfilPrincipal());
  for (Service* v : {&e.tcp, &e.web}) {
    Lecture& l = v->requete;
    l.capacite = static_cast<uint64_t>(kilo) * 1024;
    l.tampon = l.capacite == 0 ? nullptr : std::malloc(l.capacite);
    if (l.tampon == nullptr) l.capacite = 0;  // the first request gets a block of its own size
    l.longueur = 0;
    l.utilises = 0;
    v->accepter_apres = {};
    v->ecoute_non_bloquante = -1;
  }
  while (!e.arret_demande.load()) une_passe();
  for (Service* v : {&e.tcp, &e.web}) {
    fermer_tout(*v);
    liberer(v->requete);
  }
  t_fil_de_boucle = false;
}

int32_t LaunchThread() {
  EtatBoucle& e = etat();
  std::lock_guard<std::mutex> garde(e.verrou_thread);
  if (e.thread.joinable()) return 1;
  e.arret_demande.store(false);
  vider(e.fd.arret);
  try {
    e.thread = std::thread(BoucleCommandes);
  } catch (const std::system_error& erreur) {
    Trace_Analyse("LaunchThread : %s\n", erreur.what());
    return 0;
  }
  return 1;
}

void ArreterBoucle() {
  EtatBoucle& e = etat();
  std::lock_guard<std::mutex> garde(e.verrou_thread);
  if (!e.thread.joinable()) return;
  e.arret_demande.store(true);
  signaler(e.fd.arret);
  e.thread.join();
  vider(e.fd.arret);
}

bool Boucle_EnCours() {
  EtatBoucle& e = etat();
  std::lock_guard<std::mutex> garde(e.verrou_thread);
  return e.thread.joinable();
}

std::vector<int> Boucle_Clients(const ServeurBoucle* serveur) {
  EtatBoucle& e = etat();
  std::vector<int> sockets;
  const std::lock_guard<std::mutex> verrou(e.verrou_connexions);
  for (const Service* v : {&e.tcp, &e.web}) {
    if (serveur == nullptr || v->serveur != serveur) continue;
    for (const auto& c : v->connexions)
      if (!c->fermee) sockets.push_back(c->socket);
  }
  return sockets;
}

std::string Boucle_TeteMasquee(const char* requete, int32_t longueur) {
  std::string_view texte(requete, longueur < 0 ? 0 : static_cast<std::size_t>(longueur));
  if (const std::size_t fin = texte.find("\r\n\r\n"); fin != std::string_view::npos)
    texte = texte.substr(0, fin);
  std::string tete(texte);
  const std::size_t fin_ligne = std::min(tete.find("\r\n"), tete.size());
  const std::size_t question = tete.find('?');
  if (question != std::string::npos && question < fin_ligne) {
    // The query runs to the blank before the protocol, or to the end of the request line.
    std::size_t fin_requete = tete.rfind(' ', fin_ligne);
    if (fin_requete == std::string::npos || fin_requete < question) fin_requete = fin_ligne;
    tete.replace(question + 1, fin_requete - question - 1, "****");
  }
  return tete;
}
