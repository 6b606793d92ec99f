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
// 256 MB, or Dist_ArreterRelais was called; it then closes its connection.
#include <cstdint>

// Runs the relay on the calling (worker) thread until it ends; 0 when it ended normally, 1 when
// it could not connect.
int32_t Dist_ServirLecteur(int64_t fenetre);
// Asks a running relay to end after its current wait (any thread).
void Dist_ArreterRelais();

// Functions 0-7, 9, 10, 24, 25 and 29-34 go to the serving side (service_lecteur.h), 11-19 and
// 26-28 to the relayed terminal and card requests (relais_demandes.h), 20-23 (the card services
// of the teleservices) to the one installed here: the card side's, installed with its assertion
// builders (assertions_cps.h); until then they are refused and named not available.
using ServiceRelais = void (*)(int32_t fonction, const uint8_t* record, uint64_t longueur);
ServiceRelais Dist_DefinirServiceAutres(ServiceRelais service);
