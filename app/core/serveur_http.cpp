// The web server itself: its state, the sending of answers, the worker loop's hooks, the
// pending answer of a command result and start-up. Requests are taken apart in
// serveur_http_reception.cpp.
#include "serveur_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "encodages.h"
#include "fichiers_memoire.h"
#include "modeles_web.h"
#include "profils.h"
#include "reponses_web.h"
#include "serveur_commun.h"
#include "serveur_http_interne.h"
#include "serveur_tcp.h"
#include "services_commande.h"
#include "soap.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace thelvane::web {

EtatServeurWeb& etat() {
  static EtatServeurWeb e;
  return e;
}

bool parametre_oui(const char* cle) {
  // The switches are read at every answer: each is kept while the profile engine's text stands
  // still, and read again once it moved (a write, the profile loaded again after an edit).
  // Each thread keeps its own.
  struct Interrupteur {
    std::string cle;
    Ini_CleSuivie valeur;
  };
  thread_local std::vector<Interrupteur> interrupteurs;
  auto it = std::find_if(interrupteurs.begin(), interrupteurs.end(),
                         [&](const Interrupteur& i) { return i.cle == cle; });
  if (it == interrupteurs.end()) {
    interrupteurs.push_back(Interrupteur{cle, Ini_CleSuivie(Ini_SectionParametres(), cle, 2)});
    it = std::prev(interrupteurs.end());
  }
  return it->valeur.oui(0, Chemin_ProfilPrincipal());
}

bool garder_connexion() { return parametre_oui("Web_serveur_keep_alive"); }

void choisir_suite(const DemandeConnexion& demande) {
  EtatServeurWeb& e = etat();
  e.suite.tete_seule = demande.tete_seule;
  e.suite.garder = demande.persistante &&
                   (e.suite_en_main ||
                    (garder_connexion() && !thelvane::serveur::connexion_en_attente(e.ecoute)));
  e.suite.annoncer = e.suite.garder && demande.http10;
}

void fermer_apres_reponse() {
  etat().suite.garder = false;
  etat().suite.annoncer = false;
}

void effacer(std::string& texte) {
  if (!texte.empty()) explicit_bzero(texte.data(), texte.size());
  texte.clear();
}

std::string coupe(std::string_view texte, std::size_t place) {
  return std::string(texte.substr(0, place - 1));
}

std::string url_decoder(std::string_view texte, bool plus_en_blanc, std::size_t place) {
  // Decoding never lengthens a text: room for the text itself is room enough.
  place = std::min(place, texte.size() + 1);
  std::string sortie(place, '\0');
  Url_Decoder(sortie.data(), place, texte.data(), texte.size(), plus_en_blanc ? 1 : 0);
  sortie.resize(std::strlen(sortie.c_str()));
  return sortie;
}

bool commence_par(std::string_view texte, std::string_view debut) {
  return texte.substr(0, debut.size()) == debut;
}

// ---------------------------------------------------------------------------------------------
// Sending.

namespace {

// Sends the pieces one after the other as one stream, in as few system calls as the peer
// allows; false (traced) when the peer cannot take them. A client of the worker loop gets them
// through the loop, which keeps what its socket does not take at once and sends it as the client
// reads: the worker never waits on a client.
bool envoyer_morceaux(int socket, std::initializer_list<std::string_view> morceaux,
                      bool fin_suit) {
  switch (Boucle_Envoyer(socket, morceaux, fin_suit)) {
    case EnvoiBoucle::envoye:
    case EnvoiBoucle::garde:
      return true;
    case EnvoiBoucle::echec:
      return false;
    case EnvoiBoucle::hors_boucle:
      break;
  }
  std::array<iovec, 4> v{};
  std::size_t n = 0;
  for (std::string_view m : morceaux) {
    if (!m.empty() && n < v.size()) v[n++] = iovec{const_cast<char*>(m.data()), m.size()};
  }
  const int drapeaux = MSG_NOSIGNAL | (fin_suit ? MSG_MORE : 0);
  std::size_t i = 0;
  while (i < n) {
    msghdr h{};
    h.msg_iov = &v[i];
    h.msg_iovlen = n - i;
    const ssize_t envoye = sendmsg(socket, &h, drapeaux);
    if (envoye < 0 && errno == EINTR) continue;
    if (envoye <= 0) {
      Trace_Analyse("Error : error sending response to client.\n");
      return false;
    }
    auto reste = static_cast<std::size_t>(envoye);
    while (i < n && reste >= v[i].iov_len) reste -= v[i++].iov_len;
    if (i < n) {
      v[i].iov_base = static_cast<char*>(v[i].iov_base) + reste;
      v[i].iov_len -= reste;
    }
  }
  return true;
}

}  // namespace

