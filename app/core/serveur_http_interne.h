#pragma once
// What the parts of the web server share: its one process-wide state, the settings switches,
// the texts of a request, the sending of answers and the parameters of a URL verb. The parts:
//   serveur_http.cpp            the server: state, sending, the worker loop's hooks, start-up;
//   serveur_http_reception.cpp  a request received: its end, its parameters, its body, the route;
//   serveur_http_verbes.cpp     the file and profile verbs, and commands by URL;
//   serveur_http_pages.cpp      files of the Pages directory.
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

struct EtatServeurWeb {
  int32_t actif = 0;
  int ecoute = -1;
  int client_boucle = -1;  // the accepted connection, closed by the loop
  int client = -1;         // where answers go; -1 once an answer closed the connection
  // The answer shut the accepted connection down: the loop closes it at once rather than
  // wait for the peer's end of stream.
  bool client_boucle_ferme = false;
  int32_t genre_requete = kRequeteOrdinaire;
  // Form-field state: kept from one request to the next until a request gives new values.
  std::string flux;
  std::string section;
  // Limits of one request, and the peer filter when listening on another address.
  serveur::LimitesRequete limites{kWebDelaiParDefaut * 1000, kWebTailleMaxParDefaut};
  std::string* liste = nullptr;  // the LIST? answer being built
  std::string dossier_liste;      // the folder it lists
};

EtatServeurWeb& etat();

// A switch of "Paramètres" of the main profile ("O": on; default off).
bool parametre_oui(const char* cle);
// `Web_serveur_keep_alive`: answers leave the connection open.
bool garder_connexion();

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
// Into the request journal.
void journaliser(const char* octets, std::size_t n);
// The header part of an answer (up to its first "\r\n\r\n").
std::size_t longueur_tete(const Tampon* reponse);

enum class Journal { rien, tete, tout };

// Web_FermerSocket with the keep-alive setting already read for the answer just sent.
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

struct Parametres {
  std::string id, dir, obj, cle, val, flux, modele, modele_alt, modele_err, xsl, xsd;
  std::string config;  // the profile file of the keys of this request (none: empty)
};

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
