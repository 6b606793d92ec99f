#include "client_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "certificats.h"
#include "chaines.h"
#include "chemins.h"
#include "cle_carte.h"
#include "client_securise.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "qelcrypt.h"
#include "services_cps.h"
#include "sockets_tcp.h"
#include "traces.h"
#include "tunnel_proxy.h"

using namespace thelvane::cp1252;

namespace {

struct Connexion {
  SSL_CTX* contexte = nullptr;
  SSL* ssl = nullptr;
  std::string racines;
  std::string certificat_client;
  EVP_PKEY* cle_client = nullptr;
  long verification = X509_V_OK;
  int32_t etat = 0;  // TLS transport: 0 none, 1 free, 2 claimed
  bool transport_choisi = false;
  int64_t echeance_ms = 0;  // TcpClient_HorlogeMs time by which each operation ends; 0 none
};

Connexion& cnx() {
  static Connexion c;
  return c;
}

void liberer() {
  Connexion& c = cnx();
  if (c.ssl != nullptr) SSL_free(c.ssl);
  if (c.contexte != nullptr) SSL_CTX_free(c.contexte);
  c.ssl = nullptr;
  c.contexte = nullptr;
}

X509* lire_certificat(const std::string& fichier) {
  FILE* f = std::fopen(fichier.c_str(), "rb");
  if (f == nullptr) return nullptr;
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  if (x == nullptr) {
    std::rewind(f);
    x = d2i_X509_fp(f, nullptr);
  }
  std::fclose(f);
  return x;
}

// The context: TLS 1.2 at least; TLS 1.2 at most with a card key, whose card signs PKCS#1 v1.5
// only; server verified against the roots, no system roots.
SSL_CTX* creer_contexte() {
  Connexion& c = cnx();
  if (c.racines.empty()) return nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx, c.racines.c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (c.cle_client != nullptr) {
    X509* x = lire_certificat(c.certificat_client);
    const bool ok = x != nullptr && SSL_CTX_use_certificate(ctx, x) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, c.cle_client) == 1 &&
                    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                    SSL_CTX_set1_client_sigalgs_list(
                        ctx, "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1") == 1;
    X509_free(x);
    if (!ok) {
      SSL_CTX_free(ctx);
      return nullptr;
    }
  }
  return ctx;
}

// The milliseconds left before the deadline (-1: no deadline, wait as long as the peer takes;
// 0: the deadline is past).
int64_t reste_ms() {
  const int64_t echeance = cnx().echeance_ms;
  if (echeance == 0) return -1;
  return std::max<int64_t>(echeance - TcpClient_HorlogeMs(), 0);
}

// Waits on the socket for `evenement`, at most `attente_ms` (-1: no bound of its own; 0: one look
// without waiting) and, with `echeance`, not past the connection's deadline when one is set, by
// the client's sliced wait: the end of the application's run (a quit request, SIGTERM) ends it,
// so a server that stalls the handshake or stops reading cannot hold a program asked to end.
// 1 ready (or in error: the next call of the library tells which); 0 at the end of the wait,
// past the deadline (whatever has come) or at the end of the run; -1 failure.
int attendre_prete(int fd, short evenement, int64_t attente_ms, bool echeance) {
  const int64_t maintenant = TcpClient_HorlogeMs();
  int64_t fin = attente_ms > 0 ? maintenant + attente_ms : 0;
  if (const int64_t reste = echeance ? reste_ms() : -1; reste >= 0) {
    if (reste == 0) return 0;
    fin = fin == 0 ? maintenant + reste : std::min(fin, maintenant + reste);
  }
  if (attente_ms == 0) {
    pollfd p{fd, evenement, 0};
    const int r = ::poll(&p, 1, 0);
    return r > 0 ? 1 : (r < 0 && errno != EINTR ? -1 : 0);
  }
  return TcpClient_AttendrePret(fd, evenement, fin);
}

// Waits for the socket to be ready for what the TLS library asked (`erreur` of SSL_get_error),
// until the deadline when one is set and as long as the run goes on. False past the deadline,
// at the end of the run or on any other error.
bool attendre_socket(SSL* s, int erreur) {
  short evenement = 0;
  if (erreur == SSL_ERROR_WANT_READ) {
    evenement = POLLIN;
  } else if (erreur == SSL_ERROR_WANT_WRITE) {
    evenement = POLLOUT;
  } else {
    return false;
  }
  return attendre_prete(SSL_get_fd(s), evenement, -1, true) == 1;
}

