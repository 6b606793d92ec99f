#pragma once
// The daily statistics file of the online rights acquisition, for outside statistics tools.
//
// Name: [ADRi] `Trace` of the main profile with "_AAAAMMJJ" inserted before its last '.'
// (appended when it has none), in the application folder; the day is the working day
// ([Paramètres] `Date_du_jour` when set). Empty `Trace`: no statistics at all.
// Lines are separated by CR LF, the last one has no line end; the first is the header below, each
// other one stands for one request, its fields each followed by ';':
//   1 MessageId  2 DateHeureRequeteADR (AAAAMMJJhhmmss)  3 DeltaDateHeureReponseADR (ms, 9 digits)
//   4 NumeroFacture  5 DateFacture  6 NumeroFacturation (empty, filled after the invoice)
//   7 IdNationalPS  8 Version  9 Instance  10 Nom  11 NumeroSerieCarteOrbile  12 TOPDroitsAMO
//   13 CompteRenduADR1  14 CompteRenduADR2  15 TOPADR (no ';' after it on success)
// A reused or simulated answer starts its line at field 13.
// The file holds who asked and for which card: it is created 0600.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kEnteteStatistiquesADRi =
    "MessageId;DateHeureRequeteADR;DeltaDateHeureReponseADR;NumeroFacture;DateFacture;"
    "NumeroFacturation;IdNationalPS;Version;Instance;Nom;NumeroSerieCarteOrbile;TOPDroitsAMO;"
    "CompteRenduADR1;CompteRenduADR2;TOPADR";

// The path of an online service's daily statistics file: [<section>] `Trace` of the main profile,
// in the application folder, with "_AAAAMMJJ" of the working day inserted before its last '.'
// (appended when it has none); empty when that `Trace` is empty.
std::string Statistiques_CheminDuJour(const char* section);

// One request's line in a daily statistics file named by [<section>] `Trace`: opened when the
// request reaches its exchange, written field by field, closed on every way out. Without a file
// name everything is a no-op. The online services that keep statistics share this writer, each
// with its own section and header.
//
// The line holds a descriptor of its own, never the application's one activity trace: what the
// request traces meanwhile (the insurer determination a commitment answer runs) stays out of the
// line. A field is one cell of one row for the CSV readers of the file: a line end inside a
// value becomes a blank and a ';' a ',', so that a server's text never splits the row or shifts
// the columns the header names.
class StatistiqueJournaliere {
 public:
  StatistiqueJournaliere() = default;
  ~StatistiqueJournaliere() { fermer(); }
  StatistiqueJournaliere(const StatistiqueJournaliere&) = delete;
  StatistiqueJournaliere& operator=(const StatistiqueJournaliere&) = delete;

  // Creates the day's file (0600) with the header when absent, then opens it for appending,
  // which starts a new line. A file that cannot be made or opened is skipped: nothing is written.
  void ouvrir(const char* section, std::string_view entete);
  // Writes the text as it is.
  void ecrire(std::string_view texte);
  // Writes the text as one field (line ends as blanks, ';' as ',') followed by ';'.
  void champ(std::string_view texte);
  void fermer();
  bool ouvert() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The statistics file's path for today; empty when [ADRi] `Trace` is empty.
std::string ADRi_CheminStatistiques();

// The rights acquisition's line, with its header.
class StatistiqueADRi : public StatistiqueJournaliere {
 public:
  void ouvrir() { StatistiqueJournaliere::ouvrir("ADRi", kEnteteStatistiquesADRi); }
};

// Fills fields 4 to 6 (invoice number, invoice date, billing number) of the last line of today's
// file; each field is written back trimmed and followed by ';' (so one ';' is added at the end).
// The file is rewritten whole through a temporary file renamed over it. Nothing is written when
// `Trace` is empty or the file is missing or cannot be rewritten.
void ADRi_TracerFacture(const char* numero_facture, const char* date_facture,
                        const char* numero_facturation);
