#pragma once
// Test support: an HTTPS server on a free loopback port, in this process, with a certificate of
// the test authority (tools/autorite_tls). It stands in for the update server and for the
// insurers' teleservice servers.
//
// Routes: an answer is set for a path, or for a path and the first element of a SOAP request's
// Body ("<path>#<local name>", looked up before the path alone); a path never set gets a 404.
// Each answer is sent as the test wrote it, then:
//   Fermer   the end of the connection (TLS close_notify first);
//   Couper   the connection dropped at once, without close_notify (an answer cut short);
//   Silence  nothing more until the client leaves;
//   Pause    (repondre_en_deux) a first part held back from the rest until reprendre();
//   Garder   the connection kept open for the client's next request (HTTP keep-alive), served
//            on it as any other, until the client leaves.
// Before an answer to a POST leaves, "{{<name>}}" in it becomes the text of the request's
// first element of that local name (namespace prefix aside), so that an answer echoes the
// request's identifiers; "{{Content-Length}}" then becomes the length of what follows the answer's
// headers. A route can also be given a transformation, applied last to its answer with the
// request in hand (an answer signed per request, for instance).
//
// Every request (headers and its Content-Length of body) is kept, with the number of the TLS
// connection that carried it (1 for the first accepted). With exiger_certificat() the
// handshake asks for a client certificate issued by the given authority and refuses a client
// without one; the subject of each client certificate received is kept. It can also be told to
// close the connections beyond a number before their handshake, as a server that went away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thelvane::test {

class ServeurHttps {
 public:
  enum class Fin { Fermer, Silence, Pause, Couper, Garder };

  ServeurHttps(const std::string& certificat, const std::string& cle) {
    // A client that leaves mid-answer makes the server's next write fail, as the application's
    // own writes do (it ignores SIGPIPE), instead of ending the test program.
    signal_avant_ = std::signal(SIGPIPE, SIG_IGN);
    contexte_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(contexte_, certificat.c_str());
    SSL_CTX_use_PrivateKey_file(contexte_, cle.c_str(), SSL_FILETYPE_PEM);
    // No session tickets: what a client receives is the answer and nothing else.
    SSL_CTX_set_num_tickets(contexte_, 0);
    ecoute_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int un = 1;
    ::setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(ecoute_, 8);
    socklen_t n = sizeof a;
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    fil_ = std::thread([this] { servir(); });
  }
  ~ServeurHttps() {
    arret_ = true;
    fil_.join();
    ::close(ecoute_);
    SSL_CTX_free(contexte_);
    std::signal(SIGPIPE, signal_avant_);
  }
  ServeurHttps(const ServeurHttps&) = delete;
  ServeurHttps& operator=(const ServeurHttps&) = delete;

  int port() const { return port_; }

  // Asks every next client for a certificate issued by the authority of that PEM file.
  void exiger_certificat(const std::string& autorite_clients) {
    SSL_CTX_load_verify_locations(contexte_, autorite_clients.c_str(), nullptr);
    SSL_CTX_set_verify(contexte_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }

  // The answer of a route: the whole HTTP answer as sent.
  void repondre(const std::string& route, const std::string& octets, Fin fin = Fin::Fermer) {
    std::lock_guard<std::mutex> v(verrou_);
    reponses_[route] = {octets, fin, {}};
  }
  // The answer in two writes: `premiere`, then nothing until reprendre() (or until the client
  // leaves), then `suite` and the end of the connection.
  void repondre_en_deux(const std::string& route, const std::string& premiere,
                        const std::string& suite) {
    std::lock_guard<std::mutex> v(verrou_);
    reponses_[route] = {premiere, Fin::Pause, suite};
  }
  // The change made to a route's answer once its echoes are in, from the request and that answer;
  // the route (path or "<path>#<local name>") is the one the answer was found under.
  using Transformation =
      std::function<std::string(const std::string& requete, const std::string& reponse)>;
  void transformer(const std::string& route, Transformation t) {
    std::lock_guard<std::mutex> v(verrou_);
    transformations_[route] = std::move(t);
  }
  // A two-part answer is under way and holds its rest back (set before its first part leaves).
  bool en_pause() const { return pause_; }
  void reprendre() { pause_ = false; }
  // Accepts `n` more connections, then closes each further one before its handshake.
  void refuser_connexions_apres(int n) { acceptables_ = n; }
  // "HTTP/1.1 200 OK" with a Content-Length.
  void fichier(const std::string& route, const std::string& corps) {
    repondre(route, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corps.size()) +
                        "\r\n\r\n" + corps);
  }
  std::vector<std::string> requetes() {
    std::lock_guard<std::mutex> v(verrou_);
    return requetes_;
  }
  // The connections accepted and closed so far (from the server's side).
  int connexions_fermees() const { return fermees_; }
  // For each request kept, in the same order, the number of the connection that carried it.
  std::vector<int> connexions() {
    std::lock_guard<std::mutex> v(verrou_);
    return connexions_;
  }
  // The subjects ("/C=FR/O=.../CN=...") of the client certificates received, one per connection
  // that presented one.
  std::vector<std::string> certificats_clients() {
    std::lock_guard<std::mutex> v(verrou_);
    return clients_;
  }