// Runs one operation of the TLS library (handshake, read, write) to its end. The socket does not
// block: a peer that drips bytes, or stalls inside a record or the handshake, holds the
// operation only until the deadline when one is set, and never past the end of the run. Its
// result, or -1 past the deadline or at the end of the run.
template <class Operation>
int mener(SSL* s, Operation operation) {
  if (BIO_socket_nbio(SSL_get_fd(s), 1) != 1) return -1;
  for (;;) {
    ERR_clear_error();
    const int n = operation();
    if (n > 0) return n;
    if (!attendre_socket(s, SSL_get_error(s, n))) {
      ERR_clear_error();
      return n < 0 ? n : -1;
    }
  }
}

// Connects the BIO to its host. The connection is waited on by slices, the end of the run
// looked at between them (a host that never answers holds it until the system gives up, a
// program asked to end no longer); the socket then blocks again, as before, until an operation
// of the TLS library makes it non-blocking. True when connected.
bool connecter_bio(BIO* bio) {
  BIO_set_nbio(bio, 1);
  for (;;) {
    if (BIO_do_connect(bio) > 0) break;
    const int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
    if (!BIO_should_retry(bio) || fd < 0) return false;
    // The connection keeps the system's own bound, not the operations' deadline.
    if (attendre_prete(fd, POLLOUT, -1, false) != 1) return false;
  }
  const int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
  return fd >= 0 && BIO_socket_nbio(fd, 0) == 1;
}

}  // namespace

void TlsClient_DefinirEcheance(int64_t echeance_ms) { cnx().echeance_ms = echeance_ms; }

void QelcomClient_DefinirRacines(const std::string& fichier_pem) { cnx().racines = fichier_pem; }

void QelcomClient_DefinirCleClient(const std::string& certificat, EVP_PKEY* cle) {
  Connexion& c = cnx();
  if (c.cle_client != nullptr) EVP_PKEY_free(c.cle_client);
  c.cle_client = cle;
  if (cle != nullptr) EVP_PKEY_up_ref(cle);
  c.certificat_client = certificat;
}

uint16_t QelcomClient_OuvrirSimple(const char* hote, int port, int) {
  try {
    liberer();
    Connexion& c = cnx();
    c.verification = X509_V_ERR_UNSPECIFIED;
    if (hote == nullptr || QelcomClient_InitialiserSsl() != 1) return 5;
    QelcomClient_InitialiserAleas();
    c.contexte = creer_contexte();
    if (c.contexte == nullptr) {
      Trace_Analyse("TLS : contexte non créé pour %s (racines \"%s\")\n", hote, c.racines.c_str());
      return 5;
    }
    const std::string adresse = std::string(hote) + ":" + std::to_string(port);
    BIO* bio = BIO_new_connect(adresse.c_str());
    c.ssl = bio != nullptr ? SSL_new(c.contexte) : nullptr;
    if (c.ssl == nullptr) {
      if (bio != nullptr) BIO_free(bio);
      liberer();
      return 5;
    }
    if (!connecter_bio(bio)) {
      BIO_free(bio);
      liberer();
      return 6;
    }
    SSL_set_bio(c.ssl, bio, bio);
    SSL_set_tlsext_host_name(c.ssl, hote);
    // The server's name must match the host: a certificate for another host is refused.
    SSL_set_hostflags(c.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(c.ssl, hote) != 1 ||
        mener(c.ssl, [&] { return SSL_connect(c.ssl); }) != 1) {
      if (reste_ms() == 0)
        Trace_Analyse("TLS : poignée de main non finie à temps avec %s\n", hote);
      c.verification = SSL_get_verify_result(c.ssl);
      Trace_Analyse("TLS : poignée de main refusée avec %s (%ld %s)\n", hote, c.verification,
                    X509_verify_cert_error_string(c.verification));
      ERR_clear_error();
      liberer();
      return 7;
    }
    c.verification = SSL_get_verify_result(c.ssl);
    if (c.verification != X509_V_OK) {
      liberer();
      return 7;
    }
    std::fprintf(stderr, "Connexion SSL ouverte (%s %s)\n", hote, SSL_get_cipher(c.ssl));
    return 0;
  } catch (const std::exception&) {
    liberer();
    return 5;
  }
}

uint16_t QelcomClient_Ecrire(const void* octets, int64_t longueur) {
  SSL* s = cnx().ssl;
  if (s == nullptr || longueur <= 0 || longueur > INT32_MAX) return 1;
  return mener(s, [&] { return SSL_write(s, octets, static_cast<int>(longueur)); }) > 0 ? 0 : 1;
}

