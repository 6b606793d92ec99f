#pragma once
// What the parts of the web server share: its one process-wide state, the settings switches,
// the texts of a request, the sending of answers and the parameters of a URL verb. The parts:
//   serveur_http.cpp            the server: state, sending, the worker loop's hooks, start-up;
//   serveur_http_reception.cpp  a request received: its end, its parameters, its body, the route;
//   serveur_http_verbes.cpp     the file and profile verbs, and commands by URL;
//   serveur_http_pages.cpp      files of the Pages directory;
//   serveur_http_hote.cpp       whom a request is meant for (Host, Origin, Sec-Fetch-Site).
// Everything runs on the worker thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conteneurs.h"
#include "serveur_commun.h"
#include "serveur_http.h"

namespace thelvane::web {

inline constexpr std::size_t kTailleChemin = 1024;
inline constexpr std::size_t kTailleNomCourt = 32;  // flux, config, section, code_porteur, Obj
inline constexpr int32_t kRequeteOrdinaire = 1;
inline constexpr int32_t kRequeteSoap = 3;

// What a request says of its connection.
struct DemandeConnexion {
  // The client means to send further requests on it: HTTP/1.1 without "Connection: close",
  // HTTP/1.0 with "Connection: keep-alive".
  bool persistante = false;
  bool http10 = false;
  bool tete_seule = false;  // HEAD: the answer's head without its body
};

// How the connection goes on after the answer of the request in hand, chosen when the request
// is taken (choisir_suite) and said in the answer's head.
struct SuiteConnexion {
  bool garder = false;      // left open for the client's next request
  bool annoncer = false;    // an HTTP/1.0 client kept: "Connection: keep-alive" is said
  bool tete_seule = false;  // HEAD
};

// The headers of the request being received as far as they were read, so that bytes arriving
// later are read from where the last complete line ended.
struct LectureEntetes {
  std::size_t position = 0;  // start of the first line not read yet
  std::size_t debut_corps = std::string_view::npos;
  uint64_t declaree = 0;     // Content-Length
  std::string attente;       // Expect
};

// What the server is reached as: the address it listens on (numeric; empty: the loopback), the
// host name its address setting gives (empty: none) and its port.
struct AdresseServeur {
  std::string adresse;
  std::string nom;
  int port = 0;
};

struct EtatServeurWeb {
  int32_t actif = 0;
  int ecoute = -1;
  int client_boucle = -1;  // the accepted connection, closed by the loop
  int client = -1;         // where answers go; -1 once an answer closed the connection
  // A command started by URL or by SOAP waits for its answer on `client` (cleared once the
  // result writer answered it).
  bool reponse_commande_due = false;
  // The answer shut the accepted connection down: the loop closes it at once rather than
  // wait for the peer's end of stream.
  bool client_boucle_ferme = false;
  int32_t genre_requete = kRequeteOrdinaire;
  // Form-field state: kept from one request to the next until a request gives new values.
  std::string flux;
  std::string section;
  // Limits of one request, and the peer filter when listening on another address.
  serveur::LimitesRequete limites{kWebDelaiParDefaut * 1000, kWebTailleMaxParDefaut, true};
  AdresseServeur adresse;
  std::string* liste = nullptr;  // the LIST? answer being built
  std::string dossier_liste;      // the folder it lists
  // The request being received, and the connection after the one being answered.
  LectureEntetes entetes;
  bool suite_en_main = false;  // the loop holds bytes the client sent after this request
  SuiteConnexion suite;
};

EtatServeurWeb& etat();

// A switch of "Paramètres" of the main profile ("O": on; default off).
bool parametre_oui(const char* cle);
// `Web_serveur_keep_alive`: answers leave the connection open.
bool garder_connexion();

// Chooses how the connection goes on after the answer of the request just taken: left open
// when the client asked for it and either sent more with it (requests pipelined in one write
// are all answered) or keep-alive is on and no newer connection waits for a place (the server
// holding all the connections it may: this one's close makes room); closed otherwise.
void choisir_suite(const DemandeConnexion& demande);
// The connection closes after this answer whatever was chosen (a request whose end cannot be
// known, a method not served).
void fermer_apres_reponse();

// ---------------------------------------------------------------------------------------------
// Texts of a request.

// Overwrites a text that may hold a card-holder code before its memory is given back.
void effacer(std::string& texte);

// Overwrites the text at the end of the scope, on every way out.
class Effacement {
 public:
  explicit Effacement(std::string& texte) : texte_(texte) {}
  ~Effacement() { effacer(texte_); }
  Effacement(const Effacement&) = delete;
  Effacement& operator=(const Effacement&) = delete;

