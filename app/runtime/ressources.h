#pragma once
// Built-in resources and run modes. A table of texts by 16-bit identifier is built into the
// application: the software identifier (1), option switches (3, 7, 8, 9, 10, 13, 14, 24, each
// "O"), and the main window's default geometry by groups of ten identifiers (base: zone name,
// +1..+4: x, y, width, height). An identifier that is not in the table is an option that is off
// and a text that is empty.
#include <cstddef>
#include <cstdint>

// Identifiers asked for by the application.
enum : int32_t {
  RESSOURCE_IDENTIFIANT_LOGICIEL = 1,
  RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE = 9,
  RESSOURCE_OPTION_DEFAUTS_CARTE = 42,  // card-system defaults and incident report (not defined)
  RESSOURCE_OPTION_PROFIL_EXTERNE = 64, // profile engine in an outside library (not defined)
};

// The text of the identifier, or null.
const char* Ressource_Chercher(int32_t identifiant);
// 1 when the identifier is in the table.
int Ressource_Existe(int32_t identifiant);
// Copies the text when it and its terminator fit `taille`; the buffer is emptied first, so an
// unknown identifier or a text too long leaves it empty. The length copied.
int32_t Ressource_Lire(int32_t identifiant, char* tampon, std::size_t taille);

// 1 when the software identifier begins with "TEST" (a test build).
int ModeTest();
// 1 when key Debug of section "Terminal" of the main profile (default "N") begins with "O" or
// "o" and ModeTest holds.
int ModeDebugTest();
// 1 when key Type_carte of section "Fichiers" (default "FSE/B2"), upper-cased, has 'D' as its
// fourth character.
int TypeFichiersDRE();
// 1 in debug-test mode; otherwise 1 when the working date (key Date_du_jour of "Paramètres",
// JJ/MM/AA, when set, else today) is 1 July 2016 or later.
int DateDuJourApresJuillet2016();

// Sets the drawing target flag (1: text drawing of the main window goes to the PDF document
// being built); answers the value.
int32_t Dessin_ModePdf(int32_t valeur);
int32_t Dessin_LireModePdf();

// Stamps `sortie` (15 bytes) with the local date and time as AAAAJJMMHHMISS, terminated: the
// four-digit year (two-digit years 97 to 99 read as 19xx, others as 20xx), then day, month, hour,
// minute and second in two digits each.
void Horodatage_Enregistrement(char* sortie);

// FOR TESTS ONLY: puts `identifiant` in place of the software identifier (null restores it).
void Ressource_DefinirIdentifiantPourTests(const char* identifiant);
