#pragma once
// HTTP answers of the local web server and the few fixed pages it sends.
//
// Answer: "HTTP/1.1 " status "\r\n", then
//   "Server: " <application name> " " <version> "\r\n"
//   the content of "Entete_HTTP.par" (application folder) + "\r\n" when that file exists,
//     otherwise nothing: no Access-Control-Allow-Origin unless the site lists its origins
//   "Content-Length: " <decimal> "\r\n", "Content-Type: " <type> "\r\n",
//   "Cache-Control: no-cache, must-revalidate\r\n", "\r\n", body.
// Every answer builder takes the body buffer (null: empty body), frees it and answers a new
// buffer holding the whole answer; the caller frees it with LibererTampon.
#include <cstdint>
#include <string>

#include "conteneurs.h"

Tampon* Http_Reponse(Tampon* corps, const char* statut, const char* type);
Tampon* Http_Reponse200Html(Tampon* corps);
Tampon* Http_ReponseStatut(Tampon* corps, const char* statut);
Tampon* Http_Reponse200Type(Tampon* corps, const char* type);
// Preflight answer of an OPTIONS request.
Tampon* Http_ReponseOptions(Tampon* corps);
// XML answer: "200 OK", type text/xml (with charset "UTF-8" when the body starts with the
// UTF-8 declaration).
Tampon* Http_ReponseXml(Tampon* corps);

// The site's own header lines ("Entete_HTTP.par" of the application folder, each followed by
// CR LF), empty without that file: what every answer carries.
std::string Http_EntetesSite();

// "Server: <name> <version>\r\n" with the bundle's name cut at its last ".".
void Http_LigneServeur(char* sortie, uint32_t taille);

// Fixed pages (HTML, lines ended by CR). New buffers.
Tampon* Web_PageReponseServeur(const char* texte);
Tampon* Web_PageErreur(const char* texte);
Tampon* Web_PageRedirection(const char* texte);

// Header reader of download answers, run by Texte_ParcourirLignes over the bytes received.
// The caller sets `reinitialiser` before each scan.
struct EnteteReponseHttp {
  int reinitialiser = 0;
  int fin_entetes = 0;
  int32_t statut = 0;
  int64_t longueur_declaree = 0;
  const char* debut_corps = nullptr;
};
extern EnteteReponseHttp Http_EnteteReponse;
int Http_LigneEnteteReponse(const char* ligne, uint64_t longueur);

// Small helpers of the teleservice and batch code.
void Texte_BlancsEnZeros(char* tampon, uint64_t longueur);
