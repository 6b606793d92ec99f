#pragma once
// What the return units share: working directories, index keys of batches and invoices, the
// `Info` additions bounded to 511 characters, and showing a result as key `ARL` of "Fenêtre"
// asks (default "S": shown; anything else: written to Output.par and cleared).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace thelvane::retours {

inline constexpr std::size_t kTailleInfo = 512;  // `Info`: 511 characters

// A Windows-1252 literal as a string.
inline std::string texte(std::string_view v) { return std::string(v); }

// The working directory of a key of "Répertoires", without its final "/".
std::string repertoire(const char* cle);
bool dossier_existe(const std::string& chemin);
bool fichier_existe(const std::string& chemin);

// A key of an index file (at most taille - 1 characters), and its synced write (no value
// deletes it): the file is written beside, synced and renamed over.
std::string lire(const std::string& index, std::string_view section, const std::string& cle,
                 uint32_t taille = 256);
void ecrire(const std::string& index, std::string_view section, const std::string& cle,
            const char* valeur);

// `info` with each piece appended only when it fits whole within 511 characters.
std::string info_ajouter(std::string info, std::initializer_list<std::string_view> morceaux);
// `info` + " - " (when `info` is not empty) + `texte`, under the same rule.
std::string info_suite(const std::string& info, std::string_view texte);

// A key of "Paramètres" of the main profile, upper-cased first character ('\0' when empty).
char parametre(const char* cle, const char* defaut);
bool parametre_oui(const char* cle);

// Sets the text (lines separated by line feeds) as the pending result under the title, then
// shows it or writes it to Output.par as key `ARL` of "Fenêtre" says.
void montrer_resultat(const std::string& texte, const char* titre);
// The pending result shown or written out and cleared, as key `ARL` of "Fenêtre" says.
void sortir_resultat();

// Whether the export file `fichier` of the interface folder already holds `ligne` (with its
// "\r\n"): a step taken again after a kill does not export twice.
bool ligne_exportee(const char* fichier, const std::string& ligne);

// The invoice keys of a batch's kind ("FSE" or "DRE" appended).
std::string cle_partie(const char* racine, bool dre);

}  // namespace thelvane::retours