namespace {

// Whether what made the socket readable is something a read will give: data of the peer, the
// first bytes of a record still coming, its end or a failure (1), or only whole records that
// carry no data (0), such as the session tickets a TLS 1.3 server sends after the handshake,
// which the look taken here consumes.
int donnees_lisibles(SSL* s) {
  if (BIO_socket_nbio(SSL_get_fd(s), 1) != 1) return 1;
  ERR_clear_error();
  char octet = 0;
  const int n = SSL_peek(s, &octet, 1);
  if (n > 0) return 1;
  const int erreur = SSL_get_error(s, n);
  ERR_clear_error();
  return erreur == SSL_ERROR_WANT_READ && SSL_has_pending(s) == 0 ? 0 : 1;
}

}  // namespace

uint16_t QelcomClient_Attendre(int secondes) {
  SSL* s = cnx().ssl;
  if (s == nullptr || SSL_pending(s) > 0) return 1;
  int64_t attente = static_cast<int64_t>(std::max(secondes, 0)) * 1000;
  if (const int64_t reste = reste_ms(); reste >= 0) {
    // Past the deadline nothing more is waited for, whatever has come.
    if (reste == 0) return 0;
    attente = std::min(attente, reste);
  }
  // A readable socket is an answer only when a read has something to give: records without
  // data do not end the wait, or the read that follows would wait on a silent server without
  // the caller's delay.
  const int64_t fin = TcpClient_HorlogeMs() + attente;
  for (;;) {
    // By slices, the end of the run looked at between them: nothing more is waited for then.
    const int64_t reste = std::max<int64_t>(fin - TcpClient_HorlogeMs(), 0);
    const int pret = attendre_prete(SSL_get_fd(s), POLLIN, reste, true);
    if (pret == 0) return 0;
    if (pret < 0 || donnees_lisibles(s) == 1) return 1;
    if (reste == 0) return 0;
  }
}

uint16_t QelcomClient_Lire(void* tampon, int32_t taille, int32_t* nombre) {
  SSL* s = cnx().ssl;
  if (s == nullptr || taille <= 0) return 1;
  const int n = mener(s, [&] { return SSL_read(s, tampon, taille); });
  if (n <= 0) {
    ERR_clear_error();
    return 1;
  }
  if (nombre != nullptr) *nombre = n;
  return 0;
}

uint16_t QelcomClient_Fermer() {
  Connexion& c = cnx();
  if (c.ssl == nullptr) {
    liberer();
    return 1;
  }
  SSL_shutdown(c.ssl);
  ERR_clear_error();
  liberer();
  return 0;
}

long QelcomClient_DerniereVerification() { return cnx().verification; }

SSL* QelcomClient_ConnexionCourante() { return cnx().ssl; }

// ---------------------------------------------------------------------------------------------
// The server-authenticated and card-authenticated openings.

