#pragma once
// What the TCP command server and the web server do alike with one client: the listening
// address and the allow-list of peers read from the profile, the deadline and the size cap of
// one request, and the drop of a client by shutdown.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::serveur {

// The whole time a request may take from its first byte, head and body together, whatever its
// rate (after nginx's client_body_timeout with limit_conn and Apache's mod_reqtimeout: each part
// of a request has a whole bound): far more than any request of the verbs takes on the loopback
// or a local network (256 MB at 5 MB/s), and a client trickling bytes frees its place.
inline constexpr int64_t kDelaiRequeteMaxMs = 60000;
// The bytes a request's head may hold before it has ended (request line and headers).
inline constexpr uint64_t kTailleTeteMax = 64 * 1024;

// What a server knows of the request of one client: its deadlines and whether the client was
// dropped. Each connection the worker loop holds has its own (the loop swaps it in while it
// hands the server that connection, see boucle.h).
struct EtatClient {
  // The request being read: its deadline (echeance) is the earliest of: `delai_ms` after its
  // latest bytes (a silent client); for a server whose requests have a head (HTTP), while the
  // head is incomplete, kDelaiTete plus a second for every kDebitMinimal bytes received, at most
  // kDelaiTeteMax, after the request's first bytes (a client dribbling its headers); once the
  // head is whole (or from the first bytes, for a request without a head), kDelaiCorps plus a
  // second for every kDebitMinimal bytes received since (a body, or a command, that crawls).
  // `delai_ms` caps the first two allowances, so that a shorter deadline setting shortens them.
  // Whatever its rate, a request is whole within `delai_total_ms` (kDelaiRequeteMaxMs) of its
  // first bytes: a client that keeps sending just fast enough never holds its place for ever.
  bool requete_en_cours = false;
  std::chrono::steady_clock::time_point debut{};        // the request's first bytes
  std::chrono::steady_clock::time_point debut_suite{};  // its head whole (or its first bytes)
  bool tete_recue = false;
  uint64_t octets_tete = 0;  // bytes of the request up to the end of its head
  // The client was dropped: what it had already sent is never handled.
  bool abandonne = false;
  std::chrono::steady_clock::time_point echeance{};
};

// Limits of one request and the peer filter of a server, with the state of its current client.
struct LimitesRequete : EtatClient {
  LimitesRequete(int delai, uint64_t taille, bool tete = false)
      : delai_ms(delai), taille_max(taille), avec_tete(tete) {}

  int delai_ms;
  uint64_t taille_max;
  bool avec_tete;  // the server's requests have a head (HTTP): see the deadlines above
  int delai_total_ms = static_cast<int>(kDelaiRequeteMaxMs);
  // Peer filter, when the server listens on another address than the loopback.
  bool filtrer_pairs = false;
  std::vector<in_addr_t> pairs;
  // The listening socket carries the send deadline, which its accepted clients inherit.
  bool delai_envoi_ecoute = false;
};

// The bounds of a client that sends too slowly, after Apache's mod_reqtimeout defaults
// (header=20-40,MinRate=500 body=20,MinRate=500): a head within 20 s of the request's first
// bytes, a second more for every 500 bytes received, 40 s at most; a body (or a request without
// a head) within 20 s, a second more for every 500 bytes received.
inline constexpr std::chrono::milliseconds kDelaiTete{20000};
inline constexpr std::chrono::milliseconds kDelaiTeteMax{40000};
inline constexpr std::chrono::milliseconds kDelaiCorps{20000};
inline constexpr uint64_t kDebitMinimal = 500;  // bytes a second

// The keys of one server's settings in section "Paramètres" of the profile, with their defaults.
struct ClesServeur {
  const char* marche;         // "O" turns the server on (default off)
  const char* port;
  int32_t port_defaut;
  const char* adresse;        // the listening address (default the loopback)
  const char* clients;        // the peers allowed when another address is named
  const char* delai;          // the request deadline, seconds
  int32_t delai_defaut_s;
  const char* taille_ko;      // the size cap, kilobytes; null: always `taille_defaut`
  uint64_t taille_defaut;     // bytes
};

// Where a server that is on listens.
struct Ecoute {
  std::string adresse;  // numeric IPv4; empty: the loopback
  int port;
  // Not empty when the address setting cannot be used (the server then does not listen): the
  // text that the start-up reports.
  std::string erreur;
};

// The listening address of a setting: empty (the loopback), a numeric IPv4 address or a host
// name, optionally followed by ":<port>" (the form the service description also reads). A host
// name is resolved to its first IPv4 address. Nothing when the value cannot be used: `erreur`
// then says why.
std::optional<std::string> resoudre_adresse(const std::string& valeur, std::string* erreur);

