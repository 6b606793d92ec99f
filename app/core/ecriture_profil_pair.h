#pragma once
// What a peer of the local servers (TCP commands, HTTP verbs and query keys, SOAP) and of the
// reader relay may read from and write into a settings file: one key and one value, never a
// secret read out, and never the settings that belong to the practice rather than to a host.
//
// The settings are classed by the words of their key name (folded: ASCII lower case, the
// accented e as "e"; split into words at "_", "-", ".", blanks and digits), wherever they sit,
// in every file a peer can reach (the main profile, the practitioners' Internet.par, the
// relay's files, the .par files of the working folders):
//
//   secret        a value kept out of sight: a name ending in "Enc" or "Enc<digits>" (a password
//                 stored encoded, a setting stored scrambled), a password, secret or token in any
//                 form ("password", "passwd", "motdepasse", "mot_de_passe", "secret", "token",
//                 "jeton"; the words "pwd", "pin", "passe"), the scrambler's keys (anything of
//                 "brouilleur"), the frameworks' fixed keys ("clefixe"), and the card system's
//                 trust and test modes ("ancre", "autorite", "modeessai"). Never read out to a
//                 peer (answered as a missing key), never printed to a trace or the standard
//                 output, never written by a peer.
//   transport     where the program sends or fetches the practice's data and through what:
//                 "server", "serveur", "smtp", "imap", "proxy", "qelcom" (the relay client and
//                 its choice of transport), "hostname", "starttls", "certif", "racine" anywhere
//                 in the name; the words "host", "port", "pop", "pop3", "ssl", "tls", "tlsi",
//                 "ip", "bind", "dns", "addr", "cert", "crl", and words beginning "url" or "uri"
//                 (not "hote": the patient's complementary insurer's "Hote" and
//                 "Identifiant_hote" are the host's to give, as its "Routage" and "Domaine").
//   account       with which account: "login" anywhere, the words "user", "utilisateur".
//   bounds        within which bounds the program waits, retries and receives: "timeout",
//                 "delai", "retry", "retries", "tentative", "taillemax", "taille_max" anywhere.
//
// None of these is ever written by a peer: a host keeps its own keys and the invoice's and the
// patient's data (their names hold none of these words), and a peer that could set one could
// send the practice's mail, card calls and account to a server of its choosing, or hold the
// worker past the practice's deadlines. Beyond the names, by file:
//   - the frameworks' configuration "korum.ini" takes no key from a peer (its test modes, trust
//     anchors, keys and folders decide how the card system authenticates and what it trusts),
//     nor do the frameworks' sections of the main profile (COMMUN, KOB, MGC, VOD, ZUV, TESTKOB),
//     which stand in for it when the frameworks lie in the application's folder;
//   - the main profile takes none of the transport and security keys that a received settings
//     file may not set either (installation::cle_recue_admise), nor a setting that names a
//     folder, a file or a program (designe_un_chemin).
// A refused write writes nothing; the caller answers its write failure.
#include <string>
#include <string_view>

namespace thelvane::serveur {

// Whether `chemin` is the application's main profile: the same file, or the name the profile
// engine would take for it (the engine tries the name with its last component lower-cased when
// the name as given does not exist).
bool est_profil_principal(const std::string& chemin);

// Whether a peer may set (or delete) `cle` of `section` in the profile at `chemin`: the profile
// engine's one-line rule on the decoded texts (a NUL byte is seen here, before the text becomes
// a C string), then the classes above.
bool ecriture_profil_admise(std::string_view section, std::string_view cle,
                            std::string_view valeur, const std::string& chemin);

// Whether `cle` names a secret (class "secret" above): its value is never read out to a peer
// nor printed. Decided on the key name alone, so that a whole file's lines can be filtered.
bool cle_secrete(std::string_view cle);

// Whether `cle` is one of the practice's settings (classes "secret", "transport", "account"
// and "bounds" above): never written by a peer, in any file.
bool reglage_de_la_pratique(std::string_view cle);

// Whether the file named `nom` holds the practice's settings by its very name: the frameworks'
// "korum.ini" and the mailboxes' "Internet.par" (any case). No peer replaces, moves or deletes
// such a file whole, which would set every key the rule above refuses.
bool fichier_de_la_pratique(std::string_view nom);

// Whether `cle` of `section` names a folder, a file or a program that the application reads,
// writes or runs: every key of "Répertoires" (the working, interface, pages, certificates,
// reception and emission folders...), the journal file (`Log`), the teletransmission profile
// (`Application_télétransmission`) and the document viewer (`Display_command`) of
// "Paramètres", the B2 and payment file names of "KORUM-Orbile", the files to send of
// "Transmission", and the frameworks' folders and trace file (sections COMMUN, KOB, VOD, ZUV,
// TESTKOB). A peer that could set one could move a working folder and then read, write and
// delete anywhere. Section and key compared without regard to case or accent.
bool designe_un_chemin(std::string_view section, std::string_view cle);

}  // namespace thelvane::serveur