namespace {

constexpr int kOuvert = 0;
constexpr int kRacines = 1;
constexpr int kRacinesSysteme = 2;
constexpr int kCertificatClient = 3;
constexpr int kCleClient = 4;
constexpr int kObjetConnexion = 5;
constexpr int kConnexionTcp = 6;
constexpr int kPoigneeDeMain = 7;
constexpr int kHote = 8;
constexpr int kTunnel = 9;
constexpr int kCleFichierPem = 1;
constexpr int kCleFichierDer = 2;
constexpr std::size_t kTailleCible = 128;
constexpr std::size_t kTailleCertificatCarte = 4096;

const char* texte_code(int code) {
  switch (code) {
    case kRacines: return "Error loading CA file and/or directory\n";
    case kRacinesSysteme: return "Error loading default CA file and/or directory\n";
    case kCertificatClient: return "Error loading certificate from file\n";
    case kCleClient: return "Error loading private key from file\n";
    case kObjetConnexion: return "Error creating connection BIO\n";
    case kConnexionTcp: return "Error connecting to remote machine\n";
    case kPoigneeDeMain: return "Error connecting SSL object\n";
    case kHote: return "Error checking SSL object after connection\n";
    default: return "";
  }
}

std::string fichier_profil(const char* nom) { return Chemin_DossierProfil(nom); }

void ecrire_connect(const char* cle, const char* valeur) {
  WritePrivateProfileString("CPS", cle, valeur, fichier_profil("Connect.par").c_str());
}

// "<host>:<port>", cut to the 128 bytes of the target text.
std::string cible(const char* hote, int port) {
  char t[kTailleCible];
  std::snprintf(t, sizeof t, "%s:%d", hote, port);
  return t;
}

bool remplacer(const std::string& chemin, std::string_view contenu) {
  return thelvane::plateforme::remplacer_fichier(
             chemin, contenu, thelvane::plateforme::mode_sous_masque(0644)) ==
         thelvane::plateforme::EchecRemplacement::aucun;
}

// What an opening builds, freed on failure.
struct Ouverture {
  SSL_CTX* ctx = nullptr;
  BIO* bio = nullptr;
  SSL* ssl = nullptr;
  Ouverture() = default;
  Ouverture(const Ouverture&) = delete;
  Ouverture& operator=(const Ouverture&) = delete;
  ~Ouverture() {
    if (ssl != nullptr) SSL_free(ssl);
    if (bio != nullptr) BIO_free_all(bio);
    if (ctx != nullptr) SSL_CTX_free(ctx);
    ERR_clear_error();
  }
  void ceder() {
    Connexion& c = cnx();
    c.contexte = ctx;
    c.ssl = ssl;
    ctx = nullptr;
    ssl = nullptr;
  }
};

// TLS 1.2, the roots of "RootcertC.pem" and the system's default locations.
int contexte(Ouverture& o) {
  o.ctx = SSL_CTX_new(TLS_client_method());
  if (o.ctx == nullptr || SSL_CTX_set_min_proto_version(o.ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(o.ctx, TLS1_2_VERSION) != 1)
    return kObjetConnexion;
  if (SSL_CTX_load_verify_locations(o.ctx, fichier_profil("RootcertC.pem").c_str(), nullptr) != 1)
    return kRacines;
  if (SSL_CTX_set_default_verify_paths(o.ctx) != 1) return kRacinesSysteme;
  return kOuvert;
}

int connecter(Ouverture& o, const std::string& adresse) {
  SSL_CTX_set_verify(o.ctx, SSL_VERIFY_PEER, QelcomClient_VerifierCertificat);
  SSL_CTX_set_verify_depth(o.ctx, 4);
  o.bio = BIO_new_connect(adresse.c_str());
  if (o.bio == nullptr) return kObjetConnexion;
  if (!connecter_bio(o.bio)) return kConnexionTcp;
  return kOuvert;
}

// The handshake over the connected BIO, then the host check.
int poignee_de_main(Ouverture& o, const char* hote) {
  o.ssl = SSL_new(o.ctx);
  if (o.ssl == nullptr) return kObjetConnexion;
  SSL_set_bio(o.ssl, o.bio, o.bio);
  o.bio = nullptr;
  SSL_set_tlsext_host_name(o.ssl, hote);
  if (mener(o.ssl, [&] { return SSL_connect(o.ssl); }) < 1) {
    cnx().verification = SSL_get_verify_result(o.ssl);
    return kPoigneeDeMain;
  }
  const int controle = QelcomClient_ControlerHote(o.ssl, hote);
  cnx().verification = controle;
  if (controle != X509_V_OK) {
    std::fprintf(stderr, "-Error: peer certificate: %s\n", X509_verify_cert_error_string(controle));
    return kHote;
  }
  std::fprintf(stderr, "Connexion SSL ouverte (%s %s)\n", SSL_get_version(o.ssl),
               SSL_CIPHER_get_name(SSL_get_current_cipher(o.ssl)));
  return kOuvert;
}

// The subject of the card's certificate: traced, and stored in "Connect.par".
void noter_certificat_carte(X509* x) {
  char ligne[256];
  X509_NAME* sujet = X509_get_subject_name(x);
  X509_NAME_oneline(sujet, ligne, sizeof ligne);
  std::fprintf(stderr, "  subject  = %s\n", ligne);
  Certificat_NomSurUneLigne(sujet, ligne, sizeof ligne);
  std::fprintf(stderr, "  subject (2) = %s\n", ligne);
  ecrire_connect("Subject", ligne);
  struct Attribut {
    int nid;
    const char* cle;
    const char* format;
  };
  static constexpr Attribut kAttributs[] = {
      {NID_commonName, "CN", "  CN  = %s\n"},
      {NID_surname, "SN", "  SN  = %s\n"},
      {NID_givenName, "GN", "  GN  = %s\n"},
      {NID_organizationName, "O", "  O  = %s\n"},
      {NID_organizationalUnitName, "OU", "  OU  = %s\n"},
      {NID_countryName, "C", "  C  = %s\n"},
      {NID_stateOrProvinceName, "ST", "  ST  = %s\n"},
      {NID_localityName, "L", "  L  = %s\n"}};
  for (const Attribut& a : kAttributs) {
    if (X509_NAME_get_text_by_NID(sujet, a.nid, ligne, sizeof ligne) < 0) continue;
    std::fprintf(stderr, a.format, ligne);
    ecrire_connect(a.cle, ligne);
  }
  X509_NAME_oneline(X509_get_issuer_name(x), ligne, sizeof ligne);
  std::fprintf(stderr, "  issuer   = %s\n", ligne);
  BIO* pem = BIO_new(BIO_s_mem());
  if (pem != nullptr && PEM_write_bio_X509(pem, x) == 1) {
    char* donnees = nullptr;
    const long n = BIO_get_mem_data(pem, &donnees);
    if (n > 0)
      remplacer(fichier_profil("client.pem"),
                std::string_view(donnees, static_cast<std::size_t>(n)));
  }
  BIO_free(pem);
}

// The card's authentication certificate, when it can be read, replaces "client.pem".
void lire_certificat_carte() {
  const ServicesCps& cps = ServicesCps_EnPlace();
  cps.crypto_ouvrir();
  cps.crypto_lire_infos_ps(fichier_profil("Connect.par").c_str());
  std::vector<uint8_t> tampon(kTailleCertificatCarte);
  uint16_t n = static_cast<uint16_t>(tampon.size());
  if (cps.crypto_lire_certificat(tampon.data(), &n) != 0 || n == 0 || n > tampon.size()) return;
  const unsigned char* p = tampon.data();
  X509* x = d2i_X509(nullptr, &p, n);
  if (x == nullptr) return;
  noter_certificat_carte(x);
  X509_free(x);
}

int ouvrir_cps(const char* hote, int port) {
  const std::string adresse = cible(hote, port);
  std::fputs("QelcomClient :\n", stderr);
  std::fputs("- vérification certificat serveur active\n"_w1252.c_str(), stderr);
  std::fputs("- vérification domaine serveur active\n"_w1252.c_str(), stderr);
  std::fputs("- vérification révocation serveur désactivée\n"_w1252.c_str(), stderr);
  std::fputs("- authentification du client par le serveur active\n", stderr);
  if (QelcomClient_InitialiserSsl() != 1) return kObjetConnexion;
  QelcomClient_InitialiserAleas();
  lire_certificat_carte();
  ecrire_connect("DateTime", Date_Iso8601UtcBis());
  Ouverture o;
  if (const int r = contexte(o); r != kOuvert) return r;
  const std::string client = fichier_profil("client.pem");
  if (SSL_CTX_use_certificate_chain_file(o.ctx, client.c_str()) != 1) return kCertificatClient;
  // The card signs PKCS#1 v1.5 only.
  if (QelcomClient_ChargerCleClient(o.ctx, client.c_str(), kCleFichierPem) != 1 ||
      SSL_CTX_set1_client_sigalgs_list(o.ctx, "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1") != 1)
    return kCleClient;
  if (const int r = connecter(o, adresse); r != kOuvert) return r;
  if (const int r = poignee_de_main(o, hote); r != kOuvert) return r;
  o.ceder();
  ServicesCps_EnPlace().crypto_fermer();
  return kOuvert;
}

int ouvrir(const char* hote, int port) {
  const char* profil = Chemin_ProfilPrincipal();
  const std::string adresse = cible(hote, port);
  std::string proxy = Ini_LireCle("Proxy", "Host", "", profil);
  if (proxy.size() > 127) proxy.resize(127);
  const int port_proxy = static_cast<int>(GetPrivateProfileInt("Proxy", "Port", port, profil));
  std::fputs("QelcomClient :\n", stderr);
  std::fputs("- vérification certificat serveur active\n"_w1252.c_str(), stderr);
  std::fputs("- vérification domaine serveur active\n"_w1252.c_str(), stderr);
  std::fputs("- vérification révocation serveur désactivée\n"_w1252.c_str(), stderr);
  if (QelcomClient_InitialiserSsl() != 1) return kObjetConnexion;
  QelcomClient_InitialiserAleas();
  ecrire_connect("DateTime", Date_MaintenantIso8601Local());
  ecrire_connect("UTC", Date_Iso8601UtcBis());
  Ouverture o;
  if (const int r = contexte(o); r != kOuvert) return r;
  const std::string tcp = proxy.empty() ? adresse : cible(proxy.c_str(), port_proxy);
  if (const int r = connecter(o, tcp); r != kOuvert) return r;
  if (!proxy.empty() && !Proxy_OuvrirTunnel(o.bio, adresse)) return kTunnel;
  if (const int r = poignee_de_main(o, hote); r != kOuvert) return r;
  o.ceder();
  return kOuvert;
}

}  // namespace

int QelcomClient_OuvrirCPS(const char* hote, int port) {
  try {
    liberer();
    cnx().verification = X509_V_ERR_UNSPECIFIED;
    const int r = hote != nullptr ? ouvrir_cps(hote, port) : kObjetConnexion;
    if (r != kOuvert) std::fputs(texte_code(r), stderr);
    return r;
  } catch (const std::exception&) {
    liberer();
    return kObjetConnexion;
  }
}

int QelcomClient_Ouvrir(const char* hote, int port) {
  try {
    liberer();
    cnx().verification = X509_V_ERR_UNSPECIFIED;
    return hote != nullptr ? ouvrir(hote, port) : kObjetConnexion;
  } catch (const std::exception&) {
    liberer();
    return kObjetConnexion;
  }
}

int QelcomClient_ChargerCleClient(SSL_CTX* contexte, const char* fichier, int type) {
  if (contexte == nullptr || fichier == nullptr) return 0;
  BIO* entree = BIO_new(BIO_s_file());
  if (entree == nullptr) {
    ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
    return 0;
  }
  if (BIO_read_filename(entree, fichier) <= 0) {
    ERR_raise(ERR_LIB_SSL, ERR_R_SYS_LIB);
    BIO_free(entree);
    return 0;
  }
  EVP_PKEY* cle = nullptr;
  if (type == kCleFichierPem) {
    cle = PEM_read_bio_PrivateKey(entree, nullptr, SSL_CTX_get_default_passwd_cb(contexte),
                                  SSL_CTX_get_default_passwd_cb_userdata(contexte));
  } else if (type == kCleFichierDer) {
    cle = d2i_PrivateKey_bio(entree, nullptr);
  } else {
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
    BIO_free(entree);
    return 0;
  }
  BIO_free(entree);
  if (cle == nullptr) {
    // No key in the file: the key is the card's, for the context's certificate.
    ERR_clear_error();
    std::puts("SSL_CTX_use_PrivateKey_file : clé privée virtuelle"_w1252.c_str());
    cle = CleCarte_Creer(SSL_CTX_get0_certificate(contexte));
  }
  const int r = cle != nullptr ? SSL_CTX_use_PrivateKey(contexte, cle) : 0;
  EVP_PKEY_free(cle);
  return r;
}

int QelcomClient_ControlerHote(SSL* ssl, const char* hote) {
  X509* x = ssl != nullptr ? SSL_get1_peer_certificate(ssl) : nullptr;
  if (x == nullptr || hote == nullptr || *hote == '\0') {
    std::fputs("Peer certif not available\n", stderr);
    X509_free(x);
    return X509_V_ERR_APPLICATION_VERIFICATION;
  }
  std::fputs("Certificat serveur obtenu\n", stderr);
  unsigned char* der = nullptr;
  const int n = i2d_X509(x, &der);
  if (n > 0)
    remplacer(fichier_profil("peercert.der"),
              std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n)));
  OPENSSL_free(der);
  // The names the certificate gives, for the record.
  auto* noms = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(noms); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(noms, i);
    if (g->type == GEN_DNS) {
      const std::string dns(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                            static_cast<std::size_t>(ASN1_STRING_length(g->d.dNSName)));
      std::fprintf(stderr, "%s %s (host : %s)\n", "DNS", dns.c_str(), hote);
    }
  }
  GENERAL_NAMES_free(noms);
  // An IP address is checked against the certificate's addresses, a name against its names.
  bool correspond = false;
  if (ASN1_OCTET_STRING* ip = a2i_IPADDRESS(hote)) {
    ASN1_OCTET_STRING_free(ip);
    correspond = X509_check_ip_asc(x, hote, 0) == 1;
  } else {
    correspond = X509_check_host(x, hote, 0, X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1;
  }
  int resultat = X509_V_ERR_APPLICATION_VERIFICATION;
  if (correspond) {
    resultat = static_cast<int>(SSL_get_verify_result(ssl));
  } else {
    char cn[256];
    X509_NAME* sujet = X509_get_subject_name(x);
    if (sujet != nullptr && X509_NAME_get_text_by_NID(sujet, NID_commonName, cn, sizeof cn) >= 0)
      std::fprintf(stderr, "data=%s <-> %s\n", cn, hote);
  }
  X509_free(x);
  return resultat;
}

