/*
 * Carries a remote request from set-up to close over one of two tables of operations, plain TCP or
 * TLS. QelcomClient_Preparer chooses the table from the profile and, for TLS, opens the connection
 * in advance; QelcomClient_Requete then connects through the table, runs the caller's exchange,
 * closes through the table and ends the request. The table and the two flags live in one
 * process-wide state, which has no lock here, and the TLS connection itself is kept by the
 * TlsClient functions. What the set-up needs from other subsystems goes through a family of
 * replaceable functions with failing fallbacks.
 */
#include "client_securise.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "chemins.h"
#include "client_tls.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "services_installables.h"
#include "sockets_tcp.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kRootcertParDefaut = "RootcertC_Rozarude.pem";
constexpr int kPortServiceParDefaut = 443;
constexpr uint16_t kRefusee = 4;

// Gives the two-argument TCP connection the three-argument shape of the table.
uint16_t tcp_connecter(const char* hote, int port, int) { return TcpClient_Connecter(hote, port); }

constexpr TransportDistant kRelais{tcp_connecter, TcpClient_Envoyer, TcpClient_Attendre,
                                   TcpClient_Recevoir, TcpClient_Fermer};
// Its connect and close entries neither open nor close anything: Reprendre claims the connection
// that preparer_integre opened, and Liberer gives it back still open. The real close is
// TlsClient_Fermer.
constexpr TransportDistant kIntegre{QelcomLib_Reprendre, QelcomLib_Envoyer, QelcomLib_Attendre,
                                    QelcomLib_Recevoir, QelcomLib_Liberer};

// pret is set only by a successful built-in set-up, so it stays 0 in relay mode; conserver makes
// QelcomClient_FinRequete leave the connection and pret alone.
struct Etat {
  TransportDistant transport = kRelais;
  int32_t pret = 0;
  int32_t conserver = 0;
};

Etat& etat() {
  static Etat e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Services of other subsystems.

int32_t dialogue_repli(int64_t, const char*) {
  Service_NonDisponible("ClientSecurise.DialogueAdresseServeur");
  return 0;
}
int32_t racine_repli(const char*) {
  Service_NonDisponible("ClientSecurise.InstallerCertificatRacine");
  return 0;
}
// Like the other reading fallbacks, empties the buffer so that a caller ignoring the 0 still finds
// a terminated string; tampon must not be null.
int32_t compteur_repli(char* tampon, const char*) {
  Service_NonDisponible("ClientSecurise.Compteur_FSE_Lire");
  tampon[0] = '\0';
  return 0;
}
int32_t compteur_rps_repli(char* tampon) {
  Service_NonDisponible("ClientSecurise.Compteur_FSE_LireRps");
  tampon[0] = '\0';
  return 0;
}
int32_t compteur_rps_ecrire_repli(const char*) {
  Service_NonDisponible("ClientSecurise.Compteur_FSE_EcrireRps");
  return 0;
}
int32_t lots_repli(char* tampon, const char*) {
  Service_NonDisponible("ClientSecurise.Compteur_LotsFSE_Lire");
  tampon[0] = '\0';
  return 0;
}
int32_t facture_repli(char* tampon) {
  Service_NonDisponible("ClientSecurise.IdFactureCourante_Lire");
  tampon[0] = '\0';
  return 0;
}

// Filled by position, in the field order of ServicesClientSecurise. Several entries share a
// signature (the Rps reader and the invoice identifier, for instance), so swapping them would
// still compile.
const ServicesClientSecurise kReplis{dialogue_repli,     racine_repli,
                                     compteur_repli,     compteur_rps_repli,
                                     compteur_rps_ecrire_repli, lots_repli,
                                     facture_repli};

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "ClientSecurise",
      kReplis,
      Service{"DialogueAdresseServeur", &ServicesClientSecurise::DialogueAdresseServeur},
      Service{"InstallerCertificatRacine", &ServicesClientSecurise::InstallerCertificatRacine},
      Service{"Compteur_FSE_Lire", &ServicesClientSecurise::Compteur_FSE_Lire},
      Service{"Compteur_FSE_LireRps", &ServicesClientSecurise::Compteur_FSE_LireRps},
      Service{"Compteur_FSE_EcrireRps", &ServicesClientSecurise::Compteur_FSE_EcrireRps},
      Service{"Compteur_LotsFSE_Lire", &ServicesClientSecurise::Compteur_LotsFSE_Lire},
      Service{"IdFactureCourante_Lire", &ServicesClientSecurise::IdFactureCourante_Lire}};
  return f;
}

