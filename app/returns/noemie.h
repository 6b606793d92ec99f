#pragma once
// NOEMIE payment statements ("*.rsp" of the ARL directory), decoded by command 70 into the
// report of the result window, one payment file per section ("File<AAMMJJ>_<id>.hip"), the
// interface file "Noemie.par", the invoices' index files and their data files.
//
// Statement (field 1 of group 30 of the return zone): file sections, each
//   header   128 bytes beginning "000" (emitter type 4-5, emitter 6-19, norm 62-64)
//   records  "TTTNN<content>@": type on 3 digits, number on 2, content of at most 255 bytes,
//            the end mark '@' not part of it; a record numbered 01 after one numbered 02 or
//            more may be followed by the trailer
//   trailer  128 bytes beginning "999" (total 85-95, in cents)
// Each section becomes a list of lines: the header, "TTT/NN:<content>" per record, the
// trailer. Positions named in noemie.cpp are those of the record as transmitted (content from
// 6), which sit one byte further in a line.
//
// Reading stays inside the field: a section whose header, a record or the trailer runs past
// the end of the statement is reported as a damaged file; the sections before it have been
// decoded and written.
#include <cstdint>
#include <string>
#include <vector>

// Splits the statement into its sections, writes each section's lines to the window and
// decodes it (report shown or written out as key `RSP` of "Fenêtre" says). 0; 1 when group 30
// is missing or the statement ends inside a section (message "Fin de fichier non atteinte"),
// or memory runs out ("Erreur d'allocation").
int32_t Noemie_VidageFichier(int64_t fenetre, const uint8_t* zone, uint64_t longueur);

// Decodes one section (numbered from 1 within the statement): the report ('+'-separated lines
// with the text window's layout codes) and its line count, the payment file, the section of
// "Noemie.par" and its list lines, the invoices' index and data files. 0.
int32_t DecoderNoemie(uint16_t section, const std::vector<std::string>& lignes,
                      std::string* rapport, int32_t* lignes_rapport);

// Appends to the invoice's data file (the index path with ".kob") one block "«««RSP" ...
// "RSP»»»": group 7000 holding the header, groups 7040 and 7071 of the section's lines before
// the invoice, then one group 7000 + type per line of the invoice up to its "990" (never the
// trailer). A missing data file is not created.
void Noemie_StockerRetours(const std::vector<std::string>& lignes, std::size_t premiere,
                           const char* index);

// What remains to be paid on the invoice of an index file: statutory (its `Total_AMO` when the
// statutory part is paid by the insurer, else 0), complementary and patient totals less the
// `Paiement` amounts listed for "AO", "AC" and any other `Mode_paiement`. 1 when the invoice
// has a DRE part (`RegroupDRE` of its section not empty), else 0.
extern "C" int32_t CalculerTotauxFacture(const char* index, double* reste_amo, double* reste_amc,
                                         double* reste_assure);

// Installs the statement decoding as command 70's NOEMIE_Vider (start-up).
void Noemie_Installer();
