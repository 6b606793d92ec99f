#pragma once
// The teleservice exchange: a service's request templates (an envelope and a body, from the
// scripts folder) expanded with the profile values, sent as one HTTP POST over the application's
// TLS connection, the answer read and each of its body parts written to
// "Reponse_<body name>_<n>.par" of the interface directory (every '.' of the body name turned
// into '_') and handed to the answer decoder. Plus the plain HTTPS GET of the relay's
// "PROXY?HTTPS://" query and the secure-client settings of the cloud relay.
//
// Settings of the main profile read by the exchange:
//   [Host] URL, Host, Rootcert     the service's path, server and root certificate file
//   [Host] Port                    the server's port (default 443; a loopback server in tests)
//   [Host] Timeout                 seconds to wait for each piece of the answer (default 60)
//   [Host] Taille_max_reponse      bytes an answer may hold (default 16 MB): beyond, the
//                                  exchange ends as a receive error, the connection closed
//   [Requete] Envelope, Body       the template file names
//   [Standard] Key                 '+'-separated keys of [Standard] naming the trace files
//   [Reponse] File                 a file beside the profile decoded instead of any exchange
//   Niv_trace of DMP, TLSi, HRi, DMTi, IMTi, AATi, ALDi, ADRi, INSi, SELAMC: the highest sets
//                                  the trace files of the logs folder (1 answer parts, 2 the
//                                  envelope, 3 the raw answer, 4 the raw request)
//
// What the exchange keeps to itself: the requests and answers carry the practitioner's signed
// assertion, security tokens and patients' NIRs. The exchange's text (the service's result or
// the trace window) gets sizes and the trace key, never the bytes; the trace files are created
// 0600 and have the content of those elements replaced by "***"; the answer files of the
// interface directory are 0600.
//
// A connection left open by an earlier exchange (0x200) carries the next exchange's request when
// that one goes to the same host and port with the same authentication and the server has not
// closed it meanwhile; otherwise it is closed and the exchange opens its own. Each exchange
// derives [Standard] Action from its own body, and closes the connection on a time-out, a
// receive error, a 404, or at its end unless the flag word asks to keep it (0x200).
#include <cstdint>
#include <string>
#include <string_view>

#include "conteneurs.h"

// Flag word bits the exchange tests (the decoder tests its own).
enum : uint32_t {
  ECHANGE_DMP = 0x1,
  ECHANGE_TELESERVICE = 0x8,
  ECHANGE_CONNEXION_REPRISE = 0x100,  // GET over the connection left open
  ECHANGE_GARDER_CONNEXION = 0x200,
  ECHANGE_CARTE_CPS = 0x400,  // client authentication by the CPS card
};

// Results.
enum : int {
  ECHANGE_OK = 0,
  ECHANGE_CONNEXION = 1,  // no connection, or no answer within the time-out
  ECHANGE_RECEPTION = 2,  // receive error (a cut answer, one over the size limit included)
  ECHANGE_ABSENT = 3,     // the server answered 404
};

// One teleservice call with the keys the service copied into [Host] and [Requete]. With a
// result buffer, the exchange's text is collected in a text window of the handle and copied
// into it (whole lines only); without, it is appended to the handle's window with "FIN".
int Teleservice_Appeler(int64_t fenetre, int32_t inutilise, uint32_t drapeaux, char* resultat,
                        int32_t taille);
// One request: templates, TLS, answer files, decoding.
int Teleservice_EnvoyerSoap(int64_t fenetre, const char* enveloppe, const char* corps,
                            const char* url, const char* hote, uint32_t drapeaux,
                            int32_t numeroDocument);
// The HTTP request of an envelope (six header lines, then the envelope); frees the envelope.
Tampon* Http_RequetePostSoap(Tampon* enveloppe, const char* url, const char* hote);
// GET of `url` on `hote`; the body parts (CR LF between two) appended to `sortie` when given.
int Teleservice_GetHttps(int64_t fenetre, const char* url, const char* hote, uint32_t drapeaux,
                         Tampon* sortie);
// The secure-client settings of the cloud relay's second host; 1.
int RozArude_Configurer();

// The trace key of the exchange from [Standard] Key (see above); "undef" for an empty list.
std::string Teleservice_CleTrace();
// The text with the content of the elements that carry assertions, tokens, signatures and NIRs
// replaced by "***" (any namespace prefix); the rest unchanged.
std::string Teleservice_Masquer(std::string_view texte);

// Installs the relay's HTTPS GET and second-host preparation (RelaisClient) from this unit;
// called at start-up after RelaisClient_Installer, which installs that family afresh.
void Teleservices_InstallerEchanges();