int QelcomClient_VerifierCertificat(int verdict, X509_STORE_CTX* contexte) {
  if (verdict > 0) return verdict;
  char nom[256];
  X509* x = X509_STORE_CTX_get_current_cert(contexte);
  const int erreur = X509_STORE_CTX_get_error(contexte);
  std::fprintf(stderr, "-Error with certificate at depth: %i\n",
               X509_STORE_CTX_get_error_depth(contexte));
  X509_NAME_oneline(x != nullptr ? X509_get_issuer_name(x) : nullptr, nom, sizeof nom);
  std::fprintf(stderr, "  issuer   = %s\n", nom);
  X509_NAME_oneline(x != nullptr ? X509_get_subject_name(x) : nullptr, nom, sizeof nom);
  std::fprintf(stderr, "  subject  = %s\n", nom);
  std::fprintf(stderr, "  err %i:%s\n", erreur, X509_verify_cert_error_string(erreur));
  return 0;
}

void QelcomClient_ErreurFatale(const char* source, int ligne, const char* message) {
  std::fprintf(stderr, "ERROR: %s:%i %s\n", source != nullptr ? source : "", ligne,
               message != nullptr ? message : "");
  const char* fichier = nullptr;
  const char* donnees = nullptr;
  int l = 0;
  int drapeaux = 0;
  while (const unsigned long e = ERR_get_error_all(&fichier, &l, nullptr, &donnees, &drapeaux)) {
    char texte[256];
    ERR_error_string_n(e, texte, sizeof texte);
    std::fprintf(stderr, ">>%s|%s|%d|%s\n", texte, fichier != nullptr ? fichier : "", l,
                 (drapeaux & ERR_TXT_STRING) != 0 && donnees != nullptr ? donnees : "");
  }
}

