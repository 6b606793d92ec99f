#pragma once
// The script compiler's steps: a .js source (UTF-8 file) becomes the Windows-1252 text that
// the engine runs, is checked by compiling it with kobjsosx itself, and is written as a "KJSX"
// container, alone or as one named table of a tablebin source.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::jsc {

struct Script {
  std::string table;        // table name: the file's base name without ".js" (1 to 10 characters)
  std::string nom_fichier;  // name kept in the container: the file's base name
  std::string source;       // source text, Windows-1252 bytes (or UTF-8 with --utf8)
  bool utf8 = false;
};

// Reads a .js file. Empty with the reason in `erreur` when the file cannot be read, its name
// does not make a table name, or (without `utf8`) a character has no Windows-1252 byte.
std::optional<Script> lire_script(const std::string& chemin, bool utf8, std::string& erreur);

// Compiles the script's container with the engine: empty when it compiles, otherwise the
// engine's messages ("file:line: message", the line and a marker), one per line.
std::string verifier_syntaxe(const Script& script);

// The container of the script.
std::string conteneur(const Script& script);

// A tablebin source: the header statements as given, then one table per script, named after
// it, without column descriptors, holding one record: the container as a fixed field.
std::string source_tablebin(std::string_view entete, const std::vector<Script>& scripts);

}  // namespace thelvane::jsc
