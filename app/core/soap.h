#pragma once
// SOAP 1.1 front of the local web server: RPC calls decoded from the request body, the ten
// operations (one runs a dispatcher command, the others read and write files and profile keys
// of the working directories), the response envelope, the home page and the WSDL.
//
// Response: <?xml version="1.0" encoding="UTF-8"?>\r <SOAP-ENV:Envelope ...><SOAP-ENV:Body
// SOAP-ENV:encodingStyle=...><NS1:<op>Response xmlns:NS1="urn:Thelvane"><return
// xsi:type="xsd:string">text</return></NS1:<op>Response></SOAP-ENV:Body></SOAP-ENV:Envelope>
// Texts placed in responses are entity-escaped and UTF-8.
#include <cstdint>

#include "conteneurs.h"

// Home page (HTML) and WSDL (XML text). New buffers (bodies, not whole answers).
Tampon* Soap_PageAccueil(const char* texte);
Tampon* Soap_Wsdl();
// "KOB_Command" response for a command result (Windows-1252 text).
Tampon* Soap_ReponseCommande(const char* texte);

// Operations; directory keys name keys of section "Répertoires", file names are bare names.
// Each answers the SOAP response body.
Tampon* Soap_Lire(const char* flux);
Tampon* Soap_Ecrire(const char* flux, const char* contenu, uint64_t longueur, int base64);
Tampon* Soap_LireFichier(const char* dir, const char* fichier);
Tampon* Soap_EcrireFichier(const char* dir, const char* fichier, const char* contenu,
                           uint64_t longueur, int base64);
Tampon* Soap_LireFichierChaine(const char* dir, const char* fichier, const char* section,
                               const char* cle);
Tampon* Soap_EcrireFichierChaine(const char* dir, const char* fichier, const char* section,
                                 const char* cle, const char* contenu, uint64_t longueur);
Tampon* Soap_ListerFichiers(const char* dir, const char* motif);
Tampon* Soap_SupprimerFichier(const char* dir, const char* fichier);
Tampon* Soap_RenommerFichier(const char* dir, const char* ancien, const char* nouveau);

// XML scan handlers of a request body.
int Soap_BaliseRequete(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                       uint16_t longueurAttributs);
int Soap_TexteRequete(const char* texte, uint32_t longueur);

// What the web server lends the "KOB_Command" operation: taking the request's socket as the
// web client before the command runs (so that KOB_Retour answers there), and setting the
// hidden-execution flag shared with the TCP server. A null member does nothing.
struct SoapServices {
  void (*prendre_client)(int32_t socket) = nullptr;
  void (*definir_execution_masquee)(int32_t masquee) = nullptr;
  // 1 while the command taken has not been answered on the client; the answer given otherwise.
  int32_t (*reponse_due)() = nullptr;
  void (*reponse_donnee)() = nullptr;
};
void Soap_DefinirServices(const SoapServices& services);

// Decodes and runs one SOAP call. Answers the response body to send with Http_ReponseXml, or
// null when the call ran a command whose answer KOB_Retour already sent.
Tampon* Soap_TraiterRequete(int64_t fenetre, int32_t socket, const char* corps,
                            uint64_t longueur);