int QelcomClient_VerifierCrl(SSL* ssl) {
  X509* x = ssl != nullptr ? SSL_get1_peer_certificate(ssl) : nullptr;
  X509_STORE* magasin = ssl != nullptr ? SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)) : nullptr;
  const auto echec = [&](const char* message) {
    QelcomClient_ErreurFatale(__FILE__, __LINE__, message);
    X509_free(x);
    return 1;
  };
  if (x == nullptr || magasin == nullptr) return echec("Peer certif not available");
  X509_LOOKUP* recherche = X509_STORE_add_lookup(magasin, X509_LOOKUP_file());
  if (recherche == nullptr) return echec("Error creating X509_LOOKUP object");
  if (X509_load_crl_file(recherche, "servercrl.crl", X509_FILETYPE_ASN1) < 1)
    return echec("Error reading the CRL file");
  X509_STORE_set_flags(magasin, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  X509_STORE_CTX* verification = X509_STORE_CTX_new();
  if (verification == nullptr) return echec("Error creating X509_STORE_CTX object");
  if (X509_STORE_CTX_init(verification, magasin, x, nullptr) != 1) {
    X509_STORE_CTX_free(verification);
    return echec("Error initializing verification context");
  }
  const int r = X509_verify_cert(verification);
  if (r == 1) {
    std::puts("Certificat verifié vis à vis de la crl"_w1252.c_str());
    X509_STORE_CTX_free(verification);
    X509_free(x);
    return 0;
  }
  const int erreur = X509_STORE_CTX_get_error(verification);
  Trace_Analyse("Error %d: %s\n", erreur, X509_verify_cert_error_string(erreur));
  X509_STORE_CTX_free(verification);
  return echec("Erreur de vérification certificat vis à vis de la crl\n"_w1252.c_str());
}

