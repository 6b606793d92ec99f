#pragma once
// Readers of what the update and web-service servers answer: the HTTP answer (status line,
// headers, body by Content-Length, chunked or up to the end of the connection), the version
// order of the update index and the update index "Index.txt" itself. Each works on the bytes
// received so far and never reads past them.
#include <cstdint>
#include <string>
#include <string_view>

// What the bytes received so far make of an HTTP answer.
struct ReponseHttp {
  int32_t statut = 0;        // status code of the "HTTP/x.y NNN" line, 0 until read
  bool entetes = false;      // the headers ended (empty line seen)
  bool complete = false;     // the whole body is there
  bool invalide = false;     // malformed answer: refuse it whole
  std::string corps;         // the body (chunks decoded); whole only once complete
};

// Reads `bloc`. `fin` says the connection has ended: an answer with neither Content-Length nor
// chunked coding is complete only then. A Content-Length answer is complete once that many body
// bytes are there (extra bytes are not part of it); a chunked one after its last chunk and its
// trailer. A status outside 100..999, a Content-Length that is not a plain decimal number (or
// that disagrees with another, or comes with a chunked coding), a bad chunk size or a chunk not
// followed by CR LF make the answer invalid; so does an answer cut before it was complete once
// `fin` is set.
ReponseHttp ReponseHttp_Lire(std::string_view bloc, bool fin);

// 1 when `candidat` is more recent than `courante`. Versions are dot-separated decimal
// components compared numerically, left to right, a missing component counting as 0
// ("1.75.10" is more recent than "1.75.9"). Either version not made of digits and dots only,
// empty, with an empty component or one of more than 9 digits is never more recent.
int32_t Version_ComparerIndex(const char* courante, const char* candidat);

// The update that the index proposes to the product: the first line whose product item equals
// `produit` and whose version is more recent than `version`. Lines end with CR, LF or CR LF;
// leading blanks are skipped; items are separated by "+" or ","; a line of one item gives both
// product and version. The version is kept within 15 characters and the file name within 31
// and must be a bare name (no "/", "\", "..", NUL): a line that breaks either is passed over.
struct MiseAJourIndex {
  bool trouvee = false;
  std::string version;
  std::string fichier;
};
MiseAJourIndex IndexMaj_Chercher(std::string_view index, std::string_view produit,
                                 std::string_view version);
