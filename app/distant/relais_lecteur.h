#pragma once
// The relay that makes this workstation a card reader for another: it connects out to
// `QelcomClient_Host` (default "localhost") and `QelcomClient_Port` (default 8080) of
// "Paramètres" through TcpClient_TableFlux (plain TCP, or TLS with the server verified when
// `Application_QelcomClient` is not "none"), announces itself with "READER://" + identifier
// (`Instance_identificateur`, else `ADELI` of "PS") + "[" + `Situation` of "PS" + "]" (brackets
// only with a situation) + "\r\n.\r\n", then serves requests: each wait is
// `QelcomClient_Period` seconds (default 3); a request is received until it ends with the end
// marker, which is cut off; messages under 9 bytes are ignored; a message not beginning with
// "APIKW" ends the relay; otherwise the record after "APIKW://" goes to the handler of its
// function number, and a number without handler is answered "KO/Code fonction incorrect".
// The relay also ends when the connection closes, a receive fails, a request grows past
// 256 MB, Dist_ArreterRelais was called or the application's run ended (a quit request,
// SIGTERM): whatever it waits for, it sees that within a second or a wait period; it then
// closes its connection.
//
// The serving loop is the same for the relay of the card read (relais_client.h), which connects
// through the cloud service and drives the loop with its card rule and inactivity limit.
// Each request is shown in the trace window after "\nAPI KW : " (the zone of a request that
// carries a card-holder code only by its function and size), and each signature request is
// noted in the analysis trace by its function number.
#include <cstdint>
#include <functional>

// Runs the relay on the calling (worker) thread until it ends; 0 when it ended normally, 1 when
// it could not connect.
int32_t Dist_ServirLecteur(int64_t fenetre);
// Asks a running relay to end after its current wait (any thread).
void Dist_ArreterRelais();
// A relay starting forgets a stop asked of an earlier one.
void Dist_DebutRelais();
// Whether the relays must end: Dist_ArreterRelais was called since the relay started, or the
// application's run has ended.
bool Dist_FinDemandee();

// Functions 0-7, 9, 10, 24, 25 and 29-34 go to the serving side (service_lecteur.h), 11-19 and
// 26-28 to the relayed terminal and card requests (relais_demandes.h), 20-23 (the card services
// of the teleservices) to the one installed here: the card side's, installed with its assertion
// builders (assertions_cps.h); until then they are refused and named not available.
using ServiceRelais = void (*)(int32_t fonction, const uint8_t* record, uint64_t longueur);
ServiceRelais Dist_DefinirServiceAutres(ServiceRelais service);

// How a relay drives the serving loop on its connected TcpClient_TableFlux.
struct ConduiteRelais {
  // Seconds of each wait for a request (at least 1), read before each wait.
  std::function<int()> periode;
  // After each wait that brought nothing: kRelaisContinuer, or the relay's result.
  std::function<int32_t()> sans_requete;
  // After each request served, with its function number.
  std::function<void(int32_t fonction)> apres_requete;
};
inline constexpr int32_t kRelaisContinuer = -1;
// The loop's end when the link was lost (closed, a failed receive, a request never ended).
inline constexpr int32_t kRelaisLienPerdu = -2;
// The serving loop: kRelaisLienPerdu, 1 on a message that is not a relay request, 0 when the relay
// must end (Dist_FinDemandee), or what `sans_requete` answered.
int32_t Dist_ServirLecteur(int64_t fenetre, const ConduiteRelais& conduite);