 private:
  std::string& texte_;
};

// The text cut to fit a buffer of `place` bytes with its terminator.
std::string coupe(std::string_view texte, std::size_t place);
// The URL-decoded text, cut to fit `place` bytes with its terminator; "+" as a blank when asked.
std::string url_decoder(std::string_view texte, bool plus_en_blanc, std::size_t place);
bool commence_par(std::string_view texte, std::string_view debut);

// ---------------------------------------------------------------------------------------------
// Sending.

// Sends every byte; false (traced) when the peer cannot take them. `fin_suit`: the connection
// is shut down right after, so the bytes are held back for the end of stream to leave with
// them in the same segment (the peer is woken once, for the answer and its end together).
bool envoyer_octets(int socket, const char* octets, std::size_t n, bool fin_suit = false);
// Sends an answer of the request in hand as the connection's choice wants it: its head says
// "Connection: close" when the connection closes after it ("Connection: keep-alive" to an
// HTTP/1.0 client kept), and a HEAD gets the head alone. A text that is no HTTP answer goes as
// it is.
bool envoyer_reponse(int socket, std::string_view reponse);
// Into the request journal.
void journaliser(const char* octets, std::size_t n);
// The header part of an answer (up to its first "\r\n\r\n").
std::size_t longueur_tete(const Tampon* reponse);

enum class Journal { rien, tete, tout };

// Web_FermerSocket with the connection's choice already read for the answer just sent.
void fermer_socket(int socket, bool garder);

// Sends a built answer up to its first zero byte, then closes the socket unless keep-alive.
void envoyer_texte(int socket, Tampon* reponse, Journal journal);
// Sends a built answer with its exact length (binary bodies), header part journaled.
void envoyer_exact(int socket, Tampon* reponse);
Tampon* corps_texte(std::string_view texte);
// An answer with the given status line and body, journaled whole.
void repondre_page(int socket, Tampon* corps, const char* statut);
void repondre_erreur(int socket, const char* statut, const std::string& texte);

// The whole content of a regular file (never a folder or a device); nothing when it cannot be
// read whole.
std::optional<std::string> lire_fichier_regulier(const std::string& chemin);

// ---------------------------------------------------------------------------------------------
// Parameters of a URL verb, decoded from the query (serveur_http_reception.cpp).

// The length of the first whole request among the bytes received, 0 while none is whole (see
// Web_RequeteComplete); `lecture` carries its headers read so far from one call to the next.
int64_t longueur_requete(int socket, std::string_view recu, LectureEntetes& lecture);

struct Parametres {
  std::string id, dir, obj, cle, val, flux, modele, modele_alt, modele_err, xsl, xsd;
  std::string config;  // the profile file of the keys of this request (none: empty)
};

// ---------------------------------------------------------------------------------------------
// Whom a request is meant for (serveur_http_hote.cpp).

// True when an Origin header's value is this server's own origin: "http://" and a host and port
// that reach it as a Host header may name it.
bool origine_du_serveur(std::string_view origine, const AdresseServeur& serveur);
// True when a Referer's value is a page of this server's own origin (see origine_du_serveur) or
// of an origin "Entete_HTTP.par" grants access.
bool referent_du_serveur(std::string_view referent, const AdresseServeur& serveur);
// Why a request (its request line and headers) is not meant for this server, or null when it
// is: a Host header that names another host or port (the listening address, "localhost" and,
// on the loopback, "[::1]" name it; the address setting's host name too; no port means 80); an
// Origin that is not the server's own (nor one "Entete_HTTP.par" grants access); a
// Sec-Fetch-Site other than "same-origin" or "none" from an origin not granted; without Origin
// and Sec-Fetch-Site, a Referer that is not a page of the server's origin (nor of one granted).
// Any of these headers given twice is refused too. Without these headers (host programs, HTTP/1.0 clients)
// a request is meant for the server.
const char* requete_etrangere(std::string_view requete, const AdresseServeur& serveur);

// ---------------------------------------------------------------------------------------------
// Verbs (serveur_http_verbes.cpp). Each answers the peer itself.

void verbe_lire(int socket, const Parametres& p);
void verbe_lire_binaire(int socket, const Parametres& p);
void verbe_ecrire(int socket, const Parametres& p, std::string_view corps, bool binaire);
void verbe_supprimer(int socket, const Parametres& p);
void verbe_renommer(int socket, const Parametres& p);
void verbe_lister(int socket, const Parametres& p);
// THELVANEHIDE? / THELVANESHOW?: `cible_maj` is the upper-cased target (with a form's
// card-holder code joined), `cible` the target as received.
void commande_par_url(int64_t fenetre, int socket, std::string_view cible_maj,
                      std::string_view cible, bool masquee, const Parametres& p);

// ---------------------------------------------------------------------------------------------
// Pages (serveur_http_pages.cpp).

// Sends the file of the Pages directory that `relatif` (decoded, upper-cased) names; false when
// it names none (nothing sent).
bool servir_page(int socket, std::string_view relatif);

}  // namespace thelvane::web