int QelcomClient_InitialiserSsl() {
  // The library locks its own shared state: nothing to install for the threads.
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                       nullptr) != 1) {
    std::fputs("** OpenSSL initialization failed!\n", stderr);
    return 0;
  }
  return 1;
}

void QelcomClient_InitialiserAleas() { Crypto_InitialiserAleatoire(1024); }

// ---------------------------------------------------------------------------------------------
// The TLS transport.

int32_t TlsClient_Disponible() { return 1; }
int32_t TlsClient_DefinirCodePorteur(const char*) { return 0; }

uint16_t TlsClient_Ouvrir(const char* hote, int port) {
  const uint16_t r = QelcomClient_OuvrirSimple(hote, port, 0);
  if (r == 0) cnx().etat = 1;
  return r == 6 ? uint16_t{4} : r;
}

uint16_t TlsClient_OuvrirConnecter(const char* hote, int port) {
  const uint16_t r = TlsClient_Ouvrir(hote, port);
  if (r == 0) TlsClient_Connecter(hote, port);
  return r;
}

uint16_t TlsClient_Connecter(const char*, int) {
  if (cnx().etat != 1) return 1;
  cnx().etat = 2;
  return 0;
}

uint16_t TlsClient_Envoyer(const void* octets, int64_t longueur) {
  return QelcomClient_Ecrire(octets, longueur);
}

uint16_t TlsClient_Attendre(int secondes) { return QelcomClient_Attendre(secondes); }

uint16_t TlsClient_Recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise) {
  // One read of what is there: nothing come yet answers at once, the block as it was.
  if (QelcomClient_Attendre(0) == 0) return 1;
  char morceau[kTcpMorceauReception];
  int32_t n = 0;
  if (QelcomClient_Lire(morceau, sizeof morceau, &n) != 0 || n <= 0) return 1;
  if (Memoire_Ajouter(bloc, capacite, *utilise, morceau, static_cast<uint64_t>(n)) != 1) return 1;
  *utilise += static_cast<uint64_t>(n);
  return 0;
}

uint16_t TlsClient_Lire(void* tampon, int32_t taille, int32_t* nombre) {
  return QelcomClient_Lire(tampon, taille, nombre);
}

