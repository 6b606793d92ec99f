#pragma once
// The date dialogs, built on the dialog model: the working date (key Date_du_jour of
// "Paramètres"), the start date of care under prescription (key Date of "Prescription"), the
// date of an invoice being prepared and the reference date of the complementary insurer's
// rights (both preset from the act flux file "Actes.par" or "OBActes.par" when a host program
// gives the acts, and settled without a dialog when it asks for none), and the period of a
// history search with the filter of a history cache by date.
//
// Profile dates are "JJ/MM/AA" (two-digit years below 50 are 20xx); the date fields hold
// AAAAMMJJ numbers, checked as calendar dates of 1800 to 2100.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The command parameter of the command being run (ParametreCommande), as the command core
// gives it. Until it is installed: not available (named in the analysis trace), "".
using ParametreCommande_Fonction = const char* (*)();
ParametreCommande_Fonction DialoguesDates_InstallerParametreCommande(ParametreCommande_Fonction f);

// The working date as AAAAMMJJ (jour_de_travail.h): Date_du_jour of the main profile, else
// today; 0 when Date_du_jour does not read as a day, so that the dialogs show no date for it.
int64_t DateDeTravail();

// Both return the dialog's result, 0 when cancelled. On confirmation the date is written as
// "JJ/MM/AA" when " Enregistrer la date" is checked, and the key is deleted when it is not.
int32_t DlgDateDuJour(int64_t fenetre);
int32_t DlgDatePrescription(int64_t fenetre);

// Writes the chosen invoice date as "JJ/MM/AA" (9 bytes) into `date`; nonzero when settled.
int32_t Facture_ControlerDate(int64_t fenetre, char* date);
// `lignes` are shown above the date; `date` ("JJ/MM/AA", 9 bytes at least), when not empty,
// presets the field and receives the chosen date. Nonzero when settled.
int32_t Facture_ControlerDateReferenceAMC(int64_t fenetre, char* date, int32_t nombre_lignes,
                                          const char* const* lignes);
// Sets *limitee to 1 and *jours to the period's days when a limited period was chosen, *limitee
// to 0 otherwise. Returns the dialog's result.
int32_t DlgPeriodeRecherche(int64_t fenetre, int32_t* limitee, int32_t* jours);
// The days of a period choice of the history search; -1 for no limit (any other text).
int32_t PeriodeRecherche_Jours(const char* choix);
// Appends to the text window the lines of "<repertoire>/cache" that pass the date filter
// (mode 0 every line, mode 1 the invoice lines whose date column, behind the key and the two
// parts' states, holds a "JJ/MM/AAAA" on or after the working date less `jours`, other modes
// none), each followed by "\n". Answers their number.
int32_t Historique_FiltrerCacheParDate(int64_t fenetre, const char* repertoire,
                                       const char* inutilise, int32_t mode, int32_t jours);
// The date column of an invoice's line of a history cache: the 10 bytes behind the key (the
// first word), two blanks, the parts' states (9 bytes) and FF 80 3C; nothing when the line does
// not hold that column there. Cache files are shared with other stations: any bytes are read.
std::optional<std::string> HistoriqueCache_DateFacture(std::string_view ligne);