bool envoyer_octets(int socket, const char* octets, std::size_t n, bool fin_suit) {
  return envoyer_morceaux(socket, {std::string_view(octets, n)}, fin_suit);
}

bool envoyer_reponse(int socket, std::string_view reponse) {
  const SuiteConnexion& c = etat().suite;
  const std::size_t fin =
      commence_par(reponse, "HTTP/") ? reponse.find("\r\n\r\n") : std::string_view::npos;
  if (fin == std::string_view::npos) return envoyer_morceaux(socket, {reponse}, !c.garder);
  const std::string_view connexion = !c.garder   ? "Connection: close\r\n"
                                     : c.annoncer ? "Connection: keep-alive\r\n"
                                                  : "";
  // The header's line goes before the empty line that ends the head.
  return envoyer_morceaux(socket,
                          {reponse.substr(0, fin + 2), connexion, reponse.substr(fin + 2, 2),
                           c.tete_seule ? std::string_view{} : reponse.substr(fin + 4)},
                          !c.garder);
}

void journaliser(const char* octets, std::size_t n) {
  Commande_Services().journal_ecrire_texte(0, octets, static_cast<int64_t>(n));
}

// The header part of an answer (up to its first "\r\n\r\n").
std::size_t longueur_tete(const Tampon* reponse) {
  const std::string_view texte(reponse->texte, reponse->longueur);
  const std::size_t fin = texte.find("\r\n\r\n");
  return fin == std::string_view::npos ? texte.size() : fin;
}

// Sends a built answer up to its first zero byte, then closes the socket unless keep-alive.
void envoyer_texte(int socket, Tampon* reponse, Journal journal) {
  if (reponse == nullptr) return;
  if (journal != Journal::rien && parametre_oui("Web_response")) {
    journaliser(reponse->texte,
                journal == Journal::tete ? longueur_tete(reponse) : std::strlen(reponse->texte));
  }
  const bool garder = etat().suite.garder;
  if (etat().actif != 0 && socket >= 0 &&
      envoyer_reponse(socket, std::string_view(reponse->texte, std::strlen(reponse->texte)))) {
    Trace_Analyse("\nResponse sent");
  }
  LibererTampon(reponse);
  fermer_socket(socket, garder);
}

// Sends a built answer with its exact length (binary bodies), header part journaled.
void envoyer_exact(int socket, Tampon* reponse) {
  if (reponse == nullptr) return;
  if (parametre_oui("Web_response")) journaliser(reponse->texte, longueur_tete(reponse));
  const bool garder = etat().suite.garder;
  const bool ok = envoyer_reponse(socket, std::string_view(reponse->texte, reponse->longueur));
  LibererTampon(reponse);
  if (ok) Trace_Analyse("\nResponse sent");
  fermer_socket(socket, garder);
}

void fermer_socket(int socket, bool garder) {
  if (garder || socket < 0) return;
  EtatServeurWeb& e = etat();
  // A client of the loop is closed by it once its answer is all taken.
  if (!Boucle_FermerApresEnvoi(socket)) {
    shutdown(socket, SHUT_RDWR);
    if (socket == e.client_boucle) e.client_boucle_ferme = true;
  }
  // A closed connection takes no further answer.
  if (socket == e.client) e.client = -1;
}