// ---------------------------------------------------------------------------------------------

// The section's host; when empty the address dialog is shown and the host read again.
std::string hote_du_service(int64_t fenetre, const char* section) {
  const char* profil = Chemin_ProfilPrincipal();
  std::string hote = Ini_LireCle(section, "Host", "", profil, 64);
  if (hote.empty()) {
    // The dialog's result is not looked at: the second read decides, and the host stays empty if
    // nothing was written. The dialog is shown once, not in a loop.
    ClientSecurise_Services().DialogueAdresseServeur(fenetre, section);
    hote = Ini_LireCle(section, "Host", "", profil, 64);
  }
  return hote;
}

void tracer_cible(int64_t fenetre, const std::string& hote, int port) {
  Fen_AjouterChaine(fenetre, hote.c_str());
  Fen_AjouterChaine(fenetre, ":");
  Fen_AjouterEntier(fenetre, port);
  Fen_AjouterChaine(fenetre, "\n");
}

// Copies the section's address to the keys QelcomClient_Requete reads next. An empty Host or Port
// leaves the earlier value there. Since pret stays 0, the copy is made again at each request.
int32_t preparer_relais(int64_t fenetre, const char* section) {
  const char* profil = Chemin_ProfilPrincipal();
  const std::string hote = hote_du_service(fenetre, section);
  if (!hote.empty())
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Host", hote.c_str(), profil);
  const std::string port = Ini_LireCle(section, "Port", "", profil);
  if (!port.empty())
    WritePrivateProfileString(Ini_SectionParametres(), "QelcomClient_Port", port.c_str(), profil);
  return 1;
}

int32_t preparer_integre(int64_t fenetre, const char* section) {
  const char* profil = Chemin_ProfilPrincipal();
  const std::string racine = Ini_LireCle(section, "Rootcert", kRootcertParDefaut, profil, 32);
  ClientSecurise_Services().InstallerCertificatRacine(racine.c_str());
  // The service is verified against the roots of that certificate (no name: none, and the
  // opening fails closed).
  QelcomClient_DefinirRacines(QelcomClient_FichierRacines(racine));
  // Put in place before the opening, and left there if it fails; QelcomClient_Requete then returns
  // without using the table.
  etat().transport = kIntegre;
  const std::string hote = hote_du_service(fenetre, section);
  const int port = static_cast<int>(GetPrivateProfileInt(section, "Port", kPortServiceParDefaut,
                                                         profil));
  // The connection this one replaces is closed, not left open behind it.
  TlsClient_Fermer();
  const uint16_t code = QelcomLib_Connecter(hote.c_str(), port);
  if (code == 0) {
    Fen_AjouterChaine(fenetre, "\nConnexion lib qelcom OK sur ");
    tracer_cible(fenetre, hote, port);
    etat().pret = 1;
    return 1;
  }
  // TlsClient_Ouvrir turns a failed TCP connection, 6, into 4, which lands here. Other codes are
  // shown as they are: a refused handshake on port 443 gives "Erreur 7 connexion lib qelcom sur
  // <host>:443".
  if (code == kRefusee) {
    Fen_AjouterChaine(fenetre, "\nConnexion lib qelcom KO sur ");
  } else {
    Fen_AjouterChaine(fenetre, "\nErreur ");
    Fen_AjouterEntier(fenetre, code);
    Fen_AjouterChaine(fenetre, " connexion lib qelcom sur ");
  }
  tracer_cible(fenetre, hote, port);
  return 0;
}

}  // namespace

bool QelcomClient_ModeRelais() {
  return Ini_LireCle(Ini_SectionParametres(), "Application_QelcomClient", "",
                     Chemin_ProfilPrincipal(), 64) == "none";
}

const TransportDistant& TransportDistant_EnPlace() { return etat().transport; }

// Takes effect only while pret is set or from inside an exchange: with pret at 0, the next
// QelcomClient_Preparer overwrites the table.
TransportDistant TransportDistant_DefinirPourTests(const TransportDistant& transport) {
  const TransportDistant avant = etat().transport;
  etat().transport = transport;
  return avant;
}

