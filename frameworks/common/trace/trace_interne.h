#pragma once
// What the units of the trace library share between themselves and never export.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log4c.h"

namespace thelvane::trace {

// Settings that come from the configuration and are read by the stream appender (rotation)
// and the dated layout (indentation unit). The rotation settings survive a termination; the
// indentation unit does not.
struct Reglages {
  uint32_t nbmaxfile = 0;  // number of ".bak" backups, 0: no rotation
  uint32_t filesize = 0;   // size in bytes past which the file rotates, 0: no rotation
  std::optional<std::string> indentation;  // none: no indentation
};
Reglages& reglages();

// Path-variable expansion of $NAME and ${NAME} from the environment, in-process. Empty
// optional when the text names a variable badly or expands to nothing.
std::optional<std::string> expanser_variables(std::string_view texte);

// Registries: destroyed with all their objects at termination (appenders closed first).
void detruire_categories();
void detruire_appenders();
void detruire_layouts();
void detruire_rollingpolicies();
log4c_rollingpolicy_t* rollingpolicy_get(const char* nom);

// Type registries: filled at initialisation.
void enregistrer_types_appender();
void enregistrer_types_layout();
void liberer_types_rollingpolicy();

// The stream appender's rotation of P into B(1)..B(N).
std::string nom_sauvegarde(std::string_view chemin, uint32_t numero);
void tourner_fichiers(const std::string& chemin, uint32_t nbmaxfile);

// Dumps of the registries, one printed object a line.
void imprimer_categories(FILE* flux);
void imprimer_appenders(FILE* flux);
void imprimer_layouts(FILE* flux);
void imprimer_rollingpolicies(FILE* flux);

// Writes the document in the writer's form to a temporary file beside `chemin`, then
// renames it over `chemin`. Which step failed, with errno left as that step set it.
enum class EchecEcriture { aucun, ouverture, ecriture };
EchecEcriture enregistrer_document(const sd_domnode_t& document, const std::string& chemin);

// Releases the text that a layout rendered for a dump.
void liberer_rendu_dump();

}  // namespace thelvane::trace
