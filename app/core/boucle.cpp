#include "boucle.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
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
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "definition_commande.h"
#include "messages_postes.h"
#include "profils.h"
#include "serveur_commun.h"
#include "traces.h"

std::atomic<int32_t> CommandeEnAttente{0};

namespace {

using Horloge = std::chrono::steady_clock;

constexpr std::size_t kTailleMorceau = 4096;
constexpr int32_t kServeurTailleParDefautKo = 512;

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

// What one server's client has sent of its request so far. Each server reads into a buffer of
// its own, so that a client that sends slowly never holds the other server's requests: the loop
// takes each client's bytes as they come, one receive per pass, and hands a request to its
// handler only once it is whole.
struct Lecture {
  void* tampon = nullptr;
  uint64_t capacite = 0;
  int32_t longueur = 0;
  // Bytes of the buffer the request in hand has filled (its terminating zero counted).
  uint64_t utilises = 0;
  // The bytes in the buffer are the start of a request the client sent after the one just
  // handled, not yet put to the end test: the next pass takes them without a receive.
  bool a_examiner = false;
  // The client's last sign of life: its connection, its last bytes received, the end of its
  // last request's handling.
  Horloge::time_point repos{};
};

struct EtatBoucle {
  Descripteurs fd;
  std::atomic<ExecutantCommande> executant{nullptr};
  std::atomic<bool> arret_demande{false};
  // The parameter stored with the pending code, if any: set and taken with the code under
  // this lock, so that a code never runs with the parameter of another.
  std::mutex verrou_attente;
  std::optional<std::string> parametre_en_attente;
  const ServeurBoucle* tcp = nullptr;
  const ServeurBoucle* web = nullptr;
  std::mutex verrou_thread;
  std::thread thread;
  // The request buffers of the two servers, kept for the thread's life.
  Lecture lecture_tcp;
  Lecture lecture_web;
};

EtatBoucle& etat() {
  static EtatBoucle e;
  return e;
}

Lecture& lecture(const ServeurBoucle& s) {
  return &s == etat().tcp ? etat().lecture_tcp : etat().lecture_web;
}

void signaler(int fd) {
  const uint64_t un = 1;
  // A full counter (never in practice) still leaves the descriptor readable.
  [[maybe_unused]] ssize_t n = write(fd, &un, sizeof un);
}

void vider(int fd) {
  uint64_t compte;
  [[maybe_unused]] ssize_t n = read(fd, &compte, sizeof compte);
}

bool serveur_en_service(const ServeurBoucle* s) { return s != nullptr && s->actif() != 0; }

// A request may carry a card-holder code: once handled (or given up), the bytes it filled are
// zeroed, so that the reused buffer never keeps it until a later request overwrites it.
void effacer_requete(Lecture& l) {
  if (l.tampon != nullptr && l.utilises > 0)
    explicit_bzero(l.tampon, static_cast<std::size_t>(std::min(l.utilises, l.capacite)));
  l.utilises = 0;
  l.longueur = 0;
}

void fermer_client(const ServeurBoucle& s, int client) {
  close(client);
  s.definir_client(-1);
  Lecture& l = lecture(s);
  effacer_requete(l);
  l.a_examiner = false;
}

// Closes the client when its server has dropped it; true then.
bool fermer_si_abandonne(const ServeurBoucle& s, int client) {
  if (s.client_abandonne == nullptr || !s.client_abandonne()) return false;
  fermer_client(s, client);
  return true;
}

// Puts back at the start of the buffer the bytes of the client's next request, and the zero
// that ends them; whatever the handled request filled past them is zeroed.
void garder_suite(Lecture& l, const std::string& suite) {
  effacer_requete(l);
  if (suite.empty() || l.tampon == nullptr || suite.size() + 1 > l.capacite) return;
  std::memcpy(l.tampon, suite.data(), suite.size());
  static_cast<char*>(l.tampon)[suite.size()] = '\0';
  l.longueur = static_cast<int32_t>(suite.size());
  l.utilises = suite.size() + 1;
  l.a_examiner = true;
}

// Hands the whole request (the first `l.longueur` bytes of the `recu` received) to the server's
// handler. Bytes past it, when the server takes requests one after another, are kept aside while
// the handler runs (a handler may build its answer in the buffer) and become the client's next
// request.
void traiter_requete(const ServeurBoucle& s, int client, int32_t recu) {
  Lecture& l = lecture(s);
  std::string suite;
  if (s.requetes_a_la_suite && recu > l.longueur && l.longueur > 0) {
    suite.assign(static_cast<const char*>(l.tampon) + l.longueur,
                 static_cast<std::size_t>(recu - l.longueur));
  }
  // Read at every request: kept while the profile engine's text stands still.
  thread_local Ini_CleSuivie journal_requetes(Ini_SectionParametres(), "Web_request", 2);
  if (s.journaliser_tete != nullptr && journal_requetes.oui(0, Chemin_ProfilPrincipal())) {
    s.journaliser_tete(Boucle_TeteMasquee(static_cast<const char*>(l.tampon), l.longueur).c_str());
  }
  s.traiter(client, static_cast<char*>(l.tampon), l.capacite, l.longueur);
  if (!fermer_si_abandonne(s, client)) {
    garder_suite(l, suite);
    if (!l.a_examiner) l.repos = Horloge::now();
  }
  // The next request may carry a card-holder code too: its copy goes.
  if (!suite.empty()) explicit_bzero(suite.data(), suite.size());
}

// Puts the bytes in the buffer to the server's end test: the request is handled once whole.
// `recu`: the bytes received, before the end test cuts the length to its request.
void examiner(const ServeurBoucle& s, int client) {
  Lecture& l = lecture(s);
  const int32_t recu = l.longueur;
  if (s.requete_complete(client, static_cast<char*>(l.tampon), &l.longueur)) {
    traiter_requete(s, client, recu);
    return;
  }
  fermer_si_abandonne(s, client);
}

// The next request a client sent with the previous one, once that one was answered: put to the
// end test without waiting for a receive (its bytes may all be there already).
void examiner_suite(const ServeurBoucle& s) {
  Lecture& l = lecture(s);
  l.a_examiner = false;
  const int client = s.client();
  if (client < 0) {
    effacer_requete(l);
    return;
  }
  examiner(s, client);
}

// Appends the `n` bytes received (n > 0) to the client's request; the request is handled once
// the server's end test holds.
void prendre_octets(const ServeurBoucle& s, int client, std::array<char, kTailleMorceau + 1>& morceau,
                    ssize_t n) {
  Lecture& l = lecture(s);
  morceau[static_cast<std::size_t>(n)] = '\0';
  // The terminating zero is stored after the bytes (and not counted), so that the end tests
  // may read the request as a text.
  if (static_cast<int64_t>(l.longueur) + n >= INT32_MAX ||
      Memoire_Ajouter(&l.tampon, &l.capacite, static_cast<uint64_t>(l.longueur), morceau.data(),
                      static_cast<uint64_t>(n) + 1) == 0) {
    Trace_Analyse("Requete %s abandonnee : memoire insuffisante (%d octets)\n", s.nom,
                  l.longueur);
    fermer_client(s, client);
    return;
  }
  l.utilises =
      std::max(l.utilises, static_cast<uint64_t>(l.longueur) + static_cast<uint64_t>(n) + 1);
  l.longueur += static_cast<int32_t>(n);
  examiner(s, client);
}

bool reception_en_attente(ssize_t n, int erreur) {
  return n < 0 && (erreur == EINTR || erreur == EAGAIN || erreur == EWOULDBLOCK);
}

// The client has bytes (or has closed): one receive of at most 4 096 bytes, appended to its
// request. Never waits: a client that has sent part of its request is served again when its
// next bytes come.
void servir_client(const ServeurBoucle& s) {
  const int client = s.client();
  std::array<char, kTailleMorceau + 1> morceau;  // filled up to the count received
  // The first receive of a request is announced; the line goes to the trace with the next one
  // (each trace call opens, writes and closes the file), in the same order.
  const bool premier = lecture(s).longueur == 0;
  const ssize_t n = recv(client, morceau.data(), kTailleMorceau, MSG_DONTWAIT);
  const int erreur = errno;
  if (n <= 0 && premier) Trace_Analyse("\nReady to read = %d\n", client);
  if (reception_en_attente(n, erreur)) return;
  if (n <= 0) {
    if (n < 0) Trace_Analyse("Erreur recv (%d) : %s\n", client, std::strerror(erreur));
    fermer_client(s, client);
    return;
  }
  lecture(s).repos = Horloge::now();
  // The count only: a request may carry a card-holder code, which never reaches a trace. One
  // line a request, at its first receive: a file of megabytes comes in thousands of receives.
  if (premier)
    Trace_Analyse("\nReady to read = %d\nRead %s (%d)...\n", client, s.nom, static_cast<int>(n));
  prendre_octets(s, client, morceau, n);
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

// A new connection, taken once the older client may be replaced (see peut_accepter), which
// it then replaces. Nothing waits for its first bytes:
// those already there are received at once and traced with the accept in one trace call (each
// call opens, writes and closes the file), before what the server says of its new client; the
// others are served when they come, like any later bytes.
void accepter(const ServeurBoucle& s) {
  if (const int ancien = s.client(); ancien >= 0) {
    Trace_Analyse("\nAlready connected and new connection= %d\n", ancien);
    fermer_client(s, ancien);
  }
  const int ecoute = s.socket_ecoute();
  const int client = accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
  std::array<char, kTailleMorceau + 1> morceau;  // filled up to the count received
  ssize_t n = -1;
  if (client >= 0) {
    n = recv(client, morceau.data(), kTailleMorceau, MSG_DONTWAIT);
    const int erreur = errno;
    if (n < 0 && !reception_en_attente(n, erreur)) n = 0;  // served as a close by the next pass
  }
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
  Trace_Analyse("%s", lignes.c_str());
  Lecture& l = lecture(s);
  effacer_requete(l);
  l.a_examiner = false;
  l.repos = n > 0 ? Horloge::now() : connexion_etablie(client);
  s.definir_client(client);
  if (client < 0 || fermer_si_abandonne(s, client)) return;
  if (n > 0) prendre_octets(s, client, morceau, n);
}

// The time left to the current client's request (-1: none under way); a client past its
// deadline is dropped and closed here.
int delai_client(const ServeurBoucle* s) {
  if (!serveur_en_service(s) || s->delai_restant_ms == nullptr) return -1;
  const int client = s->client();
  if (client < 0) return -1;
  const int reste = s->delai_restant_ms(client);
  if (reste == 0 && fermer_si_abandonne(*s, client)) return -1;
  return reste;
}

// Whether a newer connection may be taken now: with no client, or a client silent for the wait
// it is given (nothing received since its connection, its last bytes or its last answer) and
// with no request of its own in hand. Otherwise the connection waits in the listening queue, and
// `reste_ms` says when the client's silence will have lasted that wait (-1: not before the next
// request in hand is handled).
bool peut_accepter(const ServeurBoucle& s, Horloge::time_point maintenant, int* reste_ms) {
  *reste_ms = -1;
  if (s.client() < 0) return true;
  const Lecture& l = lecture(s);
  if (l.a_examiner) return false;
  const auto attente = std::chrono::milliseconds(kBoucleAttenteClientMs) - (maintenant - l.repos);
  if (attente <= Horloge::duration::zero()) return true;
  // Rounded up: woken before the end of the wait, the pass would only come back to it.
  *reste_ms = static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(attente).count());
  return false;
}

// The client's bytes (or its end) have come. When they come after the client was silent for the
// wait while a newer connection waits, the client had given up its turn: the newer connection
// replaces it, whatever it just sent. Otherwise they are received.
void servir_ou_remplacer(const ServeurBoucle& s) {
  const Lecture& l = lecture(s);
  if (!l.a_examiner &&
      Horloge::now() - l.repos >= std::chrono::milliseconds(kBoucleAttenteClientMs) &&
      thelvane::serveur::connexion_en_attente(s.socket_ecoute())) {
    return accepter(s);
  }
  servir_client(s);
}

void executer_commande_en_attente() {
  EtatBoucle& e = etat();
  vider(e.fd.reveil);
  int32_t code = 0;
  std::optional<std::string> parametre;
  {
    const std::lock_guard<std::mutex> verrou(e.verrou_attente);
    code = CommandeEnAttente.exchange(0);
    parametre = std::exchange(e.parametre_en_attente, std::nullopt);
  }
  if (code == 0) return;
  if (parametre) DefinirParametreCommande(0, parametre->c_str());
  Trace_Analyse("Code thread = %d\n", code);
  if (code > 0) {
    if (ExecutantCommande executant = e.executant.load()) executant(0, code);
  }
  TraiterMessagesPostes();
}

// One pass: waits, then serves the first thing ready in the order of priority.
void une_passe() {
  EtatBoucle& e = etat();
  enum Source { kReveil, kArret, kClientTcp, kEcouteTcp, kClientWeb, kEcouteWeb, kNombre };
  std::array<pollfd, kNombre> attente{};
  for (pollfd& p : attente) p = pollfd{-1, POLLIN, 0};  // poll() skips negative descriptors
  attente[kReveil].fd = e.fd.reveil;
  attente[kArret].fd = e.fd.arret;
  int delai = CommandeEnAttente.load() != 0 ? 0 : -1;
  for (const ServeurBoucle* s : {e.tcp, e.web}) {
    const int reste = delai_client(s);
    if (reste >= 0 && (delai < 0 || reste < delai)) delai = reste;
  }
  const bool tcp = serveur_en_service(e.tcp);
  const bool web = serveur_en_service(e.web);
  const Horloge::time_point maintenant = Horloge::now();
  // Each server's client, and its listening socket while a newer connection may be taken.
  const auto surveiller = [&](const ServeurBoucle& s, Source client, Source ecoute) {
    attente[client].fd = s.client();
    int reste = -1;
    if (peut_accepter(s, maintenant, &reste)) attente[ecoute].fd = s.socket_ecoute();
    if (lecture(s).a_examiner) reste = 0;
    if (reste >= 0 && (delai < 0 || reste < delai)) delai = reste;
  };
  if (tcp) surveiller(*e.tcp, kClientTcp, kEcouteTcp);
  if (web) surveiller(*e.web, kClientWeb, kEcouteWeb);
  if (poll(attente.data(), attente.size(), delai) < 0) {
    if (errno != EINTR) Trace_Analyse("\n>>> Erreur poll = %s\n", std::strerror(errno));
    return;
  }
  auto pret = [&](Source s) { return attente[s].fd >= 0 && attente[s].revents != 0; };
  if (pret(kArret)) return;
  if (tcp && lecture(*e.tcp).a_examiner) return examiner_suite(*e.tcp);
  if (pret(kClientTcp)) return servir_ou_remplacer(*e.tcp);
  if (pret(kEcouteTcp)) return accepter(*e.tcp);
  if (web && lecture(*e.web).a_examiner) return examiner_suite(*e.web);
  if (pret(kClientWeb)) return servir_ou_remplacer(*e.web);
  if (pret(kEcouteWeb)) return accepter(*e.web);
  if (pret(kReveil) || CommandeEnAttente.load() != 0) executer_commande_en_attente();
}

void poser_commande(int32_t code, std::optional<std::string> parametre) {
  EtatBoucle& e = etat();
  {
    const std::lock_guard<std::mutex> verrou(e.verrou_attente);
    e.parametre_en_attente = std::move(parametre);
    CommandeEnAttente.store(code);
  }
  signaler(e.fd.reveil);
}

}  // namespace

