#pragma once
// The remote reader relay: the workstation connects to the cloud service ("RozArude") through
// the secure-client transport (client_securise.h), passes the link test, announces itself with
// "READER://" + identity (`Instance_identificateur` of "Paramètres", else `ADELI` of "PS") +
// "[" + `Situation` of "PS" + "]" (brackets only with a situation) + "\r\n.\r\n", then serves
// the service's "APIKW://" requests with its own readers until:
//   - the CPS card is withdrawn while `QelcomClient_Detect` is "O" (1), or while reconnecting (1);
//   - a request does not begin with "APIKW" (1);
//   - the module's inactivity limit passed (`Config_distante` "O": `Timeout` seconds) (0);
//   - the link could not be re-established within `QelcomClient_Timeout` seconds (0).
// The application is hidden while it serves and brought forward at the end.
//
// The link is tried again (connection, link test) while `QelcomClient_Timeout` seconds have not
// passed since the relay started (with the module's inactivity limit, since its last request),
// and no longer: a service that is gone, or that never answers the link test, ends the relay
// with 0 ("Echec test distant : relais arrêté"); the question whether to wait again for the
// link test's answer is asked only while that delay runs. The end of the application's run (a
// quit request, SIGTERM) ends the relay (0) within a second or a wait period, whatever it waits
// for. Requests are served by the relay's serving loop (relais_lecteur.h).
//
// What the relay does not serve:
//   - a service it could not authenticate: it serves only over the verified TLS client, or over
//     plain TCP to a secure-client relay on this machine; otherwise it does not start (0);
//   - profile keys (24 read, 25 write) only as the serving side allows them (service_lecteur.h);
//   - the zones of requests carrying a card-holder code are not dumped to the trace window, and
//     each signature request is noted in the analysis trace by its function number only.
//
// HTTPS relay query (the local server's "PROXY?HTTPS://" request): fetched through the
// teleservices' card-authenticated HTTPS client only for a host named in
// `Proxy_HotesAutorises` of "Paramètres" (a list separated by ";", "," or spaces; empty: none).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 1 while the relay runs (worker thread; other code of the worker thread reads it).
int32_t Relais_Actif();
// Runs the relay on the worker thread until it ends (see above).
int32_t Relais_LecteurDistant(int64_t fenetre);
// The CPS card state of the practitioner's reader (above 0 when a card is present).
int32_t Relais_EtatCarteCPS();
// The answer page of a "PROXY?HTTPS://host/url" request (empty when it has too few parts, the
// host is not allowed or the fetch failed). The caller owns the text.
std::string Relais_RequeteHttps(int64_t fenetre, const char* requete);

// A received request as the relay reads it: the terminator cut; `ignoree` under 9 bytes;
// `apikw` when it begins with "APIKW"; then the record after the 8-byte prefix and its function.
struct RequeteRelais {
  bool ignoree = true;
  bool apikw = false;
  std::string_view record;
  int32_t fonction = 0;
};
RequeteRelais Relais_LireRequete(std::string_view recu);

// Whether a host is in the allow-list text of `Proxy_HotesAutorises` (case ignored).
bool Relais_HoteAutorise(std::string_view hote, std::string_view liste);
// Whether a function's request carries a card-holder code (1, 2, 4, 12, 16, 17, 19, 33, 34),
// and whether it asks for a signature (28, 30, 33, 34).
bool Relais_FonctionAvecCode(int32_t fonction);
bool Relais_FonctionSignature(int32_t fonction);

// Services of other subsystems: the card side (reader resource, card state), the journal's
// incident report, the teleservices (second cloud host, functions 20 to 23, HTTPS GET). Each
// fallback names the service as not available and fails (functions 20-23 answered with the
// refusal).
struct ServicesRelaisClient {
  int32_t (*LireRessourcePS)(char* nom, std::size_t taille, const char* profil);
  int32_t (*Cps_LireEtatCarte)(const char* ressource, char* serie);
  void (*Incident_Rapporter)(int64_t fenetre, const char* message, const char* nom,
                             const char* module, int32_t ligne);
  int32_t (*QelcomClient_PreparerHote2)(int64_t fenetre);
  void (*RelaisKW_EtatCarteCPS)(const uint8_t* record, uint64_t longueur);
  void (*RelaisKW_AssertionCPS)(const uint8_t* record, uint64_t longueur);
  void (*RelaisKW_PresenceCarteOrbile)(const uint8_t* record, uint64_t longueur);
  void (*RelaisKW_AssertionOrbile)(const uint8_t* record, uint64_t longueur);
  // HTTPS GET of `url` on `hote`:443, card-authenticated; appends the body; 1 done, 0 failed.
  int32_t (*Teleservice_GetHttps)(int64_t fenetre, const char* hote, const char* url,
                                  std::string* corps);
};
ServicesRelaisClient RelaisClient_DefinirServices(const ServicesRelaisClient& services);
const ServicesRelaisClient& RelaisClient_Services();
// The members an owner installed; null for those on their fallback.
ServicesRelaisClient RelaisClient_ServicesInstalles();
// Start-up: what the application's card side, journal and dispatcher give the relay and the
// scanner input (null members keep their fallback), the families named in the start-up report,
// the relay flag cleared. The answers of the remote card services that the card side installed
// with its assertion builders (RelaisKW_*) stay in place.
struct LiensRelaisClient {
  int32_t (*LireRessourcePS)(char* nom, std::size_t taille, const char* profil) = nullptr;
  int32_t (*Cps_LireEtatCarte)(const char* ressource, char* serie) = nullptr;
  void (*Incident_Rapporter)(int64_t fenetre, const char* message, const char* nom,
                             const char* module, int32_t ligne) = nullptr;
  uint64_t* Mode_KOB = nullptr;
  uint32_t* Interact_en_cours = nullptr;
  char* szParam_KOB = nullptr;
  std::size_t taille_param = 0;
};
void RelaisClient_Installer(const LiensRelaisClient& liens);

// FOR TESTS: milliseconds standing for the relay's one-second pauses (0: 1000).
void RelaisClient_DefinirEchellePourTests(int millisecondes);
