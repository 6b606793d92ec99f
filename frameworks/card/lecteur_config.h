#pragma once
// The card layer's reader of small ini-style files (torval.ini, the virtual-card settings). One
// file at a time, named once; every read call opens it, reads from the remembered position and
// closes it again.
//
// Syntax, read byte by byte, case-sensitive:
//   - blanks, tabs, carriage returns and line feeds between items are skipped; ";" starts a
//     comment up to the end of the line ("=" and "[" included);
//   - "[name]" is a section (no blank, tab, line feed or carriage return in the name);
//   - "=" starts a value, up to the end of the line; tabs in it are dropped, blanks kept (";" is
//     not special there);
//   - any other byte starts a key, up to a blank, tab, line end or "=", which the next read sees
//     again.
// The first item of a file is a section.
#include <cstdint>

// Item kinds.
inline constexpr uint16_t CFG_ITEM_TOUS = 1;
inline constexpr uint16_t CFG_ITEM_SECTION = 2;
inline constexpr uint16_t CFG_ITEM_CLE = 3;
inline constexpr uint16_t CFG_ITEM_VALEUR = 4;

// Codes of the reader.
inline constexpr uint16_t CFG_OK = 0;
inline constexpr uint16_t CFG_ERR_OUVERTURE = 0x601;   // cannot open, position or tell
inline constexpr uint16_t CFG_ERR_FIN_ITEM = 0x603;    // end of file inside a section name or key
inline constexpr uint16_t CFG_ERR_TAILLE = 0x604;      // item too long, unknown request or kind
inline constexpr uint16_t CFG_ERR_SYNTAXE = 0x605;
inline constexpr uint16_t CFG_ERR_TYPE = 0x606;        // the next item is of another kind
inline constexpr uint16_t CFG_ERR_NOM = 0x607;         // name empty or longer than 1023
inline constexpr uint16_t CFG_ERR_CHEMIN = 0x608;      // folder and name longer than 1023
inline constexpr uint16_t CFG_FIN_FICHIER = 0x681;
inline constexpr uint16_t CFG_FIN_SECTION = 0x682;     // a section met where a key was expected

inline constexpr uint16_t CFG_TAILLE_NOM = 1024;

extern "C" {

// A null name sets "c:\windows\bureau\TMAJ.CFG".
uint16_t CFG_SetFileName(const char* pcNom);
// The folder followed directly by the name ("/Library/Preferences/" for a null or empty folder)
// into pcChemin (1024 characters); the file must open for reading, then it becomes the file.
uint16_t CFG_MacSetFileName(const char* pcDossier, const char* pcNom, char* pcChemin);
uint16_t CFG_Open();
uint16_t CFG_Close();

// Mode 0 from the start of the file, 1 from the remembered position. *pusType: the kind asked
// (1 any), then the kind found. The text holds at most usTaille - 1 characters.
uint16_t CFG_ReadItem(uint16_t usMode, uint16_t* pusType, char* pcTexte, uint16_t usTaille);
// Mode 0: the first item, a section; mode 1: the next section.
uint16_t CFG_ReadLibelle(uint16_t usMode, char* pcLibelle, uint16_t usTaille);
// The next key and its value.
uint16_t CFG_ReadParam(char* pcCle, uint16_t usTailleCle, char* pcValeur, uint16_t usTailleValeur);
// The value of the key in the first section of that name, its leading blanks removed, or the
// default (0x605 when there is none or it does not fit). Returns 0 when the key was found or the
// search reached the end of the file, 0x682 when the key's section ends before another section,
// or the error met.
uint16_t CFG_MacReadParam(const char* pcSection, const char* pcCle, const char* pcDefaut,
                          uint16_t usTaille, char* pcValeur);

}