// Reads a server's settings from "Paramètres" of `profil`. Nothing when the server is off.
// Otherwise its address (resolved; `erreur` set when unusable) and port, and `limites` set from
// them:
//   - when an address is given and is not the loopback, peers are filtered by the addresses of
//     the clients key, separated by ";", ",", spaces or tabs (the unreadable ones ignored);
//   - the deadline in milliseconds, the default when the key is missing or not positive;
//   - the size cap, the default when the key is missing or 0.
std::optional<Ecoute> lire_reglages(LimitesRequete& limites, const ClesServeur& cles,
                                    const char* profil);

// Opens the listening socket of a server that is on; -1 when it cannot listen. An unusable
// address or a failed listen is never silent: it goes to the analysis trace and to the start-up
// report on the standard output, named by `serveur`.
int ouvrir_ecoute(const Ecoute& ecoute, const char* serveur);

// FOR TESTS: the deadline and size cap a test gives; every peer is served.
void limites_pour_tests(LimitesRequete& limites, int delai_ms, uint64_t taille_max);

// True when a connection waits in the queue of the listening socket `ecoute` (-1: none).
bool connexion_en_attente(int ecoute);

// True when the peer of `socket` may be served (always when the peers are not filtered).
bool pair_autorise(const LimitesRequete& limites, int socket);

// A dropped client is shut down here, never closed: the loop, which owns the descriptor, closes
// it as soon as it sees the drop (client_abandonne) and forgets the client; bytes it had already
// sent are never handled. `serveur` names it in the trace.
void abandonner(LimitesRequete& limites, const char* serveur, int client, const char* raison);

// True once the current client was dropped: the loop closes its descriptor at once, so that a
// peer that goes on sending never holds it.
inline bool client_abandonne(const LimitesRequete& limites) { return limites.abandonne; }

// Runs the handler of one request as the boundary of that request: whatever it throws ends that
// request only. The peer then gets `reponse_erreur` and is dropped; the process and the server
// go on. False when the handler threw.
bool traiter_protege(LimitesRequete& limites, const char* serveur, int client,
                     std::string_view reponse_erreur, const std::function<void()>& traiter);

// Puts the send deadline on the listening socket (-1: none), where every client it accepts
// finds it already set: nouveau_client then has nothing to set on each client.
void delai_envoi_sur_ecoute(LimitesRequete& limites, int ecoute);

// The loop's new current client (or none, -1): no request under way, an answer that the peer
// never reads bounded by the deadline, and a peer that is not allowed dropped at once.
void nouveau_client(LimitesRequete& limites, const char* serveur, int socket);

// The end test of the loop with the size cap of one request: true when `complete` says the bytes
// received make a whole request; the request's deadlines (see LimitesRequete) start with its
// first bytes. It never waits: the loop comes back with the client's next bytes. A request over
// the cap (`taille_max` when the server knows a lower one for this request, else the server's),
// or whose head passes kTailleTeteMax before it ends, drops the client; a dropped client's
// bytes never make a request.
bool requete_complete(LimitesRequete& limites, const char* serveur, int client,
                      const int32_t* longueur, const std::function<bool()>& complete,
                      uint64_t taille_max = UINT64_MAX);

// For a server whose requests have a head: the head of the request under way is whole, its
// first `octets` bytes; from then on its body must flow at kDebitMinimal bytes a second.
void tete_recue(LimitesRequete& limites, uint64_t octets);

// The milliseconds left before the deadline of the request under way (-1: none); a request
// whose deadline has passed drops the client and gives 0.
int delai_restant_ms(LimitesRequete& limites, const char* serveur, int client);

// True for the name of a secret (a setting stored scrambled, a password in any form, a key:
// ecriture_profil_pair.h says which): neither server ever returns such a key's value to a peer,
// which is answered as for a missing key.
bool cle_brouillee(std::string_view cle);

// True for a profile file (".ini", ".par", any case).
bool fichier_profil(std::string_view chemin);

// A profile file's text without the lines of its secrets (cle_brouillee): a peer reading the
// whole file never gets them.
std::string sans_cles_brouillees(std::string_view contenu);

// True for a file that no verb may move, delete or replace, whatever folder names it: the main
// profile, the practice's settings files (fichier_de_la_pratique), the bundle and what it holds,
// the dialog markers ("thelvaneshow", "thelvanehide") and the lock files ("Lock",
// "Lock_<name>"). Links are resolved first.
bool fichier_protege(const std::string& chemin);

// The path of a file a request names in `dossier`, with `nom` a bare name: none when the name
// is not bare or the file, its links resolved, would lie outside the folder.
std::optional<std::string> chemin_confine(const std::string& dossier, std::string_view nom);

// True when the file `chemin`, its links resolved, stays in its own folder (for a bare name
// joined to its folder): a link leading out is refused as ".." is.
bool reste_dans_son_dossier(const std::string& chemin);

}  // namespace thelvane::serveur