  // The text of the first element of that local name in an XML text; empty when none.
  static std::string texte_element(const std::string& xml, const std::string& nom) {
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string::npos) {
      std::size_t fin_nom = xml.find_first_of(" />", i + 1);
      if (fin_nom == std::string::npos) return {};
      std::string balise = xml.substr(i + 1, fin_nom - i - 1);
      const std::size_t deux_points = balise.find(':');
      if (deux_points != std::string::npos) balise = balise.substr(deux_points + 1);
      const std::size_t fin_balise = xml.find('>', i);
      if (balise == nom && fin_balise != std::string::npos && xml[fin_balise - 1] != '/') {
        const std::size_t fin = xml.find('<', fin_balise);
        if (fin == std::string::npos) return {};
        return xml.substr(fin_balise + 1, fin - fin_balise - 1);
      }
      i = fin_nom;
    }
    return {};
  }
  // The local name of the first element inside a SOAP request's Body; empty when none.
  static std::string premier_element_corps(const std::string& xml) {
    std::size_t i = 0;
    while ((i = xml.find('<', i)) != std::string::npos) {
      const std::size_t fin_nom = xml.find_first_of(" />", i + 1);
      if (fin_nom == std::string::npos) return {};
      std::string nom = xml.substr(i + 1, fin_nom - i - 1);
      const std::size_t deux_points = nom.find(':');
      const std::string local =
          deux_points == std::string::npos ? nom : nom.substr(deux_points + 1);
      i = fin_nom;
      if (local != "Body") continue;
      const std::size_t suivant = xml.find('<', xml.find('>', i));
      if (suivant == std::string::npos || xml[suivant + 1] == '/') return {};
      const std::size_t f = xml.find_first_of(" />", suivant + 1);
      if (f == std::string::npos) return {};
      nom = xml.substr(suivant + 1, f - suivant - 1);
      const std::size_t dp = nom.find(':');
      return dp == std::string::npos ? nom : nom.substr(dp + 1);
    }
    return {};
  }

 private:
  struct Reponse {
    std::string octets;
    Fin fin;
    std::string suite;  // the rest of a two-part answer
  };

  static std::string remplacer_echos(std::string octets, const std::string& requete) {
    std::size_t i = 0;
    while ((i = octets.find("{{", i)) != std::string::npos) {
      const std::size_t f = octets.find("}}", i);
      if (f == std::string::npos) break;
      const std::string nom = octets.substr(i + 2, f - i - 2);
      if (nom == "Content-Length") {
        i = f + 2;
        continue;
      }
      const std::string valeur = texte_element(requete, nom);
      octets.replace(i, f + 2 - i, valeur);
      i += valeur.size();
    }
    const std::size_t marque = octets.find("{{Content-Length}}");
    const std::size_t corps = octets.find("\r\n\r\n");
    if (marque != std::string::npos && corps != std::string::npos && marque < corps) {
      const std::size_t longueur = octets.size() - corps - 4;
      octets.replace(marque, 18, std::to_string(longueur));
    }
    return octets;
  }

  void servir() {
    while (!arret_) {
      pollfd p{ecoute_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int s = ::accept(ecoute_, nullptr, nullptr);
      if (s < 0) continue;
      if (acceptables_ == 0) {
        ::close(s);
        continue;
      }
      if (acceptables_ > 0) --acceptables_;
      SSL* ssl = SSL_new(contexte_);
      SSL_set_fd(ssl, s);
      if (SSL_accept(ssl) == 1) {
        ++connexion_;
        noter_client(ssl);
        servir_un(ssl, s);
      }
      SSL_free(ssl);
      ERR_clear_error();
      ::close(s);
      ++fermees_;
    }
  }
  void noter_client(SSL* ssl) {
    X509* x = SSL_get1_peer_certificate(ssl);
    if (x == nullptr) return;
    char sujet[512] = {};
    X509_NAME_oneline(X509_get_subject_name(x), sujet, sizeof sujet);
    X509_free(x);
    std::lock_guard<std::mutex> v(verrou_);
    clients_.emplace_back(sujet);
  }
  // Reads the request's headers, then the body its Content-Length announces.
  static bool lire_requete(SSL* ssl, std::string* requete) {
    char tampon[4096];
    std::size_t fin_entetes;
    while ((fin_entetes = requete->find("\r\n\r\n")) == std::string::npos) {
      const int n = SSL_read(ssl, tampon, sizeof tampon);
      if (n <= 0) return false;
      requete->append(tampon, static_cast<std::size_t>(n));
    }
    std::size_t longueur = 0;
    const std::string entetes = requete->substr(0, fin_entetes);
    for (const char* nom : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
      const std::size_t i = entetes.find(nom);
      if (i != std::string::npos) longueur = std::strtoul(entetes.c_str() + i + 17, nullptr, 10);
    }
    while (requete->size() < fin_entetes + 4 + longueur) {
      const int n = SSL_read(ssl, tampon, sizeof tampon);
      if (n <= 0) return false;
      requete->append(tampon, static_cast<std::size_t>(n));
    }
    return true;
  }
  void servir_un(SSL* ssl, int s) {
    std::string requete;
    if (!lire_requete(ssl, &requete)) return;
    const std::size_t a = requete.find(' ');
    const std::string chemin = requete.substr(a + 1, requete.find(' ', a + 1) - a - 1);
    const std::string element = premier_element_corps(requete);
    Reponse r{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", Fin::Fermer, {}};
    Transformation transformation;
    {
      std::lock_guard<std::mutex> v(verrou_);
      requetes_.push_back(requete);
      connexions_.push_back(connexion_);
      auto i = element.empty() ? reponses_.end() : reponses_.find(chemin + "#" + element);
      if (i == reponses_.end()) i = reponses_.find(chemin);
      if (i != reponses_.end()) {
        r = i->second;
        const auto t = transformations_.find(i->first);
        if (t != transformations_.end()) transformation = t->second;
      }
    }
    if (requete.rfind("POST ", 0) == 0) r.octets = remplacer_echos(r.octets, requete);
    if (transformation) r.octets = transformation(requete, r.octets);
    if (r.fin == Fin::Pause) pause_ = true;
    if (!r.octets.empty()) SSL_write(ssl, r.octets.data(), static_cast<int>(r.octets.size()));
    if (r.fin == Fin::Couper) return;
    if (r.fin == Fin::Garder) {
      // The next request on the same connection, once the client sends it; none when it leaves.
      while (!arret_ && SSL_pending(ssl) == 0) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) break;
      }
      if (!arret_) servir_un(ssl, s);
      return;
    }
    char tampon[4096];
    if (r.fin != Fin::Fermer) {
      // Silent until the client leaves, or, in a pause, until the test lets the rest go.
      while (!arret_ && (r.fin == Fin::Silence || pause_)) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && SSL_read(ssl, tampon, sizeof tampon) <= 0) {
          pause_ = false;
          return;
        }
      }
      if (r.fin == Fin::Silence || arret_) return;
      SSL_write(ssl, r.suite.data(), static_cast<int>(r.suite.size()));
    }
    SSL_shutdown(ssl);
  }

  SSL_CTX* contexte_ = nullptr;
  void (*signal_avant_)(int) = SIG_DFL;
  int ecoute_ = -1;
  int port_ = 0;
  std::atomic<bool> arret_{false};
  std::thread fil_;
  std::mutex verrou_;
  std::atomic<bool> pause_{false};
  std::atomic<int> acceptables_{-1};  // below 0: every connection accepted
  std::map<std::string, Reponse> reponses_;
  std::map<std::string, Transformation> transformations_;
  std::vector<std::string> requetes_;
  std::vector<int> connexions_;
  std::atomic<int> fermees_{0};
  int connexion_ = 0;  // the connection being served (the server's thread only)
  std::vector<std::string> clients_;
};

}  // namespace thelvane::test