uint16_t QelcomLib_Connecter(const char* hote, int port) { return TlsClient_Ouvrir(hote, port); }
// The host and port are ignored by TlsClient_Connecter, which only moves the connection from free
// (1) to claimed (2).
uint16_t QelcomLib_Reprendre(const char* hote, int port, int) {
  return TlsClient_Connecter(hote, port);
}
uint16_t QelcomLib_Envoyer(const void* octets, int64_t longueur) {
  return TlsClient_Envoyer(octets, longueur);
}
uint16_t QelcomLib_Attendre(int secondes) { return TlsClient_Attendre(secondes); }
uint16_t QelcomLib_Recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise) {
  return TlsClient_Recevoir(bloc, capacite, utilise);
}
uint16_t QelcomLib_Liberer() { return TlsClient_Liberer(); }

int32_t QelcomClient_Preparer(int64_t fenetre, const char* section) {
  try {
    // A connection that is already set up is reused without comparing the section it was opened
    // for.
    if (etat().pret != 0) return 1;
    // An earlier built-in set-up may have left kIntegre in place; relay mode relies on this reset.
    etat().transport = kRelais;
    if (QelcomClient_ModeRelais()) return preparer_relais(fenetre, section);
    return preparer_integre(fenetre, section);
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t QelcomClient_PreparerCloud(int64_t fenetre) {
  return QelcomClient_Preparer(fenetre, "RozArude");
}

int32_t QelcomClient_FinRequete() {
  // pret must fall together with the connection, or the next QelcomClient_Preparer would report
  // ready with nothing open. In relay mode the table's own close has already done the work.
  if (etat().conserver == 0 && !QelcomClient_ModeRelais()) {
    etat().pret = 0;
    // Nothing reuses it: the connection is closed rather than left to the next set-up.
    TlsClient_Fermer();
  }
  return 1;
}

void QelcomClient_ConserverConnexion(int32_t conserver) { etat().conserver = conserver; }

int32_t QelcomClient_Pret() { return etat().pret; }

int32_t QelcomClient_Requete(int64_t fenetre, const char* section, QelcomClient_Echange echange,
                             void* contexte) {
  // A failed set-up leaves here, before the frame begins: neither the table's close nor
  // QelcomClient_FinRequete runs.
  if (QelcomClient_Preparer(fenetre, section) == 0) return 0;
  int32_t resultat = 0;
  try {
    Chrono_Demarrer();
    const char* profil = Chemin_ProfilPrincipal();
    const std::string hote =
        Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "localhost", profil, 64);
    const int port = static_cast<int>(
        GetPrivateProfileInt(Ini_SectionParametres(), "QelcomClient_Port", 8080, profil));
    // Widened to 64 bits before the multiplication so that a large setting cannot overflow; the
    // default 10 gives 10000 ms.
    const int64_t delai =
        int64_t{GetPrivateProfileInt(Ini_SectionParametres(), "QelcomClient_Timeout", 10, profil)} *
        1000;
    uint16_t code = 0;
    for (;;) {
      // In built-in mode this answers 0 or 1, never 4, so only the relay's TCP connection can be
      // retried.
      code = etat().transport.connecter(hote.c_str(), port, 0);
      if (code == 0) {
        Fen_AjouterChaine(fenetre, "\nConnexion qelcom OK sur ");
      } else if (code == kRefusee) {
        Fen_AjouterChaine(fenetre, "\nConnexion qelcom KO sur ");
      } else {
        Fen_AjouterChaine(fenetre, "\nErreur connexion sur ");
      }
      tracer_cible(fenetre, hote, port);
      // Tested after the attempt, so at least one is made whatever the timeout. A failure other
      // than a refusal ends the loop at once.
      if (code != kRefusee || Chrono_Restant(delai) <= 0) break;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (code == 0) resultat = echange(fenetre, contexte);
  } catch (const std::exception&) {
    // An exception from the exchange becomes a plain failure, and control still reaches the close
    // below.
    resultat = 0;
  }
  // The order matters: Liberer takes the claimed connection from 2 back to 1, then
  // QelcomClient_FinRequete closes it or keeps it free for the next request. Reversed, Liberer
  // would count down from 0 to -1.
  etat().transport.fermer();
  QelcomClient_FinRequete();
  return resultat;
}

ServicesClientSecurise ClientSecurise_DefinirServices(const ServicesClientSecurise& services) {
  return famille().installer(services);
}

const ServicesClientSecurise& ClientSecurise_Services() { return famille().en_place(); }

void ClientSecurise_Installer() {
  // Called only for its effect: the first call builds the family.
  famille();
  etat() = Etat{};
}

void ClientSecurise_ReinitialiserPourTests() {
  // Closed here because resetting the state alone, as ClientSecurise_Installer does, leaves the
  // TLS connection open.
  TlsClient_Fermer();
  etat() = Etat{};
}
