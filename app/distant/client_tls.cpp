#include "client_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "chaines.h"
#include "chemins.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "sockets_tcp.h"
#include "traces.h"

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

}  // namespace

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
    if (hote == nullptr) return 5;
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
    if (BIO_do_connect(bio) <= 0) {
      BIO_free(bio);
      liberer();
      return 6;
    }
    SSL_set_bio(c.ssl, bio, bio);
    SSL_set_tlsext_host_name(c.ssl, hote);
    // The server's name must match the host: a certificate for another host is refused.
    SSL_set_hostflags(c.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(c.ssl, hote) != 1 || SSL_connect(c.ssl) != 1) {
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
  return SSL_write(s, octets, static_cast<int>(longueur)) > 0 ? 0 : 1;
}

uint16_t QelcomClient_Attendre(int secondes) {
  SSL* s = cnx().ssl;
  if (s == nullptr || SSL_pending(s) > 0) return 1;
  pollfd p{SSL_get_fd(s), POLLIN, 0};
  const int r = ::poll(&p, 1, secondes * 1000);
  return r == 0 ? 0 : 1;
}

uint16_t QelcomClient_Lire(void* tampon, int32_t taille, int32_t* nombre) {
  SSL* s = cnx().ssl;
  if (s == nullptr || taille <= 0) return 1;
  const int n = SSL_read(s, tampon, taille);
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

bool sans_tls() {
  return Ini_LireCle(Ini_SectionParametres(), "Application_QelcomClient", "",
                     Chemin_ProfilPrincipal()) == "none";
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
  if (c.transport_choisi) return c.etat != 0 || sans_tls() ? 1 : 0;
  c.transport_choisi = true;
  const char* profil = Chemin_ProfilPrincipal();
  const std::string hote = Ini_LireCle(section, "Host", "", profil);
  if (sans_tls()) {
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
  if (sans_tls()) {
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
