#pragma once
// Incremental reader of one HTTP message received block by block (a teleservice answer arrives
// in blocks of at most 16 384 bytes, each one overwriting the previous in the same receive
// buffer). It recognises the message kind from the first block, reads the status line and the
// headers that matter, collects the body into an output buffer (decoding the chunked transfer
// coding across block ends) and tells when the message is whole.
//
// A message is whole only once its headers have ended. Then:
//   - Content-Length given, not chunked: when that many body bytes have arrived;
//   - chunked: once the chunk of size 0 and its closing CR LF have arrived;
//   - no length at all on an answer: never by itself: the body runs to the end of the
//     connection, which the caller marks with Http_FinConnexion.
// A chunk-size line that is not hexadecimal (or longer than 31 bytes) puts the message in error.
#include <cstdint>

#include "conteneurs.h"

struct MessageHttp {
  uint32_t recu;             // bytes fed so far
  uint32_t dans_entetes;     // 1 until the empty line that ends the headers
  char genre;                // 'G' GET request, 'P' POST request, 'H' answer, 0 none yet
  uint32_t statut;           // status code of an answer
  uint32_t longueur_declaree;  // Content-Length (0 when absent)
  uint32_t longueur_donnee;  // 1 when a Content-Length header was read
  uint32_t morceaux;         // chunked coding in progress (cleared by the last chunk)
  uint32_t multipart;        // Content-Type multipart/...
  char attente[32];          // value of an Expect header of at most 31 bytes
  char frontiere[72];        // boundary parameter of a multipart Content-Type (at most 70 bytes)
  int32_t erreur;            // 1 after a malformed chunk-size line or chunk end
  // Header scan across blocks: a header line cut by a block end is kept here and completed
  // by the next block.
  char ligne_entete[1024];
  uint32_t longueur_ligne;
  uint32_t cr_en_suspens;    // the previous block ended on CR (a LF may follow at once)
  // Body reading: the state (headers, counted body, body to the end of the connection,
  // chunk-size line, chunk data, CR LF after the data, trailer lines, whole), the chunk data
  // bytes still to copy (for a counted body: the body bytes taken), the bytes of the CR LF
  // after the data still due.
  uint32_t etat_corps;
  uint32_t reste_morceau;
  uint32_t reste_fin_morceau;
  uint32_t dernier_morceau;  // the empty line after the last chunk ended on CR: its LF is due
  uint32_t octets_corps;     // body bytes received (wire bytes after the headers)
  uint32_t fin_connexion;    // the peer closed the connection
};

void Http_InitMessage(MessageHttp* message);
// Feeds one block; 1 when the message is whole (or not HTTP at all, or in error: see
// `erreur`), 0 while more is due. The decoded body bytes are appended to `sortie` when given.
int32_t Http_AjouterRecu(const char* bloc, uint32_t longueur, MessageHttp* message,
                         Tampon* sortie);
// The peer closed the connection: an answer without length is whole now. 1 when the message
// is whole, 0 when it was cut (its headers unfinished, its declared length or chunks short).
int32_t Http_FinConnexion(MessageHttp* message);
// The n-th part of a body (n from 1). Not multipart: part 1 is `corps` itself and there is no
// other (null). Multipart: a new buffer with the content of part n (free with LibererTampon),
// null when there is no such part.
Tampon* Http_PartieCorps(const MessageHttp* message, Tampon* corps, uint32_t n);