Tampon* corps_texte(std::string_view texte) {
  Tampon* corps = NouveauTamponTaille(static_cast<uint32_t>(texte.size()));
  if (corps != nullptr) AffecterTamponN(corps, texte.data(), static_cast<uint32_t>(texte.size()));
  return corps;
}

void repondre_page(int socket, Tampon* corps, const char* statut) {
  envoyer_texte(socket, Http_ReponseStatut(corps, statut), Journal::tout);
}

void repondre_erreur(int socket, const char* statut, const std::string& texte) {
  repondre_page(socket, corps_texte(texte), statut);
}

std::optional<std::string> lire_fichier_regulier(const std::string& chemin) {
  struct stat s {};
  if (stat(chemin.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return Fichier_LireTout(chemin);
}

}  // namespace thelvane::web

using namespace thelvane::web;

namespace {

// Settings: on/off, port, address, peers, deadline, size cap.
const thelvane::serveur::ClesServeur kClesServeur{
    "Serveur_Web", "Web_serveur_port", kWebPortParDefaut, "Web_serveur_adresse",
    "Web_serveur_clients", "Web_serveur_delai", kWebDelaiParDefaut, "Web_serveur_taille_max",
    kWebTailleMaxParDefaut};

// ---------------------------------------------------------------------------------------------
// Loop callbacks, deadline and size cap.

int32_t serveur_actif() { return etat().actif; }
int socket_ecoute() { return etat().ecoute; }
int client_courant() { return etat().client_boucle; }

void definir_client(int socket) {
  EtatServeurWeb& e = etat();
  e.client_boucle = socket;
  e.client = socket;
  e.client_boucle_ferme = false;
  e.entetes = LectureEntetes{};
  e.suite_en_main = false;
  thelvane::serveur::nouveau_client(e.limites, "Web", socket);
}

// The server's state of one connection while another is its current client.
struct ConnexionWeb {
  int client_boucle = -1;
  int client = -1;
  bool client_boucle_ferme = false;
  LectureEntetes entetes;
  bool suite_en_main = false;
  thelvane::serveur::EtatClient requete;
};

void* creer_etat() { return new (std::nothrow) ConnexionWeb; }
void detruire_etat(void* connexion) { delete static_cast<ConnexionWeb*>(connexion); }
void permuter_etat(void* connexion) {
  auto& c = *static_cast<ConnexionWeb*>(connexion);
  EtatServeurWeb& e = etat();
  std::swap(e.client_boucle, c.client_boucle);
  std::swap(e.client, c.client);
  std::swap(e.client_boucle_ferme, c.client_boucle_ferme);
  std::swap(e.entetes, c.entetes);
  std::swap(e.suite_en_main, c.suite_en_main);
  std::swap(static_cast<thelvane::serveur::EtatClient&>(e.limites), c.requete);
}

// The completeness test with the deadline and the size cap of one request. The length is cut
// to the first whole request: what follows it is the client's next one (pipelining).
bool requete_complete(int client, char* tampon, int32_t* longueur) {
  EtatServeurWeb& e = etat();
  return thelvane::serveur::requete_complete(e.limites, "Web", client, longueur, [&] {
    const int64_t n = longueur_requete(
        client, std::string_view(tampon, static_cast<std::size_t>(*longueur)), e.entetes);
    if (n <= 0) {
      // The head is whole: from now on the body must flow at the minimal rate.
      if (e.entetes.debut_corps != std::string_view::npos)
        thelvane::serveur::tete_recue(e.limites, e.entetes.debut_corps);
      return false;
    }
    e.entetes = LectureEntetes{};
    e.suite_en_main = n < *longueur;
    *longueur = static_cast<int32_t>(n);
    return true;
  });
}

constexpr std::string_view kReponseErreurInterne =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The boundary of one request: a fault in its handling answers "500" and drops that client only.
void traiter(int client, char* tampon, uint64_t capacite, int32_t longueur) {
  EtatServeurWeb& e = etat();
  const bool fait = thelvane::serveur::traiter_protege(
      e.limites, "Web", client, kReponseErreurInterne,
      [&] { Web_TraiterRequete(0, client, tampon, capacite, longueur); });
  e.suite_en_main = false;
  if (fait) return;
  // Nothing more goes to the dropped client, and no command runs hidden any longer.
  if (e.client == client) e.client = -1;
  ExecutionMasquee = 0;
}

// A client dropped, or whose connection the answer has shut down: nothing more is read from
// it, so the loop closes it at once.
bool client_abandonne() {
  const EtatServeurWeb& e = etat();
  return thelvane::serveur::client_abandonne(e.limites) || e.client_boucle_ferme;
}

int delai_restant_ms(int client) {
  return thelvane::serveur::delai_restant_ms(etat().limites, "Web", client);
}

int delai_envoi_ms() { return etat().limites.delai_ms; }

void journaliser_tete(const char* tete) { journaliser(tete, std::strlen(tete)); }

const ServeurBoucle kServeur{"Web",          serveur_actif,    socket_ecoute,    client_courant,
                             definir_client, requete_complete, traiter,          journaliser_tete,
                             client_abandonne, delai_restant_ms,
                             // Requests may follow one another in one write.
                             true,         creer_etat,       detruire_etat,    permuter_etat,
                             delai_envoi_ms};

// ---------------------------------------------------------------------------------------------
// Answer of a command result (the result writer's pending web answer).

int32_t client_web_en_attente() { return Web_ServeurActif() != 0 && Web_ClientConnecte() != 0; }

void repondre_web(int64_t fenetre, const char* resultat, const char*) {
  etat().reponse_commande_due = false;
  Tampon* reponse = nullptr;
  if (etat().genre_requete == kRequeteSoap) {
    reponse = Http_ReponseXml(Soap_ReponseCommande(resultat));
  } else {
    Tampon* page = Web_CheminTemplate(resultat);
    if (page != nullptr && commence_par(std::string_view(page->texte, page->longueur), "<?xml")) {
      reponse = Http_ReponseXml(page);
    } else if (resultat[0] == 'E') {
      reponse = Http_ReponseStatut(page, "500 Internal Server Error");
    } else {
      reponse = Http_Reponse200Html(page);
    }
  }
  if (reponse == nullptr) return;
  if (parametre_oui("Web_response")) journaliser(reponse->texte, reponse->longueur);
  const EtatServeurWeb& e = etat();
  if (e.actif != 0 && e.client != -1 &&
      envoyer_reponse(e.client, std::string_view(reponse->texte, std::strlen(reponse->texte)))) {
    Trace_Analyse("\nResponse sent");
  }
  LibererTampon(reponse);
  Web_FermerClient();
  MasquerApplication(fenetre);
}

void prendre_client_soap(int32_t socket) {
  etat().client = socket;
  etat().reponse_commande_due = true;
}
int32_t reponse_soap_due() { return etat().reponse_commande_due ? 1 : 0; }
void reponse_soap_donnee() { etat().reponse_commande_due = false; }
void definir_masquee(int32_t masquee) { ExecutionMasquee = masquee; }

// The pending web answer of the result writer (the other services kept) and what the SOAP
// front borrows from the server.
void installer_services() {
  ServicesCommande services = Commande_Services();
  services.client_web_en_attente = client_web_en_attente;
  services.repondre_web = repondre_web;
  Commande_DefinirServices(services);
  SoapServices soap;
  soap.prendre_client = prendre_client_soap;
  soap.definir_execution_masquee = definir_masquee;
  soap.reponse_due = reponse_soap_due;
  soap.reponse_donnee = reponse_soap_donnee;
  Soap_DefinirServices(soap);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Web_Demarrer() {
  EtatServeurWeb& e = etat();
  e.client = -1;
  e.client_boucle = -1;
  e.actif = 1;
}

int32_t Web_ServeurActif() { return etat().actif; }
int32_t Web_ClientConnecte() { return etat().client != -1 ? 1 : 0; }

void Web_EnvoyerTexte(const char* texte) {
  const EtatServeurWeb& e = etat();
  if (e.actif == 0 || e.client == -1) return;
  if (envoyer_octets(e.client, texte, std::strlen(texte))) Trace_Analyse("\nResponse sent");
}

void Web_EnvoyerTexteSocket(int socket, const char* texte) {
  if (etat().actif == 0 || socket < 0) return;
  if (envoyer_octets(socket, texte, std::strlen(texte))) Trace_Analyse("\nResponse sent");
}

// Closing by shutdown: the loop owns the descriptor and closes it itself, so that a descriptor
// is never closed twice; it does so as soon as the request's handler returns (the connection
// counts as dropped, see client_abandonne), or else when it sees the end of the stream.
void Web_FermerClient() {
  EtatServeurWeb& e = etat();
  if (e.suite.garder || e.client == -1) return;
  if (!Boucle_FermerApresEnvoi(e.client)) {
    shutdown(e.client, SHUT_RDWR);
    if (e.client == e.client_boucle) e.client_boucle_ferme = true;
  }
  e.client = -1;
  Trace_Analyse("\nClient socket closed");
}

void Web_FermerSocket(int socket) { fermer_socket(socket, etat().suite.garder); }

int32_t Web_EnvoyerReponse(int socket, Tampon* reponse) {
  const bool garder = etat().suite.garder;
  const bool ok = reponse != nullptr &&
                  envoyer_reponse(socket, std::string_view(reponse->texte, reponse->longueur));
  if (reponse != nullptr) LibererTampon(reponse);
  fermer_socket(socket, garder);
  return ok ? 0 : -1;
}

namespace {

// What the server is reached as, from its listening socket (address and port) and the host name
// its address setting gives, when it gives one.
AdresseServeur adresse_d_ecoute(int ecoute, const std::string& reglage) {
  AdresseServeur a;
  sockaddr_in s{};
  socklen_t taille = sizeof s;
  if (ecoute >= 0 && getsockname(ecoute, reinterpret_cast<sockaddr*>(&s), &taille) == 0 &&
      s.sin_family == AF_INET) {
    char texte[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &s.sin_addr, texte, sizeof texte);
    a.adresse = texte;
    a.port = ntohs(s.sin_port);
  }
  std::string nom = reglage.substr(0, reglage.find(':'));
  while (!nom.empty() && (nom.back() == ' ' || nom.back() == '\t')) nom.pop_back();
  while (!nom.empty() && (nom.front() == ' ' || nom.front() == '\t')) nom.erase(0, 1);
  in_addr ip{};
  if (!nom.empty() && inet_pton(AF_INET, nom.c_str(), &ip) != 1) a.nom = nom;
  return a;
}

}  // namespace

int Web_OuvrirServeur(const char* profil) {
  EtatServeurWeb& e = etat();
  int ecoute = -1;
  if (const auto reglages = thelvane::serveur::lire_reglages(e.limites, kClesServeur, profil)) {
    ecoute = thelvane::serveur::ouvrir_ecoute(*reglages, "Serveur Web");
  }
  e.ecoute = ecoute;
  e.adresse = adresse_d_ecoute(
      ecoute, Ini_LireCle(Ini_SectionParametres(), kClesServeur.adresse, "", profil));
  thelvane::serveur::delai_envoi_sur_ecoute(e.limites, ecoute);
  Web_Demarrer();
  installer_services();
  return ecoute;
}

void Web_ServirPourTests(int ecoute, int delai_ms, uint64_t taille_max) {
  EtatServeurWeb& e = etat();
  e.ecoute = ecoute;
  e.adresse = adresse_d_ecoute(ecoute, {});
  thelvane::serveur::limites_pour_tests(e.limites, delai_ms, taille_max);
  thelvane::serveur::delai_envoi_sur_ecoute(e.limites, ecoute);
  Web_Demarrer();
  installer_services();
}

const ServeurBoucle* Web_ServeurBoucle() { return &kServeur; }

void Web_Arreter() {
  EtatServeurWeb& e = etat();
  TcpServeur_Fermer(e.ecoute);
  e.ecoute = -1;
  e.limites.delai_envoi_ecoute = false;
  e.actif = 0;
  e.client = -1;
  e.client_boucle = -1;
}
