#pragma once
// The remote server's address and the root certificate that its TLS connection trusts.
//
// Server section (named by the caller) of the main profile: Host (63 characters), Port (default
// 4443, at most 65535). Certificates folder: key Certificats of "Répertoires" (default the main
// profile's folder + "Certificats", a final "/" removed). Trusted root: "RootcertC.pem" beside
// the main profile.
#include <cstdint>

// "Paramétrer l'adresse du serveur distant": on OK with a host, writes Host and Port to
// `section`; an empty host writes nothing. The dialog's result (0 cancelled).
int32_t DlgAdresseServeurDistant(int64_t fenetre, const char* section);

// Puts the certificate `nom` of the certificates folder in place of the trusted root: `nom` must
// be a bare file name; the copy is written beside the root, synced and renamed over it, so the
// root holds the old certificate or the new one whole. 1 installed; 0 for a refused name or a
// certificate that cannot be read (the previous root stays), reported in the analysis trace.
int32_t InstallerCertificatRacine(const char* nom);
