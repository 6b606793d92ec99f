#pragma once
// Numbered update packages "MAJ_<PRODUCT>_<version>-<n>.TAR.GZ", taken from a local reference
// folder or from the update server (`MAJ_Host`:`MAJ_Port` of "Paramètres") over the verified
// TLS client (roots of `MAJ_Rootcert`, a bare name in the certificates folder; the server's
// name checked against `MAJ_Host`, which is also the Host header). A package is unpacked only
// once its detached signature "<package>.sig" verifies against the key of `MAJ_CleSignature`
// (ressources_en_ligne.h) and only if its archive is accepted whole; a package that fails stops
// the download with 0 and the numbering does not move past it. A package taken from the server
// is kept as "MAJ_<name>.tar.gz" with its signature beside it (".tar.gz.sig"), so that a
// synchronisation from that folder (which reads either case of the name) checks it too. The
// Basic credentials (`MAJ_Login`, `MAJ_Password`) travel only inside the TLS connection and are
// never traced.
#include <cstddef>
#include <cstdint>

// mode 0: download (local folder or server named by `MAJ_Host`); mode 1: synchronisation from
// `Mises_a_jour_ref`. 1 when every available package was taken, 0 on failure or when the
// source is not configured.
int32_t MAJ_TelechargerPaquets(int64_t fenetre, int32_t mode);
// Writes "<PRODUCT>_<version with '_'>-<n>" into the buffer, n being the first number from
// `premier` whose marker "<dossier>/MAJ_<name>.log" does not exist; answers that n.
int32_t MAJ_NomPaquet(int32_t premier, const char* dossier, char* nom, std::size_t taille);
// Keeps the bytes as "<dossier>/MAJ_<nom>.tar.gz" and unpacks them into the folder (streamed
// decompression, the archive checked whole first). 1 when accepted and written, else 0.
int32_t MAJ_ExtrairePaquet(const char* dossier, const char* nom, const void* octets,
                           int64_t longueur);