uint16_t TlsClient_Liberer() {
  --cnx().etat;
  return 0;
}

uint16_t TlsClient_Fermer() {
  QelcomClient_Fermer();
  cnx().etat = 0;
  return 0;
}

int32_t TlsClient_Etat() { return cnx().etat; }

// ---------------------------------------------------------------------------------------------
// Choice of the transport.

namespace {

bool nom_simple(const std::string& n) {
  return !n.empty() && n.find('/') == std::string::npos && n.find('\\') == std::string::npos &&
         n.find("..") == std::string::npos;
}

std::string dossier_profil() {
  std::string p = Chemin_ProfilPrincipal();
  const std::size_t barre = p.rfind('/');
  return barre == std::string::npos ? std::string(".") : p.substr(0, barre);
}

void mettre_tls() {
  TcpClient_TableFlux = {TlsClient_Connecter, TlsClient_Envoyer, TlsClient_Attendre,
                         TlsClient_Recevoir, TlsClient_Liberer};
}

void mettre_tcp() {
  TcpClient_TableFlux = {TcpClient_Connecter, TcpClient_Envoyer, TcpClient_Attendre,
                         TcpClient_Recevoir, TcpClient_Fermer};
}

void tracer_ouverture(int64_t fenetre, uint16_t r, const std::string& hote, int port) {
  if (r == 0) {
    Fen_AjouterChaine(fenetre, "\nConnexion lib qelcom OK sur ");
  } else if (r == 4) {
    Fen_AjouterChaine(fenetre, "\nConnexion lib qelcom KO sur ");
  } else {
    Fen_AjouterChaine(fenetre, "\nErreur ");
    Fen_AjouterEntier(fenetre, r);
    Fen_AjouterChaine(fenetre, " connexion lib qelcom sur ");
  }
  Fen_AjouterChaine(fenetre, hote.c_str());
  Fen_AjouterChaine(fenetre, ":");
  Fen_AjouterEntier(fenetre, port);
}

}  // namespace

std::string QelcomClient_FichierRacines(const std::string& rootcert) {
  if (rootcert.empty()) return dossier_profil() + "/RootcertC.pem";
  if (!nom_simple(rootcert)) return {};
  std::string dossier = Ini_LireCle(Ini_SectionRepertoires(), "Certificats", "",
                                    Chemin_ProfilPrincipal());
  if (dossier.empty()) dossier = dossier_profil() + "/Certificats";
  while (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  return dossier + "/" + rootcert;
}

int32_t QelcomClient_PreparerTransport(const char* section, int64_t fenetre) {
  Connexion& c = cnx();
  if (c.transport_choisi) return c.etat != 0 || QelcomClient_ModeRelais() ? 1 : 0;
  c.transport_choisi = true;
  const char* profil = Chemin_ProfilPrincipal();
  const std::string hote = Ini_LireCle(section, "Host", "", profil);
  if (QelcomClient_ModeRelais()) {
    mettre_tcp();
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Host", hote.c_str(), profil);
    const std::string port = Ini_LireCle(section, "Port", "", profil);
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Port", port.c_str(), profil);
    return 1;
  }
  QelcomClient_DefinirRacines(QelcomClient_FichierRacines(Ini_LireCle(section, "Rootcert", "", profil)));
  mettre_tls();
  const int port = static_cast<int>(GetPrivateProfileInt(section, "Port", 443, profil));
  const uint16_t r = TlsClient_Ouvrir(hote.c_str(), port);
  tracer_ouverture(fenetre, r, hote, port);
  return r == 0 ? 1 : 0;
}

void QelcomClient_ChoisirTransport(int64_t fenetre) {
  if (QelcomClient_ModeRelais()) {
    mettre_tcp();
    return;
  }
  const char* profil = Chemin_ProfilPrincipal();
  const std::string hote =
      Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "localhost", profil);
  const int port = static_cast<int>(
      GetPrivateProfileInt(Ini_SectionParametres(), "QelcomClient_Port", 8080, profil));
  QelcomClient_DefinirRacines(
      QelcomClient_FichierRacines(Ini_LireCle(Ini_SectionParametres(), "Rootcert", "", profil)));
  mettre_tls();
  // A connection left by an earlier run (or a failed open) is replaced.
  if (cnx().etat != 1) {
    TlsClient_Fermer();
    tracer_ouverture(fenetre, TlsClient_Ouvrir(hote.c_str(), port), hote, port);
  }
}

void QelcomClient_ReinitialiserPourTests() {
  TlsClient_Fermer();
  cnx().transport_choisi = false;
  QelcomClient_DefinirCleClient("", nullptr);
  cnx().racines.clear();
  mettre_tcp();
}
