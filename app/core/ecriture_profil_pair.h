#pragma once
// What a peer of the local servers (TCP commands, HTTP verbs and query keys, SOAP) may write into
// a profile file: one key and one value, and never the settings that decide who reaches the
// servers and how.
#include <string>
#include <string_view>

namespace thelvane::serveur {

// Whether `chemin` is the application's main profile: the same file, or the name the profile
// engine would take for it (the engine tries the name with its last component lower-cased when
// the name as given does not exist).
bool est_profil_principal(const std::string& chemin);

// Whether a peer may set (or delete) `cle` of `section` in the profile at `chemin`: the profile
// engine's one-line rule on the decoded texts (a NUL byte is seen here, before the text becomes
// a C string), and, in the main profile, none of the transport and security keys that a received
// settings file may not set either (the servers' addresses, ports, allowed clients, keep-alive,
// TLS, hosts, logins, folders, commands): a peer never opens the servers beyond loopback nor
// changes their trust, even for the next start; nor, in the main profile and in the frameworks'
// "korum.ini", a setting that names a folder, a file or a program (designe_un_chemin). A refused
// write writes nothing; the caller answers its write failure.
bool ecriture_profil_admise(std::string_view section, std::string_view cle,
                            std::string_view valeur, const std::string& chemin);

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