void DefinirCommandeEnAttente(int32_t code) { poser_commande(code, std::nullopt); }

void DefinirCommandeEnAttente(int32_t code, const std::string& parametre) {
  poser_commande(code, parametre);
}

ExecutantCommande Boucle_DefinirExecutant(ExecutantCommande executant) {
  return etat().executant.exchange(executant);
}

void Boucle_DefinirServeurs(const ServeurBoucle* tcp, const ServeurBoucle* web) {
  etat().tcp = tcp;
  etat().web = web;
}

void BoucleCommandes() {
  EtatBoucle& e = etat();
  std::printf("Thread begins...\n");
  std::fflush(stdout);
  const uint32_t kilo = GetPrivateProfileInt(Ini_SectionParametres(), "Serveur_taille",
                                             kServeurTailleParDefautKo, Chemin_ProfilPrincipal());
  for (Lecture* l : {&e.lecture_tcp, &e.lecture_web}) {
    l->capacite = static_cast<uint64_t>(kilo) * 1024;
    l->tampon = l->capacite == 0 ? nullptr : std::malloc(l->capacite);
    if (l->tampon == nullptr) l->capacite = 0;  // the first request gets a block of its own size
    l->longueur = 0;
    l->utilises = 0;
    l->a_examiner = false;
  }
  while (!e.arret_demande.load()) une_passe();
  for (Lecture* l : {&e.lecture_tcp, &e.lecture_web}) {
    effacer_requete(*l);
    std::free(l->tampon);
    l->tampon = nullptr;
    l->capacite = 0;
  }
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
