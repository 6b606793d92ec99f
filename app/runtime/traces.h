#pragma once
// Trace files. An activity trace is a text file of the application folder that a subsystem opens
// by name for the duration of an activity; one is open at a time and it holds one file slot
// meanwhile. The trace operations add nothing of their own (no date, no line end). The analysis
// trace "Analyse.txt" in the application folder collects the diagnostic lines of the current run:
// it is deleted at the first line of the run, and each line is on disk as soon as written.
#include <cstdint>

// Closes the current trace file, opens "<application folder><nom>" for reading and writing
// (created when missing), moves to its end and writes "\r\n" first when it is not empty. The
// file slot, negative when it can neither be opened nor created (no trace file is then open).
int32_t Trace_Ouvrir(const char* nom);
// The same with "<dossier>/<nom>"; also sets the trace level to 1.
int32_t Trace_OuvrirDans(const char* dossier, const char* nom);
// Closes the current trace file when one is open; 0.
int32_t Trace_Fermer();
// 1 when a trace file is open.
int Trace_EstOuverte();
// The trace level (1 at start); callers write detail lines when it is above 2.
void Trace_DefinirActive(int32_t niveau);
int32_t Trace_Active();
// Write at the end of the current trace file; the count written, 0 when no file is open.
int64_t Trace_EcrireN(const void* octets, int64_t n);
int64_t Trace_Ecrire(const char* texte);
int64_t Trace_EcrireEntier(int32_t valeur);
int64_t Trace_EcrireLong(long valeur);
// Appends the formatted text to "Analyse.txt"; 0 (a file that cannot be opened loses the text).
// The trace is bounded: past its size bound Analyse.txt becomes "Analyse1.bak" (the one kept
// predecessor, replacing the former) and a new Analyse.txt starts; a run deletes both at its
// first line.
int Trace_Analyse(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Holds the text to go to Analyse.txt in one write with the next analysis line (of any thread,
// after it in the file as if written now), or at Trace_AnalyseVider at the latest: a server's
// accept lines and its answer's line cost one write. The holder writes it out before anything
// could read the trace or wait.
void Trace_AnalyseDifferer(const char* texte);
void Trace_AnalyseVider();
// 1 when the path's last component names an analysis trace file ("Analyse.txt" or
// "Analyse1.bak", in any case): a held line goes out before such a file is read.
int Trace_AnalyseNommee(const char* chemin);
// The analysis trace is written unless the application says otherwise. From
// Trace_AnalyseRetenir on, lines are held in memory (the first 64 KB) until Trace_AnalyseActiver
// says whether the profile wants the trace: 1 writes the held lines and the next ones, 0 drops
// them and writes nothing more (no Analyse.txt is created).
void Trace_AnalyseRetenir();
void Trace_AnalyseActiver(int oui);
// The size bound of Analyse.txt in bytes; 0 restores the default (2 MB).
void Trace_AnalyseDefinirPlafond(uint64_t octets);
// 1 when "<application folder><nom>" is an existing regular file.
int FichierExisteApplication(const char* nom);
