#pragma once
// Reception of the practitioner's mailbox and sorting of what it holds into the reception
// directory (key `Réception` of "Répertoires", the same as `ARL`):
//
//   R<nnnnn>.txt   mail n as fetched (removed at the next reception), .anr a non-delivery
//                  notice of one of our mails, .nkw a mail of no network (`Tout_Lire` O)
//   File<nnnn>.txt a decoded part being sorted; .arl .art .rsp returns of the insurers, .srv a
//                  service message (also listed in `Service`), .qez an update package
//   <name>         a normed file under its own name; <cn>.cer a received certificate
//   Service, Avis  the lists the returned-mail processing consumes; Numero.rpa the counter
//
// A mail is read as lines: a CR (or the end of the file) ends a line, an LF is skipped, a line
// keeps its first 1 024 characters. A part is counted at the empty line that ends the headers
// of a part carrying a Content-Description; its body lines are joined and decoded from base64.
//
// A reception works in its reception directory only: what it removes at its start is what an
// earlier reception left there (R<nnnnn>.txt, File<nnnn>.txt, a fetch cut short, "*.id"), never
// another file; a mail that was not fetched (too large for `Taille_max_courrier`, or after a
// failed fetch) has no file and stays on the server untouched.
//
// What is safe to take from a mail: a mail is deleted from the server only once every part of
// it is stored; the part counter skips numbers whose kind files still wait; a normed file or a
// package is taken from a trusted sender only when the mail's S/MIME signature verifies against
// the insurers' roots, and then the bytes taken are those of the signed content; a received name
// is taken only when it is a bare name; a received certificate is installed only from a verified
// update, and only when its common name is a bare file name already.
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kTailleEnteteMail = 256;

// Subject, To and From of the mail's header (each buffer kTailleEnteteMail bytes). 1.
int32_t Mail_LireEntetes(const char* fichier, char* sujet, char* destinataire, char* expediteur);
// The value of the first "From" line. 1 when found.
int32_t Mail_LireExpediteur(const char* fichier, char* expediteur, std::size_t taille);
// Writes part `numero` (below 1: 1) of the mail, decoded, into `fichier_partie` (created empty
// first); its Content-Type, Content-Description and Content-Disposition values (each
// kTailleEnteteMail bytes). The number of described parts of the mail; -1 when the part file
// cannot be created or written.
int32_t Mail_ExtrairePartie(const char* fichier, int32_t numero, char* type, char* description,
                            char* disposition, const char* fichier_partie);
// The `name` (resp. `filename`) parameter of a Content-Type (resp. Content-Disposition) value,
// when it is the first parameter after the type: its length, 0 when none or too long.
int32_t Mime_LireParametreName(const char* valeur, char* sortie, std::size_t taille);
int32_t Mime_LireParametreFilename(const char* valeur, char* sortie, std::size_t taille);
// 1 when the mail <dossier>/<nom> is a non-delivery notice of one of our mails (subject
// beginning "KW" or "DR"); that subject is appended to the Avis list.
int32_t Mail_DetecterNonReception(int64_t fenetre, const char* dossier, const char* nom,
                                  const char* sujet);
// The next part name: "<folder>/File<nnnn>.txt" from the reception name "<folder>/File*"; the
// counter of Numero.rpa advanced (1 after 999), numbers whose kind files exist skipped. 1 done;
// 0 when the name does not end in "File*", does not fit, or no number is free.
int32_t Reception_NommerFichier(char* nom, std::size_t taille, int32_t inutilise);
// The current number with the extension of a kind: 1 .arl, 2 .rsp, 3 .srv, 4 .art, 5 .qez,
// else .txt. 1 done; 0 as above.
int32_t Reception_NommerFichierCourant(char* nom, std::size_t taille, int32_t sorte);
// 1 when the address has a line in the practitioner's "<id>_EmetConf.tab" (else "EmetConf.tab")
// of the certificates folder; the same with "BlackLst.tab" for refused senders.
int32_t Emetteur_EstDeConfiance(const char* adresse);
int32_t Emetteur_EstBlackListe(const char* adresse);

// The mailbox's POP3 operations, installed by the mail client's owner (fallback: "not
// available", failure code 13).
struct ServicesReceptionCourrier {
  // Fetches every mail into "<dossier><prefixe><nnnnn>.txt"; the count in *nombre; 0 or a code.
  int32_t (*Pop_RecupererMessages)(const char* dossier, const char* prefixe, int64_t inutilise,
                                   int32_t* nombre) = nullptr;
  int32_t (*Pop_SupprimerMessage)(int64_t inutilise, int32_t numero) = nullptr;
  int32_t (*Pop_Quitter)() = nullptr;
};
ServicesReceptionCourrier ReceptionCourrier_DefinirServices(const ServicesReceptionCourrier& s);

// Code of the mailbox left by the last reception: 0, a POP code, or 31 (an untrusted sender
// signalled during an automatic import).
inline constexpr int32_t kCodeEmetteurSignale = 31;
int32_t Messagerie_CodeReception();

// Fetches the mailbox into the reception directory and sorts every mail (see above); with a
// reception name not ending in "File*", one mail only. 1 when every mail was fetched and
// handled, else 0 (Messagerie_CodeReception then tells why).
int32_t Messagerie_Recevoir(int64_t fenetre, const char* identifiant, const char* nom_reception);
