#pragma once
// Closing a teletransmission: what the mailbox transfer left behind is digested here.
//
// Teletrans_CompteRenduEnvoi records the sending ("Télétransmission acquise") of each file that
// [Transmission] `Envois` of the main profile names: `Envoi` = the date of sending
// (AAAAMMJJHHMM; `Date_du_jour` JJ/MM/AA forces that day at 0000) in the file's section of its
// ".hib" (".hir" for a claim report sent the same way), on every lot of its `Liste` (".hil"),
// `EnvoiFSE` or `EnvoiDRE` on every invoice of those lots and the sending text added to their
// `Info`; the export lines of Lots.par and FSE.par when asked. `Envois` is deleted afterwards.
//
// Teletrans_DecoderErreurs turns the transfer's error keys of [Error] into the message of
// Erreurs.par and journal lines. The first error decoded is the one kept: a later key never
// empties it (an empty mailbox's `Recep_message` "0" after an emission error included).
#include <cstdint>
#include <string>

// Prepares a teletransmission: which ".b2" files of the B2 directory leave (each checked
// against its descriptor: a stray becomes ".b_", a duplicate of its ".b_" goes, a file already
// sent or whose digest differs stops everything), and the transfer's parameters in
// [Transmission] of the main profile. Mode 'e' emission, 'r' reception, '2' both. 0 the
// transfer ran; 1 a file already sent or corrupt, or allocation failure; 2 nothing to do;
// 3 the mailbox transfer could not start (posted commands were waiting). The transfer runs
// inside the launch, and its follow-up command (94 or 95) with it.
int32_t Teletrans_Lancer(int64_t fenetre, char mode, const char* profil);
// With `Eliminer_blocages` O and the user's "Oui": the B2 file of the descriptor becomes its
// neutralised form (suffix "__"), journalled and reported. 1 when neutralised, else 0.
int32_t Teletrans_NeutraliserFichier(int64_t fenetre, const char* numero, const char* descripteur);

// 0, or 1 on allocation failure ("Erreur d'allocation", title "Télétransmission acquise").
int32_t Teletrans_CompteRenduEnvoi();
// 1 when the transfer left an error (its message shown, title "Erreur de télétransmission"),
// else 0.
int32_t Teletrans_DecoderErreurs();
// Copies [Transmission] `Message` of Erreurs.par into the buffer; shows it when `afficher` is
// set, the command came from no outside caller and `Toujours_fermer` is O. 0.
int32_t Teletrans_LireMessageErreur(int64_t fenetre, char* tampon, int32_t taille,
                                    int32_t afficher);

// The date of sending as AAAAMMJJHHMM: now, local time, or the forced day at 0000.
std::string Teletrans_DateEnvoi();

// Records the sending of a batch of attachments carried by a sent B2 file (its section's `PJ`):
// the attachment batches' own marking, installed by them; until then it is named unavailable.
using EnvoiB2_MarquageEnvoiPJ = int32_t (*)(int64_t fenetre, const char* lot, const char* date,
                                            const char* sujet);
EnvoiB2_MarquageEnvoiPJ EnvoiB2_DefinirMarquageEnvoiPJ(EnvoiB2_MarquageEnvoiPJ marquage);

// Installs the launch as the start of commands 90 to 92 and the sending report as the
// transmission's follow-up step (the family in place kept).
void EnvoiB2_Installer();
